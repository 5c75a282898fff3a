/*
 * Checks geometry built on the CPU: single boxes, the device rigs assembled from them, the
 * trimming of covered faces, the floor octagons and the outlines of projected boxes. The tests
 * share one layout, 24 vertices and 36 indices per box with the faces in a fixed order, so corner
 * k of face f of box b is vertex 24 * b + 4 * f + k. The first test pins that order and later ones
 * index by it, so changing it breaks them together. Trimming is judged by casting the same rays
 * into a mesh before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchCoverage.h"
#include "engine/scene/LaunchGeometry.h"

namespace {

using vistrel::Float3;

// The tolerance is absolute and applies to x, y and z separately; 1e-6 is about eight float steps
// just above 1, which suits unit normals and positions of that size.
void expectNear(Float3 actual, Float3 expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

struct Mesh {
    std::vector<LaunchVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Builds one box centred on the origin in a new mesh, so its vertices and indices both count from
// 0. The texture size affects uv only when screen is set.
Mesh box(Float3 size, float tilt, float yaw, bool screen, int texW, int texH, float tag = 0) {
    Mesh m;
    vistrel::appendBox({0, 0, 0}, size, tilt, yaw, {0.5f, 0.5f, 0.5f}, tag, 0.3f, screen,
                       m.vertices, m.indices, texW, texH);
    return m;
}

TEST(EngineAppendBox, FrontFaceCornersNormalsAndIndices) {
    const Mesh m = box({2, 1, 0.5f}, 0, 0, false, 256, 160);
    ASSERT_EQ(m.vertices.size(), 24u);
    ASSERT_EQ(m.indices.size(), 36u);
    // Half the size on each axis, counter-clockwise as seen from +z, starting at the lower left.
    // The three sizes differ, so swapped axes would show.
    const Float3 front[] = {
        {-1, -0.5f, 0.25f}, {1, -0.5f, 0.25f}, {1, 0.5f, 0.25f}, {-1, 0.5f, 0.25f}};
    for (int i = 0; i < 4; ++i) {
        expectNear(m.vertices[i].position, front[i]);
        expectNear(m.vertices[i].normal, {0, 0, 1});
    }
    // A face is two triangles, 0 1 2 and 0 2 3, sharing the diagonal from corner 0 to corner 2;
    // the next face repeats the pattern four higher.
    const std::vector<std::uint32_t> firstFaces(m.indices.begin(), m.indices.begin() + 12);
    EXPECT_EQ(firstFaces, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // Face normals in emission order.
    const Float3 normals[] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // The first corner of a face stands for the whole face: f * 4 steps over its four vertices.
    for (int f = 0; f < 6; ++f) expectNear(m.vertices[f * 4].normal, normals[f]);
}

TEST(EngineAppendBox, AppendsAfterExistingVertices) {
    Mesh m = box({1, 1, 1}, 0, 0, false, 1, 1);
    vistrel::appendBox({3, 0, 0}, {1, 1, 1}, 0, 0, {1, 1, 1}, 1, 0.5f, false, m.vertices, m.indices,
                       1, 1);
    // Two boxes of 36 indices. The second box's are offset by the 24 vertices already in the list;
    // without that offset they would draw the first box again.
    ASSERT_EQ(m.indices.size(), 72u);
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin() + 36, m.indices.begin() + 42),
              (std::vector<std::uint32_t>{24, 25, 26, 24, 26, 27}));
    // The last face starts at 20 within its box and ends on its corner 3, so the last index is 24
    // + 20 + 3 = 47.
    EXPECT_EQ(m.indices.back(), 47u);
}

// Aspect fill covers the whole face and crops the picture on one axis, equally at both ends. The
// visible share is the smaller aspect divided by the larger.
TEST(EngineAppendBox, ScreenTextureRectangleIsAnAspectFill) {
    struct Case {
        Float3 size;
        int texW, texH;
        float uMin, uMax, vMin, vMax;
    };
    // First row: the face is 2.34 / 1.44 = 1.625 and the picture 1.6, so the full width shows and
    // 1.6 / 1.625 = 0.984615 of the height, leaving 0.0076923 off each end. Second row: the
    // picture is 1.7778, wider than the face, so 1.625 / 1.7778 = 0.9140625 of its width shows and
    // u starts at 0.0429688.
    const Case cases[] = {
        {{2.34f, 1.44f, 0.01f}, 1600, 1000, 0, 1, 0.0076923f, 0.9923077f},
        {{2.34f, 1.44f, 0.01f}, 1920, 1080, 0.0429688f, 0.9570312f, 0, 1},
        {{0.7f, 1.46f, 0.008f}, 1600, 1000, 0.3501712f, 0.6498288f, 0, 1},
        {{1.85f, 1.15f, 0.1f}, 1600, 1000, 0, 1, 0.0027027f, 0.9972973f},
        {{1.6f, 1.0f, 0.1f}, 1600, 1000, 0, 1, 0, 1},  // equal aspects
        // Artwork aspect floored at 0.1: 64 x 2048 behaves as 0.1 (face 1.0).
        {{1, 1, 1}, 64, 2048, 0, 1, 0.45f, 0.55f},
        // Height 0 counts as 1: aspect 64, face 1.
        {{1, 1, 1}, 64, 0, 0.4921875f, 0.5078125f, 0, 1},
        // size.y below 0.01 uses 0.01: face aspect 100 against 1.
        {{1, 0.001f, 1}, 100, 100, 0, 1, 0.495f, 0.505f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.size.x << "x" << c.size.y << " tex " << c.texW << "x" << c.texH);
        const Mesh m = box(c.size, 0, 0, true, c.texW, c.texH);
        // Vertices carry (uMin, vMax), (uMax, vMax), (uMax, vMin), (uMin, vMin) on every face.
        for (int face = 0; face < 6; ++face) {
            // Corners 0 and 3 are the left edge, 0 and 1 the bottom. v grows downwards in the
            // picture, so the bottom corners carry vMax.
            const LaunchVertex* v = &m.vertices[face * 4];
            EXPECT_NEAR(v[0].uv.x, c.uMin, 2e-6);
            EXPECT_NEAR(v[0].uv.y, c.vMax, 2e-6);
            EXPECT_NEAR(v[1].uv.x, c.uMax, 2e-6);
            EXPECT_NEAR(v[2].uv.y, c.vMin, 2e-6);
            EXPECT_NEAR(v[3].uv.x, c.uMin, 2e-6);
        }
    }
}

TEST(EngineAppendBox, WithoutScreenTheRectangleIsFull) {
    // The same size and texture would be cropped with the screen flag set, so a full 0 to 1
    // rectangle shows that the flag decides.
    const Mesh m = box({2.34f, 1.44f, 0.01f}, 0, 0, false, 1600, 1000);
    EXPECT_EQ(m.vertices[0].uv, (vistrel::Float2{0, 1}));
    EXPECT_EQ(m.vertices[2].uv, (vistrel::Float2{1, 0}));
}

TEST(EngineAppendBox, ScreenFlagTagsOnlyTheFrontFace) {
    const Mesh screen = box({1, 1, 1}, 0, 0, true, 1, 1, 1);
    // The tag passed in is 1, so the front's 2 can come only from the screen flag, and the other
    // 20 vertices must keep the caller's value.
    for (int v = 0; v < 24; ++v) EXPECT_EQ(screen.vertices[v].matTag, v < 4 ? 2.0f : 1.0f) << v;
    const Mesh plain = box({1, 1, 1}, 0, 0, false, 1, 1, 1);
    for (const LaunchVertex& v : plain.vertices) EXPECT_EQ(v.matTag, 1.0f);
}

TEST(EngineAppendBox, RotatedNormalsStayUnitLength) {
    const Mesh tilted = box({1, 1, 1}, -0.18f, 0, false, 1, 1);
    // A negative tilt turns the front upwards: (0, 0, 1) becomes (0, sin 0.18, cos 0.18) = (0,
    // 0.17903, 0.98384).
    expectNear(tilted.vertices[0].normal, {0, 0.1790296f, 0.9838437f}, 1e-6f);
    // Unequal sides with both rotations: a normal that was scaled along with the box would lose
    // its unit length here.
    const Mesh both = box({0.3f, 2, 1.2f}, -0.06f, -0.24f, true, 640, 480);
    for (const LaunchVertex& v : both.vertices) EXPECT_NEAR(vistrel::length(v.normal), 1.0f, 1e-6);
    // Positive yaw turns the front towards +x.
    const Mesh yawed = box({1, 1, 1}, 0, 0.3f, false, 1, 1);
    // sin 0.3 is 0.2955, just above the bound; a yaw of the opposite sign would give a negative x.
    EXPECT_GT(yawed.vertices[0].normal.x, 0.29f);
}

TEST(EngineRigMesh, CountsPerRig) {
    struct Case {
        LaunchDeviceRig rig;
        std::size_t boxes;
    };
    const Case cases[] = {{LaunchDeviceRig::dualEcosystem, 7}, {LaunchDeviceRig::macBookPro16, 4},
                          {LaunchDeviceRig::iPhone17Pro, 3},   {LaunchDeviceRig::iPadProOLED, 3},
                          {LaunchDeviceRig::retailBox, 1},     {LaunchDeviceRig::heroPedestal, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rig.rawValue());
        const LaunchDeviceMesh mesh = vistrel::buildRigMesh(c.rig, 256, 160);
        EXPECT_EQ(mesh.vertices.size(), 24 * c.boxes);
        EXPECT_EQ(mesh.deviceIndexCount(), static_cast<std::int64_t>(36 * c.boxes));
        // Pins the vertex at 80 bytes along with the count, so a field added to or removed from
        // LaunchVertex fails here unless the size stays the same.
        EXPECT_EQ(mesh.vertices.size() * sizeof(LaunchVertex), 24 * 80 * c.boxes);
        EXPECT_EQ(mesh.indices.size() * sizeof(std::uint32_t), 36 * 4 * c.boxes);
        // Each box's indices start at 24 times its position.
        for (std::size_t b = 0; b < c.boxes; ++b) EXPECT_EQ(mesh.indices[b * 36], 24 * b);
    }
}

TEST(EngineRigMesh, MacBookDisplayIsTheOnlyScreenGlass) {
    const LaunchDeviceMesh mesh = vistrel::buildRigMesh(LaunchDeviceRig::macBookPro16, 1600, 1000);
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        // Box 3 starts at vertex 3 * 24 = 72, and its front face is the first four vertices, 72 to
        // 75.
        const bool screen = v >= 72 && v <= 75;
        EXPECT_EQ(mesh.vertices[v].matTag == 2.0f, screen) << v;
    }
    // Lower left, lower right and upper right corners of the display. The values are those of the
    // 2.34 x 1.44 face with a 1.6 picture in the aspect-fill table.
    EXPECT_NEAR(mesh.vertices[72].uv.x, 0.0f, 1e-7);
    EXPECT_NEAR(mesh.vertices[73].uv.x, 1.0f, 1e-7);
    EXPECT_NEAR(mesh.vertices[72].uv.y, 0.9923077f, 1e-6);
    EXPECT_NEAR(mesh.vertices[74].uv.y, 0.0076923f, 1e-6);
    // The lid leans away from the viewer: its top face normal is its local up direction.
    const LaunchVertex& lidTop = mesh.vertices[2 * 24 + 4 * 4];
    // Box 2 is the lid and face 4 its top. The tilt of -0.18 turns (0, 1, 0) into (0, cos 0.18,
    // -sin 0.18), which points slightly away from +z.
    expectNear(lidTop.normal, {0, 0.9838437f, -0.1790296f});
}

TEST(EngineRigMesh, PedestalPanelAndPhoneLean) {
    const LaunchDeviceMesh pedestal =
        vistrel::buildRigMesh(LaunchDeviceRig::heroPedestal, 1600, 1000);
    // The panel is box 1, so its front starts at vertex 24. A 1.85 x 1.15 face is 1.6087 wide per
    // unit of height, so a 1.6 picture loses 0.0027027 at the top and at the bottom.
    EXPECT_NEAR(pedestal.vertices[24].uv.y, 0.9972973f, 1e-6);
    EXPECT_NEAR(pedestal.vertices[26].uv.y, 0.0027027f, 1e-6);
    // The panel floats above the plinth.
    EXPECT_NEAR(pedestal.vertices[24].position.y, 0.475f, 1e-6);
    const LaunchDeviceMesh phone = vistrel::buildRigMesh(LaunchDeviceRig::iPhone17Pro, 256, 160);
    // The phone is tilted by -0.06: sin 0.06 = 0.05996 and cos 0.06 = 0.99820.
    expectNear(phone.vertices[0].normal, {0, 0.0599640f, 0.9982005f});
    const LaunchDeviceMesh box = vistrel::buildRigMesh(LaunchDeviceRig::retailBox, 256, 160);
    float lowest = 1;
    for (const LaunchVertex& v : box.vertices) lowest = std::min(lowest, v.position.y);
    // The lowest vertex lies at y = 0, so the box stands on the floor plane instead of being
    // centred on it.
    EXPECT_NEAR(lowest, 0.0f, 1e-6);
}

TEST(EngineRigMesh, ArtworkProportionsChangeOnlyScreenCoordinates) {
    const LaunchDeviceMesh a = vistrel::buildRigMesh(LaunchDeviceRig::dualEcosystem, 1600, 1000);
    // Built twice from the same input: the exact comparisons of a and b below demand that building
    // a rig is repeatable to the last bit.
    const LaunchDeviceMesh b = vistrel::buildRigMesh(LaunchDeviceRig::dualEcosystem, 1600, 1000);
    const LaunchDeviceMesh c = vistrel::buildRigMesh(LaunchDeviceRig::dualEcosystem, 500, 1000);
    ASSERT_EQ(a.vertices.size(), 168u);
    EXPECT_EQ(a.indices, c.indices);
    // Boxes 3 and 5 are the rig's two displays. The integer division turns a vertex number into
    // its box number, so 72 to 95 give 3.
    const auto screenBox = [](std::size_t v) { return v / 24 == 3 || v / 24 == 5; };
    for (std::size_t v = 0; v < a.vertices.size(); ++v) {
        EXPECT_EQ(a.vertices[v].position, b.vertices[v].position);
        EXPECT_EQ(a.vertices[v].uv, b.vertices[v].uv);
        EXPECT_EQ(a.vertices[v].position, c.vertices[v].position);
        EXPECT_EQ(a.vertices[v].normal, c.vertices[v].normal);
        if (!screenBox(v)) {
            EXPECT_EQ(a.vertices[v].uv, c.vertices[v].uv) << v;
        }
    }
    // Guards against a pass with nothing tested: the 0.5 picture must really crop the display
    // differently from the 1.6 one.
    EXPECT_NE(a.vertices[3 * 24].uv, c.vertices[3 * 24].uv);
}

}  // namespace

namespace {

// The nearest front-facing triangle a ray meets, as the GPU draws with back faces culled.
struct Hit {
    // Infinity lets the first triangle met win the comparison. The value is a distance when the
    // ray direction has unit length, as the caller here makes it.
    float t = std::numeric_limits<float>::infinity();
    // Null means the ray met nothing. Otherwise it points into the mesh given to castRay and is
    // valid while that mesh lives unchanged.
    const LaunchVertex* vertex = nullptr;
    float cosine = 0;  // between the ray and the face's normal
};

// Tries the triangles in turn with the Möller-Trumbore test and keeps the nearest hit. The vertex
// it returns is the triangle's first corner, enough to read values that are constant over a face.
Hit castRay(const LaunchDeviceMesh& mesh, Float3 origin, Float3 dir) {
    Hit hit;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const LaunchVertex& a = mesh.vertices[mesh.indices[i]];
        const Float3 e1 = mesh.vertices[mesh.indices[i + 1]].position - a.position;
        const Float3 e2 = mesh.vertices[mesh.indices[i + 2]].position - a.position;
        const Float3 n = vistrel::cross(e1, e2);
        const float facing = vistrel::dot(n, dir);
        // Drops back faces and edge-on triangles. det below equals -facing, so it is positive from
        // here on and the divisions by it are defined.
        if (facing >= 0) continue;
        const Float3 p = vistrel::cross(dir, e2);
        const float det = vistrel::dot(e1, p);
        const Float3 s = origin - a.position;
        const float u = vistrel::dot(s, p) / det;
        const Float3 q = vistrel::cross(s, e1);
        const float v = vistrel::dot(dir, q) / det;
        const float t = vistrel::dot(e2, q) / det;
        // u and v may be exactly 0 and their sum exactly 1, so a ray through a face's diagonal
        // still hits. Points behind the origin are dropped, and on equal distance the earlier
        // triangle stays.
        if (u < 0 || v < 0 || u + v > 1 || t <= 0 || t >= hit.t) continue;
        hit = {t, &a, -facing / vistrel::length(n)};
    }
    return hit;
}

// Sums half the length of the edges' cross product over the triangles. Faces hidden inside other
// boxes count too, which is what makes trimming measurable.
float surfaceArea(const LaunchDeviceMesh& mesh) {
    float area = 0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Float3 a = mesh.vertices[mesh.indices[i]].position;
        area +=
            0.5f * vistrel::length(vistrel::cross(mesh.vertices[mesh.indices[i + 1]].position - a,
                                                  mesh.vertices[mesh.indices[i + 2]].position - a));
    }
    return area;
}

TEST(EngineTrimCoveredFaces, FramesOnlyFacesThatAnotherBoxCovers) {
    struct Case {
        LaunchDeviceRig rig;
        std::size_t trimmedFaces;
    };
    // Keyboards on decks, screens on lids and on phone and tablet bodies, the phone's camera island
    // on its screen; the box and the pedestal's floating panel cover nothing.
    const Case cases[] = {{LaunchDeviceRig::dualEcosystem, 4}, {LaunchDeviceRig::macBookPro16, 2},
                          {LaunchDeviceRig::iPhone17Pro, 2},   {LaunchDeviceRig::iPadProOLED, 1},
                          {LaunchDeviceRig::retailBox, 0},     {LaunchDeviceRig::heroPedestal, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rig.rawValue());
        const LaunchDeviceMesh mesh = vistrel::buildRigMesh(c.rig, 1600, 1000);
        const LaunchDeviceMesh trimmed = vistrel::trimCoveredFaces(mesh);
        // A framed face: six more triangles and four inner corners.
        EXPECT_EQ(trimmed.vertices.size(), mesh.vertices.size() + 4 * c.trimmedFaces);
        // For dualEcosystem that is 168 + 16 = 184 vertices and 252 + 72 = 324 indices.
        EXPECT_EQ(trimmed.indices.size(), mesh.indices.size() + 18 * c.trimmedFaces);
        // The original vertices must keep their places at the front, with the inner corners
        // appended behind them, so numbers into the old mesh still hold in the new one.
        EXPECT_TRUE(std::equal(mesh.vertices.begin(), mesh.vertices.end(), trimmed.vertices.begin(),
                               [](const LaunchVertex& a, const LaunchVertex& b) {
                                   return a.position == b.position && a.uv == b.uv;
                               }));
        if (c.trimmedFaces == 0) {
            EXPECT_EQ(trimmed.indices, mesh.indices);
        }
    }
    // Most of the laptop's lid front and deck top are gone.
    const LaunchDeviceMesh mac = vistrel::buildRigMesh(LaunchDeviceRig::macBookPro16, 1600, 1000);
    // At least 2.8 square units must go, which a trim that merely re-cut the faces without opening
    // a hole could not reach.
    EXPECT_LT(surfaceArea(vistrel::trimCoveredFaces(mac)), surfaceArea(mac) - 2.0f * 1.4f);
}

// From viewpoints all around each rig, every ray meets the same surface at the same place in both
// meshes. Rays that graze a face at more than 88 degrees are left out: only they could look
// through a floating screen's gap into a frame's hole.
TEST(EngineTrimCoveredFaces, EveryViewpointSeesTheSameSurface) {
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
        SCOPED_TRACE(rig.rawValue());
        const LaunchDeviceMesh mesh = vistrel::buildRigMesh(rig, 1600, 1000);
        const LaunchDeviceMesh trimmed = vistrel::trimCoveredFaces(mesh);
        int compared = 0;
        for (int az = 0; az < 12; ++az)
            for (float elevation : {-0.3f, 0.05f, 0.4f, 1.1f}) {
                // Twelve directions 30 degrees apart, shifted by 0.1 radian so that the eye does
                // not look straight along an axis of the rig.
                const float a = az * 0.5236f + 0.1f;
                // The eye is on a sphere of radius 4.5 around (0, 0.8, 0). The elevation of -0.3
                // puts it at y = -0.53, below the floor, so undersides are seen too.
                const Float3 eye{4.5f * std::cos(elevation) * std::sin(a),
                                 0.8f + 4.5f * std::sin(elevation),
                                 4.5f * std::cos(elevation) * std::cos(a)};
                for (int i = 0; i < 24; ++i)
                    for (int j = 0; j < 24; ++j) {
                        // A 24 x 24 grid over the rig's width and height; the depth runs from -0.8
                        // to 0.6 with the column, so the rays do not all aim at one plane.
                        const Float3 target{-1.6f + 3.2f * i / 23, 2.2f * j / 23,
                                            -0.8f + 0.2f * (i % 8)};
                        const Float3 dir = vistrel::normalize(target - eye);
                        const Hit before = castRay(mesh, eye, dir);
                        // cos 88 degrees is 0.0349. The limit uses the hit on the untrimmed mesh,
                        // so a changed trim cannot alter which rays are compared.
                        if (!before.vertex || before.cosine < 0.035f) continue;
                        const Hit after = castRay(trimmed, eye, dir);
                        ASSERT_NE(after.vertex, nullptr)
                            << az << " " << elevation << " " << i << " " << j;
                        EXPECT_NEAR(after.t, before.t, 1e-4f);
                        EXPECT_EQ(after.vertex->normal, before.vertex->normal);
                        EXPECT_EQ(after.vertex->color, before.vertex->color);
                        EXPECT_EQ(after.vertex->matTag, before.vertex->matTag);
                        ++compared;
                    }
            }
        // Of 12 * 4 * 576 = 27648 rays, enough must hit for the comparison to mean something.
        EXPECT_GT(compared, 1000);
    }
}

TEST(EngineTrimCoveredFaces, OtherMeshesComeBackUnchanged) {
    LaunchDeviceMesh mesh = vistrel::buildRigMesh(LaunchDeviceRig::macBookPro16, 1600, 1000);
    // Removing one triangle leaves 141 indices for 96 vertices, no longer 36 for each 24, so the
    // mesh cannot be read as a list of boxes.
    mesh.indices.pop_back();
    mesh.indices.pop_back();
    mesh.indices.pop_back();
    EXPECT_EQ(vistrel::trimCoveredFaces(mesh).indices, mesh.indices);
    EXPECT_TRUE(vistrel::trimCoveredFaces(LaunchDeviceMesh{}).indices.empty());
}

}  // namespace

// Every point of the floor up to the faded rim lies in exactly one triangle; those nearer than the
// contact shadow's edge lie in the inner part.
TEST(EngineFloorOctagons, PartsTileTheFadedDiscOnce) {
    // An octagon around a circle of radius r has its corners at r / cos 22.5 degrees, about 1.082
    // r; the last check bounds the corners by that.
    const vistrel::LaunchFloorOctagons mesh = vistrel::floorOctagons();
    using Mesh = vistrel::LaunchFloorOctagons;
    for (const Float3& p : mesh.positions) EXPECT_EQ(p.y, 0);
    const auto inside = [&](int first, float x, float z) {
        const auto cross = [](Float3 a, Float3 b, float x, float z) {
            return (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
        };
        const Float3 a = mesh.positions[mesh.indices[first]];
        const Float3 b = mesh.positions[mesh.indices[first + 1]];
        const Float3 c = mesh.positions[mesh.indices[first + 2]];
        const float d0 = cross(a, b, x, z), d1 = cross(b, c, x, z), d2 = cross(c, a, x, z);
        // Three equal signs mean inside, whichever way the triangle winds. A point on an edge
        // gives 0 and counts as outside.
        return (d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0);
    };
    for (int i = 0; i < 60; ++i) {
        for (int j = 1; j < 50; ++j) {
            // Points in 49 rings on 60 rays, none of them on an edge.
            const float angle = 0.1047f * static_cast<float>(i) + 0.013f;
            const float r = vistrel::kFloorFadeRadius * static_cast<float>(j) / 50;
            const float x = r * std::cos(angle), z = r * std::sin(angle);
            int inner = 0, outer = 0;
            for (int t = 0; t < Mesh::kIndexCount; t += 3)
                if (inside(t, x, z)) ++(t < Mesh::kInnerIndexCount ? inner : outer);
            // A sum of 0 is a gap in the floor, 2 an overlap that would be drawn twice.
            ASSERT_EQ(inner + outer, 1) << x << " " << z;
            if (r < vistrel::kFloorShadowRadius) {
                EXPECT_EQ(inner, 1) << x << " " << z;
            }
        }
    }
    // Nothing beyond the octagon around the rim.
    for (const Float3& p : mesh.positions)
        EXPECT_LT(std::hypot(p.x, p.z), vistrel::kFloorFadeRadius / std::cos(0.3927f) + 1e-4f);
}

// Per-box outlines: a box mesh gives one per box, the same as that box's own projection; any
// other mesh, or a box reaching behind the eye, gives none.
TEST(EngineBoxOutlines, OnePerBoxOfABoxMesh) {
    vistrel::Float4x4 m = vistrel::Float4x4::identity();
    m.columns[2] = {0, 0, 1, -1};  // depth z / (1 - z): the eye's plane at z = 1
    m.columns[3] = {0, 0, 0, 1};
    // One unit is 100 pixels across at z = 0, so the first box is about 30 pixels wide and the
    // second about one.
    LaunchDeviceMesh mesh;
    vistrel::appendBox({-0.4f, 0, 0}, {0.3f, 0.3f, 0.1f}, 0, 0, {0.5f, 0.5f, 0.5f}, 0, 0.3f, false,
                       mesh.vertices, mesh.indices, 0, 0);
    vistrel::appendBox({0.4f, 0.1f, 0}, {0.01f, 0.4f, 0.01f}, 0, 0, {0.5f, 0.5f, 0.5f}, 0, 0.3f,
                       false, mesh.vertices, mesh.indices, 0, 0);
    // One builder and one outline list for every call, as the encoder keeps them from frame to
    // frame: each call's result must not depend on what the buffers held before.
    vistrel::LaunchOutlineBuilder builder;
    vistrel::LaunchOutlines outlines;
    const auto boxes = [&](const LaunchDeviceMesh& of) {
        builder.boxOutlines(of, m, 200, 100, outlines);
        return outlines.size();
    };
    const auto covered = [&](const LaunchDeviceMesh& of) {
        builder.coveredOutlines(of, m, 200, 100, outlines);
        return outlines.size();
    };
    // Compares the lengths as well as the points, exactly: a reused builder has to repeat the
    // arithmetic of a new one.
    const auto same = [](std::span<const vistrel::Float2> a,
                         const std::vector<vistrel::Float2>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    std::vector<vistrel::Float2> own;
    ASSERT_EQ(boxes(mesh), 2u);
    // A new builder given the second box's 24 vertices alone provides the reference, free of
    // whatever the shared builder holds.
    vistrel::LaunchOutlineBuilder().projectedHull(std::span(mesh.vertices).subspan(24, 24), m, 200,
                                                  100, own);
    EXPECT_TRUE(same(outlines[1], own));
    // The second box is under two pixels wide: no pixel has every sample on it.
    ASSERT_EQ(covered(mesh), 1u);
    vistrel::LaunchOutlineBuilder().insetOutline(std::span(mesh.vertices).first(24), m, 200, 100,
                                                 own);
    EXPECT_TRUE(same(outlines[0], own));

    LaunchDeviceMesh other = mesh;
    other.indices.pop_back();
    EXPECT_EQ(boxes(other), 0u);
    EXPECT_EQ(covered(other), 0u);
    LaunchDeviceMesh behind = mesh;
    // Moves the second box to about z = 2, where w = 1 - z is near -1, and leaves the first box in
    // place.
    for (LaunchVertex& v : std::span(behind.vertices).subspan(24)) v.position.z += 2;
    EXPECT_EQ(boxes(behind), 0u);
    // One box behind the eye empties the full outline list, while the covered list still yields
    // the first box; own still holds that box's inset outline.
    EXPECT_EQ(covered(behind), 1u);
    EXPECT_TRUE(same(outlines[0], own));
}
