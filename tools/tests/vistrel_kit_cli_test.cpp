// Runs the vistrel-kit program itself: exit codes, messages, files.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "MediaProbe.h"

namespace {

namespace fs = std::filesystem;

// An exit code of -1 means that the program was ended by a signal or couldn't be waited for.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Closes the quoted string, adds an escaped quote and reopens it for each single quote, so a'b
// becomes 'a'\''b' and the shell sees one argument.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a temporary folder of its own that holds inputs, outputs and the captured
// streams, and deletes it with everything inside at the end.
class VistrelKitCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vistrelkit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Standard output and error go to files, so stderr is not a terminal: plain progress lines.
    ToolRun run(const std::vector<std::string>& args, const std::string& after = "") {
        // The redirections are added after the last argument and apply to the program alone, not
        // to the commands passed in "after".
        std::string command = shellQuote(VISTREL_KIT_EXE);
        // Appended in place: g++ 12 at -O3 warns (-Wrestrict) about " " + text in a temporary.
        for (const auto& a : args) command.append(" ").append(shellQuote(a));
        command += " >" + shellQuote(dir / "stdout") + " 2>" + shellQuote(dir / "stderr");
        // With "after", the program runs in a background subshell while the extra commands run
        // beside it in the foreground. The closing wait on $! makes the shell return the program's
        // status, not that of the extra commands.
        if (!after.empty()) command = "( " + command + " ) & " + after + "; wait $!";
        const int status = std::system(command.c_str());
        ToolRun result;
        // Unpacks the wait status; an end by signal becomes -1 and so matches none of the expected
        // codes.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(dir / "stdout");
        result.err = slurp(dir / "stderr");
        // Removed so that an "after" command polling the stderr file in a later run can't match
        // progress left over from an earlier one.
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
        return result;
    }

    fs::path dir;
};

// Counts newline characters, so a message must end in one to count as a line, and text without a
// final newline falls one short.
int lineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

TEST_F(VistrelKitCli, HelpExplainsEverything) {
    auto r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("vistrel-kit export OUTDIR"), std::string::npos);
    EXPECT_NE(r.out.find("--orbit-pitch"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

// Each mistake must be caught while the arguments are read: status 2, one line that names the
// problem, and no output created.
TEST_F(VistrelKitCli, UsageErrorsExitTwoWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The messages are fragments to search for, not whole lines. Ranges appear as the program
    // prints them, with three dots between the ends.
    const Case cases[] = {
        {{}, "missing command"},
        {{"export", dir / "kit", "--shiny"}, "unknown option --shiny"},
        {{"export", dir / "kit", "--rig", "toaster"}, "invalid value \"toaster\" for --rig"},
        {{"still", dir / "a.png", "--size", "big"}, "--size"},
        {{"export", dir / "kit", "--gloss", "1e30"}, "for --gloss: outside 0...1.5"},
        {{"export", dir / "kit", "--brightness", "2"}, "for --brightness: outside 0.6...1.6"},
        {{"still", dir / "a.png", "--orbit-pitch", "1"}, "for --orbit-pitch: outside -0.4...0.8"},
        {{"still", dir / "a.png", "--time", "1.5"}, "for --time: outside 0...1"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Several cases name this folder as their output, so its absence shows that the options were
    // checked before anything was created.
    EXPECT_FALSE(fs::exists(dir / "kit"));
}

// Mounts a tmpfs for the length of a scope. Mounting usually needs root, so a refusal is recorded
// in "mounted" and left to the caller to act on. It must not be copied, as both copies would
// unmount the same folder.
struct ScratchMount {
    fs::path point;
    bool mounted = false;
    ScratchMount(const fs::path& at, unsigned long flags, const char* options = "size=64k")
        : point(at) {
        fs::create_directory(point);
        // mount returns 0 on success; the size option caps what can be written, which is how a
        // full disk is produced.
        mounted = mount("tmpfs", point.c_str(), "tmpfs", flags, options) == 0;
    }
    ~ScratchMount() {
        // Runs when the test body ends, before TearDown, which could not remove the folder while
        // something was still mounted on it.
        if (mounted) umount(point.c_str());
    }
};

// Builds one broken input or blocked output per case and checks that each run ends with status 1,
// a message with the program's prefix and nothing left behind.
TEST_F(VistrelKitCli, FailuresExitOneWithOneLine) {
    { std::ofstream(dir / "notes.txt") << "not a picture"; }
    { std::ofstream(dir / "plain-file") << "x"; }
    // A picture cut short, and a sparse file far larger than any picture.
    ASSERT_EQ(run({"still", dir / "whole.png", "--size", "64x36"}).exitCode, 0);
    // A picture rendered by the program itself, so the half copy breaks off inside a valid PNG and
    // the huge copy still begins like a real one.
    const std::string whole = slurp(dir / "whole.png");
    { std::ofstream(dir / "cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2); }
    { std::ofstream(dir / "huge.png", std::ios::binary) << whole; }
    // 8ULL << 30 is 8,589,934,592 bytes, the "8.0 GiB" in the expected message. Extending the file
    // adds a hole, which on common Linux file systems takes almost no disk space.
    fs::resize_file(dir / "huge.png", 8ULL << 30);
    // A folder where the kit's still goes.
    fs::create_directories(dir / "blocked" / "AppStore_Mac_2880x1800_Hero.png");
    // Declared out here so that the mount lasts until the end of the test; emplace builds it in
    // place without a copy.
    std::optional<ScratchMount> readOnly;
    fs::path readOnlyFolder = dir / "ro";
    if (geteuid() == 0) {
        readOnly.emplace(readOnlyFolder, MS_RDONLY);  // root ignores permission bits
    } else {
        fs::create_directory(readOnlyFolder);
        // Read and execute let the owner list the folder, which the emptiness check below needs,
        // while the missing write bit stops files from being created in it.
        fs::permissions(readOnlyFolder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    std::vector<Case> cases = {
        {{"export", dir / "kit", "--artwork", dir / "missing.png"}, "missing.png does not exist"},
        {{"still", dir / "a.png", "--artwork", dir / "notes.txt"},
         "notes.txt is not a picture in a format this reader knows"},
        {{"still", dir / "a.png", "--artwork", dir / "cut.png"}, "cut.png is truncated"},
        {{"still", dir / "a.png", "--artwork", dir / "huge.png"},
         "huge.png is 8.0 GiB, over the limit of 512 MiB"},
        {{"still", dir / "a.png", "--artwork", dir}, "is a folder, not a picture"},
        {{"export", dir / "plain-file" / "kit"}, "plain-file/kit: Not a directory"},
        {{"still", dir / "plain-file" / "a.png"}, "plain-file: Not a directory"},
        {{"export", dir / "blocked"}, "AppStore_Mac_2880x1800_Hero.png: Is a directory"},
        {{"still", dir / "a.png", "--size", "100000x100000"},
         "cannot render a 100000x100000 frame: this GPU's limit is "},
    };
    // The order of the test matters: readOnly is filled only for root, so it may be dereferenced
    // only when the first half is false. If root couldn't mount, these two cases are left out.
    if (geteuid() != 0 || readOnly->mounted) {
        // The same refusal has two system texts: a read-only mount reports "Read-only file
        // system", and missing permission bits report "Permission denied".
        const char* denied = geteuid() == 0 ? "Read-only file system" : "Permission denied";
        cases.push_back({{"export", readOnlyFolder}, denied});
        cases.push_back({{"still", readOnlyFolder / "a.png"}, denied});
    }
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // rfind with position 0 only matches at the very start, so this checks the prefix and not
        // just its presence.
        EXPECT_EQ(r.err.rfind("vistrel-kit: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "kit"));
    EXPECT_FALSE(fs::exists(dir / "a.png"));
    // The one entry is the folder planted in the still's place; a second would be a clip or
    // temporary file left by the failed export.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "blocked"), {}), 1);
    if (fs::exists(readOnlyFolder)) {
        EXPECT_TRUE(fs::is_empty(readOnlyFolder));
        if (geteuid() != 0) fs::permissions(readOnlyFolder, fs::perms::owner_all);
    }
}

// A disk that fills up during the first clip, over an old kit: a clear error, the old kit as it
// was, and no partial or temporary file.
TEST_F(VistrelKitCli, FullDiskFailsCleanly) {
    // One clip can't fit: at about 16 Mbit/s for 2.5 s it needs some 5,000,000 bytes, against the
    // 1,048,576 of this mount. Flags of 0 leave it writable.
    ScratchMount tiny(dir / "tiny", 0, "size=1m");
    if (!tiny.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";
    const auto kit = tiny.point / "kit";
    fs::create_directory(kit);
    // These are the three names a default export writes, so a kit written straight over its old
    // files would show up as changed contents.
    const std::map<std::string, std::string> old = {
        {"LaunchTrailer_16x9_1080p.mp4", "old trailer"},
        {"ViralReel_9x16_1080x1920.mp4", "old reel"},
        {"AppStore_Mac_2880x1800_Hero.png", "old still"}};
    for (const auto& [name, bytes] : old) std::ofstream(kit / name) << bytes;
    auto r = run({"export", kit});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    for (const auto& [name, bytes] : old) EXPECT_EQ(slurp(kit / name), bytes) << name;
    // Three entries means just the old files: whatever the export wrote before the disk filled up
    // has been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(kit), {}), 3);
}

// The scene options reach the rendered frame.
TEST_F(VistrelKitCli, StillFollowsSceneOptions) {
    // A frame of 64x36 keeps the many renders in this test short; its options are the baseline
    // that the cases below depart from.
    auto base = run({"still", dir / "base.png", "--size", "64x36", "--time", "0.25"});
    ASSERT_EQ(base.exitCode, 0) << base.err;
    EXPECT_EQ(base.out, "");
    struct Case {
        std::vector<std::string> extra;
    };
    // Each case differs from the baseline in one option, so an unchanged picture points at the
    // option that was lost.
    const Case cases[] = {
        {{"--backdrop", "silverClean"}}, {{"--camera", "360° Orbit"}},
        {{"--rig", "retail-box"}},       {{"--gloss", "0"}},
        {{"--brightness", "1.6"}},       {{"--orbit-yaw", "1.2"}},
        {{"--orbit-pitch", "-0.3"}},     {{"--time", "0.5"}},
    };
    // Compares the encoded files, not decoded pixels, which works because equal options give equal
    // bytes, as checked after the loop.
    const auto basePixels = slurp(dir / "base.png");
    for (const auto& c : cases) {
        std::vector<std::string> args = {"still", dir / "other.png", "--size",
                                         "64x36", "--time",          "0.25"};
        // Appended last because the time case repeats an option already given: with "--time 0.25
        // ... --time 0.5" the later value has to win.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = run(args);
        // Has to stop the test on failure, since other.png is reused and a failed run would leave
        // the previous case's picture to be compared.
        ASSERT_EQ(r.exitCode, 0) << c.extra[0] << ": " << r.err;
        EXPECT_NE(slurp(dir / "other.png"), basePixels) << c.extra[0] << " changed nothing";
    }
    // Same options, same picture.
    ASSERT_EQ(run({"still", dir / "again.png", "--size", "64x36", "--time", "0.25"}).exitCode, 0);
    // Without this check the differences found above could come from rendering that varies from
    // run to run.
    EXPECT_EQ(slurp(dir / "again.png"), basePixels);
    // t = 0 and t = 1 are the same camera.
    ASSERT_EQ(run({"still", dir / "t0.png", "--size", "64x36", "--time", "0"}).exitCode, 0);
    ASSERT_EQ(run({"still", dir / "t1.png", "--size", "64x36", "--time", "1"}).exitCode, 0);
    // Equal first and last frames are what let a clip repeat without a jump.
    EXPECT_EQ(slurp(dir / "t0.png"), slurp(dir / "t1.png"));
}

// The one full-size kit through the tool: receipt on stdout, plain progress on stderr, artwork
// deleted while the export runs (it was loaded before the first frame).
TEST_F(VistrelKitCli, ExportWritesTheKitAndPrintsTheReceipt) {
    // The artwork is drawn by the program too, so the test needs no picture file of its own.
    ASSERT_EQ(run({"still", dir / "art.png", "--size", "320x200", "--backdrop", "1"}).exitCode, 0);
    // A folder name that is not UTF-8 (Latin-1 "é"): the receipt escapes it.
    const auto kit = dir / "caf\xe9" / "kit";
    // The extra shell commands poll the captured progress up to 600 times, 0.1 s apart, until
    // frame 15 of 75 is reported, and then delete the artwork. From there on the export has to
    // manage without the file.
    auto r = run({"export", kit, "--artwork", dir / "art.png", "--camera", "smoothOrbit"},
                 // Once the first progress line shows frames being encoded (at most a minute).
                 "for i in $(seq 600); do grep -q ' 15/75' " + shellQuote(dir / "stderr") +
                     " && break; sleep 0.1; done; rm -f " + shellQuote(dir / "art.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "art.png"));

    // Parsed as ordered_json because the plain json type sorts its keys, which would hide the
    // order compared below.
    auto receipt = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : receipt.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"outputDirectory", "landscape16x9Bytes",
                                              "vertical9x16Bytes", "promoHeroPNGBytes",
                                              "totalElapsedSec", "files"}));
    // Every file written, in writing order, with its size.
    ASSERT_EQ(receipt["files"].size(), 3u);
    // The position in the list is part of the check: trailer, reel, still.
    for (size_t k = 0; k < 3; ++k) {
        const char* names[] = {"LaunchTrailer_16x9_1080p.mp4", "ViralReel_9x16_1080x1920.mp4",
                               "AppStore_Mac_2880x1800_Hero.png"};
        EXPECT_EQ(receipt["files"][k]["name"], names[k]);
        EXPECT_EQ(receipt["files"][k]["bytes"], fs::file_size(kit / names[k]));
    }
    // JSON text must be UTF-8, so the lone byte E9 appears as the four characters \xE9; the rest
    // of the path is plain ASCII and stays as it is.
    EXPECT_EQ(receipt["outputDirectory"], dir.string() + "/caf\\xE9/kit");
    EXPECT_EQ(receipt["landscape16x9Bytes"], fs::file_size(kit / "LaunchTrailer_16x9_1080p.mp4"));
    EXPECT_EQ(receipt["vertical9x16Bytes"], fs::file_size(kit / "ViralReel_9x16_1080x1920.mp4"));
    EXPECT_EQ(receipt["promoHeroPNGBytes"], fs::file_size(kit / "AppStore_Mac_2880x1800_Hero.png"));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(kit)) names.insert(e.path().filename());
    // Together with the names checked above, a count of three rules out any leftover temporary
    // file in the kit.
    EXPECT_EQ(names.size(), 3u);

    // 75 frames make up the 2.5 s clip at 30 frames per second. The newline straight after the
    // count shows that the progress is written as lines.
    EXPECT_NE(r.err.find("LaunchTrailer_16x9_1080p.mp4 75/75\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ViralReel_9x16_1080x1920.mp4 75/75\n"), std::string::npos);
    // A carriage return would mean a progress bar redrawn in place, which is unreadable in a log
    // file.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no bar when stderr is not a terminal";

    for (const char* clip : {"LaunchTrailer_16x9_1080p.mp4", "ViralReel_9x16_1080x1920.mp4"}) {
        auto probed = media_test::probe(kit / clip);
        const auto* video = probed.find("h264");
        const auto* audio = probed.find("aac");
        ASSERT_TRUE(video && audio) << clip;
        EXPECT_EQ(video->ptsSec.size(), 75u);
        // Average video rate near 16 Mbit/s over the 2.5 s.
        const double videoBps = video->payloadBytes * 8 / 2.5;
        // A margin of 20 percent either way: over 2.5 s, 16 Mbit/s is 5,000,000 bytes, so
        // 4,000,000 to 6,000,000 bytes of video pass.
        EXPECT_GT(videoBps, 16e6 * 0.8) << clip;
        EXPECT_LT(videoBps, 16e6 * 1.2) << clip;
        const double audioBps = audio->payloadBytes * 8 / 2.5;
        // The same margin around 192 kbit/s, which is 60,000 bytes for the clip, so 48,000 to
        // 72,000 pass.
        EXPECT_GT(audioBps, 192e3 * 0.8) << clip;
        EXPECT_LT(audioBps, 192e3 * 1.2) << clip;
    }
}

// The transparent still beside the opaque one, named in --formats: RGBA, clear where nothing is
// drawn, opaque on the devices, in the receipt after the opaque file.
TEST_F(VistrelKitCli, ExportWritesTheTransparentStill) {
    const auto kit = dir / "kit";
    // The transparent still is named first on purpose: the receipt must list the opaque one first
    // all the same, as the order typed doesn't decide the writing order.
    auto r = run({"export", kit, "--formats", "still-alpha,still"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto receipt = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(receipt["files"].size(), 2u);
    EXPECT_EQ(receipt["files"][0]["name"], "AppStore_Mac_2880x1800_Hero.png");
    EXPECT_EQ(receipt["files"][1]["name"], "AppStore_Mac_2880x1800_Hero_Transparent.png");
    const auto transparent = kit / "AppStore_Mac_2880x1800_Hero_Transparent.png";
    EXPECT_EQ(receipt["files"][1]["bytes"], fs::file_size(transparent));

    png_image image{};
    // libpng's simplified reader requires the version to be set, and the rest of the structure
    // zeroed, before the first call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, transparent.c_str()));
    // Must come before the next line: at this point "format" still describes the file, and
    // afterwards it holds the layout requested for the decoded pixels.
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_ALPHA);
    image.format = PNG_FORMAT_RGBA;
    // The size is computed from the format and dimensions in the structure, so the buffer can only
    // be made after the header is read and the format chosen.
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for rows packed without gaps, which the offset formula below relies
    // on.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    // Each pixel takes four bytes with alpha last. For (1440, 700) in a 2880 wide picture that is
    // (700 * 2880 + 1440) * 4 + 3 = 8,069,763.
    const auto alpha = [&](int x, int y) { return rgba[(size_t(y) * image.width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    // Column 2879 is the last one of the row, so both upper corners are checked.
    EXPECT_EQ(alpha(2879, 0), 0);
    EXPECT_EQ(alpha(1440, 700), 255) << "the laptop's screen";
}

// A scene file beside its video artwork picks the format and the rig; the command line's cycles
// win over the file's; the receipt lists the one file.
TEST_F(VistrelKitCli, SceneFileWithAScreenVideoAndOverridingCycles) {
    // The printed scene must itself be valid JSON; its format list names the three files of the
    // default kit.
    auto printed = run({"scene", "--print"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(printed.out)["formats"],
              nlohmann::ordered_json::parse(R"(["trailer", "reel", "still"])"));

    fs::create_directories(dir / "launch");
    // Makes a clip of 0.3 s, about 9 frames and far shorter than the 5 s export it will be shown
    // in. The ffmpeg program has to be on the path.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=96x64:rate=30 "
                           "-t 0.3 -pix_fmt yuv420p " +
                           shellQuote(dir / "launch" / "app.mp4"))
                              .c_str()),
              0);
    std::ofstream(dir / "launch" / "scene.json")
        << R"({"rig": "iPhone17Pro", "artwork": "app.mp4", "formats": ["square"], "cycles": 1})";
    const auto kit = dir / "kit";
    // The scene names its artwork simply as app.mp4, and the program doesn't run in that folder,
    // so the export only succeeds if the path is taken relative to the scene file.
    auto r = run({"export", kit, "--scene", dir / "launch" / "scene.json", "--cycles", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto receipt = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(receipt["files"].size(), 1u);
    EXPECT_EQ(receipt["files"][0]["name"], "Square_1x1_1080.mp4");
    EXPECT_EQ(receipt["files"][0]["bytes"], fs::file_size(kit / "Square_1x1_1080.mp4"));
    // The summary field stays in the receipt with 0 when its clip was not among the chosen
    // formats.
    EXPECT_EQ(receipt["landscape16x9Bytes"], 0);
    const auto probed = media_test::probe(kit / "Square_1x1_1080.mp4");
    const auto* video = probed.find("h264");
    ASSERT_TRUE(video && probed.find("aac"));
    EXPECT_EQ(video->width, 1080);
    EXPECT_EQ(video->height, 1080);
    // Two cycles of 75 frames; the file's own "cycles": 1 would have given 75. At 30 frames per
    // second this is the 5.0 s expected of the sound.
    EXPECT_EQ(video->ptsSec.size(), 150u);
    EXPECT_NEAR(probed.find("aac")->durationSec, 5.0, 1e-6);

    // A key the file format does not have is named, and nothing is written.
    std::ofstream(dir / "launch" / "typo.json") << R"({"rigg": "iPhone17Pro"})";
    auto typo = run({"export", dir / "kit2", "--scene", dir / "launch" / "typo.json"});
    // A mistake in the scene file counts as a usage error with status 2, not as a failed export
    // with status 1.
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_NE(typo.err.find("unknown key \"rigg\""), std::string::npos) << typo.err;
    EXPECT_FALSE(fs::exists(dir / "kit2"));
}

}  // namespace
