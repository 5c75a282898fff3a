#pragma once

// The launch kit: a 16:9 trailer, a 9:16 reel and a hero still, written into one folder; on
// request also a square and a 4:5 portrait clip for social feeds and a 4K trailer, and clips of
// several camera cycles.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "export/LaunchKitExportReceipt.h"
#include "export/VistrelClipExport.h"
#include "export/VistrelTransparentExport.h"

namespace vistrel {

inline constexpr const char* kLandscapeClipName = "LaunchTrailer_16x9_1080p.mp4";
inline constexpr const char* kVerticalClipName = "ViralReel_9x16_1080x1920.mp4";
inline constexpr const char* kHeroStillName = "AppStore_Mac_2880x1800_Hero.png";
inline constexpr int kHeroStillWidth = 2880;
inline constexpr int kHeroStillHeight = 1800;
inline constexpr float kHeroStillTime = 0.65f;
inline constexpr double kLaunchClipDurationSec = 2.5;
// Where a screen video stands in the still: the trailer's moment of the still's camera time.
inline constexpr double kHeroStillClipTimeSec = kHeroStillTime * 74.0 / kClipFPS;

// The kit's files, in the order they are written.
enum class LaunchKitFormat { trailer, reel, square, portrait, trailer4K, still };

struct LaunchKitFormatInfo {
    LaunchKitFormat format;
    const char* id;  // the name scripts and the studio choose it by
    const char* fileName;
    int width, height;
    bool isStill;
    // Clips: the H.264 average bit rate; the 4K trailer's is the trailer's scaled by the pixels.
    std::int64_t videoBitRateBps;
};

// Every format, in writing order.
std::span<const LaunchKitFormatInfo> launchKitFormats();
const LaunchKitFormatInfo& launchKitFormat(LaunchKitFormat format);
// "trailer", "reel", "still", "square", "portrait", "4k"; no value for anything else.
std::optional<LaunchKitFormat> parseLaunchKitFormat(std::string_view id);

inline constexpr int kMinCycles = 1;
inline constexpr int kMaxCycles = 12;

// What a kit holds.
struct LaunchKitPlan {
    // Each written once, in writing order, whatever the order or repetitions here. The default is
    // the one-click kit.
    std::vector<LaunchKitFormat> formats{LaunchKitFormat::trailer, LaunchKitFormat::reel,
                                         LaunchKitFormat::still};
    // Camera cycles per clip (kMinCycles...kMaxCycles), 2.5 s each, the soundtrack as long.
    int cycles = 1;
    // For tests: every frame size divided by this (15 keeps every size whole and even).
    int sizeDivisor = 1;
    // Transparent files for compositing (VistrelTransparentExport.h), each format once, written
    // after the opaque ones in the order still-alpha, prores-alpha, webm-alpha, from the
    // transparent renderer; none by default.
    std::vector<VistrelTransparentFormat> transparentFormats;

    bool operator==(const LaunchKitPlan&) const = default;
};

// The plan's formats once each, in writing order.
std::vector<LaunchKitFormat> formatsInWritingOrder(const LaunchKitPlan& plan);
std::vector<VistrelTransparentFormat> transparentFormatsInWritingOrder(const LaunchKitPlan& plan);

// Seconds rounded to two decimals, halves away from zero.
double roundToHundredths(double seconds);

// Creates the folder (with parents), writes the trailer, the reel and the still in that order and
// returns the receipt. The three files are written beside their final names and replace those of
// an earlier kit together once all three are complete; until then nothing in the folder changes,
// so any failure (thrown) or a kill leaves the old kit exactly as it was and no new file. A folder
// at one of the three names is refused before anything is rendered. Errors: folder and file
// errors as std::filesystem::filesystem_error, encoder errors as quorvex::media::MP4WriterError, a
// still that cannot be rendered or written as std::runtime_error; each names the file and cause.
// Blocks the caller. Progress counts the still as one more frame of its own file.
LaunchKitExportReceipt exportCompleteLaunchKit(const VistrelOffscreenRenderer& render,
                                               const std::filesystem::path& to,
                                               const VistrelExportOptions& options = {});

// The same for the plan's formats and cycles (the default plan is the kit above). A plan without
// formats, with cycles out of range or a divisor below 1 is refused (std::invalid_argument)
// before anything on disk changes. The receipt's `files` lists every file written with its size.
LaunchKitExportReceipt exportLaunchKit(const VistrelOffscreenRenderer& render,
                                       const std::filesystem::path& to, const LaunchKitPlan& plan,
                                       const VistrelExportOptions& options = {});
// The same with the plan's transparent formats from `renderTransparent` (premultiplied frames,
// transparent where nothing is drawn), replaced together with the opaque files. A plan with
// transparent formats and no transparent renderer, or opaque formats and no renderer, is refused
// (std::invalid_argument) before anything on disk changes.
LaunchKitExportReceipt exportLaunchKit(const VistrelOffscreenRenderer& render,
                                       const VistrelOffscreenRenderer& renderTransparent,
                                       const std::filesystem::path& to, const LaunchKitPlan& plan,
                                       const VistrelExportOptions& options = {});

}  // namespace vistrel
