// The voice engine's capture step per 1024-frame tap block at 48 kHz mono: decimation, level,
// ADPCM encoding and the packet callback (a loud block), or just the gate (silence).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "audio/OfflineAudioBackend.h"
#include "coop/KytLive3DProximityVoiceEngineV1170.h"

using quorvex::audio::AudioFormat;
using quorvex::audio::OfflineAudioBackend;

namespace {

void BM_CaptureStep(benchmark::State& state) {
    const bool loud = state.range(0) != 0;
    auto backend =
        std::make_unique<OfflineAudioBackend>(AudioFormat{48000, 2}, AudioFormat{48000, 1});
    OfflineAudioBackend* device = backend.get();
    KytLive3DProximityVoiceEngineV1170 engine(std::move(backend));
    std::size_t bytes = 0;
    engine.setOnEncodedVoicePacket(
        [&bytes](std::span<const std::uint8_t> packet, float) { bytes += packet.size(); });
    engine.startLiveCaptureAndPlayback();
    std::vector<float> block(1024);
    for (int i = 0; i < 1024; ++i)
        block[i] =
            loud ? static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 420 * i / 48000.0))
                 : 0.0f;
    for (auto _ : state) device->pushInput(block);
    benchmark::DoNotOptimize(bytes);
    state.counters["packetBytes"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_CaptureStep)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
