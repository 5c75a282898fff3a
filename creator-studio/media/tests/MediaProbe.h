#pragma once

// Reads an MP4 back with libavformat/libavcodec, independently of the writer under test.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace media_test {

struct ProbedStream {
    std::string codec;  // "h264", "aac"
    int width = 0, height = 0;
    std::string pixelFormat;
    std::string colorSpace, colorPrimaries, colorTransfer, colorRange;
    int sampleRate = 0, channels = 0;
    double timeBase = 0;
    std::vector<double> ptsSec;  // per packet, in decode order
    std::vector<bool> keyFrame;
    std::int64_t payloadBytes = 0;
    double durationSec = 0;
    std::int64_t decodedAudioFrames = 0;  // samples per channel after decoding (with priming)
    std::vector<float> decodedLeft;       // first channel, decoded
};

struct ProbedFile {
    std::string error;  // empty on success
    std::vector<ProbedStream> streams;
    bool moovBeforeMdat = false;
    double containerDurationSec = 0;

    const ProbedStream* find(const std::string& codec) const {
        for (const auto& s : streams) {
            if (s.codec == codec) return &s;
        }
        return nullptr;
    }
};

// decodeVideoFrame: the index of a video frame (in presentation order) whose planes to return.
struct DecodedPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;  // tightly packed planes, u and v at half size
};

ProbedFile probe(const std::filesystem::path& file, bool decodeAudio = false);
DecodedPicture decodeVideoFrame(const std::filesystem::path& file, int presentationIndex);

}  // namespace media_test
