// A video on the screens: installed like a picture, played by the live clock (and paused with it),
// refused with its reason when it cannot be decoded.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/VistrelMetalEngine.h"
#include "engine/video/tests/CounterVideo.h"

namespace {

// Checks what the engine's screens show after a generated clip, a still picture and a malformed
// clip go through loadScreenImage. Each frame of the clip carries a counter as a colour, so
// reading the centre pixel of the current screen picture tells which frame is up. The tests drive
// the clock by hand through advanceClock, work out the frame due at that clock value, and poll the
// picture until it matches or two seconds pass. The polling is needed because a new frame may
// appear a little after the clock step that calls for it.
int counterOf(const LaunchScreenArtwork& artwork) {
    const std::size_t i =
        (static_cast<std::size_t>(artwork.height / 2) * artwork.width + artwork.width / 2) * 4;
    return vistrel::test::nearestCounter(artwork.pixels[i], artwork.pixels[i + 1],
                                         artwork.pixels[i + 2]);
}

// Waits up to two seconds for the live screens to show `counter`.
bool showsSoon(const VistrelMetalEngine& engine, int counter) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (counterOf(*engine.screenTexture()) == counter) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(EngineScreenVideo, LivePlaysWithTheAnimationClockAndPausesWithIt) {
    auto engine = VistrelMetalEngine::create();
    ASSERT_TRUE(engine);
    vistrel::test::TempDir dir;
    const auto video = dir.path() / "recording.mp4";
    vistrel::test::writeCounterMP4(video, 96, 64, vistrel::test::kCounterColours);

    std::string why;
    ASSERT_TRUE(engine->loadScreenImage(video, &why)) << why;
    EXPECT_EQ(engine->screenSourceName(), "recording.mp4");
    ASSERT_TRUE(engine->screenVideo());
    EXPECT_EQ(engine->screenTexture()->width, 96);
    EXPECT_EQ(engine->screenTexture()->height, 64);
    EXPECT_EQ(counterOf(*engine->screenTexture()), 0);

    // The frame for the clock, looping. Steps of 20 ms are taken whole by the live clock.
    const auto expected = [&] {
        // Works the frame out from the clock at each call, so the same lambda serves before the
        // pause and after the loop.
        return static_cast<int>(engine->screenVideo()->frameIndexAt(
            LaunchScreenVideo::clipTimeUs(engine->screenVideoClockSec())));
    };
    double now = VistrelMetalEngine::wallClockSec();
    // The first call only hands the clock its starting time; `start` is read after it, so the
    // measured span covers just the five steps below.
    engine->advanceClock(now);
    const double start = engine->screenVideoClockSec();
    for (int step = 0; step < 5; ++step) engine->advanceClock(now += 0.02);
    EXPECT_NEAR(engine->screenVideoClockSec() - start, 0.1, 1e-9);
    const int playing = expected();
    // Frame 0 is already up right after loading, so a match on it would not prove that anything
    // played.
    EXPECT_NE(playing, 0);
    EXPECT_TRUE(showsSoon(*engine, playing));

    // Paused: the clock and the picture stay.
    auto settings = engine->settings();
    settings.isPlaying = false;
    engine->setSettings(settings);
    const double pausedAt = engine->screenVideoClockSec();
    // Wall time `now` keeps moving during the pause, so a clock that merely deferred these 0.1 s
    // would show them later.
    for (int step = 0; step < 5; ++step) engine->advanceClock(now += 0.02);
    EXPECT_EQ(engine->screenVideoClockSec(), pausedAt);
    // Gives a late frame time to arrive before the picture is read once more.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counterOf(*engine->screenTexture()), playing);

    // Playing again past the video's end (7 frames, 0.233 s) loops.
    settings.isPlaying = true;
    engine->setSettings(settings);
    // Fifteen steps add 0.3 s to the 0.1 s played before the pause, which is beyond one 0.233 s
    // pass.
    for (int step = 0; step < 15; ++step) engine->advanceClock(now += 0.02);
    EXPECT_GT(engine->screenVideoClockSec(), 0.4);
    EXPECT_TRUE(showsSoon(*engine, expected()));

    // A picture replaces the video.
    std::vector<std::uint8_t> rgba(64 * 64 * 4, 255);
    ASSERT_TRUE(vistrel::test::writeRgbaPng(dir.path() / "still.png", rgba, 64, 64));
    ASSERT_TRUE(engine->loadScreenImage(dir.path() / "still.png"));
    EXPECT_FALSE(engine->screenVideo());
    EXPECT_EQ(engine->screenTexture()->width, 64);
}

TEST(EngineScreenVideo, UndecodableVideoIsRefusedWithItsReasonAndChangesNothing) {
    auto engine = VistrelMetalEngine::create();
    ASSERT_TRUE(engine);
    vistrel::test::TempDir dir;
    const auto broken = dir.path() / "broken.mov";
    // The length 12 is passed because the text starts with null bytes and would otherwise end
    // there. The literal is split after \x14 since the following f is a hex digit and would join
    // the escape. The temporary stream closes at the end of the statement, before the engine opens
    // the file.
    std::ofstream(broken, std::ios::binary) << std::string(
                                                   "\0\0\0\x14"
                                                   "ftypqt  ",
                                                   12)
                                            << "junk";
    const auto before = engine->screenTexture();
    std::string why;
    EXPECT_FALSE(engine->loadScreenImage(broken, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(engine->screenTexture(), before);
    EXPECT_EQ(engine->screenSourceName(), "Built-In Showcase");
    EXPECT_FALSE(engine->screenVideo());
}

}  // namespace
