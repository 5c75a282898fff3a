/*
 * Keeps each signature's name and event in one constexpr table. Lookups by signature index
 * straight into it, while the way back from a name scans the rows and yields nullopt when none
 * matches. The index lookup depends on the rows standing in the enumeration's order.
 */
#include "replay/KytWeaponHapticSignatureV1250.h"

namespace {

using Signature = KytWeaponHapticSignatureV1250;
using Event = KytWeaponHapticEventV1250;

struct Row {
    Signature signature;
    std::string_view raw;
    Event event;
};

constexpr Event::Kind tap = Event::Kind::transient;
constexpr Event::Kind buzz = Event::Kind::continuous;

// In the enumeration's order, so a case's row is at its index.
constexpr Row rows[] = {
    {Signature::mk18CrispSear, "mk18CrispSear", {tap, 0.04, 0.65f, 0.85f}},
    {Signature::benelliM4HeavyThump, "benelliM4HeavyThump", {buzz, 0.11, 1.0f, 0.35f}},
    {Signature::magnum50HandCannon, "magnum50HandCannon", {tap, 0.08, 0.92f, 0.6f}},
    {Signature::headshotSkullPopCrunch, "headshotSkullPopCrunch", {tap, 0.06, 0.95f, 0.95f}},
    {Signature::conEdCoreElectricHum, "conEdCoreElectricHum", {buzz, 0.18, 0.32f, 0.72f}},
    {Signature::substationPowerSurge, "substationPowerSurge", {buzz, 0.35, 1.0f, 0.8f}},
};

// The enumerators count from 0, so magnum50HandCannon has the value 2 and reads rows[2]. Adding or
// moving a case means changing the table at the same position.
const Row& rowOf(Signature signature) { return rows[static_cast<int>(signature)]; }

}  // namespace

std::string_view KytWeaponHapticSignatures::rawValue(Signature signature) {
    return rowOf(signature).raw;
}

std::optional<Signature> KytWeaponHapticSignatures::fromRawValue(std::string_view raw) {
    for (const Row& row : rows) {
        if (row.raw == raw) return row.signature;
    }
    return std::nullopt;
}

Event KytWeaponHapticSignatures::event(Signature signature) { return rowOf(signature).event; }
