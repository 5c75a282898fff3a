/*
 * Turns picture bytes or a picture file into a premultiplied RGBA texture of bounded size, or into
 * null with a one-line reason. decodeFile opens and checks the file, judges its first 64 bytes,
 * reads the rest and passes it to decode. decode runs decodeBytes and turns an allocation failure
 * into a refusal. decodeBytes picks a decoder by signature, then converts to sRGB, premultiplies
 * and scales, in that order. The size checks and refuse, at the top, are also used by the separate
 * decoders, so the limits and their wording stay in one place.
 */
#include "engine/artwork/LaunchScreenArtwork.h"

#include <fcntl.h>
#include <stb/stb_image_resize.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "engine/artwork/ArtworkDecoders.h"

namespace vistrel::artwork {

// The sides are tested before the product, so width * height is at most 16384 * 16384 and cannot
// overflow. Both limits count: 16384 x 4096 is exactly kMaxSourcePixels and passes, while 16384 x
// 4097 fails.
bool acceptableSize(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= LaunchScreenArtwork::kMaxSourceSide &&
           height <= LaunchScreenArtwork::kMaxSourceSide &&
           width * height <= LaunchScreenArtwork::kMaxSourcePixels;
}

std::string dimensions(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string sizeProblem(std::int64_t width, std::int64_t height) {
    if (acceptableSize(width, height)) return {};
    if (width <= 0 || height <= 0) return "claims a size of " + dimensions(width, height);
    return "is " + dimensions(width, height) + ", over the limit of 8192 x 8192 pixels (" +
           std::to_string(LaunchScreenArtwork::kMaxSourceSide) + " at most on a side)";
}

// Keeps the first reason given, so a later, more general one cannot replace it. The constant false
// lets a decoder refuse and return in one statement.
bool refuse(std::string& why, std::string reason) {
    if (why.empty()) why = std::move(reason);
    return false;
}

}  // namespace vistrel::artwork

using namespace vistrel::artwork;

namespace {

// Unsigned bytes, because 0x89 in a signed char would be negative and never equal the input byte.
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

enum class Format { png, jpeg, webp, heif, gif, bmp, unknown };

// Signatures alone decide; a file name's extension plays no part. The comparisons written out here
// test size first, so short input is not read past its end.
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
    // An empty answer is not acceptance: a header too short or of another layout is left to the
    // decoder. JPEG and HEIF go through default, as their size has no fixed place.
    switch (formatOf(bytes, size)) {
        case Format::unknown:
            return kNotAPicture;
        case Format::png:
            // The signature takes 8 bytes and the chunk length 4, so the IHDR name starts at 12,
            // the width at 16 and the height at 20.
            if (size >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0)
                return sizeProblem(bigEndian32(bytes + 16), bigEndian32(bytes + 20));
            return {};
        case Format::gif:
            if (size >= 10)
                return sizeProblem(littleEndian(bytes + 6, 2), littleEndian(bytes + 8, 2));
            return {};
        case Format::bmp:
            // Only info headers of 40 bytes or more keep 32-bit sizes at these offsets; the older,
            // shorter header is left to the decoder.
            if (size >= 26 && littleEndian(bytes + 14, 4) >= 40) {
                // A negative height marks rows stored top down. It is widened before the sign
                // changes, since -2147483648 has no positive 32-bit counterpart.
                const auto height = static_cast<std::int32_t>(littleEndian(bytes + 22, 4));
                return sizeProblem(static_cast<std::int32_t>(littleEndian(bytes + 18, 4)),
                                   height < 0 ? -static_cast<std::int64_t>(height) : height);
            }
            return {};
        case Format::webp:
            // The extended header stores each canvas side less one in 24 bits, so a stored 1919
            // means 1920.
            if (size >= 30 && std::memcmp(bytes + 12, "VP8X", 4) == 0)
                return sizeProblem(littleEndian(bytes + 24, 3) + 1,
                                   littleEndian(bytes + 27, 3) + 1);
            // Lossless data packs both sides, each less one, into 14-bit fields, the width lowest:
            // for 1920 x 1080 bits holds 1919 + (1079 << 14).
            if (size >= 25 && std::memcmp(bytes + 12, "VP8L", 4) == 0 && bytes[20] == 0x2f) {
                const std::uint32_t bits = littleEndian(bytes + 21, 4);
                return sizeProblem((bits & 0x3fff) + 1, (bits >> 14 & 0x3fff) + 1);
            }
            return {};
        default:
            return {};
    }
}

std::string sizeText(std::int64_t bytes) {
    char text[32];
    // One decimal from 1 GiB up, so 1536 MiB reads "1.5 GiB"; below that, whole MiB rounded down.
    if (bytes >= (1LL << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1LL << 30));
    else
        std::snprintf(text, sizeof text, "%lld MiB", static_cast<long long>(bytes >> 20));
    return text;
}

}  // namespace

// The size already lies between kMinSide and kMaxSide, so no scaling is needed. Alpha is 255
// throughout, which makes the straight colours premultiplied as well. The channels peak at 66, 169
// and 229, so no cast wraps.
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

// Returns null with the reason in why, but may also throw std::bad_alloc, which decode catches.
std::shared_ptr<const LaunchScreenArtwork> decodeBytes(const std::uint8_t* bytes, std::size_t size,
                                                       std::string& why) {
    // Has to come before formatOf, which reads through the pointer.
    if (!bytes || size == 0) {
        refuse(why, "is empty");
        return nullptr;
    }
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
    // The profile describes straight colours, so the conversion must come before premultiplication
    // changes them.
    convertToSrgb(picture);

    // Drawn premultiplied, as a bitmap with premultiplied alpha would hold it.
    for (int y = 0; y < picture.height; ++y) {
        // Works in place on the decoder's buffer. Doing this before scaling keeps the hidden
        // colour of transparent pixels from bleeding into visible edges.
        std::uint8_t* row = picture.pixels + static_cast<std::size_t>(y) * picture.stride;
        for (int x = 0; x < picture.width; ++x, row += 4) {
            // Adding 127 rounds to nearest: 201 at alpha 128 gives (25728 + 127) / 255 = 101,
            // where plain division gives 100. Alpha 0 turns the colour to 0.
            const unsigned alpha = row[3];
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
    // Nothing to scale. Rows are copied one by one because the decoder's stride may differ from
    // the tightly packed target.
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
    // Zero means the resampler failed, as when it cannot get its working memory; the unfinished
    // artwork is dropped.
    if (!ok) {
        refuse(why, "does not fit in memory while it is scaled");
        return nullptr;
    }
    return artwork;
}

}  // namespace

// Shrinks first and applies the minimum last, so a long thin picture loses its proportions: 8000 x
// 100 scales to 2048 x 26 and becomes 2048 x 64. A small picture is enlarged only on sides below
// kMinSide.
LaunchScreenArtwork::Size LaunchScreenArtwork::textureSize(int width, int height) {
    const std::int64_t longer = std::max(width, height);
    if (longer > kMaxSide) {
        // The longer side becomes exactly kMaxSide, the shorter one its share, rounded.
        const auto scaled = [&](std::int64_t side) {
            // Half the divisor is added to round to nearest. For the longer side the division
            // gives kMaxSide exactly.
            return static_cast<int>((side * kMaxSide + longer / 2) / longer);
        };
        // longer was fixed beforehand, so overwriting width does not disturb the scale used for
        // height.
        width = scaled(width);
        height = scaled(height);
    }
    return {std::max(width, static_cast<int>(kMinSide)),
            std::max(height, static_cast<int>(kMinSide))};
}

std::shared_ptr<const LaunchScreenArtwork> LaunchScreenArtwork::decode(const std::uint8_t* bytes,
                                                                       std::size_t size,
                                                                       std::string* failure) {
    std::string why;
    std::shared_ptr<const LaunchScreenArtwork> artwork;
    try {
        artwork = decodeBytes(bytes, size, why);
    } catch (const std::bad_alloc&) {
        // Decoders and the resampler allocate by picture size; a picture that does not fit is
        // refused like any other rather than ending the program.
        artwork = nullptr;
        why = "does not fit in memory";
    }
    // failure is written only on refusal, so a caller's string keeps its old content on success.
    // The general text covers a decoder that gave no reason.
    if (!artwork && failure) *failure = why.empty() ? "cannot be decoded" : why;
    return artwork;
}

std::shared_ptr<const LaunchScreenArtwork> LaunchScreenArtwork::decodeFile(
    const std::filesystem::path& path, std::string* failure) {
    const auto refused = [&](std::string why) -> std::shared_ptr<const LaunchScreenArtwork> {
        if (failure) *failure = std::move(why);
        return nullptr;
    };
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is checked afterwards on the
    // descriptor, so the file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return refused("does not exist");
        return refused(std::string("cannot be opened: ") + std::strerror(errno));
    }
    // Closes the descriptor on every return below, including the early refusals.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return refused("is a folder, not a picture");
    if (!S_ISREG(info.st_mode)) return refused("is not a regular file");
    if (info.st_size == 0) return refused("is empty");
    // Bounds the allocation below; a file of exactly kMaxFileBytes is accepted.
    if (info.st_size > kMaxFileBytes)
        return refused("is " + sizeText(info.st_size) + ", over the limit of " +
                       sizeText(kMaxFileBytes) + " for a picture file");

    // Reads into a buffer that grows only as far as the file really goes (it may shrink meanwhile).
    const auto readAt = [&](std::uint8_t* into, std::size_t count, std::size_t at) -> std::size_t {
        // The result is the count read, below count only at the end of the file, or size_t(-1) on
        // an error, with errno left for the caller's message.
        std::size_t done = 0;
        while (done < count) {
            // pread takes its own offset, so reading the header does not move the start of the
            // full read.
            const ssize_t n = ::pread(fd, into + done, count - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return static_cast<std::size_t>(-1);
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
    const auto size = static_cast<std::size_t>(info.st_size);
    // 64 bytes are enough for headerProblem, whose furthest size field ends at byte 30.
    std::uint8_t header[64];
    const std::size_t headerBytes = readAt(header, std::min(size, sizeof header), 0);
    if (headerBytes == static_cast<std::size_t>(-1))
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    if (auto problem = headerProblem(header, headerBytes); !problem.empty())
        return refused(problem);

    // nothrow gives null instead of an exception, so the refusal can name the file's size. The
    // buffer starts uninitialised; only the bytes read may be used.
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (!bytes) return refused("does not fit in memory (" + sizeText(info.st_size) + ")");
    const std::size_t got = readAt(bytes.get(), size, 0);
    if (got == static_cast<std::size_t>(-1))
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    // Passes got rather than size, as the file may have shrunk since fstat; if nothing was left,
    // decode reports it as empty.
    return decode(bytes.get(), got, failure);
}
