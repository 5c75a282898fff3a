#include <benchmark/benchmark.h>

#include "voice/KytSpatialProximityVoiceDSPV1020.h"

namespace {

using DSP = KytSpatialProximityVoiceDSPV1020;

// One received 960-sample block placed for the listener with the live engine's settings, plus a
// moving speaker so the Doppler read position is fractional.
void BM_Render960(benchmark::State& state) {
    const float sampleRate = static_cast<float>(state.range(0));
    const std::vector<float> block = DSP::generateTestVoiceWave(420, 960 / sampleRate, sampleRate);
    for (auto _ : state) {
        auto mix = DSP::spatializeMonoVoice(block, sampleRate, {0, 1.7f, 0}, {1, 0, 0},
                                            {6, 1.7f, -4}, {-3, 0, 2}, 1, 0.24f, 32);
        benchmark::DoNotOptimize(mix.stereoInterleavedPCM.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_Render960)->Arg(16000)->Arg(48000);

void BM_TestVoice960(benchmark::State& state) {
    for (auto _ : state) {
        auto wave = DSP::generateTestVoiceWave(420, 0.06f, 16000);
        benchmark::DoNotOptimize(wave.data());
    }
}
BENCHMARK(BM_TestVoice960);

}  // namespace
