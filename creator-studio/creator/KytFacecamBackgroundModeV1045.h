#pragma once

#include <array>
#include <optional>
#include <string_view>

// What appears behind the person in the facecam.
enum class KytFacecamBackgroundModeV1045 {
    cutoutNoBackground,  // fully transparent: only the person remains
    studioBlur,          // the camera picture itself, blurred
    fullCamera,          // no segmentation: the whole camera picture
};

// Every case, in declaration order.
inline constexpr std::array<KytFacecamBackgroundModeV1045, 3> kAllFacecamBackgroundModesV1045{
    KytFacecamBackgroundModeV1045::cutoutNoBackground, KytFacecamBackgroundModeV1045::studioBlur,
    KytFacecamBackgroundModeV1045::fullCamera};

// "BG Occlusion", "BG Blur", "Full Cam".
std::string_view rawValue(KytFacecamBackgroundModeV1045 mode);
std::optional<KytFacecamBackgroundModeV1045> facecamBackgroundModeFromRawValue(
    std::string_view raw);
