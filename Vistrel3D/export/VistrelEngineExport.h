#pragma once

// The export operations on the studio's render engine. The engine does not know about export;
// these take it by reference and render through its offscreen renderer, so settings, rig and
// artwork changed during an export reach the next frame while the live clock stays untouched.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "export/LaunchKitExportReceipt.h"
#include "export/VistrelClipExport.h"
#include "export/VistrelLaunchKitExport.h"
#include "export/VistrelTransparentExport.h"

class VistrelStudioEngine;

namespace vistrel {

// Explicit-time frames from the engine's offscreen renderer: the one route from an engine to the
// export code, for the studio and vistrel-kit alike. With a video on the screens, each
// frame shows the video's frame at the clip time asked for, decoded ahead on a worker of the
// renderer's own (frames asked for in clip order come without waiting); without a clip time,
// the live view's frame. The engine must outlive the renderer and every copy of it.
VistrelOffscreenRenderer offscreenRenderer(VistrelStudioEngine& engine);
// The same frames for compositing: premultiplied, transparent where nothing is drawn.
VistrelOffscreenRenderer transparentOffscreenRenderer(VistrelStudioEngine& engine);

// See exportMP4 in VistrelClipExport.h. Blocks the caller; safe from any thread.
std::int64_t exportMP4(VistrelStudioEngine& engine, std::int64_t width, std::int64_t height,
                       double durationSec, const std::filesystem::path& to,
                       const VistrelExportOptions& options = {});

// See exportCompleteLaunchKit in VistrelLaunchKitExport.h. Blocks the caller; safe from any thread.
LaunchKitExportReceipt exportCompleteLaunchKit(VistrelStudioEngine& engine,
                                               const std::filesystem::path& to,
                                               const VistrelExportOptions& options = {});
LaunchKitExportReceipt exportLaunchKit(VistrelStudioEngine& engine, const std::filesystem::path& to,
                                       const LaunchKitPlan& plan,
                                       const VistrelExportOptions& options = {});

// See exportClip in VistrelClipExport.h: the alpha forms from the engine's transparent frames, the
// mp4 form from its opaque ones. Blocks the caller; safe from any thread.
std::int64_t exportClip(VistrelStudioEngine& engine, std::int64_t width, std::int64_t height,
                        double durationSec, const std::filesystem::path& to, VistrelClipForm form,
                        const VistrelExportOptions& options = {});

// See exportTransparent in VistrelTransparentExport.h. Blocks the caller; safe from any thread.
std::vector<LaunchKitExportFile> exportTransparent(
    VistrelStudioEngine& engine, const std::filesystem::path& to,
    std::span<const VistrelTransparentFormat> formats, const VistrelExportOptions& options = {});

}  // namespace vistrel
