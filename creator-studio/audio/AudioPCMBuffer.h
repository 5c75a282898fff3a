#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/AudioFormat.h"

namespace quorvex::audio {

// Planar float audio of a fixed format and capacity. Shared by pointer between the thread that
// fills it and the audio thread that plays it: once scheduled it must not be written.
class AudioPCMBuffer {
  public:
    // Null for an invalid format or a zero capacity.
    static std::shared_ptr<AudioPCMBuffer> create(AudioFormat format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    std::span<float> channel(int index);
    std::span<const float> channel(int index) const;

    AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity);

  private:
    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<float> samples_;  // channel after channel, frameCapacity_ each
};

// A block handed to an input tap: borrowed planes, valid only during the call.
struct AudioBlockView {
    AudioFormat format;
    std::uint32_t frameLength = 0;
    const float* const* channels = nullptr;  // format.channelCount planes of frameLength floats

    std::span<const float> channel(int index) const { return {channels[index], frameLength}; }
};

}  // namespace quorvex::audio
