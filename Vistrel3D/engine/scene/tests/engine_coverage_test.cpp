// What projections cover on screen: rectangles, depths and outlines of projected corners.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchCoverage.h"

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
    const std::vector<LaunchVertex> square{at(0, 0), at(0.5f, 0), at(0.5f, 0.5f), at(0, 0.5f),
                                           at(0.2f, 0.3f)};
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
