#include "export/VistrelTransparentExport.h"

#include <algorithm>
#include <list>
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

std::vector<VistrelExportedFile> exportTransparent(
    const VistrelOffscreenRenderer& renderTransparent, const fs::path& to,
    std::span<const VistrelTransparentFormat> formats, const VistrelExportOptions& options) {
    std::vector<VistrelTransparentFormat> chosen;
    for (VistrelTransparentFormat format : formats)
        if (std::find(chosen.begin(), chosen.end(), format) == chosen.end())
            chosen.push_back(format);

    fs::create_directories(to);
    // A folder where a file should go is found before anything is rendered.
    for (VistrelTransparentFormat format : chosen) {
        for (const std::string& name : transparentFileNames(format)) {
            const fs::path path = to / name;
            if (fs::is_directory(path)) {
                throw fs::filesystem_error("cannot replace a folder with an export file", path,
                                           std::make_error_code(std::errc::is_a_directory));
            }
            quorvex::media::removeStaleTemporaries(path);
        }
    }

    // Staged files keep their place in memory (replaceTogether takes their addresses).
    std::list<quorvex::media::StagedFile> staged;
    std::vector<std::string> names;
    const auto clips = [&](VistrelClipForm form, const char* landscape, const char* vertical) {
        staged.push_back(exportClipStaged(renderTransparent, 1920, 1080, kLaunchClipDurationSec,
                                          to / landscape, form, options));
        names.emplace_back(landscape);
        staged.push_back(exportClipStaged(renderTransparent, 1080, 1920, kLaunchClipDurationSec,
                                          to / vertical, form, options));
        names.emplace_back(vertical);
    };
    for (VistrelTransparentFormat format : chosen) {
        switch (format) {
            case VistrelTransparentFormat::stillAlpha: {
                const fs::path path = to / kTransparentHeroStillName;
                const auto still = renderTransparent(kHeroStillWidth, kHeroStillHeight,
                                                     kHeroStillTime, kHeroStillClipTimeSec);
                if (!still ||
                    still->size() != static_cast<size_t>(kHeroStillWidth) * kHeroStillHeight * 4) {
                    throw std::runtime_error(
                        "cannot render the " + std::to_string(kHeroStillWidth) + "x" +
                        std::to_string(kHeroStillHeight) + " transparent hero still " +
                        path.string() + " on this GPU");
                }
                staged.emplace_back(path);
                if (auto problem = encodeTransparentPNG(staged.back(), *still, kHeroStillWidth,
                                                        kHeroStillHeight);
                    !problem.empty())
                    throw std::runtime_error(problem);
                names.emplace_back(kTransparentHeroStillName);
                if (options.onProgress) options.onProgress({kTransparentHeroStillName, 1, 1});
                break;
            }
            case VistrelTransparentFormat::proresAlpha:
                clips(VistrelClipForm::proresAlpha, kLandscapeProResClipName,
                      kVerticalProResClipName);
                break;
            case VistrelTransparentFormat::webmAlpha:
                clips(VistrelClipForm::webmAlpha, kLandscapeWebMClipName, kVerticalWebMClipName);
                break;
        }
    }
    std::vector<quorvex::media::StagedFile*> files;
    for (auto& file : staged) files.push_back(&file);
    quorvex::media::StagedFile::replaceTogether(files);

    std::vector<VistrelExportedFile> written;
    for (const std::string& name : names)
        written.push_back({name, readBackSize(to / name).value_or(0)});
    return written;
}

}  // namespace vistrel
