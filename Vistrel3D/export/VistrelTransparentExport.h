#pragma once

// Transparent exports for compositing, beside the opaque launch kit (which they leave alone): the
// hero still as an RGBA PNG, and the trailer and the reel with alpha as ProRes 4444 (MOV, PCM
// soundtrack) or VP9 (WebM, Opus soundtrack). Frames come from a renderer of transparent frames,
// premultiplied (VistrelMetalEngine::renderOffscreenTransparentBGRA).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/LaunchKitExportReceipt.h"
#include "export/VistrelClipExport.h"
#include "media/StagedFile.h"

namespace vistrel {

enum class VistrelTransparentFormat {
    stillAlpha,   // the hero still, RGBA PNG
    proresAlpha,  // trailer and reel, ProRes 4444 with alpha + PCM
    webmAlpha,    // trailer and reel, VP9 with alpha + Opus
};

inline constexpr const char* kTransparentHeroStillName =
    "AppStore_Mac_2880x1800_Hero_Transparent.png";
inline constexpr const char* kLandscapeProResClipName = "LaunchTrailer_16x9_1080p_Alpha.mov";
inline constexpr const char* kLandscapeWebMClipName = "LaunchTrailer_16x9_1080p_Alpha.webm";
inline constexpr const char* kVerticalProResClipName = "ViralReel_9x16_1080x1920_Alpha.mov";
inline constexpr const char* kVerticalWebMClipName = "ViralReel_9x16_1080x1920_Alpha.webm";

// The format's command-line and menu name ("still-alpha", "prores-alpha", "webm-alpha"), and the
// format of a name (none for any other text).
std::string_view transparentFormatName(VistrelTransparentFormat format);
std::optional<VistrelTransparentFormat> transparentFormatNamed(std::string_view name);

// The files a format writes, in writing order.
std::vector<std::string> transparentFileNames(VistrelTransparentFormat format);

// The format's files in `to`, rendered and encoded into staged files beside their names (the
// caller places them), appended to `staged` in writing order: the clips of `cycles` camera
// cycles at 1920x1080 and 1080x1920, the still at 2880x1800 at 0.65 of the cycle, each size
// divided by sizeDivisor. Throws, naming the file and cause (quorvex::media::MP4WriterError,
// std::runtime_error for a still that cannot be rendered or written).
void stageTransparentFiles(const VistrelOffscreenRenderer& renderTransparent,
                           const std::filesystem::path& to, VistrelTransparentFormat format,
                           int cycles, int sizeDivisor, const VistrelExportOptions& options,
                           std::vector<quorvex::media::StagedFile>& staged);

// Creates the folder (with parents) and writes the formats' files (a format named twice once, in
// the order still-alpha, prores-alpha, webm-alpha), one camera cycle each: a launch kit of these
// formats alone (exportLaunchKit in VistrelLaunchKitExport.h), with its guarantees: all files
// replace older ones together once all are complete, so a failure (thrown) or a kill changes
// nothing in the folder, and a folder at one of the names is refused before anything is
// rendered. Returns the files written with their sizes. Blocks the caller.
std::vector<LaunchKitExportFile> exportTransparent(
    const VistrelOffscreenRenderer& renderTransparent, const std::filesystem::path& to,
    std::span<const VistrelTransparentFormat> formats, const VistrelExportOptions& options = {});

}  // namespace vistrel
