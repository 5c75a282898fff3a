/*
 * Ties each intensity state to its text, tempo and chord type through one constant table. Lookups
 * index the table by the enum value, while decoding scans it for matching text. The JSON functions
 * build on those two directions.
 */
#include "music/KytMusicIntensityStateV950.h"

#include <nlohmann/json.hpp>
#include <string>

namespace KytMusicIntensityStateV950s {

namespace {

struct Row {
    std::string_view rawValue;
    double tempoBPM;
    bool majorChord;
};

// Rows must follow the enum's order, since the value is the index: tensionPulse is 2 and finds
// 108.
constexpr std::array<Row, 6> kRows{{
    {"ambientExploration", 88, false},
    {"coastalSerene", 78, true},
    {"tensionPulse", 108, false},
    {"combatDrive", 128, false},
    {"heroicBossBrass", 138, false},
    {"victoryResolve", 104, true},
}};

// at() throws std::out_of_range for a value beyond the table.
const Row& row(KytMusicIntensityStateV950 state) { return kRows.at(static_cast<size_t>(state)); }

}  // namespace

std::string_view rawValue(KytMusicIntensityStateV950 state) { return row(state).rawValue; }

std::optional<KytMusicIntensityStateV950> fromRawValue(std::string_view raw) {
    for (auto state : allCases) {
        if (row(state).rawValue == raw) return state;
    }
    return std::nullopt;
}

double tempoBPM(KytMusicIntensityStateV950 state) { return row(state).tempoBPM; }

bool usesMajorChord(KytMusicIntensityStateV950 state) { return row(state).majorChord; }

}  // namespace KytMusicIntensityStateV950s

void to_json(nlohmann::json& json, KytMusicIntensityStateV950 state) {
    json = std::string(KytMusicIntensityStateV950s::rawValue(state));
}

void from_json(const nlohmann::json& json, KytMusicIntensityStateV950& state) {
    // get_ref throws type_error if the JSON value is not a string. In either failure, state keeps
    // its old value.
    const auto& text = json.get_ref<const std::string&>();
    auto decoded = KytMusicIntensityStateV950s::fromRawValue(text);
    if (!decoded) {
        throw nlohmann::json::type_error::create(
            302, "unknown music intensity state \"" + text + "\"", &json);
    }
    state = *decoded;
}
