/*
 * Checks the camera numerically, from the pose of each move through eye position, view and
 * projection to the finished uniforms and the clock. The framing tests run the whole path: they
 * build a rig's mesh, take its bounds, make the uniforms for a series of times and project the
 * vertices back into frame coordinates. Expected numbers are either written out or recomputed from
 * a closed formula. The tests share helpers but no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchGeometry.h"

namespace {

using namespace vistrel;

TEST(EngineCameraMoves, KeynoteSwoopAtTheClocksFirstValue) {
    // An interior phase, so it pins the curve itself; at phase 0 this move stands at yaw -0.65,
    // pitch 0.08 and distance 5.4, as the table in the next test has it.
    const LaunchCameraPose pose = cameraPose(CameraChoreography::keynoteSwoop, 0.45f, 0, 0);
    EXPECT_NEAR(pose.yaw, 0.116935f, 2e-6);
    EXPECT_NEAR(pose.pitch, 0.213380f, 2e-6);
    EXPECT_NEAR(pose.distance, 4.441331f, 2e-6);
}

TEST(EngineCameraMoves, PosesAtChosenPhases) {
    struct Case {
        CameraChoreography move;
        // u is the phase, Y and P the yaw and pitch offsets. The second row adds 0.3 and -0.1 to
        // the first, so its pitch is 0.22 - 0.1 = 0.12.
        float u, Y, P;
        float yaw, pitch, distance;
    };
    // The spring's progress as the phase nears 1, a cosine under exponential decay: about 0.99966,
    // which puts the yaw at 1.38 * 0.99966 - 1.2, just short of 0.18.
    const float s1 = 1 - std::exp(-6.0f) * std::cos(14.0f);
    const Case cases[] = {
        {CameraChoreography::smoothOrbit, 0.25f, 0, 0, kPi / 2, 0.22f, 4.45f},
        {CameraChoreography::smoothOrbit, 0.25f, 0.3f, -0.1f, kPi / 2 + 0.3f, 0.12f, 4.45f},
        {CameraChoreography::macroTilt, 0.5f, 0, 0, 0.55f - 0.35f, 0.12f, 3.35f},
        {CameraChoreography::floatHover, 0.25f, 0, 0, 0.28f, 0.18f, 4.35f},
        {CameraChoreography::floatHover, 0.0f, 0, 0, 0, 0.23f, 4.35f},
        {CameraChoreography::springSnap, 0.0f, 0.1f, 0, 0.1f - 1.2f, 0.18f, 5.0f},
        {CameraChoreography::springSnap, 0.999999f, 0, 0, 1.38f * s1 - 1.2f, 0.18f,
         5.0f - 0.75f * s1},
        {CameraChoreography::keynoteSwoop, 0.0f, 0, 0, -0.65f, 0.08f, 5.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.move.rawValue() << " u=" << c.u);
        const LaunchCameraPose pose = cameraPose(c.move, c.u, c.Y, c.P);
        EXPECT_NEAR(pose.yaw, c.yaw, 1e-5);
        EXPECT_NEAR(pose.pitch, c.pitch, 1e-5);
        EXPECT_NEAR(pose.distance, c.distance, 1e-5);
    }
}

TEST(EngineCameraMoves, SpringSnapOvershootsJustAfterPiOver28AndSettles) {
    // Inverts yaw = 1.38 s - 1.2 to recover the spring's progress, which is 1 at the rest yaw of
    // 0.18.
    const auto s = [](float u) {
        return (cameraPose(CameraChoreography::springSnap, u, 0, 0).yaw + 1.2f) / 1.38f;
    };
    // Progress is 1 - exp(-6u) cos(14u), so it first crosses 1 where the cosine reaches zero: 14u
    // = pi / 2, or u = pi / 28, about 0.112.
    EXPECT_LT(s(kPi / 28 - 0.002f), 1.0f);
    EXPECT_GT(s(kPi / 28 + 0.002f), 1.0f);
    const LaunchCameraPose end = cameraPose(CameraChoreography::springSnap, 0.999f, 0, 0);
    // By now the decay factor is about 0.0025, so both values lie within 0.01 of rest: -1.2 + 1.38
    // = 0.18 and 5 - 0.75 = 4.25.
    EXPECT_NEAR(end.yaw, 0.18f, 0.01);
    EXPECT_NEAR(end.distance, 4.25f, 0.01);
}

TEST(EngineCameraMoves, SmoothOrbitQuarterTurnPutsTheEyeOnPlusX) {
    // A yaw of pi / 2 turns the whole horizontal offset, 4.45 cos 0.22, onto x. Aspect 1.6 is wide
    // enough that no portrait factor lengthens the distance.
    const Float3 eye = eyePosition(cameraPose(CameraChoreography::smoothOrbit, 0.25f, 0, 0), 1.6f);
    EXPECT_NEAR(eye.x, 4.45f * std::cos(0.22f), 1e-4);
    EXPECT_NEAR(eye.z, 0.0f, 1e-4);
    EXPECT_NEAR(eye.y, std::sin(0.22f) * 4.45f + 0.95f, 1e-5);
}

TEST(EngineCameraMoves, PortraitFramingBelowAspectPointEight) {
    // With yaw and pitch 0 the eye's z is the distance itself. A 9:16 frame stretches it to 4 *
    // 1.55 = 6.2, while 0.8 exactly already counts as wide.
    const LaunchCameraPose pose{0, 0, 4};
    EXPECT_NEAR(eyePosition(pose, 0.5625f).z, 4 * 1.55f, 1e-5);
    EXPECT_NEAR(eyePosition(pose, 0.8f).z, 4.0f, 1e-6);
    EXPECT_NEAR(eyePosition(pose, 1.7777f).z, 4.0f, 1e-6);
}

// Where a point lands in a frame: x and y in -1...1 across it, false behind the camera.
bool projectInto(const Float4x4& viewProj, Float3 p, Float2& ndc) {
    const Float4 clip = viewProj * Float4{p.x, p.y, p.z, 1};
    // At w = 0 the divide has no finite result and below it the point would come out mirrored, so
    // ndc is left as the caller had it and must not be read.
    if (clip.w <= 0) return false;
    ndc = {clip.x / clip.w, clip.y / clip.w};
    return true;
}

// The largest |x| or |y| of the rig's vertices over a 1080 x 1920 reel's frames, with a phone
// screenshot on its screens (-1 if a vertex is behind the eye).
float reelExtent(LaunchDeviceRig rig, CameraChoreography move, int frames,
                 float aspect = 1080.0f / 1920.0f, bool squareFrames = false) {
    const LaunchDeviceMesh mesh = buildRigMesh(rig, 1170, 2532);
    LaunchFrameSettings s;
    s.choreography = move;
    // The bounds let makeLaunchUniforms choose a distance that suits this rig; without them it
    // would fall back to the fixed narrow-frame factor.
    s.rigBounds = vertexBounds(mesh.vertices);
    s.framesSquareFrames = squareFrames;
    float extent = 0;
    for (int i = 0; i < frames; ++i) {
        // Dividing by frames - 1 puts the last frame at exactly 1, so frames must be at least 2;
        // 75 frames step by 1/74.
        s.time = static_cast<float>(i) / static_cast<float>(frames - 1);
        const Float4x4 viewProj = makeLaunchUniforms(s, aspect).viewProj;
        for (const LaunchVertex& v : mesh.vertices) {
            Float2 ndc;
            // A real extent is never negative, so callers detect this case by expecting at least
            // 0.
            if (!projectInto(viewProj, v.position, ndc)) return -1;
            extent = std::max({extent, std::fabs(ndc.x), std::fabs(ndc.y)});
        }
    }
    return extent;
}

TEST(EngineReelFraming, EveryRigStaysInsideEveryReelFrameWithTheMargin) {
    // The margin is a share of the full frame, which spans 2 units from -1 to 1, so it takes twice
    // its value off the edge at 1.
    const float limit = 1 - 2 * kNarrowFrameMargin;
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
        for (CameraChoreography move : CameraChoreography::allCases()) {
            SCOPED_TRACE(std::string(rig.rawValue()) + " " + std::string(move.rawValue()));
            // The exported reel's 75 frames, and a finer pass between the fitted phases.
            for (int frames : {75, 1001}) {
                const float extent = reelExtent(rig, move, frames);
                EXPECT_GE(extent, 0);
                EXPECT_LE(extent, limit + 1e-4f);
            }
        }
    }
}

// Square and 4:5 exports keep every rig inside the margin too; the live view's framing there (no
// squareFrames) is untouched, and a rig that already fits is not pulled back.
TEST(EngineReelFraming, SquareAndPortraitExportsKeepEveryRigInside) {
    const float limit = 1 - 2 * kNarrowFrameMargin;
    bool someRigWasCut = false;
    for (float aspect : {1.0f, 1080.0f / 1350.0f}) {
        for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
            for (CameraChoreography move : CameraChoreography::allCases()) {
                SCOPED_TRACE(std::string(rig.rawValue()) + " " + std::string(move.rawValue()) +
                             " aspect " + std::to_string(aspect));
                const float extent = reelExtent(rig, move, 75, aspect, true);
                EXPECT_GE(extent, 0);
                EXPECT_LE(extent, limit + 1e-4f);
                // The same frames without square framing. At least one rig has to cross the limit
                // here, or the checks above would pass without proving that the option does
                // anything. An extent of -1 does not count as a cut.
                someRigWasCut |= reelExtent(rig, move, 75, aspect, false) > limit + 1e-4f;
            }
        }
    }
    EXPECT_TRUE(someRigWasCut);
    const LaunchBounds box =
        vertexBounds(buildRigMesh(LaunchDeviceRig::retailBox, 256, 160).vertices);
    // A factor of exactly 1 leaves the distance alone, so square framing adds none for a rig that
    // has room.
    EXPECT_EQ(framingFactor(CameraChoreography::smoothOrbit, 0, 0, box, 1.0f, true), 1.0f);
    EXPECT_EQ(framingFactor(CameraChoreography::smoothOrbit, 0, 0, box, 1.01f, true), 1.0f);
}

TEST(EngineReelFraming, DistanceGrowsOnlyAsFarAsTheRigNeeds) {
    const float aspect = 1080.0f / 1920.0f;
    // Both outcomes must turn up among the rigs and moves, or one branch of the loop would go
    // unchecked.
    bool someRigNeedsMore = false, someRigFitsAlready = false;
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
        const LaunchBounds bounds = vertexBounds(buildRigMesh(rig, 256, 160).vertices);
        for (CameraChoreography move : CameraChoreography::allCases()) {
            SCOPED_TRACE(std::string(rig.rawValue()) + " " + std::string(move.rawValue()));
            const float factor = framingFactor(move, 0, 0, bounds, aspect);
            ASSERT_GE(factor, kNarrowFrameFactor);
            // This is the least a narrow frame gets, so the factor was not fitted to the rig and
            // the test for a tight fit does not apply.
            if (factor == kNarrowFrameFactor) {
                someRigFitsAlready = true;
                continue;
            }
            someRigNeedsMore = true;
            // One percent closer and the bounds' corners leave the margin somewhere in the cycle.
            const float limit = 1 - 2 * kNarrowFrameMargin;
            const float closer = factor * 0.99f;
            const Float3 lo = bounds.lo, hi = bounds.hi;
            bool leaves = false;
            // Phases run from 0 up to but not including 1, and the search stops at the first one
            // with a corner outside.
            for (int i = 0; i < kNarrowFramePhases && !leaves; ++i) {
                const LaunchCameraPose pose =
                    cameraPose(move, static_cast<float>(i) / kNarrowFramePhases, 0, 0);
                // The matrix is put together by hand because makeLaunchUniforms would pick its own
                // factor instead of the reduced one.
                const Float4x4 m = perspective(aspect) *
                                   lookAt(eyeAtFactor(pose, closer), kCameraTarget, {0, 1, 0});
                for (int k = 0; k < 8; ++k) {
                    Float2 ndc;
                    // Bits 0, 1 and 2 of k choose hi or lo for x, y and z, so 0 to 7 visits each
                    // corner once; k = 5 gives hi.x, lo.y, hi.z.
                    const Float3 corner{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y,
                                        k & 4 ? hi.z : lo.z};
                    // projectInto has to come first, since ndc is only set when it succeeds; a
                    // corner behind the eye counts as leaving.
                    leaves |= !projectInto(m, corner, ndc) || std::fabs(ndc.x) > limit ||
                              std::fabs(ndc.y) > limit;
                }
            }
            EXPECT_TRUE(leaves) << "factor " << factor;
        }
    }
    // The default rig is wider than 1.55 shows; the frame at 0.8 and above is not narrowed.
    EXPECT_TRUE(someRigNeedsMore);
    EXPECT_TRUE(someRigFitsAlready);
    const LaunchBounds dual =
        vertexBounds(buildRigMesh(LaunchDeviceRig::dualEcosystem, 256, 160).vertices);
    EXPECT_GT(framingFactor(CameraChoreography::keynoteSwoop, 0, 0, dual, aspect),
              kNarrowFrameFactor);
    EXPECT_EQ(framingFactor(CameraChoreography::keynoteSwoop, 0, 0, dual, 0.8f), 1.0f);
    // Default bounds ask for no extra distance, so only the fixed factor remains.
    EXPECT_EQ(framingFactor(CameraChoreography::keynoteSwoop, 0, 0, {}, aspect),
              kNarrowFrameFactor);
}

TEST(EngineFramePhase, FractionKeepsTheSign) {
    // Whole cycles drop out and the sign stays, as with std::fmod: 2.25 becomes 0.25, but -0.25
    // does not wrap to 0.75.
    EXPECT_EQ(framePhase(1.0f), 0.0f);
    EXPECT_NEAR(framePhase(2.25f), 0.25f, 1e-6);
    EXPECT_NEAR(framePhase(-0.25f), -0.25f, 1e-6);
}

// Times 0 and 1 share phase 0 and therefore the camera, which lets a clip loop without a jump,
// while the uniforms still carry the unwrapped time.
TEST(EngineUniforms, FirstAndLastFramesOfAClipShowTheSameCamera) {
    for (CameraChoreography move : CameraChoreography::allCases()) {
        SCOPED_TRACE(move.rawValue());
        LaunchFrameSettings a;
        a.choreography = move;
        a.time = 0.0f;
        LaunchFrameSettings b = a;
        b.time = 1.0f;
        LaunchUniforms ua = makeLaunchUniforms(a, 16.0f / 9.0f);
        LaunchUniforms ub = makeLaunchUniforms(b, 16.0f / 9.0f);
        EXPECT_EQ(ua.keyDirAndTime.w, 0.0f);
        EXPECT_EQ(ub.keyDirAndTime.w, 1.0f);
        // Time is the one value meant to differ. Once it is levelled, memcmp asks for identical
        // bytes across the whole struct, which is stricter than comparing within a tolerance.
        ub.keyDirAndTime.w = 0;
        EXPECT_EQ(std::memcmp(&ua, &ub, sizeof ua), 0);
    }
}

TEST(EngineUniforms, FillFromSettings) {
    LaunchFrameSettings s;
    s.backdrop = LaunchBackdropTheme::keynoteSunset;
    s.glossIntensity = 0.3f;
    s.screenBrightness = 0.9f;
    s.time = 2.45f;
    const LaunchUniforms u = makeLaunchUniforms(s, 16.0f / 9.0f);
    // The w of each colour carries a setting: gloss 0.3 beside the top colour and brightness 0.9
    // beside the glow.
    EXPECT_EQ(u.topColorAndGloss, (Float4{0.14f, 0.07f, 0.16f, 0.3f}));
    EXPECT_EQ(u.glowColorAndBright, (Float4{0.98f, 0.56f, 0.22f, 0.9f}));
    EXPECT_EQ(u.keyDirAndTime.w, 2.45f);
    EXPECT_EQ(u.modelMatrix, Float4x4::identity());
    EXPECT_EQ(u.cameraPos.w, 1.0f);
    // The phase of 2.45 is that of 0.45.
    const Float3 eye = eyePosition(cameraPose(s.choreography, 0.45f, 0, 0), 16.0f / 9.0f);
    EXPECT_NEAR(u.cameraPos.x, eye.x, 1e-5);
    EXPECT_NEAR(u.cameraPos.y, eye.y, 1e-5);
    EXPECT_NEAR(u.cameraPos.z, eye.z, 1e-5);
}

TEST(EngineProjection, ThirtyEightDegreesVerticalNearTenthFar80DepthZeroToOne) {
    const Float4x4 p = perspective(2.0f);
    // The y scale is 1 / tan(19°) = 2.904211, and x is that over the aspect. With near 0.1 and far
    // 80 the depth terms are 80 / (0.1 - 80) = -1.0012516 and 0.1 times that.
    EXPECT_NEAR(p.at(0, 0), 2.904211f / 2.0f, 1e-5);
    EXPECT_NEAR(p.at(1, 1), 2.904211f, 1e-5);
    EXPECT_NEAR(p.at(2, 2), -1.0012516f, 1e-6);
    EXPECT_EQ(p.at(3, 2), -1.0f);
    EXPECT_NEAR(p.at(2, 3), -0.10012516f, 1e-7);
    EXPECT_EQ(p.at(3, 3), 0.0f);
    const auto depth = [&](float distance) {
        // The view looks along minus z, so a point at this distance has a negative z and its clip
        // w equals the distance.
        const Float4 clip = p * Float4{0, 0, -distance, 1};
        return clip.z / clip.w;
    };
    EXPECT_NEAR(depth(0.1f), 0.0f, 1e-6);
    EXPECT_NEAR(depth(80.0f), 1.0f, 1e-6);
}

TEST(EngineLookAt, EyeGoesToTheOriginAndTargetAlongMinusZ) {
    const Float3 eye{3, 2, 4};
    const Float4x4 view = lookAt(eye, kCameraTarget, {0, 1, 0});
    const Float4 e = view * Float4{eye.x, eye.y, eye.z, 1};
    EXPECT_NEAR(e.x, 0, 1e-5);
    EXPECT_NEAR(e.y, 0, 1e-5);
    EXPECT_NEAR(e.z, 0, 1e-5);
    const Float4 t = view * Float4{kCameraTarget.x, kCameraTarget.y, kCameraTarget.z, 1};
    EXPECT_NEAR(t.x, 0, 1e-5);
    EXPECT_NEAR(t.y, 0, 1e-5);
    // A view matrix keeps lengths, so the target lies as far down minus z as it is from the eye.
    EXPECT_NEAR(t.z, -length(eye - kCameraTarget), 1e-5);
    // World up stays up on screen.
    const Float4 above = view * Float4{0, 5, 0, 1};
    EXPECT_GT(above.y, t.y);
}

TEST(EngineAnimationClock, StepIsBoundedBetweenOneAndFiftyMilliseconds) {
    struct Case {
        double dt;
        float advance;
    };
    // The step is held to 0.001...0.05 seconds and scaled by 0.55: 2.0 counts as 0.05 and gives
    // 0.0275, 0.0002 counts as 0.001 and gives 0.00055. Negative and NaN steps take the lower
    // bound too, so the clock neither runs backwards nor turns into NaN.
    const Case cases[] = {{2.0, 0.0275f},
                          {0.05, 0.0275f},
                          {0.0002, 0.00055f},
                          {-1.0, 0.00055f},
                          {std::numeric_limits<double>::quiet_NaN(), 0.00055f},
                          {1.0 / 60.0, static_cast<float>(1.0 / 60.0) * 0.55f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        EXPECT_NEAR(advanceAnimTime(0.45f, c.dt) - 0.45f, c.advance, 1e-7);
    }
}

TEST(EngineAnimationClock, LiveAspectIsAtLeastOne) {
    // A height of 0 counts as 1, which gives 800 / 1; a tall window's 400 / 800 = 0.5 is raised to
    // 1.
    EXPECT_EQ(liveAspect(800, 0), 800.0f);
    EXPECT_EQ(liveAspect(400, 800), 1.0f);
    EXPECT_NEAR(liveAspect(1920, 1080), 1.7777778f, 1e-6);
}

}  // namespace
