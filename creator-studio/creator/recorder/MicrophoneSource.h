#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::creator {

struct MicrophoneFormat {
    int sampleRateHz = 0;
    int channels = 0;  // 1 or 2
};

// Where a screen recording takes its sound from: a device, or a paced test signal. All calls come
// from one thread (the recorder's audio thread).
class MicrophoneSource {
  public:
    virtual ~MicrophoneSource() = default;
    // Opens the source: its format, or nothing with `error` saying why (no sound server, no
    // device, a format that is not 16-bit PCM).
    virtual std::optional<MicrophoneFormat> open(std::string& error) = 0;
    // Blocks until the next block of captured sound arrives and replaces `interleaved` with its
    // samples, in real time. False when the source has ended or failed.
    virtual bool read(std::vector<std::int16_t>& interleaved) = 0;
};

// A libavdevice/libavformat input of 16-bit PCM at 44.1 kHz: `formatName` and `url` as for
// `ffmpeg -f <formatName> -i <url>`.
std::unique_ptr<MicrophoneSource> makeLibavMicrophone(std::string formatName, std::string url);

// The desktop's default microphone (PulseAudio, or PipeWire through its PulseAudio service).
std::unique_ptr<MicrophoneSource> makeDeviceMicrophone();

// A paced test signal from FFmpeg's filter graph: a 440 Hz tone (or silence) at 44.1 kHz stereo,
// delivered in real time.
std::unique_ptr<MicrophoneSource> makeTestToneMicrophone(bool silent = false);

}  // namespace quorvex::creator
