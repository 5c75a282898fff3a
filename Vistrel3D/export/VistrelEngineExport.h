#pragma once

// The export operations on the studio's render engine. The engine does not know about export;
// these take it by reference and render through its offscreen renderer, so settings, rig and
// artwork changed during an export reach the next frame while the live clock stays untouched.

#include <cstdint>
#include <filesystem>

#include "export/LaunchKitExportReceipt.h"
#include "export/VistrelClipExport.h"

class VistrelStudioEngine;

namespace vistrel {

// Explicit-time frames from the engine's offscreen renderer: the one route from an engine to the
// export code, for the studio and vistrel-kit alike. The engine must outlive it.
VistrelOffscreenRenderer offscreenRenderer(VistrelStudioEngine& engine);

// See exportMP4 in VistrelClipExport.h. Blocks the caller; safe from any thread.
std::int64_t exportMP4(VistrelStudioEngine& engine, std::int64_t width, std::int64_t height,
                       double durationSec, const std::filesystem::path& to,
                       const VistrelExportOptions& options = {});

// See exportCompleteLaunchKit in VistrelLaunchKitExport.h. Blocks the caller; safe from any thread.
LaunchKitExportReceipt exportCompleteLaunchKit(VistrelStudioEngine& engine,
                                               const std::filesystem::path& to,
                                               const VistrelExportOptions& options = {});

}  // namespace vistrel
