#pragma once

// The one media writer for everything in the system that makes a video file: launch-kit clips
// (H.264 + AAC in MP4), vertical highlight clips (H.264 only), screen recordings, and the
// transparent exports for compositing (ProRes 4444 + PCM in MOV, VP9 with alpha + Opus in WebM).
//
//   quorvex::media::MP4WriterSettings settings;
//   settings.width = 1920; settings.height = 1080; settings.fps = 30;
//   settings.averageBitRateBps = 16'000'000;
//   settings.audio = quorvex::media::MP4AudioSettings{};  // 44.1 kHz stereo AAC at 192 kbit/s
//   quorvex::media::MP4Writer writer(path, settings);      // throws MP4WriterError
//   // video thread:  writer.appendVideoFrame(i, bgra, width * 4);   presentation time i / fps
//   // audio thread:  writer.appendAudioSamples(s, pcm, frames);     presentation time s / rate
//   std::int64_t bytes = writer.finish();                 // after both threads are done
//
// Alpha. Frames always arrive as 8-bit BGRA. H.264 has no alpha: it is dropped. ProRes 4444 and
// VP9 carry it, and both conventionally hold straight (unassociated) alpha: editors and players
// multiply the colour by alpha when they composite. A renderer's output is usually premultiplied,
// so settings.frameAlpha says which the frames hold, and premultiplied frames are divided by their
// alpha once, before the conversion to YUV (fully transparent pixels become black).
//
// Files: the writer writes into a StagedFile beside the destination (an unnamed temporary file,
// see StagedFile.h) through an I/O context on its descriptor, and puts it in place only when
// finish() succeeds, so the destination is never half-written and an existing file there is
// replaced atomically. finishStaged() completes the file but leaves placing it to the caller
// (several files replaced together, or a name that must not replace anything). On any failure, on
// abort(), when the writer is destroyed unfinished or the process dies, the new file is gone.
//
// Threads: appendVideoFrame may run on one thread while appendAudioSamples runs on another;
// encoded packets are interleaved into the file under a lock. Each of the two must itself be
// called from one thread at a time. finish() and abort() must not overlap an append.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "media/StagedFile.h"

namespace quorvex::media {

// The container and its codecs.
enum class MediaFormat {
    // MP4: H.264 (libx264, yuv420p, BT.709) + AAC (FFmpeg's native encoder). Opaque.
    mp4H264Aac,
    // MOV: ProRes 4444 (prores_ks, profile 4444, yuva444p10le, BT.709) + 16-bit PCM at the
    // soundtrack's own rate. The video bit rate, key-frame and x264 settings do not apply (every
    // ProRes frame stands alone, its size set by the encoder's quality).
    movProRes4444Pcm,
    // WebM: VP9 with alpha (libvpx-vp9, yuva420p, BT.709, at the average bit rate) + Opus at
    // 48 kHz (Opus takes no 44.1 kHz input): the soundtrack is resampled to it (libswresample).
    webmVp9Opus,
};

// What the alpha of appended frames means (see "Alpha" above); H.264 ignores it.
enum class FrameAlpha { straight, premultiplied };

// The soundtrack, given as interleaved signed 16-bit PCM at sampleRateHz: AAC, PCM or Opus as the
// format has it.
struct MP4AudioSettings {
    int sampleRateHz = 44100;
    int channels = 2;                   // 1 or 2
    std::int64_t bitRateBps = 192'000;  // AAC and Opus
};

struct MP4WriterSettings {
    MediaFormat mediaFormat = MediaFormat::mp4H264Aac;
    FrameAlpha frameAlpha = FrameAlpha::straight;
    int width = 0;   // even, >= 2 (4:2:0 chroma)
    int height = 0;  // even, >= 2
    // Frame i is presented at exactly i / fps seconds; the video time base is 1 / fps.
    int fps = 30;
    std::int64_t averageBitRateBps = 16'000'000;
    // Maximum distance between key frames in frames; 0 leaves the encoder's default (250).
    int keyFrameIntervalFrames = 0;
    // x264 speed preset (ultrafast ... placebo).
    std::string x264Preset = "veryfast";
    // Further x264 options as "key=value:key=value" (x264's own syntax), e.g. "ratetol=0.1".
    std::string x264Params;
    // Encoder threads; 0 lets x264 choose (1.5 per core, each holding frames: memory grows with
    // the core count).
    int encoderThreads = 0;
    // Absent: a video-only file.
    std::optional<MP4AudioSettings> audio;
};

// Every failure of the writer: bad settings, missing codec, file-system and encoder errors. The
// message names the file and the cause.
class MP4WriterError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class MP4Writer {
  public:
    // Creates the temporary file, opens the encoders and writes the container header. Throws
    // MP4WriterError (for example when the folder does not exist or is not writable, or the
    // settings are invalid); nothing is left on disk then.
    MP4Writer(const std::filesystem::path& destination, const MP4WriterSettings& settings);
    ~MP4Writer();  // an unfinished writer aborts

    // The constructor's checks of the settings alone, touching nothing on disk: lets a caller
    // refuse a bad request before it replaces anything. Throws MP4WriterError.
    static void checkSettings(const std::filesystem::path& destination,
                              const MP4WriterSettings& settings);
    MP4Writer(const MP4Writer&) = delete;
    MP4Writer& operator=(const MP4Writer&) = delete;

    // One BGRA frame (bytes B, G, R, A; row 0 at the top), width x height pixels, strideBytes per
    // row (>= width * 4). frameIndex must grow from call to call; a skipped index leaves a gap and
    // does not shift later frames. Alpha is kept or dropped as the format has it (see above). The
    // pixels are converted before returning.
    void appendVideoFrame(std::int64_t frameIndex, const std::uint8_t* bgra,
                          std::ptrdiff_t strideBytes);

    // frameCount interleaved sample frames (channels values each) starting at sample index
    // firstSampleIndex, presented at firstSampleIndex / sampleRateHz. Indices must not go back; a
    // gap is filled with silence. Throws if the writer has no audio.
    void appendAudioSamples(std::int64_t firstSampleIndex, const std::int16_t* interleaved,
                            std::int64_t frameCount);

    // True once any append or the muxer failed; producers stop early when they see it.
    bool hasFailed() const;

    // Drains the encoders, writes the index (moved to the front of an MP4 or MOV), renames the file
    // into place and returns its size in bytes. Throws MP4WriterError on failure (the temporary
    // file is then gone and the destination untouched). Call once, after the last append.
    std::int64_t finish();
    // The same up to placing: the complete file, still staged. Throws MP4WriterError (nothing is
    // left then).
    StagedFile finishStaged();

    // Stops and removes the temporary file; the destination is untouched. Safe to call twice.
    void abort() noexcept;

    const std::filesystem::path& destination() const;
    // The file being written; null once finished or aborted.
    const StagedFile* stagedFile() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::media
