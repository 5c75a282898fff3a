/*
 * Tests meshes, matrices, the node tree and flattening by measuring the geometry they produce.
 * Small vector helpers read the flat float streams, and expectWellFormed() builds on them to check
 * streams, indices, normals and winding. primitiveCases() pairs each shape with its expected
 * counts, bounds and an error function for its ideal surface, and one test runs the whole table.
 * The flatten tests put merged meshes through the same checks, where a mirrored part with unturned
 * triangles shows up as inward winding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

#include "governor/KytSceneNode.h"
#include "governor/KytScenePrimitives.h"

namespace {

using V = KytSceneVector3;
using M = KytSceneMatrix4;
constexpr float kPi = std::numbers::pi_v<float>;

// Steps through the flat stream by the source's own component count and fills a missing z with 0.
// In the two-component stream 0, 0, 1, 0, 0, 1, index 1 starts at float 2 and gives (1, 0, 0). The
// index is not checked, so callers must stay below vectorCount().
V at(const KytSceneGeometrySource& source, std::size_t i) {
    const float* p = source.data.data() + i * std::size_t(source.componentsPerVector);
    return {p[0], p[1], source.componentsPerVector > 2 ? p[2] : 0.0f};
}
V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Argument order sets the sign: x cross y is +z. So for a triangle a, b, c, crossing b - a with c
// - a points at a viewer who sees it counter-clockwise.
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V a) { return std::sqrt(dot(a, a)); }

// Checks every mesh invariant the renderer relies on: matching streams, whole triangles, indices
// in range, unit normals, and faces wound counter-clockwise seen from the side their normals face.
void expectWellFormed(const KytSceneGeometryData& data) {
    const auto* vertices = data.firstSource(KytSceneSourceSemantic::vertex);
    const auto* normals = data.firstSource(KytSceneSourceSemantic::normal);
    const auto* texcoords = data.firstSource(KytSceneSourceSemantic::texcoord);
    // A failed ASSERT returns from this helper but not from the test that called it, which carries
    // on with its own checks.
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(normals, nullptr);
    ASSERT_NE(texcoords, nullptr);
    const auto count = vertices->vectorCount();
    ASSERT_EQ(normals->vectorCount(), count);
    ASSERT_EQ(texcoords->vectorCount(), count);
    for (std::int64_t i = 0; i < count; ++i) {
        EXPECT_NEAR(length(at(*normals, std::size_t(i))), 1.0f, 1e-4f) << "normal " << i;
    }
    // Counts the triangles that were really tested for winding, so a mesh made of nothing but
    // slivers cannot pass.
    int facing = 0;
    for (const auto& element : data.elements) {
        ASSERT_EQ(element.indices.size() % 3, 0u);
        for (std::size_t t = 0; t < element.indices.size(); t += 3) {
            const auto a = element.indices[t], b = element.indices[t + 1],
                       c = element.indices[t + 2];
            // Has to come before the vertex reads below, because at() would read past the stream
            // on a bad index.
            ASSERT_LT(std::max({a, b, c}), count);
            // The length of this vector is twice the triangle's area, which is how slivers without
            // a usable direction are found.
            const V face = cross(sub(at(*vertices, b), at(*vertices, a)),
                                 sub(at(*vertices, c), at(*vertices, a)));
            if (length(face) < 1e-6f) continue;  // pole and apex slivers
            // Only the sign of the dot product matters, so the sum of the three normals does not
            // need to be normalised.
            const V shading = add(add(at(*normals, a), at(*normals, b)), at(*normals, c));
            EXPECT_GT(dot(face, shading), 0.0f) << "triangle " << t / 3 << " is wound inwards";
            ++facing;
        }
    }
    EXPECT_GT(facing, 0);
}

// One row of the primitive table. make builds a new shape on each call, and min and max are the
// corners of the box that the finished mesh should fill.
struct PrimitiveCase {
    const char* name;
    std::function<std::shared_ptr<KytSceneGeometry>()> make;
    std::size_t elementCount;
    std::int64_t vertexCount;  // -1: not pinned
    V min, max;
    // Distance of a vertex from the ideal surface.
    std::function<float(V)> surfaceError;
};

// Scales each axis so that the surface lies where the largest coordinate is 1, and returns a share
// of the half size rather than a length. With half sizes (1, 1.5, 2), the point (0.5, 1.5, 0)
// scales to (0.5, 1, 0) and has error 0. No half size may be zero.
float boxError(V p, V half) {
    return std::fabs(
        std::max({std::fabs(p.x) / half.x, std::fabs(p.y) / half.y, std::fabs(p.z) / half.z}) -
        1.0f);
}

// A rounded box is every point at distance r from an inner box that is r smaller on each side.
// With half sizes (1, 1.5, 2) and r 0.25, (1, 0, 0) clamps to (0.75, 0, 0), which is 0.25 away, so
// the error is 0. r must not exceed the smallest half size, or std::clamp gets crossed limits.
float roundedBoxError(V p, V half, float r) {
    const V inner{half.x - r, half.y - r, half.z - r};
    const V clamped{std::clamp(p.x, -inner.x, inner.x), std::clamp(p.y, -inner.y, inner.y),
                    std::clamp(p.z, -inner.z, inner.z)};
    return std::fabs(length(sub(p, clamped)) - r);
}

float revolvedError(V p, float top, float bottom, float height) {
    const float rho = std::hypot(p.x, p.z);
    const float t = (p.y + height / 2.0f) / height;
    const float side = std::fabs(rho - (bottom + (top - bottom) * t));
    // Cap vertices inside the rim, such as the centre, lie on the surface although they are far
    // from the side, so they have to be accepted separately.
    const bool onCapPlane = std::fabs(std::fabs(p.y) - height / 2.0f) < 1e-5f;
    const float capRadius = p.y > 0 ? top : bottom;
    return onCapPlane && rho <= capRadius + 1e-5f ? 0.0f : side;
}

// Counts are left as sums where they show the grid behind them: n segments need n + 1 lines of
// vertices, and faces do not share vertices, so that each keeps its own normals. The unit box with
// chamfer 5 expects the radius to be held to 0.5, half its edge, which leaves a sphere.
std::vector<PrimitiveCase> primitiveCases() {
    return {
        {"flat box",
         [] { return std::make_shared<KytSceneBox>(2.0f, 3.0f, 4.0f); },
         6,
         24,
         {-1, -1.5f, -2},
         {1, 1.5f, 2},
         [](V p) {
             return boxError(p, {1, 1.5f, 2});
         }},
        {"segmented box",
         [] {
             auto box = std::make_shared<KytSceneBox>(2.0f, 3.0f, 4.0f);
             // With 2, 3 and 4 segments the three face pairs have grids of 3 by 4, 5 by 4 and 3 by
             // 5 vertices: 2 * 47 = 94.
             box->setWidthSegmentCount(2);
             box->setHeightSegmentCount(3);
             box->setLengthSegmentCount(4);
             return box;
         },
         6,
         2 * (3 * 4 + 5 * 4 + 3 * 5),
         {-1, -1.5f, -2},
         {1, 1.5f, 2},
         [](V p) {
             return boxError(p, {1, 1.5f, 2});
         }},
        {"chamfered box",
         [] {
             auto box = std::make_shared<KytSceneBox>(2.0f, 3.0f, 4.0f, 0.25f);
             // Three chamfer segments give four lines of vertices at each end of a face, so a face
             // is 8 by 8 and the box has 384 vertices.
             box->setChamferSegmentCount(3);
             return box;
         },
         6,
         6 * 8 * 8,
         {-1, -1.5f, -2},
         {1, 1.5f, 2},
         [](V p) {
             return roundedBoxError(p, {1, 1.5f, 2}, 0.25f);
         }},
        {"box rounded to a sphere",
         [] { return std::make_shared<KytSceneBox>(1.0f, 1.0f, 1.0f, 5.0f); },
         6,
         -1,
         {-0.5f, -0.5f, -0.5f},
         {0.5f, 0.5f, 0.5f},
         [](V p) { return std::fabs(length(p) - 0.5f); }},
        {"sphere",
         [] {
             auto sphere = std::make_shared<KytSceneSphere>(2.0f);
             // Twelve segments around need 13 columns, as the seam is stored twice, and half as
             // many from pole to pole need 7 rows.
             sphere->setSegmentCount(12);
             return sphere;
         },
         1,
         13 * 7,
         {-2, -2, -2},
         {2, 2, 2},
         [](V p) { return std::fabs(length(p) - 2.0f); }},
        {"coarsest sphere",
         [] {
             auto sphere = std::make_shared<KytSceneSphere>(1.0f);
             // Two segments cannot enclose a volume, so the mesh is expected to use three around
             // and two from pole to pole: 4 by 3 vertices. Three directions 120 degrees apart
             // reach 0.866 to each side in x, and from -0.5 to 1 in z, which explains the uneven
             // bounds.
             sphere->setSegmentCount(2);
             return sphere;
         },
         1,
         4 * 3,
         {-0.866f, -1, -0.5f},
         {0.866f, 1, 1},
         [](V p) { return std::fabs(length(p) - 1.0f); }},
        {"cylinder",
         [] {
             auto cylinder = std::make_shared<KytSceneCylinder>(1.0f, 2.0f);
             // The side has 17 columns by 3 rows, and each cap has its own rim of 17 plus a
             // centre, 87 vertices in all.
             cylinder->setRadialSegmentCount(16);
             cylinder->setHeightSegmentCount(2);
             return cylinder;
         },
         3,
         17 * 3 + 2 * 18,
         {-1, -1, -1},
         {1, 1, 1},
         [](V p) { return revolvedError(p, 1, 1, 2); }},
        {"cone",
         [] {
             auto cone = std::make_shared<KytSceneCone>(0.0f, 1.0f, 2.0f);
             // A top radius of 0 leaves out the top cap, hence two elements instead of three. The
             // side still has a full row of 9 vertices at the apex, and the bottom cap adds 10.
             cone->setRadialSegmentCount(8);
             return cone;
         },
         2,
         9 * 2 + 10,
         {-1, -1, -1},
         {1, 1, 1},
         [](V p) { return revolvedError(p, 0, 1, 2); }},
        {"frustum",
         [] {
             auto cone = std::make_shared<KytSceneCone>(0.5f, 1.0f, 2.0f);
             // With both radii above zero the second cap is back: 18 side vertices and 10 for each
             // cap.
             cone->setRadialSegmentCount(8);
             return cone;
         },
         3,
         9 * 2 + 2 * 10,
         {-1, -1, -1},
         {1, 1, 1},
         [](V p) { return revolvedError(p, 0.5f, 1, 2); }},
        {"pyramid",
         [] { return std::make_shared<KytScenePyramid>(2.0f, 3.0f, 4.0f); },
         5,
         16,
         {-1, 0, -2},
         {1, 3, 2},
         [](V p) {
             // On the base, or on the side whose plane the point is nearest to.
             if (std::fabs(p.y) < 1e-6f) return 0.0f;
             // The cross-section shrinks evenly with height, from half sizes 1 and 2 at the base
             // to nothing at y 3. At y 1.5 shrink is 0.5, so a side vertex should have x at 0.5 or
             // z at 1 from the axis.
             const float shrink = 1.0f - p.y / 3.0f;
             return std::min(std::fabs(std::fabs(p.x) - shrink),
                             std::fabs(std::fabs(p.z) - 2 * shrink));
         }},
        {"plane",
         [] {
             auto plane = std::make_shared<KytScenePlane>(3.0f, 2.0f);
             // A grid of 3 by 2 segments has 4 by 3 vertices, all in the plane z = 0.
             plane->setWidthSegmentCount(3);
             plane->setHeightSegmentCount(2);
             return plane;
         },
         1,
         12,
         {-1.5f, -1, 0},
         {1.5f, 1, 0},
         [](V p) { return std::fabs(p.z); }},
    };
}

TEST(ScenePrimitives, BuildWellFormedMeshesOnTheirSurfaces) {
    for (const auto& c : primitiveCases()) {
        SCOPED_TRACE(c.name);
        const auto geometry = c.make();
        const auto data = geometry->data();
        expectWellFormed(*data);
        EXPECT_EQ(data->elements.size(), c.elementCount);
        const auto* vertices = data->firstSource(KytSceneSourceSemantic::vertex);
        if (c.vertexCount >= 0) {
            EXPECT_EQ(vertices->vectorCount(), c.vertexCount);
        }
        // The bounds start inside out, so the first vertex replaces both.
        V lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (std::int64_t i = 0; i < vertices->vectorCount(); ++i) {
            const V p = at(*vertices, std::size_t(i));
            EXPECT_LT(c.surfaceError(p), 1e-4f)
                << "vertex " << i << " at " << p.x << "," << p.y << "," << p.z;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        // The surface check alone would accept a mesh that covers just part of its shape; the
        // bounds show that it reaches the full size. The tolerance is wider here because 0.866 in
        // the table is a rounded value.
        for (int axis = 0; axis < 3; ++axis) {
            const float l[] = {lo.x, lo.y, lo.z}, h[] = {hi.x, hi.y, hi.z};
            const float el[] = {c.min.x, c.min.y, c.min.z}, eh[] = {c.max.x, c.max.y, c.max.z};
            EXPECT_NEAR(l[axis], el[axis], 0.01f) << "axis " << axis;
            EXPECT_NEAR(h[axis], eh[axis], 0.01f) << "axis " << axis;
        }
    }
}

TEST(ScenePrimitives, SettersKeepParametersMeaningful) {
    // Negative and NaN sizes both end up as 0. A plain comparison with zero would let NaN through,
    // because each ordered comparison with NaN is false.
    KytSceneBox box(-1.0f, NAN, 2.0f, -0.5f);
    EXPECT_EQ(box.width(), 0.0f);
    EXPECT_EQ(box.height(), 0.0f);
    EXPECT_EQ(box.chamferRadius(), 0.0f);
    box.setChamferSegmentCount(0);
    EXPECT_EQ(box.chamferSegmentCount(), 1);
    box.setLengthSegmentCount(-4);
    EXPECT_EQ(box.lengthSegmentCount(), 1);
    KytSceneSphere sphere;
    // The stored count is raised to 1 and no further, so building the mesh has to apply its own
    // larger minimum.
    sphere.setSegmentCount(-3);
    EXPECT_EQ(sphere.segmentCount(), 1);
    // Too few segments still build a closed shape.
    expectWellFormed(*sphere.data());
    KytSceneCylinder cylinder;
    cylinder.setRadialSegmentCount(1);
    expectWellFormed(*cylinder.data());
    // A size of zero builds a degenerate but valid mesh rather than failing.
    const auto flat = box.data();
    // Width and height are 0, so each triangle has no area and expectWellFormed() would find none
    // to test. Only the vertex count is compared: 6 faces of 4.
    EXPECT_EQ(flat->firstSource(KytSceneSourceSemantic::vertex)->vectorCount(), 24);
}

TEST(ScenePrimitives, RebuildAfterAParameterChanges) {
    auto vertexCount = [](const KytSceneGeometry& g) {
        return g.data()->firstSource(KytSceneSourceSemantic::vertex)->vectorCount();
    };
    auto maxX = [](const KytSceneGeometry& g) {
        // Keeping the mesh in a local holds it alive while v points into it.
        const auto data = g.data();
        const auto* v = data->firstSource(KytSceneSourceSemantic::vertex);
        float x = -1e9f;
        for (std::int64_t i = 0; i < v->vectorCount(); ++i)
            x = std::max(x, at(*v, std::size_t(i)).x);
        return x;
    };
    KytSceneBox box;
    const auto first = box.data();
    // Compares pointers, not contents, so an equal mesh built a second time would fail.
    EXPECT_EQ(box.data(), first) << "an unchanged primitive should not rebuild";
    box.setChamferRadius(0.1f);
    box.setChamferSegmentCount(2);
    // Two chamfer segments give three lines at each end of a face, so 6 faces of 6 by 6 vertices.
    EXPECT_EQ(vertexCount(box), 6 * 6 * 6);
    box.setWidth(4.0f);
    EXPECT_NEAR(maxX(box), 2.0f, 1e-6f);

    // A copy shares the built mesh until one of them changes.
    KytSceneBox copy = box;
    // Checking both boxes shows that the copy got a new mesh and that the original kept its width
    // of 4.
    copy.setWidth(1.0f);
    EXPECT_NEAR(maxX(copy), 0.5f, 1e-6f);
    EXPECT_NEAR(maxX(box), 2.0f, 1e-6f);

    KytSceneSphere sphere;
    sphere.setSegmentCount(4);
    // Four segments around give 5 columns, and two from pole to pole give 3 rows.
    EXPECT_EQ(vertexCount(sphere), 5 * 3);
    sphere.setRadius(3.0f);
    EXPECT_NEAR(maxX(sphere), 3.0f, 1e-5f);
}

TEST(ScenePrimitives, RefuseMeshesBeyondThirtyTwoBitIndices) {
    KytScenePlane plane;
    // The grid needs 65537 * 65537 = 4295098369 vertices, just over the 4294967296 that 32-bit
    // indices can tell apart. The setters accept the counts, and building the mesh is what throws.
    plane.setWidthSegmentCount(1 << 16);
    plane.setHeightSegmentCount(1 << 16);
    EXPECT_THROW(plane.data(), std::length_error);
}

TEST(SceneCustomGeometry, RejectsMalformedSources) {
    using S = KytSceneSourceSemantic;
    struct Case {
        const char* name;
        KytSceneGeometryData data;
    };
    // Each row lists sources as semantic, component count and floats, then elements as index
    // lists. A row is meant to break one rule: index 3 is one past the end of three vertices, for
    // example.
    const std::vector<Case> bad = {
        {"no components", {{{S::vertex, 0, {}}}, {}}},
        {"five components", {{{S::vertex, 5, {1, 2, 3, 4, 5}}}, {}}},
        {"partial vector", {{{S::vertex, 3, {1, 2, 3, 4}}}, {}}},
        {"partial normal", {{{S::vertex, 3, {0, 0, 0}}, {S::normal, 3, {0, 1}}}, {}}},
        {"partial triangle", {{{S::vertex, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}}}, {{{0, 1}}}}},
        {"index past the end", {{{S::vertex, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}}}, {{{0, 1, 3}}}}},
        {"triangles without vertices", {{{S::normal, 3, {0, 0, 1}}}, {{{0, 0, 0}}}}},
    };
    for (const auto& c : bad) {
        EXPECT_THROW(KytSceneCustomGeometry{c.data}, std::invalid_argument) << c.name;
    }
    // Shows what must stay allowed: two-component positions, a normal stream with no entries, and
    // an element without triangles.
    const KytSceneGeometryData good{{{S::vertex, 2, {0, 0, 1, 0, 0, 1}}, {S::normal, 3, {}}},
                                    {{{0, 1, 2}}, {}}};
    // The braces matter: with parentheses this statement would declare a variable named good
    // instead of building a geometry from it.
    EXPECT_NO_THROW(KytSceneCustomGeometry{good});
}

TEST(SceneNode, KeepsATreeWithoutCycles) {
    auto root = std::make_shared<KytSceneNode>();
    auto a = std::make_shared<KytSceneNode>();
    auto b = std::make_shared<KytSceneNode>();
    root->addChildNode(a);
    a->addChildNode(b);
    EXPECT_EQ(b->parent(), a.get());
    // root is the grandparent of b, so the check has to follow the whole chain of parents and not
    // just the direct one.
    EXPECT_THROW(b->addChildNode(root), std::invalid_argument);
    EXPECT_THROW(b->addChildNode(b), std::invalid_argument);
    EXPECT_THROW(root->addChildNode(nullptr), std::invalid_argument);

    // Re-parenting moves the node, it does not duplicate it.
    root->addChildNode(b);
    // b must leave its old parent's list as well as join the new one, or two parents would hold
    // it.
    EXPECT_TRUE(a->childNodes().empty());
    ASSERT_EQ(root->childNodes().size(), 2u);
    EXPECT_EQ(root->childNodes()[1], b);
    EXPECT_EQ(b->parent(), root.get());

    b->removeFromParentNode();
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(root->childNodes().size(), 1u);

    // A child outliving its parent forgets it.
    root.reset();
    // The local a still owns its node after root is gone, so a parent pointer that was not cleared
    // would point at freed memory.
    EXPECT_EQ(a->parent(), nullptr);
}

TEST(SceneMatrix, ComposesParentFirst) {
    const M parent = M::translation(10, 0, 0);
    const M local = M::rotation(kPi / 2, {0, 0, 1});
    // The right-hand matrix acts first: (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0).
    // The other order would give (0, 11, 0).
    const V p = (parent * local).transformPoint({1, 0, 0});
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    // The sign tells whether a transform mirrors: one negative factor makes 2 * -3 * 4 = -24.
    EXPECT_NEAR(M::scale(2, -3, 4).linearDeterminant(), -24.0f, 1e-5f);
    // Normals of a non-uniformly squashed surface tilt towards the squashed axis.
    const V n = M::scale(1, 0.5f, 1).transformNormal(V{1, 1, 0});
    // Normals scale by the inverse: (1, 1, 0) becomes (1, 2, 0), which is then brought to unit
    // length by dividing by the root of 5.
    EXPECT_NEAR(n.x, 1.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_NEAR(n.y, 2.0f / std::sqrt(5.0f), 1e-5f);
    // A scale with two zero axes has no inverse, and the result is a zero vector rather than NaN
    // or infinity.
    EXPECT_EQ(M::scale(0, 0, 1).transformNormal(V{1, 0, 0}), (V{0, 0, 0}));
}

std::vector<V> positionsOf(const KytSceneGeometry& geometry) {
    const auto data = geometry.data();
    const auto* source = data->firstSource(KytSceneSourceSemantic::vertex);
    std::vector<V> out;
    // A geometry without a vertex source gives an empty list, as the null check ends the loop
    // before the first read.
    for (std::int64_t i = 0; source && i < source->vectorCount(); ++i) {
        out.push_back(at(*source, std::size_t(i)));
    }
    return out;
}

TEST(SceneFlatten, MovesVerticesAndNormalsIntoTheClonesSpace) {
    auto sphere = std::make_shared<KytSceneSphere>(1.0f);
    sphere->setSegmentCount(8);
    auto root = std::make_shared<KytSceneNode>();
    root->transform = M::translation(100, 0, 0);  // kept on the clone, not baked in
    auto squashed = std::make_shared<KytSceneNode>(sphere);
    // The sphere is squashed about its own centre and then lifted by 5; the reverse order would
    // scale the offset as well.
    const M ellipsoid = M::translation(0, 5, 0) * M::scale(2, 1, 0.5f);
    squashed->transform = ellipsoid;
    root->addChildNode(squashed);

    const auto clone = root->flattenedClone();
    EXPECT_EQ(clone->transform, root->transform);
    EXPECT_TRUE(clone->childNodes().empty());
    ASSERT_NE(clone->geometry, nullptr);
    const auto data = clone->geometry->data();
    expectWellFormed(*data);
    const auto* vertices = data->firstSource(KytSceneSourceSemantic::vertex);
    const auto* normals = data->firstSource(KytSceneSourceSemantic::normal);
    const auto original = positionsOf(*sphere);
    // With a single part, the clone is expected to keep vertex count and order, which lets the
    // loop compare by index.
    ASSERT_EQ(vertices->vectorCount(), std::int64_t(original.size()));
    for (std::size_t i = 0; i < original.size(); ++i) {
        const V o = original[i];
        const V p = at(*vertices, i);
        EXPECT_NEAR(p.x, 2 * o.x, 1e-5f);
        EXPECT_NEAR(p.y, o.y + 5, 1e-5f);
        EXPECT_NEAR(p.z, 0.5f * o.z, 1e-5f);
        // The normal of the ellipsoid x^2/4 + y^2 + 4z^2 = 1 is its gradient.
        const V q{p.x, p.y - 5, p.z};
        // Half the true gradient (x/2, 2y, 8z), which is enough because only its direction is
        // used. The centre at y 5 was taken off first.
        const V gradient{q.x / 4, q.y, 4 * q.z};
        const V n = at(*normals, i);
        // For a unit normal this is the sine of the angle to the gradient. It is also 0 when the
        // two point opposite ways, so the sign is checked next.
        EXPECT_NEAR(length(cross(n, gradient)) / length(gradient), 0.0f, 1e-4f) << i;
        EXPECT_GT(dot(n, gradient), 0.0f) << i;
    }
}

TEST(SceneFlatten, MirroredPartsKeepTheirFrontFaces) {
    auto root = std::make_shared<KytSceneNode>();
    auto mirrored = std::make_shared<KytSceneNode>(std::make_shared<KytSceneBox>(1, 2, 3, 0.2f));
    // A negative x scale reverses the winding seen from outside, so flattening has to swap the
    // index order for this part.
    mirrored->transform = M::scale(-1, 1, 1) * M::rotation(0.7f, {0, 1, 0});
    root->addChildNode(mirrored);
    auto cone = std::make_shared<KytSceneNode>(std::make_shared<KytSceneCone>());
    // The factor -2 under the parent's -1 gives a positive determinant of 2, so looking at the
    // cone's own transform alone would turn its triangles wrongly.
    cone->transform = M::scale(1, -2, 1);
    mirrored->addChildNode(cone);  // mirrored twice: not mirrored at all
    const auto clone = root->flattenedClone();
    ASSERT_NE(clone->geometry, nullptr);
    expectWellFormed(*clone->geometry->data());
}

TEST(SceneFlatten, GroupsTrianglesByMaterialAndCopiesMaterials) {
    auto red = std::make_shared<KytSceneMaterial>();
    red->name = "red";
    red->isDoubleSided = true;
    auto blue = std::make_shared<KytSceneMaterial>();
    blue->name = "blue";
    auto box = std::make_shared<KytSceneBox>();  // 6 faces: red, blue, red, blue, red, blue
    box->materials = {red, blue};
    auto plane = std::make_shared<KytScenePlane>();  // 2 triangles, red
    plane->materials = {red};
    auto bare = std::make_shared<KytScenePyramid>();  // 6 triangles, default material

    auto root = std::make_shared<KytSceneNode>(box);
    root->addChildNode(std::make_shared<KytSceneNode>(bare));
    root->addChildNode(std::make_shared<KytSceneNode>(plane));
    const auto clone = root->flattenedClone();
    const auto& materials = clone->geometry->materials;
    const auto data = clone->geometry->data();
    ASSERT_EQ(materials.size(), 3u);
    ASSERT_EQ(data->elements.size(), 3u);
    EXPECT_EQ(*materials[0], *red);
    EXPECT_EQ(*materials[1], *blue);
    EXPECT_EQ(*materials[2], KytSceneMaterial{});
    // Red takes three box faces of 2 triangles and the plane's 2, so 8 triangles. Materials appear
    // in the order they are first met: the root's box brings red and blue, and the pyramid adds
    // the default.
    EXPECT_EQ(data->elements[0].indices.size(), 3u * (3 * 2 + 2));
    EXPECT_EQ(data->elements[1].indices.size(), 3u * (3 * 2));
    EXPECT_EQ(data->elements[2].indices.size(), 3u * 6);
    // Merging appends the vertices of box, pyramid and plane once each, although the box's faces
    // are split between two materials.
    EXPECT_EQ(data->firstSource(KytSceneSourceSemantic::vertex)->vectorCount(), 24 + 16 + 4);

    // Equal values above do not prove separate objects, so one side is changed and the other
    // looked at.
    materials[0]->isDoubleSided = false;
    EXPECT_TRUE(red->isDoubleSided) << "the clone shares a material with its source";
}

TEST(SceneFlatten, SubtreesWithoutVerticesGiveNoGeometry) {
    using S = KytSceneSourceSemantic;
    auto root = std::make_shared<KytSceneNode>();
    root->name = "empty";
    root->castsShadow = false;
    root->categoryBitMask = 0x40;
    // The three children cover a node without geometry, a geometry with normals but no positions,
    // and a vertex stream of length zero.
    root->addChildNode(std::make_shared<KytSceneNode>());
    root->addChildNode(std::make_shared<KytSceneNode>(std::make_shared<KytSceneCustomGeometry>(
        KytSceneGeometryData{{{S::normal, 3, {0, 0, 1}}}, {}})));
    root->addChildNode(std::make_shared<KytSceneNode>(
        std::make_shared<KytSceneCustomGeometry>(KytSceneGeometryData{{{S::vertex, 3, {}}}, {}})));
    const auto clone = root->flattenedClone();
    EXPECT_EQ(clone->geometry, nullptr);
    EXPECT_EQ(clone->name, "empty");
    EXPECT_FALSE(clone->castsShadow);
    EXPECT_EQ(clone->categoryBitMask, 0x40u);
    // Flattening must leave the source tree as it was.
    EXPECT_EQ(root->childNodes().size(), 3u);
}

TEST(SceneFlatten, DropsStreamsThatNotEveryPartHas) {
    using S = KytSceneSourceSemantic;
    // Two-component vertices sit in the z = 0 plane; this part has no normals.
    auto custom = std::make_shared<KytSceneCustomGeometry>(KytSceneGeometryData{
        {{S::vertex, 2, {0, 0, 1, 0, 0, 1}}, {S::texcoord, 2, {0, 0, 1, 0, 0, 1}}}, {{{0, 1, 2}}}});
    auto root = std::make_shared<KytSceneNode>(custom);
    auto child = std::make_shared<KytSceneNode>(std::make_shared<KytScenePlane>());
    child->transform = M::translation(0, 0, 3);
    root->addChildNode(child);
    // The clone is a temporary that is gone after this statement; data keeps the mesh alive for
    // the checks below.
    const auto data = root->flattenedClone()->geometry->data();
    // A merged stream needs an entry for each vertex. The custom part has no normals, so the
    // plane's are dropped, while texture coordinates exist in both parts and add up to 3 + 4 = 7.
    EXPECT_EQ(data->firstSource(S::normal), nullptr);
    ASSERT_NE(data->firstSource(S::texcoord), nullptr);
    EXPECT_EQ(data->firstSource(S::texcoord)->vectorCount(), 7);
    const auto* vertices = data->firstSource(S::vertex);
    EXPECT_EQ(at(*vertices, 1), (V{1, 0, 0}));
    // Index 3 is the plane's first vertex, right after the three of the root's own part, and it
    // carries the child's offset.
    EXPECT_EQ(at(*vertices, 3).z, 3.0f);
}

}  // namespace
