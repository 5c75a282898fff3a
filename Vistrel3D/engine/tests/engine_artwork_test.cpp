// Screen artwork: decoding every accepted format, embedded colour profiles, the size clamp,
// premultiplied pixels, the built-in showcase, and bad files that must change nothing.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <sys/resource.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <fstream>
#include <functional>

#include "EngineTestSupport.h"
#include "engine/VistrelMetalEngine.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// The HEVC encoder the test uses to make its HEIC picture keeps one allocation for good.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    // Leak reports whose allocation stack passes through this library are dropped; leaks elsewhere
    // still fail the run.
    return "leak:libx265.so\n";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Plain ints leave room for a negative marker, which encodeHeif uses for no flat colour, and for
// sums and differences that would wrap in a byte.
struct Rgba {
    int r, g, b, a;
};

// Four quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
Rgba quadrantColor(int x, int y, int w, int h) {
    // The middle column and row belong to the right and bottom halves: for a width of 64, x = 31
    // is still left and x = 32 is right.
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (!bottom) return right ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255};
    return right ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 255, 255};
}

// Rows run top first without padding. With 3 channels the alpha is left off, as the values are
// copied in r, g, b, a order.
Bytes quadrants(int w, int h, int channels = 4) {
    Bytes pixels(static_cast<std::size_t>(w * h * channels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = quadrantColor(x, y, w, h);
            std::uint8_t* p = &pixels[(y * w + x) * channels];
            const int values[] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < channels; ++k) p[k] = static_cast<std::uint8_t>(values[k]);
        }
    return pixels;
}

// Creates or empties the file, so an empty list makes a file of 0 bytes. The stream closes on
// return, and callers can then resize or read the file.
void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Collects the output of an stb writer in memory: write receives the callback and the pointer to
// hand back to it, here the list itself.
Bytes stbWrite(const std::function<int(stbi_write_func*, void*)>& write) {
    Bytes out;
    write(
        [](void* context, void* data, int size) {
            // stb may deliver a picture in several pieces, so each call appends. The lambda
            // captures nothing because it must convert to a plain function pointer.
            auto* bytes = static_cast<Bytes*>(context);
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes->insert(bytes->end(), p, p + size);
        },
        &out);
    return out;
}

Bytes encodePng(int w, int h, const Bytes& rgba) {
    return stbWrite([&](stbi_write_func* f, void* c) {
        return stbi_write_png_to_func(f, c, w, h, 4, rgba.data(), w * 4);
    });
}

// A large solid PNG written row by row, so the test never holds the whole picture.
void writeSolidPng(const fs::path& path, int w, int h) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // On failure this returns from writeSolidPng alone, which works because the function returns
    // void; the calling test goes on.
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One grey row of value 90 serves for the whole picture. The tests look for the same 90 after
    // scaling.
    Bytes row(static_cast<std::size_t>(w) * 3, 90);
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A GIF whose first frame is a quadrant picture and whose second frame is all black. Codes are
// written uncompressed: a clear code before every two pixels keeps the code width at 3 bits.
Bytes encodeTwoFrameGif(int w, int h) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores its 16-bit numbers low byte first: 64 becomes 0x40, 0x00.
    const auto u16 = [&](int v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    u16(w);
    u16(h);
    // 0xF1 has the top bit set for a global table, and its low three bits are 1, which means 2^(1
    // + 1) = 4 entries. The two zeros are the background index and the pixel aspect.
    out.insert(out.end(), {0xF1, 0, 0});  // global table of 4 colours
    // The indices below follow this order: 0 red, 1 green, 2 blue, 3 white.
    out.insert(out.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    const auto frame = [&](const std::function<int(int, int)>& index) {
        out.insert(out.end(), {0x2C});
        u16(0), u16(0), u16(w), u16(h);
        out.push_back(0);
        // With 2-bit pixels, code 4 is the clear code and 5 the end code, and codes start out 3
        // bits wide.
        out.push_back(2);  // minimum code size
        std::vector<std::uint8_t> data;
        std::uint32_t bits = 0;
        int count = 0;
        // Packs codes from the low bit up and moves out full bytes. The codes 4, 2, 2 give 4 + 16
        // + 128 = 0x94 and leave one zero bit for the next byte.
        const auto emit = [&](int code) {
            bits |= static_cast<std::uint32_t>(code) << count;
            count += 3;
            while (count >= 8) {
                data.push_back(static_cast<std::uint8_t>(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < w * h; ++i) {
            // After a clear the first free code is 6, and the second pixel takes it. A reader
            // would widen its codes once 7 is taken as well, so the clear has to come before a
            // third pixel.
            if (i % 2 == 0) emit(4);
            emit(index(i % w, i / w));
        }
        emit(5);
        // The end code seldom finishes on a byte boundary; the leftover bits go out padded with
        // zeros.
        if (count > 0) data.push_back(static_cast<std::uint8_t>(bits & 0xff));
        // Data travels in blocks of at most 255 bytes, each led by its length. A 64 x 64 frame has
        // 6145 codes, 18435 bits or 2305 bytes: nine full blocks and one of 10. The zero after the
        // loop ends the list.
        for (std::size_t i = 0; i < data.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - i);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), data.begin() + i, data.begin() + i + n);
        }
        out.push_back(0);
    };
    frame([&](int x, int y) {
        const Rgba c = quadrantColor(x, y, w, h);
        // White is tested first because it also has red and green set; blue is what remains.
        return c.r && c.g ? 3 : c.r ? 0 : c.g ? 1 : 2;
    });
    // Index 2 fills the second frame with one colour, so a decoder that returned this frame would
    // miss the expected colours of the other quadrants.
    frame([](int, int) { return 2; });
    out.push_back(0x3B);
    return out;
}

// With a colour profile (ICC bytes, or primaries as nclx codes), one flat colour in place of the
// quadrants.
Bytes encodeHeif(int w, int h, heif_compression_format format, const Bytes& profile = {},
                 Rgba flat = {-1, 0, 0, 0}, int nclxPrimaries = 0) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Bytes out;
    // If libheif has no encoder for the format, the block is skipped and the result stays empty,
    // which the tests report as a picture that could not be made.
    if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
        heif_image* image = nullptr;
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        Bytes rgb = quadrants(w, h, 3);
        // A negative red, the default, keeps the quadrants; otherwise each pixel takes the flat
        // colour, so the sample point does not matter when colours are compared.
        if (flat.r >= 0)
            for (std::size_t i = 0; i < rgb.size(); i += 3)
                rgb[i] = flat.r, rgb[i + 1] = flat.g, rgb[i + 2] = flat.b;
        // libheif may pad its rows, so each row is copied to its own stride instead of copying the
        // picture in one piece.
        for (int y = 0; y < h; ++y) std::copy_n(&rgb[y * w * 3], w * 3, plane + y * stride);
        if (!profile.empty())
            heif_image_set_raw_color_profile(image, "prof", profile.data(), profile.size());
        heif_color_profile_nclx* nclx = nullptr;
        heif_encoding_options* options = heif_encoding_options_alloc();
        // 0 stands for no nclx profile. Otherwise the primaries vary by case, while the sRGB
        // curve, the BT.601 matrix and full range stay fixed.
        if (nclxPrimaries) {
            nclx = heif_nclx_color_profile_alloc();
            heif_nclx_color_profile_set_color_primaries(nclx, nclxPrimaries);
            heif_nclx_color_profile_set_transfer_characteristics(
                nclx, heif_transfer_characteristic_IEC_61966_2_1);
            heif_nclx_color_profile_set_matrix_coefficients(
                nclx, heif_matrix_coefficients_ITU_R_BT_601_6);
            nclx->full_range_flag = 1;
            heif_image_set_nclx_color_profile(image, nclx);
            // By default the box is left out, for old macOS readers.
            options->macOS_compatibility_workaround_no_nclx_profile = 0;
        }
        heif_encoder_set_lossy_quality(encoder, 95);
        const heif_error encoded =
            heif_context_encode_image(context, image, encoder, options, nullptr);
        heif_encoding_options_free(options);
        if (nclx) heif_nclx_color_profile_free(nclx);
        // A failed encode skips the write, and the empty list reports it; the releases below run
        // either way.
        if (encoded.code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            // libheif hands over the finished file through this callback, with the list as
            // userdata, and expects an ok result back.
            writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
                auto* bytes = static_cast<Bytes*>(userdata);
                const auto* p = static_cast<const std::uint8_t*>(data);
                bytes->insert(bytes->end(), p, p + size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
            };
            heif_context_write(context, &writer, &out);
        }
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return out;
}

// Display P3: D65 white, the P3 primaries, the sRGB tone curve.
Bytes displayP3Profile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // Curve type 4 takes gamma, a, b, c and d: (a x + b)^2.4 from x = d upwards and c x below it.
    // At 0.04045 the straight part gives 0.04045 / 12.92 = 0.00313.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    // The three channels share one curve object, so it is freed once.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // With no buffer the call just reports the size; the second call fills a list of exactly that
    // size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The PNG with an iCCP chunk holding these profile bytes, right after its IHDR chunk.
Bytes withPngProfile(Bytes png, const Bytes& profile) {
    // compressBound gives the worst case for the buffer; compress2 then lowers packedSize to the
    // bytes used, and only those are copied into the chunk.
    uLongf packedSize = compressBound(profile.size());
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, profile.data(), profile.size(), 9);
    // The chunk type, the profile name P3 with its closing zero, then 0 for the deflate method.
    Bytes chunk = {'i', 'C', 'C', 'P', 'P', '3', 0, 0};
    chunk.insert(chunk.end(), packed.begin(), packed.begin() + packedSize);
    // A PNG chunk's length leaves out its four type bytes, but its checksum covers them. Both
    // numbers are written high byte first.
    const std::uint32_t length = static_cast<std::uint32_t>(chunk.size() - 4);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk.data(), chunk.size()));
    Bytes whole;
    for (std::uint32_t v : {length})
        for (int k = 3; k >= 0; --k) whole.push_back(v >> (8 * k));
    whole.insert(whole.end(), chunk.begin(), chunk.end());
    for (int k = 3; k >= 0; --k) whole.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13, checksum 4. The profile
    // has to come before the image data, so this is the first place it can go.
    png.insert(png.begin() + 8 + 25, whole.begin(), whole.end());
    return png;
}

// With a colour profile; with bogusMarker, one ICC marker that claims to be the second of one,
// which readers reject.
Bytes encodeJpeg(int w, int h, const Bytes& rgb, const Bytes& profile = {},
                 bool bogusMarker = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and may move it as it grows, so out and size are final after
    // jpeg_finish_compress, and the buffer is then released with free.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (bogusMarker) {
        // The two bytes after the zero-ended name are the marker's number and the total: 2 of 1
        // contradicts itself. The profile bytes behind them are the caller's own.
        Bytes marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 2, 1};
        marker.insert(marker.end(), profile.begin(), profile.end());
        jpeg_write_marker(&info, JPEG_APP0 + 2, marker.data(),
                          static_cast<unsigned>(marker.size()));
    } else if (!profile.empty()) {
        // Markers have to follow jpeg_start_compress and precede the first row. This call splits a
        // long profile over several markers if needed.
        jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned>(profile.size()));
    }
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const although the encoder just reads the row. next_scanline
        // moves on with each row written and ends the loop.
        JSAMPROW row = const_cast<std::uint8_t*>(&rgb[info.next_scanline * w * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A print-ready CMYK JPEG as Adobe's writers store it (inverted: 255 is no ink), holding the RGB
// picture with no black: inverted C, M, Y are R, G, B.
Bytes encodeCmykJpeg(int w, int h, const Bytes& rgb) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);  // writes the Adobe marker for CMYK
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<std::size_t>(w) * 4);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &rgb[(info.next_scanline * w + x) * 3];
            // Red (255, 0, 0) is stored as 255, 0, 0, 255: no cyan, full magenta and yellow, no
            // black.
            row[x * 4] = p[0], row[x * 4 + 1] = p[1], row[x * 4 + 2] = p[2], row[x * 4 + 3] = 255;
        }
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Bytes webpWithProfile(int w, int h, const Bytes& rgba, const Bytes& profile) {
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &encoded);
    const WebPData image{encoded, size}, icc{profile.data(), profile.size()};
    // The 1 asks the mux to copy the picture, so the encoded buffer can be freed on the next line.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    WebPFree(encoded);
    Bytes bytes;
    // Starts out empty so that clearing it below is harmless when an earlier step failed and
    // nothing was assembled.
    WebPData assembled{};
    if (mux && WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK &&
        WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        bytes.assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}

// Reads one texel from tightly packed RGBA rows, top row first. x and y must lie inside the
// picture.
Rgba texel(const LaunchScreenArtwork& art, int x, int y) {
    const std::uint8_t* p = &art.pixels[(static_cast<std::size_t>(y) * art.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(EngineArtwork, ShowcaseTexelsFollowTheGradient) {
    const auto showcase = LaunchScreenArtwork::builtInShowcase();
    ASSERT_EQ(showcase->width, 256);
    ASSERT_EQ(showcase->height, 160);
    ASSERT_EQ(showcase->pixels.size(), 256u * 160 * 4);
    struct Case {
        int x, y, r, g, b;
    };
    // Red and blue change with x and green with y: (255, 0) has the right edge's red and blue but
    // the top row's green, and (0, 159) the reverse. Swapped axes or a flipped picture would fail
    // at these two corners.
    const Case cases[] = {{0, 0, 22, 40, 90},    {255, 159, 66, 169, 229}, {128, 80, 44, 105, 160},
                          {255, 0, 66, 40, 229}, {0, 159, 22, 169, 90},    {6, 1, 23, 40, 93}};
    for (const Case& c : cases) {
        const Rgba t = texel(*showcase, c.x, c.y);
        EXPECT_EQ(t.r, c.r) << c.x << "," << c.y;
        EXPECT_EQ(t.g, c.g) << c.x << "," << c.y;
        EXPECT_EQ(t.b, c.b) << c.x << "," << c.y;
        EXPECT_EQ(t.a, 255);
    }
}

TEST(EngineArtwork, EveryFormatDecodesItsFirstImageUpright) {
    // 64 is the smallest texture side, so the picture is not resampled and the lossless formats
    // can be compared exactly.
    const int w = 64, h = 64;
    const Bytes rgba = quadrants(w, h);
    const Bytes rgb = quadrants(w, h, 3);
    struct Case {
        const char* name;
        Bytes file;
        // Largest difference allowed per channel: 0 for lossless files, 40 for lossy ones, still
        // far from mistaking 0 for 255.
        int tolerance;
    };
    std::vector<Case> cases;
    cases.push_back({"png", encodePng(w, h, rgba), 0});
    cases.push_back({"jpeg", stbWrite([&](stbi_write_func* f, void* c) {
                         return stbi_write_jpg_to_func(f, c, w, h, 3, rgb.data(), 95);
                     }),
                     40});
    cases.push_back({"jpeg, CMYK", encodeCmykJpeg(w, h, rgb), 40});
    cases.push_back({"bmp", stbWrite([&](stbi_write_func* f, void* c) {
                         return stbi_write_bmp_to_func(f, c, w, h, 3, rgb.data());
                     }),
                     0});
    cases.push_back({"gif", encodeTwoFrameGif(w, h), 0});
    {
        std::uint8_t* out = nullptr;
        const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
        cases.push_back({"webp", Bytes(out, out + size), 0});
        WebPFree(out);
    }
    cases.push_back({"heic", encodeHeif(w, h, heif_compression_HEVC), 40});
    cases.push_back({"avif", encodeHeif(w, h, heif_compression_AV1), 40});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty()) << "could not make the test picture";
        const auto art = LaunchScreenArtwork::decode(c.file.data(), c.file.size());
        ASSERT_TRUE(art);
        EXPECT_EQ(art->width, w);
        EXPECT_EQ(art->height, h);
        // One point in each quadrant, at least 23 pixels from the middle lines, where lossy coding
        // blurs the colours. Red above blue and green to the right of red rule out a flipped or
        // mirrored picture.
        for (auto [x, y] : {std::pair{8, 8}, {56, 8}, {8, 56}, {56, 56}}) {
            const Rgba expected = quadrantColor(x, y, w, h), actual = texel(*art, x, y);
            EXPECT_NEAR(actual.r, expected.r, c.tolerance) << x << "," << y;
            EXPECT_NEAR(actual.g, expected.g, c.tolerance) << x << "," << y;
            EXPECT_NEAR(actual.b, expected.b, c.tolerance) << x << "," << y;
            EXPECT_EQ(actual.a, 255);
        }
    }
}

// Colours in an embedded profile's space come out in sRGB, as drawing into a device-RGB bitmap
// converts them. Display P3 (60, 200, 120) is sRGB (0, 203, 111): its red lies outside sRGB
// (worked out with the published primaries, not with the colour library).
TEST(EngineArtwork, EmbeddedColourProfilesAreConvertedToSrgb) {
    const int w = 64, h = 64;
    // Red tells the two apart, 60 against 0, far beyond the largest tolerance of 8; green and blue
    // differ by just 3 and 9.
    const Rgba p3{60, 200, 120, 255}, srgb{0, 203, 111, 255};
    Bytes rgba(w * h * 4), rgb(w * h * 3);
    for (int i = 0; i < w * h; ++i) {
        rgba[i * 4] = rgb[i * 3] = p3.r;
        rgba[i * 4 + 1] = rgb[i * 3 + 1] = p3.g;
        rgba[i * 4 + 2] = rgb[i * 3 + 2] = p3.b;
        rgba[i * 4 + 3] = 255;
    }
    const Bytes profile = displayP3Profile();
    Bytes garbage(3000);
    // A fixed byte pattern, so the broken profile is the same in every run.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7);
    struct Case {
        const char* name;
        Bytes file;
        Rgba expected;
        int tolerance;
    };
    // Cases that expect srgb need the conversion; those that expect p3 need the numbers left
    // alone. nclx primaries 1 are BT.709, the same as sRGB's, so nothing changes there. A broken
    // profile must not cost the picture itself.
    const Case cases[] = {
        {"png", withPngProfile(encodePng(w, h, rgba), profile), srgb, 2},
        {"jpeg", encodeJpeg(w, h, rgb, profile), srgb, 6},
        {"webp", webpWithProfile(w, h, rgba, profile), srgb, 2},
        {"heic", encodeHeif(w, h, heif_compression_HEVC, profile, p3), srgb, 8},
        // P3 primaries with the sRGB curve, as phones tag their photos.
        {"heic, nclx",
         encodeHeif(w, h, heif_compression_HEVC, {}, p3, heif_color_primaries_SMPTE_EG_432_1), srgb,
         8},
        {"heic, nclx BT.709", encodeHeif(w, h, heif_compression_HEVC, {}, p3, 1), p3, 8},
        // A profile that is no profile is ignored: the colours are taken as sRGB.
        {"png, broken profile", withPngProfile(encodePng(w, h, rgba), garbage), p3, 0},
        {"jpeg, broken profile", encodeJpeg(w, h, rgb, garbage), p3, 6},
        {"jpeg, broken profile marker", encodeJpeg(w, h, rgb, profile, true), p3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty()) << "could not make the test picture";
        const auto art = LaunchScreenArtwork::decode(c.file.data(), c.file.size());
        ASSERT_TRUE(art);
        const Rgba actual = texel(*art, 32, 32);
        EXPECT_NEAR(actual.r, c.expected.r, c.tolerance);
        EXPECT_NEAR(actual.g, c.expected.g, c.tolerance);
        EXPECT_NEAR(actual.b, c.expected.b, c.tolerance);
        EXPECT_EQ(actual.a, 255);
    }
}

TEST(EngineArtwork, TransparencyIsPremultiplied) {
    const Bytes rgba = [] {
        Bytes p(64 * 64 * 4);
        for (std::size_t i = 0; i < p.size(); i += 4) {
            // i / 4 is the pixel number and its remainder by 64 the column, so columns 32 to 63
            // are clear.
            const bool clear = i / 4 % 64 >= 32;  // right half fully transparent
            p[i] = 200, p[i + 1] = 100, p[i + 2] = 50, p[i + 3] = clear ? 0 : 128;
        }
        return p;
    }();
    const Bytes png = encodePng(64, 64, rgba);
    const auto art = LaunchScreenArtwork::decode(png.data(), png.size());
    ASSERT_TRUE(art);
    const Rgba half = texel(*art, 5, 5), clear = texel(*art, 60, 5);
    // Colour times alpha / 255: 200 * 128 / 255 = 100.4, 100 gives 50.2 and 50 gives 25.1. Fully
    // clear texels lose their colour altogether, so the sum below must be 0.
    EXPECT_EQ(half.r, 100);
    EXPECT_EQ(half.g, 50);
    EXPECT_EQ(half.b, 25);
    EXPECT_EQ(half.a, 128);
    EXPECT_EQ(clear.r + clear.g + clear.b + clear.a, 0);
}

TEST(EngineArtwork, TextureKeepsThePicturesProportions) {
    vistrel::test::TempDir dir;
    struct Case {
        int w, h, texW, texH;
        // Switched off where raising a thin side to 64 has to stretch the picture.
        bool proportional = true;
    };
    // Sides lie between 64 and 2048. 3000 x 500 shrinks by 2048 / 3000, so its height is 341.3 and
    // becomes 341. 10 x 3000 would be 6.8 wide and is raised to 64.
    const Case cases[] = {{32, 32, 64, 64},             // enlarged to the smallest side
                          {10, 3000, 64, 2048, false},  // too thin to keep its proportions
                          {64, 2048, 64, 2048},         // already fits
                          {4096, 4096, 2048, 2048},
                          {3000, 500, 2048, 341},
                          {1170, 2532, 946, 2048},    // a phone screenshot
                          {2880, 1800, 2048, 1280}};  // a large desktop screenshot
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // The size is checked on its own first and then on the decoded file, so both paths must
        // agree.
        const auto size = LaunchScreenArtwork::textureSize(c.w, c.h);
        EXPECT_EQ(size.width, c.texW);
        EXPECT_EQ(size.height, c.texH);
        const fs::path path = dir.path() / "picture.png";
        writeSolidPng(path, c.w, c.h);
        const auto art = LaunchScreenArtwork::decodeFile(path);
        ASSERT_TRUE(art);
        EXPECT_EQ(art->width, c.texW);
        EXPECT_EQ(art->height, c.texH);
        EXPECT_EQ(art->pixels.size(), static_cast<std::size_t>(c.texW) * c.texH * 4);
        // Proportions kept to within a pixel.
        if (c.proportional) {
            // The width is exact and the height rounded, or the reverse: for 1170 x 2532, 946 *
            // 2532 / 1170 = 2047.2 against 2048.
            EXPECT_NEAR(static_cast<double>(c.texW) * c.h / c.w, c.texH, 1.0);
        }
        // A solid picture stays solid through the resampling filter.
        const Rgba mid = texel(*art, c.texW / 2, c.texH / 2), corner = texel(*art, c.texW - 1, 0);
        // Filter weights that do not add up to 1 would shift the 90; the corner checks this where
        // the filter reaches past the picture's edge.
        EXPECT_EQ(mid.r, 90);
        EXPECT_EQ(corner.g, 90);
    }
}

// Large photos are decoded at a fraction of their size (never below the texture's) and then
// scaled: the texture's size still follows the picture's own, and the picture stays in place.
TEST(EngineArtwork, LargeJpegsKeepTheirTextureSizeAndContent) {
    struct Case {
        int w, h, texW, texH;
    };
    // The texture comes from the full size: 4400 * 2048 / 4800 = 1877.3, giving 1877. Half of 4800
    // is 2400, still above 2048, while a quarter is 1200 and too small. For 8000 a quarter is
    // 2000, just short, and for 2100 half is 1050.
    const Case cases[] = {{4800, 4400, 2048, 1877},  // read at half size
                          {8000, 1000, 2048, 256},   // half size: a quarter is narrower than 2048
                          {2100, 1000, 2048, 975}};  // whole: half would be too small
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const Bytes rgb = quadrants(c.w, c.h, 3);
        const Bytes file = encodeJpeg(c.w, c.h, rgb);
        const auto art = LaunchScreenArtwork::decode(file.data(), file.size());
        ASSERT_TRUE(art);
        EXPECT_EQ(art->width, c.texW);
        EXPECT_EQ(art->height, c.texH);
        for (auto [fx, fy] : {std::pair{0.2, 0.2}, {0.8, 0.2}, {0.2, 0.8}, {0.8, 0.8}}) {
            // The points are fractions of the texture, so they fall in the same quadrant whatever
            // the scale; 0.2 and 0.8 keep well clear of the borders.
            const int x = static_cast<int>(fx * c.texW), y = static_cast<int>(fy * c.texH);
            const Rgba expected = quadrantColor(x, y, c.texW, c.texH), actual = texel(*art, x, y);
            EXPECT_NEAR(actual.r, expected.r, 40) << x << "," << y;
            EXPECT_NEAR(actual.g, expected.g, 40) << x << "," << y;
            EXPECT_NEAR(actual.b, expected.b, 40) << x << "," << y;
        }
    }
}

TEST(EngineArtwork, StretchingKeepsEdgesInPlace) {
    // Left half black, right half white, 32 x 32: stretched to 64 x 64.
    Bytes p(32 * 32 * 4, 255);
    // Blackens three channels and leaves alpha at 255, so premultiplying changes nothing.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) std::fill_n(&p[(y * 32 + x) * 4], 3, 0);
    const Bytes png = encodePng(32, 32, p);
    const auto art = LaunchScreenArtwork::decode(png.data(), png.size());
    ASSERT_TRUE(art);
    EXPECT_EQ(texel(*art, 0, 0).r, 0);
    EXPECT_EQ(texel(*art, 63, 63).r, 255);
    // The edge at 16 moves to 32. The centres of columns 29 and 34 are 2.5 texels to either side,
    // so a shift of a few texels in either direction fails one of the two checks.
    EXPECT_LT(texel(*art, 29, 10).r, 40);
    EXPECT_GT(texel(*art, 34, 10).r, 215);
}

// Fixture for tests that load pictures into a live engine. The engine is shared by these tests and
// its rig and artwork carry over from one to the next, so a test must set what it relies on or
// compare with what it found.
class EngineArtworkLoad : public testing::Test {
  protected:
    static VistrelMetalEngine& engine() {
        // Made on first use and kept for the process. Without a device the pointer stays null and
        // the throw makes each test that asks for the engine fail with this message.
        static auto shared = VistrelMetalEngine::create();
        if (!shared) throw std::runtime_error("no OpenGL 4.5 device for the engine tests");
        return *shared;
    }
    // googletest builds a new fixture object per test, so each test gets its own folder.
    vistrel::test::TempDir dir;
};

// A phone screenshot keeps its proportions, so the phone rig's screen crops only a sliver off its
// top and bottom: the status bar and the tab bar (the top and bottom 3 %) stay on the glass.
TEST_F(EngineArtworkLoad, PhoneScreenshotKeepsStatusBarAndTabBarOnThePhone) {
    const fs::path path = dir.path() / "phone.png";
    writeSolidPng(path, 1170, 2532);
    engine().loadRig(LaunchDeviceRig::iPhone17Pro);
    ASSERT_TRUE(engine().loadScreenImage(path));
    const auto art = engine().screenTexture();
    // The texture is 946 x 2048, and 946 * 2532 / 1170 = 2047.2 lies within a pixel of its height.
    EXPECT_NEAR(static_cast<double>(art->width) * 2532 / 1170, art->height, 1.0);
    // The ranges start inverted, so the first screen vertex sets both ends. If no vertex matched,
    // the checks below would fail.
    float uLo = 1, uHi = 0, vLo = 1, vHi = 0;
    for (const LaunchVertex& v : engine().deviceMesh()->vertices) {
        // Keeps the screen faces, tagged 2. The range avoids comparing floats for equality.
        if (v.matTag < 1.5f || v.matTag > 2.5f) continue;
        uLo = std::min(uLo, v.uv.x), uHi = std::max(uHi, v.uv.x);
        vLo = std::min(vLo, v.uv.y), vHi = std::max(vHi, v.uv.y);
    }
    EXPECT_NEAR(uLo, 0, 1e-6);
    EXPECT_NEAR(uHi, 1, 1e-6);
    EXPECT_LT(vLo, 0.03f);
    EXPECT_GT(vHi, 0.97f);
}

TEST_F(EngineArtworkLoad, InstallsArtworkNameAndRebuildsTheRig) {
    const fs::path path = dir.path() / "proof_v11_tindralux_ui.png";
    writeFile(path, encodePng(320, 200, quadrants(320, 200)));
    engine().loadRig(LaunchDeviceRig::macBookPro16);
    const auto meshBefore = engine().deviceMesh();
    ASSERT_TRUE(engine().loadScreenImage(path));
    EXPECT_EQ(engine().screenSourceName(), "proof_v11_tindralux_ui.png");
    EXPECT_EQ(engine().screenTexture()->width, 320);
    EXPECT_EQ(engine().rig(), LaunchDeviceRig::macBookPro16);
    const auto meshAfter = engine().deviceMesh();
    // Crop limits are stored in the vertices, so new artwork needs a new mesh even though the rig
    // is the same.
    EXPECT_NE(meshAfter, meshBefore);
    // 320 x 200 is 1.6: the display (2.34 x 1.44) crops top and bottom.
    EXPECT_NEAR(meshAfter->vertices[72].uv.y, 0.9923077f, 1e-6);
    // The same file again succeeds and rebuilds again.
    ASSERT_TRUE(engine().loadScreenImage(path));
    // Loading the same path again is not taken as a shortcut: a file edited on disk has to be read
    // afresh.
    EXPECT_NE(engine().deviceMesh(), meshAfter);

    // The screen shows the picture upright: red above blue, red left of green.
    const int w = 96, h = 54;
    const auto frame = engine().renderOffscreenBGRA(w, h, 0.5f);
    ASSERT_TRUE(frame);
    // Averages the positions of the pixels of one colour. The thresholds demand one strong and two
    // weak channels, so white and grey pixels count for none.
    struct Centroid {
        double x = 0, y = 0;
        int n = 0;
        void add(int px, int py) { x += px, y += py, ++n; }
    } red, green, blue;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = vistrel::test::pixelAt(*frame, w, x, y);
            if (p.r > 150 && p.g < 90 && p.b < 90) red.add(x, y);
            if (p.g > 150 && p.r < 90 && p.b < 90) green.add(x, y);
            if (p.b > 150 && p.r < 90 && p.g < 90) blue.add(x, y);
        }
    // These stop the test before the divisions by n below, and ask for more than ten pixels so
    // that a few stray ones cannot decide.
    ASSERT_GT(red.n, 10);
    ASSERT_GT(green.n, 10);
    ASSERT_GT(blue.n, 10);
    // y grows downwards, so red above blue means a smaller mean; the margin is 3 pixels in a frame
    // of 96 x 54.
    EXPECT_LT(red.y / red.n + 3, blue.y / blue.n);
    EXPECT_LT(red.x / red.n + 3, green.x / green.n);
}

// A PNG signature and IHDR chunk claiming the given size, nothing else.
Bytes pngHeaderClaiming(std::uint32_t w, std::uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG numbers go high byte first: 60000 is 0x0000EA60 and is written 00 00 EA 60.
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<std::uint8_t>(v >> shift));
    // Eight bits per channel and colour type 6, RGB with alpha; the zeros are compression, filter
    // and no interlacing.
    b.insert(b.end(), {8, 6, 0, 0, 0});
    // The checksum covers the type and 13 data bytes, 17 in all, from offset 12. It has to be
    // right, or the file would be refused as damaged before its size is looked at.
    const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, b.data() + 12, 17));
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(crc >> shift));
    // An IDAT that would inflate to far more than the picture.
    b.insert(b.end(), {0, 0, 0, 4, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x03, 0x00, 0, 0, 0, 0});
    return b;
}

// Signature, size with the low byte first, and 0x80 for a global table of two colours, black and
// white. No frame follows, so a refusal has to come from the header. The 16-bit fields hold 60000
// as 60 EA.
Bytes gifHeaderClaiming(int w, int h) {
    Bytes b = {'G',
               'I',
               'F',
               '8',
               '9',
               'a',
               static_cast<std::uint8_t>(w & 0xff),
               static_cast<std::uint8_t>(w >> 8),
               static_cast<std::uint8_t>(h & 0xff),
               static_cast<std::uint8_t>(h >> 8),
               0x80,
               0,
               0,
               0,
               0,
               0,
               255,
               255,
               255};
    return b;
}

// A start marker and a baseline frame header without any image data. The header gives its length
// as 17, counting itself, and puts the height before the width, high byte first. Three components
// of three bytes each close it.
Bytes jpegHeaderClaiming(int w, int h) {
    return {0xFF,
            0xD8,
            0xFF,
            0xC0,
            0x00,
            0x11,
            0x08,
            static_cast<std::uint8_t>(h >> 8),
            static_cast<std::uint8_t>(h & 0xff),
            static_cast<std::uint8_t>(w >> 8),
            static_cast<std::uint8_t>(w & 0xff),
            0x03,
            0x01,
            0x22,
            0x00,
            0x02,
            0x11,
            0x01,
            0x03,
            0x11,
            0x01};
}

// The 14-byte file header and the 40-byte info header make 54, which is also the pixel offset at
// byte 10. Width and height are 32-bit, low byte first; bytes 26 and 28 hold one plane and 24 bits
// per pixel.
Bytes bmpHeaderClaiming(int w, int h) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    b[10] = 54;
    b[14] = 40;
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = static_cast<std::uint8_t>(w >> (8 * i));
        b[22 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    b[26] = 1;
    b[28] = 24;
    return b;
}

// A lossless WebP header for the largest canvas the format allows (16384 x 16384).
Bytes webpHeaderClaimingHuge() {
    Bytes b = {'R', 'I', 'F', 'F', 26,  0,  0, 0, 'W', 'E', 'B',
               'P', 'V', 'P', '8', 'L', 14, 0, 0, 0,   0x2f};
    // The format stores width - 1 and height - 1 in 14 bits each, so 16383 in both fields means
    // 16384 x 16384.
    const std::uint32_t bits = (16383u) | (16383u << 14);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    // Zero padding brings the file to the 34 bytes its own lengths announce: 26 after the RIFF
    // size field and 14 after the chunk's.
    b.resize(34, 0);
    return b;
}

// Files far larger than any picture are refused from their size, and files whose header claims
// too large a picture from the header, before the rest is read: quickly and with little memory
// (resident memory counts the pages of a sparse file read).
TEST(EngineArtwork, OversizedFilesAreRefusedBeforeTheyAreRead) {
    vistrel::test::TempDir dir;
    struct Case {
        const char* name;
        std::int64_t size;
        Bytes header;
        const char* reason;
    };
    // The first two files are past the 512 MiB limit and must be refused by size although their
    // headers are fine. The other two are 300 MiB, under that limit, so only the header can stop
    // them.
    const Case cases[] = {
        {"64 GiB", 64LL << 30, pngHeaderClaiming(100, 100),
         "is 64.0 GiB, over the limit of 512 MiB"},
        {"just over", (512LL << 20) + 1, pngHeaderClaiming(100, 100), "over the limit of 512 MiB"},
        {"huge header", 300LL << 20, pngHeaderClaiming(60000, 60000), "is 60000 x 60000 pixels"},
        {"unknown format", 300LL << 20, Bytes(64, 'x'), "is not a picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "big.png";
        writeFile(path, c.header);
        // Extends the file behind its header. The header has to be written first, since writeFile
        // empties the file.
        fs::resize_file(path, static_cast<std::uintmax_t>(c.size));  // sparse: no blocks used
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::string failure;
        EXPECT_FALSE(LaunchScreenArtwork::decodeFile(path, &failure));
        getrusage(RUSAGE_SELF, &after);
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        // Linux reports the peak in kB, so the limit is 64 MiB. Reading a 300 MiB file whole would
        // raise the peak well past it.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB of peak memory grew";
        fs::remove(path);
    }
}

TEST_F(EngineArtworkLoad, BadFilesReturnFalseAndChangeNothing) {
    const Bytes good = encodePng(80, 80, quadrants(80, 80));
    const Bytes rgb = quadrants(80, 80, 3);
    const Bytes jpeg = stbWrite([&](stbi_write_func* f, void* c) {
        return stbi_write_jpg_to_func(f, c, 80, 80, 3, rgb.data(), 90);
    });
    const Bytes bmp = stbWrite([&](stbi_write_func* f, void* c) {
        return stbi_write_bmp_to_func(f, c, 80, 80, 3, rgb.data());
    });
    Bytes corrupt = good;
    // Bytes 0 to 59 stay, which keeps the signature and IHDR, and so do the last 20. The damage
    // therefore shows up while the pixels are read, not as an unknown format. XOR with a non-zero
    // value changes each byte it touches.
    for (std::size_t i = 60; i < corrupt.size() - 20; ++i) corrupt[i] ^= 0x5a;
    Bytes garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    struct Case {
        const char* name;
        std::optional<Bytes> contents;  // no value: the file does not exist
        const char* reason;             // part of the failure line
    };
    // Each row pairs a file with a part of the message it must give, so a file refused for the
    // wrong reason fails too. 5000 x 5000 is under the 8192 side limit but over the 4096 x 4096
    // allowed for GIFs.
    const Case cases[] = {
        {"text.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "is not a picture in a format"},
        {"empty.png", Bytes{}, "is empty"},
        {"missing.png", std::nullopt, "does not exist"},
        {"truncated.png", Bytes(good.begin(), good.begin() + good.size() / 2), "is truncated"},
        {"truncated.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3), "is truncated"},
        {"truncated.bmp", Bytes(bmp.begin(), bmp.begin() + bmp.size() / 2), "is truncated"},
        {"corrupt.png", corrupt, "is a damaged PNG file (libpng: "},
        {"garbage.jpg", garbage, "is not a picture"},
        {"huge.png", pngHeaderClaiming(60000, 60000),
         "is 60000 x 60000 pixels, over the limit of 8192 x 8192"},
        {"huge.gif", gifHeaderClaiming(60000, 60000), "over the limit of 8192 x 8192"},
        {"big.gif", gifHeaderClaiming(5000, 5000),
         "4096 x 4096 pixels for GIFs"},  // within the side limit, past the GIF cap
        {"huge.jpg", jpegHeaderClaiming(60000, 60000), "is 60000 x 60000 pixels, over the limit"},
        {"huge.bmp", bmpHeaderClaiming(60000, 60000), "is 60000 x 60000 pixels, over the limit"},
        {"huge.webp", webpHeaderClaimingHuge(), "is 16384 x 16384 pixels, over the limit"},
        {"riff.webp", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'},
         "is a damaged WebP file"},
        {"box.heic", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                           0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'},
         "cannot be decoded (libheif: "},
        {"folder", std::nullopt, "is a folder"},
    };
    // Taken from the shared engine as it stands, so the test holds whatever an earlier test
    // loaded.
    const auto artBefore = engine().screenTexture();
    const auto meshBefore = engine().deviceMesh();
    const auto nameBefore = engine().screenSourceName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.name;
        // missing.png and the folder have no contents, so no file is made for them; the next line
        // then creates the folder.
        if (c.contents) writeFile(path, *c.contents);
        // Wrapped in a string_view because comparing two const char pointers would compare
        // addresses, not text.
        if (std::string_view(c.name) == "folder") fs::create_directory(path);
        std::string failure;
        EXPECT_FALSE(engine().loadScreenImage(path, &failure));
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        // Checked after each file, so a load that fails halfway, with the artwork replaced but not
        // the mesh or the name, is traced to the file that caused it.
        EXPECT_EQ(engine().screenTexture(), artBefore);
        EXPECT_EQ(engine().deviceMesh(), meshBefore);
        EXPECT_EQ(engine().screenSourceName(), nameBefore);
    }
    // Huffman tables whose counts add up past 256 codes (found by fuzzing; overran a table in
    // the first decoder used here).
    EXPECT_FALSE(engine().loadScreenImage(fs::path(VISTREL_TEST_DATA_DIR) /
                                          "jpeg-huffman-counts-overflow.jpg"));
    EXPECT_EQ(engine().screenTexture(), artBefore);
}

}  // namespace
