#pragma once

// Reads a written file (MP4, MOV, WebM) back with libavformat/libavcodec, independently of the
// writer under test.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace media_test {

struct ProbedStream {
    std::string codec;  // "h264", "aac", "prores", "pcm_s16le", "vp9", "opus"
    int width = 0, height = 0;
    std::string pixelFormat;  // as the decoder reports it
    int profile = -1;
    std::string codecTag;  // the four characters ("ap4h": ProRes 4444)
    std::string colorSpace, colorPrimaries, colorTransfer, colorRange;
    std::string alphaMode;  // the stream's "alpha_mode" tag (WebM: "1" when VP9 carries alpha)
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
    std::string pixelFormat;  // as decoded ("yuva420p" when VP9's alpha was decoded)
    // Tightly packed planes, samples of more than 8 bits scaled to 8: u and v at the chroma size
    // (half for 4:2:0), alpha (empty without one) at full size.
    std::vector<std::uint8_t> y, u, v, alpha;
};

ProbedFile probe(const std::filesystem::path& file, bool decodeAudio = false);
// VP9 is decoded with libvpx, which also decodes the alpha a WebM carries beside it.
DecodedPicture decodeVideoFrame(const std::filesystem::path& file, int presentationIndex);

}  // namespace media_test
