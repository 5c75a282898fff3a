#pragma once

// One launch clip: video of one camera cycle plus the synthesized soundtrack, as the kit's opaque
// H.264 + AAC MP4 or, for compositing, with alpha as ProRes 4444 + PCM (MOV) or VP9 + Opus (WebM).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "media/StagedFile.h"

namespace vistrel {

// Renders one BGRA frame (width * height * 4 bytes, row 0 at the top) at a camera time and a clip
// time in seconds (where a video on the screens stands; without one, where the live view's is),
// or no value when GPU resources cannot be made. Called from the export's render thread. Made
// from a function of all four or of the first three (which then ignores the clip time).
class VistrelOffscreenRenderer {
  public:
    using Frame = std::optional<std::vector<std::uint8_t>>;
    using Function =
        std::function<Frame(std::int64_t width, std::int64_t height,
                            std::optional<float> timeOverride, std::optional<double> clipTimeSec)>;

    VistrelOffscreenRenderer() = default;
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, VistrelOffscreenRenderer> &&
             std::is_invocable_r_v<Frame, F&, std::int64_t, std::int64_t, std::optional<float>,
                                   std::optional<double>>) VistrelOffscreenRenderer(F function)
        : function_(std::move(function)) {}
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, VistrelOffscreenRenderer> &&
             !std::is_invocable_r_v<Frame, F&, std::int64_t, std::int64_t, std::optional<float>,
                                    std::optional<double>> &&
             std::is_invocable_r_v<Frame, F&, std::int64_t, std::int64_t, std::optional<float>>)
        VistrelOffscreenRenderer(F function)
        : function_([function = std::move(function)](
                        std::int64_t width, std::int64_t height, std::optional<float> time,
                        std::optional<double>) mutable { return function(width, height, time); }) {}

    Frame operator()(std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
                     std::optional<double> clipTimeSec = std::nullopt) const {
        return function_(width, height, timeOverride, clipTimeSec);
    }
    explicit operator bool() const { return static_cast<bool>(function_); }

  private:
    Function function_;
};

struct VistrelExportProgress {
    std::string file;    // the file name being written (a copy: callers may keep the record)
    int framesDone = 0;  // frames handed to the encoder (including skipped ones)
    int framesTotal = 0;
};

struct VistrelExportOptions {
    // Called on the exporting thread after every frame; must not throw.
    std::function<void(const VistrelExportProgress&)> onProgress;
    // Rendering and encoding share the cores, so the encoder's cost shows in the kit's time: the
    // fastest preset leaves the most to the renderer, and 16 Mbit/s is plenty for its simpler
    // coding (measurements in README.md).
    std::string x264Preset = "ultrafast";
    // Encoder threads; 0 picks min(cores, 4), which keeps the encoder well ahead of rendering while
    // bounding the frames it holds.
    int encoderThreads = 0;
    // Rendered frames waiting for the encoder; bounds memory at about this many frames.
    int framesInFlight = 3;
    // Camera cycles the clip runs through, its first frame at camera time 0 and its last at
    // `cycles` (ending where it began).
    int cycles = 1;
    // The H.264 average bit rate; 0 is the launch clips' 16 Mbit/s.
    std::int64_t videoBitRateBps = 0;
};

// The file forms of a clip. The alpha forms want the renderer's frames premultiplied, transparent
// where nothing is drawn (VistrelMetalEngine::renderOffscreenTransparentBGRA).
enum class VistrelClipForm {
    mp4,          // H.264 + AAC in MP4, opaque
    proresAlpha,  // ProRes 4444 with alpha + 16-bit PCM in MOV
    webmAlpha,    // VP9 with alpha + Opus in WebM
};

inline constexpr int kClipFPS = 30;
inline constexpr double kSoundtrackSampleRateHz = 44100.0;
inline constexpr std::int64_t kAudioChunkFrames = 4096;
inline constexpr std::int64_t kClipVideoBitRateBps = 16'000'000;
inline constexpr std::int64_t kClipAudioBitRateBps = 192'000;

// max(trunc(durationSec * 30), 30).
std::int64_t clipFrameCount(double durationSec);

// Camera time of frame i: i / (max(frameCount, 2) - 1) in single precision, so the first frame is
// at 0 and the last at 1 (one whole cycle); with several cycles, cycles * i / (...), computed in
// double precision and then rounded once.
float clipFrameTime(std::int64_t frameIndex, std::int64_t frameCount, int cycles = 1);

// Clip time of frame i: i / 30 s. A screen video shows its frame of that moment.
inline double clipFrameClipTime(std::int64_t frameIndex) {
    return static_cast<double>(frameIndex) / kClipFPS;
}

// sample * 24000, clamped to +-32767, truncated toward zero.
std::int16_t soundtrackSampleToPCM16(float sample);

// Writes the clip and returns the finished file's size as read back (0 if it cannot be read).
// Before anything is rendered it creates the folder (with parents), refuses a folder at `to`,
// removes temporaries that killed exports of `to` left, and opens the writer; their errors are
// thrown (std::filesystem::filesystem_error, quorvex::media::MP4WriterError). The clip is written
// beside `to` and replaces an existing file there only once it is complete: a failure (for example
// a full disk, thrown as MP4WriterError), a kill or an interruption leaves the old file as it was
// and no new one. Frames the renderer cannot make are left out without shifting later frames.
// Blocks the caller; frames render on a thread of their own while the caller encodes, and the
// soundtrack is synthesized and converted on a third.
std::int64_t exportMP4(const VistrelOffscreenRenderer& render, std::int64_t width,
                       std::int64_t height, double durationSec, const std::filesystem::path& to,
                       const VistrelExportOptions& options = {});

// The same up to placing the file: the complete clip, staged beside `to`, for the caller to put
// in place (the launch kit replaces its three files together).
quorvex::media::StagedFile exportMP4Staged(const VistrelOffscreenRenderer& render,
                                           std::int64_t width, std::int64_t height,
                                           double durationSec, const std::filesystem::path& to,
                                           const VistrelExportOptions& options = {});

// exportMP4 and exportMP4Staged in any form (exportMP4 is the mp4 form).
std::int64_t exportClip(const VistrelOffscreenRenderer& render, std::int64_t width,
                        std::int64_t height, double durationSec, const std::filesystem::path& to,
                        VistrelClipForm form, const VistrelExportOptions& options = {});
quorvex::media::StagedFile exportClipStaged(const VistrelOffscreenRenderer& render,
                                            std::int64_t width, std::int64_t height,
                                            double durationSec, const std::filesystem::path& to,
                                            VistrelClipForm form,
                                            const VistrelExportOptions& options = {});

// The byte count of a file read back in full; nullopt when it cannot be read.
std::optional<std::int64_t> readBackSize(const std::filesystem::path& file);

}  // namespace vistrel
