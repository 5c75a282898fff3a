/*
 * Lets the caller play the part of the sound card. open() settles the formats, resume() stores the
 * sink, and render() and pushInput() then call that sink directly on the caller's thread until
 * close() forgets it.
 */
#include "audio/OfflineAudioBackend.h"

namespace quorvex::audio {

OfflineAudioBackend::OfflineAudioBackend(std::optional<AudioFormat> output, AudioFormat input)
    : output_(output), input_(input.isValid() ? input : AudioFormat{}) {}

std::optional<AudioFormat> OfflineAudioBackend::open(bool withInput) {
    if (!output_ || !output_->isValid()) return std::nullopt;
    inputOpen_ = withInput && input_.isValid();
    return output_;
}

void OfflineAudioBackend::resume(AudioRenderSink& sink) { sink_ = &sink; }

void OfflineAudioBackend::close() {
    sink_ = nullptr;
    inputOpen_ = false;
}

std::vector<float> OfflineAudioBackend::render(std::uint32_t frames) {
    if (!sink_) return {};
    std::vector<float> out(static_cast<std::size_t>(frames) * output_->channelCount);
    sink_->renderOutput(out.data(), frames);
    return out;
}

bool OfflineAudioBackend::pushInput(std::span<const float> interleaved) {
    if (!sink_ || !inputOpen_) return false;
    // Integer division drops a trailing partial frame: 5 floats at 2 channels deliver 2 frames.
    const auto frames = static_cast<std::uint32_t>(interleaved.size() / input_.channelCount);
    sink_->deliverInput(interleaved.data(), frames);
    return true;
}

}  // namespace quorvex::audio
