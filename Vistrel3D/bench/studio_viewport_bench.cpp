// Frame time of the live viewport in the real window at its minimum size, idle and while a
// launch-kit export renders in the background. Run under a display (xvfb-run on a headless box).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <memory>

#include "VistrelApp.h"
#include "VistrelViewModel.h"
#include "engine/VistrelMetalEngine.h"

namespace {

// One engine, view model and window shared by the benchmarks. The members are built in this order
// and destroyed in reverse, so the QML goes first and the engine last. A null window marks a
// failed setup; the QML engine owns it.
struct Studio {
    std::unique_ptr<VistrelMetalEngine> engine = VistrelMetalEngine::create();
    std::unique_ptr<VistrelViewModel> vm;
    std::unique_ptr<QQmlApplicationEngine> qml;
    QQuickWindow* window = nullptr;

    Studio() {
        if (!engine) return;
        vm = std::make_unique<VistrelViewModel>(*engine);
        qml = std::make_unique<QQmlApplicationEngine>();
        window = VistrelApp::showMainWindow(*qml, *vm);
        if (!window) return;
        window->resize(window->minimumSize());
        // A window that is not exposed may swap no frames, and waitFrames() would then wait
        // without end.
        if (!QTest::qWaitForWindowExposed(window)) window = nullptr;
    }
};

// Made on first use and torn down before the application object.
std::unique_ptr<Studio> g_studio;

Studio& studio() {
    if (!g_studio) g_studio = std::make_unique<Studio>();
    return *g_studio;
}

// Each iteration lasts until the next buffer swap. wait() also runs the event loop, which lets the
// window work and export results arrive; when it times out, the loop just waits again.
void waitFrames(benchmark::State& state, QQuickWindow* window) {
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    for (auto _ : state) {
        const qsizetype before = swapped.count();
        while (swapped.count() == before) swapped.wait(1000);
    }
    // A rate counter is divided by the elapsed time, so 180 iterations in 3 seconds read as 60.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LiveViewportFrame(benchmark::State& state) {
    Studio& s = studio();
    if (!s.window) return state.SkipWithError("no studio window");
    waitFrames(state, s.window);
}
BENCHMARK(BM_LiveViewportFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_LiveViewportFrameDuringExport(benchmark::State& state) {
    Studio& s = studio();
    if (!s.window) return state.SkipWithError("no studio window");
    const auto folder = std::filesystem::temp_directory_path() / "vistrel-viewport-bench-kit";
    // Keep an export running for the whole measurement.
    QObject::connect(s.vm.get(), &VistrelViewModel::exportFinished, s.vm.get(),
                     [&s, folder] { s.vm->exportLaunchKit(folder); });
    s.vm->exportLaunchKit(folder);
    waitFrames(state, s.window);
    // Disconnected before the wait below, or each finished export would start another. The library
    // may call this function several times, so each call must end with no export running.
    QObject::disconnect(s.vm.get(), &VistrelViewModel::exportFinished, nullptr, nullptr);
    QSignalSpy finished(s.vm.get(), &VistrelViewModel::exportFinished);
    if (s.vm->isExporting()) finished.wait(600000);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LiveViewportFrameDuringExport)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

}  // namespace

int main(int argc, char** argv) {
    VistrelApp::configureGraphics();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Left to static destruction, the window would outlive the application object.
    g_studio.reset();
    return 0;
}
