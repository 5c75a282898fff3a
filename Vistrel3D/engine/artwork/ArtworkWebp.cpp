/*
 * Decodes still and animated WebP data into a DecodedPicture of four bytes per pixel, with alpha
 * not yet premultiplied. The dimensions are checked from the bitstream features before either path
 * decodes pixels. Each path hands over its pixels together with the function that frees them, then
 * attaches the embedded colour profile. A refusal returns false and leaves its reason in why.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/artwork/ArtworkDecoders.h"
#include "engine/artwork/LaunchScreenArtwork.h"

namespace vistrel::artwork {
namespace {

std::vector<std::uint8_t> webpProfile(const std::uint8_t* bytes, std::size_t size) {
    WebPData data{bytes, size};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return {};
    std::vector<std::uint8_t> profile;
    WebPChunkIterator chunk;
    if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
        WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        // The chunk only points into the input, so the profile is copied out. One larger than
        // kMaxProfileBytes gives the same empty result as none.
        if (chunk.chunk.size <= kMaxProfileBytes)
            profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return profile;
}
}  // namespace

bool decodeWebP(const std::uint8_t* bytes, std::size_t size, DecodedPicture& out,
                std::string& why) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return refuse(why, "is truncated");
    if (status != VP8_STATUS_OK) return refuse(why, "is a damaged WebP file");
    if (auto problem = sizeProblem(features.width, features.height); !problem.empty())
        return refuse(why, problem);
    if (!features.has_animation) {
        int width = 0, height = 0;
        std::uint8_t* pixels = WebPDecodeRGBA(bytes, size, &width, &height);
        if (!pixels) return refuse(why, "is a truncated or damaged WebP file");
        out.width = width;
        out.height = height;
        out.pixels = pixels;
        out.stride = static_cast<std::size_t>(width) * 4;
        // libwebp allocated this buffer, so WebPFree has to release it.
        out.release = [](void*, std::uint8_t* p) { WebPFree(p); };
        out.iccProfile = webpProfile(bytes, size);
        return true;
    }
    // An animation: its first frame, composed onto the canvas.
    WebPData data{bytes, size};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return refuse(why, "cannot start the WebP decoder");
    // Straight alpha, because decodeBytes premultiplies later; a premultiplied mode would darken
    // translucent pixels twice.
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return refuse(why, "is a truncated or damaged WebP animation");
    WebPAnimInfo info;
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // info must be filled before its canvas size is read, and that size must pass before a frame
    // is composed. The decoder is deleted here because out does not hold it yet.
    if (!WebPAnimDecoderGetInfo(decoder, &info) ||
        !acceptableSize(info.canvas_width, info.canvas_height) ||
        !WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
        WebPAnimDecoderDelete(decoder);
        return refuse(why, "is a truncated or damaged WebP animation");
    }
    out.width = static_cast<int>(info.canvas_width);
    out.height = static_cast<int>(info.canvas_height);
    out.pixels = frame;  // owned by the decoder
    out.stride = static_cast<std::size_t>(out.width) * 4;
    out.owner = decoder;
    // Deleting the decoder also frees the frame, so it must outlive every use of out.pixels.
    out.release = [](void* owner, std::uint8_t*) {
        WebPAnimDecoderDelete(static_cast<WebPAnimDecoder*>(owner));
    };
    out.iccProfile = webpProfile(bytes, size);
    return true;
}
// Bytes 4 to 7 hold the RIFF length and are not compared.
bool isWebP(const std::uint8_t* bytes, std::size_t size) {
    return size >= 12 && std::equal(bytes, bytes + 4, "RIFF") &&
           std::equal(bytes + 8, bytes + 12, "WEBP");
}
}  // namespace vistrel::artwork
