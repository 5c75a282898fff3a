/*
 * Times encoding, decoding, saving and loading of raid maps built from the first flagship map.
 * Each benchmark prepares its input before the timed loop, so only the operation itself is
 * measured. The two that touch the disk work in a new temporary folder and delete it at the end.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "maps/KytUGCVaultStorageV1175.h"

namespace {

namespace fs = std::filesystem;
using Vault = KytUGCVaultStorageV1175;

fs::path freshFolder() {
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "vault-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void EncodeFlagship(benchmark::State& state) {
    const auto map = Vault::flagshipRaidPacks().front();
    for (auto _ : state) benchmark::DoNotOptimize(map.encodedJSON());
}
BENCHMARK(EncodeFlagship);

void DecodeFlagship(benchmark::State& state) {
    const auto text = Vault::flagshipRaidPacks().front().encodedJSON();
    for (auto _ : state) benchmark::DoNotOptimize(KytUGCRaidMapRecordV1175::decodeJSON(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DecodeFlagship);

// Atomic and durable: dominated by the two fsyncs, so it measures the disk as much as the code.
void SaveLocally(benchmark::State& state) {
    const auto folder = freshFolder();
    const auto map = Vault::flagshipRaidPacks().front();
    for (auto _ : state) Vault::saveLocally(map, folder);
    fs::remove_all(folder);
}
BENCHMARK(SaveLocally)->Unit(benchmark::kMillisecond);

void LoadVault(benchmark::State& state) {
    const auto folder = freshFolder();
    auto map = Vault::flagshipRaidPacks().front();
    for (int i = 0; i < state.range(0); ++i) {
        // The id names the file, so each map needs its own id to give 200 files instead of one
        // overwritten 200 times.
        map.id = "map_" + std::to_string(i);
        Vault::saveLocally(map, folder);
    }
    for (auto _ : state) benchmark::DoNotOptimize(Vault::loadLocalVault(folder));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    fs::remove_all(folder);
}
BENCHMARK(LoadVault)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
