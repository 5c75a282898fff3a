/*
 * Produces the launch kit one file after another and fills in a receipt as each is finished. The
 * clips go through exportMP4, whose exceptions pass through, while a failure of the still only
 * leaves its byte count at zero.
 */
#include "export/VistrelLaunchKitExport.h"

#include <chrono>
#include <cmath>

#include "export/VistrelPNGWriter.h"

namespace vistrel {

// For example 3.14159 becomes 314.159, rounds to 314 and returns 3.14.
double roundToHundredths(double seconds) { return std::round(seconds * 100.0) / 100.0; }

LaunchKitExportReceipt exportCompleteLaunchKit(const VistrelOffscreenRenderer& render,
                                               const std::filesystem::path& to,
                                               const VistrelExportOptions& options) {
    // Elapsed time from the monotonic clock, so a wall-clock adjustment mid-export cannot skew it.
    const auto start = std::chrono::steady_clock::now();
    std::filesystem::create_directories(to);

    LaunchKitExportReceipt receipt;
    receipt.outputDirectory = to.string();
    receipt.landscape16x9Bytes =
        exportMP4(render, 1920, 1080, kLaunchClipDurationSec, to / kLandscapeClipName, options);
    receipt.vertical9x16Bytes =
        exportMP4(render, 1080, 1920, kLaunchClipDurationSec, to / kVerticalClipName, options);

    // Unlike the clip frames, the still is rendered on the calling thread, after both clips have
    // closed their render threads.
    if (auto still = render(kHeroStillWidth, kHeroStillHeight, kHeroStillTime)) {
        const auto path = to / kHeroStillName;
        // An empty text means success; the size is then read from the finished file.
        if (writeOpaquePNG(path, *still, kHeroStillWidth, kHeroStillHeight).empty()) {
            receipt.promoHeroPNGBytes = readBackSize(path).value_or(0);
        }
    }
    // Reported even when the still failed, so a progress display still reaches its end.
    if (options.onProgress) options.onProgress({kHeroStillName, 1, 1});

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    receipt.totalElapsedSec = roundToHundredths(elapsed.count());
    return receipt;
}

}  // namespace vistrel
