// Frame intervals of the co-op and maps sheet while the map store publishes a map every frame and
// the co-op room is open with the bot convoy. Needs a display: run it under xvfb-run.
//   xvfb-run -a build/creator-studio/ui/coop_and_maps_sheet_frames_bench
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "coop/KytLiveMultipeerCoopManagerV1170.h"
#include "maps/KytCloudKitUGCBrowserStoreV1175.h"
#include "maps/KytUGCVaultStorageV1175.h"

Q_IMPORT_QML_PLUGIN(QuorvexCreatorStudioPlugin)

namespace {

namespace fs = std::filesystem;

// A spinning square keeps the window drawing every frame, as a game behind the sheet would.
const QByteArray kScene = R"(
import QtQuick
import QuorvexCreatorStudio
Item {
    property alias sheet: sheet
    Rectangle {
        width: 40; height: 40; x: 540; y: 20; color: "#ff9f0a"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
    KytGloamfellCoopAndUGCSheetV1175 { id: sheet; selectedTab: 1 }
}
)";

void SheetFramesWhileTheStorePublishes(benchmark::State& state) {
    const fs::path vault =
        fs::temp_directory_path() / ("quorvex-sheet-bench-" + std::to_string(::getpid()));
    fs::create_directories(vault);
    ::setenv("XDG_DATA_HOME", vault.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    static int argc = 1;
    static char name[] = "coop_and_maps_sheet_frames_bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    (void)app;
    KytLiveMultipeerCoopManagerV1170::shared().stopCoopLobby();

    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(kScene, QUrl("qrc:/bench.qml"));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    root->setParentItem(view.contentItem());
    view.resize(600, 480);
    view.show();

    auto& coop = KytLiveMultipeerCoopManagerV1170::shared();
    auto& store = KytCloudKitUGCBrowserStoreV1175::shared();
    coop.startCoopLobby("BENCH-1");
    coop.toggleSoloConvoyBotPreview();
    auto map = KytUGCVaultStorageV1175::flagshipRaidPacks().front();

    // Argument 1: publish every frame; 0: the same scene without publishing, for comparison.
    const bool publishing = state.range(0) != 0;
    std::vector<double> intervalsMs;
    int published = 0;
    for (auto _ : state) {
        intervalsMs.clear();
        QElapsedTimer clock;
        qint64 lastSwapNs = -1;
        const auto swapped = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (lastSwapNs >= 0) intervalsMs.push_back((now - lastSwapNs) / 1e6);
            lastSwapNs = now;
        });
        // One publish per frame: each saves a new vault file, reloads the list and redraws.
        QTimer publisher;
        publisher.setInterval(16);
        QObject::connect(&publisher, &QTimer::timeout, [&] {
            map.id = "bench_map_" + std::to_string(published++ % 24);
            store.publishRaidMap(map);
        });
        clock.start();
        if (publishing) publisher.start();
        while (clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        publisher.stop();
        QObject::disconnect(swapped);
    }

    std::sort(intervalsMs.begin(), intervalsMs.end());
    if (!intervalsMs.empty()) {
        state.counters["frames"] = static_cast<double>(intervalsMs.size());
        state.counters["median_ms"] = intervalsMs[intervalsMs.size() / 2];
        state.counters["p99_ms"] = intervalsMs[intervalsMs.size() * 99 / 100];
        state.counters["max_ms"] = intervalsMs.back();
        state.counters["over_16.7ms"] = static_cast<double>(std::count_if(
            intervalsMs.begin(), intervalsMs.end(), [](double ms) { return ms > 16.7; }));
    }
    state.counters["publishes"] = published;
    state.counters["maps_listed"] = static_cast<double>(store.maps().size());
    coop.stopCoopLobby();
    delete root;
    fs::remove_all(vault);
}
BENCHMARK(SheetFramesWhileTheStorePublishes)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
