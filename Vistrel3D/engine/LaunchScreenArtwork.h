#pragma once

// The picture on the device screens, held in processor memory: 8-bit RGBA, premultiplied alpha,
// row 0 at the top. Immutable once made; the engine swaps whole artworks by shared pointer and each
// GL context uploads its own texture from it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

struct LaunchScreenArtwork {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, R, G, B, A

    static constexpr int kMinSide = 64;
    static constexpr int kMaxSide = 2048;

    // The 256 x 160 gradient shown until a picture is loaded.
    static std::shared_ptr<const LaunchScreenArtwork> builtInShowcase();

    // Decodes the first image of a PNG, JPEG, GIF, BMP, WebP, HEIC/HEIF or AVIF file, converts it
    // from an embedded RGB colour profile to sRGB (no profile, or one that cannot be read, means
    // sRGB) and scales it to each side clamped to 64...2048. Null for a missing, empty, unreadable, corrupt or
    // oversized file; the dimensions are checked from the header before any pixels are decoded.
    // Safe to call from any thread.
    static std::shared_ptr<const LaunchScreenArtwork> decodeFile(const std::filesystem::path& path);
    static std::shared_ptr<const LaunchScreenArtwork> decode(const std::uint8_t* bytes,
                                                             std::size_t size);

    // The largest source picture accepted: each side and the pixel count (8192 x 8192); GIFs up
    // to 4096 x 4096 pixels.
    static constexpr int kMaxSourceSide = 16384;
    static constexpr std::int64_t kMaxSourcePixels = 8192LL * 8192LL;
};
