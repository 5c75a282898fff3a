/*
 * Lets the export operations run on a studio engine: each engine overload here wraps the engine in
 * a VistrelOffscreenRenderer and forwards to the overload of the same name that takes renderers.
 * The wrapper is a lambda that holds the engine by reference and shares one screen-video feed
 * among its copies. For a frame with a clip time it asks the engine for its current video, takes
 * that video's frame from the feed and hands both to the engine's offscreen render.
 */
#include "export/VistrelEngineExport.h"

#include <memory>
#include <mutex>

#include "engine/VistrelStudioEngine.h"
#include "engine/video/LaunchScreenVideo.h"

namespace vistrel {

namespace {

// The screen video's frames for one renderer: one feed per video, replaced when the video is.
struct ScreenVideoFrames {
    // Held for the whole of frameAt, so one call cannot replace the feed while another is reading
    // from it.
    std::mutex lock;
    // Null until the first frame that has both a clip time and a video.
    std::unique_ptr<LaunchVideoFrameFeed> feed;

    std::shared_ptr<const LaunchScreenArtwork> frameAt(
        const std::shared_ptr<const LaunchScreenVideo>& video, double clipTimeSec) {
        std::lock_guard guard(lock);
        // Compares which video object the feed was made for, not its content. The new feed is
        // built before the old one is destroyed.
        if (!feed || feed->video() != video) feed = std::make_unique<LaunchVideoFrameFeed>(video);
        return feed->frameAt(clipTimeSec);
    }
};

// Opaque or transparent frames, with the screen video's frame at the clip time asked for.
VistrelOffscreenRenderer engineRenderer(VistrelStudioEngine& engine, bool transparent) {
    // Shared because std::function needs a copyable callable, and a struct with a mutex and a
    // unique_ptr is not one. Copies of the renderer therefore use the same feed.
    auto frames = std::make_shared<ScreenVideoFrames>();
    return [&engine, frames, transparent](std::int64_t width, std::int64_t height,
                                          std::optional<float> timeOverride,
                                          std::optional<double> clipTimeSec) {
        if (clipTimeSec) {
            // Asked anew for each frame, so a video changed during an export shows from the next
            // frame. The local variable holds the video while the engine renders with the plain
            // pointer from get().
            if (auto video = engine.screenVideo()) {
                // A frame the video cannot give (it changed on disk) leaves the live one.
                if (auto frame = frames->frameAt(video, *clipTimeSec))
                    return transparent
                               ? engine.renderOffscreenTransparentBGRA(
                                     width, height, timeOverride, std::move(frame), video.get())
                               : engine.renderOffscreenBGRA(width, height, timeOverride,
                                                            std::move(frame), video.get());
            }
        }
        // Reached without a clip time, without a video, or when the feed returned no frame.
        return transparent ? engine.renderOffscreenTransparentBGRA(width, height, timeOverride)
                           : engine.renderOffscreenBGRA(width, height, timeOverride);
    };
}

}  // namespace

VistrelOffscreenRenderer offscreenRenderer(VistrelStudioEngine& engine) {
    return engineRenderer(engine, false);
}

VistrelOffscreenRenderer transparentOffscreenRenderer(VistrelStudioEngine& engine) {
    return engineRenderer(engine, true);
}

std::int64_t exportClip(VistrelStudioEngine& engine, std::int64_t width, std::int64_t height,
                        double durationSec, const std::filesystem::path& to, VistrelClipForm form,
                        const VistrelExportOptions& options) {
    return exportClip(form == VistrelClipForm::mp4 ? offscreenRenderer(engine)
                                                   : transparentOffscreenRenderer(engine),
                      width, height, durationSec, to, form, options);
}

std::vector<LaunchKitExportFile> exportTransparent(
    VistrelStudioEngine& engine, const std::filesystem::path& to,
    std::span<const VistrelTransparentFormat> formats, const VistrelExportOptions& options) {
    return exportTransparent(transparentOffscreenRenderer(engine), to, formats, options);
}

std::int64_t exportMP4(VistrelStudioEngine& engine, std::int64_t width, std::int64_t height,
                       double durationSec, const std::filesystem::path& to,
                       const VistrelExportOptions& options) {
    return exportMP4(offscreenRenderer(engine), width, height, durationSec, to, options);
}

LaunchKitExportReceipt exportCompleteLaunchKit(VistrelStudioEngine& engine,
                                               const std::filesystem::path& to,
                                               const VistrelExportOptions& options) {
    return exportCompleteLaunchKit(offscreenRenderer(engine), to, options);
}

LaunchKitExportReceipt exportLaunchKit(VistrelStudioEngine& engine, const std::filesystem::path& to,
                                       const LaunchKitPlan& plan,
                                       const VistrelExportOptions& options) {
    // Each renderer has its own feed, so opaque and transparent frames never replace each other's.
    // A renderer the plan does not use makes no feed.
    return exportLaunchKit(offscreenRenderer(engine), transparentOffscreenRenderer(engine), to,
                           plan, options);
}

}  // namespace vistrel
