#pragma once

#include <array>
#include <optional>
#include <string_view>

// The facecam bubble's outline. Raw values double as identifiers (the overlay compares them).
enum class KytFacecamShapeV1045 { freeCutout, circle, rounded };

namespace KytFacecamShapes {

inline constexpr std::array<KytFacecamShapeV1045, 3> allCases{
    KytFacecamShapeV1045::freeCutout, KytFacecamShapeV1045::circle, KytFacecamShapeV1045::rounded};

// "Cutout", "Circle", "Rounded".
std::string_view rawValue(KytFacecamShapeV1045 shape);
std::optional<KytFacecamShapeV1045> fromRawValue(std::string_view raw);
// The next case in order, wrapping round: the bubble's shape button.
KytFacecamShapeV1045 next(KytFacecamShapeV1045 shape);

}  // namespace KytFacecamShapes
