#pragma once

// Camera moves, the live animation clock and the per-frame uniform block. Pure functions, safe from
// any thread.

#include <span>

#include "engine/scene/LaunchCatalogue.h"

namespace vistrel {

inline constexpr float kPi = 3.1415925f;
inline constexpr Float3 kCameraTarget{0, 0.92f, 0};

// What one frame's camera and colours are computed from: copies taken under the engine lock.
// An axis-aligned box around what a narrow frame must keep in view; empty when there is no rig.
struct LaunchBounds {
    Float3 lo{}, hi{};
    bool isEmpty = true;
};

// The box around every vertex position; empty for no vertices.
LaunchBounds vertexBounds(std::span<const LaunchVertex> vertices);

struct LaunchFrameSettings {
    float time = 0.45f;  // in choreography cycles; the phase is its fractional part
    CameraChoreography choreography = CameraChoreography::keynoteSwoop;
    float orbitYawOffset = 0;
    float orbitPitchOffset = 0;
    LaunchBackdropTheme backdrop = LaunchBackdropTheme::obsidianCyan;
    float glossIntensity = 0.75f;
    float screenBrightness = 1.12f;
    LaunchBounds rigBounds;  // the drawn rig's, for the framing of narrow frames
    // Square and 4:5 frames (aspect kNarrowFrameAspect...1) keep the whole rig in view too, as
    // exports want; the live view, whose aspect is never below 1, keeps its framing.
    bool framesSquareFrames = false;
    // The live view moves back by this much while it outlines the exports' frames, so they fit.
    float liveDistanceScale = 1;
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

// Eye position for a pose with its distance multiplied by distanceFactor.
Float3 eyeAtFactor(const LaunchCameraPose& pose, float distanceFactor);
// Eye position for a pose; frames narrower than 0.8 pull the camera back by 1.55.
Float3 eyePosition(const LaunchCameraPose& pose, float aspect);

// Frames narrower than this pull the camera back.
inline constexpr float kNarrowFrameAspect = 0.8f;
inline constexpr float kNarrowFrameFactor = 1.55f;
// The share of the frame's width (and height) kept free on each side of the rig's bounds in a
// narrow frame, and the phases of the cycle at which that is ensured.
inline constexpr float kNarrowFrameMargin = 0.04f;
inline constexpr int kNarrowFramePhases = 240;

// The distance factor of a frame: 1 from kNarrowFrameAspect up. Narrower frames use 1.55, raised
// as far as it takes to keep all eight corners of the bounds inside the frame with the margin at
// every sampled phase of the move's cycle (with the orbit offsets), so the factor is the same for
// every frame of a clip and the camera never pumps. Empty bounds keep 1.55.
// With squareFrames, frames from kNarrowFrameAspect up to 1 (square) start at 1 and are raised the
// same way.
float framingFactor(CameraChoreography move, float orbitYawOffset, float orbitPitchOffset,
                    const LaunchBounds& bounds, float aspect, bool squareFrames = false);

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
// The seconds that step stands for (the clamped dt): the live screen video moves by as much.
double animationStepSec(double dtSec);

// The live view's aspect: width / max(height, 1), at least 1.
float liveAspect(int width, int height);

// Beyond this distance from the origin the floor has faded out; its fragments there are dropped.
inline constexpr float kFloorFadeRadius = 7.2f;
// Beyond this distance, and off the ring, the floor has one colour, which only fades.
inline constexpr float kFloorShadowRadius = 2.3f;

}  // namespace vistrel
