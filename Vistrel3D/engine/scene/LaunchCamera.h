#pragma once

// Camera moves, the live animation clock and the per-frame uniform block. Pure functions, safe from
// any thread.

#include "engine/scene/LaunchCatalogue.h"

namespace vistrel {

inline constexpr float kPi = 3.1415925f;
inline constexpr Float3 kCameraTarget{0, 0.92f, 0};

// What one frame's camera and colours are computed from: copies taken under the engine lock.
struct LaunchFrameSettings {
    float time = 0.45f;  // in choreography cycles; the phase is its fractional part
    CameraChoreography choreography = CameraChoreography::keynoteSwoop;
    float orbitYawOffset = 0;
    float orbitPitchOffset = 0;
    LaunchBackdropTheme backdrop = LaunchBackdropTheme::obsidianCyan;
    float glossIntensity = 0.75f;
    float screenBrightness = 1.12f;
};

struct LaunchCameraPose {
    float yaw;       // radians, positive towards +x
    float pitch;     // radians
    float distance;  // before portrait framing
};

// t - trunc(t): keeps the sign of t, so t = 1 gives 0.
float framePhase(float t);

LaunchCameraPose cameraPose(CameraChoreography move, float phase, float orbitYawOffset,
                            float orbitPitchOffset);

// Eye position for a pose; frames narrower than 0.8 pull the camera back by 1.55.
Float3 eyePosition(const LaunchCameraPose& pose, float aspect);

// Right-handed look-at with rows xAxis, yAxis, zAxis.
Float4x4 lookAt(Float3 eye, Float3 target, Float3 up);

// Right-handed perspective, 38 degree vertical field of view, near 0.1, far 80, depth 0...1.
Float4x4 perspective(float aspect);

LaunchUniforms makeLaunchUniforms(const LaunchFrameSettings& settings, float aspect);

// The key light, normalize(0.55, 0.72, 0.65), fixed in world space.
Float3 keyLightDirection();

// One live-clock step: dt below 1 ms (or not a number) counts as 1 ms, above 50 ms as 50 ms;
// the clock runs 0.55 cycles per second.
float advanceAnimTime(float animTime, double dtSec);

// The live view's aspect: width / max(height, 1), at least 1.
float liveAspect(int width, int height);

// Beyond this distance from the origin the floor has faded out; its fragments there are dropped.
inline constexpr float kFloorFadeRadius = 7.2f;
// Beyond this distance, and off the ring, the floor has one colour, which only fades.
inline constexpr float kFloorShadowRadius = 2.3f;

}  // namespace vistrel
