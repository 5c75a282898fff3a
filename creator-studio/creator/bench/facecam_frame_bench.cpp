// Capture-to-callback work per 640x480 frame in each background mode: the camera's BGR picture
// converted to BGRA, segmented, blended and mirrored, as the feed's worker does for each frame.
//   facecam_frame_bench                        one core (OpenCV limited to one thread)
//   facecam_frame_bench --benchmark_filter=AllCores   OpenCV's default thread pool
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "creator/BgrConversion.h"
#include "creator/FacecamCompositor.h"
#include "creator/PersonSegmenter.h"

using namespace quorvex::creator;

namespace {

const cv::Mat& cameraPicture() {
    static const cv::Mat picture = [] {
        cv::Mat p = cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg");
        cv::Mat sized;
        cv::resize(p, sized, cv::Size(kCaptureWidth, kCaptureHeight));
        return sized;
    }();
    return picture;
}

void runFrames(benchmark::State& state, int threads) {
    const auto mode = static_cast<KytFacecamBackgroundModeV1045>(state.range(0));
    const int previous = cv::getNumThreads();
    cv::setNumThreads(threads);
    std::string error;
    auto segmenter = makeDefaultSelfieSegmenter(&error);
    if (!segmenter || cameraPicture().empty()) {
        state.SkipWithError(error.empty() ? "no sample picture" : error.c_str());
        return;
    }
    for (auto _ : state) {
        const BgraFrame camera = bgraFrameFromMat(cameraPicture(), true);
        BgraFrame out = composeFacecamFrame(camera, mode, true, segmenter.get());
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(rawValue(mode)));
    cv::setNumThreads(previous);
}

void BM_FrameOneCore(benchmark::State& state) { runFrames(state, 1); }
void BM_FrameAllCores(benchmark::State& state) { runFrames(state, -1); }

}  // namespace

BENCHMARK(BM_FrameOneCore)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameAllCores)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
