#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvex::creator {

// A picture in memory: 8-bit blue, green, red, alpha per pixel, premultiplied alpha, rows tightly
// packed (bytesPerRow() = 4 * width), row 0 at the top. Camera frames are opaque (alpha 255);
// composited frames carry the cut-out in alpha. No Qt here: a client wraps pixels() in a QImage
// (Format_ARGB32_Premultiplied on little-endian machines) without converting.
struct BgraFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // 4 * width * height bytes
    // When the source captured the picture (steady clock, nanoseconds); 0 when unknown.
    std::int64_t captureTimeNs = 0;

    BgraFrame() = default;
    // A frame of the given size, every byte zero (fully transparent).
    BgraFrame(int frameWidth, int frameHeight)
        : width(frameWidth),
          height(frameHeight),
          pixels(static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight) * 4) {
    }

    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
    std::size_t bytesPerRow() const { return static_cast<std::size_t>(width) * 4; }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * bytesPerRow(); }
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * bytesPerRow();
    }
    std::uint8_t* pixel(int x, int y) { return row(y) + static_cast<std::size_t>(x) * 4; }
    const std::uint8_t* pixel(int x, int y) const {
        return row(y) + static_cast<std::size_t>(x) * 4;
    }
};

}  // namespace quorvex::creator
