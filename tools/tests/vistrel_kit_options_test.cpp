/*
 * Checks how command line words and a scene file's JSON become a command and a kit plan, by
 * calling the functions directly, with no rendering and no program run. Parsing comes first and
 * yields either a command or a one-line error. Scene text is then laid under the options already
 * in that command, and kitPlan turns the result into formats and cycles. The tests share no state:
 * each builds its own command, and most run a table of inputs with the value or message fragment
 * expected for each.
 */
#include <gtest/gtest.h>

#include "tools/VistrelKitOptions.h"

namespace {

using namespace vistrel;
using namespace vistrel::kit;

// Lets the tests pass a braced list of words. The words are views and are not copied here; string
// literals, which last for the whole program, suit them.
ParseResult parse(std::vector<std::string_view> arguments) { return parseCommandLine(arguments); }

// Mixes the accepted spellings: a hyphenated rig name, a camera's display title, a backdrop by
// number, and a value joined with = instead of following as its own word.
TEST(VistrelKitOptions, ExportWithEverySceneOption) {
    auto result = parse({"export", "/tmp/kit", "--rig", "macbook-pro", "--camera", "360° Orbit",
                         "--backdrop", "3", "--artwork", "shot.png", "--gloss", "0.5",
                         "--brightness=1.4", "--orbit-yaw", "-0.25", "--orbit-pitch", "0.1"});
    ASSERT_TRUE(result.command) << result.error;
    const auto& c = *result.command;
    EXPECT_EQ(c.kind, Command::Kind::exportKit);
    EXPECT_EQ(c.output, "/tmp/kit");
    EXPECT_EQ(c.scene.rig, LaunchDeviceRig(LaunchDeviceRig::macBookPro16));
    EXPECT_EQ(c.scene.camera, CameraChoreography(CameraChoreography::smoothOrbit));
    EXPECT_EQ(c.scene.backdrop, LaunchBackdropTheme(LaunchBackdropTheme::emeraldPro));
    EXPECT_EQ(c.scene.artwork, std::filesystem::path("shot.png"));
    EXPECT_EQ(c.scene.gloss, 0.5f);
    // Compared exactly: 1.4 has no exact binary form, so the text must be turned into the very
    // float that the literal 1.4f gives.
    EXPECT_EQ(c.scene.brightness, 1.4f);
    // A value that starts with a minus sign must be taken as the option's value and not as another
    // option.
    EXPECT_EQ(c.scene.orbitYaw, -0.25f);
    EXPECT_EQ(c.scene.orbitPitch, 0.1f);
}

// Options that were not given have to stay unset instead of holding a default, because a scene
// file may still supply them and must be able to tell the difference.
TEST(VistrelKitOptions, DefaultsLeaveTheSceneAlone) {
    auto result = parse({"export", "out"});
    ASSERT_TRUE(result.command);
    const auto& scene = result.command->scene;
    EXPECT_FALSE(scene.rig || scene.camera || scene.backdrop || scene.artwork || scene.gloss ||
                 scene.brightness || scene.orbitYaw || scene.orbitPitch);

    // Unlike the scene options, size and time get their defaults during parsing: a full 2880x1800
    // frame at 0.65 of the way through the move.
    auto still = parse({"still", "hero.png"});
    ASSERT_TRUE(still.command);
    EXPECT_EQ(still.command->kind, Command::Kind::still);
    EXPECT_EQ(still.command->width, 2880);
    EXPECT_EQ(still.command->height, 1800);
    EXPECT_EQ(still.command->time, 0.65f);
}

// The output name stands between two options here, so its position among them must not matter.
TEST(VistrelKitOptions, StillSizeAndTime) {
    auto result = parse({"still", "--size", "64x36", "f.png", "--time=0.25"});
    ASSERT_TRUE(result.command) << result.error;
    EXPECT_EQ(result.command->width, 64);
    EXPECT_EQ(result.command->height, 36);
    EXPECT_EQ(result.command->time, 0.25f);
    EXPECT_EQ(result.command->output, "f.png");
}

// Names must match exactly, in either the identifier form or the display form where one is
// accepted.
TEST(VistrelKitOptions, ValueSpellings) {
    struct Case {
        std::string_view text;
        std::optional<CameraChoreography> camera;
    };
    // The last two are refused for small differences: "360 Orbit" lacks the degree sign, and
    // "keynote swoop" has the wrong case.
    for (const auto& c : {Case{"Keynote Swoop", CameraChoreography::keynoteSwoop},
                          Case{"keynoteSwoop", CameraChoreography::keynoteSwoop},
                          Case{"springSnap", CameraChoreography::springSnap},
                          Case{"Spring Snap Hook", CameraChoreography::springSnap},
                          Case{"360 Orbit", std::nullopt}, Case{"keynote swoop", std::nullopt}}) {
        EXPECT_EQ(parseCamera(c.text), c.camera) << c.text;
    }
    EXPECT_EQ(parseBackdrop("0"), LaunchBackdropTheme(LaunchBackdropTheme::obsidianCyan));
    EXPECT_EQ(parseBackdrop("royalViolet"), LaunchBackdropTheme(LaunchBackdropTheme::royalViolet));
    // Numbers run from 0 to 4 and have one spelling each, so "04" is refused along with "5". A
    // backdrop is not accepted by a spaced title, although a camera is.
    for (auto bad : {"5", "-1", "04", "", "Royal Violet"}) EXPECT_FALSE(parseBackdrop(bad)) << bad;
    EXPECT_EQ(parseRig("hero-pedestal"), LaunchDeviceRig(LaunchDeviceRig::heroPedestal));
    EXPECT_EQ(parseRig("iPadProOLED"), LaunchDeviceRig(LaunchDeviceRig::iPadProOLED));
    // The beginning of a name is not enough: "macbook" does not stand for macbook-pro.
    EXPECT_FALSE(parseRig("macbook"));
}

// A request for help must succeed even beside an unknown option that would otherwise be an error,
// as in "still --bogus --help".
TEST(VistrelKitOptions, HelpWinsAnywhere) {
    for (auto args : {std::vector<std::string_view>{"--help"},
                      {"export", "x", "-h"},
                      {"still", "--bogus", "--help"},
                      {"help"}}) {
        auto result = parse(args);
        ASSERT_TRUE(result.command);
        EXPECT_EQ(result.command->kind, Command::Kind::help);
    }
    const auto help = helpText();
    // A sample of options, value names and section words; a word missing here means that the help
    // text no longer covers it.
    for (auto word : {"--rig", "--camera", "--backdrop", "--artwork", "--gloss", "--brightness",
                      "--orbit-yaw", "--orbit-pitch", "--size", "--time", "macbook-pro",
                      "360° Orbit", "royalViolet", "Exit status"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

// The ends of every range are accepted.
TEST(VistrelKitOptions, RangeEndsAreAccepted) {
    // Uses the top of the gloss and time ranges and the bottom of the brightness and pitch ranges.
    // The yaw of -7 shows that it isn't held to limits like the pitch's.
    auto result = parse({"still", "a.png", "--gloss", "1.5", "--brightness", "0.6", "--orbit-pitch",
                         "-0.4", "--time", "1", "--orbit-yaw", "-7"});
    ASSERT_TRUE(result.command) << result.error;
    EXPECT_EQ(result.command->scene.gloss, 1.5f);
    EXPECT_EQ(result.command->time, 1.0f);
    // The opposite ends of the same four ranges, written in the joined form.
    EXPECT_TRUE(
        parse({"still", "a.png", "--gloss=0", "--brightness=1.6", "--orbit-pitch=0.8", "--time=0"})
            .command);
}

// Bytes that aren't valid UTF-8 become \xHH, and a real backslash is doubled so that the two can't
// be confused: the byte FF gives \xFF, while a path containing the four characters \xFF gives
// \\xFF.
TEST(VistrelKitOptions, ReceiptPathsAreEscapedReversibly) {
    struct Case {
        std::string bytes, text;
    };
    // The invalid sequences are escaped byte by byte. C0 AF would decode to 2F, a slash, in a form
    // longer than UTF-8 permits, and ED A0 80 to D800, which is not a character, so neither counts
    // as valid text.
    const Case cases[] = {
        {"/home/ana/Launch Kit", "/home/ana/Launch Kit"},
        {"/tmp/caf\xc3\xa9/\xf0\x9f\x8e\xac", "/tmp/caf\xc3\xa9/\xf0\x9f\x8e\xac"},  // UTF-8 kept
        {"/tmp/bad\xff", "/tmp/bad\\xFF"},
        {"/tmp/latin1-caf\xe9/x", "/tmp/latin1-caf\\xE9/x"},  // a lone lead byte
        {"a\\b", "a\\\\b"},                                   // backslashes doubled
        {"\xc0\xaf", "\\xC0\\xAF"},                           // overlong "/"
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                  // a surrogate
        {"\xe2\x82", "\\xE2\\x82"},                           // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(escapedPath(c.bytes), c.text) << c.bytes;
}

// Each message must name the option or word at fault on a single line, which the command line tool
// prints as its whole error.
TEST(VistrelKitOptions, UsageErrorsNameTheProblem) {
    struct Case {
        std::vector<std::string_view> args;
        std::string_view message;
    };
    // Some values pass a careless number check: comparisons with nan are false, so a test for
    // "below or above the range" would let it through, and 1e99 exceeds the largest float, about
    // 3.4e38. "64x36x2" and "2.5" begin with a valid number and must be refused for what follows.
    const Case cases[] = {
        {{}, "missing command"},
        {{"render", "x"}, "unknown command \"render\""},
        {{"export"}, "needs an output folder"},
        {{"still"}, "needs an output file"},
        {{"export", "a", "b"}, "unexpected argument \"b\""},
        {{"export", "a", "--frobnicate"}, "unknown option --frobnicate"},
        {{"export", "a", "--rig", "macbook"}, "invalid value \"macbook\" for --rig"},
        {{"export", "a", "--camera", "Zoom"}, "invalid value \"Zoom\" for --camera"},
        {{"export", "a", "--backdrop", "7"}, "invalid value \"7\" for --backdrop"},
        {{"export", "a", "--gloss", "shiny"}, "invalid value \"shiny\" for --gloss"},
        {{"export", "a", "--brightness", "nan"}, "for --brightness"},
        {{"export", "a", "--orbit-yaw", "1e99"}, "for --orbit-yaw"},
        {{"export", "a", "--orbit-pitch"}, "--orbit-pitch needs a value"},
        {{"export", "a", "--artwork="}, "for --artwork"},
        {{"export", "a", "--size", "64x36"}, "--size applies to the still command only"},
        {{"export", "a", "--time", "0.5"}, "--time applies to the still command only"},
        {{"still", "a.png", "--size", "64"}, "expected WIDTHxHEIGHT"},
        {{"still", "a.png", "--size", "0x10"}, "invalid value \"0x10\" for --size"},
        {{"still", "a.png", "--size", "64x36x2"}, "for --size"},
        {{"still", "a.png", "--time", "later"}, "invalid value \"later\" for --time"},
        // Outside the studio's ranges, each named.
        {{"export", "a", "--gloss", "1e30"}, "invalid value \"1e30\" for --gloss: outside 0...1.5"},
        {{"export", "a", "--gloss=-0.01"}, "for --gloss: outside 0...1.5"},
        {{"export", "a", "--brightness", "0.5"}, "for --brightness: outside 0.6...1.6"},
        {{"export", "a", "--brightness", "1.7"}, "for --brightness: outside 0.6...1.6"},
        {{"export", "a", "--orbit-pitch", "0.9"}, "for --orbit-pitch: outside -0.4...0.8"},
        {{"export", "a", "--orbit-pitch", "-1"}, "for --orbit-pitch: outside -0.4...0.8"},
        {{"still", "a.png", "--time", "1.25"}, "for --time: outside 0...1"},
        {{"still", "a.png", "--time", "-0.1"}, "for --time: outside 0...1"},
        // Formats, cycles, scene files.
        {{"export", "a", "--formats", "hero"}, "invalid value \"hero\" for --formats (expected"},
        {{"export", "a", "--formats", ""}, "for --formats"},
        {{"export", "a", "--formats", "square,,reel"}, "for --formats"},
        {{"export", "a", "--formats", "4K"},
         "trailer, reel, square, portrait, 4k, still, still-alpha, prores-alpha, webm-alpha"},
        {{"export", "a", "--formats", "prores"}, "invalid value \"prores\" for --formats"},
        {{"export", "a", "--cycles", "0"},
         "invalid value \"0\" for --cycles (expected a whole number 1...12)"},
        {{"export", "a", "--cycles", "13"}, "for --cycles"},
        {{"export", "a", "--cycles", "2.5"}, "for --cycles"},
        {{"still", "a.png", "--formats", "square"}, "--formats applies to the export command only"},
        {{"still", "a.png", "--cycles", "2"}, "--cycles applies to the export command only"},
        {{"export", "a", "--scene="}, "for --scene"},
        {{"scene"}, "scene takes --print"},
        {{"scene", "--print", "x"}, "scene takes --print"},
    };
    for (const auto& c : cases) {
        auto result = parse(c.args);
        // A refused command line must leave no command at all, so that a caller can't go on with a
        // half-filled one.
        EXPECT_FALSE(result.command) << c.message;
        EXPECT_NE(result.error.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in \"" << result.error << "\"";
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

// The order typed and any repeats are dropped: "square,4k,trailer,square" becomes trailer, square,
// 4k, in the order the files are written.
TEST(VistrelKitOptions, FormatsAndCyclesMakeTheKitPlan) {
    auto result = parse({"export", "o", "--formats", "square,4k,trailer,square", "--cycles=4"});
    ASSERT_TRUE(result.command) << result.error;
    const LaunchKitPlan plan = kitPlan(*result.command);
    EXPECT_EQ(formatsInWritingOrder(plan),
              (std::vector{LaunchKitFormat::trailer, LaunchKitFormat::square,
                           LaunchKitFormat::trailer4K}));
    EXPECT_EQ(plan.cycles, 4);
    // Without options the plan equals a default-constructed one, the same kit the scene tests
    // compare against.
    EXPECT_EQ(kitPlan(*parse({"export", "o"}).command), LaunchKitPlan{});

    // The transparent names in the same list, alone or with the opaque ones.
    struct Case {
        std::string_view list;
        std::vector<LaunchKitFormat> opaque;
        std::vector<VistrelTransparentFormat> transparent;
    };
    // The two kinds of format are sorted into separate lists from one option. Naming only
    // transparent ones must leave the opaque list empty and not bring back the default kit.
    for (const Case& c :
         {Case{"webm-alpha,still,still-alpha",
               {LaunchKitFormat::still},
               {VistrelTransparentFormat::stillAlpha, VistrelTransparentFormat::webmAlpha}},
          Case{"prores-alpha", {}, {VistrelTransparentFormat::proresAlpha}},
          Case{"prores-alpha,webm-alpha,prores-alpha",
               {},
               {VistrelTransparentFormat::proresAlpha, VistrelTransparentFormat::webmAlpha}}}) {
        auto alpha = parse({"export", "o", "--formats", c.list});
        ASSERT_TRUE(alpha.command) << c.list << ": " << alpha.error;
        EXPECT_EQ(formatsInWritingOrder(kitPlan(*alpha.command)), c.opaque) << c.list;
        EXPECT_EQ(transparentFormatsInWritingOrder(kitPlan(*alpha.command)), c.transparent)
            << c.list;
    }
    auto scene = parse({"scene", "--print"});
    ASSERT_TRUE(scene.command);
    EXPECT_EQ(scene.command->kind, Command::Kind::printScene);
}

// Parses a command that the test expects to be valid. Parsing only notes the scene's path without
// opening it, so the invented paths in these tests work. ASSERT can't be used in a function that
// returns a value, so a failure is recorded and an empty command is returned in place of reading
// an absent one.
Command withScene(std::vector<std::string_view> args) {
    auto result = parse(std::move(args));
    EXPECT_TRUE(result.command) << result.error;
    return result.command.value_or(Command{});
}

// The printed defaults read back as exactly the studio's start values and the one-click kit.
TEST(VistrelKitScene, PrintedDefaultsReadBackAsTheStartValues) {
    Command command = withScene({"export", "o", "--scene", "/s/scene.json"});
    // This form takes the file's text directly; the path in the command then serves for messages
    // and for finding relative artwork. An empty string means that it worked.
    ASSERT_EQ(applySceneFile(command, defaultSceneFile()), "");
    const SceneOptions& s = command.scene;
    EXPECT_EQ(s.rig, LaunchDeviceRig(LaunchDeviceRig::dualEcosystem));
    EXPECT_EQ(s.camera, CameraChoreography(CameraChoreography::keynoteSwoop));
    EXPECT_EQ(s.backdrop, LaunchBackdropTheme(LaunchBackdropTheme::obsidianCyan));
    EXPECT_FALSE(s.artwork);
    EXPECT_EQ(s.gloss, 0.75f);
    EXPECT_EQ(s.brightness, 1.12f);
    EXPECT_EQ(s.orbitYaw, 0.0f);
    EXPECT_EQ(s.orbitPitch, 0.0f);
    EXPECT_EQ(kitPlan(command), LaunchKitPlan{});
    // Laying the printed choices over the default settings must change nothing, which also covers
    // settings that aren't compared one by one above.
    EXPECT_EQ(vistrel::withChoices(LaunchSceneSettings{}, sceneChoices(s)), LaunchSceneSettings{});
}

// Applies one scene that sets every key, first to a bare command and then to one whose own options
// compete with it.
TEST(VistrelKitScene, EverySettingIsReadAndTheCommandLineWins) {
    const std::string text = R"({
        "rig": "iphone-pro", "camera": "Macro Glass Tilt", "backdrop": 4,
        "artwork": "shots/app.mov", "gloss": 1.25, "brightness": 0.9,
        "orbitYaw": -0.5, "orbitPitch": 0.3, "formats": ["portrait", "square"], "cycles": 2
    })";
    Command command = withScene({"export", "o", "--scene", "/work/launch/scene.json"});
    ASSERT_EQ(applySceneFile(command, text), "");
    EXPECT_EQ(command.scene.rig, LaunchDeviceRig(LaunchDeviceRig::iPhone17Pro));
    EXPECT_EQ(command.scene.camera, CameraChoreography(CameraChoreography::macroTilt));
    EXPECT_EQ(command.scene.backdrop, LaunchBackdropTheme(LaunchBackdropTheme::royalViolet));
    // The artwork is relative to the folder of the scene file: /work/launch plus shots/app.mov.
    EXPECT_EQ(command.scene.artwork, std::filesystem::path("/work/launch/shots/app.mov"));
    EXPECT_EQ(command.scene.gloss, 1.25f);
    EXPECT_EQ(command.scene.brightness, 0.9f);
    EXPECT_EQ(command.scene.orbitYaw, -0.5f);
    EXPECT_EQ(command.scene.orbitPitch, 0.3f);
    // The file lists portrait first, yet the plan has square first, so the writing order applies
    // to scene files as well.
    EXPECT_EQ(formatsInWritingOrder(kitPlan(command)),
              (std::vector{LaunchKitFormat::square, LaunchKitFormat::portrait}));
    EXPECT_EQ(kitPlan(command).cycles, 2);

    // Options on the command line override the file; an absolute artwork path stays as it is.
    Command overridden = withScene({"export", "o", "--scene=rel/scene.json", "--gloss", "0.2",
                                    "--cycles", "3", "--formats", "4k", "--rig", "retail-box"});
    // The file is applied after parsing but must fill only the gaps, so options already set in the
    // command stay.
    ASSERT_EQ(applySceneFile(overridden, text), "");
    EXPECT_EQ(overridden.scene.gloss, 0.2f);
    // Brightness wasn't given on the command line and comes from the file, which shows that the
    // override works setting by setting and not for the scene as a whole.
    EXPECT_EQ(overridden.scene.brightness, 0.9f);
    EXPECT_EQ(overridden.scene.rig, LaunchDeviceRig(LaunchDeviceRig::retailBox));
    EXPECT_EQ(kitPlan(overridden).cycles, 3);
    // The command line's format list replaces the file's; the two aren't merged, so square and
    // portrait are gone.
    EXPECT_EQ(formatsInWritingOrder(kitPlan(overridden)), std::vector{LaunchKitFormat::trailer4K});
    // A relative scene path gives a relative artwork path, joined to the scene's folder but not
    // made absolute.
    EXPECT_EQ(overridden.scene.artwork, std::filesystem::path("rel/shots/app.mov"));
    Command absolute = withScene({"still", "a.png", "--scene", "/x/scene.json"});
    ASSERT_EQ(
        applySceneFile(absolute, R"({"artwork": "/pictures/a.png", "backdrop": "emeraldPro"})"),
        "");
    EXPECT_EQ(absolute.scene.artwork, std::filesystem::path("/pictures/a.png"));
    // In a scene file a backdrop may be given by name, as here, or by number, as in the text
    // above.
    EXPECT_EQ(absolute.scene.backdrop, LaunchBackdropTheme(LaunchBackdropTheme::emeraldPro));
}

// A scene file is applied as a whole or not at all: after an error the command must be just as it
// was after parsing.
TEST(VistrelKitScene, ProblemsNameTheFileAndTheKeyAndChangeNothing) {
    struct Case {
        std::string text;
        std::string_view message;
    };
    // The first case puts a valid gloss beside an unknown key, so a reader that stored values as
    // it went would leave gloss set and fail the check below. Numbers must be JSON numbers, so
    // "cycles": "2" is refused.
    const Case cases[] = {
        {R"({"gloss": 0.5, "glos": 0.5})", "scene file /s/k.json: unknown key \"glos\""},
        {R"({"rig": 3})", "invalid value 3 for \"rig\" (expected a rig name"},
        {R"({"rig": "macbook"})", "invalid value \"macbook\" for \"rig\""},
        {R"({"camera": "Zoom"})", "for \"camera\""},
        {R"({"backdrop": 5})", "invalid value 5 for \"backdrop\""},
        {R"({"backdrop": 1.5})", "for \"backdrop\""},
        {R"({"artwork": 7})", "invalid value 7 for \"artwork\" (expected a file path or null)"},
        {R"({"artwork": ""})", "for \"artwork\""},
        {R"({"gloss": "high"})", "invalid value \"high\" for \"gloss\" (expected a number)"},
        {R"({"gloss": 1.6})", "\"gloss\" outside 0...1.5"},
        {R"({"brightness": 0.5})", "\"brightness\" outside 0.6...1.6"},
        {R"({"orbitPitch": 0.9})", "\"orbitPitch\" outside -0.4...0.8"},
        {R"({"formats": []})", "for \"formats\" (expected a list of"},
        {R"({"formats": "square"})", "for \"formats\""},
        {R"({"formats": ["square", "hero"]})", "for \"formats\""},
        {R"({"cycles": 13})", "invalid value 13 for \"cycles\" (expected a whole number 1...12)"},
        {R"({"cycles": 2.5})", "for \"cycles\""},
        {R"({"cycles": "2"})", "for \"cycles\""},
        {R"([1, 2])", "not a JSON object"},
        {R"({"gloss": 0.5,})", "not valid JSON (parse error at line 1"},
        {"", "not valid JSON"},
    };
    for (const auto& c : cases) {
        Command command = withScene({"export", "o", "--scene", "/s/k.json"});
        // Kept for comparing the plans, because applySceneFile works on the command it is given.
        const Command before = command;
        const std::string error = applySceneFile(command, c.text);
        EXPECT_NE(error.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in \"" << error << "\"";
        // Holds for JSON errors too, whose parser text is passed on within the message.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // None of these was on the command line, so a value here could only have come from the
        // refused file.
        EXPECT_FALSE(command.scene.gloss || command.formats || command.scene.rig) << c.text;
        EXPECT_EQ(kitPlan(command), kitPlan(before));
    }
    // This form opens the file named in the command itself, so a missing file is reported here and
    // not during parsing.
    Command missing = withScene({"export", "o", "--scene", "/nonexistent/scene.json"});
    EXPECT_EQ(applySceneFile(missing), "scene file /nonexistent/scene.json: does not exist");
}

}  // namespace
