/*
 * Turns fixed tables of tilted, yawed boxes into triangle meshes, then cuts away box faces hidden
 * by boxes lying on them. A rig's table goes row by row through appendBox, which writes vertices
 * and indices in one strict pattern. isBoxList recognises that pattern, and trimCoveredFaces
 * depends on it to step through the vertices four per face and 24 per box. Trimming measures the
 * original mesh and writes to a copy, so one cut never affects the search for the next. The
 * floor's two octagons are built separately, straight from their radii.
 */
#include "engine/scene/LaunchGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "engine/scene/LaunchCamera.h"

namespace vistrel {
namespace {

// The corners index the eight-point array in appendBox, and the normal is in the box's own axes,
// before rotation. Position in kFaces matters too: entry 0 is the face that can become a screen.
struct Face {
    std::array<int, 4> corners;
    Float3 normal;
};

// Corner order runs counter-clockwise seen from outside; the front face starts bottom-left.
constexpr std::array<Face, 6> kFaces{{
    {{0, 1, 2, 3}, {0, 0, 1}},   // front
    {{5, 4, 7, 6}, {0, 0, -1}},  // back
    {{4, 0, 3, 7}, {-1, 0, 0}},  // left
    {{1, 5, 6, 2}, {1, 0, 0}},   // right
    {{3, 2, 6, 7}, {0, 1, 0}},   // top
    {{4, 5, 1, 0}, {0, -1, 0}},  // bottom
}};

struct Rotation {
    float sa, ca, sb, cb;

    // The y rotation works on z1, the result of the x rotation, so the two steps can't be swapped.
    // With tilt -0.18 and no yaw, the point (0, 1, 0) goes to about (0, 0.984, -0.179).
    Float3 apply(Float3 p) const {
        const float y1 = ca * p.y - sa * p.z;
        const float z1 = sa * p.y + ca * p.z;
        const float x2 = cb * p.x + sb * z1;
        const float z2 = cb * z1 - sb * p.x;
        return {x2, y1, z2};
    }
};

constexpr Float3 kGraphite{0.22f, 0.24f, 0.28f};
constexpr Float3 kBlackGlass{0.04f, 0.045f, 0.055f};
constexpr Float3 kTitanium{0.68f, 0.66f, 0.62f};
constexpr Float3 kInk{0.015f, 0.018f, 0.024f};
constexpr Float3 kNavy{0.14f, 0.16f, 0.20f};

// Rows that form one rigid part repeat the same tilt and yaw. coveredPart needs the touching faces
// to be opposed within about a quarter of a degree, so changing the angle of a lid but not of its
// glass would stop the lid's face from being trimmed.
constexpr std::array<LaunchRigBox, 7> kDualEcosystem{{
    {{-0.36f, 0.08f, 0.33f}, {2.45f, 0.08f, 1.68f}, 0, 0.16f, kGraphite, 0, 0.24f, false},
    {{-0.36f, 0.125f, 0.13f}, {2.12f, 0.012f, 0.85f}, 0, 0.16f, kBlackGlass, 1, 0.65f, false},
    {{-0.36f, 0.96f, -0.57f}, {2.45f, 1.56f, 0.06f}, -0.18f, 0.16f, kGraphite, 0, 0.22f, false},
    {{-0.36f, 0.97f, -0.535f}, {2.34f, 1.44f, 0.01f}, -0.18f, 0.16f, kBlackGlass, 1, 0.14f, true},
    {{1.36f, 0.96f, 0.48f}, {0.76f, 1.54f, 0.09f}, -0.06f, -0.24f, kTitanium, 0, 0.18f, false},
    {{1.36f, 0.96f, 0.528f}, {0.7f, 1.46f, 0.008f}, -0.06f, -0.24f, kBlackGlass, 1, 0.10f, true},
    {{1.36f, 1.61f, 0.496f}, {0.2f, 0.048f, 0.012f}, -0.06f, -0.24f, kInk, 1, 0.08f, false},
}};

constexpr std::array<LaunchRigBox, 4> kMacBookPro16{{
    {{0, 0.08f, 0.45f}, {2.45f, 0.08f, 1.68f}, 0, 0, kGraphite, 0, 0.24f, false},
    {{0, 0.125f, 0.25f}, {2.12f, 0.012f, 0.85f}, 0, 0, kBlackGlass, 1, 0.65f, false},
    {{0, 0.96f, -0.45f}, {2.45f, 1.56f, 0.06f}, -0.18f, 0, kGraphite, 0, 0.22f, false},
    {{0, 0.97f, -0.415f}, {2.34f, 1.44f, 0.01f}, -0.18f, 0, kBlackGlass, 1, 0.14f, true},
}};

constexpr std::array<LaunchRigBox, 3> kIPhone17Pro{{
    {{0, 1.04f, 0}, {0.76f, 1.54f, 0.09f}, -0.06f, 0, kTitanium, 0, 0.18f, false},
    {{0, 1.04f, 0.048f}, {0.7f, 1.46f, 0.008f}, -0.06f, 0, kBlackGlass, 1, 0.10f, true},
    {{0, 1.69f, 0.016f}, {0.2f, 0.048f, 0.012f}, -0.06f, 0, kInk, 1, 0.08f, false},
}};

constexpr std::array<LaunchRigBox, 3> kIPadProOLED{{
    {{0, 0.98f, 0}, {2.26f, 1.64f, 0.07f}, -0.12f, 0, kGraphite, 0, 0.22f, false},
    {{0, 0.98f, 0.04f}, {2.12f, 1.52f, 0.008f}, -0.12f, 0, kBlackGlass, 1, 0.12f, true},
    {{0, 0.06f, -0.25f}, {1.15f, 0.08f, 0.95f}, 0, 0, kGraphite, 0, 0.26f, false},
}};

constexpr std::array<LaunchRigBox, 1> kRetailBox{{
    {{0, 0.95f, 0}, {1.55f, 1.9f, 0.56f}, 0, 0.14f, kNavy, 0, 0.22f, true},
}};

constexpr std::array<LaunchRigBox, 2> kHeroPedestal{{
    {{0, 0.12f, 0}, {2.1f, 0.24f, 2.1f}, 0, 0, kGraphite, 0, 0.18f, false},
    {{0, 1.05f, 0}, {1.85f, 1.15f, 0.1f}, 0, 0, kTitanium, 0, 0.20f, true},
}};

}  // namespace

void appendBox(Float3 center, Float3 size, float tilt, float yaw, Float3 color, float matTag,
               float roughness, bool screenFace, std::vector<LaunchVertex>& vertices,
               std::vector<std::uint32_t>& indices, int textureWidth, int textureHeight) {
    const Float3 h = size * 0.5f;
    // The order is the one kFaces indexes: front four counter-clockwise from bottom-left, then the
    // same four at the back. Reordering here without changing kFaces would twist the faces.
    const std::array<Float3, 8> local{{{-h.x, -h.y, +h.z},
                                       {+h.x, -h.y, +h.z},
                                       {+h.x, +h.y, +h.z},
                                       {-h.x, +h.y, +h.z},
                                       {-h.x, -h.y, -h.z},
                                       {+h.x, -h.y, -h.z},
                                       {+h.x, +h.y, -h.z},
                                       {-h.x, +h.y, -h.z}}};
    const Rotation rotation{std::sin(tilt), std::cos(tilt), std::sin(yaw), std::cos(yaw)};
    std::array<Float3, 8> world;
    // Rotation happens about the box's own centre, because the local corners are still centred on
    // the origin; the move to center comes last.
    for (int i = 0; i < 8; ++i) world[i] = center + rotation.apply(local[i]);

    float uMin = 0, uMax = 1, vMin = 0, vMax = 1;
    if (screenFace) {
        // The lower limits keep a flat box or a picture of zero size from dividing by zero or
        // giving a zero aspect.
        const float faceAspect = std::max(size.x / std::max(size.y, 0.01f), 0.1f);
        const float textureAspect = std::max(
            static_cast<float>(textureWidth) / std::max(static_cast<float>(textureHeight), 1.0f),
            0.1f);
        // A face narrower than the picture shows its full height and loses equal strips at the
        // sides: a 0.7 x 1.46 face has aspect 0.479, so a square picture gets u from about 0.26 to
        // 0.74. The other branch crops top and bottom in the same way.
        if (faceAspect < textureAspect) {
            uMin = (1 - faceAspect / textureAspect) * 0.5f;
            uMax = 1 - uMin;
        } else if (faceAspect > textureAspect) {
            vMin = (1 - textureAspect / faceAspect) * 0.5f;
            vMax = 1 - vMin;
        }
    }
    const std::array<Float2, 4> uvs{{{uMin, vMax}, {uMax, vMax}, {uMax, vMin}, {uMin, vMin}}};

    for (std::size_t f = 0; f < kFaces.size(); ++f) {
        const Face& face = kFaces[f];
        const Float3 normal = normalize(rotation.apply(face.normal));
        const float tag = (f == 0 && screenFace) ? 2.0f : matTag;
        // Taken before the four vertices are added, so the indices stay right when the vectors
        // already hold other boxes. Faces share no vertices, since each needs its own normal.
        const auto base = static_cast<std::uint32_t>(vertices.size());
        for (int k = 0; k < 4; ++k)
            vertices.push_back({world[face.corners[k]], normal, uvs[k], color, tag, roughness});
        // This split must agree with kQuadIndices; otherwise isBoxList rejects the mesh, trimming
        // does nothing and the box outlines come out empty.
        for (std::uint32_t offset : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + offset);
    }
}

std::span<const LaunchRigBox> rigBoxes(LaunchDeviceRig rig) {
    switch (rig) {
        case LaunchDeviceRig::dualEcosystem:
            return kDualEcosystem;
        case LaunchDeviceRig::macBookPro16:
            return kMacBookPro16;
        case LaunchDeviceRig::iPhone17Pro:
            return kIPhone17Pro;
        case LaunchDeviceRig::iPadProOLED:
            return kIPadProOLED;
        case LaunchDeviceRig::retailBox:
            return kRetailBox;
        case LaunchDeviceRig::heroPedestal:
            return kHeroPedestal;
    }
    // Reached only by a value outside the enumeration; buildRigMesh then returns an empty mesh.
    return {};
}

LaunchDeviceMesh buildRigMesh(LaunchDeviceRig rig, int textureWidth, int textureHeight) {
    LaunchDeviceMesh mesh;
    for (const LaunchRigBox& box : rigBoxes(rig))
        appendBox(box.center, box.size, box.tilt, box.yaw, box.color, box.matTag, box.roughness,
                  box.screenFace, mesh.vertices, mesh.indices, textureWidth, textureHeight);
    return mesh;
}

namespace {

constexpr std::size_t kBoxVertices = kBoxVertexCount, kBoxIndices = 36;
constexpr std::array<std::uint32_t, 6> kQuadIndices{0, 1, 2, 0, 2, 3};

// One face of a box: a rectangle corner + u * edgeU + v * edgeV, u and v in 0...1.
struct FaceRect {
    Float3 corner, edgeU, edgeV, normal, centre;
};

// Expects four vertices in appendBox order: 1 and 3 are the neighbours of 0, and 2 is opposite, so
// the midpoint of 0 and 2 is the centre.
FaceRect faceRect(const LaunchVertex* quad) {
    const Float3 c = quad[0].position;
    return {c, quad[1].position - c, quad[3].position - c, quad[0].normal,
            (quad[0].position + quad[2].position) * 0.5f};
}

// Tolerances scale with the edge lengths. The minimum length also protects coveredPart, which
// divides by the squared edges.
bool isRectangle(const LaunchVertex* quad, const FaceRect& f) {
    const float lu = length(f.edgeU), lv = length(f.edgeV);
    const Float3 opposite = f.corner + f.edgeU + f.edgeV;
    return lu > 1e-4f && lv > 1e-4f && std::fabs(dot(f.edgeU, f.edgeV)) < 1e-4f * lu * lv &&
           length(opposite - quad[2].position) < 1e-5f * (lu + lv);
}

// Bounds as fractions of the face's two edges, not lengths.
struct Hole {
    float u0, u1, v0, v1;
};

// The part of face f that box b (its 24 vertices) hides from every viewpoint outside both boxes.
std::optional<Hole> coveredPart(const FaceRect& f, const LaunchVertex* b) {
    constexpr float kMaxGap = 0.002f, kInset = 0.002f, kGapInsetRatio = 30.0f;
    for (int g = 0; g < 6; ++g) {
        const LaunchVertex* quad = b + 4 * g;
        if (dot(quad[0].normal, f.normal) > -0.99999f) continue;
        // The face of b that looks at f, and the one opposite it, b's front.
        const LaunchVertex* front = nullptr;
        for (int o = 0; o < 6; ++o)
            if (dot(b[4 * o].normal, f.normal) > 0.99999f) front = b + 4 * o;
        if (!front) return std::nullopt;
        // Both distances are measured along f's normal from its plane: a negative gap means b is
        // sunk into the face, and top is how far b's front stands out.
        const float gap = dot(faceRect(quad).centre - f.centre, f.normal);
        const float top = dot(faceRect(front).centre - f.centre, f.normal);
        // Resting on the face or sunk into it a little, and standing out in front of it.
        if (gap > kMaxGap || top <= 0 || gap < -top) return std::nullopt;
        // For a lid tilted -0.18 and 0.06 thick, with glass 0.01 thick centred 0.01 higher and
        // 0.035 further forward, the gap is about 0.0012 and the inset about 0.037. A sunk box has
        // a negative gap and gets the minimum, 0.002.
        const float inset = std::max(kInset, gap * kGapInsetRatio);

        const float lu2 = dot(f.edgeU, f.edgeU), lv2 = dot(f.edgeV, f.edgeV);
        float u0 = 2, u1 = -1, v0 = 2, v1 = -1;
        std::array<Float2, 4> corners;
        for (int k = 0; k < 4; ++k) {
            const Float3 d = quad[k].position - f.corner;
            // Dividing by the squared edge length turns the projection into a fraction of the
            // edge: 0.055 along an edge of 2.45 gives 0.022.
            corners[k] = {dot(d, f.edgeU) / lu2, dot(d, f.edgeV) / lv2};
            u0 = std::min(u0, corners[k].x);
            u1 = std::max(u1, corners[k].x);
            v0 = std::min(v0, corners[k].y);
            v1 = std::max(v1, corners[k].y);
        }
        // The footprint must be a rectangle lined up with the face.
        const float lu = std::sqrt(lu2), lv = std::sqrt(lv2);
        // Each corner has to sit on a bound in both directions; a footprint turned within the
        // plane fails. Multiplying by lu and lv compares lengths rather than fractions.
        for (const Float2 c : corners)
            if (std::min(std::fabs(c.x - u0), std::fabs(c.x - u1)) * lu > 1e-5f ||
                std::min(std::fabs(c.y - v0), std::fabs(c.y - v1)) * lv > 1e-5f)
                return std::nullopt;
        const Hole hole{u0 + inset / lu, u1 - inset / lu, v0 + inset / lv, v1 - inset / lv};
        // Kept strictly inside the face, so its edges, shared with the neighbouring faces, stay
        // whole.
        if (hole.u0 <= 0.01f || hole.u1 >= 0.99f || hole.v0 <= 0.01f || hole.v1 >= 0.99f ||
            hole.u1 <= hole.u0 || hole.v1 <= hole.v0)
            return std::nullopt;
        return hole;
    }
    return std::nullopt;
}

}  // namespace

// Checks counts and indices only, not whether the positions form boxes. An empty mesh is not a box
// list.
bool isBoxList(const LaunchDeviceMesh& mesh) {
    const std::size_t boxes = mesh.vertices.size() / kBoxVertices;
    if (boxes == 0 || mesh.vertices.size() != boxes * kBoxVertices ||
        mesh.indices.size() != boxes * kBoxIndices)
        return false;
    // Face q owns vertices 4q to 4q + 3, so the last index of face 7 must be 28 + 3 = 31.
    for (std::size_t q = 0; q < boxes * 6; ++q)
        for (std::size_t k = 0; k < 6; ++k)
            if (mesh.indices[q * 6 + k] != q * 4 + kQuadIndices[k]) return false;
    return true;
}

// Original vertices keep their places and new ones go at the end. Once a face is cut the result no
// longer passes isBoxList, so box outlines have to be taken from the untrimmed mesh.
LaunchDeviceMesh trimCoveredFaces(const LaunchDeviceMesh& mesh) {
    if (!isBoxList(mesh)) return mesh;
    const std::size_t boxes = mesh.vertices.size() / kBoxVertices;
    LaunchDeviceMesh out;
    out.vertices = mesh.vertices;
    out.indices.reserve(mesh.indices.size());
    for (std::size_t q = 0; q < boxes * 6; ++q) {
        const LaunchVertex* quad = &mesh.vertices[q * 4];
        const FaceRect f = faceRect(quad);
        std::optional<Hole> hole;
        // The first box that yields a hole wins, so a face gets at most one; its own box, q / 6,
        // is skipped.
        if (isRectangle(quad, f))
            for (std::size_t b = 0; b < boxes && !hole; ++b)
                if (b != q / 6) hole = coveredPart(f, &mesh.vertices[b * kBoxVertices]);
        const auto base = static_cast<std::uint32_t>(q * 4);
        if (!hole) {
            for (std::uint32_t k : kQuadIndices) out.indices.push_back(base + k);
            continue;
        }
        // The frame: each outer edge in one triangle, as before, and four inner corners.
        const auto inner = static_cast<std::uint32_t>(out.vertices.size());
        const std::array<Float2, 4> at{{{hole->u0, hole->v0},
                                        {hole->u1, hole->v0},
                                        {hole->u1, hole->v1},
                                        {hole->u0, hole->v1}}};
        // Texture coordinates are interpolated with the same fractions as positions, so the
        // picture doesn't shift on the frame.
        const Float2 uv0 = quad[0].uv, du = quad[1].uv - uv0, dv = quad[3].uv - uv0;
        for (const Float2 p : at) {
            LaunchVertex v = quad[0];
            v.position = f.corner + f.edgeU * p.x + f.edgeV * p.y;
            v.uv = uv0 + du * p.x + dv * p.y;
            out.vertices.push_back(v);
        }
        // Four trapezoids, one per side, with k = 3 wrapping to 0: 24 indices replace the face's
        // 6. The inner corners run in the same order as the outer ones, which keeps the winding.
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t next = (k + 1) % 4;
            out.indices.insert(out.indices.end(), {base + k, base + next, inner + next, base + k,
                                                   inner + next, inner + k});
        }
    }
    return out;
}

LaunchFloorOctagons floorOctagons() {
    LaunchFloorOctagons mesh{};
    // Corners between the sides whose normals point along x, the diagonals and z.
    for (int k = 0; k < 8; ++k) {
        // The half step puts corners at 22.5, 67.5 degrees and so on, leaving the sides square to
        // the axes and diagonals.
        const float angle = (static_cast<float>(k) + 0.5f) * kPi / 4;
        // Dividing an apothem by cos(pi / 8) gives the corner distance, about 1.082 times as far.
        const float c = std::cos(angle), s = std::sin(angle), toCorner = std::cos(kPi / 8);
        mesh.positions[k] = Float3{c, 0, s} * (kFloorShadowRadius / toCorner);
        mesh.positions[k + 8] = Float3{c, 0, s} * (kFloorFadeRadius / toCorner);
    }
    std::size_t n = 0;
    // A fan from corner 0 makes six triangles, 18 indices. It has to be written before the band,
    // since the inner part is drawn as the first kInnerIndexCount indices.
    for (std::uint16_t k = 1; k + 1 < 8; ++k)
        for (std::uint16_t i : {std::uint16_t{0}, k, static_cast<std::uint16_t>(k + 1)})
            mesh.indices[n++] = i;
    // Eight quads of six indices add 48, filling the array to exactly 66. The last quad wraps
    // round, joining corners 7 and 0 to 8 and 15.
    for (std::uint16_t k = 0; k < 8; ++k) {
        const std::uint16_t next = (k + 1) % 8;
        for (std::uint16_t i :
             {k, next, static_cast<std::uint16_t>(next + 8), k,
              static_cast<std::uint16_t>(next + 8), static_cast<std::uint16_t>(k + 8)})
            mesh.indices[n++] = i;
    }
    return mesh;
}

}  // namespace vistrel
