/*
 * Tests the launch kit export from outside: the receipt's JSON, the PNG writer, the files of a
 * kit, and what is left in the folder after a failure, a full disk or a kill. Most kit tests use
 * sparseRenderer, which makes flat frames and counts its calls, so they need no GPU and can tell
 * how far an export got. writeOldKit puts known bytes under the kit's names; slurp then tells old
 * files from new ones, and names reveals strays. Pictures and clips are read back with readPNG and
 * media_test::probe.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "MediaProbe.h"
#include "export/LaunchKitExportReceipt.h"
#include "export/VistrelLaunchKitExport.h"
#include "export/VistrelPNGWriter.h"
#include "media/StagedFile.h"
#include "testing/ScratchMount.h"

namespace {

namespace fs = std::filesystem;
using namespace vistrel;

// Gives each test a folder of its own under /tmp and removes it with its contents afterwards.
class KitExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kitexport-XXXXXX";
        // mkdtemp writes the final name into the array, so `dir` can be taken from it only after
        // the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Lists hidden entries too, so a leftover temporary makes a comparison with the expected names
    // fail. It does not descend into subfolders.
    std::set<std::string> names(const fs::path& folder) const {
        std::set<std::string> result;
        for (const auto& e : fs::directory_iterator(folder)) result.insert(e.path().filename());
        return result;
    }
    fs::path dir;
};

// A missing file reads as empty text, which equals none of the kOldKit entries, so a lost file is
// not mistaken for an intact old one.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A kit of an earlier export, as recognisable bytes.
const std::map<std::string, std::string> kOldKit = {
    {kLandscapeClipName, "the old trailer"},
    {kVerticalClipName, "the old reel"},
    {kHeroStillName, "the old hero still"},
};

void writeOldKit(const fs::path& kit) {
    fs::create_directories(kit);
    for (const auto& [name, bytes] : kOldKit) std::ofstream(kit / name, std::ios::trunc) << bytes;
}

struct DecodedPNG {
    int width = 0, height = 0, colorType = -1;
    std::vector<std::uint8_t> rgb;
};

// Returns a default DecodedPNG, with width 0 and colorType -1, when the file cannot be opened or
// decoded. Check the width before indexing `rgb`, which is empty in that case.
DecodedPNG readPNG(const fs::path& file) {
    DecodedPNG out;
    // libpng's simplified API wants the struct zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return out;
    // The stored layout, before asking for plain RGB.
    out.colorType =
        (image.format & PNG_FORMAT_FLAG_ALPHA)
            ? ((image.format & PNG_FORMAT_FLAG_COLOR) ? PNG_COLOR_TYPE_RGB_ALPHA
                                                      : PNG_COLOR_TYPE_GRAY_ALPHA)
            : ((image.format & PNG_FORMAT_FLAG_COLOR) ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY);
    // Must come before the resize, since PNG_IMAGE_SIZE is worked out from the requested format: 5
    // x 3 pixels at 3 bytes make 45.
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return DecodedPNG{};
    }
    // Set only after the pixels are decoded, so a width above 0 also means that `rgb` is filled.
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

TEST(LaunchKitReceipt, JsonHasExactlyTheFiveKeysInOrder) {
    // The last member stays empty: it has no key in the JSON, so only an empty one can compare
    // equal after the round trip below.
    const LaunchKitExportReceipt receipt{"/tmp/kit", 5123456, 4987654, 3456789, 12.34, {}};
    // ordered_json keeps the order of insertion; plain nlohmann::json sorts its keys and could not
    // show the order.
    nlohmann::ordered_json json = receipt;
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"outputDirectory", "landscape16x9Bytes",
                                              "vertical9x16Bytes", "promoHeroPNGBytes",
                                              "totalElapsedSec"}));
    EXPECT_EQ(
        json.dump(),
        R"({"outputDirectory":"/tmp/kit","landscape16x9Bytes":5123456,)"
        R"("vertical9x16Bytes":4987654,"promoHeroPNGBytes":3456789,"totalElapsedSec":12.34})");
    EXPECT_EQ(json.get<LaunchKitExportReceipt>(), receipt);

    // In turn: a missing key, a fraction where a whole byte count belongs, and a number in place
    // of text. The library's own conversion would quietly turn 1.5 into 1, so the receipt's reader
    // has to refuse it itself.
    for (
        const char* broken :
        {R"({"outputDirectory":"/x","landscape16x9Bytes":1,"vertical9x16Bytes":2,"promoHeroPNGBytes":3})",
         R"({"outputDirectory":"/x","landscape16x9Bytes":1.5,"vertical9x16Bytes":2,"promoHeroPNGBytes":3,"totalElapsedSec":1})",
         R"({"outputDirectory":7,"landscape16x9Bytes":1,"vertical9x16Bytes":2,"promoHeroPNGBytes":3,"totalElapsedSec":1})"}) {
        EXPECT_THROW(nlohmann::ordered_json::parse(broken).get<LaunchKitExportReceipt>(),
                     nlohmann::json::exception)
            << broken;
    }
}

TEST(LaunchKitReceipt, ElapsedRoundsToHundredths) {
    struct Case {
        double in, out;
    };
    // 0.125 is exact in binary, so it shows that halves round up: rounding half to even would give
    // 0.12. 0.004 is less than half a hundredth and becomes 0.
    for (const auto& c : {Case{41.2371, 41.24}, Case{41.2349, 41.23}, Case{0.004, 0.0},
                          Case{9.955, 9.96}, Case{12.0, 12.0}, Case{0.125, 0.13}}) {
        EXPECT_DOUBLE_EQ(roundToHundredths(c.in), c.out) << c.in;
    }
}

TEST_F(KitExportTest, PngIsOpaqueRgbInFrameOrder) {
    const int w = 5, h = 3;
    std::vector<std::uint8_t> bgra(size_t(w * h * 4));
    // Each channel has its own range, blue 0 to 14, green 100 to 114 and red 200 to 214, so
    // swapped channels, rows or pixels show up as wrong values.
    for (int i = 0; i < w * h; ++i) {
        bgra[size_t(i) * 4 + 0] = std::uint8_t(i);        // B
        bgra[size_t(i) * 4 + 1] = std::uint8_t(100 + i);  // G
        bgra[size_t(i) * 4 + 2] = std::uint8_t(200 + i);  // R
        bgra[size_t(i) * 4 + 3] = std::uint8_t(i * 10);   // partial alpha must not survive
    }
    // The destination already exists, so a success here also proves that it was replaced.
    const auto out = dir / "still.png";
    { std::ofstream(out) << "old"; }
    ASSERT_EQ(writeOpaquePNG(out, bgra, w, h), "");
    auto png = readPNG(out);
    ASSERT_EQ(png.width, w);
    ASSERT_EQ(png.height, h);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(png.rgb[size_t(i) * 3 + 0], 200 + i);
        EXPECT_EQ(png.rgb[size_t(i) * 3 + 1], 100 + i);
        EXPECT_EQ(png.rgb[size_t(i) * 3 + 2], i);
    }
    EXPECT_EQ(names(dir), std::set<std::string>{"still.png"});

    // 60 bytes of pixels do not fit 6 x 3 x 4 = 72. In the next call the parent folder is missing.
    // Neither may leave a file behind or take the good one away.
    EXPECT_NE(writeOpaquePNG(out, bgra, w + 1, h), "");  // pixels do not match the size
    EXPECT_NE(writeOpaquePNG(dir / "missing" / "x.png", bgra, w, h), "");
    EXPECT_EQ(names(dir), std::set<std::string>{"still.png"});
}

// Flat full-size frames, but only every 25th clip frame renders (the others are left out, as the
// export does with frames the GPU cannot make), so the kit's file handling is tested without the
// cost of encoding 150 full-size frames; the real-engine kit is the vistrel-kit test's.
VistrelOffscreenRenderer sparseRenderer(bool stillRenders, int* calls) {
    // Everything is captured by value, but the counter is reached through its pointer, so `calls`
    // must outlive the returned renderer.
    return [=](std::int64_t w, std::int64_t h,
               std::optional<float> t) -> std::optional<std::vector<std::uint8_t>> {
        const int call = (*calls)++;
        // The width tells the still apart: it is 2880 wide, the clips 1920 and 1080.
        const bool isStill = w == kHeroStillWidth;
        // Calls 0 to 74 belong to the trailer and 75 to 149 to the reel, so call % 75 is the frame
        // within its clip. Frames 0, 25 and 50 render, which gives three pictures in each clip.
        // This relies on the counter starting at 0 for each export.
        if (isStill ? !stillRenders : call % 75 % 25 != 0) return std::nullopt;
        std::vector<std::uint8_t> bgra(size_t(w * h * 4), 255);
        // Blue and green carry the camera time, from 40 at time 0 to 140 at time 1, while red and
        // alpha stay at 255. A time must be given, as `t` is read unchecked.
        const auto shade = std::uint8_t(40 + std::lround(*t * 100));
        for (size_t p = 0; p < bgra.size(); p += 4) bgra[p] = bgra[p + 1] = shade;
        return bgra;
    };
}

// Names, sizes, receipt, progress, the still's time, replacement, and a still that cannot be made.
TEST_F(KitExportTest, KitWritesThreeFilesAndReplacesThem) {
    // Two folder levels that do not exist yet, so the export has to create the parents as well.
    const auto kit = dir / "kit" / "nested";
    int calls = 0;
    std::vector<VistrelExportProgress> progress;
    VistrelExportOptions options;
    options.onProgress = [&](const VistrelExportProgress& p) { progress.push_back(p); };
    const auto receipt = exportCompleteLaunchKit(sparseRenderer(true, &calls), kit, options);

    // 75 frames for each of the two clips and one still. Calls that returned no picture count too.
    EXPECT_EQ(calls, 151);
    EXPECT_EQ(names(kit),
              (std::set<std::string>{kLandscapeClipName, kVerticalClipName, kHeroStillName}));
    EXPECT_EQ(receipt.outputDirectory, kit.string());
    EXPECT_EQ(receipt.landscape16x9Bytes, std::int64_t(fs::file_size(kit / kLandscapeClipName)));
    EXPECT_EQ(receipt.vertical9x16Bytes, std::int64_t(fs::file_size(kit / kVerticalClipName)));
    EXPECT_EQ(receipt.promoHeroPNGBytes, std::int64_t(fs::file_size(kit / kHeroStillName)));
    EXPECT_GT(receipt.totalElapsedSec, 0.0);
    EXPECT_DOUBLE_EQ(receipt.totalElapsedSec, roundToHundredths(receipt.totalElapsedSec));
    // Frames that could not be rendered are reported as well. Index 74 is the trailer's last
    // report, 75 the reel's first and 150 the still's.
    ASSERT_EQ(progress.size(), 151u);
    EXPECT_EQ(progress[74].framesDone, 75);
    EXPECT_EQ(progress[75].file, kVerticalClipName);
    EXPECT_EQ(progress.back().file, kHeroStillName);

    struct Clip {
        const char* name;
        int width, height;
    };
    for (const auto& clip :
         {Clip{kLandscapeClipName, 1920, 1080}, Clip{kVerticalClipName, 1080, 1920}}) {
        auto probed = media_test::probe(kit / clip.name);
        const auto* video = probed.find("h264");
        ASSERT_TRUE(video && probed.find("aac")) << clip.name;
        EXPECT_EQ(video->width, clip.width);
        EXPECT_EQ(video->height, clip.height);
        auto pts = video->ptsSec;
        // H.264 need not store its frames in display order, so the times are sorted before they
        // are compared.
        std::sort(pts.begin(), pts.end());
        // A frame keeps its own time when those before it are left out: frame 25 stays at 25 / 30
        // s and does not move up behind frame 0.
        EXPECT_EQ(pts, (std::vector<double>{0.0, 25 / 30.0, 50 / 30.0})) << clip.name;
        // The sound runs for the full 75 / 30 = 2.5 s, although the last picture starts at 50 / 30
        // s.
        EXPECT_NEAR(probed.find("aac")->durationSec, 2.5, 1e-6);
    }
    auto still = readPNG(kit / kHeroStillName);
    EXPECT_EQ(still.width, 2880);
    EXPECT_EQ(still.height, 1800);
    EXPECT_EQ(still.colorType, PNG_COLOR_TYPE_RGB);
    // Index 2 is the blue of the first pixel, which the renderer set to 40 + 0.65 * 100 = 105.
    EXPECT_EQ(still.rgb[2], 40 + 65) << "the still is the frame at 0.65 of the cycle";

    // Again, into the same folder over older files: all three are replaced.
    writeOldKit(kit);
    // Without the reset the count would go on from 151, which is 2 * 75 + 1, and other frames of
    // each clip would render.
    calls = 0;
    const auto second = exportCompleteLaunchKit(sparseRenderer(true, &calls), kit);
    for (const auto& [name, old] : kOldKit) EXPECT_NE(slurp(kit / name), old) << name;
    EXPECT_EQ(second.vertical9x16Bytes, std::int64_t(fs::file_size(kit / kVerticalClipName)));
    EXPECT_EQ(media_test::probe(kit / kLandscapeClipName).find("h264")->ptsSec.size(), 3u);
    EXPECT_EQ(names(kit),
              (std::set<std::string>{kLandscapeClipName, kVerticalClipName, kHeroStillName}));
}

// Whatever fails, and however late, the old kit stays byte for byte and no new or temporary file
// is left: the three files are replaced together or not at all.
TEST_F(KitExportTest, AFailedExportLeavesTheOldKitAsItWas) {
    struct Case {
        const char* what;
        std::function<VistrelOffscreenRenderer(int*)> renderer;
        const char* folderAt;  // a folder in place of this file, if any
        const char* message;
    };
    // Makes a renderer that throws at the call with this index, counted from 0; the counter is
    // read before `frames` raises it. At 100 the trailer's 75 calls are over and the reel is at
    // its frame 25, so the failure comes when one clip has already been rendered.
    const auto throwingAt = [](int failingCall) {
        return [failingCall](int* calls) {
            auto frames = sparseRenderer(true, calls);
            return VistrelOffscreenRenderer(
                [=](std::int64_t w, std::int64_t h, std::optional<float> t) {
                    if (*calls == failingCall) throw std::runtime_error("the GPU was lost");
                    return frames(w, h, t);
                });
        };
    };
    const Case cases[] = {
        {"the reel fails", throwingAt(100), nullptr, "the GPU was lost"},
        {"the still cannot be rendered", [](int* calls) { return sparseRenderer(false, calls); },
         nullptr, "cannot render the 2880x1800 hero still"},
        {"a folder where the still goes", [](int* calls) { return sparseRenderer(true, calls); },
         kHeroStillName, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto kit = dir / "kit";
        // Rebuilt for each case, so that nothing one case leaves behind can affect the next.
        fs::remove_all(kit);
        writeOldKit(kit);
        if (c.folderAt) {
            // The old still has to go first, since a folder cannot be created where a file stands.
            fs::remove(kit / c.folderAt);
            fs::create_directory(kit / c.folderAt);
        }
        int calls = 0;
        try {
            exportCompleteLaunchKit(c.renderer(&calls), kit);
            // ADD_FAILURE does not leave the test, so the folder is still checked below when the
            // expected error is missing.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        if (c.folderAt) {
            // A folder at one of the names has to be noticed before the first frame, not at the
            // final rename after a whole export.
            EXPECT_EQ(calls, 0) << "refused before rendering";
        }
        for (const auto& [name, old] : kOldKit) {
            // This name is a folder now and has no old bytes to compare; the check of the names
            // below still requires it to be there.
            if (c.folderAt && name == c.folderAt) continue;
            EXPECT_EQ(slurp(kit / name), old) << name;
        }
        EXPECT_EQ(names(kit),
                  (std::set<std::string>{kLandscapeClipName, kVerticalClipName, kHeroStillName}));
    }
}

// A disk that fills up during the export: the system's words, the old kit intact, the space of
// the new files given back.
TEST_F(KitExportTest, FullDiskKeepsTheOldKit) {
    // A 2 MiB file system of its own can be filled without touching anything else, and lets the
    // free space be compared exactly.
    ScratchMount disk(dir / "disk", 0, "size=2m");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const auto kit = disk.point / "kit";
    writeOldKit(kit);
    {
        // Leaves about 100 kB free: less than the new kit needs.
        std::ofstream filler(disk.point / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // 2 MiB is 512 blocks of 4096 bytes. Stopping 25 blocks short leaves at most 102,400
        // bytes, and the loop also ends if a write fails.
        for (int i = 0; i < (2 << 20) / 4096 - 25 && filler; ++i) filler << block;
    }
    // Measured after the block above has closed the filler, so its buffered bytes are already
    // counted.
    const auto freeBefore = fs::space(disk.point).available;
    int calls = 0;
    try {
        exportCompleteLaunchKit(sparseRenderer(true, &calls), kit);
        ADD_FAILURE() << "no error on a full disk";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
            << error.what();
    }
    for (const auto& [name, old] : kOldKit) EXPECT_EQ(slurp(kit / name), old) << name;
    EXPECT_EQ(names(kit),
              (std::set<std::string>{kLandscapeClipName, kVerticalClipName, kHeroStillName}));
    // An open file without a name would not show up in `names`, but it would still take space.
    EXPECT_EQ(fs::space(disk.point).available, freeBefore);

    // The still alone, too big for what is left: the system's words, not libpng's "Write Error".
    std::vector<std::uint8_t> noise(400 * 400 * 4);
    // Random bytes hardly compress, so 400 * 400 * 3 = 480,000 bytes of colour stay well above the
    // free space, where a flat picture would fit. The fixed seed makes the same picture on each
    // run.
    std::mt19937 random(7);
    for (auto& byte : noise) byte = std::uint8_t(random());
    const auto problem = writeOpaquePNG(disk.point / "still.png", noise, 400, 400);
    EXPECT_NE(problem.find("still.png: No space left on device"), std::string::npos) << problem;
    EXPECT_FALSE(fs::exists(disk.point / "still.png"));
}

// Killed at any moment, an export over an old kit leaves either the old kit byte for byte or the
// whole new one, and no temporary file. Kills are spread over a little more than one export,
// timed from one run in this process, and go on until enough landed while frames were written.
TEST_F(KitExportTest, KilledAtAnyMomentKeepsAWholeKit) {
    const auto kit = dir / "kit";
    int calls = 0;
    const auto started = std::chrono::steady_clock::now();
    // The timed run writes to a folder of its own, and its length sets the range of the kill times
    // below.
    exportCompleteLaunchKit(sparseRenderer(true, &calls), dir / "timing");
    const auto oneExport = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);

    // The seed is fixed, but where a kill lands still varies, since the range depends on the timed
    // run and the child's speed on the machine.
    std::mt19937 random(20270103);
    // From 0 to 1.2 times one export, in microseconds: an export of 800 ms gives delays of 0 to
    // 960 ms. Kills can thus fall before the first frame, during the writing, or after the end.
    std::uniform_int_distribution<std::int64_t> killAfter(0, oneExport.count() * 6 / 5);
    constexpr int minimumRounds = 12, maximumRounds = 60, wantedMidWriteKills = 8;
    int rounds = 0, midWrite = 0, oldKits = 0, newKits = 0, switchKills = 0;
    for (; rounds < maximumRounds; ++rounds) {
        // At least 12 rounds are run, then the loop ends once 8 kills have landed while frames
        // were written. After 60 rounds it gives up, and the check at the end of the test decides.
        if (rounds >= minimumRounds && midWrite >= wantedMidWriteKills) break;
        fs::remove_all(kit);
        writeOldKit(kit);
        // After the fork the child works on its own copy of memory, so its progress can reach the
        // parent only through a pipe.
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            VistrelExportOptions options;
            // One byte for each progress report, at most 151 for an export. The pipe holds that
            // many, so the child does not block although the parent reads only after its end.
            options.onProgress = [&](const VistrelExportProgress&) {
                (void)!::write(progress[1], "f", 1);
            };
            int childCalls = 0;
            // The child leaves through _exit on both paths. Returning from the test body would run
            // TearDown in the child and delete the folder the parent is about to check.
            try {
                exportCompleteLaunchKit(sparseRenderer(true, &childCalls), kit, options);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(progress[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Until it is waited for, a finished child keeps its process id, so the kill above cannot
        // hit another process.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that finished before the kill exits with 0 and is checked like the others; only
        // an export that failed by itself stops the test.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the export failed";
        char buffer[256];
        int frames = 0;
        // Reads until the end of the pipe. That end comes because the parent has closed its own
        // writing end and the child's went with the child.
        for (ssize_t n; (n = ::read(progress[0], buffer, sizeof buffer)) > 0;) frames += int(n);
        ::close(progress[0]);
        // Both bounds are strict: at 0 no frame had been reported, and at 151 all of them had, so
        // only the placing of the files was left.
        if (WIFSIGNALED(status) && frames > 0 && frames < 151) ++midWrite;

        // A kill inside the switch itself, after the complete files got their hidden names and
        // before the last rename, strands those names; the next export removes them, as here.
        const std::set<std::string> kitNames{kLandscapeClipName, kVerticalClipName, kHeroStillName};
        const bool killedInSwitch = names(kit) != kitNames;
        if (killedInSwitch) {
            ++switchKills;
            for (const auto& name : kitNames) quorvex::media::removeStaleTemporaries(kit / name);
        }
        ASSERT_EQ(names(kit), kitNames)
            << "round " << rounds << ": a file missing or a temporary left";
        // Counts the files that still hold their old bytes: 3 is the untouched old kit, 0 a wholly
        // new one, and 1 or 2 a mix, which is accepted only after a kill inside the switch.
        int old = 0;
        for (const auto& [name, bytes] : kOldKit) old += slurp(kit / name) == bytes;
        if (old == 3) {
            ++oldKits;
            continue;
        }
        // Only the renames' own moment can mix the kits; every file is still whole.
        if (!killedInSwitch) {
            ASSERT_EQ(old, 0) << "round " << rounds << ": half old, half new";
        }
        // Mixed kits from a kill inside the switch are counted here too.
        ++newKits;
        for (const char* clip : {kLandscapeClipName, kVerticalClipName}) {
            if (slurp(kit / clip) == kOldKit.at(clip)) continue;  // an old file beside new ones
            const auto probed = media_test::probe(kit / clip);    // outlives the stream found in it
            const auto* video = probed.find("h264");
            ASSERT_TRUE(video) << clip;
            // Three pictures, frames 0, 25 and 50, are what sparseRenderer gives a complete clip.
            EXPECT_EQ(video->ptsSec.size(), 3u) << clip;
        }
        if (slurp(kit / kHeroStillName) != kOldKit.at(kHeroStillName)) {
            // readPNG returns width 0 for a file cut short, so the right width also shows that the
            // pixels decode to the end.
            EXPECT_EQ(readPNG(kit / kHeroStillName).width, 2880);
        }
    }
    std::cout << "one export took " << oneExport.count() / 1000 << " ms; " << midWrite << " of "
              << rounds << " kills landed while frames were written; " << oldKits
              << " left the old kit, " << newKits << " the new one (" << switchKills
              << " inside the switch)\n";
    // With too few kills during the writing the rounds above would prove little, so that counts as
    // a failure.
    EXPECT_GE(midWrite, wantedMidWriteKills);
}

// A regular file stands where a parent folder is needed, and the error has to come before the
// first frame is asked for.
TEST_F(KitExportTest, FolderThatCannotBeCreatedThrows) {
    { std::ofstream(dir / "file") << "x"; }
    int calls = 0;
    EXPECT_THROW(exportCompleteLaunchKit(sparseRenderer(true, &calls), dir / "file" / "kit"),
                 fs::filesystem_error);
    EXPECT_EQ(calls, 0);
}

}  // namespace

namespace {

// Every format at a fifteenth of its size, two camera cycles: sizes, frame counts, durations, the
// soundtrack's length, the camera and clip times each frame is asked for, and the receipt's files.
TEST_F(KitExportTest, PlanWritesEveryFormatWithItsSizeCyclesAndSoundtrack) {
    struct Request {
        float camera;
        double clip;
    };
    std::mutex lock;
    // Keyed by frame size, which is enough to tell the formats apart: at a fifteenth, all six
    // sizes still differ.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<Request>> requests;
    const VistrelOffscreenRenderer render =
        [&](std::int64_t w, std::int64_t h, std::optional<float> t, std::optional<double> clip) {
            {
                std::lock_guard guard(lock);
                // -1 stands for a time that was not given. The expected times are all 0 or more,
                // so a missing one fails the comparisons below.
                requests[{w, h}].push_back({t.value_or(-1), clip.value_or(-1)});
            }
            return std::optional(std::vector<std::uint8_t>(size_t(w * h * 4), 128));
        };
    LaunchKitPlan plan;
    // The order is mixed up and the square is named twice; the receipt must still list each file
    // once, in the fixed writing order with the still last.
    plan.formats = {LaunchKitFormat::trailer4K, LaunchKitFormat::still, LaunchKitFormat::portrait,
                    LaunchKitFormat::square,    LaunchKitFormat::reel,  LaunchKitFormat::trailer,
                    LaunchKitFormat::square};
    plan.cycles = 2;
    // 15 divides every width and height without a remainder, for example 1350 / 15 = 90 and 2880 /
    // 15 = 192.
    plan.sizeDivisor = 15;
    const auto receipt = exportLaunchKit(render, dir, plan);

    struct Expected {
        const char* name;
        int width, height;
    };
    const Expected expected[] = {
        {"LaunchTrailer_16x9_1080p.mp4", 128, 72}, {"ViralReel_9x16_1080x1920.mp4", 72, 128},
        {"Square_1x1_1080.mp4", 72, 72},           {"Portrait_4x5_1080x1350.mp4", 72, 90},
        {"LaunchTrailer_16x9_4K.mp4", 256, 144},   {"AppStore_Mac_2880x1800_Hero.png", 192, 120},
    };
    // ASSERT rather than EXPECT, because the loop below uses the same index for both lists.
    ASSERT_EQ(receipt.files.size(), std::size(expected));
    std::set<std::string> written;
    for (size_t k = 0; k < std::size(expected); ++k) {
        const Expected& file = expected[k];
        SCOPED_TRACE(file.name);
        written.insert(file.name);
        EXPECT_EQ(receipt.files[k].name, file.name);
        EXPECT_EQ(receipt.files[k].bytes, std::int64_t(fs::file_size(dir / file.name)));
        // A size that was never asked for gives an empty list here, which the size checks below
        // then report.
        const auto& asked = requests[{file.width, file.height}];
        // The last entry is the still: a single request at its own camera and clip times, and a
        // PNG instead of streams to probe.
        if (k + 1 == std::size(expected)) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].camera, kHeroStillTime);
            EXPECT_EQ(asked[0].clip, kHeroStillClipTimeSec);
            EXPECT_EQ(readPNG(dir / file.name).width, file.width);
            continue;
        }
        const auto probed = media_test::probe(dir / file.name, true);
        const auto* video = probed.find("h264");
        const auto* audio = probed.find("aac");
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->width, file.width);
        EXPECT_EQ(video->height, file.height);
        EXPECT_EQ(video->ptsSec.size(), 150u);
        // The first frame is at 0, so the last of 150 starts at 149 / 30 s. The maximum is taken
        // because the stored order may differ from the display order.
        EXPECT_NEAR(*std::max_element(video->ptsSec.begin(), video->ptsSec.end()), 149 / 30.0,
                    1e-6);
        EXPECT_NEAR(audio->durationSec, 5.0, 1e-6);
        // Decoded: the five seconds plus at most the encoder's priming and last frame.
        EXPECT_GE(audio->decodedAudioFrames, 220500);
        // 220,500 is 5 s at 44,100 Hz. An AAC frame holds 1024 samples, so the slack of three
        // frames is about 0.07 s.
        EXPECT_LT(audio->decodedAudioFrames, 220500 + 3 * 1024);
        // Two whole cycles: 0 ... 2 in 149 equal steps; the video's clock at i / 30 s.
        ASSERT_EQ(asked.size(), 150u);
        // Frame 75 is asked for camera time 150 / 149, just past one cycle, and for clip time 2.5
        // s. Both ends are included, which is why 150 frames make 149 steps.
        for (size_t i = 0; i < asked.size(); ++i) {
            EXPECT_FLOAT_EQ(asked[i].camera, 2.0f * float(i) / 149.0f);
            EXPECT_EQ(asked[i].clip, double(i) / 30.0);
        }
    }
    EXPECT_EQ(names(dir), written);
    // These three fields repeat entries of the file list: the trailer is at 0, the reel at 1 and
    // the still at 5.
    EXPECT_EQ(receipt.landscape16x9Bytes, receipt.files[0].bytes);
    EXPECT_EQ(receipt.vertical9x16Bytes, receipt.files[1].bytes);
    EXPECT_EQ(receipt.promoHeroPNGBytes, receipt.files[5].bytes);
}

TEST(LaunchKitFormats, IdsSizesAndBitRates) {
    struct Case {
        const char* id;
        LaunchKitFormat format;
        int width, height;
        std::int64_t bitRate;
    };
    // The 4K trailer has four times the pixels of the 1080p one and four times its bit rate. The
    // still has no video stream, so its rate is 0.
    for (const Case& c : {Case{"trailer", LaunchKitFormat::trailer, 1920, 1080, 16'000'000},
                          Case{"reel", LaunchKitFormat::reel, 1080, 1920, 16'000'000},
                          Case{"square", LaunchKitFormat::square, 1080, 1080, 16'000'000},
                          Case{"portrait", LaunchKitFormat::portrait, 1080, 1350, 16'000'000},
                          Case{"4k", LaunchKitFormat::trailer4K, 3840, 2160, 64'000'000},
                          Case{"still", LaunchKitFormat::still, 2880, 1800, 0}}) {
        SCOPED_TRACE(c.id);
        // An id that is not recognised gives an empty optional, which equals no format, so this
        // check covers a failed parse too.
        ASSERT_EQ(parseLaunchKitFormat(c.id), c.format);
        const auto& info = launchKitFormat(c.format);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.videoBitRateBps, c.bitRate);
    }
    // Ids must match exactly: a capital letter or a trailing space is enough to be refused.
    for (const char* bad : {"", "4K", "Trailer", "trailer ", "hero"})
        EXPECT_FALSE(parseLaunchKitFormat(bad)) << bad;
    // The default plan is the one-click kit.
    EXPECT_EQ(
        formatsInWritingOrder(LaunchKitPlan{}),
        (std::vector{LaunchKitFormat::trailer, LaunchKitFormat::reel, LaunchKitFormat::still}));
}

TEST_F(KitExportTest, PlansOutOfRangeAreRefusedBeforeAnythingChanges) {
    int calls = 0;
    const auto render = sparseRenderer(true, &calls);
    writeOldKit(dir);
    // The last asks for transparent files of a renderer it was not given.
    for (const auto& plan :
         {LaunchKitPlan{{}, 1, 1, {}}, LaunchKitPlan{{LaunchKitFormat::reel}, 0, 1, {}},
          LaunchKitPlan{{LaunchKitFormat::reel}, 13, 1, {}},
          LaunchKitPlan{{LaunchKitFormat::reel}, 1, 0, {}},
          LaunchKitPlan{{}, 1, 1, {VistrelTransparentFormat::stillAlpha}}}) {
        // In turn: no format at all, cycle counts of 0 and 13, a size divisor of 0, and a
        // transparent still without a transparent renderer.
        EXPECT_THROW(exportLaunchKit(render, dir / "kit", plan), std::invalid_argument);
    }
    EXPECT_EQ(calls, 0);
    // Shows that the plan is checked before the export creates its folder.
    EXPECT_FALSE(fs::exists(dir / "kit"));
}

}  // namespace
