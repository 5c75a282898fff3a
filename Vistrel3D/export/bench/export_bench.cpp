// The launch kit's three costs: rendering its 151 frames alone, encoding 150 prepared frames with
// their soundtracks alone, and the whole kit (which overlaps the two).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "engine/VistrelMetalEngine.h"
#include "export/VistrelEngineExport.h"
#include "export/VistrelLaunchKitExport.h"

namespace {

namespace fs = std::filesystem;
using namespace vistrel;

// Created on first use and shared by all three benchmarks, so its setup is paid once. The pointer
// is null if creation failed, which is why each benchmark checks it before doing anything else.
VistrelMetalEngine* engine() {
    static auto made = VistrelMetalEngine::create();
    return made.get();
}

fs::path scratchFolder() {
    char pattern[] = "/tmp/export-bench-XXXXXX";
    return mkdtemp(pattern);
}

struct ClipSize {
    std::int64_t width, height;
};
constexpr ClipSize kClips[] = {{1920, 1080}, {1080, 1920}};

// Renders the frames at the same sizes and camera times as the kit, one after another on this
// thread: 75 per clip at 2.5 seconds, twice, plus the still.
void BM_RenderKitFrames(benchmark::State& state) {
    if (!engine()) return state.SkipWithError("no OpenGL 4.5 device");
    for (auto _ : state) {
        for (const auto& clip : kClips) {
            const auto frames = clipFrameCount(kLaunchClipDurationSec);
            for (std::int64_t i = 0; i < frames; ++i) {
                auto pixels = engine()->renderOffscreenBGRA(clip.width, clip.height,
                                                            clipFrameTime(i, frames));
                benchmark::DoNotOptimize(pixels);
            }
        }
        auto still =
            engine()->renderOffscreenBGRA(kHeroStillWidth, kHeroStillHeight, kHeroStillTime);
        benchmark::DoNotOptimize(still);
    }
    state.counters["frames"] = 151;
}
// One pass per repetition, three repetitions: a single pass is long enough to time, and the
// repeats show the spread.
BENCHMARK(BM_RenderKitFrames)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// Frames rendered beforehand (outside the timing) are handed out by camera time, so only the
// conversion, both encoders, the synthesis and the muxer are measured.
void BM_EncodeKitClips(benchmark::State& state) {
    if (!engine()) return state.SkipWithError("no OpenGL 4.5 device");
    const auto folder = scratchFolder();
    for (auto _ : state) {
        for (const auto& clip : kClips) {
            // Paused once per clip rather than once for the whole run, so the prepared frames of
            // only one clip are in memory at a time.
            state.PauseTiming();
            // Looking up by float is exact here, because exportMP4 computes its times with the
            // same clipFrameTime and the same frame count. Any difference would make the lookup
            // below throw.
            std::map<float, std::vector<std::uint8_t>> prepared;
            const auto frames = clipFrameCount(kLaunchClipDurationSec);
            for (std::int64_t i = 0; i < frames; ++i) {
                const float t = clipFrameTime(i, frames);
                // Dereferenced without a check, so this relies on the engine delivering every
                // frame.
                prepared[t] = *engine()->renderOffscreenBGRA(clip.width, clip.height, t);
            }
            state.ResumeTiming();
            VistrelOffscreenRenderer handOut = [&](std::int64_t, std::int64_t,
                                                   std::optional<float> t) {
                // Copies the frame, since the callback returns its pixels by value; that copy is
                // part of the measured time. The export's render thread only reads the map, which
                // no longer changes by then.
                return std::optional(prepared.at(*t));
            };
            // The width keeps the two names apart, clip1920.mp4 and clip1080.mp4. Later passes
            // replace the files.
            benchmark::DoNotOptimize(
                exportMP4(handOut, clip.width, clip.height, kLaunchClipDurationSec,
                          folder / ("clip" + std::to_string(clip.width) + ".mp4")));
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_EncodeKitClips)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// Times the path a user's export takes, including the folder, the still and reading the sizes
// back. Comparing it with the two benchmarks above shows how much the overlap saves.
void BM_LaunchKit(benchmark::State& state) {
    if (!engine()) return state.SkipWithError("no OpenGL 4.5 device");
    const auto folder = scratchFolder();
    for (auto _ : state) {
        auto receipt = exportCompleteLaunchKit(*engine(), folder);
        benchmark::DoNotOptimize(receipt);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_LaunchKit)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace
