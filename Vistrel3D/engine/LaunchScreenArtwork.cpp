/*
 * Decodes a PNG, JPEG, WebP, HEIF-family, GIF or BMP picture into premultiplied RGBA texture
 * pixels, or gives a short phrase saying why it cannot. The path runs from decodeFile, which vets
 * the file and its first 64 bytes, through decode, which turns allocation failures into refusals,
 * to decodeBytes, which picks a decoder by signature. The decoders fill a DecodedPicture with
 * straight RGBA, and decodeBytes then converts it to sRGB, premultiplies it and scales it, in that
 * order. Sizes are checked before the pixels are decoded, so an oversized claim is refused early.
 */
#include "engine/LaunchScreenArtwork.h"

// jerror.h's message codes depend on the library version jpeglib.h declares: keep this order
// (clang-format would sort them into one block).
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <fcntl.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::uint8_t* pixels = nullptr;
    // Bytes from one row to the next. It may exceed width * 4, as libheif can pad its rows, so
    // rows are addressed through it and not by the width.
    std::size_t stride = 0;
    // Frees the pixels the way their decoder needs: delete[], WebPFree, stbi_image_free, or by
    // destroying the owner. A decoder that fails before setting it must free its own buffer, since
    // the destructor then does nothing.
    void (*release)(void*, std::uint8_t*) = nullptr;
    // The object that holds the pixels when they are not a buffer of their own: the WebP animation
    // decoder or the HeifResources. Null for the other decoders, whose release ignores it.
    void* owner = nullptr;
    std::vector<std::uint8_t> iccProfile;  // the embedded colour profile, if any

    // Not copyable, because two copies would both release the same pixels.
    DecodedPicture() = default;
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;
    ~DecodedPicture() {
        if (release) release(owner, pixels);
    }
};

// 16,777,216 pixels, compared with width * height, so a GIF of 8192 x 2048 passes while 4097 x
// 4096 does not.
constexpr std::int64_t kMaxGifPixels = 4096LL * 4096LL;
// Real profiles are a few kilobytes (a few hundred with large lookup tables); anything bigger is
// ignored rather than parsed.
constexpr std::size_t kMaxProfileBytes = 4u << 20;

// The bytes are widened to unsigned 32 bits before shifting, since a first byte of 0x80 or more
// shifted as an int would reach the sign bit. The bytes 00 00 01 00 give 256. The caller must have
// four bytes available.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The profile of a PNG's iCCP chunk (keyword, NUL, method 0, zlib stream), inflated; empty when
// there is none, the picture declares itself sRGB, or the chunk is damaged or too large.
std::vector<std::uint8_t> pngProfile(const std::uint8_t* bytes, std::size_t size) {
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, hence the 12 bytes of overhead in the loop.
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint32_t length = bigEndian32(bytes + at);
        const std::uint8_t* type = bytes + at + 4;
        // The loop condition guarantees at + 12 <= size, so this subtraction cannot wrap around.
        // Comparing this way also avoids adding an untested length to the position.
        if (length > size - at - 12) return {};
        const std::uint8_t* data = type + 4;
        // A profile has to come before the image data, so the search ends at IDAT without walking
        // the rest of the file.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0 ||
            std::memcmp(type, "sRGB", 4) == 0)
            return {};
        if (std::memcmp(type, "iCCP", 4) == 0) {
            // The keyword ends at the first NUL, and one method byte follows it, so the compressed
            // stream begins at nul + 2. A chunk without room for that byte is rejected before
            // nul[1] is read.
            const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, length));
            if (!nul || nul + 2 > data + length || nul[1] != 0) return {};
            z_stream stream{};
            if (inflateInit(&stream) != Z_OK) return {};
            stream.next_in = const_cast<std::uint8_t*>(nul + 2);
            stream.avail_in = static_cast<uInt>(data + length - (nul + 2));
            std::vector<std::uint8_t> profile;
            int status = Z_OK;
            while (status == Z_OK) {
                // Inflating in 16 KiB steps lets the size limit be tested as the output grows, so
                // a small chunk that expands enormously stops near kMaxProfileBytes.
                std::uint8_t chunk[16384];
                stream.next_out = chunk;
                stream.avail_out = sizeof chunk;
                status = inflate(&stream, Z_NO_FLUSH);
                const std::size_t produced = sizeof chunk - stream.avail_out;
                if (profile.size() + produced > kMaxProfileBytes)
                    status = Z_MEM_ERROR;
                else
                    profile.insert(profile.end(), chunk, chunk + produced);
                // Input that ends before the stream does would otherwise leave nothing to consume
                // or produce; the error status ends the loop.
                if (status == Z_OK && produced == 0 && stream.avail_in == 0) status = Z_BUF_ERROR;
            }
            inflateEnd(&stream);
            // Only a stream that reached its proper end counts. A partial profile is dropped and
            // not handed to the colour library.
            return status == Z_STREAM_END ? profile : std::vector<std::uint8_t>{};
        }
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
    cmsHPROFILE source =
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!source) return;
    cmsHTRANSFORM transform = nullptr;
    // The transform reads the pixels as RGBA, which only suits a profile with RGB input. A grey
    // profile, for instance, leaves the transform null and the pixels unchanged.
    if (cmsGetColorSpace(source) == cmsSigRgbData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb) {
            transform = cmsCreateTransform(source, TYPE_RGBA_8, srgb, TYPE_RGBA_8,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
            cmsCloseProfile(srgb);
        }
    }
    // The profiles are needed only to build the transform, so both are closed before it runs,
    // which also covers the paths where none was made.
    cmsCloseProfile(source);
    if (!transform) return;
    const auto stride = static_cast<cmsUInt32Number>(picture.stride);
    // Converts in place, which works because source and target pixels have the same 4-byte layout.
    // The line stride variant is needed for pictures with padded rows.
    cmsDoTransformLineStride(transform, picture.pixels, picture.pixels,
                             static_cast<cmsUInt32Number>(picture.width),
                             static_cast<cmsUInt32Number>(picture.height), stride, stride, 0, 0);
    cmsDeleteTransform(transform);
}

// Both sides are tested before the product is formed, so the multiplication only sees values
// within the side limit and cannot overflow 64 bits. Callers pass widened values, so a claimed
// 32-bit size is not cut short on the way here.
bool acceptableSize(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= LaunchScreenArtwork::kMaxSourceSide &&
           height <= LaunchScreenArtwork::kMaxSourceSide &&
           width * height <= LaunchScreenArtwork::kMaxSourcePixels;
}

std::string dimensions(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Empty when the size is accepted, else the line that says why not.
std::string sizeProblem(std::int64_t width, std::int64_t height) {
    // The texts from here on are predicates without a subject, such as "is truncated", so that a
    // caller can put the file's name in front.
    if (acceptableSize(width, height)) return {};
    if (width <= 0 || height <= 0) return "claims a size of " + dimensions(width, height);
    return "is " + dimensions(width, height) + ", over the limit of 8192 x 8192 pixels (" +
           std::to_string(LaunchScreenArtwork::kMaxSourceSide) + " at most on a side)";
}

// Records the first reason a decoder gives and reports failure.
bool refuse(std::string& why, std::string reason) {
    // A later, more general reason does not replace an earlier one. Returning false lets a decoder
    // refuse in a single return statement.
    if (why.empty()) why = std::move(reason);
    return false;
}

std::vector<std::uint8_t> webpProfile(const std::uint8_t* bytes, std::size_t size) {
    WebPData data{bytes, size};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return {};
    std::vector<std::uint8_t> profile;
    WebPChunkIterator chunk;
    // The format flags are consulted first, and chunk numbers count from 1, so this asks for the
    // first ICCP chunk. The iterator is released before the demuxer it came from is deleted.
    if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
        WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        if (chunk.chunk.size <= kMaxProfileBytes)
            profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return profile;
}

bool decodeWebP(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out,
                std::string& why) {
    // Reads only the header, so the size can be refused before any pixel memory is allocated.
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return refuse(why, "is truncated");
    if (status != VP8_STATUS_OK) return refuse(why, "is a damaged WebP file");
    if (auto problem = sizeProblem(features.width, features.height); !problem.empty())
        return refuse(why, problem);
    if (!features.has_animation) {
        int width = 0, height = 0;
        // libwebp allocates this buffer, so it has to go back through WebPFree and not delete[].
        std::uint8_t* pixels = WebPDecodeRGBA(bytes, size, &width, &height);
        if (!pixels) return refuse(why, "is a truncated or damaged WebP file");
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
    if (!WebPAnimDecoderOptionsInit(&options)) return refuse(why, "cannot start the WebP decoder");
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return refuse(why, "is a truncated or damaged WebP animation");
    WebPAnimInfo info;
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // The animation decoder reports its own canvas size, which is what the output is built from,
    // so it is checked again. The tests run in order: the first frame is composed only if the
    // canvas is acceptable.
    if (!WebPAnimDecoderGetInfo(decoder, &info) ||
        !acceptableSize(info.canvas_width, info.canvas_height) ||
        !WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
        WebPAnimDecoderDelete(decoder);
        return refuse(why, "is a truncated or damaged WebP animation");
    }
    out.width = static_cast<int>(info.canvas_width);
    out.height = static_cast<int>(info.canvas_height);
    // The frame lives inside the decoder, so the decoder is kept as owner and deleted only when
    // the picture is released. Deleting it here would leave the pixels dangling.
    out.pixels = frame;  // owned by the decoder
    out.stride = static_cast<std::size_t>(out.width) * 4;
    out.owner = decoder;
    out.release = [](void* owner, std::uint8_t*) {
        WebPAnimDecoderDelete(static_cast<WebPAnimDecoder*>(owner));
    };
    out.iccProfile = webpProfile(bytes, size);
    return true;
}

struct HeifResources {
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // Releases in reverse order of acquisition: image, handle, context. Any of them may be null
    // when decoding stopped early.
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
    // All three conditions are needed: the sRGB curve, primaries that are known, and primaries
    // that differ from BT.709. In the other cases the result is empty and the pixels are later
    // taken as sRGB.
    if (nclx->transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1 &&
        nclx->color_primaries != heif_color_primaries_ITU_R_BT_709_5 &&
        nclx->color_primaries != heif_color_primaries_unspecified) {
        const cmsCIExyY white{nclx->color_primary_white_x, nclx->color_primary_white_y, 1.0};
        const cmsCIExyYTRIPLE primaries{
            {nclx->color_primary_red_x, nclx->color_primary_red_y, 1.0},
            {nclx->color_primary_green_x, nclx->color_primary_green_y, 1.0},
            {nclx->color_primary_blue_x, nclx->color_primary_blue_y, 1.0}};
        // The sRGB curve in the order exponent, a, b, c, threshold: above 0.04045 the value is (a
        // * x + b) ^ 2.4, below it x / 12.92. For example 0.5 becomes (0.555 / 1.055) ^ 2.4, about
        // 0.214.
        const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
        // One curve serves all three channels, so it is freed once, below.
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE profile = curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
        cmsUInt32Number size = 0;
        // The first call, without a buffer, only asks for the size; the second writes the profile.
        // If that fails, the half-written bytes are cleared so the caller sees no profile.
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

bool decodeHeif(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out,
                std::string& why) {
    // Adds libheif's own message to the reason. The message pointer may be null, which must not
    // reach std::string.
    const auto heifFailed = [&](const heif_error& error) {
        return refuse(why, std::string("cannot be decoded (libheif: ") +
                               (error.message ? error.message : "unknown error") + ")");
    };
    // Owns the libheif objects during decoding, so the early returns below need no cleanup.
    // Ownership passes to the picture at the end, when release() hands over the pointer.
    auto resources = std::make_unique<HeifResources>();
    resources->context = heif_context_alloc();
    if (!resources->context) return refuse(why, "cannot start the HEIF decoder");
    heif_context_set_maximum_image_size_limit(resources->context,
                                              LaunchScreenArtwork::kMaxSourceSide);
    // The context refers to the caller's bytes without copying them, so they must stay valid until
    // the HeifResources are deleted. That holds because the picture is local to decodeBytes, which
    // returns before the bytes go away.
    if (const heif_error error =
            heif_context_read_from_memory_without_copy(resources->context, bytes, size, nullptr);
        error.code != heif_error_Ok)
        return heifFailed(error);
    if (const heif_error error =
            heif_context_get_primary_image_handle(resources->context, &resources->handle);
        error.code != heif_error_Ok)
        return heifFailed(error);
    heif_image_handle* handle = resources->handle;
    // Two sizes are checked: the one the handle reports and the stored one before transformations
    // such as rotation or cropping. The second matters because transformations are switched off
    // below.
    for (const auto& problem :
         {sizeProblem(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)),
          sizeProblem(heif_image_handle_get_ispe_width(handle),
                      heif_image_handle_get_ispe_height(handle))})
        if (!problem.empty()) return refuse(why, problem);
    const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle);
    // Both types carry a complete ICC profile as raw bytes. Anything else falls back to the nclx
    // description.
    if (profileType == heif_color_profile_type_prof ||
        profileType == heif_color_profile_type_rICC) {
        const std::size_t profileSize = heif_image_handle_get_raw_color_profile_size(handle);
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
    // The decoded picture is measured afresh, since its size need not match what the handle
    // announced. The stride test makes sure each row really holds width * 4 bytes before others
    // read it.
    if (!plane || !acceptableSize(width, height) || stride < width * 4)
        return refuse(why, "cannot be decoded (libheif gave no usable picture)");
    out.width = width;
    out.height = height;
    out.pixels = plane;
    out.stride = static_cast<std::size_t>(stride);
    out.owner = resources.release();
    out.release = [](void* owner, std::uint8_t*) { delete static_cast<HeifResources*>(owner); };
    return true;
}

// A PNG cut short lacks its closing IEND chunk.
bool pngIsComplete(const std::uint8_t* bytes, std::size_t size) {
    // A whole IEND chunk: a length of zero, the type, and the checksum, which is constant because
    // the chunk has no data.
    static constexpr std::uint8_t kEnd[12] = {0,   0,   0,    0,    'I',  'E',
                                              'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // The size test keeps size - 8 from wrapping. The chunk is searched for anywhere after the
    // signature, so extra bytes behind the picture do not make it look truncated.
    return size >= 12 && ::memmem(bytes + 8, size - 8, kEnd, sizeof kEnd) != nullptr;
}

bool decodePng(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out, std::string& why) {
    // The missing IEND is tested first, because a file cut short also makes libpng complain about
    // damage, and "is truncated" is the clearer reason.
    const auto pngFailed = [&](const png_image& image) {
        if (!pngIsComplete(bytes, size)) return refuse(why, "is truncated");
        return refuse(why, std::string("is a damaged PNG file (libpng: ") + image.message + ")");
    };
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return pngFailed(image);
    if (auto problem = sizeProblem(image.width, image.height); !problem.empty()) {
        // After a successful begin, libpng holds state until the read is finished or freed, so
        // each exit before finish_read has to free it.
        png_image_free(&image);
        return refuse(why, problem);
    }
    // Asks libpng for 8-bit RGBA whatever the file stores, so palette, grey and 16-bit pictures
    // need no handling here.
    image.format = PNG_FORMAT_RGBA;
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    // The non-throwing form returns null, so libpng's state can be freed and the message can name
    // the size. An exception would skip both.
    auto* pixels = new (std::nothrow) std::uint8_t[stride * image.height];
    if (!pixels) {
        png_image_free(&image);
        return refuse(why,
                      "does not fit in memory (" + dimensions(image.width, image.height) + ")");
    }
    if (!png_image_finish_read(&image, nullptr, pixels, static_cast<png_int_32>(stride), nullptr)) {
        delete[] pixels;
        return pngFailed(image);  // the reader has freed its state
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
    // Must stay the first member: the callbacks receive a pointer to this manager and cast it to
    // the whole JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool damaged = false;
    bool truncated = false;
    // Text of the first warning that counts as damage, or of the fatal error, which overwrites it.
    char message[JMSG_LENGTH_MAX] = {};
};

// CMYK samples (inverted, as Adobe's writers store them, when `inverted`) become RGBA, in place:
// through the picture's own CMYK profile when it has one, else by the plain complement formula.
void cmykToRgba(std::uint8_t* pixels, std::size_t pixelCount, bool inverted,
                const std::vector<std::uint8_t>& icc) {
    // Stays null when there is no profile, when it cannot be read, or when it does not describe
    // CMYK; the plain formula below then does the work.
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
        // Works in place because CMYK and RGBA both take 4 bytes a pixel.
        cmsDoTransform(transform, pixels, pixels, static_cast<cmsUInt32Number>(pixelCount));
        cmsDeleteTransform(transform);
        // The transform writes only the three colours, so without this the alpha byte would still
        // hold the old black sample.
        for (std::size_t i = 0; i < pixelCount; ++i) pixels[i * 4 + 3] = 255;
        return;
    }
    for (std::size_t i = 0; i < pixelCount; ++i) {
        std::uint8_t* p = pixels + i * 4;
        unsigned ink[4];
        // Brings both storage conventions to 0 for no ink and 255 for full ink. The next loop
        // multiplies the complements and rounds: ink 51 with black 51 gives (204 * 204 + 127) /
        // 255 = 163.
        for (int c = 0; c < 4; ++c) ink[c] = inverted ? 255u - p[c] : p[c];
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(((255 - ink[c]) * (255 - ink[3]) + 127) / 255);
        p[3] = 255;
    }
}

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
        // Warnings arrive with level -1, trace messages with 0 or more, and only warnings matter
        // here. Decoding goes on after one; the flags are judged once the rows have been read.
        auto* self = reinterpret_cast<JpegErrors*>(common->err);
        const int code = common->err->msg_code;
        if (level >= 0 || code == JWRN_EXTRANEOUS_DATA || code == JWRN_BOGUS_ICC) return;
        if (code == JWRN_JPEG_EOF) self->truncated = true;
        if (!self->damaged) common->err->format_message(common, self->message);
        self->damaged = true;
    };
    // Volatile because it is assigned after setjmp and read after a longjmp; an ordinary local's
    // value would be indeterminate there, and the buffer could not be freed reliably.
    std::uint8_t* volatile pixels = nullptr;
    // Armed before the first call that can fail, since error_exit jumps here from inside libjpeg.
    // This branch frees both the decompressor and the pixels, which are still null if the error
    // came before the allocation; delete[] accepts that.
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
    // Has to come before the header is read, because markers are discarded unless saving was
    // requested. The profile can be split over several APP2 markers, which jpeg_read_icc_profile
    // joins.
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
        // The joined profile was allocated with malloc by libjpeg, so it is freed with std::free
        // after being copied.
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
    // Both output formats have 4 bytes a pixel, which lets one buffer and one stride serve either
    // case and allows the CMYK conversion in place. JCS_EXT_RGBA fills alpha with 255.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // A photo far larger than the texture is decoded at 1/2, 1/4 or 1/8 scale (by the DCT itself),
    // never below the texture's size on either side, so the texture's size is still the one its
    // own size gives.
    const int storedWidth = static_cast<int>(info.image_width),
              storedHeight = static_cast<int>(info.image_height);
    const auto [textureWidth, textureHeight] =
        LaunchScreenArtwork::textureSize(storedWidth, storedHeight);
    unsigned denominator = 1;
    // Tries the next halving and accepts it while both sides, rounded up as libjpeg rounds them,
    // still cover the texture. With a stored side of 8192 and a texture side of 2048, halves give
    // 4096 and quarters 2048, but eighths would give 1024, so the denominator ends at 4.
    while (denominator < 8 &&
           (storedWidth + 2 * denominator - 1) / (2 * denominator) >=
               static_cast<unsigned>(textureWidth) &&
           (storedHeight + 2 * denominator - 1) / (2 * denominator) >=
               static_cast<unsigned>(textureHeight))
        denominator *= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    jpeg_start_decompress(&info);
    // output_width and output_height are valid only after jpeg_start_decompress has applied the
    // scale.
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
    // Finishing is allowed only after every row has been read; otherwise libjpeg raises an error.
    // An incomplete picture goes straight to destroy.
    if (complete) jpeg_finish_decompress(&info);
    const int width = static_cast<int>(info.output_width),
              height = static_cast<int>(info.output_height);
    // Copied out before the decompressor is destroyed. The Adobe marker is taken as the sign that
    // the CMYK samples are stored inverted.
    const bool inverted = info.saw_Adobe_marker;
    jpeg_destroy_decompress(&info);
    if (!complete || errors.damaged) {
        delete[] pixels;
        if (!complete || errors.truncated) return refuse(why, "is truncated");
        return refuse(why, std::string("is a damaged JPEG file (libjpeg: ") + errors.message + ")");
    }
    if (cmyk) {
        // The profile describes CMYK, so it is used up here. Clearing it afterwards keeps
        // convertToSrgb from looking at it again.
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

std::uint32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    // Goes from the last byte to the first, so the first ends up lowest: 40 01 gives 0x0140, which
    // is 320. At most 4 bytes fit the result.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// stb reads past the end of a BMP as zeros; a file too short for its uncompressed rows is
// truncated and refused before anything is allocated.
bool bmpHoldsItsRows(const std::uint8_t* bytes, std::size_t size) {
    // GIFs pass through the same decoder, so anything that is not a BMP counts as complete here.
    if (size < 26 || bytes[0] != 'B' || bytes[1] != 'M') return true;  // not a BMP
    const std::uint32_t offset = littleEndian(bytes + 10, 4);
    const std::uint32_t headerSize = littleEndian(bytes + 14, 4);
    std::int64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0;
    // The 12-byte header has unsigned 16-bit sides and no compression field; the larger ones have
    // signed 32-bit sides, which is why they need 34 bytes up to the end of that field.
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
    // Type 0 is plain rows and 3 is plain rows with colour masks, so both have a size that can be
    // computed.
    if (compression != 0 && compression != 3) return true;  // stb refuses compressed BMPs itself
    // A negative height means the rows are stored from the top down. In 64 bits even the lowest
    // 32-bit value can be negated.
    height = height < 0 ? -height : height;
    if (!acceptableSize(width, height) || bitsPerPixel <= 0 || bitsPerPixel > 32) return false;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
    // 16 bytes.
    const std::int64_t rowBytes = (bitsPerPixel * width + 31) / 32 * 4;
    return static_cast<std::int64_t>(size) >= static_cast<std::int64_t>(offset) + rowBytes * height;
}

bool decodeWithStb(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out,
                   std::string& why) {
    // stb takes the length as an int, so a larger size would turn negative in the cast below.
    if (size > static_cast<std::size_t>(INT32_MAX)) return refuse(why, "is too large a file");
    const int length = static_cast<int>(size);
    const bool gif = size >= 3 && std::equal(bytes, bytes + 3, "GIF");
    const char* format = gif ? "GIF" : "BMP";
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels))
        return refuse(
            why, std::string("is a damaged ") + format + " file (" + stbi_failure_reason() + ")");
    if (auto problem = sizeProblem(width, height); !problem.empty()) return refuse(why, problem);
    if (!bmpHoldsItsRows(bytes, size)) return refuse(why, "is truncated");
    // stb clears a GIF's canvas, its background and history before decoding a byte of it, so a
    // header alone would cost that much memory: GIFs are held to 16 Mpx.
    if (gif && static_cast<std::int64_t>(width) * height > kMaxGifPixels)
        return refuse(why, "is a GIF of " + dimensions(width, height) +
                               ", over the limit of 4096 x 4096 pixels for GIFs");
    // The final 4 asks for RGBA whatever the file holds; the channel count returned is the file's
    // own and is not used.
    std::uint8_t* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
    if (!pixels) {
        const std::string reason = stbi_failure_reason();
        if (reason == "outofmem") return refuse(why, "does not fit in memory");
        return refuse(
            why, std::string("is a truncated or damaged ") + format + " file (" + reason + ")");
    }
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    out.stride = static_cast<std::size_t>(width) * 4;
    out.release = [](void*, std::uint8_t* p) { stbi_image_free(p); };
    // The load writes the sides again, so they are checked once more. As release is already set,
    // the picture's destructor frees the pixels on this refusal.
    if (auto problem = sizeProblem(width, height); !problem.empty()) return refuse(why, problem);
    return true;
}

bool isHeifFamily(const std::uint8_t* bytes, std::size_t size) {
    if (size < 12) return false;
    // The type is given at the start of the file, so a megabyte is plenty, and the limit keeps the
    // length within an int.
    const int length = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    return heif_check_filetype(bytes, length) == heif_filetype_yes_supported;
}

bool isWebP(const std::uint8_t* bytes, std::size_t size) {
    // Bytes 4 to 7 hold the container's length and are skipped, so only the two tags around them
    // are compared.
    return size >= 12 && std::equal(bytes, bytes + 4, "RIFF") &&
           std::equal(bytes + 8, bytes + 12, "WEBP");
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

enum class Format { png, jpeg, webp, heif, gif, bmp, unknown };

// Goes by content alone, so a misleading file extension does not matter. Each test checks the size
// before reading, which lets decodeFile use it on a short header as well as on the whole file.
Format formatOf(const std::uint8_t* bytes, std::size_t size) {
    if (size >= 8 && std::equal(bytes, bytes + 8, kPngSignature)) return Format::png;
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return Format::jpeg;
    if (isWebP(bytes, size)) return Format::webp;
    if (isHeifFamily(bytes, size)) return Format::heif;
    if (size >= 6 &&
        (std::equal(bytes, bytes + 6, "GIF87a") || std::equal(bytes, bytes + 6, "GIF89a")))
        return Format::gif;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::bmp;
    return Format::unknown;
}

constexpr const char* kNotAPicture =
    "is not a picture in a format this reader knows (PNG, JPEG, WebP, HEIC/HEIF/AVIF, GIF or BMP)";

// What the first bytes of a file already tell: its format, and for the formats that keep their
// size at a fixed place, whether that size is acceptable. Empty when reading on is worthwhile.
std::string headerProblem(const std::uint8_t* bytes, std::size_t size) {
    switch (formatOf(bytes, size)) {
        case Format::unknown:
            return kNotAPicture;
        case Format::png:
            // IHDR has to be the first chunk, so its type sits at byte 12 and the two sides at 16
            // and 20. If it is not there, the decoder gets to describe the damage.
            if (size >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0)
                return sizeProblem(bigEndian32(bytes + 16), bigEndian32(bytes + 20));
            return {};
        case Format::gif:
            if (size >= 10)
                return sizeProblem(littleEndian(bytes + 6, 2), littleEndian(bytes + 8, 2));
            return {};
        case Format::bmp:
            // Only headers of 40 bytes or more have the 32-bit sides read here; older small ones
            // are left to bmpHoldsItsRows.
            if (size >= 26 && littleEndian(bytes + 14, 4) >= 40) {
                const auto height = static_cast<std::int32_t>(littleEndian(bytes + 22, 4));
                return sizeProblem(static_cast<std::int32_t>(littleEndian(bytes + 18, 4)),
                                   height < 0 ? -static_cast<std::int64_t>(height) : height);
            }
            return {};
        case Format::webp:
            // The extended header stores each canvas side minus one in 3 bytes, hence the + 1.
            if (size >= 30 && std::memcmp(bytes + 12, "VP8X", 4) == 0)
                return sizeProblem(littleEndian(bytes + 24, 3) + 1,
                                   littleEndian(bytes + 27, 3) + 1);
            if (size >= 25 && std::memcmp(bytes + 12, "VP8L", 4) == 0 && bytes[20] == 0x2f) {
                // The lossless header packs both sides, each minus one, into 14 bits apiece. For
                // 640 x 480 the low 14 bits hold 639 and the next 14 hold 479.
                const std::uint32_t bits = littleEndian(bytes + 21, 4);
                return sizeProblem((bits & 0x3fff) + 1, (bits >> 14 & 0x3fff) + 1);
            }
            return {};
        default:
            // JPEG and HEIF have no fixed place for their size, so their decoders check it.
            return {};
    }
}

std::string sizeText(std::int64_t bytes) {
    char text[32];
    // From 1 GiB upwards one decimal is shown, so 1,610,612,736 bytes read "1.5 GiB"; below that,
    // whole MiB rounded down.
    if (bytes >= (1LL << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1LL << 30));
    else
        std::snprintf(text, sizeof text, "%lld MiB", static_cast<long long>(bytes >> 20));
    return text;
}

}  // namespace

// A colour gradient computed in code, so it needs no file and cannot fail to decode. Red and blue
// rise from left to right (22 to 66 and 90 to 229), green from the first row to the last (40 to
// 169). It is opaque, so its pixels are the same straight or premultiplied.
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

namespace {

std::shared_ptr<const LaunchScreenArtwork> decodeBytes(const std::uint8_t* bytes, std::size_t size,
                                                       std::string& why) {
    if (!bytes || size == 0) {
        refuse(why, "is empty");
        return nullptr;
    }
    // Owns the decoded pixels for the rest of the function and frees them on every way out,
    // including a bad_alloc thrown further down.
    DecodedPicture picture;
    bool decoded = false;
    switch (formatOf(bytes, size)) {
        case Format::png:
            decoded = decodePng(bytes, size, picture, why);
            break;
        case Format::jpeg:
            decoded = decodeJpeg(bytes, size, picture, why);
            break;
        case Format::webp:
            decoded = decodeWebP(bytes, size, picture, why);
            break;
        case Format::heif:
            decoded = decodeHeif(bytes, size, picture, why);
            break;
        case Format::gif:
        case Format::bmp:
            decoded = decodeWithStb(bytes, size, picture, why);  // GIF (first frame) and BMP
            break;
        case Format::unknown:
            refuse(why, kNotAPicture);
            break;
    }
    if (!decoded) return nullptr;
    using Artwork = LaunchScreenArtwork;
    // Has to precede the premultiplication: a profile describes the straight colours, and its
    // curve would distort values already scaled by alpha.
    convertToSrgb(picture);

    // Drawn premultiplied, as a bitmap with premultiplied alpha would hold it.
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = picture.pixels + static_cast<std::size_t>(y) * picture.stride;
        for (int x = 0; x < picture.width; ++x, row += 4) {
            const unsigned alpha = row[3];
            // An opaque pixel would come out unchanged, so it is skipped. Otherwise the product is
            // rounded: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Scaling afterwards then
            // keeps the colour of transparent pixels from bleeding into their neighbours.
            if (alpha == 255) continue;
            for (int c = 0; c < 3; ++c)
                row[c] = static_cast<std::uint8_t>((row[c] * alpha + 127) / 255);
        }
    }

    auto artwork = std::make_shared<LaunchScreenArtwork>();
    const Artwork::Size texture = Artwork::textureSize(picture.width, picture.height);
    artwork->width = texture.width;
    artwork->height = texture.height;
    const std::size_t targetStride = static_cast<std::size_t>(artwork->width) * 4;
    artwork->pixels.resize(targetStride * static_cast<std::size_t>(artwork->height));
    // No resampling when the size already fits. Rows are copied one at a time because the source
    // may be padded while the texture is tightly packed.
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
    if (!ok) {
        refuse(why, "does not fit in memory while it is scaled");
        return nullptr;
    }
    return artwork;
}

}  // namespace

LaunchScreenArtwork::Size LaunchScreenArtwork::textureSize(int width, int height) {
    // Held in 64 bits so that side * kMaxSide below is computed without overflowing an int.
    const std::int64_t longer = std::max(width, height);
    if (longer > kMaxSide) {
        // The longer side becomes exactly kMaxSide, the shorter one its share, rounded.
        const auto scaled = [&](std::int64_t side) {
            // Adding half the divisor rounds to nearest. For the longer side itself the result is
            // exactly kMaxSide, as the added half is lost in the division.
            return static_cast<int>((side * kMaxSide + longer / 2) / longer);
        };
        width = scaled(width);
        height = scaled(height);
    }
    // Raises a side that is too short, as in a very thin strip whose shorter side scales to almost
    // nothing. The proportions change in that case. decodeJpeg relies on this same result to
    // choose its reduced scale.
    return {std::max(width, static_cast<int>(kMinSide)),
            std::max(height, static_cast<int>(kMinSide))};
}

std::shared_ptr<const LaunchScreenArtwork> LaunchScreenArtwork::decode(const std::uint8_t* bytes,
                                                                       std::size_t size,
                                                                       std::string* failure) {
    std::string why;
    std::shared_ptr<const LaunchScreenArtwork> artwork;
    try {
        // The reason is collected locally, so the caller's string is written only on failure and
        // may be null.
        artwork = decodeBytes(bytes, size, why);
    } catch (const std::bad_alloc&) {
        // Decoders and the resampler allocate by picture size; a picture that does not fit is
        // refused like any other rather than ending the program.
        artwork = nullptr;
        why = "does not fit in memory";
    }
    if (!artwork && failure) *failure = why.empty() ? "cannot be decoded" : why;
    return artwork;
}

std::shared_ptr<const LaunchScreenArtwork> LaunchScreenArtwork::decodeFile(
    const std::filesystem::path& path, std::string* failure) {
    // Lets each check below refuse in one statement, whether or not the caller wants the reason.
    const auto refused = [&](std::string why) -> std::shared_ptr<const LaunchScreenArtwork> {
        if (failure) *failure = std::move(why);
        return nullptr;
    };
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, which is
    // refused below as not a regular file. O_NOCTTY keeps a terminal from becoming the controlling
    // one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return refused("does not exist");
        return refused(std::string("cannot be opened: ") + std::strerror(errno));
    }
    // Closes the descriptor on every return below, including the last one, where decode has
    // already finished.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor and not the path, so the checks apply to the very file that
    // is read, even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return refused("is a folder, not a picture");
    if (!S_ISREG(info.st_mode)) return refused("is not a regular file");
    if (info.st_size == 0) return refused("is empty");
    if (info.st_size > kMaxFileBytes)
        return refused("is " + sizeText(info.st_size) + ", over the limit of " +
                       sizeText(kMaxFileBytes) + " for a picture file");

    // Reads into a buffer that grows only as far as the file really goes (it may shrink meanwhile).
    const auto readAt = [&](std::uint8_t* into, std::size_t count, std::size_t at) -> std::size_t {
        std::size_t done = 0;
        while (done < count) {
            // Reads at an explicit offset and leaves the file position alone, so the header and
            // the whole file can both be read from 0 without seeking.
            const ssize_t n = ::pread(fd, into + done, count - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return static_cast<std::size_t>(-1);
            // End of file gives a short count, not an error. Errors are reported as the largest
            // size_t, which no real count reaches, and errno still tells the cause.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
    const auto size = static_cast<std::size_t>(info.st_size);
    // Enough for headerProblem, whose furthest read ends at byte 30. A file that is no picture or
    // claims too large a size is refused before memory for all of it is taken.
    std::uint8_t header[64];
    const std::size_t headerBytes = readAt(header, std::min(size, sizeof header), 0);
    if (headerBytes == static_cast<std::size_t>(-1))
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    if (auto problem = headerProblem(header, headerBytes); !problem.empty())
        return refused(problem);

    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (!bytes) return refused("does not fit in memory (" + sizeText(info.st_size) + ")");
    const std::size_t got = readAt(bytes.get(), size, 0);
    if (got == static_cast<std::size_t>(-1))
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    // Passes the count actually read, since the file may have shrunk after fstat and the bytes
    // behind it are uninitialised. Should nothing be left, decode reports it as empty.
    return decode(bytes.get(), got, failure);
}
