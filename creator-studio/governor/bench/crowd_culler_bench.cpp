/*
 * Measures how long one crowd evaluation takes for crowds of 30, 1000 and 10000 actors under the
 * coolNominal profile. Positions, cloth flags and the profile are built before the timed loop, so
 * only the evaluation is measured.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "governor/KytCameraConeCrowdCullerV1300.h"

namespace {

// A crowd scattered around the camera on a spiral, so every branch (radius, cone, cull distance,
// both thinning bands) is taken.
void BM_EvaluateCrowd(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<quorvex::governor::Float2> positions;
    std::vector<bool> cloth;
    for (std::size_t i = 0; i < count; ++i) {
        const float angle = 2.39996f * static_cast<float>(i);
        // Grows from 1 to just under 31, so with this profile's cull distance of 26 about the last
        // sixth of the crowd lies beyond it.
        const float radius = 1.0f + 30.0f * static_cast<float>(i) / static_cast<float>(count);
        positions.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        cloth.push_back(i % 2 == 0);
    }
    const auto profile = KytThermalRenderProfileV1300::forTier(KytThermalTierV1300::coolNominal);
    // Advances with each iteration, so successive evaluations see different frame numbers.
    std::int64_t frame = 0;
    for (auto _ : state) {
        auto decisions = KytCameraConeCrowdCullerV1300::evaluateCrowd(
            positions, cloth, {0, 0}, {0.3f, 1.0f}, profile, frame++);
        // Keeps the optimiser from discarding a result nothing else reads.
        benchmark::DoNotOptimize(decisions.data());
    }
    // Reports throughput per actor, which makes the three crowd sizes comparable.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_EvaluateCrowd)->Arg(30)->Arg(1000)->Arg(10000);

}  // namespace
