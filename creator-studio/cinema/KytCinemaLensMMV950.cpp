/*
 * Holds the optical figures of each lens and its JSON form. The focal length in millimetres from
 * rawValue is the key to the rest: fromRawValue searches by it, the field of view is computed from
 * it, and JSON stores it. Both JSON flavours share one decoding template, so they accept and
 * reject the same input.
 */
#include "cinema/KytCinemaLensMMV950.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "cinema/KytVirtualCinematographerV950.h"

namespace KytCinemaLensMMV950s {

float rawValue(KytCinemaLensMMV950 lens) {
    switch (lens) {
        case KytCinemaLensMMV950::wide24mm:
            return 24.0f;
        case KytCinemaLensMMV950::cinema35mm:
            return 35.0f;
        case KytCinemaLensMMV950::standard50mm:
            return 50.0f;
        case KytCinemaLensMMV950::portrait85mm:
            return 85.0f;
    }
    // Reached only by a value cast from outside the enumerators; such a value has no focal length.
    return 0.0f;
}

std::optional<KytCinemaLensMMV950> fromRawValue(float millimetres) {
    for (const auto lens : allCases) {
        // Exact float comparison works because these whole numbers are represented without
        // rounding; NaN equals nothing and so finds no lens.
        if (rawValue(lens) == millimetres) return lens;
    }
    return std::nullopt;
}

// A separate table, not derived from rawValue, so a new lens needs an entry in both.
float focalLengthMeters(KytCinemaLensMMV950 lens) {
    switch (lens) {
        case KytCinemaLensMMV950::wide24mm:
            return 0.024f;
        case KytCinemaLensMMV950::cinema35mm:
            return 0.035f;
        case KytCinemaLensMMV950::standard50mm:
            return 0.05f;
        case KytCinemaLensMMV950::portrait85mm:
            return 0.085f;
    }
    return 0.0f;
}

float fStopAperture(KytCinemaLensMMV950 lens) {
    switch (lens) {
        case KytCinemaLensMMV950::wide24mm:
            return 4.0f;
        case KytCinemaLensMMV950::cinema35mm:
            return 2.0f;
        case KytCinemaLensMMV950::standard50mm:
            return 1.4f;
        case KytCinemaLensMMV950::portrait85mm:
            return 1.2f;
    }
    return 0.0f;
}

float verticalFOVDegrees(KytCinemaLensMMV950 lens) {
    // For 50 mm: atan(24 / 100) is about 0.2355 rad, which doubles to roughly 27 degrees.
    const float halfAngle = std::atan(24.0f / (2.0f * rawValue(lens)));
    return 2.0f * halfAngle * 180.0f / KytVirtualCinematographerV950::pi;
}

}  // namespace KytCinemaLensMMV950s

namespace {

template <typename Json>
void decodeLens(const Json& json, KytCinemaLensMMV950& lens) {
    if (!json.is_number()) {
        throw Json::type_error::create(302, "lens must be a focal length number", &json);
    }
    const auto parsed = KytCinemaLensMMV950s::fromRawValue(json.template get<float>());
    if (!parsed) throw Json::type_error::create(302, "no lens has this focal length", &json);
    // Assigned only after both checks, so a throw leaves the caller's lens as it was.
    lens = *parsed;
}

}  // namespace

void to_json(nlohmann::json& json, KytCinemaLensMMV950 lens) {
    json = KytCinemaLensMMV950s::rawValue(lens);
}
void from_json(const nlohmann::json& json, KytCinemaLensMMV950& lens) { decodeLens(json, lens); }
void to_json(nlohmann::ordered_json& json, KytCinemaLensMMV950 lens) {
    json = KytCinemaLensMMV950s::rawValue(lens);
}
void from_json(const nlohmann::ordered_json& json, KytCinemaLensMMV950& lens) {
    decodeLens(json, lens);
}
