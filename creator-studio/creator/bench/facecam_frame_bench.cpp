// Per 640x480 frame in each background mode:
//   BM_Frame*: the work of one frame (the camera's BGR picture converted to BGRA, segmented,
//     blended, mirrored), on one core (OpenCV limited to one thread) or OpenCV's thread pool;
//   BM_Feed*: capture to callback through the feed itself, a frame handed over by the capture
//     thread (here the benchmark's) until onFrameReady has it, worker hop included.
// Run "taskset -c N facecam_frame_bench --benchmark_filter=OneCore" to hold it to one core.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "creator/BgrConversion.h"
#include "creator/FacecamCompositor.h"
#include "creator/KytCreatorCameraFeedV1045.h"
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

// A camera whose frames are handed over by the benchmark loop, one at a time.
class HandOverSource final : public FrameSource {
  public:
    explicit HandOverSource(FrameHandler* handler) : handler_(handler) {}
    FrameSourceOpenResult open() override { return FrameSourceOpenResult::opened; }
    void start(FrameHandler handler) override { *handler_ = std::move(handler); }
    void stop() override {}
    std::string description() const override { return "bench"; }

  private:
    FrameHandler* handler_;
};

void runFeed(benchmark::State& state, int threads) {
    const auto mode = static_cast<KytFacecamBackgroundModeV1045>(state.range(0));
    const int previous = cv::getNumThreads();
    cv::setNumThreads(threads);
    std::string error;
    auto segmenter = makeDefaultSelfieSegmenter(&error);
    if (!segmenter || cameraPicture().empty()) {
        state.SkipWithError(error.empty() ? "no sample picture" : error.c_str());
        return;
    }
    FrameHandler deliver;
    KytCreatorCameraFeedV1045 feed(std::make_unique<HandOverSource>(&deliver),
                                   std::move(segmenter));
    feed.updateSettings(mode, true);
    std::mutex mutex;
    std::condition_variable done;
    std::int64_t finished = 0;
    feed.setOnFrameReady([&](const BgraFrame&) {
        std::lock_guard guard(mutex);
        ++finished;
        done.notify_all();
    });
    std::mutex startMutex;
    std::condition_variable startDone;
    bool started = false;
    feed.start([&](bool, std::string) {
        std::lock_guard guard(startMutex);
        started = true;
        startDone.notify_all();
    });
    {
        std::unique_lock guard(startMutex);
        startDone.wait(guard, [&] { return started; });
    }
    std::int64_t sent = 0;
    for (auto _ : state) {
        deliver(bgraFrameFromMat(cameraPicture(), true));
        ++sent;
        std::unique_lock guard(mutex);
        done.wait(guard, [&] { return finished == sent; });
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(rawValue(mode)));
    feed.stop();
    cv::setNumThreads(previous);
}

void BM_FeedOneCore(benchmark::State& state) { runFeed(state, 1); }
void BM_FeedAllCores(benchmark::State& state) { runFeed(state, -1); }

}  // namespace

BENCHMARK(BM_FeedOneCore)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeedAllCores)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameOneCore)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameAllCores)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
