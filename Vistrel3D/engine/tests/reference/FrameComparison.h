#pragma once

// Comparing a GPU frame with the reference: PSNR over the pixels away from geometric edges, and
// PNG pictures of both frames and their difference for a person to look at.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/tests/reference/ReferenceRenderer.h"

namespace vistrel::reference {

// A pixel is close when no channel differs by more than this many 8-bit levels.
inline constexpr int kCloseLevels = 6;

struct Comparison {
    double psnrDb = 0;           // over the compared pixels, RGB; 99 when identical
    double comparedShare = 0;    // compared pixels / all pixels
    int worstX = 0, worstY = 0;  // the compared pixel with the largest channel difference
    int worstDifference = 0;
    double closeShare = 0;  // compared pixels whose channels are all within kCloseLevels
    std::vector<std::uint8_t> compared;  // per pixel: 1 compared, 0 left out as an edge
};

// Leaves out every pixel within one pixel of a reference edge: where coverage is split, the exact
// sample coverage depends on the rasteriser's rounding, which no reference can match.
inline std::vector<std::uint8_t> comparedPixels(const Frame& reference) {
    const int w = reference.width, h = reference.height;
    std::vector<std::uint8_t> compared(static_cast<std::size_t>(w) * h, 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!reference.edge[static_cast<std::size_t>(y) * w + x]) continue;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h) {
                        compared[static_cast<std::size_t>(ny) * w + nx] = 0;
                    }
                }
            }
        }
    }
    return compared;
}

inline Comparison compareFrames(const Frame& reference, const std::vector<std::uint8_t>& bgra) {
    Comparison out;
    out.compared = comparedPixels(reference);
    double squared = 0;
    std::size_t count = 0, close = 0;
    const std::size_t pixels = out.compared.size();
    for (std::size_t p = 0; p < pixels; ++p) {
        if (!out.compared[p]) continue;
        ++count;
        int largest = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int d = static_cast<int>(bgra[p * 4 + ch]) - reference.bgra[p * 4 + ch];
            squared += static_cast<double>(d) * d;
            largest = std::max(largest, std::abs(d));
            if (std::abs(d) > out.worstDifference) {
                out.worstDifference = std::abs(d);
                out.worstX = static_cast<int>(p % reference.width);
                out.worstY = static_cast<int>(p / reference.width);
            }
        }
        close += largest <= kCloseLevels;
    }
    out.closeShare = count ? static_cast<double>(close) / count : 0;
    out.comparedShare = pixels ? static_cast<double>(count) / pixels : 0;
    const double mse = count ? squared / (3.0 * count) : 0;
    out.psnrDb = mse > 0 ? std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse)) : 99.0;
    return out;
}

// BGRA bytes, top row first, as an RGB PNG.
inline bool writeBgraPng(const std::filesystem::path& path, const std::uint8_t* bgra, int width,
                         int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t p = 0; p < rgb.size() / 3; ++p) {
        rgb[p * 3] = bgra[p * 4 + 2];
        rgb[p * 3 + 1] = bgra[p * 4 + 1];
        rgb[p * 3 + 2] = bgra[p * 4];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
}

// Engine frame, reference frame, and their difference (x4; edge pixels left out shown dark blue).
inline void writeComparisonPngs(const std::filesystem::path& folder, const std::string& name,
                                const Frame& reference, const std::vector<std::uint8_t>& bgra,
                                const Comparison& comparison) {
    const int w = reference.width, h = reference.height;
    writeBgraPng(folder / (name + "_engine.png"), bgra.data(), w, h);
    writeBgraPng(folder / (name + "_reference.png"), reference.bgra.data(), w, h);
    std::vector<std::uint8_t> diff(bgra.size());
    for (std::size_t p = 0; p < comparison.compared.size(); ++p) {
        for (int ch = 0; ch < 3; ++ch) {
            const int d = std::abs(static_cast<int>(bgra[p * 4 + ch]) - reference.bgra[p * 4 + ch]);
            diff[p * 4 + ch] = static_cast<std::uint8_t>(std::min(255, d * 4));
        }
        if (!comparison.compared[p]) diff[p * 4] = std::max<std::uint8_t>(diff[p * 4], 60);
        diff[p * 4 + 3] = 255;
    }
    writeBgraPng(folder / (name + "_difference.png"), diff.data(), w, h);
}

}  // namespace vistrel::reference
