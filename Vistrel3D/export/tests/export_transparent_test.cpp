// The transparent exports' files: names, forms, alpha, soundtracks, and replacement together.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "MediaProbe.h"
#include "export/VistrelLaunchKitExport.h"
#include "export/VistrelTransparentExport.h"

namespace {

namespace fs = std::filesystem;
using namespace vistrel;

// Runs the transparent exports with made-up renderers instead of an engine and checks what lands
// in a temporary folder. A call counter shared with the renderer shows how much was rendered, and
// so whether a failure came before or after rendering began. To prove which files were replaced,
// the tests first fill them with "old" and their name, then read them back with slurp and list the
// folder with names. Each test gets its own folder, removed afterwards.
class TransparentExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the name it chose back into the pattern.
        char pattern[] = "/tmp/transparentexport-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Lists one level, subfolders included, so a leftover temporary file or a new folder shows up in a
// comparison. The set makes the order of the directory listing irrelevant.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> result;
    for (const auto& e : fs::directory_iterator(folder)) result.insert(e.path().filename());
    return result;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, not as an error.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Full-size premultiplied frames, clear on the left half and (32, 64, 96) at alpha 128 on the
// right; only every 25th clip frame renders, so the files are tested without encoding 300
// full-size frames (the engine's own frames are the engine export test's).
VistrelOffscreenRenderer sparseTransparentRenderer(bool stillRenders, int* calls) {
    // The lambda copies the pointer, not the count, so the caller's int must outlive the renderer
    // and can be reset between exports.
    return [=](std::int64_t w, std::int64_t h,
               std::optional<float>) -> std::optional<std::vector<std::uint8_t>> {
        // Counted before the decision below, so calls that return no picture count too, as does
        // the still's.
        const int call = (*calls)++;
        const bool isStill = w == kHeroStillWidth;
        // The still is known by its width and obeys stillRenders. Other calls give a picture when
        // the count is a multiple of 25, so any 75 calls in a row hold exactly three.
        if (isStill ? !stillRenders : call % 75 % 25 != 0) return std::nullopt;
        std::vector<std::uint8_t> bgra(size_t(w * h * 4), 0);
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = w / 2; x < w; ++x) {
                auto* p = &bgra[size_t((y * w + x) * 4)];
                // Bytes are in BGRA order: blue 32, green 64, red 96, already multiplied by the
                // alpha of 128.
                p[0] = 32, p[1] = 64, p[2] = 96, p[3] = 128;
            }
        }
        return bgra;
    };
}

// The still stands first and last on purpose, so that an export of the whole list has a duplicate
// to drop.
const std::vector<VistrelTransparentFormat> kAllFormats = {
    VistrelTransparentFormat::stillAlpha, VistrelTransparentFormat::proresAlpha,
    VistrelTransparentFormat::webmAlpha, VistrelTransparentFormat::stillAlpha};

TEST(TransparentFormats, NamesAndFiles) {
    struct Case {
        const char* name;
        VistrelTransparentFormat format;
        std::vector<std::string> files;
    };
    for (const Case& c : {
             Case{"still-alpha", VistrelTransparentFormat::stillAlpha, {kTransparentHeroStillName}},
             Case{"prores-alpha",
                  VistrelTransparentFormat::proresAlpha,
                  {kLandscapeProResClipName, kVerticalProResClipName}},
             Case{"webm-alpha",
                  VistrelTransparentFormat::webmAlpha,
                  {kLandscapeWebMClipName, kVerticalWebMClipName}},
         }) {
        EXPECT_EQ(transparentFormatNamed(c.name), c.format) << c.name;
        EXPECT_EQ(transparentFormatName(c.format), c.name);
        EXPECT_EQ(transparentFileNames(c.format), c.files) << c.name;
    }
    // Names match whole and by case: the empty string, a bare prefix, other capitals and a
    // trailing space all find no format.
    for (const char* other : {"", "prores", "still", "Still-Alpha", "webm-alpha "})
        EXPECT_FALSE(transparentFormatNamed(other)) << other;
}

TEST_F(TransparentExportTest, WritesEveryFormatsFilesOnceAndReplacesOnlyThose) {
    // Neither level exists yet, so the export has to create both.
    const auto folder = dir / "out" / "nested";
    int calls = 0;
    const auto written =
        exportTransparent(sparseTransparentRenderer(true, &calls), folder, kAllFormats);
    // One still plus four clips of 75 frames is 301 calls; rendering the duplicate still would
    // make it 302.
    EXPECT_EQ(calls, 1 + 4 * 75) << "the still named twice is made once";
    const std::vector<std::string> order = {kTransparentHeroStillName, kLandscapeProResClipName,
                                            kVerticalProResClipName, kLandscapeWebMClipName,
                                            kVerticalWebMClipName};
    ASSERT_EQ(written.size(), order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(written[k].name, order[k]);
        EXPECT_EQ(written[k].bytes, std::int64_t(fs::file_size(folder / order[k])));
    }
    // The exact set also shows that no working files are left beside the results.
    EXPECT_EQ(names(folder), std::set<std::string>(order.begin(), order.end()));

    // The still: RGBA, alpha straight (96 at alpha 128 is 191).
    png_image image{};
    // libpng's simplified reader needs the version set before the read begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(
        png_image_begin_read_from_file(&image, (folder / kTransparentHeroStillName).c_str()));
    EXPECT_EQ(image.width, 2880u);
    EXPECT_EQ(image.height, 1800u);
    // Checked before the next line overwrites the format: until then it describes the file,
    // afterwards the layout wanted in memory.
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_ALPHA);
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format, so the buffer is sized after RGBA is chosen.
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    const auto pixel = [&](int x, int y) {
        const auto* p = &rgba[(size_t(y) * 2880 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 0, 0, 0}));
    // x = 2800 lies in the painted right half, which starts at 1440. Dividing by alpha and
    // swapping to RGBA gives red 96 * 255 / 128 = 191.25, green 127.5 and blue 63.75, rounded to
    // 191, 128 and 64.
    EXPECT_EQ(pixel(2800, 1700), (std::vector<int>{191, 128, 64, 128}));

    struct Clip {
        const char* name;
        const char* video;
        const char* audio;
        int width, height;
    };
    for (const Clip& c : {Clip{kLandscapeProResClipName, "prores", "pcm_s16le", 1920, 1080},
                          Clip{kVerticalProResClipName, "prores", "pcm_s16le", 1080, 1920},
                          Clip{kLandscapeWebMClipName, "vp9", "opus", 1920, 1080},
                          Clip{kVerticalWebMClipName, "vp9", "opus", 1080, 1920}}) {
        SCOPED_TRACE(c.name);
        const auto probed = media_test::probe(folder / c.name);
        const auto* video = probed.find(c.video);
        ASSERT_TRUE(video && probed.find(c.audio));
        EXPECT_EQ(video->width, c.width);
        EXPECT_EQ(video->height, c.height);
        EXPECT_EQ(video->ptsSec.size(), 3u) << "frames 0, 25 and 50 rendered";
        // Frames that did not render must not shorten the clip: 75 frames at 30 per second are 2.5
        // s, though the video track holds three.
        EXPECT_NEAR(probed.containerDurationSec, 2.5, 0.05);
        const auto frame = media_test::decodeVideoFrame(folder / c.name, 0);
        ASSERT_EQ(frame.alpha.size(), size_t(c.width) * c.height);
        EXPECT_NEAR(frame.alpha[0], 0, 2);
        // The first sample is in the clear left half, the last in the painted right half. The
        // tolerances allow for lossy coding.
        EXPECT_NEAR(frame.alpha.back(), 128, 3);
    }

    // Only the formats asked for are replaced; the rest of the folder stays as it was.
    for (const auto& name : order) std::ofstream(folder / name, std::ios::trunc) << "old " << name;
    // Reset because the new renderer counts on from the same variable.
    calls = 0;
    const std::vector<VistrelTransparentFormat> stillOnly = {VistrelTransparentFormat::stillAlpha};
    ASSERT_EQ(exportTransparent(sparseTransparentRenderer(true, &calls), folder, stillOnly).size(),
              1u);
    EXPECT_EQ(calls, 1);
    for (const auto& name : order) {
        if (name == kTransparentHeroStillName)
            EXPECT_NE(slurp(folder / name), "old " + name);
        else
            EXPECT_EQ(slurp(folder / name), "old " + name);
    }
}

// However it fails, the folder keeps its older files byte for byte and gains nothing.
TEST_F(TransparentExportTest, AFailureChangesNothingInTheFolder) {
    struct Case {
        const char* what;
        bool stillRenders;
        const char* folderAt;  // a folder where a file would go, or null
        const char* message;
        int renders;  // calls to the renderer before the failure
    };
    // The still is listed second, yet the first case expects failure after a single call, so the
    // still has to be rendered before the clips whatever the order asked for.
    const std::vector<VistrelTransparentFormat> formats = {VistrelTransparentFormat::webmAlpha,
                                                           VistrelTransparentFormat::stillAlpha};
    // The second case expects no calls at all: a folder in a file's place must be found before
    // rendering starts.
    for (const Case& c : {Case{"the still cannot be rendered", false, nullptr,
                               "cannot render the 2880x1800 transparent hero still", 1},
                          Case{"a folder where the reel goes", true, kVerticalWebMClipName,
                               "cannot replace a folder", 0}}) {
        SCOPED_TRACE(c.what);
        const auto folder = dir / c.what;
        fs::create_directories(folder);
        std::map<std::string, std::string> old;
        // The reel has no older file, so if a failed export left one behind, the comparison of
        // names would show it.
        for (const char* name : {kLandscapeWebMClipName, kTransparentHeroStillName}) {
            old[name] = std::string("old ") + name;
            std::ofstream(folder / name) << old[name];
        }
        if (c.folderAt) fs::create_directory(folder / c.folderAt);
        // Taken after the blocking folder is made, so that folder belongs to the expected state.
        const auto before = names(folder);
        int calls = 0;
        try {
            exportTransparent(sparseTransparentRenderer(c.stillRenders, &calls), folder, formats);
            // Reached when nothing was thrown. It records a failure without leaving the test, so
            // the folder checks below still run.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(calls, c.renders);
        EXPECT_EQ(names(folder), before);
        for (const auto& [name, bytes] : old) EXPECT_EQ(slurp(folder / name), bytes) << name;
    }
}

// In one kit with opaque formats: the transparent files come after them, in the receipt too, and
// all replace the old files together, or none do.
TEST_F(TransparentExportTest, MixedKitsReplaceEveryFileTogether) {
    const auto solid = [](std::int64_t w, std::int64_t h, std::optional<float>) {
        return std::optional(std::vector<std::uint8_t>(size_t(w * h * 4), 255));
    };
    bool stillRenders = false;
    // Captures stillRenders by reference, so changing the flag later lets the same renderer
    // succeed.
    const auto clear = [&](std::int64_t w, std::int64_t h,
                           std::optional<float>) -> std::optional<std::vector<std::uint8_t>> {
        // Must use the same divisor as the plan. At 15 the still is 2880 / 15 = 192 wide and the
        // clips 128 and 72, so the width still singles it out.
        if (w == kHeroStillWidth / 15 && !stillRenders) return std::nullopt;
        return std::vector<std::uint8_t>(size_t(w * h * 4), 0);
    };
    LaunchKitPlan plan;
    plan.formats = {LaunchKitFormat::still, LaunchKitFormat::trailer};
    plan.transparentFormats = {VistrelTransparentFormat::proresAlpha,
                               VistrelTransparentFormat::stillAlpha};
    plan.sizeDivisor = 15;
    // Both format lists in the plan are in another order than this: files come in a fixed order,
    // opaque before transparent, and in each group not as requested.
    const std::vector<std::string> order = {kLandscapeClipName, kHeroStillName,
                                            kTransparentHeroStillName, kLandscapeProResClipName,
                                            kVerticalProResClipName};
    for (const auto& name : order) std::ofstream(dir / name) << "old " << name;

    // The opaque renderer never fails, so one missing transparent still must hold back the opaque
    // files as well.
    EXPECT_THROW(exportLaunchKit(solid, clear, dir, plan), std::runtime_error);
    for (const auto& name : order) EXPECT_EQ(slurp(dir / name), "old " + name) << name;
    // The failed run may leave no working files behind.
    EXPECT_EQ(names(dir), std::set<std::string>(order.begin(), order.end()));

    stillRenders = true;
    // Same plan and folder as the failed run, so that failure must not get in the way of a second
    // try.
    const auto receipt = exportLaunchKit(solid, clear, dir, plan);
    ASSERT_EQ(receipt.files.size(), order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(receipt.files[k].name, order[k]);
        EXPECT_EQ(receipt.files[k].bytes, std::int64_t(fs::file_size(dir / order[k])));
        EXPECT_NE(slurp(dir / order[k]), "old " + order[k]);
    }
    // The receipt's hero size is that of the opaque still, not of the transparent one beside it.
    EXPECT_EQ(receipt.promoHeroPNGBytes, std::int64_t(fs::file_size(dir / kHeroStillName)));
}

}  // namespace
