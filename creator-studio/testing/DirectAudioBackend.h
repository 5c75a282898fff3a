#pragma once

// An audio device driven by the test itself: the test calls the sink as an audio thread would,
// so real-time paths can be checked step by step on the test's own thread.

#include <optional>

#include "audio/AudioBackend.h"

namespace quorvex::testing {

class DirectAudioBackend final : public quorvex::audio::AudioBackend {
  public:
    explicit DirectAudioBackend(quorvex::audio::AudioFormat input,
                                quorvex::audio::AudioFormat output = {48000, 2})
        : input_(input), output_(output) {}

    quorvex::audio::AudioFormat inputFormat() override { return input_; }
    std::optional<quorvex::audio::AudioFormat> open(bool withInput) override {
        inputOpen_ = withInput;
        return output_;
    }
    bool isInputOpen() const override { return inputOpen_; }
    void resume(quorvex::audio::AudioRenderSink& sink) override { sink_ = &sink; }
    void close() override { sink_ = nullptr; }

    quorvex::audio::AudioRenderSink* sink_ = nullptr;

  private:
    quorvex::audio::AudioFormat input_, output_;
    bool inputOpen_ = false;
};

}  // namespace quorvex::testing
