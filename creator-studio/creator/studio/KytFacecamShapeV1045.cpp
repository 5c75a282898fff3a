/*
 * Maps each bubble outline to its text and back, matching texts exactly, and steps through the
 * outlines in a ring.
 */
#include "studio/KytFacecamShapeV1045.h"

namespace KytFacecamShapes {

std::string_view rawValue(KytFacecamShapeV1045 shape) {
    switch (shape) {
        case KytFacecamShapeV1045::freeCutout:
            return "Cutout";
        case KytFacecamShapeV1045::circle:
            return "Circle";
        case KytFacecamShapeV1045::rounded:
            return "Rounded";
    }
    return "Cutout";
}

std::optional<KytFacecamShapeV1045> fromRawValue(std::string_view raw) {
    for (const auto shape : allCases) {
        if (rawValue(shape) == raw) return shape;
    }
    return std::nullopt;
}

KytFacecamShapeV1045 next(KytFacecamShapeV1045 shape) {
    // Relies on allCases keeping the enum's order; rounded gives (2 + 1) % 3 = 0, so freeCutout
    // follows.
    return allCases[(static_cast<std::size_t>(shape) + 1) % allCases.size()];
}

}  // namespace KytFacecamShapes
