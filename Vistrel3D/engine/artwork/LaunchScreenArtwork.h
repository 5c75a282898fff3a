#pragma once

// The picture on the device screens, held in processor memory: 8-bit RGBA, premultiplied alpha,
// row 0 at the top. Immutable once made; the engine swaps whole artworks by shared pointer and each
// GL context uploads its own texture from it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct LaunchScreenArtwork {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, R, G, B, A

    static constexpr int kMinSide = 64;
    static constexpr int kMaxSide = 2048;

    // The texture's size for a picture of the given size: reduced uniformly until its longer side
    // is at most kMaxSide, so it keeps its proportions (to the nearest pixel), then each side
    // raised to at least kMinSide (only a picture thinner than that is stretched).
    struct Size {
        int width, height;
    };
    static Size textureSize(int width, int height);

    // The 256 x 160 gradient shown until a picture is loaded.
    static std::shared_ptr<const LaunchScreenArtwork> builtInShowcase();

    // Decodes the first image of a PNG, JPEG (RGB, greyscale or CMYK), GIF, BMP, WebP, HEIC/HEIF
    // or AVIF file, converts it from an embedded colour profile to sRGB (no profile, or one that
    // cannot be read, means sRGB) and scales it to textureSize. Null for a
    // missing, empty, unreadable, corrupt or oversized file, with `failure` (when given) set to
    // one line saying why, e.g. "is truncated". decodeFile checks the file's size and header
    // before it reads the rest, and reads at most kMaxFileBytes; the dimensions are checked
    // before any pixels are decoded, and running out of memory is a failure like any other.
    // Safe to call from any thread.
    static std::shared_ptr<const LaunchScreenArtwork> decodeFile(const std::filesystem::path& path,
                                                                 std::string* failure = nullptr);
    static std::shared_ptr<const LaunchScreenArtwork> decode(const std::uint8_t* bytes,
                                                             std::size_t size,
                                                             std::string* failure = nullptr);

    // The largest source picture accepted: each side and the pixel count (8192 x 8192); GIFs up
    // to 4096 x 4096 pixels; files up to 512 MiB (an uncompressed 8192 x 8192 BMP is 256 MiB).
    static constexpr int kMaxSourceSide = 16384;
    static constexpr std::int64_t kMaxSourcePixels = 8192LL * 8192LL;
    static constexpr std::int64_t kMaxFileBytes = 512LL << 20;
};
