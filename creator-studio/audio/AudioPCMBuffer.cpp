/*
 * Implements the format checks and the planar sample buffer, which keeps all channels in one
 * allocation, each starting a full capacity apart.
 */
#include "audio/AudioPCMBuffer.h"

#include <algorithm>
#include <cmath>

namespace quorvex::audio {

bool AudioFormat::isValid() const {
    // The finite test rejects NaN and infinities, and the floor test rejects fractional rates such
    // as 44100.5, so the cast in sampleRateInt() is exact.
    return std::isfinite(sampleRateHz) && sampleRateHz >= 1 && sampleRateHz <= 768000 &&
           sampleRateHz == std::floor(sampleRateHz) && channelCount >= 1 &&
           channelCount <= kMaxChannelCount;
}

std::uint32_t AudioFormat::sampleRateInt() const {
    return static_cast<std::uint32_t>(sampleRateHz);
}

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::create(AudioFormat format,
                                                       std::uint32_t frameCapacity) {
    if (!format.isValid() || frameCapacity == 0) return nullptr;
    return std::make_shared<AudioPCMBuffer>(format, frameCapacity);
}

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity)
    : format_(format),
      frameCapacity_(frameCapacity),
      samples_(static_cast<std::size_t>(frameCapacity) * format.channelCount, 0.0f) {}

void AudioPCMBuffer::setFrameLength(std::uint32_t frames) {
    frameLength_ = std::min(frames, frameCapacity_);
}

std::span<float> AudioPCMBuffer::channel(int index) {
    // The offset uses the capacity but the span covers only frameLength_, which starts at 0, so
    // set the length before filling. The index is not checked.
    return {samples_.data() + static_cast<std::size_t>(index) * frameCapacity_, frameLength_};
}

std::span<const float> AudioPCMBuffer::channel(int index) const {
    return {samples_.data() + static_cast<std::size_t>(index) * frameCapacity_, frameLength_};
}

}  // namespace quorvex::audio
