#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/AudioBackend.h"

namespace quorvex::audio {

// Devices without hardware: the caller pulls the mixer's output and pushes input blocks by hand,
// on whatever thread it likes (one at a time for each direction). For tests and offline renders.
class OfflineAudioBackend : public AudioBackend {
  public:
    // No output format: starting fails as with no output device. An invalid input format means no
    // input device.
    explicit OfflineAudioBackend(std::optional<AudioFormat> output = AudioFormat{48000, 2},
                                 AudioFormat input = {});

    AudioFormat inputFormat() override { return input_; }
    std::optional<AudioFormat> open(bool withInput) override;
    bool isInputOpen() const override { return inputOpen_; }
    void resume(AudioRenderSink& sink) override;
    void close() override;

    bool isStarted() const { return sink_ != nullptr; }
    // `frames` interleaved output frames; empty while stopped.
    std::vector<float> render(std::uint32_t frames);
    // Interleaved input frames; false (nothing delivered) while stopped or without input.
    bool pushInput(std::span<const float> interleaved);

  private:
    std::optional<AudioFormat> output_;
    AudioFormat input_;
    AudioRenderSink* sink_ = nullptr;
    bool inputOpen_ = false;
};

}  // namespace quorvex::audio
