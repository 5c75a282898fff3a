// The voice engine's capture step runs on the audio thread: from the device's samples to the
// packet handed to the callback, it must not touch the heap. Counted on this thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "coop/KytIMAADPCMVoiceCodecV1170.h"
#include "coop/KytLive3DProximityVoiceEngineV1170.h"
#include "testing/AllocationCounter.h"
#include "testing/DirectAudioBackend.h"

using quorvex::audio::AudioFormat;

namespace {

TEST(LiveVoiceCaptureRealTime, LoudAndSilentBlocksTouchNoHeap) {
    auto backend = std::make_unique<quorvex::testing::DirectAudioBackend>(AudioFormat{44100, 2});
    quorvex::testing::DirectAudioBackend* device = backend.get();
    KytLive3DProximityVoiceEngineV1170 engine(std::move(backend));
    int packets = 0;
    std::size_t lastSize = 0;
    engine.setOnEncodedVoicePacket([&](std::span<const std::uint8_t> packet, float) {
        ++packets;
        lastSize = packet.size();
    });
    engine.startLiveCaptureAndPlayback();
    ASSERT_NE(device->sink_, nullptr);

    std::vector<float> interleaved(2 * 1500);
    for (std::size_t i = 0; i < 1500; ++i)
        interleaved[2 * i] =
            static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 300 * i / 44100.0));
    const std::vector<float> silence(2 * 1500, 0.0f);
    std::vector<float> out(2 * 512);
    std::size_t heapCalls = 0;
    {
        allocation_counter::ThreadHeapScope scope;
        for (int round = 0; round < 12; ++round) {
            device->sink_->deliverInput((round % 3 ? interleaved : silence).data(), 1500);
            device->sink_->renderOutput(out.data(), 512);
        }
        heapCalls = scope.heapCalls();
    }
    EXPECT_EQ(heapCalls, 0u);
    EXPECT_GT(packets, 5);
    EXPECT_EQ(lastSize, 12u + 171u);  // 342 samples kept of 1024 at 44.1 kHz
    engine.stop();
}

}  // namespace
