// A video on the screens, exported: frame i of the clip shows the video's frame at i / 30 s
// (looping), exact to the frame whatever the export's thread timing; the still shows the frame of
// its moment in the trailer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#include "MediaProbe.h"
#include "engine/VistrelMetalEngine.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/video/tests/CounterVideo.h"
#include "export/VistrelEngineExport.h"
#include "export/VistrelLaunchKitExport.h"

namespace {

namespace fs = std::filesystem;
using namespace vistrel;
using vistrel::test::kCounterColours;

// Plays a short counting video on an engine's screens, exports from it, and works out which video
// frame each picture shows. One engine and one decoder are built for the suite and shared by its
// tests. Clip frames have been through an encoder, so counterShown decodes the question by
// comparison: it renders a reference per counter at the same camera time, converts it with toYuv
// and takes the nearest by distance. Stills and transparent frames skip the encoder and are
// compared byte for byte.
constexpr int kWidth = 128, kHeight = 72;

struct Yuv {
    std::vector<double> y, u, v;  // u and v at half size, as the clip stores them
};

// BT.709, limited range, chroma averaged over 2x2 pixels.
Yuv toYuv(const std::vector<std::uint8_t>& bgra, int w, int h) {
    // Width and height must be even: the chroma planes hold w * h / 4 samples and are indexed by w
    // / 2, so an odd size would put samples in the wrong place or past the end.
    Yuv out;
    out.y.resize(static_cast<size_t>(w * h));
    out.u.assign(static_cast<size_t>(w * h / 4), 0);
    out.v.assign(static_cast<size_t>(w * h / 4), 0);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const std::size_t i = (static_cast<std::size_t>(row) * w + col) * 4;
            const double b = bgra[i], g = bgra[i + 1], r = bgra[i + 2];
            out.y[static_cast<size_t>(row * w + col)] =
                16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255;
            const auto c = static_cast<size_t>((row / 2) * (w / 2) + col / 2);
            // The four pixels of a 2x2 block each add a quarter, so the slot, which starts at
            // zero, ends at their mean. White (255, 255, 255) gives y = 16 + 219 = 235, and its
            // chroma terms cancel to leave 128.
            out.u[c] += (128 + (-0.1146 * r - 0.3854 * g + 0.5 * b) * 224 / 255) / 4;
            out.v[c] += (128 + (0.5 * r - 0.4542 * g - 0.0458 * b) * 224 / 255) / 4;
        }
    }
    return out;
}

// Sums absolute differences over the three planes without dividing by their size, so results
// compare only between pictures of one size. The reference sets the loop bounds; the decoded
// planes must be at least as long.
double distance(const media_test::DecodedPicture& decoded, const Yuv& reference) {
    double sum = 0;
    for (size_t i = 0; i < reference.y.size(); ++i) sum += std::abs(decoded.y[i] - reference.y[i]);
    for (size_t i = 0; i < reference.u.size(); ++i) {
        sum += std::abs(decoded.u[i] - reference.u[i]) + std::abs(decoded.v[i] - reference.v[i]);
    }
    return sum;
}

class ScreenVideoExportTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Released into a raw static pointer so that it outlives single tests; TearDownTestSuite
        // deletes it.
        engine_ = VistrelMetalEngine::create().release();
        ASSERT_TRUE(engine_);
        char pattern[] = "/tmp/vistrel-video-export-XXXXXX";
        folder_ = mkdtemp(pattern);
        const fs::path video = folder_ / "recording.mp4";
        test::writeCounterMP4(video, 96, 64, kCounterColours);
        engine_->loadRig(LaunchDeviceRig::iPhone17Pro);
        std::string why;
        ASSERT_TRUE(engine_->loadScreenImage(video, &why)) << why;
        // The decoder opens the video the engine holds, so loadScreenImage has to come first.
        decoder_ = LaunchVideoDecoder::open(engine_->screenVideo()).release();
        ASSERT_TRUE(decoder_);
    }
    static void TearDownTestSuite() {
        // The decoder goes before the engine whose video it was opened on. If setup stopped early
        // the pointers are still null, and deleting null does nothing.
        delete decoder_;
        delete engine_;
        fs::remove_all(folder_);
    }

    // The counter a frame rendered at this camera time shows: the nearest of the frames rendered
    // with each counter on the screens, with the runner-up at least twice as far.
    static int counterShown(const media_test::DecodedPicture& decoded, float cameraTime) {
        std::vector<double> distances;
        for (int k = 0; k < kCounterColours; ++k) {
            // The video frame is passed in explicitly, so the reference does not depend on the
            // clip-time lookup under test. Sharing the camera time leaves the screen content as
            // the difference that matters.
            const auto reference = engine_->renderOffscreenBGRA(
                kWidth, kHeight, cameraTime, decoder_->frame(k), engine_->screenVideo().get());
            distances.push_back(distance(decoded, toYuv(*reference, kWidth, kHeight)));
        }
        const auto best = std::min_element(distances.begin(), distances.end());
        const int shown = static_cast<int>(best - distances.begin());
        for (int k = 0; k < kCounterColours; ++k) {
            if (k != shown) {
                // A narrow win would mean the counters are too alike to tell apart. The check is
                // not fatal, so the nearest index is still returned for the caller to compare.
                EXPECT_GT(distances[static_cast<size_t>(k)], 2 * *best) << k;
            }
        }
        return shown;
    }

    static inline VistrelMetalEngine* engine_ = nullptr;
    static inline LaunchVideoDecoder* decoder_ = nullptr;
    static inline fs::path folder_;
};

TEST_F(ScreenVideoExportTest, ClipFrameIShowsVideoFrameIWhateverTheThreadTiming) {
    struct Timing {
        const char* name;
        int renderPauseMaxUs;
        int framesInFlight;
    };
    for (const Timing timing : {Timing{"as fast as it goes", 0, 3},
                                Timing{"renderer pauses, one frame in flight", 4000, 1},
                                Timing{"renderer pauses, many in flight", 4000, 8}}) {
        SCOPED_TRACE(timing.name);
        // The fixed seed, renewed for each timing, makes the sequence of pause lengths repeatable.
        std::mt19937 random(11);
        const auto base = offscreenRenderer(*engine_);
        const VistrelOffscreenRenderer render = [&](std::int64_t w, std::int64_t h,
                                                    std::optional<float> t,
                                                    std::optional<double> clipTime) {
            if (timing.renderPauseMaxUs > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<int>(0, timing.renderPauseMaxUs)(random)));
            }
            // Times pass through untouched: the wrapper changes when a frame is ready, not what
            // was asked for.
            return base(w, h, t, clipTime);
        };
        VistrelExportOptions options;
        options.framesInFlight = timing.framesInFlight;
        const fs::path clip = folder_ / "clip.mp4";
        // One second at 30 frames per second gives the 30 timestamps expected below. Each timing
        // writes to the same path, so its checks finish before the next export.
        ASSERT_GT(exportMP4(render, kWidth, kHeight, 1.0, clip, options), 0);
        const auto probed = media_test::probe(clip);
        ASSERT_TRUE(probed.error.empty()) << probed.error;
        ASSERT_EQ(probed.find("h264")->ptsSec.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            const auto decoded = media_test::decodeVideoFrame(clip, i);
            ASSERT_EQ(decoded.width, kWidth);
            // The video loops after kCounterColours frames: with 7, clip frame 10 must show
            // counter 3. The assertion is fatal, so the first wrong frame ends the whole test,
            // later timings included.
            ASSERT_EQ(counterShown(decoded, clipFrameTime(i, 30)), i % kCounterColours)
                << "clip frame " << i;
        }
    }
}

TEST_F(ScreenVideoExportTest, StillShowsTheFrameOfItsMomentInTheTrailer) {
    const auto render = offscreenRenderer(*engine_);
    const auto still = render(kWidth, kHeight, kHeroStillTime, kHeroStillClipTimeSec);
    ASSERT_TRUE(still);
    // 0.65 of the trailer's 74 frame steps is clip frame 48.1: video frame 48 mod 7.
    const auto expected = engine_->renderOffscreenBGRA(kWidth, kHeight, kHeroStillTime,
                                                       decoder_->frame(48 % kCounterColours),
                                                       engine_->screenVideo().get());
    // Neither side was encoded, so the bytes must match exactly and no nearest-counter search is
    // needed.
    EXPECT_EQ(*still, *expected);
}

// The transparent exports show the screen video the same way: the frame of the clip time asked
// for, over transparency.
TEST_F(ScreenVideoExportTest, TransparentFramesShowTheVideoFrameOfTheirClipTime) {
    const auto render = transparentOffscreenRenderer(*engine_);
    // With 7 counters, frames 0 and 3 fall in the first pass of the video and frame 9 in the
    // second, where it shows counter 2.
    for (int i : {0, 3, 9}) {
        SCOPED_TRACE(i);
        const float t = clipFrameTime(i, 30);
        const auto frame = render(kWidth, kHeight, t, i / 30.0);
        ASSERT_TRUE(frame);
        const auto expected = engine_->renderOffscreenTransparentBGRA(
            kWidth, kHeight, t, decoder_->frame(i % kCounterColours), engine_->screenVideo().get());
        EXPECT_EQ(*frame, *expected);
        // Pixels are BGRA, so byte 3 is the alpha of the first pixel.
        EXPECT_EQ((*frame)[3], 0) << "the corner is clear";
    }
}

}  // namespace
