// CPU cost of recording a 1920x1080 screen at 30 fps with a microphone. A throwaway X server
// shows a window that repaints a moving picture every frame (so the encoder has real work); the
// painting's own cost is measured first and taken off. Reports per x264 preset: the extra cores
// the recording keeps busy in this process, CPU milliseconds per recorded frame, the X server's
// share (the screen copies), and frames dropped (encoder fell behind) or missed (capture late). Run
// pinned to four cores to check the target there:
//   taskset -c 0-3 build/creator-studio/creator/studio/screen_recording_bench

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "recorder/X11ScreenRecorder.h"
#include "testing/XvfbServer.h"

namespace fs = std::filesystem;
using namespace quorvex::creator;

namespace {

XvfbServer* xvfb = nullptr;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds the X server has used (its share of the capture: the screen copies x11grab asks
// for), from /proc.
double serverCpuSeconds() {
    std::ifstream stat("/proc/" + std::to_string(xvfb->pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int k = 3; k <= 15 && rest >> field; ++k) {
        if (k >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A full-screen game stand-in: a drifting gradient with moving blocks, repainted 30 times a
// second.
class MovingPicture : public QRasterWindow {
  public:
    MovingPicture() {
        connect(&tick_, &QTimer::timeout, this, [this] {
            ++frame_;
            update();
        });
        tick_.start(33);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double t = frame_ / 30.0;
        QLinearGradient sky(0, 0, width(), height());
        sky.setColorAt(0, QColor::fromHsvF(std::fmod(t * 0.05, 1.0), 0.6, 0.5));
        sky.setColorAt(1, QColor::fromHsvF(std::fmod(t * 0.05 + 0.5, 1.0), 0.7, 0.3));
        p.fillRect(QRect(0, 0, width(), height()), sky);
        for (int k = 0; k < 40; ++k) {
            const double x = std::fmod(k * 173.0 + t * (60 + 7 * k), width() + 200.0) - 100;
            const double y = std::fmod(k * 97.0 + t * (25 + 3 * k), height() + 200.0) - 100;
            p.fillRect(QRectF(x, y, 90, 60), QColor::fromHsv((k * 37) % 360, 200, 230));
        }
        p.setPen(Qt::white);
        p.setFont(QFont("DejaVu Sans", 48, QFont::Bold));
        p.drawText(80, 120, QString("FRAME %1").arg(frame_));
    }

  private:
    QTimer tick_;
    int frame_ = 0;
};

// Runs the event loop (sleeping between events, so it costs nothing itself) for a while.
void spinFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the future is ready.
template <typename T>
T await(std::future<T> future) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) loop.quit();
    });
    poll.start(5);
    loop.exec();
    return future.get();
}

void BM_Record1080p30WithMicrophone(benchmark::State& state, const char* preset) {
    const double seconds = 10;
    const fs::path folder =
        fs::temp_directory_path() / ("screen-recording-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    MovingPicture window;
    window.resize(1920, 1080);
    window.show();
    spinFor(1);
    for (auto _ : state) {
        const double baseStart = processCpuSeconds();
        spinFor(3);
        const double paintingPerSecond = (processCpuSeconds() - baseStart) / 3;

        X11ScreenRecorderSettings settings;
        settings.display = xvfb->display;
        settings.x264Preset = preset;
        settings.makeMicrophone = [] { return makeTestToneMicrophone(); };
        X11ScreenRecorder recorder(settings);
        const double start = processCpuSeconds();
        const double serverStart = serverCpuSeconds();
        std::promise<ScreenRecordingStartOutcome> started;
        recorder.startRecording({true, folder}, [&](auto o) { started.set_value(o); });
        if (const auto outcome = await(started.get_future()); outcome.error) {
            state.SkipWithError(outcome.error->c_str());
            break;
        }
        spinFor(seconds);
        std::promise<ScreenRecordingStopOutcome> stopped;
        recorder.stopRecording(folder / "bench.mp4", [&](auto e) { stopped.set_value(e); });
        await(stopped.get_future());
        const double serverCpu = serverCpuSeconds() - serverStart;
        const double recordingCpu = processCpuSeconds() - start - paintingPerSecond * seconds;
        const auto stats = recorder.lastRecordingStats();
        state.counters["frames"] = static_cast<double>(stats.capturedFrames);
        state.counters["dropped"] = static_cast<double>(stats.droppedFrames);
        state.counters["missed"] = static_cast<double>(stats.missedFrameSlots);
        state.counters["cores"] = recordingCpu / seconds;
        state.counters["cpu_ms_per_frame"] =
            stats.capturedFrames > 0 ? recordingCpu * 1000 / stats.capturedFrames : 0;
        state.counters["painting_cores"] = paintingPerSecond;
        state.counters["xserver_cores"] = serverCpu / seconds;
        state.counters["file_MB"] =
            fs::exists(folder / "bench.mp4")
                ? static_cast<double>(fs::file_size(folder / "bench.mp4")) / 1e6
                : 0;
    }
    fs::remove_all(folder);
}

BENCHMARK_CAPTURE(BM_Record1080p30WithMicrophone, veryfast, "veryfast")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Record1080p30WithMicrophone, superfast, "superfast")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Record1080p30WithMicrophone, ultrafast, "ultrafast")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    XvfbServer server("1920x1080x24");
    if (server.display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    xvfb = &server;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cpu_set_t four;
        CPU_ZERO(&four);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 4; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &four);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof four, &four);
    }
    setenv("DISPLAY", server.display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
