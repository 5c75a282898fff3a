#pragma once

// Camera moves, the live animation clock and the per-frame uniform block. Pure functions, safe from
// any thread.

#include <span>
#include <vector>

#include "engine/LaunchCatalogue.h"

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

// Pixels counted from the frame's first row in memory.
struct LaunchPixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const LaunchPixelRect&, const LaunchPixelRect&) = default;
};

// The pixels of a width x height frame that triangles with these corners can touch under viewProj:
// the projected corners' bounds with a pixel to spare, clamped to the frame; the whole frame when
// a corner lies on or behind the eye's plane (its projection is unbounded); empty without corners.
// With topRowFirst the frame's top is its first row, otherwise its bottom.
LaunchPixelRect projectedBounds(std::span<const LaunchVertex> corners, const Float4x4& viewProj,
                                int width, int height, bool topRowFirst);

// The least depth (0...1, as a projection with depth 0...1 gives it) that the corners reach under
// viewProj: 0 when a corner lies on or behind the eye's plane or is not a number, 1 without
// corners. Inside their convex hull nothing is nearer, since depth grows with distance.
float nearestProjectedDepth(std::span<const LaunchVertex> corners, const Float4x4& viewProj);

// Beyond this distance from the origin the floor has faded out; its fragments there are dropped.
inline constexpr float kFloorFadeRadius = 7.2f;
// Beyond this distance, and off the ring, the floor has one colour, which only fades.
inline constexpr float kFloorShadowRadius = 2.3f;

// The pixels of a width x height frame that the floor can change under viewProj (a projection
// with depth 0...1): the bounds of its faded disc as far as it lies beyond the near plane, with a
// pixel to spare, clamped to the frame; empty when all of it is behind.
LaunchPixelRect floorBounds(const Float4x4& viewProj, int width, int height, bool topRowFirst);

// The convex hull, in normalised device coordinates and counter-clockwise, of the corners
// projected under viewProj and grown by one pixel of a width x height frame each way: every pixel
// that one of their triangles touches with any of its samples has its centre inside. Empty when
// there are no corners or one lies on or behind the eye's plane.
std::vector<Float2> projectedHull(std::span<const LaunchVertex> corners, const Float4x4& viewProj,
                                  int width, int height);

// The outline, in normalised device coordinates and counter-clockwise, of the pixels of a width x
// height frame whose samples all lie inside the projection of the corners' convex hull under
// viewProj: that projection shrunk by a pixel each way (a centre inside has every sample inside).
// Empty when nothing is left, there are no corners, or one lies on or behind the eye's plane.
std::vector<Float2> insetOutline(std::span<const LaunchVertex> corners, const Float4x4& viewProj,
                                 int width, int height);

}  // namespace vistrel
