#pragma once

// Test videos whose frame k is filled with counter colour k mod 7, so a frame shown anywhere can
// be told apart from every other by its colour after lossy coding.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "media/MP4Writer.h"

namespace vistrel::test {

inline constexpr int kCounterColours = 7;

// R, G, B of counter k: saturated and far apart in every channel combination.
inline std::array<int, 3> counterColour(int k) {
    static constexpr std::array<std::array<int, 3>, kCounterColours> colours{{
        {230, 20, 20},
        {20, 220, 20},
        {20, 20, 230},
        {235, 235, 20},
        {230, 20, 230},
        {20, 230, 230},
        {240, 240, 240},
    }};
    return colours[static_cast<std::size_t>(k % kCounterColours)];
}

// The counter whose colour is nearest to (r, g, b).
inline int nearestCounter(int r, int g, int b) {
    int best = 0, bestDistance = std::numeric_limits<int>::max();
    for (int k = 0; k < kCounterColours; ++k) {
        const auto c = counterColour(k);
        const int d = (c[0] - r) * (c[0] - r) + (c[1] - g) * (c[1] - g) + (c[2] - b) * (c[2] - b);
        if (d < bestDistance) bestDistance = d, best = k;
    }
    return best;
}

// H.264 in MP4 through the project's writer: `frames` frames at 30 fps.
inline void writeCounterMP4(const std::filesystem::path& path, int width, int height, int frames) {
    quorvex::media::MP4WriterSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = 30;
    settings.averageBitRateBps = 2'000'000;
    settings.keyFrameIntervalFrames = 5;  // seeks land between key frames too
    quorvex::media::MP4Writer writer(path, settings);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    for (int k = 0; k < frames; ++k) {
        const auto c = counterColour(k);
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            bgra[i] = static_cast<std::uint8_t>(c[2]);
            bgra[i + 1] = static_cast<std::uint8_t>(c[1]);
            bgra[i + 2] = static_cast<std::uint8_t>(c[0]);
            bgra[i + 3] = 255;
        }
        writer.appendVideoFrame(k, bgra.data(), width * 4);
    }
    writer.finish();
}

// Any container and codec through the ffmpeg command: `encoder` is e.g. "libx265 -preset
// ultrafast". Returns false when the command fails.
inline bool writeCounterVideo(const std::filesystem::path& path, int width, int height, int frames,
                              const std::string& encoder) {
    const auto raw = path.string() + ".rgb";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int k = 0; k < frames; ++k) {
            const auto c = counterColour(k);
            for (int p = 0; p < width * height; ++p)
                for (int channel : c) out.put(static_cast<char>(channel));
        }
    }
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " +
        std::to_string(width) + "x" + std::to_string(height) + " -r 30 -i '" + raw +
        "' -pix_fmt yuv420p -c:v " + encoder + " '" + path.string() + "'";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(raw);
    return ok;
}

}  // namespace vistrel::test
