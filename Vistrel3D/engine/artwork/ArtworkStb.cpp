#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/artwork/ArtworkDecoders.h"

#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "engine/artwork/LaunchScreenArtwork.h"

namespace vistrel::artwork {
namespace {

// stb reads past the end of a BMP as zeros; a file too short for its uncompressed rows is
// truncated and refused before anything is allocated.
bool bmpHoldsItsRows(const std::uint8_t* bytes, std::size_t size) {
    if (size < 26 || bytes[0] != 'B' || bytes[1] != 'M') return true;  // not a BMP
    const std::uint32_t offset = littleEndian(bytes + 10, 4);
    const std::uint32_t headerSize = littleEndian(bytes + 14, 4);
    std::int64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0;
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
    if (compression != 0 && compression != 3) return true;  // stb refuses compressed BMPs itself
    height = height < 0 ? -height : height;
    if (!acceptableSize(width, height) || bitsPerPixel <= 0 || bitsPerPixel > 32) return false;
    const std::int64_t rowBytes = (bitsPerPixel * width + 31) / 32 * 4;
    return static_cast<std::int64_t>(size) >= static_cast<std::int64_t>(offset) + rowBytes * height;
}
}  // namespace

bool decodeWithStb(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out,
                   std::string& why) {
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
    if (auto problem = sizeProblem(width, height); !problem.empty()) return refuse(why, problem);
    return true;
}
}  // namespace vistrel::artwork
