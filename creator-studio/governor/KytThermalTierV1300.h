#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// Render tiers from coolest to hottest, in their listing order.
enum class KytThermalTierV1300 : std::uint8_t {
    coolNominal,
    warmBalanced,
    hotConservation,
    criticalCoolDown,
};

namespace KytThermalTierV1300s {

inline constexpr std::array<KytThermalTierV1300, 4> allCases{
    KytThermalTierV1300::coolNominal,
    KytThermalTierV1300::warmBalanced,
    KytThermalTierV1300::hotConservation,
    KytThermalTierV1300::criticalCoolDown,
};

// The raw value is the case name.
std::string_view rawValue(KytThermalTierV1300 tier);
// No value for any text that is not exactly a case name.
std::optional<KytThermalTierV1300> fromRawValue(std::string_view raw);

}  // namespace KytThermalTierV1300s

// Encoded as its raw text; decoding anything else throws nlohmann::json::type_error.
void to_json(nlohmann::json& json, KytThermalTierV1300 tier);
void from_json(const nlohmann::json& json, KytThermalTierV1300& tier);
void to_json(nlohmann::ordered_json& json, KytThermalTierV1300 tier);
void from_json(const nlohmann::ordered_json& json, KytThermalTierV1300& tier);
