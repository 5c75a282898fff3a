#include "export/VistrelLaunchKitExport.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "export/VistrelPNGWriter.h"

namespace vistrel {

double roundToHundredths(double seconds) { return std::round(seconds * 100.0) / 100.0; }

LaunchKitExportReceipt exportCompleteLaunchKit(const VistrelOffscreenRenderer& render,
                                               const std::filesystem::path& to,
                                               const VistrelExportOptions& options) {
    namespace fs = std::filesystem;
    // Elapsed time from the monotonic clock, so a wall-clock adjustment mid-export cannot skew it.
    const auto start = std::chrono::steady_clock::now();
    fs::create_directories(to);
    const fs::path landscapePath = to / kLandscapeClipName, verticalPath = to / kVerticalClipName,
                   heroPath = to / kHeroStillName;
    // A folder where a file should go is found before anything is rendered.
    for (const auto& path : {landscapePath, verticalPath, heroPath}) {
        if (fs::is_directory(path)) {
            throw fs::filesystem_error("cannot replace a folder with a launch-kit file", path,
                                       std::make_error_code(std::errc::is_a_directory));
        }
        quorvex::media::removeStaleTemporaries(path);
    }

    // All three are written beside their final names and replace the old kit together, once all
    // three are complete: a failure or a kill before that leaves the old kit as it was.
    auto landscape =
        exportMP4Staged(render, 1920, 1080, kLaunchClipDurationSec, landscapePath, options);
    auto vertical =
        exportMP4Staged(render, 1080, 1920, kLaunchClipDurationSec, verticalPath, options);

    const auto still = render(kHeroStillWidth, kHeroStillHeight, kHeroStillTime);
    if (!still) {
        throw std::runtime_error("cannot render the " + std::to_string(kHeroStillWidth) + "x" +
                                 std::to_string(kHeroStillHeight) + " hero still " +
                                 heroPath.string() + " on this GPU");
    }
    quorvex::media::StagedFile hero(heroPath);
    if (auto problem = encodeOpaquePNG(hero, *still, kHeroStillWidth, kHeroStillHeight);
        !problem.empty()) {
        throw std::runtime_error(problem);
    }
    if (options.onProgress) options.onProgress({kHeroStillName, 1, 1});
    quorvex::media::StagedFile::replaceTogether({&landscape, &vertical, &hero});

    LaunchKitExportReceipt receipt;
    receipt.outputDirectory = to.string();
    receipt.landscape16x9Bytes = readBackSize(landscapePath).value_or(0);
    receipt.vertical9x16Bytes = readBackSize(verticalPath).value_or(0);
    receipt.promoHeroPNGBytes = readBackSize(heroPath).value_or(0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    receipt.totalElapsedSec = roundToHundredths(elapsed.count());
    return receipt;
}

}  // namespace vistrel
