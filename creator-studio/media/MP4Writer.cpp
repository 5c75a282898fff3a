/*
 * Encodes BGRA frames and 16-bit interleaved audio with FFmpeg into an MP4, MOV or WebM file that
 * is staged first and replaces the destination at the end. The constructor opens the encoders,
 * adds the streams and writes the header. Video and audio may then be appended from two threads:
 * each has its own encoder, frame and packet, and they meet in drain(), which writes to the
 * container under muxLock. The first failure is kept and thrown again by later appends. finish()
 * or finishStaged() flushes the encoders and writes the trailer, while abort() and the destructor
 * give the staged file up.
 */
#include "media/MP4Writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "media/StagedFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace quorvex::media {

namespace {

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The muxer writes through these onto the staged file's descriptor: one context for writing and,
// for moving the index to the front at the end, one for reading the same file, each with its own
// position.
struct DescriptorIo {
    // Borrowed from the StagedFile. Closing the I/O context deletes this struct but leaves the
    // descriptor open.
    int fd = -1;
    std::int64_t position = 0;
};

// pwrite may take fewer bytes than asked, so the rest is sent again from where it stopped: after
// 40000 of 65536 bytes, the next call writes 25536 bytes at a position 40000 further on. It takes
// an explicit position and so leaves the descriptor's own offset, shared with the reading context,
// alone.
int writeToDescriptor(void* opaque, std::uint8_t* bytes, int size) {
    auto* io = static_cast<DescriptorIo*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(io->fd, bytes + done, static_cast<std::size_t>(size - done),
                                   static_cast<off_t>(io->position));
        // A call interrupted by a signal wrote nothing, so it is repeated at the same position.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        done += static_cast<int>(n);
        io->position += n;
    }
    return done;
}

int readFromDescriptor(void* opaque, std::uint8_t* bytes, int size) {
    auto* io = static_cast<DescriptorIo*>(opaque);
    for (;;) {
        const ssize_t n = ::pread(io->fd, bytes, static_cast<std::size_t>(size),
                                  static_cast<off_t>(io->position));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        // FFmpeg wants the end of the file as AVERROR_EOF and not as a count of zero.
        if (n == 0) return AVERROR_EOF;
        io->position += n;
        return static_cast<int>(n);
    }
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<DescriptorIo*>(opaque);
    struct stat info {};
    // AVSEEK_FORCE is a flag that may be combined with whence, so it is masked off before the
    // comparison. AVSEEK_SIZE asks for the file's size and must not move the position.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return ::fstat(io->fd, &info) == 0 ? info.st_size : AVERROR(errno);
        case SEEK_SET:
            io->position = offset;
            return offset;
        case SEEK_CUR:
            io->position += offset;
            return io->position;
        case SEEK_END:
            if (::fstat(io->fd, &info) != 0) return AVERROR(errno);
            io->position = info.st_size + offset;
            return io->position;
        default:
            return AVERROR(EINVAL);
    }
}

AVIOContext* openDescriptorIo(int fd, bool write) {
    constexpr int kBufferBytes = 1 << 16;
    // With nothrow a lack of memory comes back as a null pointer. FFmpeg calls this through
    // io_open, and an exception must not pass through its C code.
    auto* io = new (std::nothrow) DescriptorIo{fd, 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    AVIOContext* context =
        io && buffer ? avio_alloc_context(buffer, kBufferBytes, write ? 1 : 0, io,
                                          write ? nullptr : readFromDescriptor,
                                          write ? writeToDescriptor : nullptr, seekDescriptor)
                     : nullptr;
    // A context that was created owns the buffer and the struct until closeDescriptorIo(). Without
    // one both are freed here, and both calls accept null.
    if (!context) {
        av_free(buffer);
        delete io;
    }
    return context;
}

// What each format is made of.
struct FormatTraits {
    const char* muxer;
    const char* containerName;  // for messages
    const char* videoCodec;
    const char* videoName;  // for messages
    // The MOV and WebM formats carry alpha, MP4 does not. openVideo() compares this field with the
    // MP4 one to decide whether frames may need dividing by their alpha.
    AVPixelFormat pixelFormat;
    const char* audioCodec;
    bool quicktime;  // MP4 or MOV: an index to move to the front, a movie timescale
};

FormatTraits traitsOf(MediaFormat format) {
    switch (format) {
        case MediaFormat::movProRes4444Pcm:
            return {"mov",       "MOV", "prores_ks", "ProRes 4444", AV_PIX_FMT_YUVA444P10LE,
                    "pcm_s16le", true};
        case MediaFormat::webmVp9Opus:
            return {"webm", "WebM", "libvpx-vp9", "VP9", AV_PIX_FMT_YUVA420P, "libopus", false};
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration, so the function returns traits in each case.
        case MediaFormat::mp4H264Aac:
            break;
    }
    return {"mp4", "MP4", "libx264", "H.264", AV_PIX_FMT_YUV420P, "aac", true};
}

// Opus is encoded at this rate whatever the input rate is; the resampler makes up the difference.
constexpr int kOpusRateHz = 48000;
// PCM has no frame size of its own.
constexpr int kPcmFrameSamples = 1024;

// Premultiplied BGRA to straight, row by row into `out` (width * 4 bytes a row).
void unpremultiply(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height,
                   std::uint8_t* out) {
    for (int y = 0; y < height; ++y) {
        // Input rows may be padded up to the stride, output rows are packed.
        const std::uint8_t* in = bgra + y * stride;
        std::uint8_t* row = out + std::ptrdiff_t(y) * width * 4;
        for (int x = 0; x < width * 4; x += 4) {
            const unsigned a = in[x + 3];
            row[x + 3] = std::uint8_t(a);
            // An opaque pixel has the same colours in both forms, so it is copied without
            // dividing.
            if (a == 255) {
                std::memcpy(row + x, in + x, 3);
                continue;
            }
            // Divides with rounding: alpha 128 and colour 64 give (16320 + 64) / 128 = 128. A
            // colour above its alpha is not valid premultiplied data and is capped, as 200 at
            // alpha 100 would give 510. Alpha 0 has no colour to recover and must not reach the
            // division.
            for (int c = 0; c < 3; ++c)
                row[x + c] =
                    a == 0 ? 0 : std::uint8_t(std::min(255u, (in[x + c] * 255u + a / 2) / a));
        }
    }
}

// The order matters. Flushing still writes through the struct behind opaque, so that is deleted
// afterwards. The buffer is freed through the context because FFmpeg may have replaced the one
// first given, and avio_context_free does not free it. The caller's pointer ends up null, so a
// second call does nothing.
void closeDescriptorIo(AVIOContext** context) {
    if (!*context) return;
    avio_flush(*context);
    delete static_cast<DescriptorIo*>((*context)->opaque);
    av_freep(&(*context)->buffer);
    avio_context_free(context);
}

}  // namespace

struct MP4Writer::Impl {
    std::filesystem::path destination;
    // Empty once the file has been handed out or given up, and stagedFile() then returns null.
    std::optional<StagedFile> file;
    MP4WriterSettings settings;

    AVFormatContext* format = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVCodecContext* videoEncoder = nullptr;
    AVCodecContext* audioEncoder = nullptr;
    SwsContext* converter = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* videoPacket = nullptr;
    AVPacket* audioPacket = nullptr;
    // Formats other than MP4's AAC: the soundtrack converted (and resampled) by swr into the
    // encoder's sample format and rate, gathered in a FIFO until a frame is full.
    SwrContext* resampler = nullptr;
    AVAudioFifo* audioFifo = nullptr;
    int audioFrameSamples = 0;
    std::vector<std::uint8_t> straightFrame;  // premultiplied frames divided by their alpha
    bool headerWritten = false;
    bool closed = false;  // finished or aborted

    // Video thread only.
    std::int64_t lastFrameIndex = -1;
    // Audio thread only: samples gathered into the encoder's fixed-size frame.
    std::int64_t nextSampleIndex = 0;
    std::int64_t audioFramePts = 0;
    // Used for AAC alone. The converted formats gather their samples in audioFifo instead.
    int audioFill = 0;

    std::mutex muxLock;  // the format context: packets, trailer
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::string firstError;

    // Keeps the first message, since later errors are often mere consequences of it, but throws
    // the present one. The flag is set after the text is stored, so a thread that sees it finds a
    // message to report.
    [[noreturn]] void fail(const std::string& message) {
        {
            std::lock_guard guard(errorLock);
            if (firstError.empty()) firstError = message;
        }
        failed = true;
        throw MP4WriterError(message);
    }

    [[noreturn]] void failAv(const std::string& what, int code) {
        fail("Cannot write " + destination.string() + ": " + what + ": " + avErrorText(code));
    }

    // Reads the flag without the lock, so the usual case costs little, and takes the lock just to
    // copy the message.
    void throwIfFailed() {
        if (!failed) return;
        std::lock_guard guard(errorLock);
        throw MP4WriterError(firstError);
    }

    // Encoder settings and options go in before avcodec_open2, which reads them. The stream's
    // parameters are copied after it, because opening fills in some of them, such as the codec's
    // header data.
    void openVideo() {
        const auto& s = settings;
        const FormatTraits traits = traitsOf(s.mediaFormat);
        const std::string name = traits.videoName;
        const AVCodec* codec = avcodec_find_encoder_by_name(traits.videoCodec);
        if (!codec)
            fail(name + " encoder " + traits.videoCodec + " is not available in this FFmpeg build");
        videoEncoder = avcodec_alloc_context3(codec);
        if (!videoEncoder) fail("Out of memory creating the " + name + " encoder");
        videoEncoder->width = s.width;
        videoEncoder->height = s.height;
        videoEncoder->pix_fmt = traits.pixelFormat;
        // One tick is one frame, so a frame's index can serve directly as its timestamp.
        videoEncoder->time_base = AVRational{1, s.fps};
        videoEncoder->framerate = AVRational{s.fps, 1};
        // ProRes codes each picture on its own at a quality set by the profile, so the bit rate
        // and the key frame spacing are left out for it.
        if (s.mediaFormat != MediaFormat::movProRes4444Pcm) {
            videoEncoder->bit_rate = s.averageBitRateBps;
            if (s.keyFrameIntervalFrames > 0) videoEncoder->gop_size = s.keyFrameIntervalFrames;
        }
        videoEncoder->thread_count = s.encoderThreads;
        videoEncoder->color_primaries = AVCOL_PRI_BT709;
        videoEncoder->color_trc = AVCOL_TRC_BT709;
        videoEncoder->colorspace = AVCOL_SPC_BT709;
        videoEncoder->color_range = AVCOL_RANGE_MPEG;
        videoEncoder->sample_aspect_ratio = AVRational{1, 1};
        // Containers with this flag store the codec's headers once in the file header instead of
        // in the stream, and the encoder has to know before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            videoEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        int rc = 0;
        switch (s.mediaFormat) {
            case MediaFormat::mp4H264Aac:
                rc = av_opt_set(videoEncoder->priv_data, "preset", s.x264Preset.c_str(), 0);
                if (rc < 0) fail("Unknown x264 preset \"" + s.x264Preset + "\"");
                if (!s.x264Params.empty()) {
                    rc =
                        av_opt_set(videoEncoder->priv_data, "x264-params", s.x264Params.c_str(), 0);
                    if (rc < 0) failAv("setting x264 options \"" + s.x264Params + "\"", rc);
                }
                break;
            case MediaFormat::movProRes4444Pcm:
                rc = av_opt_set(videoEncoder->priv_data, "profile", "4444", 0);
                if (rc < 0) failAv("choosing the ProRes 4444 profile", rc);
                break;
            case MediaFormat::webmVp9Opus:
                // Good quality at a speed that keeps a 1080p clip within a few times its length;
                // rows in parallel, as the threads allow.
                for (const auto& [key, value] :
                     {std::pair{"deadline", "good"}, {"cpu-used", "4"}, {"row-mt", "1"}}) {
                    rc = av_opt_set(videoEncoder->priv_data, key, value, 0);
                    if (rc < 0) failAv(std::string("setting the VP9 option ") + key, rc);
                }
                break;
        }
        rc = avcodec_open2(videoEncoder, codec, nullptr);
        if (rc < 0) {
            if (s.mediaFormat == MediaFormat::mp4H264Aac)
                failAv("opening the H.264 encoder (preset " + s.x264Preset + ")", rc);
            failAv("opening the " + name + " encoder", rc);
        }

        videoStream = avformat_new_stream(format, nullptr);
        if (!videoStream) fail("Out of memory creating the video stream");
        // Merely a wish: the muxer may choose another time base when the header is written, which
        // is why drain() rescales each packet.
        videoStream->time_base = videoEncoder->time_base;
        videoStream->avg_frame_rate = videoEncoder->framerate;
        rc = avcodec_parameters_from_context(videoStream->codecpar, videoEncoder);
        if (rc < 0) failAv("describing the video stream", rc);

        // Full-range sRGB pixels into limited-range BT.709 YUV, as tagged above; alpha, where
        // the format has it, stays full range.
        converter = sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height,
                                   traits.pixelFormat, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                   nullptr, nullptr);
        if (!converter) fail("Cannot create the BGRA to YUV converter");
        // The 1 marks the input as full range and the first 0 the output as limited. Brightness
        // stays at 0, and contrast and saturation are 1.0 in 16.16 fixed point, that is 1 << 16.
        sws_setColorspaceDetails(converter, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);

        videoFrame = av_frame_alloc();
        videoPacket = av_packet_alloc();
        if (!videoFrame || !videoPacket) fail("Out of memory allocating video frames");
        // The format and size must be set before av_frame_get_buffer, which works out the planes
        // from them.
        videoFrame->format = traits.pixelFormat;
        videoFrame->width = s.width;
        videoFrame->height = s.height;
        videoFrame->color_primaries = AVCOL_PRI_BT709;
        videoFrame->color_trc = AVCOL_TRC_BT709;
        videoFrame->colorspace = AVCOL_SPC_BT709;
        videoFrame->color_range = AVCOL_RANGE_MPEG;
        rc = av_frame_get_buffer(videoFrame, 0);
        if (rc < 0) failAv("allocating a video frame", rc);
        // An empty straightFrame is the sign for appendVideoFrame() to pass the pixels on as they
        // came.
        if (traits.pixelFormat != AV_PIX_FMT_YUV420P && s.frameAlpha == FrameAlpha::premultiplied)
            straightFrame.resize(std::size_t(s.width) * std::size_t(s.height) * 4);
    }

    // PCM in a MOV or Opus in a WebM: the encoder takes its own sample format and rate, swr
    // converts the 16-bit samples into them.
    void openConvertedAudio(const MP4AudioSettings& a, const FormatTraits& traits) {
        const bool opus = s().mediaFormat == MediaFormat::webmVp9Opus;
        const std::string name = opus ? "Opus" : "PCM";
        const AVCodec* codec = avcodec_find_encoder_by_name(traits.audioCodec);
        if (!codec)
            fail(name + " encoder " + traits.audioCodec + " is not available in this FFmpeg build");
        audioEncoder = avcodec_alloc_context3(codec);
        if (!audioEncoder) fail("Out of memory creating the " + name + " encoder");
        // Takes the first sample format the encoder lists, or 16-bit samples if it has no list.
        audioEncoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        audioEncoder->sample_rate = opus ? kOpusRateHz : a.sampleRateHz;
        av_channel_layout_default(&audioEncoder->ch_layout, a.channels);
        if (opus) audioEncoder->bit_rate = a.bitRateBps;
        audioEncoder->time_base = AVRational{1, audioEncoder->sample_rate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            audioEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        int rc = avcodec_open2(audioEncoder, codec, nullptr);
        if (rc < 0) failAv("opening the " + name + " encoder", rc);
        // A frame size of 0 means the encoder takes frames of varying length, so a fixed one is
        // chosen here.
        audioFrameSamples =
            audioEncoder->frame_size > 0 ? audioEncoder->frame_size : kPcmFrameSamples;

        audioStream = avformat_new_stream(format, nullptr);
        if (!audioStream) fail("Out of memory creating the audio stream");
        audioStream->time_base = audioEncoder->time_base;
        rc = avcodec_parameters_from_context(audioStream->codecpar, audioEncoder);
        if (rc < 0) failAv("describing the audio stream", rc);

        AVChannelLayout layout{};
        av_channel_layout_default(&layout, a.channels);
        // The output side comes first in the arguments, then the input. That resampler is not null
        // afterwards also tells appendAudioSamples() and complete() to take the converting path.
        rc = swr_alloc_set_opts2(&resampler, &audioEncoder->ch_layout, audioEncoder->sample_fmt,
                                 audioEncoder->sample_rate, &layout, AV_SAMPLE_FMT_S16,
                                 a.sampleRateHz, 0, nullptr);
        // Released before the result is checked, because failAv() throws.
        av_channel_layout_uninit(&layout);
        if (rc >= 0) rc = swr_init(resampler);
        if (rc < 0) failAv("setting up the audio resampler", rc);
        // The size is just a start; the FIFO grows when more is written to it.
        audioFifo = av_audio_fifo_alloc(audioEncoder->sample_fmt, a.channels, audioFrameSamples);
        audioFrame = av_frame_alloc();
        audioPacket = av_packet_alloc();
        if (!audioFifo || !audioFrame || !audioPacket)
            fail("Out of memory allocating audio frames");
    }

    const MP4WriterSettings& s() const { return settings; }

    // Converts (and resamples) interleaved samples (nullptr: silence) into the FIFO and sends
    // every full frame; with flush, also what the resampler holds and a short last frame.
    void pushConverted(const std::int16_t* interleaved, std::int64_t frames, bool flush) {
        const int channels = audioEncoder->ch_layout.nb_channels;
        static const std::int16_t kSilence[4096 * 2] = {};
        // The array holds 4096 stereo or 8192 mono frames. The limit applies to real samples too,
        // which keeps the conversion buffer small: 10000 stereo frames go through as 4096, 4096
        // and 1808.
        const std::int64_t chunkLimit = std::int64_t(std::size(kSilence)) / channels;
        std::int64_t done = 0;
        for (;;) {
            const std::int64_t take = std::min(chunkLimit, frames - done);
            // Without flush the loop ends when the input is used up, at once if there is none.
            // With flush one more round runs with no input to draw out what the resampler still
            // holds.
            if (take <= 0 && !flush) break;
            const std::int16_t* source = interleaved ? interleaved + done * channels : kSilence;
            const auto* input = reinterpret_cast<const std::uint8_t*>(source);
            const int inSamples = take > 0 ? int(take) : 0;
            // An upper bound that includes samples held from earlier calls, not the exact count.
            const int room = swr_get_out_samples(resampler, inSamples);
            if (room < 0) failAv("resampling the soundtrack", room);
            std::uint8_t* outPlanes[AV_NUM_DATA_POINTERS] = {};
            // One sample more than the bound, since av_samples_alloc refuses a count of zero.
            int rc = av_samples_alloc(outPlanes, nullptr, channels, room + 1,
                                      audioEncoder->sample_fmt, 0);
            if (rc < 0) failAv("resampling the soundtrack", rc);
            // A null input tells swr_convert to give out its held samples instead of waiting for
            // more.
            const int produced =
                swr_convert(resampler, outPlanes, room + 1, take > 0 ? &input : nullptr, inSamples);
            if (produced > 0)
                rc = av_audio_fifo_write(audioFifo, reinterpret_cast<void**>(outPlanes), produced);
            // All planes share the single allocation behind the first pointer. It is freed before
            // the checks below, as these may throw.
            av_freep(&outPlanes[0]);
            if (produced < 0) failAv("resampling the soundtrack", produced);
            if (rc < 0) failAv("resampling the soundtrack", rc);
            done += take;
            while (av_audio_fifo_size(audioFifo) >= audioFrameSamples)
                sendConvertedFrame(audioFrameSamples);
            if (take <= 0) break;  // flushed: the resampler is empty
        }
        if (flush && av_audio_fifo_size(audioFifo) > 0) {
            const int rest = av_audio_fifo_size(audioFifo);
            // An encoder that cannot take a short last frame gets a full one with silence at its
            // end.
            const bool shortAllowed =
                audioEncoder->codec->capabilities &
                (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
            sendConvertedFrame(rest, shortAllowed ? rest : audioFrameSamples);
        }
    }

    // Takes `samples` from the FIFO into a frame of `size` samples (the rest silent).
    void sendConvertedFrame(int samples, int size = 0) {
        if (size < samples) size = samples;
        // The encoder may still hold a reference to the previous frame's buffer, so each frame
        // gets a new one.
        av_frame_unref(audioFrame);
        audioFrame->format = audioEncoder->sample_fmt;
        audioFrame->sample_rate = audioEncoder->sample_rate;
        audioFrame->nb_samples = size;
        int rc = av_channel_layout_copy(&audioFrame->ch_layout, &audioEncoder->ch_layout);
        if (rc >= 0) rc = av_frame_get_buffer(audioFrame, 0);
        if (rc < 0) failAv("allocating an audio frame", rc);
        // Silences the tail of the frame; the read below fills the part in front of it.
        if (size > samples)
            av_samples_set_silence(audioFrame->data, samples, size - samples,
                                   audioEncoder->ch_layout.nb_channels, audioEncoder->sample_fmt);
        rc = av_audio_fifo_read(audioFifo, reinterpret_cast<void**>(audioFrame->data), samples);
        if (rc < 0) failAv("reading converted audio", rc);
        audioFrame->pts = audioFramePts;
        encode(audioEncoder, audioStream, audioPacket, audioFrame);
        // Moves on by the whole frame, silent filling included, because that is what the encoder
        // received.
        audioFramePts += size;
    }

    // Sets up the AAC path, which needs no resampler: pushSamples() itself turns the 16-bit
    // samples into the planar floats this encoder takes. One frame buffer of the encoder's size is
    // allocated and used again and again.
    void openAudio(const MP4AudioSettings& a) {
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) fail("AAC encoder is not available in this FFmpeg build");
        audioEncoder = avcodec_alloc_context3(codec);
        if (!audioEncoder) fail("Out of memory creating the AAC encoder");
        audioEncoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audioEncoder->sample_rate = a.sampleRateHz;
        av_channel_layout_default(&audioEncoder->ch_layout, a.channels);
        audioEncoder->bit_rate = a.bitRateBps;
        audioEncoder->time_base = AVRational{1, a.sampleRateHz};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            audioEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        int rc = avcodec_open2(audioEncoder, codec, nullptr);
        if (rc < 0) failAv("opening the AAC encoder", rc);

        audioStream = avformat_new_stream(format, nullptr);
        if (!audioStream) fail("Out of memory creating the audio stream");
        audioStream->time_base = audioEncoder->time_base;
        rc = avcodec_parameters_from_context(audioStream->codecpar, audioEncoder);
        if (rc < 0) failAv("describing the audio stream", rc);

        audioFrame = av_frame_alloc();
        audioPacket = av_packet_alloc();
        if (!audioFrame || !audioPacket) fail("Out of memory allocating audio frames");
        audioFrame->format = AV_SAMPLE_FMT_FLTP;
        audioFrame->sample_rate = a.sampleRateHz;
        // The encoder's frame size is known only after it has been opened.
        audioFrame->nb_samples = audioEncoder->frame_size;
        rc = av_channel_layout_copy(&audioFrame->ch_layout, &audioEncoder->ch_layout);
        if (rc < 0) failAv("allocating an audio frame", rc);
        rc = av_frame_get_buffer(audioFrame, 0);
        if (rc < 0) failAv("allocating an audio frame", rc);
    }

    // Moves every packet the encoder has ready into the file.
    void drain(AVCodecContext* encoder, AVStream* stream, AVPacket* packet) {
        for (;;) {
            int rc = avcodec_receive_packet(encoder, packet);
            // EAGAIN means the encoder wants more input, EOF that it has been flushed and is
            // empty. Both end the draining normally.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) failAv("encoding", rc);
            packet->stream_index = stream->index;
            // Converts from the encoder's ticks to the ones the muxer settled on. If that is
            // 1/15360, frame 2 at 30 fps becomes 1024.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            // Taken after encoding, so the two encoders can work at the same time and wait for
            // each other just while writing.
            std::lock_guard guard(muxLock);
            // Takes over the packet's data and leaves the packet blank, so it can be used again in
            // the next round.
            rc = av_interleaved_write_frame(format, packet);
            if (rc < 0) failAv("writing a packet", rc);
            // A full disk shows here first; stop rather than encode the rest for nothing.
            if (format->pb->error < 0) failAv("writing a packet", format->pb->error);
        }
    }

    void encode(AVCodecContext* encoder, AVStream* stream, AVPacket* packet, AVFrame* frame) {
        // A null frame starts the flushing, after which the encoder takes no more input. Draining
        // after each frame keeps the encoder from refusing the next one for a full output queue.
        int rc = avcodec_send_frame(encoder, frame);
        if (rc < 0) failAv(frame ? "encoding" : "flushing the encoder", rc);
        drain(encoder, stream, packet);
    }

    void sendAudioFrame() {
        audioFrame->pts = audioFramePts;
        encode(audioEncoder, audioStream, audioPacket, audioFrame);
        audioFramePts += audioFill;
        audioFill = 0;
    }

    // Appends interleaved samples (nullptr: silence) to the encoder's frames.
    void pushSamples(const std::int16_t* interleaved, std::int64_t frames) {
        const int channels = audioEncoder->ch_layout.nb_channels;
        const int frameSize = audioEncoder->frame_size;
        std::int64_t done = 0;
        while (done < frames) {
            if (audioFill == 0) {
                // The encoder may still refer to the buffer sent last, so the frame gets its own
                // copy before it is filled again.
                int rc = av_frame_make_writable(audioFrame);
                if (rc < 0) failAv("preparing an audio frame", rc);
                audioFrame->nb_samples = frameSize;
            }
            // Takes what fits in the frame or what is left, whichever is less. With 1000 of 1024
            // samples filled and 100 to come, it takes 24, sends the frame, and then takes 76.
            const int take =
                static_cast<int>(std::min<std::int64_t>(frameSize - audioFill, frames - done));
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<float*>(audioFrame->data[c]) + audioFill;
                if (!interleaved) {
                    std::fill(plane, plane + take, 0.0f);
                    continue;
                }
                // Picks one channel out of the interleaved samples. In stereo with 10 frames done,
                // channel 1 starts at value 21 and goes on in steps of 2.
                const std::int16_t* source = interleaved + done * channels + c;
                // Maps -32768 to -1.0 and 32767 to just below 1.0.
                for (int k = 0; k < take; ++k) plane[k] = source[k * channels] / 32768.0f;
            }
            audioFill += take;
            done += take;
            if (audioFill == frameSize) sendAudioFrame();
        }
    }

    // Can be called again at no harm, as each pointer is null afterwards. The I/O context is
    // closed first because it is reached through the format context and, being custom, is not
    // freed with it. The staged file is left alone.
    void release() noexcept {
        if (format && format->pb) closeDescriptorIo(&format->pb);
        if (format) avformat_free_context(format);
        format = nullptr;
        avcodec_free_context(&videoEncoder);
        avcodec_free_context(&audioEncoder);
        sws_freeContext(converter);
        converter = nullptr;
        av_frame_free(&videoFrame);
        av_frame_free(&audioFrame);
        av_packet_free(&videoPacket);
        av_packet_free(&audioPacket);
        swr_free(&resampler);
        if (audioFifo) av_audio_fifo_free(audioFifo);
        audioFifo = nullptr;
    }

    void removeTemporary() noexcept { file.reset(); }

    // Drains the encoders and completes the file; it stays staged.
    void complete() {
        // No append may be running any more: the encoders flushed below are not guarded by a lock.
        throwIfFailed();
        encode(videoEncoder, videoStream, videoPacket, nullptr);
        if (resampler) {
            // The resampler and the FIFO must be emptied into the encoder before the encoder
            // itself is flushed.
            pushConverted(nullptr, 0, true);
            encode(audioEncoder, audioStream, audioPacket, nullptr);
        } else if (audioEncoder) {
            if (audioFill > 0) {
                audioFrame->nb_samples = audioFill;  // a short last frame is allowed
                sendAudioFrame();
            }
            encode(audioEncoder, audioStream, audioPacket, nullptr);
        }
        // Cannot be taken earlier, since the flushing above locks the same mutex in drain() and it
        // is not recursive.
        std::lock_guard guard(muxLock);
        int rc = av_write_trailer(format);
        const std::string finishing =
            std::string("finishing the ") + traitsOf(settings.mediaFormat).containerName + " file";
        if (rc < 0) failAv(finishing, rc);
        // Bytes may still sit in the I/O buffer, so a full disk could go unnoticed without this
        // flush and the check after it.
        avio_flush(format->pb);
        if (format->pb->error < 0) failAv(finishing, format->pb->error);
        closeDescriptorIo(&format->pb);
    }
};

void MP4Writer::checkSettings(const std::filesystem::path& destination,
                              const MP4WriterSettings& settings) {
    const auto& s = settings;
    const std::string name = destination.string();
    // 4:2:0 keeps one colour sample for each 2x2 block of pixels, hence the even sizes. The rule
    // is applied to ProRes 4444 as well.
    if (s.width < 2 || s.height < 2 || s.width % 2 || s.height % 2) {
        throw MP4WriterError(
            "Cannot write " + name + ": frame size " + std::to_string(s.width) + "x" +
            std::to_string(s.height) + " must be even and at least 2x2 for " +
            (s.mediaFormat == MediaFormat::mp4H264Aac ? "4:2:0 H.264"
                                                      : traitsOf(s.mediaFormat).videoName));
    }
    if (s.fps < 1) throw MP4WriterError("Cannot write " + name + ": fps must be at least 1");
    if (s.averageBitRateBps < 1) {
        throw MP4WriterError("Cannot write " + name + ": the video bit rate must be positive");
    }
    // The audio is checked only if there is some. pushConverted() divides by the channel count and
    // has silence laid out for at most two channels, so both bounds matter there.
    if (s.audio && (s.audio->sampleRateHz < 1 || s.audio->channels < 1 || s.audio->channels > 2 ||
                    s.audio->bitRateBps < 1)) {
        throw MP4WriterError("Cannot write " + name +
                             ": audio needs a positive rate and bit rate and 1 or 2 channels");
    }
}

MP4Writer::MP4Writer(const std::filesystem::path& destination, const MP4WriterSettings& settings)
    : impl_(std::make_unique<Impl>()) {
    auto& d = *impl_;
    d.destination = destination;
    d.settings = settings;
    // Runs before the file is staged, so bad settings leave nothing behind.
    checkSettings(destination, settings);
    const auto& s = settings;

    // Encoder statistics and warnings would go to stderr, which belongs to the application.
    static std::once_flag quietLogs;
    // The log level belongs to the whole process, so the first writer sets it for good. Errors are
    // still printed.
    std::call_once(quietLogs, [] { av_log_set_level(AV_LOG_ERROR); });

    try {
        d.file.emplace(destination);
    } catch (const std::filesystem::filesystem_error& error) {
        throw MP4WriterError("Cannot write " + destination.string() + ": " +
                             error.code().message());
    }
    try {
        const FormatTraits traits = traitsOf(s.mediaFormat);
        int rc =
            avformat_alloc_output_context2(&d.format, nullptr, traits.muxer, destination.c_str());
        if (rc < 0 || !d.format)
            d.failAv(std::string("creating the ") + traits.containerName + " muxer", rc);
        // The streams have to be in place before the header is written, and openVideo() needs the
        // format context for its flags and for the new stream.
        d.openVideo();
        if (s.audio && s.mediaFormat == MediaFormat::mp4H264Aac)
            d.openAudio(*s.audio);
        else if (s.audio)
            d.openConvertedAudio(*s.audio, traits);
        d.format->pb = openDescriptorIo(d.file->fd(), true);
        if (!d.format->pb) d.fail("Cannot write " + destination.string() + ": out of memory");
        // Tells FFmpeg that the I/O context is ours to close.
        d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Moving the index to the front reads the file back: through the same descriptor.
        d.format->opaque = &d;
        d.format->io_open = [](AVFormatContext* s, AVIOContext** pb, const char*, int flags,
                               AVDictionary**) {
            // Opening for writing is refused, so the muxer cannot create a file beside the staged
            // one. For reading, the name is ignored and the staged file is used.
            if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
            *pb = openDescriptorIo(static_cast<Impl*>(s->opaque)->file->fd(), false);
            return *pb ? 0 : AVERROR(ENOMEM);
        };
        d.format->io_close2 = [](AVFormatContext*, AVIOContext* pb) {
            closeDescriptorIo(&pb);
            return 0;
        };
        AVDictionary* options = nullptr;
        // At 30 fps the timescale is 30000, which makes a frame exactly 1000 units long. The
        // factor is dropped above 2,000,000 fps, where the product would near the limit of 32
        // bits.
        if (traits.quicktime) {
            av_dict_set(&options, "movflags", "+faststart", 0);
            // Edit lists are timed in the movie timescale; at the default 1000 a clip whose first
            // frame is missing would start 1/3 ms early. A multiple of the frame rate keeps it
            // exact.
            av_dict_set_int(&options, "movie_timescale",
                            s.fps <= 2'000'000 ? std::int64_t(s.fps) * 1000 : s.fps, 0);
        }
        rc = avformat_write_header(d.format, &options);
        // avformat_write_header leaves the options it did not use in the dictionary, so it is
        // freed on success and failure alike, before the throw.
        av_dict_free(&options);
        if (rc < 0) d.failAv(std::string("writing the ") + traits.containerName + " header", rc);
        d.headerWritten = true;
    } catch (...) {
        // The destructor does not run when a constructor throws, and Impl does not free the FFmpeg
        // objects itself, so it has to be done here.
        d.release();
        d.removeTemporary();
        throw;
    }
}

// After a successful finish this finds nothing left to release, and the file handed out is not
// touched.
MP4Writer::~MP4Writer() { abort(); }

void MP4Writer::appendVideoFrame(std::int64_t frameIndex, const std::uint8_t* bgra,
                                 std::ptrdiff_t strideBytes) {
    auto& d = *impl_;
    if (d.closed)
        throw MP4WriterError("Cannot write " + d.destination.string() + ": writer closed");
    d.throwIfFailed();
    // Wrong arguments also mark the writer as failed, so later calls throw too and the file cannot
    // be finished with a frame missing unnoticed.
    if (!bgra || strideBytes < static_cast<std::ptrdiff_t>(d.settings.width) * 4) {
        d.fail("Cannot write " + d.destination.string() +
               ": a video frame needs pixels and a stride of at least width x 4 bytes");
    }
    // Indices must rise but may skip: after 0 and 1, frame 5 is accepted and keeps its place in
    // time. Starting from -1, the lowest index allowed is 0.
    if (frameIndex <= d.lastFrameIndex) {
        d.fail("Cannot write " + d.destination.string() + ": video frame " +
               std::to_string(frameIndex) + " does not follow frame " +
               std::to_string(d.lastFrameIndex));
    }
    // The encoder may still be using the previous picture, so the frame gets a buffer of its own
    // before it is overwritten.
    int rc = av_frame_make_writable(d.videoFrame);
    if (rc < 0) d.failAv("preparing a video frame", rc);
    if (!d.straightFrame.empty()) {
        unpremultiply(bgra, strideBytes, d.settings.width, d.settings.height,
                      d.straightFrame.data());
        bgra = d.straightFrame.data();
        strideBytes = std::ptrdiff_t(d.settings.width) * 4;
    }
    const std::uint8_t* planes[1] = {bgra};
    const int strides[1] = {static_cast<int>(strideBytes)};
    sws_scale(d.converter, planes, strides, 0, d.settings.height, d.videoFrame->data,
              d.videoFrame->linesize);
    d.videoFrame->pts = frameIndex;
    d.lastFrameIndex = frameIndex;
    d.encode(d.videoEncoder, d.videoStream, d.videoPacket, d.videoFrame);
}

void MP4Writer::appendAudioSamples(std::int64_t firstSampleIndex, const std::int16_t* interleaved,
                                   std::int64_t frameCount) {
    auto& d = *impl_;
    if (d.closed)
        throw MP4WriterError("Cannot write " + d.destination.string() + ": writer closed");
    if (!d.audioEncoder) {
        throw MP4WriterError("Cannot write " + d.destination.string() +
                             ": the writer was created without audio");
    }
    d.throwIfFailed();
    if (frameCount < 0 || (frameCount > 0 && !interleaved)) {
        d.fail("Cannot write " + d.destination.string() + ": invalid audio samples");
    }
    // An overlap is refused, while a gap is filled with silence: if 1000 samples are written and
    // the next index is 1200, 200 silent ones go in first. As the count starts at 0, a negative
    // index is refused too.
    if (firstSampleIndex < d.nextSampleIndex) {
        d.fail("Cannot write " + d.destination.string() + ": audio sample " +
               std::to_string(firstSampleIndex) + " overlaps samples already written (up to " +
               std::to_string(d.nextSampleIndex) + ")");
    }
    if (d.resampler) {
        // The silence goes through the resampler like real sound, so the timing stays right at the
        // encoder's rate. A gap of zero does nothing.
        d.pushConverted(nullptr, firstSampleIndex - d.nextSampleIndex, false);
        d.pushConverted(interleaved, frameCount, false);
    } else {
        if (firstSampleIndex > d.nextSampleIndex) {
            d.pushSamples(nullptr, firstSampleIndex - d.nextSampleIndex);
        }
        d.pushSamples(interleaved, frameCount);
    }
    d.nextSampleIndex = firstSampleIndex + frameCount;
}

// The flag is atomic, so a thread other than the two appending ones may ask.
bool MP4Writer::hasFailed() const { return impl_->failed; }

std::int64_t MP4Writer::finish() {
    // From here the writer is closed. If the replacement throws, finish() cannot be tried again,
    // because the local file object is gone with the exception.
    StagedFile file = finishStaged();
    try {
        return static_cast<std::int64_t>(file.replaceDestination());
    } catch (const std::filesystem::filesystem_error& error) {
        throw MP4WriterError("Cannot write " + impl_->destination.string() + ": " +
                             error.code().message());
    }
}

StagedFile MP4Writer::finishStaged() {
    auto& d = *impl_;
    if (d.closed)
        throw MP4WriterError("Cannot write " + d.destination.string() + ": writer closed");
    try {
        d.complete();
        StagedFile file = std::move(*d.file);
        // A moved-from optional still counts as filled, so it is emptied to make stagedFile()
        // return null and to leave abort() nothing to drop.
        d.file.reset();
        d.closed = true;
        d.release();
        return file;
    } catch (...) {
        // After a failure the writer is closed and its staged file given up, so another try
        // reports a closed writer.
        abort();
        throw;
    }
}

void MP4Writer::abort() noexcept {
    auto& d = *impl_;
    d.closed = true;
    // Comes before the file is dropped, because closing the I/O context flushes what it holds
    // through the file's descriptor.
    d.release();
    d.removeTemporary();
}

const std::filesystem::path& MP4Writer::destination() const { return impl_->destination; }

// The pointer is good until the writer is finished, aborted or destroyed.
const StagedFile* MP4Writer::stagedFile() const { return impl_->file ? &*impl_->file : nullptr; }

}  // namespace quorvex::media
