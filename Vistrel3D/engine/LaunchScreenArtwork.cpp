/*
 * Turns the bytes of an encoded picture into premultiplied RGBA whose sides are clamped to a fixed
 * range. decodeFile loads a file and hands it to decode, which picks a decoder from the leading
 * bytes; that decoder fills a DecodedPicture with straight RGBA, plus a colour profile where it
 * finds one. The order after that matters: colours become sRGB while still straight, are then
 * multiplied by alpha, and only then are copied or resampled. A refused picture gives null, while
 * an unusable colour profile merely leaves the colours as they are. builtInShowcase bypasses all
 * this and computes its pixels.
 */
#include "engine/LaunchScreenArtwork.h"

// jerror.h's message codes depend on the library version jpeglib.h declares: keep this order.
#include <jpeglib.h>

#include <jerror.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#define STBI_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

namespace {

// Straight RGBA of the source picture, before scaling.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    // Rows run from the top, four bytes per pixel. The memory belongs to whichever library decoded
    // it and stays writable, because decode converts and premultiplies it in place.
    std::uint8_t* pixels = nullptr;
    // Bytes from one row to the next. It can exceed width * 4, as HEIF planes may be padded, so
    // rows must be stepped by this and not by the width.
    std::size_t stride = 0;
    // How to give the pixels back. Each decoder sets the function that matches its allocator,
    // since WebPFree, stbi_image_free and delete[] are not interchangeable. Null means there is
    // nothing to free.
    void (*release)(void*, std::uint8_t*) = nullptr;
    // The library object that the pixels live in, when they are not an allocation of their own:
    // the animation decoder for WebP, HeifResources for HEIF. Null otherwise.
    void* owner = nullptr;
    std::vector<std::uint8_t> iccProfile;  // the embedded colour profile, if any

    DecodedPicture() = default;
    // A copy would release the same pixels a second time.
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;
    ~DecodedPicture() {
        if (release) release(owner, pixels);
    }
};

// 16,777,216 pixels, which is 64 MiB at four bytes each.
constexpr std::int64_t kMaxGifPixels = 4096LL * 4096LL;
// Real profiles are a few kilobytes (a few hundred with large lookup tables); anything bigger is
// ignored rather than parsed.
constexpr std::size_t kMaxProfileBytes = 4u << 20;

// PNG stores lengths with the high byte first: 00 00 01 00 is 256. Widening each byte before its
// shift keeps a high byte of 0x80 or more out of the sign bit of an int.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The profile of a PNG's iCCP chunk (keyword, NUL, method 0, zlib stream), inflated; empty when
// there is none, the picture declares itself sRGB, or the chunk is damaged or too large.
std::vector<std::uint8_t> pngProfile(const std::uint8_t* bytes, std::size_t size) {
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, hence 12 bytes beyond the data.
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint32_t length = bigEndian32(bytes + at);
        const std::uint8_t* type = bytes + at + 4;
        // The loop condition guarantees size - at - 12 cannot wrap below zero. Comparing this way
        // round also avoids adding an arbitrary 32-bit length to a position.
        if (length > size - at - 12) return {};
        const std::uint8_t* data = type + 4;
        // A profile has to precede the image data, so reaching IDAT settles that there is none.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0 ||
            std::memcmp(type, "sRGB", 4) == 0)
            return {};
        if (std::memcmp(type, "iCCP", 4) == 0) {
            const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, length));
            // The method byte must lie inside the chunk: with the NUL as its last byte, nul + 2 is
            // one past the end and the chunk is refused before nul[1] is read.
            if (!nul || nul + 2 > data + length || nul[1] != 0) return {};
            z_stream stream{};
            if (inflateInit(&stream) != Z_OK) return {};
            stream.next_in = const_cast<std::uint8_t*>(nul + 2);
            stream.avail_in = static_cast<uInt>(data + length - (nul + 2));
            std::vector<std::uint8_t> profile;
            int status = Z_OK;
            // Inflates in 16 KiB pieces until the stream ends or fails. Since the size is checked
            // before each append, a small chunk that expands enormously stops at kMaxProfileBytes
            // instead of filling memory.
            while (status == Z_OK) {
                std::uint8_t chunk[16384];
                stream.next_out = chunk;
                stream.avail_out = sizeof chunk;
                status = inflate(&stream, Z_NO_FLUSH);
                const std::size_t produced = sizeof chunk - stream.avail_out;
                // The zlib codes set here and below are used only to leave the loop; anything but
                // Z_STREAM_END makes the result empty.
                if (profile.size() + produced > kMaxProfileBytes) status = Z_MEM_ERROR;
                else profile.insert(profile.end(), chunk, chunk + produced);
                // Input used up with no output and no end of stream means a truncated chunk, which
                // would otherwise have nothing to end the loop.
                if (status == Z_OK && produced == 0 && stream.avail_in == 0) status = Z_BUF_ERROR;
            }
            inflateEnd(&stream);
            return status == Z_STREAM_END ? profile : std::vector<std::uint8_t>{};
        }
        // For example the header chunk, with 13 data bytes, begins at 8 and puts the next chunk at
        // 8 + 12 + 13 = 33.
        at += 12 + static_cast<std::size_t>(length);
    }
    return {};
}

// Pixels in the colour space of an RGB profile become sRGB, as drawing into a device-RGB bitmap
// would convert them. A profile that cannot be read, is not RGB or is too big is ignored: the
// picture is then taken as sRGB, as it is without one.
void convertToSrgb(DecodedPicture& picture) {
    const std::vector<std::uint8_t>& icc = picture.iccProfile;
    if (icc.empty() || icc.size() > kMaxProfileBytes) return;
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!source) return;
    cmsHTRANSFORM transform = nullptr;
    // The transform below reads its input as RGBA, so a grey or CMYK profile cannot describe these
    // pixels; transform then stays null and the picture is left untouched.
    if (cmsGetColorSpace(source) == cmsSigRgbData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb) {
            // Little CMS transforms colours only, so the flag is what carries alpha to the output.
            // The finished transform no longer needs either profile, which is why both are closed
            // before it runs.
            transform = cmsCreateTransform(source, TYPE_RGBA_8, srgb, TYPE_RGBA_8,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
            cmsCloseProfile(srgb);
        }
    }
    cmsCloseProfile(source);
    if (!transform) return;
    const auto stride = static_cast<cmsUInt32Number>(picture.stride);
    // Converts in place, with the same stride for input and output so that row padding is stepped
    // over. The pixels must still be straight: premultiplied colours would be looked up at the
    // wrong place on the profile's curves.
    cmsDoTransformLineStride(transform, picture.pixels, picture.pixels,
                             static_cast<cmsUInt32Number>(picture.width),
                             static_cast<cmsUInt32Number>(picture.height), stride, stride, 0, 0);
    cmsDeleteTransform(transform);
}

// The gate each decoder applies before it has pixels decoded. The parameters are 64-bit so that
// unsigned 32-bit sizes from the libraries keep their value and the product is formed without
// overflow.
bool acceptableSize(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= LaunchScreenArtwork::kMaxSourceSide &&
           height <= LaunchScreenArtwork::kMaxSourceSide &&
           width * height <= LaunchScreenArtwork::kMaxSourcePixels;
}

std::vector<std::uint8_t> webpProfile(const std::uint8_t* bytes, std::size_t size) {
    WebPData data{bytes, size};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return {};
    std::vector<std::uint8_t> profile;
    WebPChunkIterator chunk;
    // The flag in the file's header is tested first, then the first ICCP chunk is fetched. The
    // iterator points into the demuxer's data, so the profile is copied before either is released.
    // A failure here yields no profile and does not reject the picture.
    if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
        WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        if (chunk.chunk.size <= kMaxProfileBytes)
            profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return profile;
}

bool decodeWebP(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) return false;
    // Checked from the header alone, before the decoder allocates a canvas.
    if (!acceptableSize(features.width, features.height)) return false;
    if (!features.has_animation) {
        int width = 0, height = 0;
        std::uint8_t* pixels = WebPDecodeRGBA(bytes, size, &width, &height);
        if (!pixels) return false;
        out.width = width;
        out.height = height;
        out.pixels = pixels;
        out.stride = static_cast<std::size_t>(width) * 4;
        out.release = [](void*, std::uint8_t* p) { WebPFree(p); };
        out.iccProfile = webpProfile(bytes, size);
        return true;
    }
    // An animation: its first frame, composed onto the canvas.
    WebPData data{bytes, size};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    // Straight alpha rather than one of the premultiplied modes, because decode converts colours
    // first and premultiplies afterwards itself.
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return false;
    WebPAnimInfo info;
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // The canvas size is checked between opening the animation and composing its frame. Until
    // out.owner is set below, the decoder has to be deleted by hand on failure.
    if (!WebPAnimDecoderGetInfo(decoder, &info) ||
        !acceptableSize(info.canvas_width, info.canvas_height) ||
        !WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
        WebPAnimDecoderDelete(decoder);
        return false;
    }
    out.width = static_cast<int>(info.canvas_width);
    out.height = static_cast<int>(info.canvas_height);
    out.pixels = frame;  // owned by the decoder
    out.stride = static_cast<std::size_t>(out.width) * 4;
    // Deleting the decoder frees the frame, so it must live as long as the picture does.
    out.owner = decoder;
    out.release = [](void* owner, std::uint8_t*) {
        WebPAnimDecoderDelete(static_cast<WebPAnimDecoder*>(owner));
    };
    out.iccProfile = webpProfile(bytes, size);
    return true;
}

// Keeps the three libheif objects together so that one deletion releases them, in the reverse of
// the order they were obtained. Members still null are skipped, which lets decodeHeif return early
// at any step.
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
    if (nclx->transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1 &&
        nclx->color_primaries != heif_color_primaries_ITU_R_BT_709_5 &&
        nclx->color_primaries != heif_color_primaries_unspecified) {
        const cmsCIExyY white{nclx->color_primary_white_x, nclx->color_primary_white_y, 1.0};
        const cmsCIExyYTRIPLE primaries{
            {nclx->color_primary_red_x, nclx->color_primary_red_y, 1.0},
            {nclx->color_primary_green_x, nclx->color_primary_green_y, 1.0},
            {nclx->color_primary_blue_x, nclx->color_primary_blue_y, 1.0}};
        // Parameters of Little CMS's curve type 4: gamma, a, b, c and d, where y = (a * x + b) ^
        // gamma from d upwards and y = c * x below it. For x = 0.5 that is (0.555 / 1.055) ^ 2.4,
        // about 0.214.
        const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
        // One curve serves red, green and blue. The profile takes its own copies, so the curve is
        // freed once, after the profile.
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE profile = curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
        cmsUInt32Number size = 0;
        // The first call, without a buffer, only reports the size needed; the second writes the
        // bytes. If that fails the result is empty and the colours are taken as sRGB.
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

bool decodeHeif(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out) {
    auto resources = std::make_unique<HeifResources>();
    resources->context = heif_context_alloc();
    if (!resources->context) return false;
    heif_context_set_maximum_image_size_limit(resources->context,
                                              LaunchScreenArtwork::kMaxSourceSide);
    // The context refers to the caller's bytes instead of copying them, so they must stay valid
    // while it is in use. They do, as decode destroys the picture before it returns.
    if (heif_context_read_from_memory_without_copy(resources->context, bytes, size, nullptr).code !=
        heif_error_Ok)
        return false;
    if (heif_context_get_primary_image_handle(resources->context, &resources->handle).code !=
        heif_error_Ok)
        return false;
    heif_image_handle* handle = resources->handle;
    // The first pair is the size after the file's own rotations and crops, the ispe pair the size
    // as stored. Decoding ignores those transformations, so a small crop must not let an oversized
    // stored picture through.
    if (!acceptableSize(heif_image_handle_get_width(handle),
                        heif_image_handle_get_height(handle)) ||
        !acceptableSize(heif_image_handle_get_ispe_width(handle),
                        heif_image_handle_get_ispe_height(handle)))
        return false;
    const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle);
    if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC) {
        const std::size_t profileSize = heif_image_handle_get_raw_color_profile_size(handle);
        // An ICC profile that is empty, too large or unreadable leaves iccProfile empty; nclx is
        // consulted only when the file has no ICC profile at all.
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
    if (!options) return false;
    options->ignore_transformations = 1;  // the picture is used as stored
    const heif_error error = heif_decode_image(handle, &resources->image, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGBA, options);
    heif_decoding_options_free(options);
    if (error.code != heif_error_Ok) return false;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(resources->image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(resources->image, heif_channel_interleaved);
    const int height = heif_image_get_height(resources->image, heif_channel_interleaved);
    // The plane's real size is checked again, since this is what later loops walk over. A stride
    // shorter than a row of RGBA would make them run past the rows.
    if (!plane || !acceptableSize(width, height) || stride < width * 4) return false;
    out.width = width;
    out.height = height;
    out.pixels = plane;
    out.stride = static_cast<std::size_t>(stride);
    // Ownership passes to the picture only after the last check that can fail; before this point
    // the unique_ptr frees everything on return.
    out.owner = resources.release();
    out.release = [](void* owner, std::uint8_t*) { delete static_cast<HeifResources*>(owner); };
    return true;
}

bool decodePng(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
    // The header has been read but no pixels yet, so an oversized picture costs no pixel buffer.
    // On this path the reader's state still exists and has to be freed here.
    if (!acceptableSize(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    // A failed allocation gives null rather than an exception, which would leave without freeing
    // the reader's state.
    auto* pixels = new (std::nothrow) std::uint8_t[stride * image.height];
    if (!pixels) {
        png_image_free(&image);
        return false;
    }
    if (!png_image_finish_read(&image, nullptr, pixels, static_cast<png_int_32>(stride), nullptr)) {
        delete[] pixels;
        return false;  // the reader has freed its state
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels = pixels;
    out.stride = stride;
    out.release = [](void*, std::uint8_t* p) { delete[] p; };
    out.iccProfile = pngProfile(bytes, size);
    return true;
}

// libjpeg reports errors by calling error_exit, which must not return: it jumps back here.
struct JpegErrors {
    // Must stay the first member: the callbacks get a pointer to the manager and cast it to
    // JpegErrors to reach the other two.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // Set by emit_message, which has to return to the library; decoding therefore carries on and
    // decodeJpeg looks at the flag at the end.
    bool damaged = false;
};

bool decodeJpeg(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    // Fills in the library's default handlers, so it has to come before the two replacements
    // below.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    };
    // Warnings are about damaged data (a truncated file is filled with grey): such a picture is
    // refused like any other corrupt one. Stray bytes between segments are harmless, and so is a
    // broken colour profile, which is then ignored.
    errors.manager.emit_message = [](j_common_ptr common, int level) {
        // Negative levels are warnings; the others are trace messages and are dropped. Replacing
        // the handler also keeps the library from printing warnings.
        if (level < 0 && common->err->msg_code != JWRN_EXTRANEOUS_DATA &&
            common->err->msg_code != JWRN_BOGUS_ICC)
            reinterpret_cast<JpegErrors*>(common->err)->damaged = true;
    };
    // The pointer itself is volatile because it changes after setjmp; without that its value would
    // be indeterminate after the jump, and the delete[] there could miss the buffer or free
    // garbage.
    std::uint8_t* volatile pixels = nullptr;
    // Set before the decompressor is created, as creating it can already report an error. Library
    // errors from here on land in this branch, where deleting a null pixels is harmless.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        delete[] pixels;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    // Markers are discarded unless requested, so this must precede jpeg_read_header for
    // jpeg_read_icc_profile to find anything.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);  // where an ICC profile travels
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !acceptableSize(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    // Joins the profile from its APP2 segments into a block obtained with malloc, hence std::free
    // and not delete[].
    if (jpeg_read_icc_profile(&info, &icc, &iccLength)) {
        if (iccLength <= kMaxProfileBytes) out.iccProfile.assign(icc, icc + iccLength);
        std::free(icc);
    }
    // Has to be set between reading the header and starting decompression. The alpha bytes come
    // out as 255, so the premultiplying loop in decode skips these pixels.
    info.out_color_space = JCS_EXT_RGBA;
    // A photo far larger than the texture is decoded at 1/2, 1/4 or 1/8 scale (by the DCT itself),
    // never below the texture's size on either side, so the texture's size is still the one its
    // own size gives.
    const int storedWidth = static_cast<int>(info.image_width),
              storedHeight = static_cast<int>(info.image_height);
    // The same clamp decode applies later. A side below kMinSide is clamped upwards, which makes
    // the loop below stop at once: a picture that must be enlarged is not reduced first.
    const int textureWidth = std::clamp(storedWidth, LaunchScreenArtwork::kMinSide,
                                        LaunchScreenArtwork::kMaxSide),
              textureHeight = std::clamp(storedHeight, LaunchScreenArtwork::kMinSide,
                                         LaunchScreenArtwork::kMaxSide);
    unsigned denominator = 1;
    // Tries the next halving and accepts it only if both sides, rounded up as libjpeg rounds them,
    // still reach the target. For a stored width of 4100 and a target of 1000 the candidates are
    // 2050, 1025 and 513, so the width alone would allow 1/4 but not 1/8.
    while (denominator < 8 &&
           (storedWidth + 2 * denominator - 1) / (2 * denominator) >=
               static_cast<unsigned>(textureWidth) &&
           (storedHeight + 2 * denominator - 1) / (2 * denominator) >=
               static_cast<unsigned>(textureHeight))
        denominator *= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    jpeg_start_decompress(&info);
    // The output size is the scaled one and is known only once decompression has started.
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
    pixels = new std::uint8_t[stride * info.output_height];
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + info.output_scanline * stride;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    }
    const bool complete = info.output_scanline == info.output_height;
    // Finishing is an error while rows are outstanding, so an incomplete picture goes straight to
    // destruction. Finishing also reads on to the end marker and can raise a warning, which is why
    // damaged is tested after it.
    if (complete) jpeg_finish_decompress(&info);
    const int width = static_cast<int>(info.output_width),
              height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    if (!complete || errors.damaged) {
        delete[] pixels;
        return false;
    }
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    out.stride = stride;
    out.release = [](void*, std::uint8_t* p) { delete[] p; };
    return true;
}

// BMP stores the low byte first, so the loop runs from the last byte down: 36 04 gives 0x0436, or
// 1078. Works for up to four bytes.
std::uint32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// stb reads past the end of a BMP as zeros; a file too short for its uncompressed rows is
// truncated and refused before anything is allocated.
bool bmpHoldsItsRows(const std::uint8_t* bytes, std::size_t size) {
    // 26 bytes cover the last field of the short header, read at offset 24. True here means only
    // that there is no objection; stb still judges the file.
    if (size < 26 || bytes[0] != 'B' || bytes[1] != 'M') return true;  // not a BMP
    const std::uint32_t offset = littleEndian(bytes + 10, 4);
    const std::uint32_t headerSize = littleEndian(bytes + 14, 4);
    std::int64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0;
    // The 12-byte header holds unsigned 16-bit sizes and no compression field. The longer ones
    // hold signed 32-bit sizes, and their compression field ends at byte 34.
    if (headerSize == 12) {
        width = littleEndian(bytes + 18, 2);
        height = littleEndian(bytes + 20, 2);
        bitsPerPixel = littleEndian(bytes + 24, 2);
    } else {
        if (size < 34) return false;
        width = static_cast<std::int32_t>(littleEndian(bytes + 18, 4));
        height = static_cast<std::int32_t>(littleEndian(bytes + 22, 4));
        bitsPerPixel = littleEndian(bytes + 28, 2);
        compression = littleEndian(bytes + 30, 4);
    }
    // Compression 3 only adds colour masks; its rows are stored as plainly as those of 0, so the
    // length test applies to both.
    if (compression != 0 && compression != 3) return true;  // stb refuses compressed BMPs itself
    // A negative height marks rows stored from the top down. Negating in 64 bits holds even for
    // the smallest 32-bit value.
    height = height < 0 ? -height : height;
    if (!acceptableSize(width, height) || bitsPerPixel <= 0 || bitsPerPixel > 32) return false;
    // Rows are padded to whole 4-byte units. Five pixels of 24 bits are 120 bits: (120 + 31) / 32
    // = 4 units, or 16 bytes for 15 bytes of colour.
    const std::int64_t rowBytes = (bitsPerPixel * width + 31) / 32 * 4;
    return static_cast<std::int64_t>(size) >= static_cast<std::int64_t>(offset) + rowBytes * height;
}

bool decodeWithStb(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out) {
    // stb takes the length as an int, so a larger size would not survive the cast below.
    if (size > static_cast<std::size_t>(INT32_MAX)) return false;
    const int length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    // Reads the header only, which lets the size tests run before stb allocates pixels.
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) return false;
    if (!acceptableSize(width, height) || !bmpHoldsItsRows(bytes, size)) return false;
    // stb clears a GIF's canvas, its background and history before decoding a byte of it, so a
    // header alone would cost that much memory: GIFs are held to 16 Mpx.
    const bool gif = size >= 3 && std::equal(bytes, bytes + 3, "GIF");
    if (gif && static_cast<std::int64_t>(width) * height > kMaxGifPixels) return false;
    // The final 4 asks for RGBA whatever the file holds; channels merely reports the file's own
    // count.
    std::uint8_t* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
    if (!pixels) return false;
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    out.stride = static_cast<std::size_t>(width) * 4;
    out.release = [](void*, std::uint8_t* p) { stbi_image_free(p); };
    // The load wrote width and height again, so they are tested again. If this fails, the picture
    // already owns the pixels and its destructor frees them.
    return acceptableSize(width, height);
}

bool isHeifFamily(const std::uint8_t* bytes, std::size_t size) {
    if (size < 12) return false;
    // The file type is told from the first bytes, so the length is capped at 1 MiB, which also
    // keeps the cast to int in range.
    const int length = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    // Only a type this libheif can decode counts; others fall through to decodeWithStb.
    return heif_check_filetype(bytes, length) == heif_filetype_yes_supported;
}

bool isWebP(const std::uint8_t* bytes, std::size_t size) {
    // Bytes 4 to 7 hold the container's length and are not compared.
    return size >= 12 && std::equal(bytes, bytes + 4, "RIFF") &&
           std::equal(bytes + 8, bytes + 12, "WEBP");
}

}  // namespace

// A fixed 256 x 160 gradient: red runs from 22 to 66 and blue from 90 to 229 across, green from 40
// to 169 downwards. The values stay below 256, so the casts lose nothing, and with alpha at 255
// the pixels are already in premultiplied form.
std::shared_ptr<const LaunchScreenArtwork> LaunchScreenArtwork::builtInShowcase() {
    auto artwork = std::make_shared<LaunchScreenArtwork>();
    artwork->width = 256;
    artwork->height = 160;
    artwork->pixels.resize(256 * 160 * 4);
    std::uint8_t* p = artwork->pixels.data();
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 256; ++x) {
            *p++ = static_cast<std::uint8_t>(22 + 45 * x / 256);
            *p++ = static_cast<std::uint8_t>(40 + 65 * y / 80);
            *p++ = static_cast<std::uint8_t>(90 + 140 * x / 256);
            *p++ = 255;
        }
    }
    return artwork;
}

std::shared_ptr<const LaunchScreenArtwork> LaunchScreenArtwork::decode(const std::uint8_t* bytes,
                                                                       std::size_t size) {
    if (!bytes || size == 0) return nullptr;
    DecodedPicture picture;
    bool decoded = false;
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The first signature that matches decides. If its decoder then refuses the data, no other is
    // tried and the result is null.
    if (size >= 8 && std::equal(bytes, bytes + 8, kPngSignature))
        decoded = decodePng(bytes, size, picture);
    else if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        decoded = decodeJpeg(bytes, size, picture);
    else if (isWebP(bytes, size))
        decoded = decodeWebP(bytes, size, picture);
    else if (isHeifFamily(bytes, size))
        decoded = decodeHeif(bytes, size, picture);
    else
        decoded = decodeWithStb(bytes, size, picture);  // GIF (first frame) and BMP
    if (!decoded) return nullptr;
    convertToSrgb(picture);

    // Drawn premultiplied, as a bitmap with premultiplied alpha would hold it.
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = picture.pixels + static_cast<std::size_t>(y) * picture.stride;
        for (int x = 0; x < picture.width; ++x, row += 4) {
            const unsigned alpha = row[3];
            // Opaque pixels would come out unchanged. For the rest, adding 127 rounds to the
            // nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100, and alpha 0 gives
            // 0.
            if (alpha == 255) continue;
            for (int c = 0; c < 3; ++c)
                row[c] = static_cast<std::uint8_t>((row[c] * alpha + 127) / 255);
        }
    }

    auto artwork = std::make_shared<LaunchScreenArtwork>();
    // Each side is clamped by itself, so proportions can change: a picture twice kMaxSide wide and
    // exactly kMaxSide high becomes square.
    artwork->width = std::clamp(picture.width, kMinSide, kMaxSide);
    artwork->height = std::clamp(picture.height, kMinSide, kMaxSide);
    const std::size_t targetStride = static_cast<std::size_t>(artwork->width) * 4;
    artwork->pixels.resize(targetStride * static_cast<std::size_t>(artwork->height));
    // Without a size change the rows are copied one at a time, dropping any padding of the source;
    // the artwork's rows are always tightly packed.
    if (artwork->width == picture.width && artwork->height == picture.height) {
        for (int y = 0; y < picture.height; ++y)
            std::copy_n(picture.pixels + static_cast<std::size_t>(y) * picture.stride, targetStride,
                        artwork->pixels.data() + y * targetStride);
        return artwork;
    }
    // A tent filter: bilinear when enlarging, an area-weighted average when reducing.
    const int ok = stbir_resize_uint8_generic(
        picture.pixels, picture.width, picture.height, static_cast<int>(picture.stride),
        artwork->pixels.data(), artwork->width, artwork->height, static_cast<int>(targetStride), 4,
        3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
        STBIR_COLORSPACE_LINEAR, nullptr);
    // Channel 3 is named as alpha and flagged as already multiplied in, so the filter does not
    // weight by it again and hidden colours of transparent pixels do not bleed into edges. The
    // linear setting averages the stored bytes as they are, without undoing the sRGB curve.
    if (!ok) return nullptr;
    return artwork;
}

std::shared_ptr<const LaunchScreenArtwork> LaunchScreenArtwork::decodeFile(
    const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload reports a missing or inaccessible path as false instead of throwing;
    // directories are refused too.
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // Covers an empty file as well as the -1 that tellg returns on failure, which would turn into
    // a huge size in the cast below.
    if (length <= 0) return nullptr;
    file.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    // A short read counts as failure, for instance when the file shrank after it was measured.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), length)) return nullptr;
    // The artwork holds its own pixels, so the buffer may go when this returns.
    return decode(bytes.data(), bytes.size());
}
