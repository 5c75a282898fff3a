#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

// Describes one written vertical clip.
struct KytViralClipReceiptV1030 {
    std::string outputPath;
    std::int64_t width = 1080;
    std::int64_t height = 1920;
    std::int64_t frameCount = 0;
    double durationSeconds = 0;  // frameCount / fps
    std::int64_t fileSizeBytes = 0;
    std::string gameTitle;  // as passed, not upper-cased
    std::string highlightHeadline;

    bool operator==(const KytViralClipReceiptV1030&) const = default;
};

// Keyed by field name, in declaration order. Decoding throws nlohmann::json exceptions on a
// missing key or a value of the wrong type.
void to_json(nlohmann::json& json, const KytViralClipReceiptV1030& receipt);
void from_json(const nlohmann::json& json, KytViralClipReceiptV1030& receipt);
void to_json(nlohmann::ordered_json& json, const KytViralClipReceiptV1030& receipt);
void from_json(const nlohmann::ordered_json& json, KytViralClipReceiptV1030& receipt);
