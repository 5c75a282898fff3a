#pragma once

// The studio's scene settings: what the engine holds and every frame reads besides the time, set
// as one value. Plain values, safe from any thread.

#include <optional>

#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchCatalogue.h"

struct LaunchSceneSettings {
    CameraChoreography choreography = CameraChoreography::keynoteSwoop;
    LaunchBackdropTheme backdrop = LaunchBackdropTheme::obsidianCyan;
    bool isPlaying = true;  // whether the live clock advances
    float glossIntensity = 0.75f;
    float screenBrightness = 1.12f;
    float orbitYawOffset = 0;    // radians added to the move's yaw
    float orbitPitchOffset = 0;  // radians added to the move's pitch

    friend bool operator==(const LaunchSceneSettings&, const LaunchSceneSettings&) = default;
};

// Choices made in the studio or on a command line; each one absent keeps what the settings held.
struct LaunchSceneChoices {
    std::optional<CameraChoreography> choreography;
    std::optional<LaunchBackdropTheme> backdrop;
    std::optional<bool> isPlaying;
    std::optional<float> glossIntensity;
    std::optional<float> screenBrightness;
    std::optional<float> orbitYawOffset;
    std::optional<float> orbitPitchOffset;
};

namespace vistrel {

// The settings with the given choices made: the one mapping of the studio's and vistrel-kit's
// choices onto what the engine draws.
LaunchSceneSettings withChoices(LaunchSceneSettings settings, const LaunchSceneChoices& choices);

// What one frame at the given time (in choreography cycles) is computed from.
LaunchFrameSettings frameSettings(const LaunchSceneSettings& settings, float time);

}  // namespace vistrel
