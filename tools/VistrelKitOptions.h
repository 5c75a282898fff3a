#pragma once

// Command line of vistrel-kit: parsing only, no engine, so every rule is testable without a GPU.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/scene/LaunchCatalogue.h"
#include "engine/scene/LaunchSceneSettings.h"
#include "export/VistrelLaunchKitExport.h"

namespace vistrel::kit {

// Scene settings given on the command line; absent ones keep the studio's start values.
struct SceneOptions {
    std::optional<LaunchDeviceRig> rig;
    std::optional<CameraChoreography> camera;
    std::optional<LaunchBackdropTheme> backdrop;
    std::optional<std::filesystem::path> artwork;
    std::optional<float> gloss;
    std::optional<float> brightness;
    std::optional<float> orbitYaw;
    std::optional<float> orbitPitch;
};

// The scene options as the studio's choices (rig and artwork are loaded, not set).
LaunchSceneChoices sceneChoices(const SceneOptions& scene);

struct Command {
    enum class Kind { help, exportKit, still, printScene };
    Kind kind = Kind::help;
    std::filesystem::path output;  // OUTDIR for export, OUT.png for still
    int width = 2880;              // still only
    int height = 1800;
    float time = 0.65f;
    SceneOptions scene;
    // export only; absent: the one-click kit's formats, one cycle
    std::optional<std::vector<LaunchKitFormat>> formats;
    // The transparent formats the same list named ("still-alpha", "prores-alpha", "webm-alpha");
    // with them alone, formats is empty.
    std::vector<VistrelTransparentFormat> transparentFormats;
    std::optional<int> cycles;
    // --scene FILE.json: read by applySceneFile, which fills what the command line left out
    std::optional<std::filesystem::path> sceneFile;
};

// The kit the command asks for.
LaunchKitPlan kitPlan(const Command& command);

struct ParseResult {
    std::optional<Command> command;
    std::string error;  // one line naming the problem when there is no command
};

// The accepted ranges (inclusive): the studio's sliders for gloss and brightness, the viewport's
// clamp of the orbit pitch drag, one camera cycle for the still's time.
inline constexpr std::pair<float, float> kGlossRange{0.0f, 1.5f};
inline constexpr std::pair<float, float> kBrightnessRange{0.6f, 1.6f};
inline constexpr std::pair<float, float> kOrbitPitchRange{-0.4f, 0.8f};
inline constexpr std::pair<float, float> kTimeRange{0.0f, 1.0f};

ParseResult parseCommandLine(const std::vector<std::string_view>& arguments);

// Scene files: a JSON object with any of the keys "rig", "camera", "backdrop", "artwork",
// "gloss", "brightness", "orbitYaw", "orbitPitch", "formats" and "cycles" (see the README).
// Values take the command line's spellings and ranges; "artwork" is a path relative to the
// scene file's folder (or null for the built-in showcase). Settings the command line gave stay.
// Returns one line naming the file and the problem (unknown key, wrong type, out of range, not
// JSON), or empty on success; the command is changed only on success.
std::string applySceneFile(Command& command, std::string_view text);
// The same reading command.sceneFile (at most kMaxSceneFileBytes).
std::string applySceneFile(Command& command);
inline constexpr std::uintmax_t kMaxSceneFileBytes = 1 << 20;
// The studio's start values as a scene file (what `vistrel-kit scene --print` writes).
std::string defaultSceneFile();

// Value parsers shared with the help text's promises; no value for anything not accepted.
std::optional<LaunchDeviceRig> parseRig(std::string_view text);
std::optional<CameraChoreography> parseCamera(std::string_view text);
std::optional<LaunchBackdropTheme> parseBackdrop(std::string_view text);

// A path's bytes as text that JSON can hold and that maps back to the bytes: a backslash is
// doubled and every byte that is not part of valid UTF-8 becomes \xHH (two upper-case hex
// digits); valid UTF-8 without backslashes stays as it is.
std::string escapedPath(const std::string& bytes);

std::string helpText();

}  // namespace vistrel::kit
