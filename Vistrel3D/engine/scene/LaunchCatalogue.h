#pragma once

// The studio's fixed vocabulary: six rigs, five camera moves, five backdrop themes, and the two
// binary records shared with the shader programs. Everything here is a plain value, safe to use
// from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "engine/scene/LaunchMath.h"

class LaunchDeviceRig {
  public:
    enum Case : std::uint8_t {
        dualEcosystem,
        macBookPro16,
        iPhone17Pro,
        iPadProOLED,
        retailBox,
        heroPedestal,
    };

    // Defaults to the first case, so the type works as a value in containers and atomics.
    constexpr LaunchDeviceRig() : value_(dualEcosystem) {}
    constexpr LaunchDeviceRig(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<LaunchDeviceRig, 6>& allCases();
    // No value for any text not in the catalogue (matched exactly).
    static std::optional<LaunchDeviceRig> fromRawValue(std::string_view rawValue);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view title() const;
    std::string_view subtitle() const;

  private:
    Case value_;
};

class CameraChoreography {
  public:
    enum Case : std::uint8_t {
        keynoteSwoop,
        smoothOrbit,
        macroTilt,
        floatHover,
        springSnap,
    };

    constexpr CameraChoreography() : value_(keynoteSwoop) {}
    constexpr CameraChoreography(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<CameraChoreography, 5>& allCases();
    static std::optional<CameraChoreography> fromRawValue(std::string_view rawValue);

    // Also the display text of the camera-move picker.
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }

  private:
    Case value_;
};

class LaunchBackdropTheme {
  public:
    enum Case : std::uint8_t {
        obsidianCyan = 0,
        keynoteSunset = 1,
        silverClean = 2,
        emeraldPro = 3,
        royalViolet = 4,
    };

    constexpr LaunchBackdropTheme() : value_(obsidianCyan) {}
    constexpr LaunchBackdropTheme(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<LaunchBackdropTheme, 5>& allCases();
    // No value outside 0...4.
    static std::optional<LaunchBackdropTheme> fromRawValue(int rawValue);

    int rawValue() const { return static_cast<int>(value_); }
    int id() const { return rawValue(); }
    std::string_view title() const;
    // Linear RGB: the dark base of the backdrop and ambient tint of floor and chassis.
    vistrel::Float3 topColor() const;
    // Linear RGB accent: backdrop glow, floor ring, secondary highlight, screen-glass Fresnel tint.
    vistrel::Float3 glowColor() const;

  private:
    Case value_;
};

// Serialised as their raw values; an unknown value throws nlohmann::json::other_error.
void to_json(nlohmann::json& json, const LaunchDeviceRig& rig);
void from_json(const nlohmann::json& json, LaunchDeviceRig& rig);
void to_json(nlohmann::json& json, const CameraChoreography& move);
void from_json(const nlohmann::json& json, CameraChoreography& move);
void to_json(nlohmann::json& json, const LaunchBackdropTheme& theme);
void from_json(const nlohmann::json& json, LaunchBackdropTheme& theme);

template <>
struct std::hash<LaunchDeviceRig> {
    std::size_t operator()(LaunchDeviceRig rig) const noexcept {
        return std::hash<std::string_view>{}(rig.rawValue());
    }
};
template <>
struct std::hash<CameraChoreography> {
    std::size_t operator()(CameraChoreography move) const noexcept {
        return std::hash<std::string_view>{}(move.rawValue());
    }
};
template <>
struct std::hash<LaunchBackdropTheme> {
    std::size_t operator()(LaunchBackdropTheme theme) const noexcept {
        return std::hash<int>{}(theme.rawValue());
    }
};

// The vertex of every device mesh, copied to the GPU byte for byte.
struct alignas(16) LaunchVertex {
    vistrel::Float3 position;  // world position (the model matrix is the identity)
    vistrel::Float3 normal;    // unit surface normal
    vistrel::Float2 uv;        // screen texture coordinate, read on screen glass only
    vistrel::Float3 color;     // linear RGB albedo, reflectance tint on metal
    float matTag = 0;          // < 0.5 metal, (1.5, 2.5) screen glass, otherwise non-metal
    float roughness = 0;       // clamped to 0.08...0.92 by the shader
};

static_assert(sizeof(LaunchVertex) == 80 && alignof(LaunchVertex) == 16);
static_assert(offsetof(LaunchVertex, position) == 0);
static_assert(offsetof(LaunchVertex, normal) == 16);
static_assert(offsetof(LaunchVertex, uv) == 32);
static_assert(offsetof(LaunchVertex, color) == 48);
static_assert(offsetof(LaunchVertex, matTag) == 64);
static_assert(offsetof(LaunchVertex, roughness) == 68);

// The per-frame block every draw receives, in std140 layout (uniform block binding 0).
struct alignas(16) LaunchUniforms {
    vistrel::Float4x4 viewProj;
    vistrel::Float4x4 modelMatrix;
    vistrel::Float4 cameraPos;           // eye, w = 1
    vistrel::Float4 topColorAndGloss;    // backdrop topColor, w = glossIntensity
    vistrel::Float4 glowColorAndBright;  // backdrop glowColor, w = screenBrightness
    vistrel::Float4 keyDirAndTime;       // key-light direction, w = frame time
};

static_assert(sizeof(LaunchUniforms) == 192);
static_assert(offsetof(LaunchUniforms, viewProj) == 0);
static_assert(offsetof(LaunchUniforms, modelMatrix) == 64);
static_assert(offsetof(LaunchUniforms, cameraPos) == 128);
static_assert(offsetof(LaunchUniforms, topColorAndGloss) == 144);
static_assert(offsetof(LaunchUniforms, glowColorAndBright) == 160);
static_assert(offsetof(LaunchUniforms, keyDirAndTime) == 176);

namespace vistrel {

// The floor: an 18 x 18 square on y = 0, positions padded to 16 bytes, 16-bit indices.
inline constexpr std::array<Float3, 4> kFloorPositions{
    {{-9, 0, -9}, {9, 0, -9}, {9, 0, 9}, {-9, 0, 9}}};
inline constexpr std::array<std::uint16_t, 6> kFloorIndices{0, 2, 1, 0, 3, 2};
static_assert(sizeof(kFloorPositions) == 64 && sizeof(kFloorIndices) == 12);

}  // namespace vistrel
