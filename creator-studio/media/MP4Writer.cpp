#include "media/MP4Writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "media/StagedFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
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
    int fd = -1;
    std::int64_t position = 0;
};

int writeToDescriptor(void* opaque, std::uint8_t* bytes, int size) {
    auto* io = static_cast<DescriptorIo*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(io->fd, bytes + done, static_cast<std::size_t>(size - done),
                                   static_cast<off_t>(io->position));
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
        if (n == 0) return AVERROR_EOF;
        io->position += n;
        return static_cast<int>(n);
    }
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<DescriptorIo*>(opaque);
    struct stat info {};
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
    auto* io = new (std::nothrow) DescriptorIo{fd, 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    AVIOContext* context =
        io && buffer ? avio_alloc_context(buffer, kBufferBytes, write ? 1 : 0, io,
                                          write ? nullptr : readFromDescriptor,
                                          write ? writeToDescriptor : nullptr, seekDescriptor)
                     : nullptr;
    if (!context) {
        av_free(buffer);
        delete io;
    }
    return context;
}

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
    bool headerWritten = false;
    bool closed = false;  // finished or aborted

    // Video thread only.
    std::int64_t lastFrameIndex = -1;
    // Audio thread only: samples gathered into the encoder's fixed-size frame.
    std::int64_t nextSampleIndex = 0;
    std::int64_t audioFramePts = 0;
    int audioFill = 0;

    std::mutex muxLock;  // the format context: packets, trailer
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::string firstError;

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

    void throwIfFailed() {
        if (!failed) return;
        std::lock_guard guard(errorLock);
        throw MP4WriterError(firstError);
    }

    void openVideo() {
        const auto& s = settings;
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) fail("H.264 encoder libx264 is not available in this FFmpeg build");
        videoEncoder = avcodec_alloc_context3(codec);
        if (!videoEncoder) fail("Out of memory creating the H.264 encoder");
        videoEncoder->width = s.width;
        videoEncoder->height = s.height;
        videoEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
        videoEncoder->time_base = AVRational{1, s.fps};
        videoEncoder->framerate = AVRational{s.fps, 1};
        videoEncoder->bit_rate = s.averageBitRateBps;
        if (s.keyFrameIntervalFrames > 0) videoEncoder->gop_size = s.keyFrameIntervalFrames;
        videoEncoder->thread_count = s.encoderThreads;
        videoEncoder->color_primaries = AVCOL_PRI_BT709;
        videoEncoder->color_trc = AVCOL_TRC_BT709;
        videoEncoder->colorspace = AVCOL_SPC_BT709;
        videoEncoder->color_range = AVCOL_RANGE_MPEG;
        videoEncoder->sample_aspect_ratio = AVRational{1, 1};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            videoEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        int rc = av_opt_set(videoEncoder->priv_data, "preset", s.x264Preset.c_str(), 0);
        if (rc < 0) fail("Unknown x264 preset \"" + s.x264Preset + "\"");
        if (!s.x264Params.empty()) {
            rc = av_opt_set(videoEncoder->priv_data, "x264-params", s.x264Params.c_str(), 0);
            if (rc < 0) failAv("setting x264 options \"" + s.x264Params + "\"", rc);
        }
        rc = avcodec_open2(videoEncoder, codec, nullptr);
        if (rc < 0) failAv("opening the H.264 encoder (preset " + s.x264Preset + ")", rc);

        videoStream = avformat_new_stream(format, nullptr);
        if (!videoStream) fail("Out of memory creating the video stream");
        videoStream->time_base = videoEncoder->time_base;
        videoStream->avg_frame_rate = videoEncoder->framerate;
        rc = avcodec_parameters_from_context(videoStream->codecpar, videoEncoder);
        if (rc < 0) failAv("describing the video stream", rc);

        // Full-range sRGB pixels into limited-range BT.709 YUV, as tagged above.
        converter = sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                   nullptr, nullptr);
        if (!converter) fail("Cannot create the BGRA to YUV converter");
        sws_setColorspaceDetails(converter, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);

        videoFrame = av_frame_alloc();
        videoPacket = av_packet_alloc();
        if (!videoFrame || !videoPacket) fail("Out of memory allocating video frames");
        videoFrame->format = AV_PIX_FMT_YUV420P;
        videoFrame->width = s.width;
        videoFrame->height = s.height;
        videoFrame->color_primaries = AVCOL_PRI_BT709;
        videoFrame->color_trc = AVCOL_TRC_BT709;
        videoFrame->colorspace = AVCOL_SPC_BT709;
        videoFrame->color_range = AVCOL_RANGE_MPEG;
        rc = av_frame_get_buffer(videoFrame, 0);
        if (rc < 0) failAv("allocating a video frame", rc);
    }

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
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) failAv("encoding", rc);
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            std::lock_guard guard(muxLock);
            rc = av_interleaved_write_frame(format, packet);
            if (rc < 0) failAv("writing a packet", rc);
            // A full disk shows here first; stop rather than encode the rest for nothing.
            if (format->pb->error < 0) failAv("writing a packet", format->pb->error);
        }
    }

    void encode(AVCodecContext* encoder, AVStream* stream, AVPacket* packet, AVFrame* frame) {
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
                int rc = av_frame_make_writable(audioFrame);
                if (rc < 0) failAv("preparing an audio frame", rc);
                audioFrame->nb_samples = frameSize;
            }
            const int take =
                static_cast<int>(std::min<std::int64_t>(frameSize - audioFill, frames - done));
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<float*>(audioFrame->data[c]) + audioFill;
                if (!interleaved) {
                    std::fill(plane, plane + take, 0.0f);
                    continue;
                }
                const std::int16_t* source = interleaved + done * channels + c;
                for (int k = 0; k < take; ++k) plane[k] = source[k * channels] / 32768.0f;
            }
            audioFill += take;
            done += take;
            if (audioFill == frameSize) sendAudioFrame();
        }
    }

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
    }

    void removeTemporary() noexcept { file.reset(); }

    // Drains the encoders and completes the file; it stays staged.
    void complete() {
        throwIfFailed();
        encode(videoEncoder, videoStream, videoPacket, nullptr);
        if (audioEncoder) {
            if (audioFill > 0) {
                audioFrame->nb_samples = audioFill;  // a short last frame is allowed
                sendAudioFrame();
            }
            encode(audioEncoder, audioStream, audioPacket, nullptr);
        }
        std::lock_guard guard(muxLock);
        int rc = av_write_trailer(format);
        if (rc < 0) failAv("finishing the MP4 file", rc);
        avio_flush(format->pb);
        if (format->pb->error < 0) failAv("finishing the MP4 file", format->pb->error);
        closeDescriptorIo(&format->pb);
    }
};

void MP4Writer::checkSettings(const std::filesystem::path& destination,
                              const MP4WriterSettings& settings) {
    const auto& s = settings;
    const std::string name = destination.string();
    if (s.width < 2 || s.height < 2 || s.width % 2 || s.height % 2) {
        throw MP4WriterError("Cannot write " + name + ": frame size " + std::to_string(s.width) +
                             "x" + std::to_string(s.height) +
                             " must be even and at least 2x2 for 4:2:0 H.264");
    }
    if (s.fps < 1) throw MP4WriterError("Cannot write " + name + ": fps must be at least 1");
    if (s.averageBitRateBps < 1) {
        throw MP4WriterError("Cannot write " + name + ": the video bit rate must be positive");
    }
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
    checkSettings(destination, settings);
    const auto& s = settings;

    // Encoder statistics and warnings would go to stderr, which belongs to the application.
    static std::once_flag quietLogs;
    std::call_once(quietLogs, [] { av_log_set_level(AV_LOG_ERROR); });

    try {
        d.file.emplace(destination);
    } catch (const std::filesystem::filesystem_error& error) {
        throw MP4WriterError("Cannot write " + destination.string() + ": " +
                             error.code().message());
    }
    try {
        int rc = avformat_alloc_output_context2(&d.format, nullptr, "mp4", destination.c_str());
        if (rc < 0 || !d.format) d.failAv("creating the MP4 muxer", rc);
        d.openVideo();
        if (s.audio) d.openAudio(*s.audio);
        d.format->pb = openDescriptorIo(d.file->fd(), true);
        if (!d.format->pb) d.fail("Cannot write " + destination.string() + ": out of memory");
        d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Moving the index to the front reads the file back: through the same descriptor.
        d.format->opaque = &d;
        d.format->io_open = [](AVFormatContext* s, AVIOContext** pb, const char*, int flags,
                               AVDictionary**) {
            if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
            *pb = openDescriptorIo(static_cast<Impl*>(s->opaque)->file->fd(), false);
            return *pb ? 0 : AVERROR(ENOMEM);
        };
        d.format->io_close2 = [](AVFormatContext*, AVIOContext* pb) {
            closeDescriptorIo(&pb);
            return 0;
        };
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        // Edit lists are timed in the movie timescale; at the default 1000 a clip whose first
        // frame is missing would start 1/3 ms early. A multiple of the frame rate keeps it exact.
        av_dict_set_int(&options, "movie_timescale",
                        s.fps <= 2'000'000 ? std::int64_t(s.fps) * 1000 : s.fps, 0);
        rc = avformat_write_header(d.format, &options);
        av_dict_free(&options);
        if (rc < 0) d.failAv("writing the MP4 header", rc);
        d.headerWritten = true;
    } catch (...) {
        d.release();
        d.removeTemporary();
        throw;
    }
}

MP4Writer::~MP4Writer() { abort(); }

void MP4Writer::appendVideoFrame(std::int64_t frameIndex, const std::uint8_t* bgra,
                                 std::ptrdiff_t strideBytes) {
    auto& d = *impl_;
    if (d.closed)
        throw MP4WriterError("Cannot write " + d.destination.string() + ": writer closed");
    d.throwIfFailed();
    if (!bgra || strideBytes < static_cast<std::ptrdiff_t>(d.settings.width) * 4) {
        d.fail("Cannot write " + d.destination.string() +
               ": a video frame needs pixels and a stride of at least width x 4 bytes");
    }
    if (frameIndex <= d.lastFrameIndex) {
        d.fail("Cannot write " + d.destination.string() + ": video frame " +
               std::to_string(frameIndex) + " does not follow frame " +
               std::to_string(d.lastFrameIndex));
    }
    int rc = av_frame_make_writable(d.videoFrame);
    if (rc < 0) d.failAv("preparing a video frame", rc);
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
    if (firstSampleIndex < d.nextSampleIndex) {
        d.fail("Cannot write " + d.destination.string() + ": audio sample " +
               std::to_string(firstSampleIndex) + " overlaps samples already written (up to " +
               std::to_string(d.nextSampleIndex) + ")");
    }
    if (firstSampleIndex > d.nextSampleIndex) {
        d.pushSamples(nullptr, firstSampleIndex - d.nextSampleIndex);
    }
    d.pushSamples(interleaved, frameCount);
    d.nextSampleIndex = firstSampleIndex + frameCount;
}

bool MP4Writer::hasFailed() const { return impl_->failed; }

std::int64_t MP4Writer::finish() {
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
        d.file.reset();
        d.closed = true;
        d.release();
        return file;
    } catch (...) {
        abort();
        throw;
    }
}

void MP4Writer::abort() noexcept {
    auto& d = *impl_;
    d.closed = true;
    d.release();
    d.removeTemporary();
}

const std::filesystem::path& MP4Writer::destination() const { return impl_->destination; }

const StagedFile* MP4Writer::stagedFile() const {
    return impl_->file ? &*impl_->file : nullptr;
}

}  // namespace quorvex::media
