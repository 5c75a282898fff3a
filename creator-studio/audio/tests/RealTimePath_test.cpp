// The audio thread's work (mixing, resampling, buffer hand-over, stop, tap blocks) never touches
// the heap: every allocation and free in a scope is counted, on this thread only.
#include <gtest/gtest.h>

#include "audio/AudioGraph.h"
#include "testing/AllocationCounter.h"
#include "testing/DirectAudioBackend.h"

using namespace quorvex::audio;

namespace {

std::shared_ptr<AudioPCMBuffer> filled(AudioFormat format, std::uint32_t frames, float value) {
    auto buffer = AudioPCMBuffer::create(format, frames);
    buffer->setFrameLength(frames);
    for (int c = 0; c < format.channelCount; ++c)
        std::fill(buffer->channel(c).begin(), buffer->channel(c).end(), value);
    return buffer;
}

TEST(RealTimePath, MixingCapturingAndStoppingTouchNoHeap) {
    auto backend = std::make_unique<quorvex::testing::DirectAudioBackend>(AudioFormat{48000, 1});
    quorvex::testing::DirectAudioBackend* device = backend.get();
    AudioGraph graph(std::move(backend));
    auto music = std::make_shared<AudioPlayerNode>();
    auto voice = std::make_shared<AudioPlayerNode>();
    graph.attach(music);
    graph.attach(voice);
    graph.connectToMainMixer(*music, {44100, 2});
    graph.connectToMainMixer(*voice, {16000, 2});
    int blocks = 0;
    ASSERT_TRUE(
        graph.installTap(0, 1024, {48000, 1}, [&blocks](const AudioBlockView&) { ++blocks; }));
    ASSERT_TRUE(graph.start());
    ASSERT_NE(device->sink_, nullptr);

    music->scheduleBuffer(filled({44100, 2}, 44100, 0.1f), true);
    for (int i = 0; i < 20; ++i) voice->scheduleBuffer(filled({16000, 2}, 320, 0.2f));
    music->play();
    voice->play();

    std::vector<float> out(4096 * 2);
    std::vector<float> in(700, 0.05f);
    {
        allocation_counter::ThreadHeapScope scope;
        for (int round = 0; round < 40; ++round) {
            device->sink_->renderOutput(out.data(), round % 2 ? 480 : 1111);  // voice buffers end
            device->sink_->deliverInput(in.data(), 700);
        }
        EXPECT_EQ(scope.heapCalls(), 0u) << "while playing and capturing";
    }
    EXPECT_GT(blocks, 20);
    EXPECT_LT(voice->pendingBufferCount(), 20u);  // played out, released here

    music->stop();  // the looping buffer is dropped on the audio thread...
    music->scheduleBuffer(filled({44100, 2}, 4410, 0.3f), true);
    music->play();
    {
        allocation_counter::ThreadHeapScope scope;
        device->sink_->renderOutput(out.data(), 480);
        EXPECT_EQ(scope.heapCalls(), 0u) << "while dropping a stopped loop";
    }
    EXPECT_FLOAT_EQ(out[200], 0.3f);             // ...and the new loop plays
    EXPECT_EQ(music->pendingBufferCount(), 1u);  // the old one is freed on this side
}

}  // namespace
