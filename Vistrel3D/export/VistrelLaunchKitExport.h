#pragma once

// The launch kit: a 16:9 trailer, a 9:16 reel and a hero still, written into one folder.

#include <filesystem>

#include "export/LaunchKitExportReceipt.h"
#include "export/VistrelClipExport.h"

namespace vistrel {

inline constexpr const char* kLandscapeClipName = "LaunchTrailer_16x9_1080p.mp4";
inline constexpr const char* kVerticalClipName = "ViralReel_9x16_1080x1920.mp4";
inline constexpr const char* kHeroStillName = "AppStore_Mac_2880x1800_Hero.png";
inline constexpr int kHeroStillWidth = 2880;
inline constexpr int kHeroStillHeight = 1800;
inline constexpr float kHeroStillTime = 0.65f;
inline constexpr double kLaunchClipDurationSec = 2.5;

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

}  // namespace vistrel
