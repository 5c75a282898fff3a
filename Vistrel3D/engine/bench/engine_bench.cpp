// One 1920 x 1080 offscreen frame (render, resolve, readback) against the same targets only
// cleared, resolved and read back, measured apart and in alternating blocks.
// Also the uniforms of one reel frame, whose framing searches the camera cycle.
// Run: build/Vistrel3D/engine/engine_bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/VistrelMetalEngine.h"

namespace {

// CPU time of the whole process (every rasteriser thread included), in milliseconds.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec * 1e-3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

VistrelMetalEngine& engine() {
    static std::unique_ptr<VistrelMetalEngine> shared = VistrelMetalEngine::create();
    if (!shared) std::abort();
    return *shared;
}

void frame(benchmark::State& state, bool drawScene) {
    const int w = 1920, h = 1080;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    // The driver compiles its pipeline variants on first use; that is not what is measured.
    for (int i = 0; i < 3; ++i)
        if (!engine().renderOffscreenInto(bytes.data(), w, h, 0.5f, drawScene)) {
            state.SkipWithError("no OpenGL 4.5 device");
            return;
        }
    float t = 0;
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        const bool ok = engine().renderOffscreenInto(bytes.data(), w, h, t, drawScene);
        if (!ok) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(bytes.data());
        t += 1.0f / 74;
    }
    // The work a frame costs on all cores: steadier than its wall time on a shared host.
    state.counters["all_threads_cpu_ms"] =
        (processCpuMs() - cpuBefore) /
        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_FullFrame1080p(benchmark::State& state) { frame(state, true); }
void BM_ClearResolveReadback1080p(benchmark::State& state) { frame(state, false); }

// Full and bare frames in alternating blocks, so that both see the same load on a shared host; the
// ratio is the median over neighbouring blocks. Each block starts after one frame of its kind that
// is not timed: the first full frame after bare ones copies the whole backdrop back, while a
// clip's frames in a row copy less.
void BM_FullOverBare1080p(benchmark::State& state) {
    const int w = 1920, h = 1080, block = 8;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (int i = 0; i < 3; ++i)
        if (!engine().renderOffscreenInto(bytes.data(), w, h, 0.5f, true) ||
            !engine().renderOffscreenInto(bytes.data(), w, h, 0.5f, false)) {
            state.SkipWithError("no OpenGL 4.5 device");
            return;
        }
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::vector<double> ratios;
    double fullMs = 0, bareMs = 0;
    float t = 0;
    // The time of `block` frames after one untimed frame of the same kind.
    const auto timeBlock = [&](bool drawScene) {
        Clock::time_point start;
        for (int i = 0; i <= block; ++i, t += 1.0f / 74) {
            if (i == 1) start = Clock::now();
            if (!engine().renderOffscreenInto(bytes.data(), w, h, t, drawScene))
                state.SkipWithError("render failed");
        }
        return Clock::now() - start;
    };
    for (auto _ : state) {
        const Clock::duration full = timeBlock(true), bare = timeBlock(false);
        state.SetIterationTime(std::chrono::duration<double>(full + bare).count());
        fullMs += ms(full) / block;
        bareMs += ms(bare) / block;
        ratios.push_back(ms(full) / ms(bare));
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    state.counters["full_ms"] = fullMs / static_cast<double>(n);
    state.counters["bare_ms"] = bareMs / static_cast<double>(n);
    state.counters["full_over_bare"] =
        n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

// What the export calls: a fresh byte array per frame.
void BM_RenderOffscreenBGRA1080p(benchmark::State& state) {
    for (int i = 0; i < 3; ++i)
        benchmark::DoNotOptimize(engine().renderOffscreenBGRA(1920, 1080, 0.5f));
    float t = 0;
    for (auto _ : state) {
        auto bytes = engine().renderOffscreenBGRA(1920, 1080, t);
        benchmark::DoNotOptimize(bytes);
        t += 1.0f / 74;
    }
}

// A reel frame's uniforms: the 9:16 framing searches the cycle for the rig's distance each frame.
void BM_ReelFrameUniforms(benchmark::State& state) {
    vistrel::LaunchFrameSettings settings;
    settings.rigBounds = vistrel::vertexBounds(
        vistrel::buildRigMesh(LaunchDeviceRig::dualEcosystem, 256, 160).vertices);
    for (auto _ : state) {
        settings.time += 1.0f / 74;
        benchmark::DoNotOptimize(vistrel::makeLaunchUniforms(settings, 1080.0f / 1920.0f));
    }
}

BENCHMARK(BM_ReelFrameUniforms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullFrame1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearResolveReadback1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullOverBare1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(24);
BENCHMARK(BM_RenderOffscreenBGRA1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
