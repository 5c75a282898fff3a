/*
 * Maps the transparent formats to their names and files, and renders and encodes them into staged
 * files. stageTransparentFiles either asks the renderer for the one still or hands it to
 * exportClipStaged for two clips, and appends the results for the caller to place.
 * exportTransparent renders nothing itself: it puts the formats into a launch kit plan and leaves
 * the work to exportLaunchKit.
 */
#include "export/VistrelTransparentExport.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "export/VistrelLaunchKitExport.h"
#include "export/VistrelPNGWriter.h"

namespace vistrel {

namespace {

namespace fs = std::filesystem;

struct FormatEntry {
    VistrelTransparentFormat format;
    std::string_view name;
};

// Both lookups below walk this table, so a format without a row here has an empty name and cannot
// be found by text.
constexpr FormatEntry kFormats[] = {
    {VistrelTransparentFormat::stillAlpha, "still-alpha"},
    {VistrelTransparentFormat::proresAlpha, "prores-alpha"},
    {VistrelTransparentFormat::webmAlpha, "webm-alpha"},
};

}  // namespace

std::string_view transparentFormatName(VistrelTransparentFormat format) {
    for (const auto& entry : kFormats)
        if (entry.format == format) return entry.name;
    return {};
}

std::optional<VistrelTransparentFormat> transparentFormatNamed(std::string_view name) {
    for (const auto& entry : kFormats)
        if (entry.name == name) return entry.format;
    return std::nullopt;
}

// Must list the same names in the same order as stageTransparentFiles stages them.
std::vector<std::string> transparentFileNames(VistrelTransparentFormat format) {
    switch (format) {
        case VistrelTransparentFormat::stillAlpha:
            return {kTransparentHeroStillName};
        case VistrelTransparentFormat::proresAlpha:
            return {kLandscapeProResClipName, kVerticalProResClipName};
        case VistrelTransparentFormat::webmAlpha:
            return {kLandscapeWebMClipName, kVerticalWebMClipName};
    }
    return {};
}

void stageTransparentFiles(const VistrelOffscreenRenderer& renderTransparent, const fs::path& to,
                           VistrelTransparentFormat format, int cycles, int sizeDivisor,
                           const VistrelExportOptions& options,
                           std::vector<quorvex::media::StagedFile>& staged) {
    const auto clips = [&](VistrelClipForm form, const char* landscape, const char* vertical) {
        // The cycle count goes into a copy of the options and also scales the duration, so the two
        // stay in step: two cycles last twice kLaunchClipDurationSec.
        VistrelExportOptions clip = options;
        clip.cycles = cycles;
        // Whole-number division: a divisor of 15 gives 128 x 72, while one that does not divide
        // evenly drops the remainder.
        staged.push_back(exportClipStaged(renderTransparent, 1920 / sizeDivisor, 1080 / sizeDivisor,
                                          kLaunchClipDurationSec * cycles, to / landscape, form,
                                          clip));
        staged.push_back(exportClipStaged(renderTransparent, 1080 / sizeDivisor, 1920 / sizeDivisor,
                                          kLaunchClipDurationSec * cycles, to / vertical, form,
                                          clip));
    };
    switch (format) {
        case VistrelTransparentFormat::stillAlpha: {
            const fs::path path = to / kTransparentHeroStillName;
            const int width = kHeroStillWidth / sizeDivisor,
                      height = kHeroStillHeight / sizeDivisor;
            const auto still =
                renderTransparent(width, height, kHeroStillTime, kHeroStillClipTimeSec);
            // No picture and a picture of the wrong byte count are treated alike, before a staged
            // file is made.
            if (!still || still->size() != static_cast<size_t>(width) * height * 4) {
                throw std::runtime_error("cannot render the " + std::to_string(width) + "x" +
                                         std::to_string(height) + " transparent hero still " +
                                         path.string() + " on this GPU");
            }
            quorvex::media::StagedFile file(path);
            if (auto problem = encodeTransparentPNG(file, *still, width, height); !problem.empty())
                throw std::runtime_error(problem);
            // Moved in only once it is fully encoded; if encoding fails, the exception destroys
            // `file` and `staged` does not receive it.
            staged.push_back(std::move(file));
            // The still reports as frame 1 of 1.
            if (options.onProgress) options.onProgress({kTransparentHeroStillName, 1, 1});
            break;
        }
        case VistrelTransparentFormat::proresAlpha:
            clips(VistrelClipForm::proresAlpha, kLandscapeProResClipName, kVerticalProResClipName);
            break;
        case VistrelTransparentFormat::webmAlpha:
            clips(VistrelClipForm::webmAlpha, kLandscapeWebMClipName, kVerticalWebMClipName);
            break;
    }
}

std::vector<LaunchKitExportFile> exportTransparent(
    const VistrelOffscreenRenderer& renderTransparent, const fs::path& to,
    std::span<const VistrelTransparentFormat> formats, const VistrelExportOptions& options) {
    LaunchKitPlan plan;
    // A default plan already holds the opaque trailer, reel and still, which would otherwise be
    // exported as well.
    plan.formats.clear();
    plan.transparentFormats.assign(formats.begin(), formats.end());
    // The opaque renderer can be left empty because the plan names no opaque format.
    return exportLaunchKit({}, renderTransparent, to, plan, options).files;
}

}  // namespace vistrel
