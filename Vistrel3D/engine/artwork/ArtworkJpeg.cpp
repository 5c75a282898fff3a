#include "engine/artwork/ArtworkDecoders.h"

// jerror.h's message codes depend on the library version jpeglib.h declares: keep this order
// (clang-format would sort them into one block).
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <lcms2.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "engine/artwork/LaunchScreenArtwork.h"

namespace vistrel::artwork {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back here.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool damaged = false;
    bool truncated = false;
    char message[JMSG_LENGTH_MAX] = {};
};

// CMYK samples (inverted, as Adobe's writers store them, when `inverted`) become RGBA, in place:
// through the picture's own CMYK profile when it has one, else by the plain complement formula.
void cmykToRgba(std::uint8_t* pixels, std::size_t pixelCount, bool inverted,
                const std::vector<std::uint8_t>& icc) {
    cmsHTRANSFORM transform = nullptr;
    if (!icc.empty()) {
        cmsHPROFILE source =
            cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
        if (source && cmsGetColorSpace(source) == cmsSigCmykData) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            if (srgb) {
                transform = cmsCreateTransform(source, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                               srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
                cmsCloseProfile(srgb);
            }
        }
        if (source) cmsCloseProfile(source);
    }
    if (transform) {
        cmsDoTransform(transform, pixels, pixels, static_cast<cmsUInt32Number>(pixelCount));
        cmsDeleteTransform(transform);
        for (std::size_t i = 0; i < pixelCount; ++i) pixels[i * 4 + 3] = 255;
        return;
    }
    for (std::size_t i = 0; i < pixelCount; ++i) {
        std::uint8_t* p = pixels + i * 4;
        unsigned ink[4];
        for (int c = 0; c < 4; ++c) ink[c] = inverted ? 255u - p[c] : p[c];
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(((255 - ink[c]) * (255 - ink[3]) + 127) / 255);
        p[3] = 255;
    }
}
}  // namespace

bool decodeJpeg(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out,
                std::string& why) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr common) {
        auto* self = reinterpret_cast<JpegErrors*>(common->err);
        common->err->format_message(common, self->message);
        std::longjmp(self->jump, 1);
    };
    // Warnings are about damaged data (a truncated file is filled with grey): such a picture is
    // refused like any other corrupt one. Stray bytes between segments are harmless, and so is a
    // broken colour profile, which is then ignored.
    errors.manager.emit_message = [](j_common_ptr common, int level) {
        auto* self = reinterpret_cast<JpegErrors*>(common->err);
        const int code = common->err->msg_code;
        if (level >= 0 || code == JWRN_EXTRANEOUS_DATA || code == JWRN_BOGUS_ICC) return;
        if (code == JWRN_JPEG_EOF) self->truncated = true;
        if (!self->damaged) common->err->format_message(common, self->message);
        self->damaged = true;
    };
    std::uint8_t* volatile pixels = nullptr;
    if (setjmp(errors.jump)) {
        // A size read before the data ran out or went wrong is the more useful complaint.
        const std::string problem =
            info.image_width > 0 ? sizeProblem(info.image_width, info.image_height) : "";
        jpeg_destroy_decompress(&info);
        delete[] pixels;
        if (!problem.empty()) return refuse(why, problem);
        if (errors.truncated || errors.manager.msg_code == JERR_INPUT_EOF)
            return refuse(why, "is truncated");
        return refuse(why, std::string("is a damaged JPEG file (libjpeg: ") + errors.message + ")");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);  // where an ICC profile travels
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return refuse(why, "is a JPEG file without a picture");
    }
    if (auto problem = sizeProblem(info.image_width, info.image_height); !problem.empty()) {
        jpeg_destroy_decompress(&info);
        return refuse(why, problem);
    }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&info, &icc, &iccLength)) {
        if (iccLength <= kMaxProfileBytes) out.iccProfile.assign(icc, icc + iccLength);
        std::free(icc);
    }
    // Print-ready CMYK (and its YCCK transform) is decoded to CMYK and converted here; libjpeg
    // converts everything else (RGB, YCbCr, greyscale) itself.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (!cmyk && info.jpeg_color_space != JCS_RGB && info.jpeg_color_space != JCS_YCbCr &&
        info.jpeg_color_space != JCS_GRAYSCALE) {
        const int components = info.num_components;
        jpeg_destroy_decompress(&info);
        return refuse(why, "uses a colour model this reader does not know (" +
                               std::to_string(components) + " components)");
    }
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // A photo far larger than the texture is decoded at 1/2, 1/4 or 1/8 scale (by the DCT itself),
    // never below the texture's size on either side, so the texture's size is still the one its
    // own size gives.
    const int storedWidth = static_cast<int>(info.image_width),
              storedHeight = static_cast<int>(info.image_height);
    const auto [textureWidth, textureHeight] =
        LaunchScreenArtwork::textureSize(storedWidth, storedHeight);
    unsigned denominator = 1;
    while (denominator < 8 &&
           (storedWidth + 2 * denominator - 1) / (2 * denominator) >=
               static_cast<unsigned>(textureWidth) &&
           (storedHeight + 2 * denominator - 1) / (2 * denominator) >=
               static_cast<unsigned>(textureHeight))
        denominator *= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
    pixels = new (std::nothrow) std::uint8_t[stride * info.output_height];
    if (!pixels) {
        const int width = static_cast<int>(info.output_width),
                  height = static_cast<int>(info.output_height);
        jpeg_destroy_decompress(&info);
        return refuse(why, "does not fit in memory (" + dimensions(width, height) + ")");
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + info.output_scanline * stride;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    }
    const bool complete = info.output_scanline == info.output_height;
    if (complete) jpeg_finish_decompress(&info);
    const int width = static_cast<int>(info.output_width),
              height = static_cast<int>(info.output_height);
    const bool inverted = info.saw_Adobe_marker;
    jpeg_destroy_decompress(&info);
    if (!complete || errors.damaged) {
        delete[] pixels;
        if (!complete || errors.truncated) return refuse(why, "is truncated");
        return refuse(why, std::string("is a damaged JPEG file (libjpeg: ") + errors.message + ")");
    }
    if (cmyk) {
        cmykToRgba(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                   inverted, out.iccProfile);
        out.iccProfile.clear();  // its colours are sRGB now
    }
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    out.stride = stride;
    out.release = [](void*, std::uint8_t* p) { delete[] p; };
    return true;
}
}  // namespace vistrel::artwork
