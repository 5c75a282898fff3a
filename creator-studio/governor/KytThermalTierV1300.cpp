/*
 * Maps thermal tiers to their text names and back, and uses those names as the JSON form. Encoding
 * goes through rawValue, and decoding through fromRawValue, which searches with rawValue too, so
 * each name is spelled in one place.
 */
#include "governor/KytThermalTierV1300.h"

#include <nlohmann/json.hpp>
#include <string>

namespace KytThermalTierV1300s {

std::string_view rawValue(KytThermalTierV1300 tier) {
    switch (tier) {
        case KytThermalTierV1300::coolNominal:
            return "coolNominal";
        case KytThermalTierV1300::warmBalanced:
            return "warmBalanced";
        case KytThermalTierV1300::hotConservation:
            return "hotConservation";
        case KytThermalTierV1300::criticalCoolDown:
            return "criticalCoolDown";
    }
    // Reached only for a value outside the enumerators; the empty result is no case name, so
    // decoding would reject it.
    return {};
}

std::optional<KytThermalTierV1300> fromRawValue(std::string_view raw) {
    // A tier missing from allCases could be encoded but not read back.
    for (const auto tier : allCases) {
        if (rawValue(tier) == raw) return tier;
    }
    return std::nullopt;
}

}  // namespace KytThermalTierV1300s

namespace {

template <typename Json>
void decodeTier(const Json& json, KytThermalTierV1300& tier) {
    // Tested first so that get_ref below is sure to find a string, which it then reads without a
    // copy.
    if (!json.is_string()) {
        throw Json::type_error::create(302, "thermal tier must be a string", &json);
    }
    const auto parsed =
        KytThermalTierV1300s::fromRawValue(json.template get_ref<const std::string&>());
    if (!parsed) {
        throw Json::type_error::create(302, "unknown thermal tier", &json);
    }
    // Assigned only after both checks, so a failed decode leaves the target unchanged.
    tier = *parsed;
}

}  // namespace

void to_json(nlohmann::json& json, KytThermalTierV1300 tier) {
    json = std::string(KytThermalTierV1300s::rawValue(tier));
}
void from_json(const nlohmann::json& json, KytThermalTierV1300& tier) { decodeTier(json, tier); }
void to_json(nlohmann::ordered_json& json, KytThermalTierV1300 tier) {
    json = std::string(KytThermalTierV1300s::rawValue(tier));
}
void from_json(const nlohmann::ordered_json& json, KytThermalTierV1300& tier) {
    decodeTier(json, tier);
}
