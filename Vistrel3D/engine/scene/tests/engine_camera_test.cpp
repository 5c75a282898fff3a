#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchCoverage.h"
#include "engine/scene/LaunchGeometry.h"

namespace {

using namespace vistrel;

// The outline builder's results as values, each from a fresh builder.
std::vector<Float2> insetOutline(std::span<const LaunchVertex> corners, const Float4x4& m, int w,
                                 int h) {
    std::vector<Float2> outline;
    LaunchOutlineBuilder().insetOutline(corners, m, w, h, outline);
    return outline;
}
std::vector<Float2> projectedHull(std::span<const LaunchVertex> corners, const Float4x4& m, int w,
                                  int h) {
    std::vector<Float2> hull;
    LaunchOutlineBuilder().projectedHull(corners, m, w, h, hull);
    return hull;
}

TEST(EngineCameraMoves, KeynoteSwoopAtTheClocksFirstValue) {
    const LaunchCameraPose pose = cameraPose(CameraChoreography::keynoteSwoop, 0.45f, 0, 0);
    EXPECT_NEAR(pose.yaw, 0.116935f, 2e-6);
    EXPECT_NEAR(pose.pitch, 0.213380f, 2e-6);
    EXPECT_NEAR(pose.distance, 4.441331f, 2e-6);
}

TEST(EngineCameraMoves, PosesAtChosenPhases) {
    struct Case {
        CameraChoreography move;
        float u, Y, P;
        float yaw, pitch, distance;
    };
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
    const auto s = [](float u) {
        return (cameraPose(CameraChoreography::springSnap, u, 0, 0).yaw + 1.2f) / 1.38f;
    };
    EXPECT_LT(s(kPi / 28 - 0.002f), 1.0f);
    EXPECT_GT(s(kPi / 28 + 0.002f), 1.0f);
    const LaunchCameraPose end = cameraPose(CameraChoreography::springSnap, 0.999f, 0, 0);
    EXPECT_NEAR(end.yaw, 0.18f, 0.01);
    EXPECT_NEAR(end.distance, 4.25f, 0.01);
}

TEST(EngineCameraMoves, SmoothOrbitQuarterTurnPutsTheEyeOnPlusX) {
    const Float3 eye = eyePosition(cameraPose(CameraChoreography::smoothOrbit, 0.25f, 0, 0), 1.6f);
    EXPECT_NEAR(eye.x, 4.45f * std::cos(0.22f), 1e-4);
    EXPECT_NEAR(eye.z, 0.0f, 1e-4);
    EXPECT_NEAR(eye.y, std::sin(0.22f) * 4.45f + 0.95f, 1e-5);
}

TEST(EngineCameraMoves, PortraitFramingBelowAspectPointEight) {
    const LaunchCameraPose pose{0, 0, 4};
    EXPECT_NEAR(eyePosition(pose, 0.5625f).z, 4 * 1.55f, 1e-5);
    EXPECT_NEAR(eyePosition(pose, 0.8f).z, 4.0f, 1e-6);
    EXPECT_NEAR(eyePosition(pose, 1.7777f).z, 4.0f, 1e-6);
}

// Where a point lands in a frame: x and y in -1...1 across it, false behind the camera.
bool projectInto(const Float4x4& viewProj, Float3 p, Float2& ndc) {
    const Float4 clip = viewProj * Float4{p.x, p.y, p.z, 1};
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
    s.rigBounds = vertexBounds(mesh.vertices);
    s.framesSquareFrames = squareFrames;
    float extent = 0;
    for (int i = 0; i < frames; ++i) {
        s.time = static_cast<float>(i) / static_cast<float>(frames - 1);
        const Float4x4 viewProj = makeLaunchUniforms(s, aspect).viewProj;
        for (const LaunchVertex& v : mesh.vertices) {
            Float2 ndc;
            if (!projectInto(viewProj, v.position, ndc)) return -1;
            extent = std::max({extent, std::fabs(ndc.x), std::fabs(ndc.y)});
        }
    }
    return extent;
}

TEST(EngineReelFraming, EveryRigStaysInsideEveryReelFrameWithTheMargin) {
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
                someRigWasCut |= reelExtent(rig, move, 75, aspect, false) > limit + 1e-4f;
            }
        }
    }
    EXPECT_TRUE(someRigWasCut);
    const LaunchBounds box =
        vertexBounds(buildRigMesh(LaunchDeviceRig::retailBox, 256, 160).vertices);
    EXPECT_EQ(framingFactor(CameraChoreography::smoothOrbit, 0, 0, box, 1.0f, true), 1.0f);
    EXPECT_EQ(framingFactor(CameraChoreography::smoothOrbit, 0, 0, box, 1.01f, true), 1.0f);
}

TEST(EngineReelFraming, DistanceGrowsOnlyAsFarAsTheRigNeeds) {
    const float aspect = 1080.0f / 1920.0f;
    bool someRigNeedsMore = false, someRigFitsAlready = false;
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
        const LaunchBounds bounds = vertexBounds(buildRigMesh(rig, 256, 160).vertices);
        for (CameraChoreography move : CameraChoreography::allCases()) {
            SCOPED_TRACE(std::string(rig.rawValue()) + " " + std::string(move.rawValue()));
            const float factor = framingFactor(move, 0, 0, bounds, aspect);
            ASSERT_GE(factor, kNarrowFrameFactor);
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
            for (int i = 0; i < kNarrowFramePhases && !leaves; ++i) {
                const LaunchCameraPose pose =
                    cameraPose(move, static_cast<float>(i) / kNarrowFramePhases, 0, 0);
                const Float4x4 m = perspective(aspect) *
                                   lookAt(eyeAtFactor(pose, closer), kCameraTarget, {0, 1, 0});
                for (int k = 0; k < 8; ++k) {
                    Float2 ndc;
                    const Float3 corner{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y,
                                        k & 4 ? hi.z : lo.z};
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
    EXPECT_EQ(framingFactor(CameraChoreography::keynoteSwoop, 0, 0, {}, aspect),
              kNarrowFrameFactor);
}

TEST(EngineFramePhase, FractionKeepsTheSign) {
    EXPECT_EQ(framePhase(1.0f), 0.0f);
    EXPECT_NEAR(framePhase(2.25f), 0.25f, 1e-6);
    EXPECT_NEAR(framePhase(-0.25f), -0.25f, 1e-6);
}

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

TEST(EngineProjection, ColumnsAsSpecifiedAndDepthZeroToOne) {
    const Float4x4 p = perspective(2.0f);
    EXPECT_NEAR(p.at(0, 0), 2.904211f / 2.0f, 1e-5);
    EXPECT_NEAR(p.at(1, 1), 2.904211f, 1e-5);
    EXPECT_NEAR(p.at(2, 2), -1.0012516f, 1e-6);
    EXPECT_EQ(p.at(3, 2), -1.0f);
    EXPECT_NEAR(p.at(2, 3), -0.10012516f, 1e-7);
    EXPECT_EQ(p.at(3, 3), 0.0f);
    const auto depth = [&](float distance) {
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
    EXPECT_EQ(liveAspect(800, 0), 800.0f);
    EXPECT_EQ(liveAspect(400, 800), 1.0f);
    EXPECT_NEAR(liveAspect(1920, 1080), 1.7777778f, 1e-6);
}

// A plain projection: x and y pass through, w = 1 - z, so z = 1 lies on the eye's plane.
Float4x4 plainProjection() {
    Float4x4 m = Float4x4::identity();
    m.columns[2] = {0, 0, 1, -1};
    m.columns[3] = {0, 0, 0, 1};
    return m;
}

LaunchVertex at(float x, float y, float z = 0) {
    LaunchVertex v{};
    v.position = {x, y, z};
    return v;
}

TEST(EngineProjectedBounds, RectanglesOfProjectedCorners) {
    const Float4x4 m = plainProjection();
    struct Case {
        const char* name;
        std::vector<LaunchVertex> corners;
        bool topRowFirst;
        LaunchPixelRect expected;
    };
    const Case cases[] = {
        {"no corners", {}, true, {}},
        // Columns 50...75 and rows 25...50 of 100 x 100, a pixel to spare on each side.
        {"top rows first", {at(0, 0), at(0.5f, 0.5f)}, true, {49, 24, 27, 27}},
        {"bottom rows first", {at(0, 0), at(0.5f, 0.5f)}, false, {49, 49, 27, 27}},
        {"one point", {at(-1, -1)}, false, {0, 0, 1, 1}},
        {"clamped to the frame", {at(-3, -0.5f), at(5, 0)}, false, {0, 24, 100, 27}},
        // Halfway to the eye's plane a corner lands twice as far out.
        {"perspective", {at(0.25f, 0, 0.5f)}, false, {74, 49, 2, 2}},
        {"on the eye's plane", {at(0, 0), at(0.1f, 0.1f, 1)}, true, {0, 0, 100, 100}},
        {"behind the eye", {at(0, 0, 3)}, true, {0, 0, 100, 100}},
        {"not a number", {at(std::nanf(""), 0)}, true, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchPixelRect r = projectedBounds(c.corners, m, 100, 100, c.topRowFirst);
        EXPECT_EQ(r, c.expected) << r.x << " " << r.y << " " << r.width << " " << r.height;
    }
}

TEST(EngineProjectedDepth, NearestDepthOfTheCorners) {
    // Depth z / (1 - z) under the plain projection: z = 1/3 gives 0.5, z = 0.5 gives 1.
    const Float4x4 m = plainProjection();
    struct Case {
        const char* name;
        std::vector<LaunchVertex> corners;
        float expected;
    };
    const Case cases[] = {
        {"no corners", {}, 1},
        {"the nearest counts", {at(0, 0, 0.5f), at(0.3f, -0.2f, 1.0f / 3), at(1, 1, 0.4f)}, 0.5f},
        {"before the near plane", {at(0, 0, 0.5f), at(0, 0, -0.5f)}, 0},
        {"on the eye's plane", {at(0, 0, 0.5f), at(0, 0, 1)}, 0},
        {"behind the eye", {at(0, 0, 3)}, 0},
        {"not a number", {at(0, 0, 0.5f), at(0, 0, std::nanf(""))}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(nearestProjectedDepth(c.corners, m), c.expected, 1e-6f);
    }
}

TEST(EngineInsetOutline, ProjectionShrunkByAPixel) {
    const Float4x4 m = plainProjection();
    EXPECT_TRUE(insetOutline({}, m, 100, 100).empty());
    const std::vector<LaunchVertex> behind{at(0, 0), at(0.5f, 0), at(0, 0.5f), at(0, 0, 3)};
    EXPECT_TRUE(insetOutline(behind, m, 100, 100).empty());
    // Less than two pixels across: nothing is left.
    const std::vector<LaunchVertex> sliver{at(0, 0), at(0.5f, 0), at(0.5f, 0.03f), at(0, 0.03f)};
    EXPECT_TRUE(insetOutline(sliver, m, 100, 100).empty());

    // Columns 50...75 and rows 50...75 of 100 x 100 (and an interior point): a pixel in from each
    // side, 0.02 in normalised coordinates.
    const std::vector<LaunchVertex> square{at(0, 0),    at(0.5f, 0), at(0.5f, 0.5f),
                                           at(0, 0.5f), at(0.2f, 0.3f)};
    const std::vector<Float2> inset = insetOutline(square, m, 100, 100);
    ASSERT_EQ(inset.size(), 4u);
    float minX = 1, maxX = -1, minY = 1, maxY = -1, turns = 0;
    for (std::size_t i = 0; i < inset.size(); ++i) {
        const Float2 p = inset[i], q = inset[(i + 1) % 4], r = inset[(i + 2) % 4];
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        turns += (q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x) > 0;
    }
    EXPECT_NEAR(minX, 0.02f, 1e-6f);
    EXPECT_NEAR(maxX, 0.48f, 1e-6f);
    EXPECT_NEAR(minY, 0.02f, 1e-6f);
    EXPECT_NEAR(maxY, 0.48f, 1e-6f);
    EXPECT_EQ(turns, 4);  // counter-clockwise

    // A slanted side moves in along its normal by a pixel's extent in that direction.
    const std::vector<LaunchVertex> triangle{at(-0.5f, -0.5f), at(0.5f, -0.5f), at(-0.5f, 0.5f)};
    const std::vector<Float2> shrunk = insetOutline(triangle, m, 100, 100);
    ASSERT_EQ(shrunk.size(), 3u);
    for (const Float2 p : shrunk) {
        EXPECT_GE(p.x, -0.48f - 1e-6f);
        EXPECT_GE(p.y, -0.48f - 1e-6f);
        // Distance from the slanted side x + y = 0, which a pixel's extent along (1, 1) / sqrt 2
        // is 0.04 / sqrt 2 of.
        EXPECT_LE(p.x + p.y, -0.04f + 1e-5f);
    }
}

TEST(EngineProjectedHull, OutlineOfProjectedCornersGrownByAPixel) {
    const Float4x4 m = plainProjection();
    // Unbounded or missing outlines.
    EXPECT_TRUE(projectedHull({}, m, 100, 100).empty());
    const std::vector<LaunchVertex> behind{at(0, 0), at(0, 0, 3)};
    EXPECT_TRUE(projectedHull(behind, m, 100, 100).empty());
    const std::vector<LaunchVertex> nan{at(std::nanf(""), 0)};
    EXPECT_TRUE(projectedHull(nan, m, 100, 100).empty());

    // One point: the square one pixel (0.02 of a 100-pixel frame) around it, counter-clockwise.
    const std::vector<LaunchVertex> one{at(0.5f, 0.25f)};
    const std::vector<Float2> square = projectedHull(one, m, 100, 50);
    const std::vector<Float2> expected{
        {0.48f, 0.21f}, {0.52f, 0.21f}, {0.52f, 0.29f}, {0.48f, 0.29f}};
    ASSERT_EQ(square.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(square[i].x, expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(square[i].y, expected[i].y, 1e-6f) << i;
    }

    // Scattered points, some in perspective: all lie inside with a pixel to spare, interior points
    // and collinear ones are not corners, and the outline turns left at every corner.
    std::vector<LaunchVertex> cloud;
    for (int i = 0; i < 60; ++i)
        cloud.push_back(at(std::sin(i * 1.7f) * 0.8f, std::cos(i * 2.3f) * 0.6f, (i % 3) * 0.2f));
    cloud.push_back(at(0, 0));
    const std::vector<Float2> hull = projectedHull(cloud, m, 100, 100);
    ASSERT_GE(hull.size(), 3u);
    EXPECT_LT(hull.size(), 4 * cloud.size());
    const auto turn = [](Float2 o, Float2 a, Float2 b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    for (std::size_t i = 0; i < hull.size(); ++i)
        EXPECT_GT(turn(hull[i], hull[(i + 1) % hull.size()], hull[(i + 2) % hull.size()]), 0) << i;
    for (const LaunchVertex& v : cloud) {
        const Float4 c = m * Float4{v.position.x, v.position.y, v.position.z, 1};
        for (const Float2 d : {Float2{-0.0199f, -0.0199f}, Float2{0.0199f, 0.0199f}}) {
            const Float2 p{c.x / c.w + d.x, c.y / c.w + d.y};
            for (std::size_t i = 0; i < hull.size(); ++i)
                EXPECT_GE(turn(hull[i], hull[(i + 1) % hull.size()], p), -1e-6f);
        }
    }
}

// Every point of the faded floor disc beyond the near plane lands inside floorBounds, and where
// the plane does not cut the disc, the bounds reach little above those points.
TEST(EngineFloorBounds, HoldTheVisibleDiscAndLittleElse) {
    for (CameraChoreography move : CameraChoreography::allCases())
        for (float pitch : {-0.4f, 0.0f, 0.9f})
            for (float t : {0.1f, 0.55f}) {
                LaunchFrameSettings settings;
                settings.choreography = move;
                settings.orbitPitchOffset = pitch;
                settings.time = t;
                const Float4x4 m = makeLaunchUniforms(settings, 16.0f / 9.0f).viewProj;
                const int w = 320, h = 180;
                const LaunchPixelRect r = floorBounds(m, w, h, true);
                float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
                bool cut = false;
                for (int i = 0; i < 200; ++i)
                    for (int j = 0; j <= 40; ++j) {
                        const float a = 0.0314159f * i, d = kFloorFadeRadius * j / 40;
                        const Float4 c = m * Float4{d * std::cos(a), 0, d * std::sin(a), 1};
                        if (c.z < 0) {  // before the near plane
                            cut = true;
                            continue;
                        }
                        const float px = (c.x / c.w * 0.5f + 0.5f) * w;
                        const float py = (0.5f - c.y / c.w * 0.5f) * h;
                        if (px < 0 || px > w || py < 0 || py > h) continue;
                        x0 = std::min(x0, px);
                        x1 = std::max(x1, px);
                        y0 = std::min(y0, py);
                        y1 = std::max(y1, py);
                    }
                SCOPED_TRACE(std::string(move.rawValue()) + " " + std::to_string(pitch) + " " +
                             std::to_string(t));
                ASSERT_LE(x0, x1);
                EXPECT_LE(r.x, x0);
                EXPECT_GE(r.x + r.width, x1);
                EXPECT_LE(r.y, y0);
                EXPECT_GE(r.y + r.height, y1);
                // Where the near plane cuts the disc, points just beyond it may land anywhere.
                if (!cut) {
                    EXPECT_GE(r.y, y0 - 0.06f * h);
                }
            }
    // A projection that puts the whole plane y = 0 at clip z = -1, before the near plane.
    Float4x4 before = Float4x4::identity();
    before.columns[1] = {0, 0, 1, -1};
    before.columns[2] = {0, 1, 0, 0};
    before.columns[3] = {0, 0, -1, 1};
    EXPECT_TRUE(floorBounds(before, 100, 100, true).empty());
}

}  // namespace
