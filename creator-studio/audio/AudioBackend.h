#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "audio/AudioFormat.h"

namespace quorvex::audio {

// What a backend drives: the graph's mixer and input tap. Both calls come from the backend's audio
// threads (or, offline, the caller's thread), never concurrently with themselves.
class AudioRenderSink {
  public:
    virtual ~AudioRenderSink() = default;
    // Fills `frames` interleaved frames in the output format.
    virtual void renderOutput(float* interleaved, std::uint32_t frames) noexcept = 0;
    // Hands over `frames` interleaved captured frames in the input format.
    virtual void deliverInput(const float* interleaved, std::uint32_t frames) noexcept = 0;
};

// A pair of audio devices (or their stand-in). Control calls come from one thread at a time.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    // The default input device's format; {0 Hz, 0 channels} when there is none.
    virtual AudioFormat inputFormat() = 0;
    // Opens the output device, and the input one in inputFormat() when withInput and one exists,
    // without calling anything yet. The output format, or nothing when there is no usable output
    // device (then nothing stays open).
    virtual std::optional<AudioFormat> open(bool withInput) = 0;
    // Whether open() opened an input device too.
    virtual bool isInputOpen() const = 0;
    // Starts calling `sink` from the devices opened by open().
    virtual void resume(AudioRenderSink& sink) = 0;
    // Closes the devices. After return, no call into the sink is running or will start.
    virtual void close() = 0;
};

// The platform's devices: SDL2 audio in this build (SDL_AUDIODRIVER=dummy in CI).
std::unique_ptr<AudioBackend> makeDeviceAudioBackend();

}  // namespace quorvex::audio
