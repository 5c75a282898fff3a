#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// What a launch-kit export wrote and how long it took.
struct LaunchKitExportReceipt {
    std::string outputDirectory;  // the folder's path as passed in
    std::int64_t landscape16x9Bytes = 0;
    std::int64_t vertical9x16Bytes = 0;
    std::int64_t promoHeroPNGBytes = 0;  // 0 when the still could not be made or read back
    double totalElapsedSec = 0;          // rounded to two decimals

    bool operator==(const LaunchKitExportReceipt&) const = default;
};

// Exactly the five field names as keys, in declaration order (ordered_json keeps the order).
void to_json(nlohmann::ordered_json& json, const LaunchKitExportReceipt& receipt);
// Throws nlohmann::json::exception when a key is missing or has the wrong type.
void from_json(const nlohmann::ordered_json& json, LaunchKitExportReceipt& receipt);
