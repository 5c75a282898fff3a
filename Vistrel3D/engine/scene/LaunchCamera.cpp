/*
 * Turns frame settings into the matrices and colours of the uniform block. makeLaunchUniforms
 * takes a pose from cameraPose, a distance factor from framingFactor and an eye from eyeAtFactor,
 * then multiplies perspective by lookAt. For frames that need fitting, framingFactor runs the same
 * pose, eye and matrix code over sampled phases of the move, so a change to any of them alters the
 * framing as well as the picture. The functions keep no state: the caller holds the time that
 * advanceAnimTime returns.
 */
#include "engine/scene/LaunchCamera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vistrel {

float framePhase(float t) { return t - std::trunc(t); }

LaunchCameraPose cameraPose(CameraChoreography move, float u, float Y, float P) {
    switch (move) {
        case CameraChoreography::keynoteSwoop: {
            const float inverse = 1 - u;
            // Cubic ease-out from 0 to 1: halfway through the cycle e is already 0.875. Over the
            // cycle the yaw goes from Y - 0.65 to Y + 0.27 and the distance from 5.4 to 4.25.
            const float e = 1 - inverse * inverse * inverse;
            return {Y - 0.65f + 0.92f * e, P + 0.08f + 0.16f * e, 5.4f - 1.15f * e};
        }
        case CameraChoreography::smoothOrbit:
            // One full turn per cycle, so the end of the cycle meets its start without a jump.
            return {Y + 2 * kPi * u, P + 0.22f, 4.45f};
        case CameraChoreography::macroTilt:
            return {Y + 0.55f * std::sin(kPi * u) - 0.35f, P + 0.12f, 3.35f};
        case CameraChoreography::floatHover:
            return {Y + 0.28f * std::sin(2 * kPi * u), P + 0.18f + 0.05f * std::cos(2 * kPi * u),
                    4.35f};
        case CameraChoreography::springSnap: {
            // A damped swing that starts at 0, overshoots to about 1.26 near u = 0.22 and settles
            // close to 1, so the yaw passes Y + 0.5 before it comes to rest near Y + 0.18.
            const float s = 1 - std::exp(-6 * u) * std::cos(14 * u);
            return {Y + 1.38f * s - 1.2f, P + 0.18f, 5.0f - 0.75f * s};
        }
    }
    return {Y, P, 5.0f};
}

Float3 eyePosition(const LaunchCameraPose& pose, float aspect) {
    return eyeAtFactor(pose, aspect < kNarrowFrameAspect ? kNarrowFrameFactor : 1.0f);
}

Float3 eyeAtFactor(const LaunchCameraPose& pose, float distanceFactor) {
    const float R = pose.distance * distanceFactor;
    // Yaw 0 and pitch 0 put the eye on the +z side. The height offset is not scaled by the factor,
    // so pulling back does not lift a level camera.
    return {std::sin(pose.yaw) * std::cos(pose.pitch) * R, std::sin(pose.pitch) * R + 0.95f,
            std::cos(pose.yaw) * std::cos(pose.pitch) * R};
}

Float4x4 lookAt(Float3 eye, Float3 target, Float3 up) {
    // The z axis points from the target back to the eye, so visible points have negative view z.
    // The eye must differ from the target and up must not be parallel to this axis, or a cross
    // product or length becomes zero.
    const Float3 zAxis = normalize(eye - target);
    const Float3 xAxis = normalize(cross(up, zAxis));
    const Float3 yAxis = cross(zAxis, xAxis);
    // Columns of a matrix whose rows are the three axes.
    return {{{xAxis.x, yAxis.x, zAxis.x, 0},
             {xAxis.y, yAxis.y, zAxis.y, 0},
             {xAxis.z, yAxis.z, zAxis.z, 0},
             {-dot(xAxis, eye), -dot(yAxis, eye), -dot(zAxis, eye), 1}}};
}

Float4x4 perspective(float aspect) {
    const float fovY = 38.0f * kPi / 180.0f;
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    const float nearZ = 0.1f, farZ = 80.0f;
    // With the -1 in the third column, clip w is the distance in front of the camera. At 0.1 the
    // clip z is 0, and at 80 it equals w, which gives depths 0 and 1.
    const float zs = farZ / (nearZ - farZ);
    return {{{ys / aspect, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zs, -1}, {0, 0, nearZ * zs, 0}}};
}

Float3 keyLightDirection() { return normalize(Float3{0.55f, 0.72f, 0.65f}); }

LaunchUniforms makeLaunchUniforms(const LaunchFrameSettings& s, float aspect) {
    const LaunchCameraPose pose =
        cameraPose(s.choreography, framePhase(s.time), s.orbitYawOffset, s.orbitPitchOffset);
    const Float3 eye =
        eyeAtFactor(pose, s.liveDistanceScale * framingFactor(s.choreography, s.orbitYawOffset,
                                                              s.orbitPitchOffset, s.rigBounds,
                                                              aspect, s.framesSquareFrames));
    const Float3 top = s.backdrop.topColor();
    const Float3 glow = s.backdrop.glowColor();
    const Float3 key = keyLightDirection();

    LaunchUniforms u;
    u.viewProj = perspective(aspect) * lookAt(eye, kCameraTarget, {0, 1, 0});
    u.modelMatrix = Float4x4::identity();
    u.cameraPos = {eye.x, eye.y, eye.z, 1};
    u.topColorAndGloss = {top.x, top.y, top.z, s.glossIntensity};
    u.glowColorAndBright = {glow.x, glow.y, glow.z, s.screenBrightness};
    u.keyDirAndTime = {key.x, key.y, key.z, s.time};
    return u;
}

LaunchBounds vertexBounds(std::span<const LaunchVertex> vertices) {
    LaunchBounds b;
    for (const LaunchVertex& v : vertices) {
        const Float3 p = v.position;
        // The first vertex seeds both corners; starting from the zeroed box would pull the origin
        // into the bounds.
        if (b.isEmpty) {
            b = {p, p, false};
            continue;
        }
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
    return b;
}

namespace {

// Whether every corner lies in front of the camera and inside the frame less the margin.
bool cornersFit(const std::array<Float3, 8>& corners, const LaunchCameraPose& pose, float factor,
                const Float4x4& projection) {
    const Float3 eye = eyeAtFactor(pose, factor);
    const Float4x4 viewProj = projection * lookAt(eye, kCameraTarget, {0, 1, 0});
    // Clip coordinates span 2 across the frame, so a 0.04 share on each side takes 0.08 off the
    // half-width and leaves 0.92.
    const float limit = 1 - 2 * kNarrowFrameMargin;
    for (const Float3& p : corners) {
        const Float4 clip = viewProj * Float4{p.x, p.y, p.z, 1};
        // A corner at or behind the eye has no valid projection. The test below multiplies by w
        // rather than dividing, which holds only for positive w.
        if (clip.w <= 0) return false;
        if (std::fabs(clip.x) > limit * clip.w || std::fabs(clip.y) > limit * clip.w) return false;
    }
    return true;
}

}  // namespace

float framingFactor(CameraChoreography move, float Y, float P, const LaunchBounds& bounds,
                    float aspect, bool squareFrames) {
    const bool narrow = aspect < kNarrowFrameAspect;
    if (!narrow && !(squareFrames && aspect <= 1.0f)) return 1.0f;
    const float start = narrow ? kNarrowFrameFactor : 1.0f;
    if (bounds.isEmpty) return start;
    const Float3 lo = bounds.lo, hi = bounds.hi;
    const std::array<Float3, 8> corners{{{lo.x, lo.y, lo.z},
                                         {hi.x, lo.y, lo.z},
                                         {lo.x, hi.y, lo.z},
                                         {hi.x, hi.y, lo.z},
                                         {lo.x, lo.y, hi.z},
                                         {hi.x, lo.y, hi.z},
                                         {lo.x, hi.y, hi.z},
                                         {hi.x, hi.y, hi.z}}};
    const Float4x4 projection = perspective(aspect);
    // Far enough for any rig the catalogue holds; bounds that would need more get this.
    constexpr float kFarthest = 16.0f;
    float factor = start;
    for (int i = 0; i < kNarrowFramePhases; ++i) {
        const LaunchCameraPose pose =
            cameraPose(move, static_cast<float>(i) / kNarrowFramePhases, Y, P);
        // The factor only grows from phase to phase, so phases already passed are not tested
        // again; this relies on moving back not pushing a corner out.
        if (cornersFit(corners, pose, factor, projection)) continue;
        // The smallest factor that fits this phase lies between the current one and the farthest.
        float fits = kFarthest, misses = factor;
        // Bisection: misses is a factor that failed, and fits is one that passed or the untested
        // farthest value. From 1.55, 24 halvings narrow the gap of 14.45 to below 0.000001. Taking
        // fits rather than the middle keeps the corners inside the margin.
        for (int step = 0; step < 24; ++step) {
            const float middle = 0.5f * (fits + misses);
            (cornersFit(corners, pose, middle, projection) ? fits : misses) = middle;
        }
        factor = fits;
    }
    return factor;
}

double animationStepSec(double dtSec) {
    // NaN fails the comparison and takes the lower bound too.
    return dtSec >= 0.001 ? std::min(dtSec, 0.05) : 0.001;
}

float advanceAnimTime(float animTime, double dtSec) {
    // A stall of two seconds counts as 0.05 s and moves the clock by 0.0275 cycles, so the camera
    // does not leap.
    return animTime + static_cast<float>(animationStepSec(dtSec)) * 0.55f;
}

float liveAspect(int width, int height) {
    // The height is raised to 1 before dividing, so a view of zero height gives a finite aspect. A
    // 600 x 800 view gives 0.75, which becomes 1.
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
    return std::max(aspect, 1.0f);
}

}  // namespace vistrel
