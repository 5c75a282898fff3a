#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The four prime lenses, in their listing order; the raw value is the focal length in mm.
enum class KytCinemaLensMMV950 : std::uint8_t {
    wide24mm,
    cinema35mm,
    standard50mm,
    portrait85mm,
};

namespace KytCinemaLensMMV950s {

inline constexpr std::array<KytCinemaLensMMV950, 4> allCases{
    KytCinemaLensMMV950::wide24mm,
    KytCinemaLensMMV950::cinema35mm,
    KytCinemaLensMMV950::standard50mm,
    KytCinemaLensMMV950::portrait85mm,
};

// Focal length in millimetres: 24, 35, 50 or 85.
float rawValue(KytCinemaLensMMV950 lens);
// Only the exact focal lengths name a lens.
std::optional<KytCinemaLensMMV950> fromRawValue(float millimetres);

// Focal length in metres as the defocus model uses it.
float focalLengthMeters(KytCinemaLensMMV950 lens);
float fStopAperture(KytCinemaLensMMV950 lens);
// Computed on each call for a sensor 24 mm high: 2 atan(24 / 2f), in degrees.
float verticalFOVDegrees(KytCinemaLensMMV950 lens);

}  // namespace KytCinemaLensMMV950s

// Encoded as its focal length number; decoding any other value throws nlohmann::json::type_error.
void to_json(nlohmann::json& json, KytCinemaLensMMV950 lens);
void from_json(const nlohmann::json& json, KytCinemaLensMMV950& lens);
void to_json(nlohmann::ordered_json& json, KytCinemaLensMMV950 lens);
void from_json(const nlohmann::ordered_json& json, KytCinemaLensMMV950& lens);
