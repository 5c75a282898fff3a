#include "export/VistrelEngineExport.h"

#include "engine/VistrelStudioEngine.h"
#include "export/VistrelLaunchKitExport.h"

namespace vistrel {

VistrelOffscreenRenderer offscreenRenderer(VistrelStudioEngine& engine) {
    return [&engine](std::int64_t width, std::int64_t height, std::optional<float> timeOverride) {
        return engine.renderOffscreenBGRA(width, height, timeOverride);
    };
}

VistrelOffscreenRenderer transparentOffscreenRenderer(VistrelStudioEngine& engine) {
    return [&engine](std::int64_t width, std::int64_t height, std::optional<float> timeOverride) {
        return engine.renderOffscreenTransparentBGRA(width, height, timeOverride);
    };
}

std::int64_t exportClip(VistrelStudioEngine& engine, std::int64_t width, std::int64_t height,
                        double durationSec, const std::filesystem::path& to, VistrelClipForm form,
                        const VistrelExportOptions& options) {
    return exportClip(form == VistrelClipForm::mp4 ? offscreenRenderer(engine)
                                                   : transparentOffscreenRenderer(engine),
                      width, height, durationSec, to, form, options);
}

std::vector<VistrelExportedFile> exportTransparent(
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

}  // namespace vistrel
