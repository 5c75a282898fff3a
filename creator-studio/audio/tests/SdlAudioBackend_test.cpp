// The device backend, run on SDL's dummy driver (the test environment sets SDL_AUDIODRIVER=dummy):
// a real audio thread pulls the mixer, with no sound card needed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/AudioGraph.h"

using namespace quorvex::audio;
using namespace std::chrono_literals;

namespace {

// Polls every 2 ms until the condition holds and gives up after 10 s. The condition is tested
// before the clock, so one that already holds returns true without sleeping.
template <class Condition>
bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(SdlAudioBackend, TheDeviceThreadPlaysScheduledBuffersOut) {
    AudioGraph graph;
    auto node = std::make_shared<AudioPlayerNode>();
    ASSERT_TRUE(graph.attach(node));
    const AudioFormat format{16000, 1};
    ASSERT_TRUE(graph.connectToMainMixer(*node, format));
    ASSERT_TRUE(graph.start()) << "SDL_AUDIODRIVER=" << (std::getenv("SDL_AUDIODRIVER") ?: "");
    const auto output = graph.outputFormat();
    ASSERT_TRUE(output && output->isValid());
    auto buffer = AudioPCMBuffer::create(format, 800);  // 50 ms
    buffer->setFrameLength(800);
    // The same buffer is queued three times, which makes 3 x 50 ms = 150 ms of audio, well inside
    // the 10 s limit of waitFor.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(node->scheduleBuffer(buffer));
    node->play();
    EXPECT_TRUE(waitFor([&] { return node->pendingBufferCount() == 0; }));
    graph.stop();
    EXPECT_FALSE(graph.isRunning());
    // A second run on the same graph and node.
    ASSERT_TRUE(graph.start());
    // There is no second play() here, so the queue can drain only if the node's playing state
    // outlasts the stop and restart of the graph.
    ASSERT_TRUE(node->scheduleBuffer(buffer));
    EXPECT_TRUE(waitFor([&] { return node->pendingBufferCount() == 0; }));
}

TEST(SdlAudioBackend, CaptureBlocksReachTheTapWhenTheDriverHasInput) {
    AudioGraph graph;
    const AudioFormat input = graph.inputFormat();
    if (!input.isValid()) {
        ASSERT_TRUE(graph.start());  // playback only
        EXPECT_FALSE(graph.isCapturing());
        return;
    }
    std::atomic<int> blocks{0};
    ASSERT_TRUE(graph.installTap(0, 1024, input, [&](const AudioBlockView& block) {
        // Blocks of another length or format are not counted, so a wrong one shows up as a timeout
        // below.
        if (block.frameLength == 1024 && block.format == input) ++blocks;
    }));
    ASSERT_TRUE(graph.start());
    EXPECT_TRUE(graph.isCapturing());
    EXPECT_TRUE(waitFor([&] { return blocks.load() >= 2; }));
    graph.removeTap(0);
    // Sampled after removeTap has returned; a count that stays the same for 50 ms shows that no
    // late block still reaches the callback.
    const int seen = blocks.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(blocks.load(), seen);
}

}  // namespace
