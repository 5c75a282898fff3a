// The trailer in each form, rendered and encoded as an export makes it: the opaque H.264 + AAC MP4
// against the transparent ProRes 4444 + PCM MOV and VP9 + Opus WebM, 75 frames at 1920 x 1080.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "engine/VistrelMetalEngine.h"
#include "export/VistrelEngineExport.h"
#include "export/VistrelLaunchKitExport.h"

namespace {

namespace fs = std::filesystem;
using namespace vistrel;

VistrelMetalEngine* engine() {
    static auto made = VistrelMetalEngine::create();
    return made.get();
}

void BM_Trailer(benchmark::State& state, VistrelClipForm form, const char* file) {
    if (!engine()) return state.SkipWithError("no OpenGL 4.5 device");
    char pattern[] = "/tmp/transparent-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        bytes = exportClip(*engine(), 1920, 1080, kLaunchClipDurationSec, folder / file, form);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_Trailer, opaque_mp4, VistrelClipForm::mp4, "trailer.mp4")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Trailer, prores_alpha_mov, VistrelClipForm::proresAlpha, "trailer.mov")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Trailer, vp9_alpha_webm, VistrelClipForm::webmAlpha, "trailer.webm")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace
