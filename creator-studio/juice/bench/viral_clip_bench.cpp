// The vertical clip's cost: drawing one frame, and a whole 3-second clip at 30 fps (drawing plus
// H.264 encoding and muxing), with and without a gameplay picture.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "juice/KytViralAutoClipper9x16V1030.h"

namespace {

using quorvex::juice::ClipPicture;
using quorvex::juice::ViralClipFramePainter;

ClipPicture gradientPicture(int width, int height) {
    // The cast comes first so that the whole product is computed in size_t rather than int.
    ClipPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.rgba[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(x * 255 / width);
            p[1] = std::uint8_t(y * 255 / height);
            p[2] = std::uint8_t((x ^ y) & 0xFF);
            // Full alpha means premultiplying leaves the colours as they are: (c * 255 + 127) /
            // 255 gives c.
            p[3] = 255;
        }
    }
    return picture;
}

void drawFrame(benchmark::State& state) {
    const bool withPicture = state.range(0) != 0;
    // Wider than the painter's 1188-pixel limit, so its constructor shrinks the picture once,
    // before timing starts.
    const ClipPicture picture = gradientPicture(1920, 1080);
    const ViralClipFramePainter painter("Gloamfell Raid", "TRIPLE HEADSHOT", "x3 STREAK",
                                        withPicture ? &picture : nullptr);
    std::vector<std::uint8_t> pixels(1080 * 4 * 1920);
    std::int64_t i = 0;
    for (auto _ : state) {
        // Cycles through a 90-frame clip, with progress running from 0 / 89 to 89 / 89, so the
        // mean covers the whole animation and not one frame.
        painter.draw(i % 90, 90, pixels.data(), 1080 * 4);
        benchmark::DoNotOptimize(pixels.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(drawFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Unlike drawFrame, each iteration also pays for the painter's setup, and it replaces the file
// written by the previous one. 3.0 s at 30 fps makes 90 frames.
void exportThreeSecondClip(benchmark::State& state) {
    const bool withPicture = state.range(0) != 0;
    const ClipPicture picture = gradientPicture(1920, 1080);
    const auto folder = std::filesystem::temp_directory_path() / "viral_clip_bench";
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        const auto receipt = KytViralAutoClipper9x16V1030::exportVerticalViralClip(
            "Gloamfell Raid", "TRIPLE HEADSHOT", "x3 STREAK", withPicture ? &picture : nullptr,
            folder / "bench.mp4", 3.0, 30);
        benchmark::DoNotOptimize(receipt.fileSizeBytes);
    }
    std::filesystem::remove_all(folder);
}
// Real time also counts waiting on the disk and work on other threads, which the calling thread's
// CPU time would miss.
BENCHMARK(exportThreeSecondClip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
