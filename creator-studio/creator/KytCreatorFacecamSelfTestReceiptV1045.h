#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

// What one facecam self-test measured and where it put its proof picture.
struct KytCreatorFacecamSelfTestReceiptV1045 {
    std::string proofPNGPath;
    double bgOcclusionTransparentRatio = 0;  // share of the cut-out's pixels with alpha <= 11
    double subjectOpaqueRatio = 0;           // share with alpha >= 241
    bool replayKitAvailable = true;
    bool dragAndScaleClampedOK = true;
    bool micLevelMeterWorking = true;

    bool operator==(const KytCreatorFacecamSelfTestReceiptV1045&) const = default;
};

// Keyed by field name, in declaration order. Decoding throws nlohmann::json exceptions on a
// missing key or a value of the wrong type.
void to_json(nlohmann::json& json, const KytCreatorFacecamSelfTestReceiptV1045& receipt);
void from_json(const nlohmann::json& json, KytCreatorFacecamSelfTestReceiptV1045& receipt);
void to_json(nlohmann::ordered_json& json, const KytCreatorFacecamSelfTestReceiptV1045& receipt);
void from_json(const nlohmann::ordered_json& json, KytCreatorFacecamSelfTestReceiptV1045& receipt);
