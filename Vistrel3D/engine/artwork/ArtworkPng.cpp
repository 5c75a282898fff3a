/*
 * Decodes a PNG to 8-bit RGBA with libpng's simplified API, in two stages: the header is read and
 * its size checked, and only then are the pixels allocated and filled. The colour profile is not
 * taken from libpng: a separate walk over the file's chunks finds and inflates it, and it is
 * stored with the picture without being applied.
 */
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "engine/artwork/ArtworkDecoders.h"
#include "engine/artwork/LaunchScreenArtwork.h"

namespace vistrel::artwork {
namespace {

// The profile of a PNG's iCCP chunk (keyword, NUL, method 0, zlib stream), inflated; empty when
// there is none, the picture declares itself sRGB, or the chunk is damaged or too large.
std::vector<std::uint8_t> pngProfile(const std::uint8_t* bytes, std::size_t size) {
    std::size_t at = 8;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 bytes besides
    // the data. After the 8-byte signature, an IHDR of 13 data bytes moves `at` from 8 to 33. The
    // loop condition also keeps size - at - 12 from wrapping below zero.
    while (at + 12 <= size) {
        const std::uint32_t length = bigEndian32(bytes + at);
        const std::uint8_t* type = bytes + at + 4;
        if (length > size - at - 12) return {};
        const std::uint8_t* data = type + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0 ||
            std::memcmp(type, "sRGB", 4) == 0)
            return {};
        if (std::memcmp(type, "iCCP", 4) == 0) {
            const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, length));
            // The method byte after the NUL must lie inside the chunk before nul[1] is read.
            if (!nul || nul + 2 > data + length || nul[1] != 0) return {};
            z_stream stream{};
            if (inflateInit(&stream) != Z_OK) return {};
            stream.next_in = const_cast<std::uint8_t*>(nul + 2);
            stream.avail_in = static_cast<uInt>(data + length - (nul + 2));
            std::vector<std::uint8_t> profile;
            int status = Z_OK;
            while (status == Z_OK) {
                std::uint8_t chunk[16384];
                stream.next_out = chunk;
                stream.avail_out = sizeof chunk;
                status = inflate(&stream, Z_NO_FLUSH);
                const std::size_t produced = sizeof chunk - stream.avail_out;
                // The limit applies to the inflated size, so a small chunk cannot expand without
                // bound; the error status ends the loop and the partial profile is dropped.
                if (profile.size() + produced > kMaxProfileBytes)
                    status = Z_MEM_ERROR;
                else
                    profile.insert(profile.end(), chunk, chunk + produced);
                // Input that runs out before the stream's end would otherwise keep the loop
                // waiting for more.
                if (status == Z_OK && produced == 0 && stream.avail_in == 0) status = Z_BUF_ERROR;
            }
            inflateEnd(&stream);
            return status == Z_STREAM_END ? profile : std::vector<std::uint8_t>{};
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return {};
}
// A PNG cut short lacks its closing IEND chunk.
bool pngIsComplete(const std::uint8_t* bytes, std::size_t size) {
    static constexpr std::uint8_t kEnd[12] = {0,   0,   0,    0,    'I',  'E',
                                              'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // Searches the whole file after the signature, so extra bytes behind IEND do not make it count
    // as truncated. It is consulted only once libpng has failed, to choose the message.
    return size >= 12 && ::memmem(bytes + 8, size - 8, kEnd, sizeof kEnd) != nullptr;
}
}  // namespace

bool decodePng(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out, std::string& why) {
    const auto pngFailed = [&](const png_image& image) {
        if (!pngIsComplete(bytes, size)) return refuse(why, "is truncated");
        return refuse(why, std::string("is a damaged PNG file (libpng: ") + image.message + ")");
    };
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return pngFailed(image);
    // Leaving between the two libpng stages requires png_image_free, as its read state is still
    // open.
    if (auto problem = sizeProblem(image.width, image.height); !problem.empty()) {
        png_image_free(&image);
        return refuse(why, problem);
    }
    image.format = PNG_FORMAT_RGBA;
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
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
    // Inflating the profile can throw when memory runs out; by now `out` owns the pixels and will
    // free them.
    out.iccProfile = pngProfile(bytes, size);
    return true;
}
}  // namespace vistrel::artwork
