#pragma once

// Inside the artwork unit: the decoded picture every format's decoder fills, and what the
// decoders share. Each format family has a file of its own (ArtworkPng.cpp, ArtworkJpeg.cpp,
// ArtworkWebp.cpp, ArtworkHeif.cpp, ArtworkStb.cpp for GIF and BMP); ArtworkColorProfile.cpp
// converts embedded profiles to sRGB. Not part of the unit's public interface.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::artwork {

// Straight RGBA of the source picture, before scaling.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    void (*release)(void*, std::uint8_t*) = nullptr;
    void* owner = nullptr;
    std::vector<std::uint8_t> iccProfile;  // the embedded colour profile, if any

    DecodedPicture() = default;
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;
    ~DecodedPicture() {
        if (release) release(owner, pixels);
    }
};

inline constexpr std::int64_t kMaxGifPixels = 4096LL * 4096LL;
// Real profiles are a few kilobytes (a few hundred with large lookup tables); anything bigger is
// ignored rather than parsed.
inline constexpr std::size_t kMaxProfileBytes = 4u << 20;

inline std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline std::uint32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// Whether each side and the pixel count are within what is accepted.
bool acceptableSize(std::int64_t width, std::int64_t height);
// "W x H" for messages.
std::string dimensions(std::int64_t width, std::int64_t height);
// Empty when the size is accepted, else the line that says why not.
std::string sizeProblem(std::int64_t width, std::int64_t height);
// Records the first reason a decoder gives and reports failure.
bool refuse(std::string& why, std::string reason);

// Pixels in the colour space of an RGB profile become sRGB, as drawing into a device-RGB bitmap
// would convert them. A profile that cannot be read, is not RGB or is too big is ignored: the
// picture is then taken as sRGB, as it is without one.
void convertToSrgb(DecodedPicture& picture);

// The decoders of each format family: false, with `why` set, for a picture that cannot be used.
bool decodePng(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out, std::string& why);
bool decodeJpeg(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out, std::string& why);
bool decodeWebP(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out, std::string& why);
bool decodeHeif(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out, std::string& why);
// GIF (first frame) and BMP.
bool decodeWithStb(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out,
                   std::string& why);

bool isWebP(const std::uint8_t* bytes, std::size_t size);
// HEIC, HEIF and AVIF.
bool isHeifFamily(const std::uint8_t* bytes, std::size_t size);

}  // namespace vistrel::artwork
