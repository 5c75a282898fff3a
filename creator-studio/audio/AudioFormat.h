#pragma once

#include <cstdint>

namespace quorvex::audio {

// A stream format of the graph: 32-bit float samples, one plane per channel.
struct AudioFormat {
    double sampleRateHz = 0;
    int channelCount = 0;

    // Rates the graph can run: whole hertz, 1 Hz to 768 kHz, 1 to 8 channels.
    bool isValid() const;
    // Whole-hertz rate; only meaningful for a valid format.
    std::uint32_t sampleRateInt() const;

    bool operator==(const AudioFormat&) const = default;
};

inline constexpr int kMaxChannelCount = 8;

}  // namespace quorvex::audio
