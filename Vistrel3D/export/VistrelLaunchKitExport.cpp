/*
 * Writes a launch kit in three phases: check the plan and the target paths, stage each file beside
 * its final name, then replace the old files together and read the sizes back for the receipt. One
 * table of opaque formats supplies names, sizes, bit rates and the writing order to both the
 * lookups and the export. The shorter exportLaunchKit and exportCompleteLaunchKit overloads end in
 * the one that takes two renderers, which does the work.
 */
#include "export/VistrelLaunchKitExport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "export/VistrelPNGWriter.h"

namespace vistrel {

namespace {

constexpr std::int64_t k1080pPixels = 1920LL * 1080LL;

// Row order is the writing order, and the first row is also the fallback of launchKitFormat. The
// 4K rate multiplies before it divides, so nothing is lost to truncation: 16,000,000 * 3840 * 2160
// / 2,073,600 = 64,000,000 bit/s.
constexpr std::array<LaunchKitFormatInfo, 6> kFormats{{
    {LaunchKitFormat::trailer, "trailer", kLandscapeClipName, 1920, 1080, false,
     kClipVideoBitRateBps},
    {LaunchKitFormat::reel, "reel", kVerticalClipName, 1080, 1920, false, kClipVideoBitRateBps},
    {LaunchKitFormat::square, "square", "Square_1x1_1080.mp4", 1080, 1080, false,
     kClipVideoBitRateBps},
    {LaunchKitFormat::portrait, "portrait", "Portrait_4x5_1080x1350.mp4", 1080, 1350, false,
     kClipVideoBitRateBps},
    {LaunchKitFormat::trailer4K, "4k", "LaunchTrailer_16x9_4K.mp4", 3840, 2160, false,
     kClipVideoBitRateBps * 3840 * 2160 / k1080pPixels},
    {LaunchKitFormat::still, "still", kHeroStillName, kHeroStillWidth, kHeroStillHeight, true, 0},
}};

}  // namespace

std::span<const LaunchKitFormatInfo> launchKitFormats() { return kFormats; }

// The reference points into the static table and stays valid for the whole run. A value without a
// row gets the trailer's.
const LaunchKitFormatInfo& launchKitFormat(LaunchKitFormat format) {
    for (const auto& info : kFormats)
        if (info.format == format) return info;
    return kFormats.front();
}

// The match is exact, including case: "4k" is found, "4K" is not.
std::optional<LaunchKitFormat> parseLaunchKitFormat(std::string_view id) {
    for (const auto& info : kFormats)
        if (id == info.id) return info.format;
    return std::nullopt;
}

// Walks the table rather than the plan, which both sorts and removes repeats: still, reel, still
// becomes reel, still.
std::vector<LaunchKitFormat> formatsInWritingOrder(const LaunchKitPlan& plan) {
    std::vector<LaunchKitFormat> ordered;
    for (const auto& info : kFormats) {
        if (std::find(plan.formats.begin(), plan.formats.end(), info.format) != plan.formats.end())
            ordered.push_back(info.format);
    }
    return ordered;
}

// The order is spelled out in this list, so a new transparent format must be added here or a
// plan's request for it is dropped.
std::vector<VistrelTransparentFormat> transparentFormatsInWritingOrder(const LaunchKitPlan& plan) {
    std::vector<VistrelTransparentFormat> ordered;
    for (VistrelTransparentFormat format :
         {VistrelTransparentFormat::stillAlpha, VistrelTransparentFormat::proresAlpha,
          VistrelTransparentFormat::webmAlpha}) {
        const auto& chosen = plan.transparentFormats;
        if (std::find(chosen.begin(), chosen.end(), format) != chosen.end())
            ordered.push_back(format);
    }
    return ordered;
}

// For example, 83.4567 becomes 8345.67, rounds to 8346 and returns 83.46.
double roundToHundredths(double seconds) { return std::round(seconds * 100.0) / 100.0; }

LaunchKitExportReceipt exportCompleteLaunchKit(const VistrelOffscreenRenderer& render,
                                               const std::filesystem::path& to,
                                               const VistrelExportOptions& options) {
    return exportLaunchKit(render, to, LaunchKitPlan{}, options);
}

LaunchKitExportReceipt exportLaunchKit(const VistrelOffscreenRenderer& render,
                                       const std::filesystem::path& to, const LaunchKitPlan& plan,
                                       const VistrelExportOptions& options) {
    // The empty second renderer makes a plan with transparent formats fail the renderer check
    // instead of failing in the middle of the export.
    return exportLaunchKit(render, {}, to, plan, options);
}

LaunchKitExportReceipt exportLaunchKit(const VistrelOffscreenRenderer& render,
                                       const VistrelOffscreenRenderer& renderTransparent,
                                       const std::filesystem::path& to, const LaunchKitPlan& plan,
                                       const VistrelExportOptions& options) {
    namespace fs = std::filesystem;
    // Elapsed time from the monotonic clock, so a wall-clock adjustment mid-export cannot skew it.
    const auto start = std::chrono::steady_clock::now();
    const auto formats = formatsInWritingOrder(plan);
    const auto transparent = transparentFormatsInWritingOrder(plan);
    if (formats.empty() && transparent.empty())
        throw std::invalid_argument("a launch kit needs at least one format");
    // An empty renderer is accepted as long as the plan asks for no frames of its kind.
    if ((!formats.empty() && !render) || (!transparent.empty() && !renderTransparent))
        throw std::invalid_argument("a launch kit needs a renderer for each kind of frame it asks");
    if (plan.cycles < kMinCycles || plan.cycles > kMaxCycles) {
        throw std::invalid_argument("camera cycles must be " + std::to_string(kMinCycles) + " to " +
                                    std::to_string(kMaxCycles) + ", not " +
                                    std::to_string(plan.cycles));
    }
    // The frame sizes below are divided by this, so zero must not get through.
    if (plan.sizeDivisor < 1) throw std::invalid_argument("the size divisor must be at least 1");

    fs::create_directories(to);
    // A folder where a file should go is found before anything is rendered.
    std::vector<std::string> names;
    // Opaque names go in first, one per format, then the transparent ones. The receipt relies on
    // this: names from index formats.size() on are the transparent files.
    for (LaunchKitFormat format : formats) names.emplace_back(launchKitFormat(format).fileName);
    for (VistrelTransparentFormat format : transparent)
        for (std::string& name : transparentFileNames(format)) names.push_back(std::move(name));
    for (const std::string& name : names) {
        const fs::path path = to / name;
        if (fs::is_directory(path)) {
            throw fs::filesystem_error("cannot replace a folder with a launch-kit file", path,
                                       std::make_error_code(std::errc::is_a_directory));
        }
        quorvex::media::removeStaleTemporaries(path);
    }

    // Every file is written beside its final name and they replace the old kit together, once
    // all are complete: a failure or a kill before that leaves the old kit as it was.
    std::vector<quorvex::media::StagedFile> staged;
    staged.reserve(formats.size());
    for (LaunchKitFormat format : formats) {
        const auto& info = launchKitFormat(format);
        // Integer division drops any remainder; a divisor of 15 turns 1920x1080 into 128x72.
        const int width = info.width / plan.sizeDivisor, height = info.height / plan.sizeDivisor;
        const fs::path path = to / info.fileName;
        if (!info.isStill) {
            // A copy, so the plan's cycles and the format's bit rate override the caller's values
            // while the preset, threads and progress callback carry over.
            VistrelExportOptions clip = options;
            clip.cycles = plan.cycles;
            clip.videoBitRateBps = info.videoBitRateBps;
            // The duration grows with the cycles, so the camera keeps its speed: 3 cycles last 7.5
            // s, which is 225 frames.
            staged.push_back(exportMP4Staged(render, width, height,
                                             kLaunchClipDurationSec * plan.cycles, path, clip));
            continue;
        }
        // The clip time is 0.65 * 74 / 30, about 1.6 s: a one-cycle trailer has 75 frames, so its
        // camera time of 0.65 falls at 0.65 of the way to frame 74.
        const auto still = render(width, height, kHeroStillTime, kHeroStillClipTimeSec);
        if (!still) {
            throw std::runtime_error("cannot render the " + std::to_string(width) + "x" +
                                     std::to_string(height) + " hero still " + path.string() +
                                     " on this GPU");
        }
        quorvex::media::StagedFile hero(path);
        // An empty string means the PNG was written; otherwise it holds the error text.
        if (auto problem = encodeOpaquePNG(hero, *still, width, height); !problem.empty()) {
            throw std::runtime_error(problem);
        }
        if (options.onProgress) options.onProgress({info.fileName, 1, 1});
        staged.push_back(std::move(hero));
    }
    // Appends to the same list as the opaque files, so both kinds are replaced in one step.
    for (VistrelTransparentFormat format : transparent)
        stageTransparentFiles(renderTransparent, to, format, plan.cycles, plan.sizeDivisor, options,
                              staged);
    std::vector<quorvex::media::StagedFile*> all;
    // Pointers are taken only now that the list is complete; a later push_back could move the
    // elements and leave the pointers dangling.
    for (auto& file : staged) all.push_back(&file);
    quorvex::media::StagedFile::replaceTogether(all);

    LaunchKitExportReceipt receipt;
    receipt.outputDirectory = to.string();
    for (LaunchKitFormat format : formats) {
        const char* name = launchKitFormat(format).fileName;
        // Read from the final path after the replacement, so the receipt reports what is in the
        // folder. A file that cannot be read counts as 0 bytes.
        const std::int64_t bytes = readBackSize(to / name).value_or(0);
        receipt.files.push_back({name, bytes});
        // These three formats also have receipt fields of their own; a format missing from the
        // plan leaves its field at the receipt's initial value.
        if (format == LaunchKitFormat::trailer) receipt.landscape16x9Bytes = bytes;
        if (format == LaunchKitFormat::reel) receipt.vertical9x16Bytes = bytes;
        if (format == LaunchKitFormat::still) receipt.promoHeroPNGBytes = bytes;
    }
    // Continues after the opaque names: with three opaque formats the first transparent file is
    // names[3].
    for (std::size_t k = formats.size(); k < names.size(); ++k)
        receipt.files.push_back({names[k], readBackSize(to / names[k]).value_or(0)});
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Covers everything from the plan checks to reading the sizes back.
    receipt.totalElapsedSec = roundToHundredths(elapsed.count());
    return receipt;
}

}  // namespace vistrel
