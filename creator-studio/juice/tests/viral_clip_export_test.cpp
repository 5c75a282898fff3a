// Vertical clips written to disk and read back with libavformat/libavcodec: frame counts, exact
// presentation times, key frames, the receipt, file naming and placement, replacing old files,
// and the progress bar and picture as they come out of the decoder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClipTestPictures.h"
#include "MediaProbe.h"
#include "juice/KytViralAutoClipper9x16V1030.h"

namespace {

namespace fs = std::filesystem;
using Clipper = KytViralAutoClipper9x16V1030;

// Directory iteration order is unspecified, so the names are sorted to let callers compare the
// whole list. Subfolders are listed by name too, but not entered.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder per test, with HOME and XDG_CONFIG_HOME pointing into it.
class ClipExport : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "viral_clip_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable
        // string, and root_ can take its value only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        home_ = root_ / "home";
        fs::create_directories(home_);
        // Both variables are saved before either is changed; saving later would make TearDown
        // restore the test's own values.
        saveEnv("HOME");
        saveEnv("XDG_CONFIG_HOME");
        setenv("HOME", home_.c_str(), 1);
        // Unset rather than redirected, so that the lookup of user-dirs.dirs starts from .config
        // under the temporary HOME and a setting from the developer's session cannot leak in.
        unsetenv("XDG_CONFIG_HOME");
    }
    // Puts the environment back as it was, unsetting what was unset, since it outlives the fixture
    // and later tests in the same process would see it. The error_code overload keeps a failed
    // cleanup from throwing.
    void TearDown() override {
        for (const auto& [name, value] : savedEnv_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void writeUserDirs(const fs::path& configFolder, const std::string& text) {
        fs::create_directories(configFolder);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file, so a later read sees the full text.
        std::ofstream(configFolder / "user-dirs.dirs") << text;
    }

    fs::path root_, home_;

  private:
    // The value is copied into a string because a later setenv or unsetenv may invalidate the
    // pointer that getenv returned.
    void saveEnv(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        savedEnv_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // nullopt means the variable was unset, which differs from being set to an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST(ClipFrameCount, TruncatesTheProductAndKeepsAtLeastThirty) {
    struct Case {
        double durationSeconds;
        int fps;
        std::int64_t frames;
    };
    // The product is truncated first and then raised to 30: 2.9999 * 30 = 89.997 gives 89, while
    // 0.5 * 30 = 15 gives 30. For 1.1 * 30 the double lands just above 33, so rounding up would
    // give 34. A zero or negative duration is accepted and yields the minimum.
    const Case cases[] = {
        {0.5, 30, 30},    {3.0, 30, 90}, {1.0, 30, 30}, {1.1, 30, 33},  // 33.000000000000004
        {2.9999, 30, 89}, {0, 60, 30},   {-4, 30, 30},  {1.5, 24, 36}, {10, 1, 30}, {100, 60, 6000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Clipper::frameCount(c.durationSeconds, c.fps), c.frames)
            << c.durationSeconds << " s at " << c.fps << " fps";
    }
    // A zero rate must be refused on its own account, as its product of 0 would otherwise just be
    // raised to 30. The product for 1e30 is finite but far beyond int64, where a plain cast would
    // be undefined behaviour.
    for (auto [duration, fps] : std::initializer_list<std::pair<double, int>>{
             {1, 0}, {1, -30}, {INFINITY, 30}, {NAN, 30}, {1e30, 30}}) {
        EXPECT_THROW(Clipper::frameCount(duration, fps), std::invalid_argument)
            << duration << " s at " << fps << " fps";
    }
}

TEST_F(ClipExport, WritesEveryFrameAtExactTimesWithOneKeyFramePerSecond) {
    struct Case {
        double durationSeconds;
        int fps;
        std::int64_t frames;
        double receiptDuration;
        fs::path output;  // relative to the test folder; missing folders are created
    };
    // The receipt's duration follows the frames written, not the duration asked for: 0.5 s at 30
    // fps becomes 30 frames, or 1.0 s, and 1.0 s at 24 fps becomes 30 frames, or 30 / 24 = 1.25 s.
    const Case cases[] = {
        {0.5, 30, 30, 1.0, "clip.mp4"},
        {1.0, 24, 30, 1.25, "deeper/still/clip.mp4"},
        {3.0, 30, 90, 3.0, "three.mp4"},
    };
    for (const Case& c : cases) {
        const fs::path output = root_ / c.output;
        const auto receipt = Clipper::exportVerticalViralClip("Gloamfell", "CLUTCH", "x2", nullptr,
                                                              output, c.durationSeconds, c.fps);
        const std::string what = c.output.string();
        EXPECT_EQ(receipt.outputPath, output.string()) << what;
        EXPECT_EQ(receipt.width, 1080);
        EXPECT_EQ(receipt.height, 1920);
        EXPECT_EQ(receipt.frameCount, c.frames) << what;
        EXPECT_DOUBLE_EQ(receipt.durationSeconds, c.receiptDuration) << what;
        EXPECT_EQ(receipt.fileSizeBytes, std::int64_t(fs::file_size(output))) << what;
        EXPECT_EQ(receipt.gameTitle, "Gloamfell");
        EXPECT_EQ(receipt.highlightHeadline, "CLUTCH");

        const auto probed = media_test::probe(output);
        ASSERT_TRUE(probed.error.empty()) << probed.error;
        ASSERT_EQ(probed.streams.size(), 1u) << what << ": video only";
        const auto* video = probed.find("h264");
        ASSERT_NE(video, nullptr) << what;
        EXPECT_EQ(video->width, 1080);
        EXPECT_EQ(video->height, 1920);
        ASSERT_EQ(std::int64_t(video->ptsSec.size()), c.frames) << what;

        // H.264 may store frames in an order other than display order, so they are sorted by time
        // before being numbered. Pairing keeps each key flag attached to its own time during the
        // sort.
        std::vector<std::pair<double, bool>> frames;
        for (std::size_t k = 0; k < video->ptsSec.size(); ++k) {
            frames.emplace_back(video->ptsSec[k], video->keyFrame[k]);
        }
        std::sort(frames.begin(), frames.end());
        // Starting one second before the clip lets the gap check below cover the first key frame
        // as well: at 30 fps frame 0 is 0 - (-30) = 30 frames away and passes, whereas a first key
        // frame at index 1 would be 31 away and fail.
        double lastKey = -1;
        for (std::int64_t i = 0; i < c.frames; ++i) {
            EXPECT_NEAR(frames[i].first, double(i) / c.fps, 1e-9) << what << " frame " << i;
            if (frames[i].second) {
                // lastKey is a time, so multiplying by fps and rounding recovers the exact frame
                // index, free of floating-point error.
                EXPECT_LE(i - std::lround(lastKey * c.fps), c.fps) << what << " frame " << i;
                lastKey = frames[i].first;
            }
        }
        EXPECT_TRUE(frames[0].second) << what << ": the first frame is a key frame";
        // The loop measures gaps only when it meets another key frame, so a long tail without one
        // would slip through. For 90 frames at 30 fps the last key must be at 89 / 30 - 1 = 1.967
        // s or later, which frame 60 at 2.0 s meets.
        EXPECT_GE(lastKey, (c.frames - 1.0) / c.fps - 1.0) << what << ": key frames to the end";
    }
}

// Luma of the decoded frame, (x, y) in the layout's coordinates (origin bottom left, y up).
double lumaAt(const media_test::DecodedPicture& frame, int x, int yUp) {
    // Decoded rows run from the top down, so y is flipped: yUp = 93 in a 1920-row frame reads row
    // 1826. The index assumes luma rows packed at exactly the frame width.
    return frame.y[std::size_t(frame.height - 1 - yUp) * frame.width + x];
}

TEST_F(ClipExport, DecodedFramesShowTheProgressBarAndThePictureAtTheirSizes) {
    const auto picture = clip_test::marginPicture(1920, 1080);
    const fs::path output = root_ / "picture.mp4";
    // Empty texts keep glyphs out of the row and column measured below. Half a second is raised to
    // 30 frames, so index 29 has progress 29 / 29 = 1.
    const auto receipt = Clipper::exportVerticalViralClip("", "", "", &picture, output, 0.5, 30);
    ASSERT_EQ(receipt.frameCount, 30);

    struct Case {
        int index;
        double progress;
    };
    for (const Case c : {Case{0, 0.0}, Case{29, 1.0}}) {
        const auto frame = media_test::decodeVideoFrame(output, c.index);
        ASSERT_EQ(frame.width, 1080);
        ASSERT_EQ(frame.height, 1920);
        const std::string what = "frame " + std::to_string(c.index);

        // The progress bar's row: coverage between the bare bottom band and the bar's yellow.
        // Yellow is far brighter than the band, so an empty bar shows as no coverage at all.
        const double band = lumaAt(frame, 1065, 93);
        // Converts the bar's RGB to limited-range luma with the BT.709 weights: 16 + 219 * 0.809
        // is about 193.2. A clip encoded with another matrix or range would shift the measured
        // width.
        const double yellowLuma = 16 + 219 * (0.2126 * 1 + 0.7152 * 0.82 + 0.0722 * 0.14);
        double barWidth = 0;
        for (int x = 0; x < 1080; ++x) {
            // Each pixel adds its fraction of yellow, 0 for bare band and 1 for full bar, so soft
            // edges count in part and the sum is a width in pixels. A threshold would lose that
            // precision.
            barWidth += (lumaAt(frame, x, 93) - band) / (yellowLuma - band);
        }
        EXPECT_NEAR(barWidth, 968 * c.progress, 3) << what;

        // The picture: red, centred, 102 % of the canvas wide on the first frame, 110 % on the
        // last (the punch is under a tenth of a pixel at both).
        const double drawnWidth = (1.02 + 0.08 * c.progress) * 1080;
        // The picture keeps its 16:9 shape, so the heights are 619.65 and 668.25.
        const double drawnHeight = drawnWidth * 1080 / 1920;
        // x = 5 falls in the picture's transparent left margin at both sizes: the opaque part
        // starts near x = 99 on the first frame and x = 65 on the last. The sample is therefore
        // the background behind the picture.
        const double background = lumaAt(frame, 5, 960);
        const double red = lumaAt(frame, 540, 960);
        // Pure red has a luma of about 62.6. Checking it first guards the divisions below, which
        // need red and background to differ clearly.
        EXPECT_NEAR(red, 16 + 219 * 0.2126, 4) << what;
        double width = 0, height = 0;
        for (int x = 0; x < 1080; ++x) {
            width += (lumaAt(frame, x, 960) - background) / (red - background);
        }
        // At its tallest the picture spans roughly y = 626 to 1294, well within this range. The
        // range leaves out the ends of the column, including the bottom band sampled above, which
        // would otherwise be added to the height.
        for (int y = 300; y < 1600; ++y) {
            height += (lumaAt(frame, 540, y) - background) / (red - background);
        }
        EXPECT_NEAR(width, 0.8 * drawnWidth, 3) << what;
        EXPECT_NEAR(height, drawnHeight, 3) << what;
    }
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(ClipFileName, TitlesCannotLeaveTheFolder) {
    struct Case {
        std::string title, name;
    };
    // Slashes, whitespace and control characters each become one underscore, even U+0085, which
    // takes two bytes in UTF-8. Backslashes, colons, dots and accented letters stay. Dots are
    // harmless because the suffix keeps the name from being a bare "..". The NUL case passes its
    // length of 8 explicitly, as a plain literal would end at the NUL. For the cuts, 66 accented
    // letters of 3 bytes make 198 and a 67th would make 201; 18 families of 11 bytes also make
    // 198.
    const Case cases[] = {
        {"Gloamfell Raid", "Gloamfell_Raid_Highlight_1766000000.mp4"},
        {"  two  spaces ", "__two__spaces__Highlight_1766000000.mp4"},
        {"../../etc/passwd", ".._.._etc_passwd_Highlight_1766000000.mp4"},
        {"/absolute", "_absolute_Highlight_1766000000.mp4"},
        {std::string("nul\0byte", 8), "nul_byte_Highlight_1766000000.mp4"},
        {"..", ".._Highlight_1766000000.mp4"},
        {"", "_Highlight_1766000000.mp4"},
        {"tab\tand\\back", "tab_and\\back_Highlight_1766000000.mp4"},
        {"line\nbreak\x7f\u0085end", "line_break__end_Highlight_1766000000.mp4"},  // C0, DEL, C1
        {"Gloamfell: Ünïcode", "Gloamfell:_Ünïcode_Highlight_1766000000.mp4"},
        // Too long for a file name: cut to 200 bytes or less, between user-perceived characters.
        {std::string(300, 'a'), std::string(200, 'a') + "_Highlight_1766000000.mp4"},
        {repeat("e\u0301", 100), repeat("e\u0301", 66) + "_Highlight_1766000000.mp4"},
        {repeat("\U0001F469\u200D\U0001F467", 30),  // woman-girl families, 11 bytes each
         repeat("\U0001F469\u200D\U0001F467", 18) + "_Highlight_1766000000.mp4"},
    };
    for (const Case& c : cases) {
        const std::string name = Clipper::highlightFileName(c.title, 1766000000);
        EXPECT_EQ(name, c.name);
        // The suffix takes 25 bytes here, so the longest name is 225 and leaves space for a
        // numbering suffix within the usual 255-byte limit for one file name.
        EXPECT_LE(name.size() + 6, 255u) << "room for a number";
        EXPECT_EQ(fs::path(name).filename().string(), name) << "a single path component";
        EXPECT_EQ(name.find('\0'), std::string::npos);
    }
}

TEST_F(ClipExport, DefaultClipsFolderFollowsTheUserVideosFolder) {
    struct Case {
        const char* what;
        // XDG_CONFIG_HOME: unset, a folder in the test folder, or "" for a relative value.
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> userDirs;  // the file's text, in the config folder used
        fs::path expected;                    // relative to HOME when not absolute
    };
    // Built at run time because the test folder's name is random. It lies outside HOME and
    // contains a space, so the value must be taken whole and not joined to HOME.
    const std::string absolute = (root_ / "Media Library/Vids").string();
    // Several cases have a file but still expect Videos/QuorvexClips: a commented, unquoted,
    // relative or unclosed value is passed over as if the line were absent, and so is a variable
    // that merely begins with HOME.
    const Case cases[] = {
        {"no user-dirs file", std::nullopt, std::nullopt, "Videos/QuorvexClips"},
        {"$HOME form", std::nullopt, "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "Filme/QuorvexClips"},
        {"absolute path", std::nullopt,
         "# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"" + absolute + "\"\n",
         fs::path(absolute) / "QuorvexClips"},
        {"last line wins", std::nullopt,
         "XDG_VIDEOS_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/"
         "New\"",
         "New/QuorvexClips"},
        {"escaped quote", std::nullopt, "XDG_VIDEOS_DIR=\"$HOME/My \\\"Clips\\\"\"\n",
         "My \"Clips\"/QuorvexClips"},
        {"comment only", std::nullopt, "#XDG_VIDEOS_DIR=\"$HOME/Commented\"\n",
         "Videos/QuorvexClips"},
        {"unquoted value", std::nullopt, "XDG_VIDEOS_DIR=$HOME/Bare\n", "Videos/QuorvexClips"},
        {"relative value", std::nullopt, "XDG_VIDEOS_DIR=\"Relative\"\n", "Videos/QuorvexClips"},
        {"unclosed quote", std::nullopt, "XDG_VIDEOS_DIR=\"$HOME/Open\n", "Videos/QuorvexClips"},
        {"$HOMEWARD is not $HOME", std::nullopt, "XDG_VIDEOS_DIR=\"$HOMEWARD\"\n",
         "Videos/QuorvexClips"},
        {"disabled (home itself)", std::nullopt, "XDG_VIDEOS_DIR=\"$HOME/\"\n", "QuorvexClips"},
        {"XDG_CONFIG_HOME", "cfg", "XDG_VIDEOS_DIR=\"$HOME/FromXdg\"\n", "FromXdg/QuorvexClips"},
        {"relative XDG_CONFIG_HOME falls back to ~/.config", "",
         "XDG_VIDEOS_DIR=\"$HOME/FromDotConfig\"\n", "FromDotConfig/QuorvexClips"},
    };
    for (const Case& c : cases) {
        // HOME is emptied for each case, otherwise an earlier user-dirs.dirs could answer for this
        // one and a folder left behind could satisfy the check that the call created it.
        fs::remove_all(home_);
        fs::create_directories(home_);
        fs::path configFolder = home_ / ".config";
        // With a relative XDG_CONFIG_HOME the file is still written to .config under HOME, so the
        // expected folder is found only if the relative value is ignored.
        if (c.xdgConfigHome && !c.xdgConfigHome->empty()) {
            configFolder = root_ / *c.xdgConfigHome;
            setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
        } else if (c.xdgConfigHome) {
            setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        if (c.userDirs) {
            writeUserDirs(configFolder, *c.userDirs);
        }
        const fs::path expected = c.expected.is_absolute() ? c.expected : home_ / c.expected;
        const fs::path folder = Clipper::defaultClipsDirectory();
        EXPECT_EQ(folder, expected) << c.what;
        EXPECT_TRUE(fs::is_directory(folder)) << c.what << ": created";
    }
}

TEST_F(ClipExport, DefaultClipsFolderIgnoresAFailureToCreateIt) {
    // A regular file named Videos makes creating the subfolder fail. The path is returned
    // regardless and the blocking file is left alone, so a caller cannot take the returned folder
    // to exist.
    std::ofstream(home_ / "Videos") << "a file where the folder would go";
    EXPECT_EQ(Clipper::defaultClipsDirectory(), home_ / "Videos/QuorvexClips");
    EXPECT_TRUE(fs::is_regular_file(home_ / "Videos"));
}

TEST_F(ClipExport, WithoutALocationTheClipGoesToTheClipsFolderNamedAfterTheTitle) {
    struct Case {
        std::string title, stem;
    };
    const Case cases[] = {
        {"Gloamfell Raid", "Gloamfell_Raid"},
        {"../../escaped/out", ".._.._escaped_out"},
    };
    for (const Case& c : cases) {
        // The name carries the time in whole seconds, read somewhere inside the export. Clock
        // readings on both sides, truncated the same way, bound it even when the export crosses a
        // second.
        const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        const auto receipt = Clipper::exportVerticalViralClip(c.title, "ACE", "+250", nullptr,
                                                              std::nullopt, 0.5, 30);
        const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const fs::path written = receipt.outputPath;
        // An unreplaced slash in the title would add a path level, and the parent would no longer
        // be the clips folder itself.
        EXPECT_EQ(written.parent_path(), home_ / "Videos/QuorvexClips") << c.title;
        const std::string name = written.filename().string();
        const std::string prefix = c.stem + "_Highlight_";
        ASSERT_EQ(name.substr(0, prefix.size()), prefix) << name;
        ASSERT_EQ(name.substr(name.size() - 4), ".mp4") << name;
        const auto seconds =
            std::stoll(name.substr(prefix.size(), name.size() - 4 - prefix.size()));
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
        EXPECT_TRUE(fs::is_regular_file(written));
        EXPECT_EQ(receipt.gameTitle, c.title) << "as passed";
        EXPECT_FALSE(fs::exists(root_ / "escaped")) << c.title;
    }
    EXPECT_EQ(filesIn(home_ / "Videos/QuorvexClips").size(), 2u);
}

// Two threads exporting five clips each of one title, while finished clips already hold the
// plain names of these seconds: every clip gets a name of its own, the receipt says which, and no
// finished clip is overwritten.
TEST_F(ClipExport, ClipsOfOneTitleInOneSecondNeverOverwriteEachOther) {
    // This call also creates the folder, which the streams below need before they can open files
    // in it.
    const fs::path folder = Clipper::defaultClipsDirectory();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::vector<fs::path> finished;
    // The plain names of the next 30 seconds are occupied, so an export that reads the clock
    // within that span finds its first choice taken. Each file holds its own second as text, which
    // later shows whether it was touched.
    for (std::int64_t second = now; second < now + 30; ++second) {
        finished.push_back(folder / Clipper::highlightFileName("Same Title", second));
        std::ofstream(finished.back()) << "finished clip " << second;
    }
    std::mutex lock;
    std::vector<std::string> written;
    auto exporter = [&] {
        for (int i = 0; i < 5; ++i) {
            // 0.1 s at 300 fps is 30 frames, the minimum, so ten exports stay short. The export
            // runs outside the lock so that the two threads can really compete for names.
            const auto receipt = Clipper::exportVerticalViralClip("Same Title", "H", "S", nullptr,
                                                                  std::nullopt, 0.1, 300);
            std::lock_guard guard(lock);
            written.push_back(receipt.outputPath);
            EXPECT_EQ(receipt.fileSizeBytes, std::int64_t(fs::file_size(receipt.outputPath)));
        }
    };
    std::thread a(exporter), b(exporter);
    // Both joins must come before the list is read, since from here on it is used without the
    // lock.
    a.join();
    b.join();
    std::sort(written.begin(), written.end());
    // std::unique detects only neighbouring duplicates, hence the sort. It returns the end
    // iterator exactly when no path occurred twice.
    EXPECT_EQ(std::unique(written.begin(), written.end()), written.end()) << "a name used twice";
    ASSERT_EQ(written.size(), 10u);
    for (const auto& path : written) {
        EXPECT_NE(path.find("Same_Title_Highlight_"), std::string::npos);
        // Neither the title stem nor the timestamp contains a hyphen, so one in the file name
        // comes from the numbering. The folder part is left out because a temporary path may hold
        // a hyphen of its own.
        EXPECT_NE(fs::path(path).filename().string().find('-'), std::string::npos)
            << path << ": the plain name was taken";
        const auto probed = media_test::probe(path);
        ASSERT_NE(probed.find("h264"), nullptr) << path;
        EXPECT_EQ(probed.find("h264")->ptsSec.size(), 30u);
    }
    for (std::size_t k = 0; k < finished.size(); ++k) {
        std::ifstream in(finished[k]);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "finished clip " + std::to_string(now + std::int64_t(k)));
    }
    // 30 finished clips and 10 new ones make 40 entries; a leftover temporary file or a lost clip
    // would change the count.
    EXPECT_EQ(filesIn(folder).size(), finished.size() + 10);
}

TEST_F(ClipExport, ReplacesAnExistingFile) {
    const fs::path output = root_ / "clip.mp4";
    std::ofstream(output) << "an old clip that is not even an MP4";
    const auto receipt = Clipper::exportVerticalViralClip("G", "H", "S", nullptr, output, 0.5, 30);
    const auto probed = media_test::probe(output);
    ASSERT_TRUE(probed.error.empty()) << probed.error;
    ASSERT_NE(probed.find("h264"), nullptr);
    EXPECT_EQ(probed.find("h264")->ptsSec.size(), 30u);
    EXPECT_EQ(receipt.fileSizeBytes, std::int64_t(fs::file_size(output)));
    // The home folder is there because SetUp creates it. Any working file left beside the output
    // would appear as an extra name.
    EXPECT_EQ(filesIn(root_), (std::vector<fs::path>{"clip.mp4", "home"})) << "no leftovers";
}

TEST_F(ClipExport, FileSystemFailuresAreThrownAndLoseNothing) {
    // A folder at the output path is never deleted.
    const fs::path folder = root_ / "folder.mp4";
    fs::create_directories(folder);
    std::ofstream(folder / "keep.txt") << "keep";
    EXPECT_THROW(Clipper::exportVerticalViralClip("G", "H", "S", nullptr, folder, 0.5, 30),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::is_regular_file(folder / "keep.txt"));
    // The empty folder needs its own case: a plain filesystem remove fails on a folder with
    // content but succeeds on an empty one, so an exporter that clears the target first would pass
    // the case above and still delete this.
    const fs::path emptyFolder = root_ / "empty.mp4";
    fs::create_directories(emptyFolder);
    EXPECT_THROW(Clipper::exportVerticalViralClip("G", "H", "S", nullptr, emptyFolder, 0.5, 30),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(emptyFolder));

    // The parent cannot be created: a file stands where a folder is needed.
    std::ofstream(root_ / "plain") << "x";
    EXPECT_THROW(
        Clipper::exportVerticalViralClip("G", "H", "S", nullptr, root_ / "plain/clip.mp4", 0.5, 30),
        fs::filesystem_error);
    EXPECT_TRUE(fs::is_regular_file(root_ / "plain"));
}

TEST_F(ClipExport, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
    const fs::path output = root_ / "out/clip.mp4";
    // A 10 x 10 picture needs 400 bytes and this one has 7.
    const quorvex::juice::ClipPicture broken{10, 10, std::vector<std::uint8_t>(7)};
    EXPECT_THROW(Clipper::exportVerticalViralClip("G", "H", "S", &broken, output, 0.5, 30),
                 std::invalid_argument);
    EXPECT_THROW(Clipper::exportVerticalViralClip("G", "H", "S", nullptr, output, 0.5, 0),
                 std::invalid_argument);
    EXPECT_THROW(Clipper::exportVerticalViralClip("G", "H", "S", nullptr, output, NAN, 30),
                 std::invalid_argument);
    // The missing parent folder shows that the picture, the frame rate and the duration are all
    // checked before the output's folder is created.
    EXPECT_FALSE(fs::exists(root_ / "out"));
}

TEST(ClipReceipt, EncodesByFieldNameInDeclarationOrder) {
    const KytViralClipReceiptV1030 receipt{"/clips/a.mp4",   1080,    1920, 90, 3.0, 123456,
                                           "Gloamfell Raid", "TRIPLE"};
    // ordered_json keeps insertion order, which the exact text below depends on; the plain json
    // type sorts its keys.
    const nlohmann::ordered_json json = receipt;
    EXPECT_EQ(json.dump(),
              R"({"outputPath":"/clips/a.mp4","width":1080,"height":1920,"frameCount":90,)"
              R"("durationSeconds":3.0,"fileSizeBytes":123456,"gameTitle":"Gloamfell Raid",)"
              R"("highlightHeadline":"TRIPLE"})");
    EXPECT_EQ(json.get<KytViralClipReceiptV1030>(), receipt);
    // With the keys sorted alphabetically the receipt must still read back equal, so reading goes
    // by name and not by position.
    const nlohmann::json unordered = receipt;
    EXPECT_EQ(unordered.get<KytViralClipReceiptV1030>(), receipt);

    nlohmann::json missing = receipt;
    // Reading is strict: a missing field or one of the wrong type throws instead of leaving a
    // default value in the receipt.
    missing.erase("fileSizeBytes");
    EXPECT_THROW(missing.get<KytViralClipReceiptV1030>(), nlohmann::json::exception);
    nlohmann::json wrongType = receipt;
    wrongType["frameCount"] = "ninety";
    EXPECT_THROW(wrongType.get<KytViralClipReceiptV1030>(), nlohmann::json::exception);
}

}  // namespace
