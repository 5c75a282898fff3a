#pragma once

// A rendered picture in processor memory: what the offscreen renderer hands to image writers.

#include <cstdint>
#include <vector>

enum class VistrelPixelLayout {
    // Four bytes a pixel in the order blue, green, red, alpha (a little-endian ARGB word), alpha
    // premultiplied, rows from the top down with no padding.
    bgra8Premultiplied,
};

struct VistrelImage {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    VistrelPixelLayout pixelLayout = VistrelPixelLayout::bgra8Premultiplied;
    std::vector<std::uint8_t> bytes;
};
