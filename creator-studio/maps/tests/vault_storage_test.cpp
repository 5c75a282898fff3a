/*
 * Tests saving raid maps as one JSON file per id in a vault folder and loading that folder back.
 * The contract checked is asymmetric: saveLocally throws and leaves the earlier file intact, while
 * loadLocalVault never throws and skips what it cannot use. The VaultStorage fixture gives each
 * test its own temporary root, and the vault path below it is absent until a save or the test
 * creates it. Failures are provoked for real, through permissions, a file-size limit and killed
 * child processes, and then judged by the bytes and names left on disk. The last tests cover the
 * built-in flagship maps, the self-check and the default folder, which depends on environment
 * variables.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "maps/KytUGCVaultStorageV1175.h"

namespace {

namespace fs = std::filesystem;
using Vault = KytUGCVaultStorageV1175;
using Record = KytUGCRaidMapRecordV1175;
using Prop = KytUGCPropPlacementV1175;

Record mapWithID(std::string id, std::string createdISO = "2025-01-01T10:00:00Z") {
    Record map;
    map.id = std::move(id);
    // Reads map.id and not the parameter, which was moved from on the line before.
    map.title = "Title of " + map.id;
    map.authorCallsign = "TESTER";
    map.district = "Lower East Side";
    map.summary = "A test map.";
    map.placements = {Prop{"p1", "Crate", "crate", 1.5f, 0.0f, -2.25f, 0.4f, 1.0f}};
    map.likes = 3;
    map.createdISO = std::move(createdISO);
    return map;
}

// A file that is missing or cannot be opened gives an empty string, which decodeJSON refuses, so
// absence shows up as a failed check.
std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, flushed and closed at the end of this statement, so the next line
    // already sees the whole file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Includes names that start with a dot, so a temporary file left by a save cannot go unnoticed.
// The result is a copy, which lets callers delete entries while looping over it.
std::set<std::string> entryNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Keeps the order of the maps, so comparing the result also checks the sorting.
std::vector<std::string> ids(const std::vector<Record>& maps) {
    std::vector<std::string> result;
    for (const auto& map : maps) result.push_back(map.id);
    return result;
}

class VaultStorage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "vault-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string's own buffer, so root_ can only be
        // taken from pattern afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        vault_ = root_ / "nested" / "vault";
    }
    void TearDown() override {
        std::error_code ignored;
        // Some tests take permissions away from the vault, and removal would then fail, so they
        // are restored first. The error_code forms keep this quiet when a test never created the
        // folder.
        fs::permissions(vault_, fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
    fs::path vault_;  // does not exist until a save creates it
};

TEST_F(VaultStorage, SaveCreatesTheFolderAndReplacesTheMapsFile) {
    Record map = mapWithID("my_map");
    const fs::path written = Vault::saveLocally(map, vault_);
    EXPECT_EQ(written, vault_ / "my_map.json");
    EXPECT_EQ(Record::decodeJSON(readFile(written)), map);

    map.title = "Second edition";
    map.placements.push_back(Prop{"p2", "Barrel", "barrel", -1.0f, 0.0f, 3.0f, 1.1f, 1.2f});
    // The same id gives the same path, so a second save replaces the first file and does not add
    // another.
    EXPECT_EQ(Vault::saveLocally(map, vault_), written);
    EXPECT_EQ(Record::decodeJSON(readFile(written)), map);
    EXPECT_EQ(entryNames(vault_), std::set<std::string>{"my_map.json"});  // no temporaries left
    EXPECT_EQ(Vault::loadLocalVault(vault_), std::vector<Record>{map});
}

TEST_F(VaultStorage, IdsThatAreNotPlainFileNamesAreRefusedBeforeAnythingIsWritten) {
    // Each of these would name a folder, leave the vault, or contain a separator, colon or NUL.
    // The last needs its length of 3, or the string would end at "a".
    const std::string refused[] = {
        "", ".", "..", "a/b", "../escape", "/absolute", "a:b", ":", std::string("a\0b", 3)};
    for (const auto& id : refused) {
        try {
            Vault::saveLocally(mapWithID(id), vault_);
            ADD_FAILURE() << "saved id '" << id << "'";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << id;
            EXPECT_NE(std::string(error.what()).find("file name"), std::string::npos);
        }
    }
    // Even the parent folder is missing, which shows that the id is checked before any directory
    // is created.
    EXPECT_FALSE(fs::exists(root_ / "nested"));
    EXPECT_TRUE(fs::is_empty(root_));

    // Unusual but plain names are fine and stay directly inside the folder.
    const std::string accepted[] = {"...",    ".hidden",    "with space", "\xC3\xBCn\xC3\xAF",
                                    "a.json", "back\\slash"};
    std::set<std::string> expectedNames;
    for (const auto& id : accepted) {
        // The extension is appended whatever the id contains, so "a.json" is stored as
        // a.json.json. A backslash is an ordinary character in a POSIX file name.
        EXPECT_EQ(Vault::saveLocally(mapWithID(id), vault_), vault_ / (id + ".json"));
        expectedNames.insert(id + ".json");
    }
    EXPECT_EQ(entryNames(vault_), expectedNames);
    // Hidden names count as well: .hidden.json starts with a dot and must still load, so a loader
    // may not skip dot files wholesale.
    EXPECT_EQ(Vault::loadLocalVault(vault_).size(), std::size(accepted));
}

TEST_F(VaultStorage, LoadKeepsOnlyValidJSONMapsAndSkipsEverythingElseSilently) {
    fs::create_directories(vault_);
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    const std::string valid = mapWithID("good").encodedJSON();
    writeFile(vault_ / "good.json", valid);
    // This file and the next two hold complete, valid maps, so only their names can keep them out;
    // the extension is compared with case.
    writeFile(vault_ / "upper.JSON", mapWithID("upper").encodedJSON());
    writeFile(vault_ / "notes.txt", mapWithID("txt").encodedJSON());
    writeFile(vault_ / "no_extension", mapWithID("bare").encodedJSON());
    writeFile(vault_ / "truncated.json", valid.substr(0, valid.size() / 2));
    writeFile(vault_ / "empty.json", "");
    std::string noLikes = valid;
    const std::string likes = "\"likes\": 3,";
    // Ties the test to the pretty-printed spelling of the member. If that changes, it stops here,
    // since erasing at npos would throw.
    ASSERT_NE(noLikes.find(likes), std::string::npos);
    // The comma goes with the member, so the text stays valid JSON and the missing key is the only
    // reason to skip it.
    writeFile(vault_ / "nolikes.json", noLikes.erase(noLikes.find(likes), likes.size()));
    writeFile(vault_ / "binary.json", std::string("\x00\xff\xfe{", 4));
    writeFile(vault_ / ".ugc-save-0123456789abcdef.tmp", mapWithID("temporary").encodedJSON());
    writeFile(vault_ / "old.json.tmp", mapWithID("tmp").encodedJSON());
    fs::create_directory(vault_ / "folder.json");
    // Loading looks at the folder's direct entries only; going into subfolders would bring up
    // "inner".
    writeFile(vault_ / "folder.json" / "inner.json", mapWithID("inner").encodedJSON());
    // Symlinks are not followed, whether they lead out of the folder or stay inside it.
    writeFile(outside / "secret.json", mapWithID("secret").encodedJSON());
    fs::create_symlink(outside / "secret.json", vault_ / "link_out.json");
    // Following this link would list "good" twice, so the single id expected at the end covers
    // links inside the folder too.
    fs::create_symlink(vault_ / "good.json", vault_ / "link_in.json");
    fs::create_symlink(root_ / "missing.json", vault_ / "dangling.json");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A loader
    // that opened entries before checking their type would hang.
    ASSERT_EQ(::mkfifo((vault_ / "pipe.json").c_str(), 0600), 0);  // must not block the load
    {
        // Larger than any map may be; skipped before it is read.
        std::ofstream big(vault_ / "big.json", std::ios::binary);
        big << valid;
        // Seeking past the end and writing one byte sets the size to maxEncodedBytes + 11 without
        // writing all the bytes between. The closing brace of this block flushes and closes the
        // file before the load.
        big.seekp(static_cast<std::streamoff>(Record::maxEncodedBytes) + 10);
        big << ' ';
    }

    EXPECT_EQ(ids(Vault::loadLocalVault(vault_)), std::vector<std::string>{"good"});
}

TEST_F(VaultStorage, LoadOrdersNewestFirstAndNeverCreatesOrThrows) {
    // The saving order differs from the expected order, and b_same is saved before a_same, so
    // neither insertion order nor luck can satisfy the check. With equal dates, a_same has to come
    // first.
    Vault::saveLocally(mapWithID("january", "2025-01-01T10:00:00Z"), vault_);
    Vault::saveLocally(mapWithID("march", "2025-03-01T09:00:00Z"), vault_);
    Vault::saveLocally(mapWithID("b_same", "2025-02-01T00:00:00Z"), vault_);
    Vault::saveLocally(mapWithID("a_same", "2025-02-01T00:00:00Z"), vault_);
    EXPECT_EQ(ids(Vault::loadLocalVault(vault_)),
              (std::vector<std::string>{"march", "a_same", "b_same", "january"}));

    const fs::path missing = root_ / "does" / "not" / "exist";
    EXPECT_TRUE(Vault::loadLocalVault(missing).empty());
    EXPECT_FALSE(fs::exists(root_ / "does"));

    writeFile(root_ / "plain_file", "not a folder");
    EXPECT_TRUE(Vault::loadLocalVault(root_ / "plain_file").empty());
    // Here a plain file stands in the middle of the path, which the system reports as "not a
    // directory" instead of "not found"; both must count as an empty vault.
    EXPECT_TRUE(Vault::loadLocalVault(root_ / "plain_file" / "below").empty());
}

TEST_F(VaultStorage, UnlistableFolderLoadsAsEmpty) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: permission bits do not stop root from listing";
    }
    Vault::saveLocally(mapWithID("kept"), vault_);
    // TearDown gives the permissions back; without that the folder could not be removed.
    fs::permissions(vault_, fs::perms::none);
    EXPECT_TRUE(Vault::loadLocalVault(vault_).empty());
}

// Saving failures throw, name the problem and leave the earlier file exactly as it was.
TEST_F(VaultStorage, FailedSavesThrowClearlyAndLoseNothing) {
    const Record original = mapWithID("keep");
    const fs::path file = Vault::saveLocally(original, vault_);
    const std::string before = readFile(file);

    Record bigger = original;
    // The summary alone is as long as the limit, so with the keys and quotes around it the encoded
    // text is certain to be too large.
    bigger.summary = std::string(Record::maxEncodedBytes, 'x');
    EXPECT_THROW(Vault::saveLocally(bigger, vault_), std::invalid_argument);

    Record broken = original;
    broken.placements[0].z = std::nanf("");
    EXPECT_THROW(Vault::saveLocally(broken, vault_), std::invalid_argument);

    // The vault path, or a folder above it, is a plain file.
    writeFile(root_ / "occupied", "a file");
    // The first path fails because the vault itself is a file, the second because its parent is.
    // The message has to contain the blocking name, and the file there must stay untouched.
    for (const fs::path& folder : {root_ / "occupied", root_ / "occupied" / "vault"}) {
        try {
            Vault::saveLocally(original, folder);
            ADD_FAILURE() << "saved into " << folder;
        } catch (const fs::filesystem_error& error) {
            EXPECT_NE(std::string(error.what()).find("occupied"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(readFile(root_ / "occupied"), "a file");
    }

    // Checked once after all the failures, so any one of them that damaged the file or left a
    // temporary behind would show.
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(entryNames(vault_), std::set<std::string>{"keep.json"});
}

TEST_F(VaultStorage, ReadOnlyFolderRefusesTheSave) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: permission bits do not stop root from writing; the "
                        "disk-full test covers a failing write";
    }
    const fs::path file = Vault::saveLocally(mapWithID("keep"), vault_);
    const std::string before = readFile(file);
    // Without write permission no entry can be created or renamed in the folder. Read and execute
    // stay, so that keep.json can still be read for the comparison below.
    fs::permissions(vault_, fs::perms::owner_read | fs::perms::owner_exec);
    Record changed = mapWithID("keep");
    changed.title = "changed";
    EXPECT_THROW(Vault::saveLocally(changed, vault_), fs::filesystem_error);
    EXPECT_EQ(readFile(file), before);
}

// A file-size limit makes the write itself fail part-way, as a full disk would; it applies to
// root too. Run in a child so the limit does not outlive the test.
TEST_F(VaultStorage, WriteThatFailsPartWayLeavesTheOldFileAndNoTemporary) {
    const Record original = mapWithID("keep");
    const fs::path file = Vault::saveLocally(original, vault_);
    const std::string before = readFile(file);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path. Returning from here would run TearDown in the
    // child as well and delete the folder the parent is still checking.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Exceeding this limit normally kills the process; with the signal ignored, the write
        // returns EFBIG instead, which compares equal to file_too_large. The 20000-byte summary is
        // certain to cross 4096 bytes.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Record bigger = original;
        bigger.summary = std::string(20000, 'y');
        // Stays 1 if the save returns normally, so a save that wrongly succeeds is told apart from
        // one that fails with the wrong error.
        int code = 1;
        try {
            Vault::saveLocally(bigger, vault_);
        } catch (const fs::filesystem_error& error) {
            code = error.code() == std::errc::file_too_large ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to read, so that case must stop the test first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: save succeeded, 2: other error, 3: other exception";
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(entryNames(vault_), std::set<std::string>{"keep.json"});
}

TEST_F(VaultStorage, SymlinkAtTheTargetIsReplacedNotFollowed) {
    fs::create_directories(vault_);
    const fs::path outside = root_ / "outside.json";
    writeFile(outside, "precious");
    fs::create_symlink(outside, vault_ / "linked.json");
    // The save has to put a new file in place of the link. Writing through the link would
    // overwrite the file outside the vault.
    Vault::saveLocally(mapWithID("linked"), vault_);
    EXPECT_EQ(readFile(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(vault_ / "linked.json"));
    // Loading ignores symlinks, so finding the map confirms that a regular file now has this name.
    EXPECT_EQ(ids(Vault::loadLocalVault(vault_)), std::vector<std::string>{"linked"});
}

// A saving process killed at random moments never leaves the map half-written or missing, and
// whatever temporary file the kill strands is never taken for a map.
TEST_F(VaultStorage, SaveKilledAtAnyMomentKeepsAWholeMap) {
    Record first = mapWithID("contested");
    // The two versions differ in length, letters and likes, so a file mixed from both equals
    // neither. The large summaries also make a save long enough for kills to land inside it.
    first.summary = std::string(200000, 'a');
    Record second = first;
    second.summary = std::string(260000, 'b');
    second.likes = 99;
    // Kills spread over about two saves, timed from the child's first finished save, so they
    // land in every phase whatever this build's speed.
    const auto started = std::chrono::steady_clock::now();
    // Times one save of each version and also leaves a complete contested.json behind, so the file
    // exists before the first child starts.
    Vault::saveLocally(second, vault_);
    Vault::saveLocally(first, vault_);
    const auto twoSaves = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);

    // The fixed seed repeats the random sequence, but the delays still scale with the twoSaves
    // measured in this run.
    std::mt19937 random(20251218);
    std::uniform_int_distribution<std::int64_t> killAfterMicroseconds(0, twoSaves.count());
    int killsWithTemporaryLeft = 0;
    // At least 150 rounds, and more while too few kills landed mid-write (a slow or busy machine
    // shifts the phases), up to a bound.
    constexpr int minimumRounds = 150, maximumRounds = 600, wantedMidWriteKills = 20;
    // Lives outside the loop because the summary line at the end reports it.
    int rounds = 0;
    for (int round = 0; round < maximumRounds; ++round, ++rounds) {
        // Stops early only when both conditions hold. With too few kills after 600 rounds, the
        // loop ends by itself and the last check fails.
        if (round >= minimumRounds && killsWithTemporaryLeft >= wantedMidWriteKills) break;
        // Tells the parent when the child has finished its first save, so that the random delay
        // does not start during process start-up.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // Has no exit condition: only the parent's kill or a failed save ends it. Even rounds
            // write second and odd ones first, so the content on disk keeps changing.
            for (int i = 0;; ++i) {
                try {
                    Vault::saveLocally(i % 2 ? first : second, vault_);
                } catch (...) {
                    ::_exit(1);
                }
                // One byte after the first save only; the odd-looking cast and negation discard
                // the result without a compiler warning.
                if (i == 0) (void)!::write(ready[1], "r", 1);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // Waits for that byte. The parent has already closed its own write end, so a child that
        // exits early produces end of file and a result of 0; with that end open, this read would
        // never return.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the saving child failed";
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Once the child has been reaped it can no longer touch the folder, so what is read below
        // does not change.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";

        const auto onDisk = Record::decodeJSON(readFile(vault_ / "contested.json"));
        ASSERT_TRUE(onDisk.has_value()) << "round " << round;
        // Either version is correct, depending on whether the kill came before or after the
        // replacement. Anything else would be a torn file.
        ASSERT_TRUE(*onDisk == first || *onDisk == second) << "round " << round;
        const auto loaded = Vault::loadLocalVault(vault_);
        // Exactly one map even when a temporary lies beside it, which may itself hold complete
        // JSON by then.
        ASSERT_EQ(loaded.size(), 1u) << "round " << round;
        ASSERT_EQ(loaded[0], *onDisk);

        for (const auto& name : entryNames(vault_)) {
            if (name == "contested.json") continue;
            ASSERT_TRUE(name.starts_with(".ugc-save-") && name.ends_with(".tmp")) << name;
            ++killsWithTemporaryLeft;
            // Removed so that the next round counts only what its own kill stranded.
            fs::remove(vault_ / name);
        }
    }
    // The kills must have landed mid-write, or this test proved little.
    std::cout << killsWithTemporaryLeft << " of " << rounds << " kills stranded a temporary file\n";
    EXPECT_GE(killsWithTemporaryLeft, wantedMidWriteKills);
}

TEST_F(VaultStorage, FlagshipMapsAreRebuiltWithTheCurrentTime) {
    const auto before = std::chrono::system_clock::now();
    auto packs = Vault::flagshipRaidPacks();
    const auto after = std::chrono::system_clock::now();
    // An ASSERT, because the lines below index three packs; the order of the ids is part of the
    // expectation.
    ASSERT_EQ(ids(packs), (std::vector<std::string>{"flagship_6th_ave_mercy_siege",
                                                    "flagship_coned_blackout_gauntlet",
                                                    "flagship_squall_killbox"}));
    struct Expected {
        const char* title;
        const char* author;
        const char* district;
        std::int64_t likes;
        std::size_t props;
    };
    const Expected expected[] = {
        {"6th Ave Mercy Hospital Siege", "QUORVEX-HQ", "Midtown 6th Ave", 412, 4},
        {"ConEd Blackout Convoy Gauntlet", "TALVEK-M6", "6th Ave Power Corridor", 289, 3},
        {"Cat-4 Gloamfell Killbox", "QUORVEX-KYT", "Times Square South", 344, 4},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(packs[i].title, expected[i].title);
        EXPECT_EQ(packs[i].authorCallsign, expected[i].author);
        EXPECT_EQ(packs[i].district, expected[i].district);
        EXPECT_EQ(packs[i].likes, expected[i].likes);
        EXPECT_EQ(packs[i].placements.size(), expected[i].props);
        EXPECT_TRUE(packs[i].syncedToCloudKit);
        // The maps have to share one timestamp; separate clock readings could fall on either side
        // of a second.
        EXPECT_EQ(packs[i].createdISO, packs[0].createdISO);
        for (const auto& prop : packs[i].placements) EXPECT_EQ(prop.y, 0.0f);
    }
    EXPECT_EQ(packs[2].summary,
              "Built for 3x Scrap Cat-4 Squalls \xE2\x80\x94 chained barrel dominoes designed to "
              "bait Screamers and Acid Spitters.");
    EXPECT_EQ(packs[0].placements[3],
              (Prop{"c2", "6th Ave Ambush Crate", "crate", -5.4f, 0.0f, -38.5f, -0.35f, 1.25f}));
    EXPECT_EQ(packs[1].placements[2],
              (Prop{"g3", "Substation Sandbag Crate", "crate", 6.5f, 0.0f, -43.5f, 0.15f, 1.35f}));

    // UTC with whole seconds and "Z", between the clock readings around the call.
    const std::string& created = packs[0].createdISO;
    // Each "d" stands for a digit and every other character for itself. The size is compared
    // first, so the loop cannot run past the end of created.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    ASSERT_EQ(created.size(), shape.size()) << created;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = created[i] >= '0' && created[i] <= '9';
        ASSERT_TRUE(shape[i] == 'd' ? digit : created[i] == shape[i]) << created;
    }
    std::tm utc{};
    ASSERT_NE(::strptime(created.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc), nullptr);
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    const auto stamp = std::chrono::system_clock::from_time_t(::timegm(&utc));
    EXPECT_LE(stamp, after);
    // The text drops fractions of a second, so the stamp may lie just before the first reading.
    // With before at 12:00:05.7 the text may say 12:00:05, which is still later than the
    // 12:00:04.7 required here.
    EXPECT_GT(stamp, before - std::chrono::seconds(1));

    // A later read differs in createdISO at most.
    auto again = Vault::flagshipRaidPacks();
    for (std::size_t i = 0; i < 3; ++i) {
        // The clock may have moved to the next second between the two calls, so this one field is
        // evened out before the comparison.
        again[i].createdISO = packs[i].createdISO;
        EXPECT_EQ(again[i], packs[i]);
    }
}

TEST_F(VaultStorage, RoundTripSelfCheck) {
    // Leaves its file in the given folder, which is why the reported size can be compared with the
    // one on disk. The four props match the first flagship map, whose id names that file.
    const auto check = Vault::verifyPublishAndReloadRoundTrip(root_ / "selfcheck");
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.propCount, 4);
    EXPECT_EQ(check.byteSize, static_cast<std::int64_t>(fs::file_size(
                                  root_ / "selfcheck" / "flagship_6th_ave_mercy_siege.json")));
    EXPECT_LT(check.byteSize, 4096);

    writeFile(root_ / "occupied", "a file");
    // A folder that cannot be used gives a default-constructed result instead of an exception.
    EXPECT_EQ(Vault::verifyPublishAndReloadRoundTrip(root_ / "occupied"), Vault::RoundTripCheck{});
}

// Sets or clears one environment variable for the length of a scope and then restores it. The
// environment belongs to the whole process, so nothing else may read or change it at the same
// time.
class EnvironmentOverride {
  public:
    EnvironmentOverride(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string because setenv may invalidate the pointer from getenv. An old_
        // without a value means the variable was unset, which the destructor keeps apart from
        // empty.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentOverride() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(VaultStorage, DefaultFolderFollowsTheUsersDataFolder) {
    EXPECT_EQ(Vault::recordType, "KytUGCStageBlueprint");
    struct Case {
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        fs::path expected;
    };
    const fs::path temporary = fs::temp_directory_path();
    // XDG_DATA_HOME counts only when it is an absolute path, so unset, empty and relative values
    // all fall back to HOME. If HOME is unset or empty too, the system's temporary folder is the
    // base.
    const Case cases[] = {
        {"/data/home", "/home/u", "/data/home/QuorvexKyt/UGCBlueprints"},
        {std::nullopt, "/home/u", "/home/u/.local/share/QuorvexKyt/UGCBlueprints"},
        {"", "/home/u", "/home/u/.local/share/QuorvexKyt/UGCBlueprints"},
        {"relative/data", "/home/u", "/home/u/.local/share/QuorvexKyt/UGCBlueprints"},
        {std::nullopt, std::nullopt, temporary / "QuorvexKyt/UGCBlueprints"},
        {std::nullopt, "", temporary / "QuorvexKyt/UGCBlueprints"},
    };
    for (const auto& c : cases) {
        // Both overrides end with each pass of the loop, so every case starts from the original
        // environment.
        EnvironmentOverride dataHome("XDG_DATA_HOME", c.dataHome);
        EnvironmentOverride home("HOME", c.home);
        EXPECT_EQ(Vault::localVaultDirectory(), c.expected)
            << c.dataHome.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }

    // Without a folder argument, save and load use that folder.
    EnvironmentOverride dataHome("XDG_DATA_HOME", root_.string());
    const Record map = mapWithID("default_place");
    // With the variable pointing at root_, the default save stays out of the user's real data
    // folder and TearDown removes it.
    EXPECT_EQ(Vault::saveLocally(map), root_ / "QuorvexKyt/UGCBlueprints/default_place.json");
    EXPECT_EQ(Vault::loadLocalVault(), std::vector<Record>{map});
}

}  // namespace
