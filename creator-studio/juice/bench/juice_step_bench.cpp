/*
 * Times one simulated 1/60 s step of the physics kernel and of the juice controller, with impacts
 * triggered at a fixed rhythm inside the timed loop.
 */
#include <benchmark/benchmark.h>

#include "juice/KytGameFeelJuiceControllerV1030.h"
#include "juice/KytJuicePhysicsKernelV1030.h"

namespace {

void BM_KernelStep(benchmark::State& state) {
    KytJuicePhysicsKernelV1030 kernel;
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 30 == 0) kernel.triggerImpact(0.7, 0.05);
        benchmark::DoNotOptimize(kernel.step(1.0 / 60.0));
    }
}
BENCHMARK(BM_KernelStep);

// The per-frame cost a view pays: a full popup list aging, the shake and every notification.
void BM_ControllerStepWithTwelvePopups(benchmark::State& state) {
    KytGameFeelJuiceControllerV1030 juice;
    int frame = 0;
    for (auto _ : state) {
        // Steps 0, 6, 12 and so on trigger, ten impacts per simulated second.
        if (frame++ % 6 == 0) juice.triggerImpact(0.7, 0.0, "HIT", 0xFFFFFFFFu, QPointF(0.5, 0.5));
        benchmark::DoNotOptimize(juice.step(1.0 / 60.0));
    }
    // Read after the loop, so it reports the popups left by the last step.
    state.counters["popups"] = static_cast<double>(juice.popups().size());
}
BENCHMARK(BM_ControllerStepWithTwelvePopups);

}  // namespace
