#include "export/VistrelEngineExport.h"

#include "engine/VistrelStudioEngine.h"
#include "export/VistrelLaunchKitExport.h"

namespace vistrel {

VistrelOffscreenRenderer offscreenRenderer(VistrelStudioEngine& engine) {
    return [&engine](std::int64_t width, std::int64_t height, std::optional<float> timeOverride) {
        return engine.renderOffscreenBGRA(width, height, timeOverride);
    };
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
