#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

// The rating of one filmed frame. Plain value, compared field by field.
struct KytDocumentaryShotScoreV950 {
    float compositionScore01 = 0;  // closeness to a power point of the frame
    float proximityScore01 = 0;    // 0.1 ... 1, closeness of the filming distance to 12 m
    float rarityMultiplier = 0;    // 1 ... 3.5
    std::int64_t totalViralScore = 0;
    std::int64_t estimatedPayoutUSD = 0;  // four times the score
    std::string verdict;

    bool operator==(const KytDocumentaryShotScoreV950&) const = default;
};

// Keyed by field name in declaration order (with ordered_json). Decoding throws nlohmann::json
// exceptions on a missing key or a wrong type and leaves the target unchanged.
void to_json(nlohmann::json& json, const KytDocumentaryShotScoreV950& score);
void from_json(const nlohmann::json& json, KytDocumentaryShotScoreV950& score);
void to_json(nlohmann::ordered_json& json, const KytDocumentaryShotScoreV950& score);
void from_json(const nlohmann::ordered_json& json, KytDocumentaryShotScoreV950& score);
