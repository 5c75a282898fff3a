/*
 * Reads finished media files back through FFmpeg so that tests can check what was really stored.
 * probe() records each stream's parameters, then reads the packets in file order, and with
 * decodeAudio also runs the audio packets through decoders to gather samples. decodeVideoFrame()
 * opens the file on its own, decodes up to the requested picture and copies its planes out as
 * 8-bit samples. The two share no state: each call opens its own demuxer and decoders and frees
 * them before returning. The order of moov and mdat is found by walking the raw bytes, apart from
 * FFmpeg.
 */
#include "MediaProbe.h"

#include <algorithm>
#include <fstream>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace media_test {

namespace {

// Walks the top-level boxes, each starting with a 4-byte big-endian size and a 4-character type,
// and lets whichever of moov and mdat comes first decide. A 32-byte ftyp at offset 0, for example,
// sends the next read to offset 32. A file where neither turns up gives false.
bool topLevelMoovFirst(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t offset = 0;
    const auto size = std::filesystem::file_size(file);
    while (offset + 8 <= size) {
        unsigned char header[16];
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(header), 8);
        std::uint64_t boxSize =
            (std::uint64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        std::string type(reinterpret_cast<char*>(header) + 4, 4);
        // A size of 1 means that the real size follows the type as 64 bits, which is how an mdat
        // of 4 GiB or more is written. That size still counts from the start of the box, so the
        // step to the next offset stays the same.
        if (boxSize == 1) {
            in.read(reinterpret_cast<char*>(header + 8), 8);
            boxSize = 0;
            for (int k = 8; k < 16; ++k) boxSize = (boxSize << 8) | header[k];
        }
        if (type == "moov") return true;
        if (type == "mdat") return false;
        // A box cannot be smaller than its own 8-byte header. Stopping here also covers size 0,
        // which would otherwise leave the offset where it is and loop forever.
        if (boxSize < 8) return false;
        offset += boxSize;
    }
    return false;
}

// FFmpeg's name lookups return null for values they do not know, and building a std::string from
// null is undefined, so those become an empty string.
std::string nameOr(const char* name) { return name ? name : ""; }

}  // namespace

// On either early return only the error is set and the stream list is empty, so callers check the
// error before they look at streams.
ProbedFile probe(const std::filesystem::path& file, bool decodeAudio) {
    ProbedFile result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        result.error = "cannot open";
        return result;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        result.error = "no stream info";
        avformat_close_input(&format);
        return result;
    }
    // The container's duration counts in AV_TIME_BASE units (microseconds), unlike a stream's,
    // which counts in that stream's own time base.
    result.containerDurationSec = format->duration / double(AV_TIME_BASE);
    std::map<int, AVCodecContext*> decoders;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVCodecParameters* par = st->codecpar;
        ProbedStream s;
        s.codec = avcodec_get_name(par->codec_id);
        s.width = par->width;
        s.height = par->height;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            s.pixelFormat = nameOr(av_get_pix_fmt_name(AVPixelFormat(par->format)));
            s.colorSpace = nameOr(av_color_space_name(par->color_space));
            s.colorPrimaries = nameOr(av_color_primaries_name(par->color_primaries));
            s.colorTransfer = nameOr(av_color_transfer_name(par->color_trc));
            s.colorRange = nameOr(av_color_range_name(par->color_range));
            if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "alpha_mode", nullptr, 0))
                s.alphaMode = tag->value;
        }
        s.profile = par->profile;
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        s.codecTag = av_fourcc_make_string(tag, par->codec_tag);
        s.sampleRate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        s.timeBase = av_q2d(st->time_base);
        s.durationSec = st->duration * s.timeBase;
        result.streams.push_back(s);
        // Decoders are keyed by stream index, so the packet loop can find the right one from the
        // packet alone and pass over streams that have none.
        if (decodeAudio && par->codec_type == AVMEDIA_TYPE_AUDIO) {
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            AVCodecContext* ctx = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(ctx, par);
            avcodec_open2(ctx, codec, nullptr);
            decoders[int(i)] = ctx;
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready, since one packet may yield none or several. Any
    // nonzero result ends the loop, be it a need for more input or the end of the stream.
    auto receive = [&](AVCodecContext* ctx, ProbedStream& s) {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            s.decodedAudioFrames += frame->nb_samples;
            // Planar audio has one plane per channel, so data[0] is the first channel by itself.
            // Interleaved audio has all channels in data[0] and is read with a stride of the
            // channel count. Dividing by 32768 brings 16-bit samples to the float scale: 8192
            // becomes 0.25.
            if (frame->format == AV_SAMPLE_FMT_FLTP) {
                auto* plane = reinterpret_cast<const float*>(frame->data[0]);
                s.decodedLeft.insert(s.decodedLeft.end(), plane, plane + frame->nb_samples);
            } else if (frame->format == AV_SAMPLE_FMT_S16) {
                auto* samples = reinterpret_cast<const std::int16_t*>(frame->data[0]);
                const int channels = frame->ch_layout.nb_channels;
                for (int k = 0; k < frame->nb_samples; ++k)
                    s.decodedLeft.push_back(samples[k * channels] / 32768.0f);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        auto& s = result.streams[packet->stream_index];
        // Times are stored as the packets come, which is decode order. With B-frames they do not
        // ascend, so a caller that wants presentation order sorts a copy.
        s.ptsSec.push_back(packet->pts * s.timeBase);
        s.keyFrame.push_back(packet->flags & AV_PKT_FLAG_KEY);
        s.payloadBytes += packet->size;
        if (auto it = decoders.find(packet->stream_index); it != decoders.end()) {
            avcodec_send_packet(it->second, packet);
            receive(it->second, s);
        }
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so it gives up the frames it was
    // still holding. Without this the tail of the sound would be missing from the counts.
    for (auto& [index, ctx] : decoders) {
        avcodec_send_packet(ctx, nullptr);
        receive(ctx, result.streams[index]);
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    result.moovBeforeMdat = topLevelMoovFirst(file);
    return result;
}

// The picture stays empty, with width 0, when the file does not open, has no video stream or
// yields too few frames, so callers check the size before they index a plane.
DecodedPicture decodeVideoFrame(const std::filesystem::path& file, int presentationIndex) {
    DecodedPicture picture;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return picture;
    avformat_find_stream_info(format, nullptr);
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return picture;
    }
    const AVCodecID id = format->streams[index]->codecpar->codec_id;
    const AVCodec* codec = id == AV_CODEC_ID_VP9 ? avcodec_find_decoder_by_name("libvpx-vp9")
                                                 : avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, format->streams[index]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int seen = 0;
    bool done = false;
    // Counts frames as the decoder puts them out, which is presentation order, until the count
    // reaches the wanted index. Once done is set, both this loop and the packet loop stop.
    auto take = [&] {
        while (!done && avcodec_receive_frame(ctx, frame) == 0) {
            if (seen++ == presentationIndex) {
                picture.width = frame->width;
                picture.height = frame->height;
                const auto* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
                picture.pixelFormat = nameOr(desc->name);
                const int depth = desc->comp[0].depth;
                // Copies row by row because linesize, counted in bytes, may be larger than the
                // visible row. Samples deeper than 8 bits are read as 16-bit values and shifted
                // down: at 12 bits, 4095 >> 4 gives 255. At 8 bits the shift is 0.
                auto copyPlane = [&](int p, int w, int h, std::vector<std::uint8_t>& out) {
                    for (int row = 0; row < h; ++row) {
                        const auto* src = frame->data[p] + row * frame->linesize[p];
                        for (int x = 0; x < w; ++x) {
                            const int sample =
                                depth > 8 ? reinterpret_cast<const std::uint16_t*>(src)[x] : src[x];
                            out.push_back(std::uint8_t(sample >> (depth - 8)));
                        }
                    }
                };
                // Chroma sizes round up, so an odd edge keeps its last sample: with 4:2:0 a width
                // of 64 gives 32, and 63 gives 32 too. With 4:4:4 the shift is 0 and the planes
                // are full size.
                const int cw = AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w);
                const int ch = AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
                copyPlane(0, frame->width, frame->height, picture.y);
                copyPlane(1, cw, ch, picture.u);
                copyPlane(2, cw, ch, picture.v);
                if (desc->flags & AV_PIX_FMT_FLAG_ALPHA)
                    copyPlane(3, frame->width, frame->height, picture.alpha);
                done = true;
            }
            av_frame_unref(frame);
        }
    };
    while (!done && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(ctx, packet);
            take();
        }
        av_packet_unref(packet);
    }
    // The wanted picture may still be inside the decoder when the packets run out, as with the
    // last frames of a stream with reordering. Draining brings it out.
    if (!done) {
        avcodec_send_packet(ctx, nullptr);
        take();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return picture;
}

}  // namespace media_test
