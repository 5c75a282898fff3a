#pragma once

#include <array>
#include <optional>
#include <string_view>

// The haptic signature of each weapon and impact: one event of a fixed kind, duration, intensity
// and sharpness. The raw value of a case is its name.
enum class KytWeaponHapticSignatureV1250 {
    mk18CrispSear,
    benelliM4HeavyThump,
    magnum50HandCannon,
    headshotSkullPopCrunch,
    conEdCoreElectricHum,
    substationPowerSurge,
};

struct KytWeaponHapticEventV1250 {
    enum class Kind { transient, continuous };  // a sharp tap, or a short buzz
    Kind kind;
    double durationSec;
    float intensity;  // 0-1
    float sharpness;  // 0-1

    bool operator==(const KytWeaponHapticEventV1250&) const = default;
};

namespace KytWeaponHapticSignatures {

// Every case, in declaration order.
inline constexpr std::array<KytWeaponHapticSignatureV1250, 6> allCases{
    KytWeaponHapticSignatureV1250::mk18CrispSear,
    KytWeaponHapticSignatureV1250::benelliM4HeavyThump,
    KytWeaponHapticSignatureV1250::magnum50HandCannon,
    KytWeaponHapticSignatureV1250::headshotSkullPopCrunch,
    KytWeaponHapticSignatureV1250::conEdCoreElectricHum,
    KytWeaponHapticSignatureV1250::substationPowerSurge,
};

std::string_view rawValue(KytWeaponHapticSignatureV1250 signature);
// The case whose raw value is exactly `raw` (case-sensitive); none otherwise.
std::optional<KytWeaponHapticSignatureV1250> fromRawValue(std::string_view raw);
KytWeaponHapticEventV1250 event(KytWeaponHapticSignatureV1250 signature);

}  // namespace KytWeaponHapticSignatures
