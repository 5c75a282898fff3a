/*
 * Times the codec on one 960-sample block, encoding and decoding separately, with the input built
 * outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "coop/KytIMAADPCMVoiceCodecV1170.h"

namespace {

// One captured block: 960 samples (60 ms at 16 kHz) of a two-tone voice-like signal.
std::vector<float> voiceBlock() {
    std::vector<float> block(960);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const float t = static_cast<float>(i) / 16000.0f;
        // The peaks add up to at most 0.77, so no sample reaches the codec's clamp.
        block[i] = 0.55f * std::sin(420.0f * 6.283185f * t) +
                   0.22f * std::sin(420.0f * 2.15f * 6.283185f * t);
    }
    return block;
}

void BM_Encode960(benchmark::State& state) {
    const std::vector<float> block = voiceBlock();
    for (auto _ : state) {
        // This overload returns a new vector, so each pass includes its allocation.
        auto packet = KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(block, 16000);
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_Encode960);

void BM_Decode960(benchmark::State& state) {
    const auto packet = KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(voiceBlock(), 16000);
    for (auto _ : state) {
        auto voice = KytIMAADPCMVoiceCodecV1170::decodeToFloat32(packet);
        // Dereferenced unchecked, as a packet just encoded from 960 samples has a valid header and
        // decodes.
        benchmark::DoNotOptimize(voice->samples.data());
    }
    state.SetItemsProcessed(state.iterations() * 960);
}
BENCHMARK(BM_Decode960);

}  // namespace
