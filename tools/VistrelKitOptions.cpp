/*
 * Turns vistrel-kit's arguments, and optionally a JSON scene file, into one Command, and that
 * Command into what the engine and the exporter take. parseCommandLine runs first and
 * applySceneFile second: an optional field that is still empty after the first step is what tells
 * the second that the scene file may fill it, so the order is what lets the command line win. Both
 * steps share the same small parsers and range table, so names and limits agree between the two
 * sources. kitPlan and sceneChoices then convert the merged Command. Bad input comes back as
 * message text instead of an exception, with an empty string meaning success in the scene file
 * functions.
 */
#include "tools/VistrelKitOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

namespace vistrel::kit {

namespace {

// Names as a user types them, matched exactly and case-sensitively by byCaseName and written back
// by caseNameOf. The array size has to grow with the list: a size larger than the entries would
// leave a pair with an empty name, which an empty text would then match.
constexpr std::array<std::pair<std::string_view, LaunchDeviceRig::Case>, 6> kRigCaseNames{{
    {"dualEcosystem", LaunchDeviceRig::dualEcosystem},
    {"macBookPro16", LaunchDeviceRig::macBookPro16},
    {"iPhone17Pro", LaunchDeviceRig::iPhone17Pro},
    {"iPadProOLED", LaunchDeviceRig::iPadProOLED},
    {"retailBox", LaunchDeviceRig::retailBox},
    {"heroPedestal", LaunchDeviceRig::heroPedestal},
}};

// helpText lists the camera moves by walking this table, so the order here is the order shown
// there.
constexpr std::array<std::pair<std::string_view, CameraChoreography::Case>, 5> kCameraCaseNames{{
    {"keynoteSwoop", CameraChoreography::keynoteSwoop},
    {"smoothOrbit", CameraChoreography::smoothOrbit},
    {"macroTilt", CameraChoreography::macroTilt},
    {"floatHover", CameraChoreography::floatHover},
    {"springSnap", CameraChoreography::springSnap},
}};

// Also walked by helpText. A theme missing here could still be chosen by its digit, but
// defaultSceneFile would have no name to write for it.
constexpr std::array<std::pair<std::string_view, LaunchBackdropTheme::Case>, 5> kBackdropCaseNames{{
    {"obsidianCyan", LaunchBackdropTheme::obsidianCyan},
    {"keynoteSunset", LaunchBackdropTheme::keynoteSunset},
    {"silverClean", LaunchBackdropTheme::silverClean},
    {"emeraldPro", LaunchBackdropTheme::emeraldPro},
    {"royalViolet", LaunchBackdropTheme::royalViolet},
}};

// The return type is taken from the table's pair, so one lookup serves the three enums. It yields
// the bare Case; the callers wrap it in the rig, camera or backdrop type.
template <class Table>
auto byCaseName(const Table& table, std::string_view text)
    -> std::optional<typename Table::value_type::second_type> {
    for (const auto& [name, value] : table) {
        if (name == text) return value;
    }
    return std::nullopt;
}

// Accepts the text only if the whole of it is one finite number. from_chars ignores the locale and
// skips no spaces, so " 1" and "+1" are refused; "1.5x" stops before the end, "1e99" is out of
// range for a float, and "inf" and "nan" do parse, which is why isfinite is checked as well.
std::optional<float> parseFloat(std::string_view text) {
    float value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The reverse of byCaseName. A value with no entry gives an empty name instead of an error, so a
// new Case needs its table row before it can be written to a scene file.
template <class Table, class Value>
std::string_view caseNameOf(const Table& table, Value value) {
    for (const auto& [name, item] : table) {
        if (item == value) return name;
    }
    return {};
}

// One format name into the opaque or the transparent list; false for any other text.
bool addFormat(std::string_view name, std::vector<LaunchKitFormat>& formats,
               std::vector<VistrelTransparentFormat>& transparent) {
    // Names are appended in the order given, repeats included, and the lists are not cleared here.
    // A caller that meets a bad name later still holds the earlier ones and has to drop them
    // itself.
    if (const auto format = parseLaunchKitFormat(name)) {
        formats.push_back(*format);
        return true;
    }
    if (const auto format = transparentFormatNamed(name)) {
        transparent.push_back(*format);
        return true;
    }
    return false;
}

// Splits at commas and sorts the names into two lists: the opaque ones are returned, the others go
// to the out parameter. "reel,webm-alpha" returns a list with reel and leaves webmAlpha in
// transparent. A result that holds an empty list is therefore valid and means that only
// transparent formats were named; nullopt means a name was not recognised.
std::optional<std::vector<LaunchKitFormat>> parseFormats(
    std::string_view text, std::vector<VistrelTransparentFormat>& transparent) {
    std::vector<LaunchKitFormat> formats;
    // Cleared so that a repeated --formats replaces the earlier choice in both lists, not just in
    // the returned one.
    transparent.clear();
    while (true) {
        const auto comma = text.find(',');
        // Without a comma, substr(0, npos) is the rest of the text, so the last name takes the
        // same path as the others. An empty piece, as in "reel,,still", is passed on as a name
        // too.
        if (!addFormat(text.substr(0, comma), formats, transparent)) return std::nullopt;
        if (comma == std::string_view::npos) return formats;
        text.remove_prefix(comma + 1);
    }
}

// Names for the error messages. The opaque ids follow launchKitFormats(), but the transparent
// formats are listed by hand, so a new one has to be added below to be mentioned.
std::string formatIds() {
    std::string ids;
    for (const auto& info : launchKitFormats())
        ids += (ids.empty() ? "" : ", ") + std::string(info.id);
    for (VistrelTransparentFormat format :
         {VistrelTransparentFormat::stillAlpha, VistrelTransparentFormat::proresAlpha,
          VistrelTransparentFormat::webmAlpha})
        ids += ", " + std::string(transparentFormatName(format));
    return ids;
}

// Whole decimal numbers within kMinCycles...kMaxCycles, both ends included. "3.5" fails because
// parsing stops at the dot, before the end of the text. The scene file's cycles pass through here
// too, so the limits live in one place.
std::optional<int> parseCycles(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < kMinCycles || value > kMaxCycles)
        return std::nullopt;
    return value;
}

// Has no upper bound besides what an int can hold, since the largest possible frame depends on the
// GPU; runStill asks for that limit once an engine exists.
std::optional<int> parseDimension(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 1) return std::nullopt;
    return value;
}

// Appended in place: g++ 12 at -O3 warns (-Wrestrict) about "\"" + text + "\"" in a temporary.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '"').append(text).append(1, '"');
    return out;
}

// The studio's own bounds: its sliders for gloss and brightness, the viewport's clamp of the
// pitch drag, and one camera cycle for the time.
struct Range {
    // The command line spelling doubles as the lookup key. applySceneFile passes "--gloss" for its
    // key "gloss", so renaming an option means changing it there as well, or the scene file value
    // would go unchecked.
    std::string_view option;
    // Both ends are allowed values. They are floats, like the parsed values, so that a bound typed
    // in decimal rounds to the same number as the bound itself.
    float low, high;
};
constexpr std::array<Range, 4> kRanges{{
    {"--gloss", kGlossRange.first, kGlossRange.second},
    {"--brightness", kBrightnessRange.first, kBrightnessRange.second},
    {"--orbit-pitch", kOrbitPitchRange.first, kOrbitPitchRange.second},
    {"--time", kTimeRange.first, kTimeRange.second},
}};

// Six significant digits at most, which hides float noise: the float nearest 1.12 prints as
// "1.12". defaultSceneFile relies on this as much as the messages do.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Empty when the value is within the option's range (or the option has none).
std::string rangeProblem(std::string_view option, std::string_view text, float value) {
    for (const auto& range : kRanges) {
        if (range.option != option) continue;
        if (value >= range.low && value <= range.high) return {};
        return "invalid value " + quoted(text) + " for " + std::string(option) + ": outside " +
               number(range.low) + "..." + number(range.high);
    }
    // Options without a row, such as --orbit-yaw, take any finite number.
    return {};
}

}  // namespace

// Tries the raw value first and the case name second, so "dual-ecosystem" and "dualEcosystem" name
// the same rig.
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

// A single digit is taken as the raw value, and fromRawValue decides whether a theme has that
// number; other text has to be a case name. "12" has two characters, so it is looked up as a name
// and refused.
std::optional<LaunchBackdropTheme> parseBackdrop(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        return LaunchBackdropTheme::fromRawValue(text[0] - '0');
    }
    if (auto theme = byCaseName(kBackdropCaseNames, text)) return LaunchBackdropTheme(*theme);
    return std::nullopt;
}

// Reads the verb, then walks the options and the one output path, stopping at the first problem.
// The result holds either a command or an error text. Nothing here touches the disk or the GPU:
// whether the artwork or scene file exists is found out later.
ParseResult parseCommandLine(const std::vector<std::string_view>& arguments) {
    auto failure = [](std::string message) {
        return ParseResult{std::nullopt, std::move(message)};
    };
    // Scanned before anything else, so --help or -h wins wherever it stands, even beside an
    // unknown command or a bad value. The answer is an untouched default Command.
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
    } else if (verb == "scene") {
        // Exactly two arguments are accepted. This returns before the loop below, so printScene
        // needs no output path.
        if (arguments.size() == 2 && arguments[1] == "--print") {
            command.kind = Command::Kind::printScene;
            return {command, {}};
        }
        return failure("scene takes --print and nothing else (vistrel-kit scene --print)");
    } else {
        return failure("unknown command " + quoted(verb) + " (expected export, still or scene)");
    }

    bool haveOutput = false;
    // k also moves inside the loop, once after "--" and once when an option takes its value from
    // the next argument.
    for (size_t k = 1; k < arguments.size(); ++k) {
        std::string_view argument = arguments[k];
        // Whatever does not start with two dashes is the output path, including a word with a
        // single dash such as "-x". A bare "--" makes the next argument the path even if it begins
        // with dashes: "-- --odd.png" writes to "--odd.png". Options may follow afterwards.
        if (!argument.starts_with("--") || argument == "--") {
            if (argument == "--") {
                // A "--" at the very end just ends the loop; a missing path is then reported by
                // the check after it.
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
        // Left empty when there is no '=', which is different from "--rig=", where the value is
        // present but has no characters. The second form must not swallow the next argument. The
        // split is at the first '=', so a file name may contain others.
        std::optional<std::string_view> value;
        if (auto eq = argument.find('='); eq != std::string_view::npos) {
            name = argument.substr(0, eq);
            value = argument.substr(eq + 1);
        }
        // Checked before a value is fetched, so a misspelt option at the end is called unknown
        // instead of lacking a value. A name listed here also needs a branch in the chain below:
        // without one, ok would stay true and the option would be accepted without effect.
        static constexpr std::array<std::string_view, 13> kKnown{
            "--rig",        "--camera",    "--backdrop",    "--artwork", "--gloss",
            "--brightness", "--orbit-yaw", "--orbit-pitch", "--size",    "--time",
            "--formats",    "--cycles",    "--scene"};
        if (std::find(kKnown.begin(), kKnown.end(), name) == kKnown.end()) {
            return failure("unknown option " + std::string(name));
        }
        if ((name == "--size" || name == "--time") && command.kind != Command::Kind::still) {
            return failure(std::string(name) + " applies to the still command only");
        }
        if ((name == "--formats" || name == "--cycles") &&
            command.kind != Command::Kind::exportKit) {
            return failure(std::string(name) + " applies to the export command only");
        }
        // The next argument is taken as it is, dashes included, so "--orbit-yaw -0.3" works.
        if (!value) {
            if (k + 1 >= arguments.size()) return failure(std::string(name) + " needs a value");
            value = arguments[++k];
        }
        const std::string bad = "invalid value " + quoted(*value) + " for " + std::string(name);
        // Kept apart from ok so that the two kinds of failure read differently: "--gloss abc" is
        // just an invalid value, while a number beyond the limits gets a message that names them.
        std::string outOfRange;
        // Returns whether the text was a number at all; a number out of range still returns true
        // and is refused through outOfRange at the end of the pass.
        auto number = [&](std::optional<float>& into) {
            into = parseFloat(*value);
            if (into) outOfRange = rangeProblem(name, *value, *into);
            return into.has_value();
        };
        bool ok = true;
        if (name == "--rig") {
            // Assigned without looking at an earlier value, so when an option is repeated the last
            // one counts.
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
            // command.time is a plain float with a default, not an optional, hence the detour
            // through a local. The default stays if parsing fails.
            std::optional<float> time;
            ok = number(time);
            if (ok) command.time = *time;
        } else if (name == "--formats") {
            command.formats = parseFormats(*value, command.transparentFormats);
            if (!command.formats)
                return failure(bad + " (expected a comma-separated list of " + formatIds() + ")");
        } else if (name == "--cycles") {
            command.cycles = parseCycles(*value);
            if (!command.cycles) {
                return failure(bad + " (expected a whole number " + std::to_string(kMinCycles) +
                               "..." + std::to_string(kMaxCycles) + ")");
            }
        } else if (name == "--scene") {
            ok = !value->empty();
            command.sceneFile = std::filesystem::path(std::string(*value));
        } else if (name == "--size") {
            // Splits at the first 'x': "1920x1080" gives 1920 and 1080, while "1920x1080x2" leaves
            // "1080x2" as the height, which parseDimension refuses. With no 'x' both sides stay
            // empty and ok becomes false.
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
        if (!outOfRange.empty()) return failure(outOfRange);
    }
    if (!haveOutput) {
        return failure(command.kind == Command::Kind::exportKit
                           ? "export needs an output folder (vistrel-kit export OUTDIR)"
                           : "still needs an output file (vistrel-kit still OUT.png)");
    }
    return {command, {}};
}

// Makes a path printable as UTF-8 without losing bytes. runExport applies it to the receipt's
// folder because the JSON library throws on invalid UTF-8 when dumping, and a Linux path may hold
// any bytes. Doubling the backslash keeps the result unambiguous: a literal "\xE9" in a name
// becomes "\\xE9", while the lone byte E9 becomes "\xE9".
std::string escapedPath(const std::string& bytes) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The lead byte's high bits give the sequence length. Zero marks a byte that cannot start
        // a sequence: a continuation byte (80 to BF) or F8 and above.
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        // The length is tested against the end first, so that the loop below does not read past
        // the string when it is cut off in mid-sequence.
        bool valid = length > 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) valid = (p[i + k] & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
            std::uint32_t code = c & (0x7F >> length);
            // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9, which is
            // valid. C0 AF gives 0x2F, below the two-byte minimum of 0x80, so it is refused as
            // overlong.
            for (std::size_t k = 1; k < length; ++k) code = code << 6 | (p[i + k] & 0x3F);
            static constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
            valid =
                code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (!valid) {
            // Escapes one byte and moves on by one, so the bytes after it are examined afresh. C0
            // AF comes out as "\xC0\xAF", and a valid character right after a stray byte is still
            // kept.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++i;
        } else if (c == '\\') {
            out += "\\\\";
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

// The lists of rigs, cameras and backdrops are built from the types and tables, but the ranges,
// defaults, format names and file names are literal text. Changing kRanges, the cycle limits or a
// default means editing the text here too.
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
           "  vistrel-kit export OUTDIR [--formats LIST] [--cycles N] [scene options]\n"
           "  vistrel-kit still OUT.png [--size WxH] [--time T] [scene options]\n"
           "  vistrel-kit scene --print\n"
           "  vistrel-kit --help\n"
           "\n"
           "Renders what the studio renders, without a window.\n"
           "\n"
           "export   writes the launch kit into OUTDIR (created if missing; files there are\n"
           "         replaced): LaunchTrailer_16x9_1080p.mp4 (1920x1080), "
           "ViralReel_9x16_1080x1920.mp4\n"
           "         (1080x1920), both 2.5 s of H.264 + AAC, and AppStore_Mac_2880x1800_Hero.png.\n"
           "         The three files replace those of an earlier kit together, and only once all\n"
           "         three are complete: a failed or interrupted export leaves the old ones.\n"
           "         Prints the receipt as JSON on standard output, only when the export\n"
           "         succeeded. In its outputDirectory a backslash is written as \\\\ and each\n"
           "         byte of the path that is not valid UTF-8 as \\xHH (two hex digits); its\n"
           "         \"files\" lists every file written with its size in bytes.\n"
           "           --formats LIST  the files to write, comma-separated (default\n"
           "                           trailer,reel,still): trailer, reel, still, square\n"
           "                           (Square_1x1_1080.mp4, 1080x1080), portrait\n"
           "                           (Portrait_4x5_1080x1350.mp4), 4k\n"
           "                           (LaunchTrailer_16x9_4K.mp4, 3840x2160), and for\n"
           "                           compositing, with alpha: still-alpha\n"
           "                           (AppStore_Mac_2880x1800_Hero_Transparent.png, RGBA),\n"
           "                           prores-alpha (LaunchTrailer_16x9_1080p_Alpha.mov and\n"
           "                           ViralReel_9x16_1080x1920_Alpha.mov: ProRes 4444 + PCM),\n"
           "                           webm-alpha (the same two as .webm: VP9 + Opus)\n"
           "           --cycles N      camera cycles per clip, 1...12, 2.5 s each, the\n"
           "                           soundtrack as long (default 1)\n"
           "still    writes one frame as a PNG.\n"
           "           --size WxH     frame size in pixels (default 2880x1800)\n"
           "           --time T       camera time in cycles, 0...1; 0 and 1 are the same\n"
           "                          moment, and times beyond do not wrap but are refused\n"
           "                          (default 0.65, the hero still)\n"
           "scene    --print writes the scene file of the studio's start values.\n"
           "\n"
           "Scene options (defaults are the studio's start values):\n"
           "  --rig RIG              device rig (default dual-ecosystem):\n" +
           rigs + "  --camera MOVE          camera move (default \"Keynote Swoop\"):\n" + cameras +
           "  --backdrop THEME       backdrop (default 0):\n" + backdrops +
           "  --artwork FILE         picture or video for the device screens (PNG, JPEG, HEIC,\n"
           "                         WebP, ...; MP4, MOV, MKV, WebM videos play on them);\n"
           "                         default: the built-in showcase\n"
           "  --gloss F              glass reflection strength, 0...1.5 (default 0.75)\n"
           "  --brightness F         screen brightness, 0.6...1.6 (default 1.12)\n"
           "  --orbit-yaw F          extra camera yaw in radians, any angle (default 0)\n"
           "  --orbit-pitch F        extra camera pitch in radians, -0.4...0.8 as the studio's\n"
           "                         drag allows (default 0)\n"
           "  --scene FILE.json      scene settings from a file (export and still): any of the\n"
           "                         keys rig, camera, backdrop, artwork (relative to the\n"
           "                         file's folder; null for the showcase), gloss, brightness,\n"
           "                         orbitYaw, orbitPitch, formats (a list), cycles; options\n"
           "                         on the command line win; an unknown key is an error\n"
           "Values outside these ranges are usage errors, as in the studio's controls.\n"
           "Options also take the form --name=value.\n"
           "\n"
           "Progress goes to standard error: a bar on a terminal, plain lines otherwise.\n"
           "Exit status: 0 success, 2 usage error, 1 any other failure (one line on standard\n"
           "error names it and its cause: the GPU and its size limit, the artwork's problem,\n"
           "the system's error for the output folder or a file).\n";
}

// Fields that were not given keep the plan's own defaults. With "--formats still-alpha"
// command.formats is present but empty, so the default clips are replaced by nothing and just the
// transparent still remains; this is why presence is tested and not emptiness.
LaunchKitPlan kitPlan(const Command& command) {
    LaunchKitPlan plan;
    if (command.formats) plan.formats = *command.formats;
    plan.transparentFormats = command.transparentFormats;
    if (command.cycles) plan.cycles = *command.cycles;
    return plan;
}

// Merges scene file text into a command that already holds the command line's choices. A value is
// validated even when the command line overrides it, so a faulty scene file is reported whatever
// options accompany it.
std::string applySceneFile(Command& command, std::string_view text) {
    using Json = nlohmann::ordered_json;
    const std::string file = command.sceneFile ? command.sceneFile->string() : "(scene)";
    const auto problem = [&](const std::string& what) {
        return "scene file " + file + ": " + what;
    };
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::parse_error& error) {
        // nlohmann's text: "[json.exception.parse_error.101] parse error at line 1, ..."
        std::string why = error.what();
        if (auto bracket = why.find("] "); bracket != std::string::npos) why.erase(0, bracket + 2);
        return problem("not valid JSON (" + why + ")");
    }
    if (!json.is_object()) return problem("not a JSON object");

    // Works on a copy that replaces the caller's command only after the last key, so an error
    // halfway leaves the command as it was.
    Command result = command;
    SceneOptions& scene = result.scene;
    const auto badValue = [&](const std::string& key, const Json& value, const std::string& hint) {
        return problem("invalid value " + value.dump() + " for \"" + key + "\"" +
                       (hint.empty() ? "" : " (" + hint + ")"));
    };
    for (const auto& [key, value] : json.items()) {
        // Hides the function's text parameter, which has been parsed by now. An empty result means
        // the value is not a JSON string.
        const auto text = [&]() -> std::optional<std::string> {
            if (!value.is_string()) return std::nullopt;
            return value.template get<std::string>();
        };
        const auto number = [&](std::optional<float>& into,
                                std::string_view option) -> std::string {
            if (!value.is_number()) return badValue(key, value, "expected a number");
            // Narrowed to float before the range check. As a double, 0.6 is slightly less than the
            // float 0.6, so a value exactly on such a lower bound would be refused.
            const auto parsed = static_cast<float>(value.template get<double>());
            if (!std::isfinite(parsed)) return badValue(key, value, "expected a number");
            const std::string range = rangeProblem(option, value.dump(), parsed);
            // rangeProblem words its message for the command line option. Cutting it at "outside"
            // and putting the JSON key in front gives, for example, "gloss" outside 0...1.5.
            if (!range.empty())
                return problem("\"" + key + "\" " + range.substr(range.find("outside")));
            if (!into) into = parsed;  // the command line's value stays
            return {};
        };
        std::string error;
        if (key == "rig") {
            const auto rig = text() ? parseRig(*text()) : std::nullopt;
            if (!rig)
                error = badValue(key, value, "expected a rig name, e.g. \"dualEcosystem\"");
            else if (!scene.rig)
                scene.rig = rig;
        } else if (key == "camera") {
            const auto move = text() ? parseCamera(*text()) : std::nullopt;
            if (!move)
                error = badValue(key, value, "expected a camera move, e.g. \"keynoteSwoop\"");
            else if (!scene.camera)
                scene.camera = move;
        } else if (key == "backdrop") {
            std::optional<LaunchBackdropTheme> theme;
            // A number with a fraction part, even 2.0, is not an integer to the JSON library and
            // is refused. The 0 to 9 test keeps the text at one digit, the form parseBackdrop
            // reads as a raw value; a string such as "2" is accepted as well.
            if (value.is_number_integer()) {
                const auto n = value.template get<std::int64_t>();
                if (n >= 0 && n <= 9) theme = parseBackdrop(std::to_string(n));
            } else if (text()) {
                theme = parseBackdrop(*text());
            }
            if (!theme)
                error = badValue(key, value, "expected 0...4 or a backdrop name");
            else if (!scene.backdrop)
                scene.backdrop = theme;
        } else if (key == "artwork") {
            // Null sets nothing, so an --artwork given on the command line still applies.
            if (value.is_null()) continue;  // the built-in showcase
            const auto path = text();
            if (!path || path->empty()) {
                error = badValue(key, value, "expected a file path or null");
            } else if (!scene.artwork) {
                // Relative to the scene file, so a scene and its pictures move together.
                std::filesystem::path artwork(*path);
                if (artwork.is_relative() && command.sceneFile)
                    artwork = command.sceneFile->parent_path() / artwork;
                scene.artwork = artwork;
            }
        } else if (key == "gloss") {
            error = number(scene.gloss, "--gloss");
        } else if (key == "brightness") {
            error = number(scene.brightness, "--brightness");
        } else if (key == "orbitYaw") {
            error = number(scene.orbitYaw, "--orbit-yaw");
        } else if (key == "orbitPitch") {
            error = number(scene.orbitPitch, "--orbit-pitch");
        } else if (key == "formats") {
            std::vector<LaunchKitFormat> formats;
            std::vector<VistrelTransparentFormat> transparent;
            // An empty list is refused, since it would ask for an export without files. Once a bad
            // item clears ok nothing sets it again, so one unknown name rejects the whole list.
            bool ok = value.is_array() && !value.empty();
            for (const auto& item : value) {
                if (!item.is_string() ||
                    !addFormat(item.template get<std::string>(), formats, transparent))
                    ok = false;
            }
            if (!ok) {
                error = badValue(key, value, "expected a list of " + formatIds());
            } else if (!result.formats) {
                // The two lists are replaced together and only if --formats was absent. Otherwise
                // the file's transparent formats would be mixed into a choice made on the command
                // line.
                result.formats = formats;
                result.transparentFormats = transparent;
            }
        } else if (key == "cycles") {
            std::optional<int> cycles;
            // Goes through text to reuse parseCycles and its limits.
            if (value.is_number_integer())
                cycles = parseCycles(std::to_string(value.template get<std::int64_t>()));
            if (!cycles) {
                error = badValue(key, value,
                                 "expected a whole number " + std::to_string(kMinCycles) + "..." +
                                     std::to_string(kMaxCycles));
            } else if (!result.cycles) {
                result.cycles = cycles;
            }
        } else {
            // Unknown keys are errors so that a misspelt one does not silently leave its setting
            // at the default.
            error = problem("unknown key \"" + key + "\"");
        }
        if (!error.empty()) return error;
    }
    command = std::move(result);
    return {};
}

// Reads the file named by --scene and hands its text to the overload above. Without that option it
// succeeds at once, so main calls it unconditionally for export and still. The filesystem queries
// use the error_code forms, so their failures turn into messages instead of exceptions.
std::string applySceneFile(Command& command) {
    if (!command.sceneFile) return {};
    const std::string file = command.sceneFile->string();
    std::error_code error;
    if (!std::filesystem::is_regular_file(*command.sceneFile, error)) {
        return "scene file " + file +
               (std::filesystem::exists(*command.sceneFile, error) ? ": not a file"
                                                                   : ": does not exist");
    }
    const auto size = std::filesystem::file_size(*command.sceneFile, error);
    // Tested before reading, so an oversized file is not loaded into memory. If the size cannot be
    // determined the check is skipped and the attempt to read decides.
    if (!error && size > kMaxSceneFileBytes) {
        return "scene file " + file + ": larger than " + std::to_string(kMaxSceneFileBytes) +
               " bytes";
    }
    std::ifstream in(*command.sceneFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Copying through rdbuf() leaves the state of in alone, so what shows here is a file that
    // could not be opened. An empty file passes and is reported by the parser as invalid JSON.
    if (!in && !in.eof()) return "scene file " + file + ": cannot be read";
    return applySceneFile(command, text.str());
}

// Writes the start values in the form applySceneFile reads: case names the parsers accept, null
// for the showcase and format ids from the default plan. Being an ordered_json, the keys keep the
// order in which they are assigned here.
std::string defaultSceneFile() {
    const LaunchSceneSettings settings;
    nlohmann::ordered_json json;
    json["rig"] = caseNameOf(kRigCaseNames, LaunchDeviceRig::dualEcosystem);
    json["camera"] = caseNameOf(kCameraCaseNames, CameraChoreography::Case(settings.choreography));
    json["backdrop"] = caseNameOf(kBackdropCaseNames, LaunchBackdropTheme::Case(settings.backdrop));
    json["artwork"] = nullptr;
    json["gloss"] =
        std::stod(number(settings.glossIntensity));  // as written, 1.12 not 1.1200000047
    json["brightness"] = std::stod(number(settings.screenBrightness));
    json["orbitYaw"] = std::stod(number(settings.orbitYawOffset));
    json["orbitPitch"] = std::stod(number(settings.orbitPitchOffset));
    json["formats"] = nlohmann::ordered_json::array();
    for (LaunchKitFormat format : LaunchKitPlan{}.formats)
        json["formats"].push_back(launchKitFormat(format).id);
    json["cycles"] = LaunchKitPlan{}.cycles;
    return json.dump(2) + "\n";
}

// Carries the optionals over as they are, so a setting that nobody chose stays empty and
// applyScene's withChoices can tell it from a chosen one. The rig and artwork are absent because
// applyScene loads them into the engine directly.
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
