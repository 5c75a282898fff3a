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
#include "export/VistrelTransparentExport.h"

class VistrelMetalEngine;

namespace vistrel {

// Explicit-time frames from the engine's offscreen renderer. The engine must outlive it.
VistrelOffscreenRenderer offscreenRenderer(VistrelMetalEngine& engine);
// The same frames for compositing: premultiplied, transparent where nothing is drawn.
VistrelOffscreenRenderer transparentOffscreenRenderer(VistrelMetalEngine& engine);

// See exportMP4 in VistrelClipExport.h. Blocks the caller; safe from any thread.
std::int64_t exportMP4(VistrelMetalEngine& engine, std::int64_t width, std::int64_t height,
                       double durationSec, const std::filesystem::path& to,
                       const VistrelExportOptions& options = {});

// See exportCompleteLaunchKit in VistrelLaunchKitExport.h. Blocks the caller; safe from any thread.
LaunchKitExportReceipt exportCompleteLaunchKit(VistrelMetalEngine& engine,
                                               const std::filesystem::path& to,
                                               const VistrelExportOptions& options = {});

// See exportClip in VistrelClipExport.h: the alpha forms from the engine's transparent frames, the
// mp4 form from its opaque ones. Blocks the caller; safe from any thread.
std::int64_t exportClip(VistrelMetalEngine& engine, std::int64_t width, std::int64_t height,
                        double durationSec, const std::filesystem::path& to, VistrelClipForm form,
                        const VistrelExportOptions& options = {});

// See exportTransparent in VistrelTransparentExport.h. Blocks the caller; safe from any thread.
std::vector<VistrelExportedFile> exportTransparent(
    VistrelMetalEngine& engine, const std::filesystem::path& to,
    std::span<const VistrelTransparentFormat> formats, const VistrelExportOptions& options = {});

}  // namespace vistrel
