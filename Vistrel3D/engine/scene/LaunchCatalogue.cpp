/*
 * Looks up the fixed names, texts and colours behind the rig, camera-move and theme values, and
 * converts those values to and from JSON. Each value is an index into a table here, read without a
 * bounds check. Rigs and moves are found by their text and themes by number. The from_json
 * functions go through the same fromRawValue lookups and throw when these find nothing.
 */
#include "engine/scene/LaunchCatalogue.h"

#include <string>

namespace {

struct RigEntry {
    std::string_view rawValue, title, subtitle;
};

// Rows must stay in the order of LaunchDeviceRig::Case, since the enum value picks the row. The
// first text is also the JSON form, so changing it makes JSON written with the old text fail to
// load.
constexpr std::array<RigEntry, 6> kRigs{{
    {"dual-ecosystem", "MacBook + iPhone Hero", "Keynote Duo · Product Hunt #1"},
    {"macbook-pro", "MacBook Pro 16\"", "Desktop SaaS & Mac App Launch"},
    {"iphone-pro", "iPhone 17 Pro Titanium", "iOS App Store & Reels Reveal"},
    {"ipad-pro", "iPad Pro Tandem OLED", "Creative & Pro Tablet Showcase"},
    {"retail-box", "Luxury Product Box", "Physical Packaging & Software"},
    {"hero-pedestal", "3D Product Pedestal", "E-Commerce 360° Turntable"},
}};

// Indexed by CameraChoreography::Case. These texts are shown and serialised alike, so rewording
// one also changes what from_json accepts.
constexpr std::array<std::string_view, 5> kMoves{"Keynote Swoop", "360° Orbit", "Macro Glass Tilt",
                                                 "Studio Hover", "Spring Snap Hook"};

struct ThemeEntry {
    std::string_view title;
    vistrel::Float3 topColor, glowColor;
};

// The row number is the theme's serialised value: reordering rows would give existing JSON other
// colours, and a new theme belongs at the end, with a matching enum case.
constexpr std::array<ThemeEntry, 5> kThemes{{
    {"Obsidian Cyan", {0.03f, 0.06f, 0.13f}, {0.14f, 0.72f, 0.98f}},
    {"Keynote Sunset", {0.14f, 0.07f, 0.16f}, {0.98f, 0.56f, 0.22f}},
    {"Apple Silver", {0.76f, 0.80f, 0.86f}, {0.95f, 0.96f, 0.99f}},
    {"Emerald Studio", {0.03f, 0.10f, 0.09f}, {0.18f, 0.88f, 0.58f}},
    {"Royal Violet", {0.09f, 0.05f, 0.18f}, {0.66f, 0.36f, 0.98f}},
}};

// Never returns, which is what lets the from_json functions dereference their optional right after
// calling it.
[[noreturn]] void throwUnknown(const char* what, const nlohmann::json& json) {
    throw nlohmann::json::other_error::create(
        501, std::string("unknown ") + what + ": " + json.dump(), &json);
}

}  // namespace

const std::array<LaunchDeviceRig, 6>& LaunchDeviceRig::allCases() {
    // Built on the first call, with initialisation that C++ makes thread-safe, and kept until the
    // program ends, so callers may hold the reference.
    static const std::array<LaunchDeviceRig, 6> cases{dualEcosystem, macBookPro16, iPhone17Pro,
                                                      iPadProOLED,   retailBox,    heroPedestal};
    return cases;
}

std::optional<LaunchDeviceRig> LaunchDeviceRig::fromRawValue(std::string_view rawValue) {
    for (LaunchDeviceRig rig : allCases())
        if (rig.rawValue() == rawValue) return rig;
    return std::nullopt;
}

std::string_view LaunchDeviceRig::rawValue() const { return kRigs[value_].rawValue; }
std::string_view LaunchDeviceRig::title() const { return kRigs[value_].title; }
std::string_view LaunchDeviceRig::subtitle() const { return kRigs[value_].subtitle; }

const std::array<CameraChoreography, 5>& CameraChoreography::allCases() {
    static const std::array<CameraChoreography, 5> cases{keynoteSwoop, smoothOrbit, macroTilt,
                                                         floatHover, springSnap};
    return cases;
}

std::optional<CameraChoreography> CameraChoreography::fromRawValue(std::string_view rawValue) {
    for (CameraChoreography move : allCases())
        if (move.rawValue() == rawValue) return move;
    return std::nullopt;
}

std::string_view CameraChoreography::rawValue() const { return kMoves[value_]; }

const std::array<LaunchBackdropTheme, 5>& LaunchBackdropTheme::allCases() {
    static const std::array<LaunchBackdropTheme, 5> cases{obsidianCyan, keynoteSunset, silverClean,
                                                          emeraldPro, royalViolet};
    return cases;
}

std::optional<LaunchBackdropTheme> LaunchBackdropTheme::fromRawValue(int rawValue) {
    // The check comes before the cast because the accessors index kThemes with the value as it is:
    // 4 is the last row, and 5 or -1 gives no value.
    if (rawValue < 0 || rawValue >= static_cast<int>(kThemes.size())) return std::nullopt;
    return LaunchBackdropTheme(static_cast<Case>(rawValue));
}

std::string_view LaunchBackdropTheme::title() const { return kThemes[value_].title; }
vistrel::Float3 LaunchBackdropTheme::topColor() const { return kThemes[value_].topColor; }
vistrel::Float3 LaunchBackdropTheme::glowColor() const { return kThemes[value_].glowColor; }

void to_json(nlohmann::json& json, const LaunchDeviceRig& rig) { json = rig.rawValue(); }
void from_json(const nlohmann::json& json, LaunchDeviceRig& rig) {
    // The type is tested first, because get<std::string>() on a number would throw the library's
    // type_error instead of the other_error that unknown values give.
    auto found =
        json.is_string() ? LaunchDeviceRig::fromRawValue(json.get<std::string>()) : std::nullopt;
    if (!found) throwUnknown("rig", json);
    // Assigned only after a successful lookup, so a throw leaves the caller's rig unchanged.
    rig = *found;
}

void to_json(nlohmann::json& json, const CameraChoreography& move) { json = move.rawValue(); }
void from_json(const nlohmann::json& json, CameraChoreography& move) {
    auto found =
        json.is_string() ? CameraChoreography::fromRawValue(json.get<std::string>()) : std::nullopt;
    if (!found) throwUnknown("camera move", json);
    move = *found;
}

void to_json(nlohmann::json& json, const LaunchBackdropTheme& theme) { json = theme.rawValue(); }
void from_json(const nlohmann::json& json, LaunchBackdropTheme& theme) {
    // Only JSON integers are looked up: 2 gives the third theme, while 2.0 and the string "2" are
    // refused as unknown.
    auto found = json.is_number_integer() ? LaunchBackdropTheme::fromRawValue(json.get<int>())
                                          : std::nullopt;
    if (!found) throwUnknown("backdrop theme", json);
    theme = *found;
}
