// Builds without an audio library: there are no devices, so a graph never starts.
#include "audio/AudioBackend.h"

namespace quorvex::audio {

namespace {

class NoDeviceAudioBackend final : public AudioBackend {
  public:
    AudioFormat inputFormat() override { return {}; }
    std::optional<AudioFormat> open(bool) override { return std::nullopt; }
    bool isInputOpen() const override { return false; }
    void resume(AudioRenderSink&) override {}
    void close() override {}
};

}  // namespace

std::unique_ptr<AudioBackend> makeDeviceAudioBackend() {
    return std::make_unique<NoDeviceAudioBackend>();
}

}  // namespace quorvex::audio
