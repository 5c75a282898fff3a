/*
 * Converts a decoded picture's RGBA pixels to sRGB in place with Little CMS, using the ICC profile
 * its decoder stored beside them. Each early return leaves the pixels untouched, which amounts to
 * taking them as sRGB.
 */
#include <lcms2.h>

#include <algorithm>
#include <new>

#include "engine/artwork/ArtworkDecoders.h"
#include "engine/artwork/LaunchScreenArtwork.h"

namespace vistrel::artwork {

// iccProfile stays set afterwards, so a second call on the same picture would convert its pixels
// twice.
void convertToSrgb(DecodedPicture& picture) {
    const std::vector<std::uint8_t>& icc = picture.iccProfile;
    if (icc.empty() || icc.size() > kMaxProfileBytes) return;
    cmsHPROFILE source =
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!source) return;
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(source) == cmsSigRgbData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb) {
            transform = cmsCreateTransform(source, TYPE_RGBA_8, srgb, TYPE_RGBA_8,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
            cmsCloseProfile(srgb);
        }
    }
    // A finished transform no longer needs its profiles, so both can be closed before it runs.
    cmsCloseProfile(source);
    if (!transform) return;
    const auto stride = static_cast<cmsUInt32Number>(picture.stride);
    cmsDoTransformLineStride(transform, picture.pixels, picture.pixels,
                             static_cast<cmsUInt32Number>(picture.width),
                             static_cast<cmsUInt32Number>(picture.height), stride, stride, 0, 0);
    cmsDeleteTransform(transform);
}

}  // namespace vistrel::artwork
