/*
 * Maps each background mode to its fixed text and back, with rawValue() as the single table for
 * both directions.
 */
#include "creator/KytFacecamBackgroundModeV1045.h"

std::string_view rawValue(KytFacecamBackgroundModeV1045 mode) {
    switch (mode) {
        case KytFacecamBackgroundModeV1045::cutoutNoBackground:
            return "BG Occlusion";
        case KytFacecamBackgroundModeV1045::studioBlur:
            return "BG Blur";
        case KytFacecamBackgroundModeV1045::fullCamera:
            return "Full Cam";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return {};
}

std::optional<KytFacecamBackgroundModeV1045> facecamBackgroundModeFromRawValue(
    std::string_view raw) {
    // The match is exact, including case: "BG Blur" finds studioBlur, "bg blur" finds nothing.
    for (const auto mode : kAllFacecamBackgroundModesV1045) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}
