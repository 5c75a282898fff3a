#pragma once

#include <cstdint>
#include <optional>

#include "creator/BgraFrame.h"
#include "creator/KytFacecamBackgroundModeV1045.h"
#include "creator/PersonSegmenter.h"

namespace quorvex::creator {

// Gaussian sigma of the studio blur, in camera pixels.
inline constexpr double kStudioBlurSigma = 14.0;

// How one frame was made, for timings and tests.
struct FacecamFrameReport {
    bool segmentationRan = false;
    bool segmented = false;  // a mask was used; false: the camera picture was delivered
};

// One facecam frame from one opaque camera picture: fullCamera delivers the picture; the other
// modes segment the unmirrored picture and blend it over transparency or its own blur with the
// mask scaled to the picture. A picture the segmenter cannot handle (or a null segmenter) is
// delivered unsegmented. Mirroring flips picture and mask together. Output premultiplied BGRA.
BgraFrame composeFacecamFrame(const BgraFrame& camera, KytFacecamBackgroundModeV1045 mode,
                              bool mirrored, PersonSegmenter* segmenter,
                              FacecamFrameReport* report = nullptr);

// The mask-weighted mix: out = input * m + background * (1 - m) per premultiplied channel, m =
// mask / 255. `background` null means fully transparent. `mask` holds one byte per pixel of
// `input` (row stride input.width). All three share input's size.
BgraFrame blendWithMask(const BgraFrame& input, const BgraFrame* background,
                        const std::uint8_t* mask);

// The picture clamped at its edges and blurred with a Gaussian of kStudioBlurSigma.
BgraFrame studioBlur(const BgraFrame& picture);

// The picture flipped left to right.
BgraFrame mirroredHorizontally(const BgraFrame& picture);

}  // namespace quorvex::creator
