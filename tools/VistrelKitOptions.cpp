#include "tools/VistrelKitOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace vistrel::kit {

namespace {

constexpr std::array<std::pair<std::string_view, LaunchDeviceRig::Case>, 6> kRigCaseNames{{
    {"dualEcosystem", LaunchDeviceRig::dualEcosystem},
    {"macBookPro16", LaunchDeviceRig::macBookPro16},
    {"iPhone17Pro", LaunchDeviceRig::iPhone17Pro},
    {"iPadProOLED", LaunchDeviceRig::iPadProOLED},
    {"retailBox", LaunchDeviceRig::retailBox},
    {"heroPedestal", LaunchDeviceRig::heroPedestal},
}};

constexpr std::array<std::pair<std::string_view, CameraChoreography::Case>, 5> kCameraCaseNames{{
    {"keynoteSwoop", CameraChoreography::keynoteSwoop},
    {"smoothOrbit", CameraChoreography::smoothOrbit},
    {"macroTilt", CameraChoreography::macroTilt},
    {"floatHover", CameraChoreography::floatHover},
    {"springSnap", CameraChoreography::springSnap},
}};

constexpr std::array<std::pair<std::string_view, LaunchBackdropTheme::Case>, 5> kBackdropCaseNames{{
    {"obsidianCyan", LaunchBackdropTheme::obsidianCyan},
    {"keynoteSunset", LaunchBackdropTheme::keynoteSunset},
    {"silverClean", LaunchBackdropTheme::silverClean},
    {"emeraldPro", LaunchBackdropTheme::emeraldPro},
    {"royalViolet", LaunchBackdropTheme::royalViolet},
}};

template <class Table>
auto byCaseName(const Table& table, std::string_view text)
    -> std::optional<typename Table::value_type::second_type> {
    for (const auto& [name, value] : table) {
        if (name == text) return value;
    }
    return std::nullopt;
}

std::optional<float> parseFloat(std::string_view text) {
    float value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int> parseDimension(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 1) return std::nullopt;
    return value;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::optional<LaunchDeviceRig> parseRig(std::string_view text) {
    if (auto rig = LaunchDeviceRig::fromRawValue(text)) return rig;
    if (auto rig = byCaseName(kRigCaseNames, text)) return LaunchDeviceRig(*rig);
    return std::nullopt;
}

std::optional<CameraChoreography> parseCamera(std::string_view text) {
    if (auto move = CameraChoreography::fromRawValue(text)) return move;
    if (auto move = byCaseName(kCameraCaseNames, text)) return CameraChoreography(*move);
    return std::nullopt;
}

std::optional<LaunchBackdropTheme> parseBackdrop(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        return LaunchBackdropTheme::fromRawValue(text[0] - '0');
    }
    if (auto theme = byCaseName(kBackdropCaseNames, text)) return LaunchBackdropTheme(*theme);
    return std::nullopt;
}

ParseResult parseCommandLine(const std::vector<std::string_view>& arguments) {
    auto failure = [](std::string message) {
        return ParseResult{std::nullopt, std::move(message)};
    };
    for (auto argument : arguments) {
        if (argument == "--help" || argument == "-h") return {Command{}, {}};
    }
    if (arguments.empty()) return failure("missing command (export or still)");

    Command command;
    const auto verb = arguments[0];
    if (verb == "export") {
        command.kind = Command::Kind::exportKit;
    } else if (verb == "still") {
        command.kind = Command::Kind::still;
    } else if (verb == "help") {
        return {Command{}, {}};
    } else {
        return failure("unknown command " + quoted(verb) + " (expected export or still)");
    }

    bool haveOutput = false;
    for (size_t k = 1; k < arguments.size(); ++k) {
        std::string_view argument = arguments[k];
        if (!argument.starts_with("--") || argument == "--") {
            if (argument == "--") {
                if (++k >= arguments.size()) break;
                argument = arguments[k];
            }
            if (haveOutput) return failure("unexpected argument " + quoted(argument));
            if (argument.empty()) return failure("the output path is empty");
            command.output = std::filesystem::path(std::string(argument));
            haveOutput = true;
            continue;
        }
        // --name value or --name=value
        std::string_view name = argument;
        std::optional<std::string_view> value;
        if (auto eq = argument.find('='); eq != std::string_view::npos) {
            name = argument.substr(0, eq);
            value = argument.substr(eq + 1);
        }
        static constexpr std::array<std::string_view, 10> kKnown{
            "--rig",        "--camera",    "--backdrop",    "--artwork", "--gloss",
            "--brightness", "--orbit-yaw", "--orbit-pitch", "--size",    "--time"};
        if (std::find(kKnown.begin(), kKnown.end(), name) == kKnown.end()) {
            return failure("unknown option " + std::string(name));
        }
        if ((name == "--size" || name == "--time") && command.kind != Command::Kind::still) {
            return failure(std::string(name) + " applies to the still command only");
        }
        if (!value) {
            if (k + 1 >= arguments.size()) return failure(std::string(name) + " needs a value");
            value = arguments[++k];
        }
        const std::string bad = "invalid value " + quoted(*value) + " for " + std::string(name);
        auto number = [&](std::optional<float>& into) {
            into = parseFloat(*value);
            return into.has_value();
        };
        bool ok = true;
        if (name == "--rig") {
            command.scene.rig = parseRig(*value);
            ok = command.scene.rig.has_value();
        } else if (name == "--camera") {
            command.scene.camera = parseCamera(*value);
            ok = command.scene.camera.has_value();
        } else if (name == "--backdrop") {
            command.scene.backdrop = parseBackdrop(*value);
            ok = command.scene.backdrop.has_value();
        } else if (name == "--artwork") {
            ok = !value->empty();
            command.scene.artwork = std::filesystem::path(std::string(*value));
        } else if (name == "--gloss") {
            ok = number(command.scene.gloss);
        } else if (name == "--brightness") {
            ok = number(command.scene.brightness);
        } else if (name == "--orbit-yaw") {
            ok = number(command.scene.orbitYaw);
        } else if (name == "--orbit-pitch") {
            ok = number(command.scene.orbitPitch);
        } else if (name == "--time") {
            std::optional<float> time;
            ok = number(time);
            if (ok) command.time = *time;
        } else if (name == "--size") {
            const auto x = value->find('x');
            std::optional<int> w, h;
            if (x != std::string_view::npos) {
                w = parseDimension(value->substr(0, x));
                h = parseDimension(value->substr(x + 1));
            }
            ok = w && h;
            if (ok) command.width = *w, command.height = *h;
        }
        if (!ok) {
            if (name == "--size") return failure(bad + " (expected WIDTHxHEIGHT, e.g. 1920x1080)");
            return failure(bad);
        }
    }
    if (!haveOutput) {
        return failure(command.kind == Command::Kind::exportKit
                           ? "export needs an output folder (vistrel-kit export OUTDIR)"
                           : "still needs an output file (vistrel-kit still OUT.png)");
    }
    return {command, {}};
}

std::string helpText() {
    std::string rigs, cameras, backdrops;
    for (auto rig : LaunchDeviceRig::allCases()) {
        rigs += "                         " + std::string(rig.rawValue()) + "  (" +
                std::string(rig.title()) + ")\n";
    }
    for (size_t k = 0; k < kCameraCaseNames.size(); ++k) {
        const CameraChoreography move(kCameraCaseNames[k].second);
        cameras += "                         \"" + std::string(move.rawValue()) + "\" or " +
                   std::string(kCameraCaseNames[k].first) + "\n";
    }
    for (size_t k = 0; k < kBackdropCaseNames.size(); ++k) {
        const LaunchBackdropTheme theme(kBackdropCaseNames[k].second);
        backdrops += "                         " + std::to_string(theme.rawValue()) + " or " +
                     std::string(kBackdropCaseNames[k].first) + "  (" + std::string(theme.title()) +
                     ")\n";
    }
    return "Usage:\n"
           "  vistrel-kit export OUTDIR [scene options]\n"
           "  vistrel-kit still OUT.png [--size WxH] [--time T] [scene options]\n"
           "  vistrel-kit --help\n"
           "\n"
           "Renders what the studio renders, without a window.\n"
           "\n"
           "export   writes the launch kit into OUTDIR (created if missing; files there are\n"
           "         replaced): LaunchTrailer_16x9_1080p.mp4 (1920x1080), "
           "ViralReel_9x16_1080x1920.mp4\n"
           "         (1080x1920), both 2.5 s of H.264 + AAC, and AppStore_Mac_2880x1800_Hero.png.\n"
           "         Prints the receipt as JSON on standard output.\n"
           "still    writes one frame as a PNG.\n"
           "           --size WxH     frame size in pixels (default 2880x1800)\n"
           "           --time T       camera time in cycles; 0 and 1 are the same moment\n"
           "                          (default 0.65, the hero still)\n"
           "\n"
           "Scene options (defaults are the studio's start values):\n"
           "  --rig RIG              device rig (default dual-ecosystem):\n" +
           rigs + "  --camera MOVE          camera move (default \"Keynote Swoop\"):\n" + cameras +
           "  --backdrop THEME       backdrop (default 0):\n" + backdrops +
           "  --artwork FILE         picture for the device screens (PNG, JPEG, HEIC, WebP, ...);\n"
           "                         default: the built-in showcase\n"
           "  --gloss F              glass reflection strength (default 0.75)\n"
           "  --brightness F         screen brightness (default 1.12)\n"
           "  --orbit-yaw F          extra camera yaw in radians (default 0)\n"
           "  --orbit-pitch F        extra camera pitch in radians (default 0)\n"
           "Options also take the form --name=value.\n"
           "\n"
           "Progress goes to standard error: a bar on a terminal, plain lines otherwise.\n"
           "Exit status: 0 success, 2 usage error, 1 any other failure (one line on standard\n"
           "error names it: GPU, artwork, output folder, writing).\n";
}

LaunchSceneChoices sceneChoices(const SceneOptions& scene) {
    LaunchSceneChoices choices;
    choices.choreography = scene.camera;
    choices.backdrop = scene.backdrop;
    choices.glossIntensity = scene.gloss;
    choices.screenBrightness = scene.brightness;
    choices.orbitYawOffset = scene.orbitYaw;
    choices.orbitPitchOffset = scene.orbitPitch;
    return choices;
}

}  // namespace vistrel::kit
