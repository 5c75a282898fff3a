/*
 * Captures live sound through a libavformat input and hands it on as blocks of interleaved 16-bit
 * samples. Opening finds the input format, opens the url, picks the first audio stream and accepts
 * it only as mono or stereo PCM; reading then takes packets until one belongs to that stream and
 * copies its samples out. Reading relies on the packet, stream index and channel count left by a
 * successful open, so open must come first. The factories at the end differ only in the format
 * name and url they pass, a PulseAudio device or a generated lavfi graph.
 */
#include <cstring>
#include <mutex>

#include "recorder/LibavSupport.h"
#include "recorder/MicrophoneSource.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace quorvex::creator {

namespace {

constexpr int sampleRateHz = 44100;

class LibavMicrophoneSource final : public MicrophoneSource {
  public:
    LibavMicrophoneSource(std::string formatName, std::string url)
        : formatName_(std::move(formatName)), url_(std::move(url)) {}

    // Both calls accept a null pointer, so this also covers a source that was never opened or was
    // refused partway through open().
    ~LibavMicrophoneSource() override {
        av_packet_free(&packet_);
        avformat_close_input(&input_);
    }

    std::optional<MicrophoneFormat> open(std::string& error) override {
        registerLibavDevices();
        const AVInputFormat* format = av_find_input_format(formatName_.c_str());
        if (format == nullptr) {
            error = "this FFmpeg has no \"" + formatName_ + "\" input";
            return std::nullopt;
        }
        // These are requests. Entries the input does not use stay in the dictionary, so it is
        // freed on success and failure alike, and the format returned is read from the stream, not
        // from these values.
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "sample_rate", sampleRateHz, 0);
        av_dict_set_int(&options, "channels", 2, 0);
        int rc = avformat_open_input(&input_, url_.c_str(), format, &options);
        av_dict_free(&options);
        if (rc < 0) {
            error = formatName_ + " input \"" + url_ + "\": " + libavErrorText(rc);
            return std::nullopt;
        }
        // Lavfi builds its streams when the graph is configured, the others in the header.
        if (input_->nb_streams == 0) {
            rc = avformat_find_stream_info(input_, nullptr);
            if (rc < 0 || input_->nb_streams == 0) {
                error = formatName_ + " input \"" + url_ + "\" has no stream";
                return std::nullopt;
            }
        }
        stream_ = -1;
        for (unsigned k = 0; k < input_->nb_streams; ++k) {
            if (input_->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                stream_ = static_cast<int>(k);
                break;
            }
        }
        if (stream_ < 0) {
            error = formatName_ + " input \"" + url_ + "\" has no sound";
            return std::nullopt;
        }
        const AVCodecParameters* parameters = input_->streams[stream_]->codecpar;
        MicrophoneFormat result{parameters->sample_rate, parameters->ch_layout.nb_channels};
        // read() copies packet bytes straight into 16-bit values, so other encodings are refused
        // here, not converted.
        if (parameters->codec_id != AV_CODEC_ID_PCM_S16LE || result.sampleRateHz <= 0 ||
            result.channels < 1 || result.channels > 2) {
            error = formatName_ + " input \"" + url_ + "\" does not deliver 16-bit PCM in one or " +
                    "two channels";
            return std::nullopt;
        }
        channels_ = result.channels;
        packet_ = av_packet_alloc();
        return result;
    }

    bool read(std::vector<std::int16_t>& interleaved) override {
        // packet_ is allocated last in open(), so this also turns away a source that was refused
        // after its input had opened.
        if (input_ == nullptr || packet_ == nullptr) return false;
        for (;;) {
            const int rc = av_read_frame(input_, packet_);
            if (rc == AVERROR(EAGAIN)) continue;
            if (rc < 0) return false;
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            const std::size_t values =
                static_cast<std::size_t>(packet_->size) / sizeof(std::int16_t);
            // Keeps whole sample frames only: in stereo, 2049 values become 2048, so left and
            // right cannot swap in the next block.
            const std::size_t whole = values - values % static_cast<std::size_t>(channels_);
            interleaved.resize(whole);
            std::memcpy(interleaved.data(), packet_->data, whole * sizeof(std::int16_t));
            av_packet_unref(packet_);
            return true;
        }
    }

  private:
    std::string formatName_;
    std::string url_;
    AVFormatContext* input_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    int channels_ = 0;
};

}  // namespace

std::unique_ptr<MicrophoneSource> makeLibavMicrophone(std::string formatName, std::string url) {
    return std::make_unique<LibavMicrophoneSource>(std::move(formatName), std::move(url));
}

std::unique_ptr<MicrophoneSource> makeDeviceMicrophone() {
    return makeLibavMicrophone("pulse", "default");
}

std::unique_ptr<MicrophoneSource> makeTestToneMicrophone(bool silent) {
    // arealtime paces the generator to the wall clock, as a real microphone is paced.
    const std::string source =
        silent ? "anullsrc=r=44100:cl=stereo" : "sine=frequency=440:sample_rate=44100";
    // aformat forces the 16-bit stereo that open() accepts, as the sine generator alone is mono.
    // Blocks of 1024 frames make read() return about every 23 ms at 44100 Hz.
    return makeLibavMicrophone(
        "lavfi", source + ",aformat=sample_fmts=s16:sample_rates=44100:channel_layouts=stereo," +
                     "asetnsamples=n=1024,arealtime");
}

}  // namespace quorvex::creator
