/*
 * Decodes the primary image of a HEIF-family file to interleaved RGBA with libheif and hands out
 * libheif's own pixel buffer rather than a copy. Sizes are checked before decoding, then the
 * colour description is stored as an ICC profile, either the embedded one or one built from nclx
 * values. The pixels are not converted here. One heap object holds the libheif handles, and on
 * success it passes to the picture, whose release callback frees it.
 */
#include <lcms2.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/artwork/ArtworkDecoders.h"
#include "engine/artwork/LaunchScreenArtwork.h"

namespace vistrel::artwork {
namespace {

// Owns the three libheif objects and frees them in reverse order of creation. Members still null
// are skipped, so a decode that stops halfway can be dropped at any step.
struct HeifResources {
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    ~HeifResources() {
        if (image) heif_image_release(image);
        if (handle) heif_image_handle_release(handle);
        if (context) heif_context_free(context);
    }
};

// Phones describe their HEIF colours by primaries and transfer curve (nclx) rather than by an ICC
// profile. Other primaries with the sRGB curve (a Display P3 photo) become an ICC profile of
// those primaries; BT.709 primaries are sRGB already, and other curves are left alone.
std::vector<std::uint8_t> nclxProfile(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
        return {};
    std::vector<std::uint8_t> bytes;
    // An empty result means the picture is taken as sRGB, which is also what unspecified primaries
    // get.
    if (nclx->transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1 &&
        nclx->color_primaries != heif_color_primaries_ITU_R_BT_709_5 &&
        nclx->color_primaries != heif_color_primaries_unspecified) {
        const cmsCIExyY white{nclx->color_primary_white_x, nclx->color_primary_white_y, 1.0};
        const cmsCIExyYTRIPLE primaries{
            {nclx->color_primary_red_x, nclx->color_primary_red_y, 1.0},
            {nclx->color_primary_green_x, nclx->color_primary_green_y, 1.0},
            {nclx->color_primary_blue_x, nclx->color_primary_blue_y, 1.0}};
        // Parametric type 4 takes gamma, a, b, c, d: (a*x + b)^gamma from d upwards and c*x below
        // it. A sample of 0.5 becomes about 0.214, while 0.04 is on the straight part and becomes
        // about 0.0031.
        const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE profile = curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
        cmsUInt32Number size = 0;
        // Saving to a null buffer only reports the size; the second call writes the bytes.
        if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
            bytes.resize(size);
            if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
        }
        if (profile) cmsCloseProfile(profile);
        if (curve) cmsFreeToneCurve(curve);
    }
    heif_nclx_color_profile_free(nclx);
    return bytes;
}
}  // namespace

bool decodeHeif(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out,
                std::string& why) {
    const auto heifFailed = [&](const heif_error& error) {
        return refuse(why, std::string("cannot be decoded (libheif: ") +
                               (error.message ? error.message : "unknown error") + ")");
    };
    // Until release() near the end, every return frees whatever has been opened so far.
    auto resources = std::make_unique<HeifResources>();
    resources->context = heif_context_alloc();
    if (!resources->context) return refuse(why, "cannot start the HEIF decoder");
    heif_context_set_maximum_image_size_limit(resources->context,
                                              LaunchScreenArtwork::kMaxSourceSide);
    // The context reads straight from the caller's bytes, so they must stay valid until decoding
    // is done.
    if (const heif_error error =
            heif_context_read_from_memory_without_copy(resources->context, bytes, size, nullptr);
        error.code != heif_error_Ok)
        return heifFailed(error);
    if (const heif_error error =
            heif_context_get_primary_image_handle(resources->context, &resources->handle);
        error.code != heif_error_Ok)
        return heifFailed(error);
    heif_image_handle* handle = resources->handle;
    // The first pair is the size after the file's rotations and crops, the second the size as
    // stored. Decoding ignores those transformations, so the stored size is the one that gets
    // allocated.
    for (const auto& problem :
         {sizeProblem(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)),
          sizeProblem(heif_image_handle_get_ispe_width(handle),
                      heif_image_handle_get_ispe_height(handle))})
        if (!problem.empty()) return refuse(why, problem);
    const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle);
    if (profileType == heif_color_profile_type_prof ||
        profileType == heif_color_profile_type_rICC) {
        const std::size_t profileSize = heif_image_handle_get_raw_color_profile_size(handle);
        // An oversized or unreadable profile does not fail the picture; iccProfile just stays
        // empty.
        if (profileSize > 0 && profileSize <= kMaxProfileBytes) {
            out.iccProfile.resize(profileSize);
            if (heif_image_handle_get_raw_color_profile(handle, out.iccProfile.data()).code !=
                heif_error_Ok)
                out.iccProfile.clear();
        }
    } else {
        out.iccProfile = nclxProfile(handle);
    }
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (!options) return refuse(why, "does not fit in memory");
    options->ignore_transformations = 1;  // the picture is used as stored
    const heif_error error = heif_decode_image(handle, &resources->image, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGBA, options);
    heif_decoding_options_free(options);
    if (error.code != heif_error_Ok) return heifFailed(error);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(resources->image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(resources->image, heif_channel_interleaved);
    const int height = heif_image_get_height(resources->image, heif_channel_interleaved);
    // Rows may be padded, so the stride can exceed width * 4, but a smaller one could not hold
    // RGBA.
    if (!plane || !acceptableSize(width, height) || stride < width * 4)
        return refuse(why, "cannot be decoded (libheif gave no usable picture)");
    out.width = width;
    out.height = height;
    out.pixels = plane;
    out.stride = static_cast<std::size_t>(stride);
    // The plane belongs to the heif_image, so the resources must live as long as out.pixels is
    // used.
    out.owner = resources.release();
    out.release = [](void* owner, std::uint8_t*) { delete static_cast<HeifResources*>(owner); };
    return true;
}
bool isHeifFamily(const std::uint8_t* bytes, std::size_t size) {
    if (size < 12) return false;
    // The file type is recognised from the leading bytes, so capping the length at 1 MiB loses
    // nothing and keeps the cast to int in range.
    const int length = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    return heif_check_filetype(bytes, length) == heif_filetype_yes_supported;
}
}  // namespace vistrel::artwork
