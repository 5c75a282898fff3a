// Staged files: placing without replacing under contention, replacing several together, and the
// removal of temporaries that dead writers left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "media/StagedFile.h"

namespace {

namespace fs = std::filesystem;
using quorvex::media::StagedFile;

// Each test gets its own new folder in `dir`, so a listing of that folder shows exactly what the
// code under test left behind. A TEST_P body runs once per kind of staged file, and the kind
// reaches it through GetParam().
class StagedFileTest : public ::testing::TestWithParam<StagedFile::Kind> {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/stagedfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Lists hidden entries too, since directory_iterator skips only "." and "..". A stray
    // temporary therefore breaks any exact comparison with the expected set.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& e : fs::directory_iterator(dir)) result.insert(e.path().filename());
        return result;
    }
    static std::string slurp(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Writes straight to the descriptor, so no user-space buffer has to be flushed before the file
    // is placed. A failed ASSERT here leaves only this helper; the calling test carries on.
    static void put(StagedFile& file, const std::string& text) {
        ASSERT_EQ(::write(file.fd(), text.data(), text.size()), ssize_t(text.size()));
    }
    fs::path dir;
};

// Two threads placing five files each under one name: ten files, none lost, none overwritten.
TEST_P(StagedFileTest, PlacingWithoutReplacingNeverSharesAName) {
    { std::ofstream(dir / "clip.mp4") << "a finished clip"; }
    std::mutex lock;
    std::set<fs::path> placed;
    auto writer = [&](int thread) {
        for (int i = 0; i < 5; ++i) {
            StagedFile file(dir / "clip.mp4", GetParam());
            put(file, std::to_string(thread) + "/" + std::to_string(i));
            const auto where = file.placeWithoutReplacing();
            // Taken only after the placement, so the two threads really compete for names; the
            // mutex protects nothing but `placed`.
            std::lock_guard guard(lock);
            EXPECT_TRUE(placed.insert(where).second) << where;
        }
    };
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    EXPECT_EQ(slurp(dir / "clip.mp4"), "a finished clip");
    std::set<std::string> expected{"clip.mp4"};
    // clip.mp4 is already taken, so numbering starts at 2 and ten placements end at clip-11.mp4.
    for (int n = 2; n <= 11; ++n) expected.insert("clip-" + std::to_string(n) + ".mp4");
    EXPECT_EQ(names(), expected);
    std::set<std::string> contents;
    for (const auto& where : placed) contents.insert(slurp(where));
    // The texts run from "0/0" to "1/4", all different, so ten distinct contents mean that no
    // placement overwrote another.
    EXPECT_EQ(contents.size(), 10u);
}

TEST_P(StagedFileTest, ReplaceTogetherReplacesAllOrNothing) {
    const auto kind = GetParam();
    // Each ofstream is a temporary that closes at the end of its statement, so the old text is on
    // file before any replacing starts.
    for (const char* name : {"a", "b", "c"}) std::ofstream(dir / name) << "old " << name;
    {
        StagedFile a(dir / "a", kind), b(dir / "b", kind), c(dir / "c", kind);
        put(a, "new a");
        put(b, "new b");
        put(c, "new c");
        StagedFile::replaceTogether({&a, &b, &c});
    }
    EXPECT_EQ(slurp(dir / "a") + slurp(dir / "b") + slurp(dir / "c"), "new anew bnew c");

    // A folder at one destination: refused before any file changes; nothing stray left.
    fs::remove(dir / "c");
    fs::create_directory(dir / "c");
    {
        // The inner scope destroys all three staged files before the folder is listed, so the
        // listing also covers what their destructors clean up. The folder is the last destination,
        // so a replacement done one by one would already have changed "a".
        StagedFile a(dir / "a", kind), b(dir / "b", kind), c(dir / "c", kind);
        put(a, "newer a");
        try {
            StagedFile::replaceTogether({&a, &b, &c});
            ADD_FAILURE() << "a folder was replaced";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::is_a_directory);
        }
    }
    EXPECT_EQ(slurp(dir / "a"), "new a");
    EXPECT_EQ(names(), (std::set<std::string>{"a", "b", "c"}));
}

// A writer killed mid-write leaves nothing (an unnamed file) or a hidden temporary that the next
// cleaning removes; the destination is untouched either way.
TEST_P(StagedFileTest, AKilledWriterLosesNothingAndItsLeftoverGoes) {
    { std::ofstream(dir / "clip.mp4") << "the old clip"; }
    // The pipe orders the two processes: the child sends its byte only after the partial write, so
    // the parent's listing cannot run before the staged file exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner, so it waits in pause() until it is killed.
    if (child == 0) {
        StagedFile file(dir / "clip.mp4", GetParam());
        (void)!::write(file.fd(), "half a clip", 11);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const auto whileWriting = names();
    quorvex::media::removeStaleTemporaries(dir / "clip.mp4");  // a live writer's file stays
    EXPECT_EQ(names(), whileWriting);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL runs no destructors, so a named temporary stays beside clip.mp4 and the count is 2.
    // waitpid comes first because the child's descriptors, and any lock held through them, are
    // surely gone only once it has ended.
    EXPECT_EQ(names().size(), GetParam() == StagedFile::Kind::named ? 2u : 1u);
    quorvex::media::removeStaleTemporaries(dir / "clip.mp4");
    EXPECT_EQ(names(), std::set<std::string>{"clip.mp4"});
    EXPECT_EQ(slurp(dir / "clip.mp4"), "the old clip");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StagedFileTest,
                         ::testing::Values(StagedFile::Kind::unnamedWherePossible,
                                           StagedFile::Kind::named),
                         [](const auto& info) {
                             // The returned text becomes the test name's suffix, which must be
                             // unique within the suite and may hold only letters, digits and
                             // underscores.
                             return info.param == StagedFile::Kind::named ? "named" : "unnamed";
                         });

using StaleTemporaries = StagedFileTest;  // the same folder, no kind of file of its own

// Runs once, without a parameter, so GetParam() must not be called in this body.
TEST_F(StaleTemporaries, GoWhileLiveOnesStay) {
    const auto make = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
    make(".clip.mp4.k3j2h1g0.part");  // left by a killed writer
    make(".clip.mp4.12345678.part");
    make(".other.mp4.k3j2h1g0.part");  // another file's
    make("clip.mp4.part");             // not hidden: the user's
    make(".clip.mp4.live.part");
    // A flock lock belongs to the open file description, so it conflicts with a separate open even
    // within this process, and a read-only descriptor is enough to hold it. `live` must stay open
    // until the cleaning is over.
    const int live = ::open((dir / ".clip.mp4.live.part").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);  // a writer that still runs
    quorvex::media::removeStaleTemporaries(dir / "clip.mp4");
    ::close(live);
    EXPECT_EQ(names(), (std::set<std::string>{".other.mp4.k3j2h1g0.part", "clip.mp4.part",
                                              ".clip.mp4.live.part"}));
}

TEST_P(StagedFileTest, ErrorsNameTheDestinationAndCause) {
    try {
        // The constructor itself has to throw, as nothing else in the block could. The error must
        // carry the path the caller asked for, not that of a temporary.
        StagedFile file(dir / "missing" / "clip.mp4", GetParam());
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), dir / "missing" / "clip.mp4");
    }
    // Discarded unplaced: nothing appears.
    { StagedFile file(dir / "clip.mp4", GetParam()); }
    EXPECT_TRUE(names().empty());
}

}  // namespace
