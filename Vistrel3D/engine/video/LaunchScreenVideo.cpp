/*
 * Turns a container video file into RGBA pictures that can be asked for by frame number or clip
 * time. Opening scans the packets of one video stream into a sorted table of presentation times,
 * then decodes frame 0 as proof that the file works. A decoder reopens the same file and finds its
 * way with that table, seeking or decoding forward as needed. Two users run a decoder on a worker
 * thread of their own: the feed decodes ahead on a 30 per second grid and makes its caller wait
 * for exact frames, while the live player follows a clock and skips what it is too late for.
 */
#include "engine/video/LaunchScreenVideo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;

namespace {

// A frame more than this far ahead is reached by seeking rather than by decoding every frame
// before it.
constexpr std::int64_t kDecodeForwardLimit = 90;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Reasons are fragments without a subject, such as "does not exist", so keep new ones in that
// form. A null failure pointer means the caller does not want the reason, and it is dropped.
bool refuse(std::string* failure, std::string reason) {
    if (failure) *failure = std::move(reason);
    return false;
}

// The demuxer for the file's signature: only these two are ever used on outside files, so no
// other demuxer (playlists, concatenation, network formats) can be reached through a video.
const char* demuxerFor(const std::uint8_t* head, std::size_t size) {
    // This signature needs four bytes, so it is tested before the twelve-byte minimum that the box
    // type and brand below require.
    if (size >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3)
        return "matroska";
    if (size < 12) return nullptr;
    const std::string type(reinterpret_cast<const char*>(head) + 4, 4);
    if (type == "ftyp") {
        const std::string brand(reinterpret_cast<const char*>(head) + 8, 4);
        // Still pictures and picture sequences use the same "ftyp" box as videos, so the brand in
        // bytes 8 to 11 has to tell them apart. Without this list a HEIC or AVIF picture would be
        // taken for a video.
        static const char* const pictureBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                                    "hevx", "mif1", "msf1", "avif", "avis"};
        for (const char* picture : pictureBrands)
            if (brand == picture) return nullptr;
        return "mov";
    }
    // QuickTime files may begin with any top-level atom.
    for (const char* atom : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (type == atom) return "mov";
    return nullptr;
}

// FFmpeg's free functions take the address of a pointer and null it. The deleters here pass the
// address of their own parameter, so the copy is nulled, which is harmless because the unique_ptr
// is letting go of it anyway.
struct FormatCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
struct CodecCloser {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// Opens the container with its own demuxer and the file protocol only.
FormatPtr openContainer(const fs::path& path, const std::string& demuxer, std::string& why) {
    const AVInputFormat* input = av_find_input_format(demuxer.c_str());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm", 0);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        why = "does not fit in memory";
        av_dict_free(&options);
        return nullptr;
    }
    // Asks the demuxer to work out missing presentation times, which the frame table in
    // LaunchScreenVideo::open is built from.
    raw->flags |= AVFMT_FLAG_GENPTS;
    // On failure avformat_open_input frees the context itself, so raw is handed to a FormatPtr
    // after success and must not be freed on the error path. The options dictionary stays ours
    // either way, hence the free before the check.
    const int opened = avformat_open_input(&raw, path.c_str(), input, &options);
    av_dict_free(&options);
    if (opened < 0) {
        why = "cannot be read as a video (" + avError(opened) + ")";
        return nullptr;
    }
    FormatPtr format(raw);
    if (const int found = avformat_find_stream_info(format.get(), nullptr); found < 0) {
        why = "has no readable streams (" + avError(found) + ")";
        return nullptr;
    }
    return format;
}

CodecPtr openDecoder(const AVStream* stream, std::string& why) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        why = std::string("uses a video codec this system cannot decode (") +
              (avcodec_get_name(stream->codecpar->codec_id)) + ")";
        return nullptr;
    }
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
        why = "does not fit in memory";
        return nullptr;
    }
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1, and
    // turns 16 into 4. Thread settings take effect in avcodec_open2, so they have to be set before
    // it.
    context->thread_count =
        static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    context->pkt_timebase = stream->time_base;
    if (const int opened = avcodec_open2(context.get(), codec, nullptr); opened < 0) {
        why = std::string("cannot open its ") + codec->name + " decoder (" + avError(opened) + ")";
        return nullptr;
    }
    return context;
}

// Rounds towards minus infinity, so later ticks never get an earlier time, even below zero. With a
// time base of 1/90000, tick 3003 is 33366.67 and becomes 33366.
std::int64_t ticksToUs(std::int64_t ticks, AVRational timeBase) {
    return av_rescale_q_rnd(ticks, timeBase, AVRational{1, 1'000'000},
                            static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
}

}  // namespace

std::pair<int, int> LaunchScreenVideo::artworkSize(int sourceWidth, int sourceHeight) {
    const auto size = LaunchScreenArtwork::textureSize(sourceWidth, sourceHeight);
    return {size.width, size.height};
}

// Judges by the first bytes alone, so open may still refuse the file. A file that cannot be read
// yields zero bytes, which demuxerFor answers with null, giving false here.
bool LaunchScreenVideo::looksLikeVideo(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[12] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return demuxerFor(head, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
}

std::int64_t LaunchScreenVideo::clipTimeUs(double clipTimeSec) {
    if (!std::isfinite(clipTimeSec) || clipTimeSec <= 0) return 0;
    // The cap at 1e12 seconds gives at most 1e18 microseconds, which fits in 64 bits; llround of a
    // larger value could overflow.
    return std::llround(std::min(clipTimeSec, 1e12) * 1e6);
}

// Wraps the time into one pass of the video, so playback loops, then takes the last frame that
// starts at or before it. With starts 0, 33333 and 66666 and a duration of 100000, time 140000
// wraps to 40000; the first later start is index 2, so the answer is 1. A single-frame video gives
// 0 for any time.
std::int64_t LaunchScreenVideo::frameIndexAt(std::int64_t clipTimeUs) const {
    if (ptsUs_.size() <= 1 || durationUs_ <= 0) return 0;
    std::int64_t t = clipTimeUs % durationUs_;
    if (t < 0) t += durationUs_;
    const auto after = std::upper_bound(ptsUs_.begin(), ptsUs_.end(), t);
    return std::max<std::int64_t>(after - ptsUs_.begin() - 1, 0);
}

std::shared_ptr<const LaunchScreenVideo> LaunchScreenVideo::open(const fs::path& path,
                                                                 std::string* failure) {
    std::error_code error;
    // The error_code overloads report trouble through the return value instead of throwing, so a
    // path that cannot be examined ends up as a refusal.
    if (!fs::is_regular_file(path, error)) {
        refuse(failure, fs::exists(path, error) ? "is not a file" : "does not exist");
        return nullptr;
    }
    std::uint8_t head[12] = {};
    std::size_t headSize = 0;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            refuse(failure, "cannot be opened for reading");
            return nullptr;
        }
        // A file shorter than twelve bytes sets the stream's fail state, but gcount still tells
        // how much arrived, and demuxerFor copes with a short head.
        in.read(reinterpret_cast<char*>(head), sizeof head);
        headSize = static_cast<std::size_t>(in.gcount());
    }
    {
        const char* demuxer = demuxerFor(head, headSize);
        if (!demuxer) {
            refuse(failure, "is not an MP4, MOV, MKV or WebM video");
            return nullptr;
        }
        std::shared_ptr<LaunchScreenVideo> video(new LaunchScreenVideo);
        video->path_ = path;
        video->demuxer_ = demuxer;

        std::string why;
        FormatPtr format = openContainer(path, video->demuxer_, why);
        if (!format) {
            refuse(failure, why);
            return nullptr;
        }
        const int stream =
            av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) {
            refuse(failure, "holds no video stream");
            return nullptr;
        }
        AVStream* st = format->streams[stream];
        const AVCodecParameters* parameters = st->codecpar;
        video->streamIndex_ = stream;
        video->codecName_ = avcodec_get_name(parameters->codec_id);
        video->sourceWidth_ = parameters->width;
        video->sourceHeight_ = parameters->height;
        if (parameters->width < 1 || parameters->height < 1) {
            refuse(failure, "has a video stream without a frame size");
            return nullptr;
        }
        // Both the sides and the area are limited, since a picture within the side limit can still
        // have too many pixels. The product is widened to 64 bits first so that it cannot overflow
        // int. These are the container's figures; convert checks the decoded frames again.
        if (parameters->width > kMaxSourceSide || parameters->height > kMaxSourceSide ||
            std::int64_t{parameters->width} * parameters->height > kMaxSourcePixels) {
            refuse(failure, "is too large (" + std::to_string(parameters->width) + "x" +
                                std::to_string(parameters->height) + " pixels; at most " +
                                std::to_string(kMaxSourcePixels) + " pixels are accepted)");
            return nullptr;
        }
        std::tie(video->width_, video->height_) =
            artworkSize(parameters->width, parameters->height);

        // The index: every packet's presentation time; packets the container marks to be
        // dropped (before an edit list's start) are not shown.
        for (unsigned k = 0; k < format->nb_streams; ++k)
            if (static_cast<int>(k) != stream) format->streams[k]->discard = AVDISCARD_ALL;
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        if (!packet) {
            refuse(failure, "does not fit in memory");
            return nullptr;
        }
        // Length of the latest packet read that states one, in stream ticks. It stands for how
        // long the final frame stays on screen.
        std::int64_t lastDuration = 0;
        for (;;) {
            const int read = av_read_frame(format.get(), packet.get());
            if (read == AVERROR_EOF) break;
            if (read < 0) {
                refuse(failure, "is damaged (" + avError(read) + ")");
                return nullptr;
            }
            if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
                // The decode time stands in when a packet has no presentation time. A packet with
                // neither is left out of the table.
                const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (pts != AV_NOPTS_VALUE) {
                    video->ptsTicks_.push_back(pts);
                    if (packet->duration > 0) lastDuration = packet->duration;
                }
                if (static_cast<std::int64_t>(video->ptsTicks_.size()) > kMaxFrames) {
                    av_packet_unref(packet.get());
                    refuse(failure, "has more than " + std::to_string(kMaxFrames) + " frames");
                    return nullptr;
                }
            }
            av_packet_unref(packet.get());
        }
        auto& ticks = video->ptsTicks_;
        // Packets come in decode order, which differs from presentation order when frames refer to
        // later ones. Sorting makes the position in the table the frame index, and removing
        // duplicates gives each index its own tick. The binary searches in frameIndexAt and
        // indexOf depend on this order.
        std::sort(ticks.begin(), ticks.end());
        ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
        if (ticks.empty()) {
            refuse(failure, "holds no video frames");
            return nullptr;
        }
        const AVRational timeBase = st->time_base;
        // Without a stated length the average spacing is used: ticks 0, 1000, 2000 and 3000 give
        // 3000 / 3 = 1000. If that is not possible either, the next step assumes a thirtieth of a
        // second, which is 3000 ticks at 1/90000.
        if (ticks.size() >= 2 && lastDuration <= 0)
            lastDuration = (ticks.back() - ticks.front()) / std::int64_t(ticks.size() - 1);
        if (lastDuration <= 0) lastDuration = av_rescale_q(1, AVRational{1, 30}, timeBase);
        // Times are stored relative to the first frame, so ptsUs_ starts at 0 and clip time 0
        // shows frame 0 even when the stream's own timestamps start elsewhere. ptsTicks_ keeps the
        // original values, because seeking and indexOf need them.
        const std::int64_t firstUs = ticksToUs(ticks.front(), timeBase);
        video->ptsUs_.reserve(ticks.size());
        for (std::int64_t tick : ticks)
            video->ptsUs_.push_back(ticksToUs(tick, timeBase) - firstUs);
        video->durationUs_ = ticksToUs(ticks.back() + lastDuration, timeBase) - firstUs;
        // The duration must exceed the last frame's start. frameIndexAt works with times below the
        // duration, so otherwise the last frame could not be reached.
        if (video->durationUs_ <= video->ptsUs_.back())
            video->durationUs_ = video->ptsUs_.back() + 1;

        // This has to come last: the decoder reads the path, demuxer, stream index, output size
        // and tick table filled in above. Decoding frame 0 here makes a file that cannot be
        // decoded fail now rather than during playback.
        auto decoder = LaunchVideoDecoder::open(video, &why);
        if (!decoder) {
            refuse(failure, why);
            return nullptr;
        }
        video->firstFrame_ = decoder->frame(0, &why);
        if (!video->firstFrame_) {
            refuse(failure, why);
            return nullptr;
        }
        return video;
    }
}

// ---------------------------------------------------------------------------------------------

struct LaunchVideoDecoder::Impl {
    // Borrowed. The LaunchVideoDecoder that owns this Impl also holds the shared_ptr that keeps
    // the video alive.
    const LaunchScreenVideo* video = nullptr;
    FormatPtr format;
    CodecPtr codec;
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
    SwsContext* scaler = nullptr;
    // Set once the file has run out and the decoder has been told to hand over the frames it still
    // holds. `ended` follows later, when the last of those has come out. A seek clears both.
    bool draining = false;
    bool ended = false;
    std::int64_t lastDecoded = -1;  // index of the last frame received since positioning
    // False until the first seekTo, which makes the first call of frame seek before it decodes.
    bool positioned = false;
    // The index that was asked for, not the one that was decoded. When a neighbouring frame stands
    // in for a missing one, asking again for the same index still hits the cache.
    std::int64_t cachedIndex = -1;
    std::shared_ptr<const LaunchScreenArtwork> cached;
    // Frames handed out before: one that nobody holds any more is refilled rather than a new
    // one allocated (and its pages faulted in) for every frame.
    std::vector<std::shared_ptr<LaunchScreenArtwork>> recycled;
    static constexpr std::size_t kRecycled = 8;

    std::shared_ptr<LaunchScreenArtwork> freeArtwork() {
        for (auto& artwork : recycled) {
            // Only this list holds it, so no other thread can reach it.
            if (artwork.use_count() == 1) return artwork;
        }
        auto artwork = std::make_shared<LaunchScreenArtwork>();
        // When all the pooled pictures are in use and the pool is full, the new one is simply not
        // pooled and is freed by its last holder.
        if (recycled.size() < kRecycled) recycled.push_back(artwork);
        return artwork;
    }

    ~Impl() { sws_freeContext(scaler); }

    // Maps a decoder timestamp to the last table entry at or before it. With ticks 0, 512 and
    // 1024, a stamp of 600 gives 1, and a stamp before the first entry gives 0.
    std::int64_t indexOf(std::int64_t ticks) const {
        const auto& all = video->ptsTicks_;
        const auto after = std::upper_bound(all.begin(), all.end(), ticks);
        return std::max<std::int64_t>(after - all.begin() - 1, 0);
    }

    // The backward flag aims at a key frame at or before the wanted tick, so the caller still has
    // to decode forward to the frame itself. If that seek fails, the start of the stream is tried.
    void seekTo(std::int64_t index) {
        const std::int64_t ticks = video->ptsTicks_[static_cast<std::size_t>(index)];
        if (av_seek_frame(format.get(), video->streamIndex_, ticks, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format.get(), video->streamIndex_, video->ptsTicks_.front(),
                          AVSEEK_FLAG_BACKWARD);
        // Drops frames and references left from the old position, and lets a decoder that was
        // already drained accept packets again.
        avcodec_flush_buffers(codec.get());
        draining = ended = false;
        lastDecoded = -1;
        positioned = true;
    }

    // The next frame in presentation order into `frame`; false at the end or on an error.
    bool next(std::string& why) {
        for (;;) {
            // The decoder is asked for a frame before it is fed. One packet may yield no frame or
            // several, so packets are read just when it answers EAGAIN.
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0) return true;
            if (received == AVERROR_EOF) {
                ended = true;
                why = "ends before the frame asked for";
                return false;
            }
            if (received != AVERROR(EAGAIN)) {
                why = "cannot be decoded (" + avError(received) + ")";
                return false;
            }
            if (draining) {
                why = "ends before the frame asked for";
                return false;
            }
            const int read = av_read_frame(format.get(), packet.get());
            if (read == AVERROR_EOF) {
                draining = true;
                // A null packet starts draining. Decoders hold back frames for reordering and
                // threading, and without this the last frames of the video would not come out.
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (read < 0) {
                why = "is damaged (" + avError(read) + ")";
                return false;
            }
            if (packet->stream_index == video->streamIndex_) {
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
                // Invalid data costs that packet but does not end decoding, so a damaged spot can
                // be passed. Other errors stop here.
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    why = "cannot be decoded (" + avError(sent) + ")";
                    return false;
                }
            } else {
                av_packet_unref(packet.get());
            }
        }
    }

    std::shared_ptr<const LaunchScreenArtwork> convert(std::string& why) {
        const AVFrame& f = *frame;
        if (f.width < 1 || f.height < 1) {
            why = "has a frame without a size";
            return nullptr;
        }
        // A frame's size comes from the coded stream and can differ from the container's figure
        // checked in open, or change midway.
        if (f.width > LaunchScreenVideo::kMaxSourceSide ||
            f.height > LaunchScreenVideo::kMaxSourceSide ||
            std::int64_t{f.width} * f.height > LaunchScreenVideo::kMaxSourcePixels) {
            why = "has a frame that is too large";
            return nullptr;
        }
        const auto format = static_cast<AVPixelFormat>(f.format);
        auto artwork = freeArtwork();
        // The output size comes from the video, not the frame, so pictures have the same
        // dimensions even if the coded size changes. A recycled picture thus already has the right
        // buffer size and the resize costs nothing.
        artwork->width = video->width_;
        artwork->height = video->height_;
        try {
            artwork->pixels.resize(static_cast<std::size_t>(artwork->width) * artwork->height * 4);
        } catch (const std::bad_alloc&) {
            why = "does not fit in memory";
            return nullptr;
        }
        // Returns the same scaler while sizes and format stay the same; otherwise it frees the old
        // one and makes another. The result must therefore replace the pointer, even when it is
        // null.
        scaler =
            sws_getCachedContext(scaler, f.width, f.height, format, artwork->width, artwork->height,
                                 AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) {
            why = std::string("has frames in a pixel format that cannot be converted (") +
                  (av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "unknown") + ")";
            return nullptr;
        }
        // Untagged high-definition video is BT.709 in practice; smaller untagged video BT.601.
        int space = f.colorspace;
        if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED)
            space = f.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        // Limited-range video keeps black at 16 and white at 235 and is stretched to 0 to 255.
        // Treating it as full range would look washed out. Frames not tagged as full range count
        // as limited.
        const int fullRange = f.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        const int* coefficients = sws_getCoefficients(space);
        // The output is full range, with brightness 0 and with contrast and saturation at 1.0,
        // written as 1 << 16 in 16.16 fixed point.
        sws_setColorspaceDetails(scaler, coefficients, fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        std::uint8_t* destination[4] = {artwork->pixels.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {artwork->width * 4, 0, 0, 0};
        if (sws_scale(scaler, f.data, f.linesize, 0, f.height, destination, stride) <= 0) {
            why = "has a frame that cannot be converted";
            return nullptr;
        }
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        auto& px = artwork->pixels;
        if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA)) {
            for (std::size_t i = 0; i < px.size(); i += 4) {  // premultiplied, as pictures are
                const unsigned a = px[i + 3];
                // Adding 127 rounds to the nearest value instead of down. Colour 200 at alpha 128
                // gives (25600 + 127) / 255 = 100, and alpha 255 leaves a colour unchanged.
                for (int c = 0; c < 3; ++c)
                    px[i + c] = static_cast<std::uint8_t>((px[i + c] * a + 127) / 255);
            }
        } else {
            // The source has no transparency, so alpha is forced to opaque whatever the scaler
            // left there.
            for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        }
        return artwork;
    }
};

LaunchVideoDecoder::LaunchVideoDecoder(std::shared_ptr<const LaunchScreenVideo> video,
                                       std::unique_ptr<Impl> impl)
    : video_(std::move(video)), impl_(std::move(impl)) {}

LaunchVideoDecoder::~LaunchVideoDecoder() = default;

std::unique_ptr<LaunchVideoDecoder> LaunchVideoDecoder::open(
    std::shared_ptr<const LaunchScreenVideo> video, std::string* failure) {
    // A null video gives null without setting a reason.
    if (!video) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->video = video.get();
    std::string why;
    if (!impl->packet || !impl->frame) {
        refuse(failure, "does not fit in memory");
        return nullptr;
    }
    impl->format = openContainer(video->path_, video->demuxer_, why);
    if (!impl->format) {
        refuse(failure, why);
        return nullptr;
    }
    // The file is opened a second time here and may have been replaced since the table was made,
    // so the stored stream index is checked before it is used.
    if (video->streamIndex_ >= static_cast<int>(impl->format->nb_streams)) {
        refuse(failure, "changed since it was opened");
        return nullptr;
    }
    for (unsigned k = 0; k < impl->format->nb_streams; ++k)
        if (static_cast<int>(k) != video->streamIndex_)
            impl->format->streams[k]->discard = AVDISCARD_ALL;
    impl->codec = openDecoder(impl->format->streams[video->streamIndex_], why);
    if (!impl->codec) {
        refuse(failure, why);
        return nullptr;
    }
    return std::unique_ptr<LaunchVideoDecoder>(
        new LaunchVideoDecoder(std::move(video), std::move(impl)));
}

// Returns the picture for an index by continuing from the current position or by seeking first.
// The picture is shared and also stays in the cache, so holders must treat it as read-only.
std::shared_ptr<const LaunchScreenArtwork> LaunchVideoDecoder::frame(std::int64_t index,
                                                                     std::string* failure) {
    Impl& d = *impl_;
    // An index outside the table is pulled to the nearest end. frameCount() - 1 is a valid upper
    // bound because open refuses a video without frames.
    index = std::clamp<std::int64_t>(index, 0, video_->frameCount() - 1);
    if (index == d.cachedIndex && d.cached) return d.cached;
    // Decoding can only go forward, so an index at or before the last decoded one needs a seek.
    // From frame 10, index 100 is 90 ahead and is reached by decoding, while 101 is reached by
    // seeking. After the end has been met, a seek is needed to make the decoder usable again.
    const bool ahead = d.positioned && index > d.lastDecoded &&
                       index - std::max<std::int64_t>(d.lastDecoded, 0) <= kDecodeForwardLimit &&
                       !d.ended;
    if (!ahead) d.seekTo(index);
    bool restarted = false;
    std::string why;
    // The latest frame before the one asked for, shown instead if the stream ends first.
    std::unique_ptr<AVFrame, FrameFree> previous(av_frame_alloc());
    bool havePrevious = false;
    // Converts a frame, caches the picture under the requested index and releases the decoded
    // buffer. convert reads d.frame, so the fallback frame is moved there first.
    const auto deliver = [&](AVFrame* source) -> std::shared_ptr<const LaunchScreenArtwork> {
        if (source != d.frame.get()) {
            av_frame_unref(d.frame.get());
            av_frame_move_ref(d.frame.get(), source);
        }
        auto artwork = d.convert(why);
        av_frame_unref(d.frame.get());
        if (!artwork) {
            refuse(failure, why);
            return nullptr;
        }
        d.cachedIndex = index;
        d.cached = std::move(artwork);
        return d.cached;
    };
    for (;;) {
        if (!d.next(why)) {
            if (d.ended && havePrevious) return deliver(previous.get());
            // A stream that fails where the seek landed: once more from the start.
            if (!restarted) {
                // The flag allows one restart per call, shared by both retry paths. Without it a
                // stream that keeps failing would loop for ever.
                restarted = true;
                d.seekTo(0);
                continue;
            }
            refuse(failure, why);
            return nullptr;
        }
        const std::int64_t stamp = d.frame->best_effort_timestamp != AV_NOPTS_VALUE
                                       ? d.frame->best_effort_timestamp
                                       : d.frame->pts;
        // A frame without a timestamp is counted as the one after its predecessor; right after a
        // seek that makes it frame 0.
        const std::int64_t got = stamp == AV_NOPTS_VALUE ? d.lastDecoded + 1 : d.indexOf(stamp);
        // Has to be read before lastDecoded is overwritten, as the -1 left by seekTo is the sign
        // that this is the first frame since the seek.
        const bool firstAfterSeek = d.lastDecoded < 0;
        d.lastDecoded = got;
        if (firstAfterSeek && got > index && !restarted) {
            // The seek landed past the frame: from the start.
            restarted = true;
            d.seekTo(0);
            av_frame_unref(d.frame.get());
            continue;
        }
        // The test is not for equality because a damaged frame may not come out. If 5 is asked for
        // and the decoder gives 4 and then 6, frame 6 is shown.
        if (got >= index) return deliver(d.frame.get());
        // If this frame could not be allocated, decoding still works and only the fallback for an
        // early end is lost.
        if (previous) {
            av_frame_unref(previous.get());
            av_frame_move_ref(previous.get(), d.frame.get());
            havePrevious = true;
        } else {
            av_frame_unref(d.frame.get());
        }
    }
}

// ---------------------------------------------------------------------------------------------

LaunchVideoFrameFeed::LaunchVideoFrameFeed(std::shared_ptr<const LaunchScreenVideo> video,
                                           int framesAhead)
    : video_(std::move(video)), framesAhead_(std::max(framesAhead, 1)) {
    // Started in the body, once the members that run uses have been initialised.
    worker_ = std::thread([this] { run(); });
}

LaunchVideoFrameFeed::~LaunchVideoFrameFeed() {
    {
        // Setting the flag under the lock keeps the worker from testing it just before the change
        // and then sleeping through the notification. The join then waits for a decode in progress
        // to finish.
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void LaunchVideoFrameFeed::setWorkerPauseForTesting(std::function<void()> pause) {
    std::lock_guard guard(lock_);
    pause_ = std::move(pause);
}

double LaunchVideoFrameFeed::timeOf(std::int64_t position) const {
    // On the grid the times are computed exactly as a clip computes its frames' times, so they
    // compare equal to what is asked.
    if (runStartFrame_ >= 0) return static_cast<double>(runStartFrame_ + position) / 30.0;
    return runStartSec_ + static_cast<double>(position) / 30.0;
}

std::shared_ptr<const LaunchScreenArtwork> LaunchVideoFrameFeed::frameAt(double clipTimeSec,
                                                                         std::string* failure) {
    std::unique_lock guard(lock_);
    std::int64_t position = -1;
    if (running_) {
        // Looks for the time among the positions from the last one taken up to just past the
        // decode-ahead window. With taken_ and base_ at 4, three entries ready and framesAhead_ 3,
        // that is positions 4 to 10. The last position can be asked for again, but an earlier time
        // starts a new run.
        for (std::int64_t p = taken_;
             p < base_ + static_cast<std::int64_t>(ready_.size()) + framesAhead_ + 1; ++p) {
            if (timeOf(p) == clipTimeSec) {
                position = p;
                break;
            }
        }
    }
    if (position < 0) {
        // A new run from this time.
        ++generation_;
        running_ = true;
        runStartSec_ = clipTimeSec;
        const double frames = clipTimeSec * 30.0;
        const double rounded = std::round(frames);
        runStartFrame_ = -1;
        // Tests whether the start lies exactly on the grid. 0.1 s rounds to frame 3, and 3 / 30.0
        // equals 0.1, so the run counts in frames; 0.11 s also rounds to 3 but does not match, so
        // the run counts in seconds. The upper bound keeps the cast to an integer in range.
        if (std::isfinite(frames) && rounded >= 0 && rounded < 1e12 &&
            static_cast<double>(static_cast<std::int64_t>(rounded)) / 30.0 == clipTimeSec)
            runStartFrame_ = static_cast<std::int64_t>(rounded);
        ready_.clear();
        base_ = 0;
        position = 0;
    }
    // Moving taken_ on opens the window for the worker. The entry at this position stays in the
    // queue, since the loop below drops just those before it.
    taken_ = position;
    while (!ready_.empty() && base_ < position) {
        ready_.pop_front();
        ++base_;
    }
    if (ready_.empty() && base_ != position) {
        // Frames skipped: a decode still in flight is for a position before this one, and its
        // result must not be taken for this position's.
        ++generation_;
        base_ = position;
    }
    changed_.notify_all();
    // Gives up the lock while waiting so that the worker can add entries. A failed decode also
    // adds one, so failure ends the wait too.
    changed_.wait(guard,
                  [&] { return base_ + static_cast<std::int64_t>(ready_.size()) > position; });
    const Entry& entry = ready_[static_cast<std::size_t>(position - base_)];
    if (!entry.artwork && failure) *failure = entry.failure;
    return entry.artwork;
}

void LaunchVideoFrameFeed::run() {
    std::string why;
    // Opened on the worker so that constructing the feed does not wait for the file. If it fails,
    // the reason in `why` goes into the entries, and frameAt reports it.
    auto decoder = LaunchVideoDecoder::open(video_, &why);
    std::unique_lock guard(lock_);
    for (;;) {
        // Works while a position up to taken_ + framesAhead_ is missing. With framesAhead_ 3 and
        // nothing taken past position 0, four entries are made: the current one and three ahead.
        changed_.wait(guard, [&] {
            return stop_ || (running_ && base_ + static_cast<std::int64_t>(ready_.size()) <=
                                             taken_ + framesAhead_);
        });
        if (stop_) return;
        // The generation, position and time are copied together under the lock. Decoding then runs
        // without it, and frameAt may meanwhile start another run or skip ahead, which changes
        // generation_.
        const std::uint64_t generation = generation_;
        const std::int64_t position = base_ + static_cast<std::int64_t>(ready_.size());
        const double time = timeOf(position);
        auto pause = pause_;
        guard.unlock();
        if (pause) pause();
        Entry entry;
        if (decoder) {
            entry.artwork =
                decoder->frame(video_->frameIndexAt(LaunchScreenVideo::clipTimeUs(time)), &why);
        }
        if (!entry.artwork) entry.failure = why;
        guard.lock();
        // The position was worked out for the old state of the queue, so a late result would be
        // filed under the wrong time. It is dropped and the loop starts afresh.
        if (generation != generation_ || stop_) continue;  // a new run started meanwhile
        ready_.push_back(std::move(entry));
        changed_.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------

LaunchVideoLivePlayer::LaunchVideoLivePlayer(
    std::shared_ptr<const LaunchScreenVideo> video, std::function<double()> clockSec,
    std::function<void(std::shared_ptr<const LaunchScreenArtwork>)> show)
    : video_(std::move(video)), clockSec_(std::move(clockSec)), show_(std::move(show)) {
    worker_ = std::thread([this] { run(); });
}

// show_ may still be running when this starts, but not after the join. A show_ that waits for the
// thread destroying the player would therefore deadlock.
LaunchVideoLivePlayer::~LaunchVideoLivePlayer() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

// Asks the clock which frame is due rather than counting frames, so slow decoding skips frames
// instead of falling behind. If the decoder cannot be opened, the loop idles until stopped and
// shows nothing.
void LaunchVideoLivePlayer::run() {
    auto decoder = LaunchVideoDecoder::open(video_);
    std::int64_t shown = 0;  // the first frame is on the screens when the player starts
    std::unique_lock guard(lock_);
    while (!stop_) {
        guard.unlock();
        const std::int64_t index = video_->frameIndexAt(LaunchScreenVideo::clipTimeUs(clockSec_()));
        if (decoder && index != shown) {
            // A frame that fails leaves `shown` as it was, so it is tried again on the next round
            // if it is still due.
            if (auto artwork = decoder->frame(index)) {
                shown = index;
                // Checks for a stop that came during the decode, so that its picture is not shown.
                // The lock is released again before show_, which runs on this worker thread and
                // may take its time.
                guard.lock();
                if (stop_) return;
                guard.unlock();
                show_(std::move(artwork));
            }
        }
        guard.lock();
        // Polls about every 5 ms, which bounds how late a frame change is noticed, and wakes at
        // once when stopped.
        wake_.wait_for(guard, std::chrono::milliseconds(5), [&] { return stop_; });
    }
}
