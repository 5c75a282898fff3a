// What the larger formats and a screen video cost: the 4K trailer against the 1080p trailer, and
// a trailer with a phone-sized screen recording on the screens against the same with its first
// frame as a picture. Each pair runs alternately in one benchmark, and the counters give both
// times and their ratio, so a shared host's changing load falls on both alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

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

fs::path scratchFolder() {
    char pattern[] = "/tmp/export-formats-bench-XXXXXX";
    return mkdtemp(pattern);
}

double secondsFor(const fs::path& folder, LaunchKitFormat format) {
    LaunchKitPlan plan;
    plan.formats = {format};
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(exportLaunchKit(*engine(), folder, plan));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Trailer4KOver1080p(benchmark::State& state) {
    if (!engine()) return state.SkipWithError("no OpenGL 4.5 device");
    const auto folder = scratchFolder();
    double hd = 0, uhd = 0;
    for (auto _ : state) {
        hd += secondsFor(folder, LaunchKitFormat::trailer);
        uhd += secondsFor(folder, LaunchKitFormat::trailer4K);
    }
    state.counters["trailer_1080p_s"] = hd / static_cast<double>(state.iterations());
    state.counters["trailer_4k_s"] = uhd / static_cast<double>(state.iterations());
    state.counters["4k_over_1080p"] = uhd / hd;
    fs::remove_all(folder);
}
BENCHMARK(BM_Trailer4KOver1080p)->Unit(benchmark::kSecond)->Iterations(3);

void BM_ScreenVideoOverPicture(benchmark::State& state) {
    if (!engine()) return state.SkipWithError("no OpenGL 4.5 device");
    const auto folder = scratchFolder();
    // A phone's screen recording, 1170 x 2532 at 30 fps, moving throughout, and its first frame.
    const fs::path video = folder / "recording.mp4", picture = folder / "recording.png";
    const std::string make =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1170x2532:rate=30 "
        "-t 4 -pix_fmt yuv420p -c:v libx264 -preset veryfast '" +
        video.string() + "' && ffmpeg -nostdin -loglevel error -y -i '" + video.string() +
        "' -frames:v 1 '" + picture.string() + "'";
    if (std::system(make.c_str()) != 0)
        return state.SkipWithError("ffmpeg could not make the video");
    double withPicture = 0, withVideo = 0;
    for (auto _ : state) {
        if (!engine()->loadScreenImage(picture)) return state.SkipWithError("picture refused");
        withPicture += secondsFor(folder, LaunchKitFormat::trailer);
        if (!engine()->loadScreenImage(video)) return state.SkipWithError("video refused");
        withVideo += secondsFor(folder, LaunchKitFormat::trailer);
    }
    state.counters["picture_s"] = withPicture / static_cast<double>(state.iterations());
    state.counters["video_s"] = withVideo / static_cast<double>(state.iterations());
    state.counters["video_over_picture"] = withVideo / withPicture;
    fs::remove_all(folder);
}
BENCHMARK(BM_ScreenVideoOverPicture)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
