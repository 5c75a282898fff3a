#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// The six intensity states of the adaptive score, in their listing order.
enum class KytMusicIntensityStateV950 : std::uint8_t {
    ambientExploration,
    coastalSerene,
    tensionPulse,
    combatDrive,
    heroicBossBrass,
    victoryResolve,
};

namespace KytMusicIntensityStateV950s {

inline constexpr std::array<KytMusicIntensityStateV950, 6> allCases{
    KytMusicIntensityStateV950::ambientExploration, KytMusicIntensityStateV950::coastalSerene,
    KytMusicIntensityStateV950::tensionPulse,       KytMusicIntensityStateV950::combatDrive,
    KytMusicIntensityStateV950::heroicBossBrass,    KytMusicIntensityStateV950::victoryResolve,
};

// The raw value is the case name.
std::string_view rawValue(KytMusicIntensityStateV950 state);
// No value for any text that is not exactly a case name.
std::optional<KytMusicIntensityStateV950> fromRawValue(std::string_view raw);

// Table lookups used by the synthesis.
double tempoBPM(KytMusicIntensityStateV950 state);
bool usesMajorChord(KytMusicIntensityStateV950 state);

}  // namespace KytMusicIntensityStateV950s

// Encoded as its raw text; decoding an unknown text throws nlohmann::json::type_error.
void to_json(nlohmann::json& json, KytMusicIntensityStateV950 state);
void from_json(const nlohmann::json& json, KytMusicIntensityStateV950& state);
