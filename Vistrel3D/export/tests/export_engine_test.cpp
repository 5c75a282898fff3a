// Clips from the real engine on the headless GPU device, at small sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "MediaProbe.h"
#include "engine/VistrelMetalEngine.h"
#include "export/VistrelEngineExport.h"
#include "music/KytSoundKyt4AdaptiveMusicEngineV950.h"

// Mesa's software rasterizer is not built with the thread sanitizer, so its own locking is
// invisible to it; races reported inside the driver are not ours.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }

namespace {

namespace fs = std::filesystem;

class EngineExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine = VistrelMetalEngine::create();
        if (!engine) GTEST_SKIP() << "no OpenGL 4.5 device";
        char pattern[] = "/tmp/engineexport-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::unique_ptr<VistrelMetalEngine> engine;
    fs::path dir;
};

double meanAbsDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (size_t k = 0; k < a.size(); ++k) sum += std::abs(int(a[k]) - int(b[k]));
    return sum / double(a.size());
}

double mean(const std::vector<std::uint8_t>& plane) {
    double sum = 0;
    for (auto v : plane) sum += v;
    return sum / double(plane.size());
}

// One camera cycle: the last frame shows the first frame's camera; the live clock is untouched.
TEST_F(EngineExportTest, ClipCoversOneCycleAndLeavesTheLiveViewAlone) {
    engine->setSettings({.choreography = CameraChoreography::smoothOrbit});
    const float animTime = engine->animTime();
    const auto out = dir / "orbit.mp4";
    const auto bytes = vistrel::exportMP4(*engine, 64, 36, 2.5, out);
    EXPECT_EQ(bytes, std::int64_t(fs::file_size(out)));
    EXPECT_EQ(engine->animTime(), animTime);
    auto& music = KytSoundKyt4AdaptiveMusicEngineV950::shared();
    EXPECT_EQ(music.currentState(), KytMusicIntensityStateV950::victoryResolve);
    EXPECT_EQ(music.targetBPM(), 104.0);

    auto first = media_test::decodeVideoFrame(out, 0);
    auto middle = media_test::decodeVideoFrame(out, 37);
    auto last = media_test::decodeVideoFrame(out, 74);
    ASSERT_EQ(first.width, 64);
    ASSERT_EQ(last.width, 64);
    EXPECT_LT(meanAbsDifference(first.y, last.y), 2.0);
    EXPECT_GT(meanAbsDifference(first.y, middle.y), 4.0) << "half an orbit looks different";
}

// A setting changed during an export reaches the next offscreen frame.
TEST_F(EngineExportTest, SettingsChangedMidExportReachLaterFrames) {
    auto render = vistrel::offscreenRenderer(*engine);
    int calls = 0;
    vistrel::VistrelOffscreenRenderer switching = [&](std::int64_t w, std::int64_t h,
                                                      std::optional<float> t) {
        if (calls++ == 15) {
            LaunchSceneSettings changed = engine->settings();
            changed.backdrop = LaunchBackdropTheme::silverClean;
            engine->setSettings(changed);
        }
        return render(w, h, t);
    };
    engine->setSettings({.choreography = CameraChoreography::floatHover});
    const auto out = dir / "switch.mp4";
    vistrel::exportMP4(switching, 64, 36, 1.0, out);
    const double before = mean(media_test::decodeVideoFrame(out, 10).y);
    const double after = mean(media_test::decodeVideoFrame(out, 20).y);
    EXPECT_GT(after, before + 40) << "the light silver backdrop shows after the switch";
}

// The alpha forms from the engine's transparent frames, as an editor reads them back: codec,
// alpha, one cycle of frames, the soundtrack, and the decoded alpha of the first frame matching
// the transparent frame's (clear corners, the opaque device at the centre).
TEST_F(EngineExportTest, AlphaClipsCarryTheTransparentFrames) {
    struct Form {
        vistrel::VistrelClipForm form;
        const char* file;
        const char* videoCodec;
        const char* audioCodec;
        int audioRateHz;
        int alphaTolerance;              // ProRes keeps alpha exactly; VP9 codes it lossily
        const char* decodedPixelFormat;  // FFmpeg decodes ProRes 4444 at 12 bits
    };
    const int w = 96, h = 54;
    const auto frame = engine->renderOffscreenTransparentBGRA(w, h, 0.0f);
    ASSERT_TRUE(frame);
    const auto alphaAt = [&](int x, int y) { return int((*frame)[(size_t(y) * w + x) * 4 + 3]); };
    ASSERT_EQ(alphaAt(w / 2, h / 2), 255) << "the device covers the centre";
    for (const Form& f : {Form{vistrel::VistrelClipForm::proresAlpha, "clip.mov", "prores",
                               "pcm_s16le", 44100, 1, "yuva444p12le"},
                          Form{vistrel::VistrelClipForm::webmAlpha, "clip.webm", "vp9", "opus",
                               48000, 10, "yuva420p"}}) {
        SCOPED_TRACE(f.file);
        const auto out = dir / f.file;
        const auto bytes = vistrel::exportClip(*engine, w, h, 2.5, out, f.form);
        EXPECT_EQ(bytes, std::int64_t(fs::file_size(out)));
        const auto probed = media_test::probe(out, /*decodeAudio=*/true);
        const auto* video = probed.find(f.videoCodec);
        const auto* audio = probed.find(f.audioCodec);
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->ptsSec.size(), 75u);
        EXPECT_EQ(audio->sampleRate, f.audioRateHz);
        EXPECT_NEAR(double(audio->decodedAudioFrames) / f.audioRateHz, 2.5, 0.03);

        const auto decoded = media_test::decodeVideoFrame(out, 0);
        EXPECT_EQ(decoded.pixelFormat, f.decodedPixelFormat);
        ASSERT_EQ(decoded.alpha.size(), size_t(w * h)) << decoded.pixelFormat;
        const auto decodedAlpha = [&](int x, int y) {
            return int(decoded.alpha[size_t(y) * w + x]);
        };
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
            EXPECT_EQ(alphaAt(x, y), 0) << x << "," << y;
            EXPECT_NEAR(decodedAlpha(x, y), 0, f.alphaTolerance) << x << "," << y;
        }
        EXPECT_NEAR(decodedAlpha(w / 2, h / 2), 255, f.alphaTolerance);
        double difference = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) difference += std::abs(decodedAlpha(x, y) - alphaAt(x, y));
        EXPECT_LT(difference / (w * h), f.alphaTolerance) << "the whole alpha plane";
    }
}

}  // namespace
