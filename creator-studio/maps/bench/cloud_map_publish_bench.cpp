// Publishing against a local throwaway server (started on first use, removed at exit): rows per
// second straight through the backend, and the time from publishRaidMap to the synced message.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>

#include "community/CommunityClient.h"
#include "community/testing/ThrowawayPostgres.h"
#include "maps/KytCloudKitUGCBrowserStoreV1175.h"
#include "maps/KytUGCVaultStorageV1175.h"

namespace {

namespace fs = std::filesystem;
using Store = KytCloudKitUGCBrowserStoreV1175;
using quorvex::community::testing::ThrowawayPostgres;

// A null server means the start failed, with the reason in whyNot; dataHome then stays empty.
struct BenchServer {
    std::unique_ptr<ThrowawayPostgres> server;
    std::string whyNot;
    fs::path dataHome;

    BenchServer() {
        server = ThrowawayPostgres::start(whyNot);
        if (!server) return;
        server->use(server->writeAccount("bench", server->createPlayer("bench")));
        // The vault folder is derived from XDG_DATA_HOME, so the benchmark's saves land beside the
        // server's files and not in the user's own vault.
        dataHome = server->folder() / "data-home";
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    }
    // The body runs before the members are destroyed, so this folder goes while the server object
    // still exists.
    ~BenchServer() { fs::remove_all(dataHome); }
};

BenchServer& benchServer() {
    static BenchServer instance;
    return instance;
}

// QCoreApplication keeps referring to argc and argv, so they must live as long as it does; hence
// the statics.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "cloud_map_publish_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Its own id keeps the benchmark's vault file and row apart from the built-in map it copies.
KytUGCRaidMapRecordV1175 benchMap() {
    auto map = KytUGCVaultStorageV1175::flagshipRaidPacks().front();
    map.id = "bench_map";
    map.syncedToCloudKit = false;
    return map;
}

void PublishBlueprintRow(benchmark::State& state) {
    if (!benchServer().server) return state.SkipWithError(benchServer().whyNot.c_str());
    const auto map = benchMap();
    // Built before the loop, so encoding the JSON is not part of the measured time.
    const quorvex::community::BlueprintRecord row{map.id, map.title, map.authorCallsign,
                                                  map.district, map.encodedJSON(false)};
    for (auto _ : state) {
        if (quorvex::community::publishBlueprint(row).outcome !=
            quorvex::community::Outcome::done) {
            // Google Benchmark requires leaving the loop at once after SkipWithError.
            return state.SkipWithError("publish failed");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall time is measured because most of a publish is spent waiting on the server, which this
// thread's CPU time would miss.
BENCHMARK(PublishBlueprintRow)->UseRealTime()->Unit(benchmark::kMillisecond);

void PublishRaidMapUntilSynced(benchmark::State& state) {
    if (!benchServer().server) return state.SkipWithError(benchServer().whyNot.c_str());
    application();
    const auto map = benchMap();
    Store store;
    const QString synced = Store::syncedMessage(map.title);
    for (auto _ : state) {
        // The call replaces the synced text of the previous round before it returns, so the wait
        // below cannot end on an old result.
        store.publishRaidMap(map);
        while (store.statusMessage() != synced) {
            if (store.statusMessage() == Store::uploadFailedMessage(map.title)) {
                return state.SkipWithError("upload failed");
            }
            // The upload result is a queued call to this thread; without running the event loop
            // here finishPublish would never be reached.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PublishRaidMapUntilSynced)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
