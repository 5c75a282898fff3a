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

}  // namespace
