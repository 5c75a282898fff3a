// The screen video: probing and refusals, frame-exact access by clip time, decoding ahead under
// varied thread timing, and the containers and codecs a screen recording comes in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "CounterVideo.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/video/LaunchScreenVideo.h"

namespace {

namespace fs = std::filesystem;
using vistrel::test::kCounterColours;

// Makes a uniquely named folder for the test files and removes it with all its contents when
// destroyed.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vistrel-video-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of
        // `pattern` rather than a temporary or constant string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // Taking an error code keeps remove_all from throwing file-system errors out of the
        // destructor; a failed clean-up is ignored.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The counter shown by an artwork: its centre pixel's nearest counter colour.
int counterOf(const LaunchScreenArtwork& artwork) {
    // Rows follow each other without padding, four bytes per pixel. For a 96x64 artwork the centre
    // is row 32, column 48, so i = (32 * 96 + 48) * 4 = 12480.
    const std::size_t i =
        (static_cast<std::size_t>(artwork.height / 2) * artwork.width + artwork.width / 2) * 4;
    return vistrel::test::nearestCounter(artwork.pixels[i], artwork.pixels[i + 1],
                                         artwork.pixels[i + 2]);
}

// The counter clip is encoded once and shared by the whole suite, each of its seven frames having
// its own colour. Tests that write further files put them in the same folder under other names.
class ScreenVideoTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Must come first: counterPath() dereferences folder_.
        folder_ = new TempFolder;
        vistrel::test::writeCounterMP4(counterPath(), 96, 64, kCounterColours);
    }
    static void TearDownTestSuite() { delete folder_; }
    static fs::path counterPath() { return folder_->path() / "counter.mp4"; }
    static inline TempFolder* folder_ = nullptr;
};

TEST_F(ScreenVideoTest, OpensAndMapsEveryClipFrameToTheFrameOfItsTimeLooping) {
    std::string why;
    const auto video = LaunchScreenVideo::open(counterPath(), &why);
    ASSERT_TRUE(video) << why;
    EXPECT_EQ(video->frameCount(), kCounterColours);
    EXPECT_EQ(video->codecName(), "h264");
    EXPECT_EQ(video->width(), 96);
    EXPECT_EQ(video->height(), 64);
    // Seven frames last 233333.3 microseconds, so the whole-number duration is allowed to be off
    // by the rounding.
    EXPECT_NEAR(video->durationUs(), kCounterColours * 1e6 / 30, 2);
    EXPECT_EQ(counterOf(*video->firstFrame()), 0);
    // A hundred clip frames pass the loop point 14 times: clip frame 7 is back at video frame 0,
    // and clip frame 99 shows 99 % 7 = 1.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(video->frameIndexAt(LaunchScreenVideo::clipTimeUs(i / 30.0)), i % kCounterColours)
            << "clip frame " << i;
    }
    // Between frames the earlier one shows.
    EXPECT_EQ(video->frameIndexAt(LaunchScreenVideo::clipTimeUs(2.5 / 30.0)), 2);
}

TEST_F(ScreenVideoTest, DecoderGivesEachFrameForwardBackwardAndAfterSeeks) {
    const auto video = LaunchScreenVideo::open(counterPath());
    ASSERT_TRUE(video);
    auto decoder = LaunchVideoDecoder::open(video);
    ASSERT_TRUE(decoder);
    // The order covers steps forward (0, 1, 2), a jump ahead (6), a jump back (3), a repeat (3), a
    // return to the start (0) and going backwards (5, 4, 1). The index can be compared with the
    // counter directly because the clip is shorter than one round of colours.
    for (int index : {0, 1, 2, 6, 3, 3, 0, 5, 4, 1}) {
        std::string why;
        const auto frame = decoder->frame(index, &why);
        ASSERT_TRUE(frame) << why;
        EXPECT_EQ(counterOf(*frame), index) << "frame " << index;
    }
}

TEST_F(ScreenVideoTest, FeedIsExactToTheFrameWhateverTheThreadsTiming) {
    const auto video = LaunchScreenVideo::open(counterPath());
    ASSERT_TRUE(video);
    struct Timing {
        const char* name;
        int workerMaxUs, callerMaxUs;
    };
    // Each pair is the longest random pause, in microseconds, before the worker decodes a frame
    // and before the caller asks for one, so either side gets to be the one that waits.
    for (const Timing timing : {Timing{"no pauses", 0, 0}, Timing{"slow worker", 3000, 0},
                                Timing{"slow caller", 0, 3000}, Timing{"both vary", 2000, 2000}}) {
        SCOPED_TRACE(timing.name);
        LaunchVideoFrameFeed feed(video);
        std::mt19937 random(7);
        // The worker's hook and the calling thread draw from the same generator. The lock covers
        // only the draw; sleeping happens outside it, so one side's pause does not hold up the
        // other.
        std::mutex randomLock;
        const auto pauseUpTo = [&](int maxUs) {
            if (maxUs <= 0) return;
            int us;
            {
                std::lock_guard guard(randomLock);
                us = std::uniform_int_distribution<int>(0, maxUs)(random);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(us));
        };
        feed.setWorkerPauseForTesting([&] { pauseUpTo(timing.workerMaxUs); });
        // Two clips in a row (the second starts again at 0), then a still between frames.
        for (int clip = 0; clip < 2; ++clip) {
            // Forty frames go through the seven-frame video more than five times, so reading ahead
            // has to cross the loop point. Starting again at 0 after frame 39 breaks the sequence
            // and forces a new run.
            for (int i = 0; i < 40; ++i) {
                pauseUpTo(timing.callerMaxUs);
                std::string why;
                const auto frame = feed.frameAt(static_cast<double>(i) / 30.0, &why);
                ASSERT_TRUE(frame) << why;
                ASSERT_EQ(counterOf(*frame), i % kCounterColours)
                    << "clip " << clip << " frame " << i;
            }
        }
        // The time is 48.1 / 30 s, off the 30 fps grid and not the successor of frame 39; the
        // frame showing is 48, with counter 48 % 7 = 6.
        const auto still = feed.frameAt(0.65 * 74 / 30);  // clip frame 48.1
        ASSERT_TRUE(still);
        EXPECT_EQ(counterOf(*still), 48 % kCounterColours);
    }
}

TEST_F(ScreenVideoTest, ContainersAndCodecsOfScreenRecordingsDecode) {
    struct Case {
        const char* file;
        const char* encoder;
        const char* codec;
    };
    // The encoder strings go into the ffmpeg command line, so the machine needs an ffmpeg built
    // with all four encoders; without one the test fails rather than skips.
    const Case cases[] = {
        {"clip.mov", "libx264 -preset ultrafast", "h264"},
        {"clip.mkv", "libx265 -preset ultrafast -x265-params log-level=none", "hevc"},
        {"clip.webm", "libvpx-vp9 -deadline realtime -cpu-used 8", "vp9"},
        {"clip-av1.mp4", "libaom-av1 -cpu-used 8 -row-mt 1", "av1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = folder_->path() / c.file;
        ASSERT_TRUE(vistrel::test::writeCounterVideo(path, 96, 64, kCounterColours, c.encoder));
        EXPECT_TRUE(LaunchScreenVideo::looksLikeVideo(path));
        std::string why;
        const auto video = LaunchScreenVideo::open(path, &why);
        ASSERT_TRUE(video) << why;
        EXPECT_EQ(video->codecName(), c.codec);
        EXPECT_EQ(video->frameCount(), kCounterColours);
        auto decoder = LaunchVideoDecoder::open(video);
        ASSERT_TRUE(decoder);
        for (int index : {3, 6, 1}) {
            const auto frame = decoder->frame(index, &why);
            ASSERT_TRUE(frame) << why;
            EXPECT_EQ(counterOf(*frame), index);
        }
    }
}

TEST_F(ScreenVideoTest, ProportionsAreKeptAndTheLongerSideIsCapped) {
    struct Case {
        int w, h, expectW, expectH;
    };
    // 3840x2160 is scaled by 2048 / 3840 to 2048x1152, and 1170 * 2048 / 2532 = 946.3 gives 946.
    // The last two cases show a lower bound of 64 per side: 16384x8 would scale to 2048x1, and its
    // height is raised to 64 at the cost of the proportions.
    for (const Case c :
         {Case{1080, 1920, 1080, 1920}, Case{3840, 2160, 2048, 1152}, Case{1170, 2532, 946, 2048},
          Case{800, 600, 800, 600}, Case{32, 32, 64, 64}, Case{16384, 8, 2048, 64}}) {
        const auto [w, h] = LaunchScreenVideo::artworkSize(c.w, c.h);
        EXPECT_EQ(w, c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.expectH) << c.w << "x" << c.h;
    }
}

TEST_F(ScreenVideoTest, UnusableFilesAreRefusedWithTheirReason) {
    const fs::path dir = folder_->path();
    // The stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the path is returned.
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    std::string valid;
    {
        std::ifstream in(counterPath(), std::ios::binary);
        valid.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The header and the start of the index survive, the frames do not.
    const fs::path truncated = write("truncated.mp4", valid.substr(0, 600));
    std::string garbled = valid;
    // Every third byte from the midpoint on is overwritten; the length and the first half stay as
    // they were.
    for (std::size_t i = garbled.size() / 2; i < garbled.size(); i += 3) garbled[i] = '\x5a';
    const fs::path noVideo = dir / "audio-only.m4a";
    // Silent AAC in an MP4-family container: a well-formed file that gets past the signature check
    // and can be refused only for its streams.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=44100 -t 0.2 "
                           "-c:a aac '" +
                           noVideo.string() + "'")
                              .c_str()),
              0);
    struct Case {
        fs::path path;
        const char* reason;
    };
    // The cases fail at successive stages: no file, no known signature, a Matroska signature with
    // no readable container behind it, cut-off contents, and no video stream.
    const Case cases[] = {
        {dir / "missing.mp4", "does not exist"},
        {write("text.mp4", "just some text, not a video at all"),
         "is not an MP4, MOV, MKV or WebM"},
        {write("matroska-head.mkv", std::string("\x1a\x45\xdf\xa3", 4) + "rest"), "cannot be read"},
        {truncated, ""},
        {noVideo, "holds no video stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        std::string why;
        EXPECT_FALSE(LaunchScreenVideo::open(c.path, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // A damaged middle is either refused with a reason or decodes every frame it indexes (the
    // decoder conceals what it can); it never crashes or hangs.
    const fs::path damaged = write("damaged.mp4", garbled);
    std::string why;
    if (const auto video = LaunchScreenVideo::open(damaged, &why)) {
        auto decoder = LaunchVideoDecoder::open(video);
        ASSERT_TRUE(decoder);
        // The returned frames are not checked, since a null one is acceptable here; the loop only
        // needs each call to come back.
        for (std::int64_t k = 0; k < video->frameCount(); ++k) decoder->frame(k, &why);
    } else {
        EXPECT_FALSE(why.empty());
    }
    // Pictures in the MP4 box format are not videos.
    EXPECT_FALSE(LaunchScreenVideo::looksLikeVideo(write("picture.heic", std::string("\0\0\0\x18"
                                                                                     "ftypheic",
                                                                                     12) +
                                                                             "....")));
}

}  // namespace
