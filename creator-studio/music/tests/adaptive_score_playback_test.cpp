/*
 * Drives live playback through startAdaptiveScore and checks what the engine then reports about
 * its state, graph and player node. Three tests inject an offline backend through OfflineEngine,
 * and one of them also renders the device signal and compares it with a buffer synthesized
 * separately. The last test uses the default backend on SDL's dummy driver, where only status can
 * be checked. Render calls on one device continue from where the previous call stopped, so their
 * order and lengths determine the expected loop position.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/OfflineAudioBackend.h"
#include "music/KytSoundKyt4AdaptiveMusicEngineV950.h"

using quorvex::audio::AudioFormat;
using quorvex::audio::OfflineAudioBackend;
using S = KytMusicIntensityStateV950;
using Engine = KytSoundKyt4AdaptiveMusicEngineV950;

namespace {

// Four seconds at 44100 frames per second; it must match the duration and rate in reference().
constexpr std::uint32_t kLoopFrames = 176400;

// An engine whose playback renders offline at 44.1 kHz stereo, so the device signal is the
// scheduled buffer times the volume, frame for frame.
struct OfflineEngine {
    // The factory captures this, but the counters it touches are declared before engine and so are
    // initialized first. Passing std::nullopt gives a backend with no output format, which stands
    // for a machine without a device.
    explicit OfflineEngine(std::optional<AudioFormat> output = AudioFormat{44100, 2})
        : engine([this, output] {
              ++backendsMade;
              auto backend = std::make_unique<OfflineAudioBackend>(output);
              device = backend.get();
              return backend;
          }) {}
    int backendsMade = 0;
    // Non-owning and null until the factory has run; the backend itself is handed to the engine.
    OfflineAudioBackend* device = nullptr;
    Engine engine;
};

// Synthesis also sets the intensity, so a separate engine keeps the state and tempo of the engine
// under test unchanged.
Engine::StemBuffer reference(S state) {
    Engine separate;
    return separate.synthesizeStemBuffer(state, 4.0, 44100);
}

// Expects interleaved stereo in out and wraps the source index at the loop end: with firstFrame 0,
// output frame 176400 is compared with source frame 0 again.
void expectPlays(const std::vector<float>& out, const Engine::StemBuffer& stems,
                 std::uint32_t firstFrame) {
    const std::size_t frames = out.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t source = (firstFrame + i) % kLoopFrames;
        ASSERT_FLOAT_EQ(out[2 * i], 0.24f * stems.samplesL[source]) << "frame " << i;
        ASSERT_FLOAT_EQ(out[2 * i + 1], 0.24f * stems.samplesR[source]) << "frame " << i;
    }
}

TEST(AdaptiveScorePlayback, DryRunOnlyChangesTheState) {
    OfflineEngine e;
    e.engine.startAdaptiveScore(S::combatDrive, /*dryRun=*/true);
    EXPECT_EQ(e.engine.currentState(), S::combatDrive);
    EXPECT_EQ(e.engine.targetBPM(), 128);
    EXPECT_FALSE(e.engine.isPlaying());
    EXPECT_EQ(e.engine.audioEngine(), nullptr);
    EXPECT_EQ(e.engine.playerNode(), nullptr);
    EXPECT_EQ(e.backendsMade, 0);
}

TEST(AdaptiveScorePlayback, LoopsFourSecondsAtVolume024AndSwitchesStatesAtOnce) {
    OfflineEngine e;
    e.engine.startAdaptiveScore(S::tensionPulse, false);
    ASSERT_TRUE(e.engine.isPlaying());
    auto* graph = e.engine.audioEngine();
    auto* node = e.engine.playerNode();
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(graph->isRunning());
    EXPECT_EQ(graph->attachedNodeCount(), 1u);
    EXPECT_TRUE(graph->isAttached(*node));
    EXPECT_EQ(node->format(), (AudioFormat{44100, 2}));
    EXPECT_FLOAT_EQ(node->volume(), 0.24f);
    EXPECT_TRUE(node->isPlaying());
    EXPECT_EQ(e.engine.targetBPM(), 108);

    // The whole loop, then its wrap-around: 4.0 s exactly, not cut to the beat.
    const auto tension = reference(S::tensionPulse);
    ASSERT_EQ(tension.samplesL.size(), kLoopFrames);
    // Rendering 179400 frames goes 3000 past the loop end, so the next render must begin at source
    // frame 3000.
    expectPlays(e.device->render(kLoopFrames + 3000), tension, 0);

    // A dry run keeps the loop of the earlier state playing where it was.
    e.engine.startAdaptiveScore(S::coastalSerene, true);
    EXPECT_EQ(e.engine.targetBPM(), 78);
    expectPlays(e.device->render(500), tension, 3000);

    // Another state replaces the loop from its first frame, on the same graph and node.
    e.engine.startAdaptiveScore(S::heroicBossBrass, false);
    EXPECT_EQ(e.engine.audioEngine(), graph);
    EXPECT_EQ(e.engine.playerNode(), node);
    EXPECT_EQ(graph->attachedNodeCount(), 1u);
    EXPECT_EQ(e.engine.targetBPM(), 138);
    EXPECT_EQ(e.backendsMade, 1);
    expectPlays(e.device->render(2000), reference(S::heroicBossBrass), 0);
    // Only the current loop is still held.
    EXPECT_EQ(node->pendingBufferCount(), 1u);
}

TEST(AdaptiveScorePlayback, WithoutAnOutputDeviceNothingIsScheduled) {
    OfflineEngine e(std::nullopt);
    e.engine.startAdaptiveScore(S::victoryResolve, false);
    EXPECT_EQ(e.engine.currentState(), S::victoryResolve);
    EXPECT_FALSE(e.engine.isPlaying());
    // The node exists even though the device failed to start, because the graph is built before
    // the start is attempted.
    ASSERT_NE(e.engine.playerNode(), nullptr);
    EXPECT_FALSE(e.engine.playerNode()->isPlaying());
    EXPECT_EQ(e.engine.playerNode()->pendingBufferCount(), 0u);
    EXPECT_FALSE(e.engine.audioEngine()->isRunning());
    // A second try reuses the graph rather than building another.
    e.engine.startAdaptiveScore(S::combatDrive, false);
    EXPECT_FALSE(e.engine.isPlaying());
    EXPECT_EQ(e.backendsMade, 1);
    EXPECT_EQ(e.engine.audioEngine()->attachedNodeCount(), 1u);
}

TEST(AdaptiveScorePlayback, PlaysOnTheDeviceThroughTheDummyDriver) {
    // This has to precede the first playback start, which opens the device. The setting holds for
    // the whole process, including tests that run later in it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Engine engine;
    engine.startAdaptiveScore(S::ambientExploration, false);
    ASSERT_TRUE(engine.isPlaying());
    ASSERT_TRUE(engine.audioEngine()->isRunning());
    engine.startAdaptiveScore(S::combatDrive, false);
    EXPECT_EQ(engine.audioEngine()->attachedNodeCount(), 1u);
    EXPECT_TRUE(engine.playerNode()->isPlaying());
}

}  // namespace
