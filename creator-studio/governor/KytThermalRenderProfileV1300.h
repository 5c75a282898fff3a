#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "governor/KytThermalTierV1300.h"

// What the renderer may spend in one thermal tier. Plain value, compared field by field.
struct KytThermalRenderProfileV1300 {
    KytThermalTierV1300 tier = KytThermalTierV1300::coolNominal;
    std::int64_t preferredFPS = 0;
    bool enable2XMSAA = false;
    double contentScaleCap = 0;
    std::int64_t shadowMapPixels = 0;
    bool allowDirectionalShadows = false;
    double floorReflectivity = 0;
    std::int64_t maxVisibleActors = 0;
    float actorCullDistanceMeters = 0;
    std::int64_t clothSimBudget = 0;
    std::int64_t hairSimBudget = 0;

    // The fixed profile of a tier.
    static KytThermalRenderProfileV1300 forTier(KytThermalTierV1300 tier);

    bool operator==(const KytThermalRenderProfileV1300&) const = default;
};

// Eleven keys, the field names in declaration order (with ordered_json), the tier as its raw text.
// Decoding throws nlohmann::json exceptions on a missing key, a wrong type or an unknown tier and
// leaves the target unchanged.
void to_json(nlohmann::json& json, const KytThermalRenderProfileV1300& profile);
void from_json(const nlohmann::json& json, KytThermalRenderProfileV1300& profile);
void to_json(nlohmann::ordered_json& json, const KytThermalRenderProfileV1300& profile);
void from_json(const nlohmann::ordered_json& json, KytThermalRenderProfileV1300& profile);
