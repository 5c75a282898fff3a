#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// One file a kit wrote: its name in the folder and its size read back.
struct LaunchKitExportFile {
    std::string name;
    std::int64_t bytes = 0;

    bool operator==(const LaunchKitExportFile&) const = default;
};

// What a launch-kit export wrote and how long it took.
struct LaunchKitExportReceipt {
    std::string outputDirectory;  // the folder's path as passed in
    std::int64_t landscape16x9Bytes = 0;
    std::int64_t vertical9x16Bytes = 0;
    std::int64_t promoHeroPNGBytes = 0;  // 0 when the still could not be made or read back
    double totalElapsedSec = 0;          // rounded to two decimals
    // Every file written, in writing order (the three above included). Not part of the record's
    // five-key encoding below; filesJson gives it.
    std::vector<LaunchKitExportFile> files;

    bool operator==(const LaunchKitExportReceipt&) const = default;
};

// Exactly the five field names as keys, in declaration order (ordered_json keeps the order).
void to_json(nlohmann::ordered_json& json, const LaunchKitExportReceipt& receipt);
// Throws nlohmann::json::exception when a key is missing or has the wrong type.
void from_json(const nlohmann::ordered_json& json, LaunchKitExportReceipt& receipt);
// The files as [{"name": ..., "bytes": ...}, ...].
nlohmann::ordered_json filesJson(const LaunchKitExportReceipt& receipt);
