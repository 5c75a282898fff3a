/*
 * Draws the device scene on the CPU as a 4x multisampled frame, to be compared with what a GPU
 * produces. render() gets camera, matrices and colours from frameUniforms, paints backdrop, floor
 * and device into a per-sample Target, then averages each pixel's four samples into BGRA. Floor
 * and device triangles pass through drawTriangle, which clips them and splits the rest into a fan,
 * and rasteriseTriangle, which hands interpolated attributes to a callback that shades and stores.
 * The painting order matters: the floor blends over the finished backdrop, and the device then
 * replaces both where it passes the depth test. Pixels where a GPU's coverage may differ are
 * marked as edges in the returned frame.
 */
#include "engine/tests/reference/ReferenceRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace vistrel::reference {
namespace {

// One float step below the float nearest to pi; changing it moves the camera angles in their last
// bits.
constexpr float kPi = 3.1415925f;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// Multiplies channel by channel, which tints a light by a colour.
Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Needs a non-zero vector: a length of zero would divide by zero and spread NaNs into the shading.
Vec3 normalize(Vec3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }
float mix(float a, float b, float t) { return a * (1 - t) + b * t; }
Vec3 mix(Vec3 a, Vec3 b, float t) { return a * (1 - t) + b * t; }
float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// The product applies b first and then a, so projection times view takes world points to clip
// space.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.at(r, k) * b.at(k, c);
            // Column-major storage: column c starts at m[c * 4]. frameUniforms fills its matrices
            // in the same layout.
            out.m[c * 4 + r] = sum;
        }
    }
    return out;
}

// Treats p as a point with w = 1, so column 3 adds the translation.
Vec4 transform(const Mat4& a, Vec3 p) {
    Vec4 out;
    float* o[4] = {&out.x, &out.y, &out.z, &out.w};
    for (int r = 0; r < 4; ++r) {
        *o[r] = a.at(r, 0) * p.x + a.at(r, 1) * p.y + a.at(r, 2) * p.z + a.at(r, 3);
    }
    return out;
}

// Rounds to the nearest level instead of cutting off: 0.5 becomes 127.5 and so 128. Clamping first
// keeps the cast within 0 to 255.
std::uint8_t toByte(float x) { return static_cast<std::uint8_t>(std::lround(clamp01(x) * 255.0f)); }

// ---- Geometry -------------------------------------------------------------------------------

struct Box {
    // size is the full extent; appendBox halves it.
    Vec3 center, size;
    // Radians, applied about the box's own centre: first tilt about the x axis, then yaw about the
    // y axis.
    float tilt, yaw;
    Vec3 color;
    // Below 0.5 the tag means metal in deviceColor, and a value near 2 means the screen picture.
    // The other values take the non-metal branch.
    float matTag, roughness;
    // Gives the front face, and only that one, tag 2 and a uv range cropped to the picture's
    // shape.
    bool screen;
};

constexpr Vec3 kGraphite{0.22f, 0.24f, 0.28f};
constexpr Vec3 kBlackGlass{0.04f, 0.045f, 0.055f};
constexpr Vec3 kTitanium{0.68f, 0.66f, 0.62f};
constexpr Vec3 kInk{0.015f, 0.018f, 0.024f};
constexpr Vec3 kNavy{0.14f, 0.16f, 0.20f};

// The order of the boxes becomes the order of vertices and triangles in the mesh, so it also sets
// the face numbers in render() and which surface wins at equal depth.
std::vector<Box> rigBoxes(LaunchDeviceRig rig) {
    switch (rig) {
        case LaunchDeviceRig::dualEcosystem:
            // Four boxes with yaw 0.16 form one device and three with yaw -0.24 the other. Parts
            // of one device must share their yaw and matching tilt, since each box turns about its
            // own centre and the parts would otherwise come apart.
            return {
                {{-0.36f, 0.08f, 0.33f},
                 {2.45f, 0.08f, 1.68f},
                 0,
                 0.16f,
                 kGraphite,
                 0,
                 0.24f,
                 false},
                {{-0.36f, 0.125f, 0.13f},
                 {2.12f, 0.012f, 0.85f},
                 0,
                 0.16f,
                 kBlackGlass,
                 1,
                 0.65f,
                 false},
                {{-0.36f, 0.96f, -0.57f},
                 {2.45f, 1.56f, 0.06f},
                 -0.18f,
                 0.16f,
                 kGraphite,
                 0,
                 0.22f,
                 false},
                {{-0.36f, 0.97f, -0.535f},
                 {2.34f, 1.44f, 0.01f},
                 -0.18f,
                 0.16f,
                 kBlackGlass,
                 1,
                 0.14f,
                 true},
                {{1.36f, 0.96f, 0.48f},
                 {0.76f, 1.54f, 0.09f},
                 -0.06f,
                 -0.24f,
                 kTitanium,
                 0,
                 0.18f,
                 false},
                {{1.36f, 0.96f, 0.528f},
                 {0.7f, 1.46f, 0.008f},
                 -0.06f,
                 -0.24f,
                 kBlackGlass,
                 1,
                 0.10f,
                 true},
                {{1.36f, 1.61f, 0.496f},
                 {0.2f, 0.048f, 0.012f},
                 -0.06f,
                 -0.24f,
                 kInk,
                 1,
                 0.08f,
                 false},
            };
        case LaunchDeviceRig::macBookPro16:
            return {
                {{0, 0.08f, 0.45f}, {2.45f, 0.08f, 1.68f}, 0, 0, kGraphite, 0, 0.24f, false},
                {{0, 0.125f, 0.25f}, {2.12f, 0.012f, 0.85f}, 0, 0, kBlackGlass, 1, 0.65f, false},
                {{0, 0.96f, -0.45f}, {2.45f, 1.56f, 0.06f}, -0.18f, 0, kGraphite, 0, 0.22f, false},
                {{0, 0.97f, -0.415f},
                 {2.34f, 1.44f, 0.01f},
                 -0.18f,
                 0,
                 kBlackGlass,
                 1,
                 0.14f,
                 true},
            };
        case LaunchDeviceRig::iPhone17Pro:
            return {
                {{0, 1.04f, 0}, {0.76f, 1.54f, 0.09f}, -0.06f, 0, kTitanium, 0, 0.18f, false},
                {{0, 1.04f, 0.048f}, {0.7f, 1.46f, 0.008f}, -0.06f, 0, kBlackGlass, 1, 0.10f, true},
                {{0, 1.69f, 0.016f}, {0.2f, 0.048f, 0.012f}, -0.06f, 0, kInk, 1, 0.08f, false},
            };
        case LaunchDeviceRig::iPadProOLED:
            return {
                {{0, 0.98f, 0}, {2.26f, 1.64f, 0.07f}, -0.12f, 0, kGraphite, 0, 0.22f, false},
                {{0, 0.98f, 0.04f}, {2.12f, 1.52f, 0.008f}, -0.12f, 0, kBlackGlass, 1, 0.12f, true},
                {{0, 0.06f, -0.25f}, {1.15f, 0.08f, 0.95f}, 0, 0, kGraphite, 0, 0.26f, false},
            };
        case LaunchDeviceRig::retailBox:
            // A single box carries the picture itself: its front face gets tag 2 while the other
            // five keep tag 0.
            return {
                {{0, 0.95f, 0}, {1.55f, 1.9f, 0.56f}, 0, 0.14f, kNavy, 0, 0.22f, true},
            };
        case LaunchDeviceRig::heroPedestal:
            return {
                {{0, 0.12f, 0}, {2.1f, 0.24f, 2.1f}, 0, 0, kGraphite, 0, 0.18f, false},
                {{0, 1.05f, 0}, {1.85f, 1.15f, 0.1f}, 0, 0, kTitanium, 0, 0.20f, true},
            };
    }
    return {};
}

// ---- Rasterisation ---------------------------------------------------------------------------

// Attributes carried through clipping and interpolation: world position, world normal, uv,
// colour, material tag, roughness.
constexpr int kAttributes = 13;

struct ClipVertex {
    Vec4 clip;
    // Slots: 0-2 position, 3-5 normal, 6-7 uv, 8-10 colour, 11 tag, 12 roughness. The callbacks in
    // render() read them by these numbers.
    std::array<float, kAttributes> attr{};
    // Whether the edge from this vertex to the next of its polygon is part of a surface's outline,
    // where coverage passes to another surface (not a diagonal inside a face, not a clip edge).
    bool outline = true;
};

// Interpolates before the division by w, where attributes are still linear along the edge. The
// outline flag is not interpolated and stays at its default, so the caller has to set it.
ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex out;
    out.clip = {mix(a.clip.x, b.clip.x, t), mix(a.clip.y, b.clip.y, t), mix(a.clip.z, b.clip.z, t),
                mix(a.clip.w, b.clip.w, t)};
    for (int i = 0; i < kAttributes; ++i) out.attr[i] = mix(a.attr[i], b.attr[i], t);
    return out;
}

// Keeps the part of a polygon where distance(v) >= 0.
template <typename Distance>
std::vector<ClipVertex> clipPolygon(const std::vector<ClipVertex>& in, Distance distance) {
    std::vector<ClipVertex> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % in.size()];
        // Zero counts as inside. If a is outside and b lies exactly on the plane, the cut lands on
        // b and b is then added again; the zero-area triangle this makes is dropped by
        // rasteriseTriangle.
        const float da = distance(a), db = distance(b);
        // A kept vertex keeps its flag, which still describes the shortened edge from it to the
        // cut.
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            // The signs differ here, so the divisor is never zero. With da = 3 and db = -1 the cut
            // lies at t = 0.75.
            ClipVertex cut = lerp(a, b, da / (da - db));
            // Entering: the edge goes on along a to b; leaving: it runs along the clip plane.
            cut.outline = da < 0 && a.outline;
            out.push_back(cut);
        }
    }
    return out;
}

// The standard 4x pattern, as offsets from the pixel's top-left corner with y pointing down.
constexpr std::array<Vec2, 4> kSamples{
    {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}}};

struct Target {
    int width, height;
    std::vector<std::array<float, 3>> color;  // per sample, as stored: 8-bit levels
    std::vector<float> depth;
    std::vector<int> surface;  // 0 backdrop and floor, else 1 + device face

    // Rows from the top, with the four samples of a pixel side by side. At width 10, sample 1 of
    // pixel (3, 2) is at 23 * 4 + 1 = 93.
    std::size_t sample(int x, int y, int k) const {
        return (static_cast<std::size_t>(y) * width + x) * 4 + k;
    }
};

struct ScreenVertex {
    // x and y are in pixels with y pointing down, and z is the depth after the division by w. invW
    // is kept because attributes need it for perspective.
    float x, y, z, invW;
    // Points into the clipped polygon in drawTriangle, which must stay alive and unchanged while
    // these vertices are in use.
    const std::array<float, kAttributes>* attr;
    bool outline;
};

// Twice the signed area of a, b and the point; its sign tells the side of the line. Divided by the
// edge length it is the distance in pixels: for (0, 0) to (4, 0) and the point (1, 2) it gives 8,
// and 8 / 4 = 2.
float edgeFunction(const ScreenVertex& a, const ScreenVertex& b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// A sample exactly on an edge belongs to one of the two triangles sharing it: the shared edge runs
// in opposite directions in the two, and only one direction is owned.
bool ownsEdge(const ScreenVertex& a, const ScreenVertex& b) {
    // Owned are edges running down the frame and level edges running right. This works only
    // because rasteriseTriangle first brings all triangles to one winding, which makes a shared
    // edge run opposite ways in its two triangles.
    const float dy = b.y - a.y;
    return dy > 0 || (dy == 0 && b.x - a.x > 0);
}

bool inside(float e, bool owned) { return e > 0 || (e == 0 && owned); }

// A GPU snaps vertices to a sub-pixel grid (at least 1/16 pixel), so a sample this close to an
// edge may fall on either side of it there.
constexpr float kEdgeUncertaintyPx = 0.07f;

// Rasterises one clipped triangle. onPixel(x, y, attributes, coveredMask, nearEdgeMask, depths) is
// called once per pixel with at least one covered sample or one sample within the edge
// uncertainty, with the attributes interpolated (perspective correct) at the pixel centre, as a
// multisampling GPU shades, and the depth at every sample.
// outline tells for the edges v0-v1, v1-v2 and v2-v0 whether they are outline edges; only these
// make samples uncertain.
template <typename OnPixel>
void rasteriseTriangle(ScreenVertex v0, ScreenVertex v1, ScreenVertex v2,
                       std::array<bool, 3> outline, int width, int height, OnPixel onPixel) {
    float area = edgeFunction(v0, v1, v2.x, v2.y);
    // A triangle without area has no inside, and the weights below divide by area.
    if (area == 0 || !std::isfinite(area)) return;
    // Both windings are drawn, so nothing is culled by facing; hidden faces are left to the depth
    // test.
    if (area < 0) {
        std::swap(v1, v2);
        // With v1 and v2 exchanged, the edge v0-v1 is the former v2-v0 and the other way round,
        // while v1-v2 is only reversed. Flags 0 and 2 therefore trade places.
        outline = {outline[2], outline[1], outline[0]};
        area = -area;
    }
    // From here on number i means the edge opposite vertex i, because its edge function is that
    // vertex's weight. The incoming flags are numbered by starting vertex, hence the shift by one.
    const bool out0 = outline[1], out1 = outline[2], out2 = outline[0];
    const bool own0 = ownsEdge(v1, v2), own1 = ownsEdge(v2, v0), own2 = ownsEdge(v0, v1);
    const auto length = [](const ScreenVertex& a, const ScreenVertex& b) {
        return std::hypot(b.x - a.x, b.y - a.y);
    };
    const float len0 = length(v1, v2), len1 = length(v2, v0), len2 = length(v0, v1);
    // One pixel more on each side, so that samples just outside the triangle are also tested for
    // nearness to an edge. Clamping to the frame takes the place of clipping at its sides.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({v0.x, v1.x, v2.x}))) - 1);
    const int x1 =
        std::min(width - 1, static_cast<int>(std::ceil(std::max({v0.x, v1.x, v2.x}))) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({v0.y, v1.y, v2.y}))) - 1);
    const int y1 =
        std::min(height - 1, static_cast<int>(std::ceil(std::max({v0.y, v1.y, v2.y}))) + 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            unsigned mask = 0, nearEdge = 0;
            std::array<float, 4> depths{};
            for (int k = 0; k < 4; ++k) {
                const float px = x + kSamples[k].x, py = y + kSamples[k].y;
                const float e0 = edgeFunction(v1, v2, px, py);
                const float e1 = edgeFunction(v2, v0, px, py);
                const float e2 = edgeFunction(v0, v1, px, py);
                // Depth after the division is linear across the screen, so plain weights suffice.
                // For a sample just outside, the same formula extends the triangle's plane.
                depths[k] = (e0 * v0.z + e1 * v1.z + e2 * v2.z) / area;
                if (inside(e0, own0) && inside(e1, own1) && inside(e2, own2)) mask |= 1u << k;
                // Signed distances to the three edges in pixels, positive inside.
                const float d0 = e0 / len0, d1 = e1 / len1, d2 = e2 / len2;
                // The first test keeps to the triangle itself and not the endless lines through
                // its edges. Distances (-0.03, 5, 6) count as near edge 0 although the sample is
                // not covered; (0.02, -3, 4) lies beyond the end of that edge and does not.
                if (std::min({d0, d1, d2}) > -kEdgeUncertaintyPx &&
                    ((out0 && std::fabs(d0) < kEdgeUncertaintyPx) ||
                     (out1 && std::fabs(d1) < kEdgeUncertaintyPx) ||
                     (out2 && std::fabs(d2) < kEdgeUncertaintyPx))) {
                    nearEdge |= 1u << k;
                }
            }
            if (!mask && !nearEdge) continue;
            // The centre is used even when only corner samples are covered; the attributes are
            // then extrapolated past the edge.
            const float cx = x + 0.5f, cy = y + 0.5f;
            // Weighting by 1/w and dividing by the sum makes the interpolation perspective
            // correct. Halfway on screen between w = 1 and w = 3 the weights are 0.5 and 0.167, so
            // the nearer vertex counts for 0.75.
            const float b0 = edgeFunction(v1, v2, cx, cy) / area * v0.invW;
            const float b1 = edgeFunction(v2, v0, cx, cy) / area * v1.invW;
            const float b2 = edgeFunction(v0, v1, cx, cy) / area * v2.invW;
            const float sum = b0 + b1 + b2;
            std::array<float, kAttributes> attr;
            for (int i = 0; i < kAttributes; ++i) {
                attr[i] = (b0 * (*v0.attr)[i] + b1 * (*v1.attr)[i] + b2 * (*v2.attr)[i]) / sum;
            }
            onPixel(x, y, attr, mask, nearEdge, depths);
        }
    }
}

// Clips a triangle to the depth range 0...1 and rasterises the pieces.
template <typename OnPixel>
void drawTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, int width,
                  int height, OnPixel onPixel) {
    std::vector<ClipVertex> polygon{a, b, c};
    // Near plane first: with this projection z >= 0 means w is at least about 0.1, which keeps
    // points behind the eye out of the division by w below.
    polygon = clipPolygon(polygon, [](const ClipVertex& v) { return v.clip.z; });
    polygon = clipPolygon(polygon, [](const ClipVertex& v) { return v.clip.w - v.clip.z; });
    // Nothing is left when the triangle lies wholly outside the depth range.
    if (polygon.size() < 3) return;
    std::vector<ScreenVertex> screen;
    for (const ClipVertex& v : polygon) {
        const float invW = 1.0f / v.clip.w;
        // Row 0 is the top of the frame.
        screen.push_back({(v.clip.x * invW * 0.5f + 0.5f) * width,
                          (0.5f - v.clip.y * invW * 0.5f) * height, v.clip.z * invW, invW, &v.attr,
                          v.outline});
    }
    // A fan: its inner diagonals are no outline.
    const std::size_t n = screen.size();
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // The first fan triangle owns the polygon's edge from vertex 0 to 1, and the last one the
        // closing edge back to vertex 0. With five vertices, i runs from 1 to 3 and the middle
        // triangle has just its outer edge; an unclipped triangle keeps all three flags.
        const std::array<bool, 3> outline{i == 1 && screen[0].outline, screen[i].outline,
                                          i + 2 == n && screen[n - 1].outline};
        rasteriseTriangle(screen[0], screen[i], screen[i + 1], outline, width, height, onPixel);
    }
}

}  // namespace

// ---- Catalogue colours -----------------------------------------------------------------------

Vec3 themeTopColor(LaunchBackdropTheme theme) {
    // These are linear values from before toneMap, so they differ from the levels seen in the
    // frame: 0.03 ends up near level 43.
    switch (theme) {
        case LaunchBackdropTheme::obsidianCyan:
            return {0.03f, 0.06f, 0.13f};
        case LaunchBackdropTheme::keynoteSunset:
            return {0.14f, 0.07f, 0.16f};
        case LaunchBackdropTheme::silverClean:
            return {0.76f, 0.80f, 0.86f};
        case LaunchBackdropTheme::emeraldPro:
            return {0.03f, 0.10f, 0.09f};
        case LaunchBackdropTheme::royalViolet:
            return {0.09f, 0.05f, 0.18f};
    }
    return {};
}

Vec3 themeGlowColor(LaunchBackdropTheme theme) {
    switch (theme) {
        case LaunchBackdropTheme::obsidianCyan:
            return {0.14f, 0.72f, 0.98f};
        case LaunchBackdropTheme::keynoteSunset:
            return {0.98f, 0.56f, 0.22f};
        case LaunchBackdropTheme::silverClean:
            return {0.95f, 0.96f, 0.99f};
        case LaunchBackdropTheme::emeraldPro:
            return {0.18f, 0.88f, 0.58f};
        case LaunchBackdropTheme::royalViolet:
            return {0.66f, 0.36f, 0.98f};
    }
    return {};
}

// ---- Geometry --------------------------------------------------------------------------------

void appendBox(Mesh& mesh, Vec3 center, Vec3 size, float tilt, float yaw, Vec3 color, float matTag,
               float roughness, bool screenFace, int textureWidth, int textureHeight) {
    // Corners 0 to 3 are the front at +z and 4 to 7 the back in the same order; the face table
    // below refers to these numbers.
    const Vec3 h = size * 0.5f;
    const std::array<Vec3, 8> local{{{-h.x, -h.y, +h.z},
                                     {+h.x, -h.y, +h.z},
                                     {+h.x, +h.y, +h.z},
                                     {-h.x, +h.y, +h.z},
                                     {-h.x, -h.y, -h.z},
                                     {+h.x, -h.y, -h.z},
                                     {+h.x, +h.y, -h.z},
                                     {-h.x, +h.y, -h.z}}};
    const float sa = std::sin(tilt), ca = std::cos(tilt), sb = std::sin(yaw), cb = std::cos(yaw);
    const auto rotate = [&](Vec3 p) {
        // Tilt comes before yaw, so a box leans in its own frame and is then turned. A negative
        // tilt moves the top towards -z: at -0.18 the point (0, 1, 0) gets z = -0.179 and leans
        // back.
        const float y1 = ca * p.y - sa * p.z, z1 = sa * p.y + ca * p.z;
        return Vec3{cb * p.x + sb * z1, y1, cb * z1 - sb * p.x};
    };
    std::array<Vec3, 8> world;
    for (int i = 0; i < 8; ++i) world[i] = center + rotate(local[i]);

    float uMin = 0, uMax = 1, vMin = 0, vMax = 1;
    if (screenFace) {
        // Width over height of the face and of the picture; the lower limits avoid a division by
        // zero and a zero ratio.
        const float fa = std::max(size.x / std::max(size.y, 0.01f), 0.1f);
        const float ta = std::max(
            static_cast<float>(textureWidth) / std::max(static_cast<float>(textureHeight), 1.0f),
            0.1f);
        // Fills the face and crops the picture evenly on both sides instead of stretching it. A
        // 0.7 x 1.46 face with a 256 x 160 picture has ratios 0.479 and 1.6, so u runs from about
        // 0.35 to 0.65.
        if (fa < ta) {
            uMin = (1 - fa / ta) * 0.5f;
            uMax = 1 - uMin;
        } else if (fa > ta) {
            // The face is wider than the picture, so rows at top and bottom are cropped instead.
            vMin = (1 - ta / fa) * 0.5f;
            vMax = 1 - vMin;
        }
    }
    struct Face {
        std::array<int, 4> corners;
        Vec3 normal;
    };
    // Corners go bottom left, bottom right, top right, top left as seen from outside, matching the
    // order of uvs. The front face has to stay first, because the screen tag goes to face 0.
    const std::array<Face, 6> faces{{{{0, 1, 2, 3}, {0, 0, 1}},
                                     {{5, 4, 7, 6}, {0, 0, -1}},
                                     {{4, 0, 3, 7}, {-1, 0, 0}},
                                     {{1, 5, 6, 2}, {1, 0, 0}},
                                     {{3, 2, 6, 7}, {0, 1, 0}},
                                     {{4, 5, 1, 0}, {0, -1, 0}}}};
    // v grows downwards: the bottom corners take vMax because row 0 of the picture is its top.
    const std::array<Vec2, 4> uvs{{{uMin, vMax}, {uMax, vMax}, {uMax, vMin}, {uMin, vMin}}};
    for (int f = 0; f < 6; ++f) {
        const Vec3 normal = normalize(rotate(faces[f].normal));
        const float tag = (f == 0 && screenFace) ? 2.0f : matTag;
        // Each face adds four vertices of its own, for a flat normal and its own tag. The outline
        // search in render() also depends on faces not sharing vertices.
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (int k = 0; k < 4; ++k) {
            mesh.vertices.push_back(
                {world[faces[f].corners[k]], normal, uvs[k], color, tag, roughness});
        }
        // Both triangles use the diagonal 0-2, the one edge of the face that occurs twice.
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
    }
}

// The picture's size affects only the uv crop of screen faces, so a picture of another shape needs
// a new mesh.
Mesh rigMesh(LaunchDeviceRig rig, int textureWidth, int textureHeight) {
    Mesh mesh;
    for (const Box& box : rigBoxes(rig)) {
        appendBox(mesh, box.center, box.size, box.tilt, box.yaw, box.color, box.matTag,
                  box.roughness, box.screen, textureWidth, textureHeight);
    }
    return mesh;
}

Texture showcaseTexture() {
    Texture texture{256, 160, std::vector<std::uint8_t>(256 * 160 * 4)};
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = &texture.rgba[(y * 256 + x) * 4];
            // Integer arithmetic that multiplies before dividing, as x / 256 alone would always be
            // 0. Red ends at 66, green at 169 and blue at 229, so no byte overflows.
            p[0] = static_cast<std::uint8_t>(22 + 45 * x / 256);
            p[1] = static_cast<std::uint8_t>(40 + 65 * y / 80);
            p[2] = static_cast<std::uint8_t>(90 + 140 * x / 256);
            p[3] = 255;
        }
    }
    return texture;
}

// ---- Camera and uniforms ---------------------------------------------------------------------

namespace {

struct Pose {
    float yaw = 0, pitch = 0, distance = 0;
};

// u is the phase within one cycle, and Y and P are added to every move's own yaw and pitch.
Pose movePose(CameraChoreography move, float u, float Y, float P) {
    switch (move) {
        case CameraChoreography::keynoteSwoop: {
            // A cubic ease-out, fast at first and slow at the end. At u = 0.5, e is already 0.875
            // and the distance 4.39, on its way from 5.4 to 4.25.
            const float k = 1 - u;
            const float e = 1 - k * k * k;
            return {Y - 0.65f + 0.92f * e, P + 0.08f + 0.16f * e, 5.4f - 1.15f * e};
        }
        case CameraChoreography::smoothOrbit:
            // One full turn per cycle, so the end of a cycle meets its start.
            return {Y + 2 * kPi * u, P + 0.22f, 4.45f};
        case CameraChoreography::macroTilt:
            // Half a sine wave: the yaw offset goes from -0.35 to 0.20 at mid cycle and back.
            return {Y + 0.55f * std::sin(kPi * u) - 0.35f, P + 0.12f, 3.35f};
        case CameraChoreography::floatHover:
            return {Y + 0.28f * std::sin(2 * kPi * u), P + 0.18f + 0.05f * std::cos(2 * kPi * u),
                    4.35f};
        case CameraChoreography::springSnap: {
            // A damped swing that starts at 0 and overshoots 1 before settling. Near u = 0.224 it
            // reaches about 1.26, bringing the distance to about 4.05, closer than the 4.25 it
            // settles towards.
            const float s = 1 - std::exp(-6 * u) * std::cos(14 * u);
            return {Y + 1.38f * s - 1.2f, P + 0.18f, 5.0f - 0.75f * s};
        }
    }
    return {};
}

Vec3 eyeFor(const Pose& pose, float R) {
    // The eye moves on a sphere of radius R around a point 0.95 above the floor; yaw 0 and pitch 0
    // put it straight out on +z.
    return {std::sin(pose.yaw) * std::cos(pose.pitch) * R, std::sin(pose.pitch) * R + 0.95f,
            std::cos(pose.yaw) * std::cos(pose.pitch) * R};
}

// Whether the points, seen from the eye towards the target through a 38 degree lens, lie in front
// of it and within 92 % of the frame's half width and half height (a margin of 4 % per side).
bool allInView(const std::vector<Vec3>& points, Vec3 eye, float aspect) {
    const Vec3 forward = normalize(Vec3{0, 0.92f, 0} - eye);
    // Works as long as the eye is not straight above or below the target, where this cross product
    // would be zero.
    const Vec3 right = normalize(cross(forward, Vec3{0, 1, 0}));
    const Vec3 up = cross(right, forward);
    const float tanHalf = std::tan(19.0f * kPi / 180.0f);
    for (const Vec3& p : points) {
        const Vec3 d = p - eye;
        const float depth = dot(d, forward);
        // A point beside or behind the eye has no usable projection, and the comparisons below
        // assume a positive depth.
        if (depth <= 0) return false;
        // Compares against the limit scaled by depth, which avoids a division. At depth 4 and
        // aspect 0.5 a point may lie about 0.63 sideways and 1.27 up or down.
        if (std::fabs(dot(d, right)) > 0.92f * depth * tanHalf * aspect) return false;
        if (std::fabs(dot(d, up)) > 0.92f * depth * tanHalf) return false;
    }
    return true;
}

// How far a frame narrower than 0.8 moves the camera: 1.55 times the move's distance, or more if
// the corners of the box around the mesh would leave the frame (less its margin) at any of 240
// evenly spaced phases of the cycle.
float narrowFactor(const Settings& settings, const Mesh* mesh, float aspect) {
    // Without vertices there are no bounds to fit, so the base factor stands.
    if (!mesh || mesh->vertices.empty()) return 1.55f;
    Vec3 lo = mesh->vertices[0].position, hi = lo;
    for (const Vertex& v : mesh->vertices) {
        lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
              std::min(lo.z, v.position.z)};
        hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
              std::max(hi.z, v.position.z)};
    }
    std::vector<Vec3> corners;
    // The bits of k pick the low or high bound per axis: k = 5 gives high x, low y, high z.
    for (int k = 0; k < 8; ++k)
        corners.push_back({k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
    float needed = 1.55f;
    for (int i = 0; i < 240; ++i) {
        const Pose pose = movePose(settings.choreography, i / 240.0f, settings.orbitYawOffset,
                                   settings.orbitPitchOffset);
        // Smallest factor from 1.55 up at which this phase fits, to a millionth.
        float low = 1.55f, high = 16.0f;
        // Phases that already fit at 1.55 need no search and leave `needed` as it is.
        if (allInView(corners, eyeFor(pose, pose.distance * low), aspect)) continue;
        // Bisection: `low` is known not to fit, while `high` is taken to fit, starting from 16
        // without a test. About 24 halvings narrow the span to a millionth.
        while (high - low > 1e-6f) {
            const float mid = 0.5f * (low + high);
            if (allInView(corners, eyeFor(pose, pose.distance * mid), aspect))
                high = mid;
            else
                low = mid;
        }
        // Takes the largest factor of all phases, so one value holds for the whole cycle and the
        // camera does not pump in and out as time passes.
        needed = std::max(needed, high);
    }
    return needed;
}

}  // namespace

Uniforms frameUniforms(const Settings& settings, float aspect, const Mesh* mesh) {
    Uniforms out;
    const float t = settings.time;
    // One cycle lasts one unit of time, so 2.25 gives phase 0.25.
    const float u = t - std::trunc(t);
    const Pose pose =
        movePose(settings.choreography, u, settings.orbitYawOffset, settings.orbitPitchOffset);
    out.yaw = pose.yaw;
    out.pitch = pose.pitch;
    // The distance is reported as the move gives it; the factor for narrow frames goes only into
    // the eye position.
    out.distance = pose.distance;
    const float factor = aspect < 0.8f ? narrowFactor(settings, mesh, aspect) : 1.0f;
    out.eye = eyeFor(pose, out.distance * factor);

    const Vec3 target{0, 0.92f, 0}, up{0, 1, 0};
    // The camera looks along -z of its own space, so this axis points from the target back to the
    // eye.
    const Vec3 zAxis = normalize(out.eye - target);
    const Vec3 xAxis = normalize(cross(up, zAxis));
    const Vec3 yAxis = cross(zAxis, xAxis);
    const Vec3 rows[3] = {xAxis, yAxis, zAxis};
    for (int r = 0; r < 3; ++r) {
        // The axes form the rows of the rotation, and the last column moves the eye to the origin.
        out.view.m[0 * 4 + r] = rows[r].x;
        out.view.m[1 * 4 + r] = rows[r].y;
        out.view.m[2 * 4 + r] = rows[r].z;
        out.view.m[3 * 4 + r] = -dot(rows[r], out.eye);
    }
    // View and projection write only their non-zero entries and the last column here, so both
    // matrices have to start out zeroed.
    out.view.m[15] = 1;

    const float ys = 1.0f / std::tan(19.0f * kPi / 180.0f);
    // Maps view depth 0.1 to 0 and 80 to 1, the range that drawTriangle clips to.
    const float zs = 80.0f / (0.1f - 80.0f);
    out.projection.m[0] = ys / aspect;
    out.projection.m[5] = ys;
    out.projection.m[10] = zs;
    // Makes clip w the distance in front of the camera, which the later division turns into
    // perspective.
    out.projection.m[11] = -1;
    out.projection.m[14] = 0.1f * zs;
    out.viewProj = multiply(out.projection, out.view);

    out.topColor = themeTopColor(settings.backdrop);
    out.glowColor = themeGlowColor(settings.backdrop);
    out.gloss = settings.glossIntensity;
    out.brightness = settings.screenBrightness;
    out.keyDir = normalize({0.55f, 0.72f, 0.65f});
    out.time = t;
    return out;
}

// ---- Shading ---------------------------------------------------------------------------------

float smoothstep(float edge0, float edge1, float x) {
    // Written for either edge order: with edge0 > edge1 this falls from 1 to 0.
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    // The two edges must differ, as their difference is the divisor. For edges 7.2 and 0.9, x =
    // 4.05 gives t = 0.5 and a result of 0.5.
    return t * t * (3 - 2 * t);
}

float toneMap(float x) {
    // A curve that compresses highlights, followed by gamma encoding. Clamping comes before the
    // power, which has no real result for a negative base. An input of 1 gives about 0.906, level
    // 231.
    const float a = clamp01(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f));
    return std::pow(a, 1.0f / 2.2f);
}

Vec3 backdropColor(const Uniforms& uniforms, Vec2 uv) {
    // uv.y points up here. The distance is measured in fractions of the frame, so the glow
    // stretches with the frame's shape.
    const float px = (uv.x - 0.5f) * 1.15f, py = (uv.y - 0.48f) * 1.0f;
    const float d = std::sqrt(px * px + py * py);
    const Vec3 glow = uniforms.glowColor * (std::exp(-2.35f * d) * 0.42f);
    // Full strength up to distance 0.15 from the centre, fading to black at 1.45.
    return (uniforms.topColor + glow) * smoothstep(1.45f, 0.15f, d);
}

Vec4 floorColor(const Uniforms& uniforms, Vec3 wp) {
    const float r = std::sqrt(wp.x * wp.x + wp.z * wp.z);
    const float fade = smoothstep(7.2f, 0.9f, r);
    // The negative alpha tells the caller to skip this pixel entirely.
    if (fade <= 0.001f) return {0, 0, 0, -1};
    // Darkens the floor under the device: 0.28 of the light up to radius 0.35, all of it from 2.3
    // outwards.
    const float shadow = mix(0.28f, 1.0f, smoothstep(0.35f, 2.3f, r));
    // A thin ring at radius 1.85, at full strength within 0.003 of it and gone at 0.015.
    const float ring = smoothstep(0.015f, 0.003f, std::fabs(r - 1.85f));
    const Vec3 c =
        (uniforms.topColor * 0.65f + uniforms.glowColor * (0.09f + ring * 0.25f)) * shadow;
    return {c.x, c.y, c.z, fade * 0.88f};
}

Vec3 sampleBilinear(const Texture& texture, Vec2 uv) {
    // Texel centres lie at half positions. At uv.x = 0 and width 256, fx is -0.5 and the two
    // columns are -1 and 0; clamping turns both into column 0, so the border repeats.
    const float fx = uv.x * texture.width - 0.5f, fy = uv.y * texture.height - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float ax = fx - x0f, ay = fy - y0f;
    const auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, texture.width - 1);
        y = std::clamp(y, 0, texture.height - 1);
        const std::uint8_t* p =
            &texture.rgba[(static_cast<std::size_t>(y) * texture.width + x) * 4];
        return Vec3{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    };
    const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    const Vec3 top = mix(texel(x0, y0), texel(x0 + 1, y0), ax);
    const Vec3 bottom = mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), ax);
    return mix(top, bottom, ay);
}

Vec3 deviceColor(const Uniforms& uniforms, const Texture& texture, Vec3 wp, Vec3 wn, Vec2 uv,
                 Vec3 color, float matTag, float roughness) {
    const Vec3 N = normalize(wn);
    const Vec3 V = normalize(uniforms.eye - wp);
    const Vec3 L1 = normalize(uniforms.keyDir);
    // The second light comes from the side opposite the key light, at a height of its own.
    const Vec3 L2 = normalize({-L1.x, 0.45f, -L1.z});
    const Vec3 H1 = normalize(V + L1), H2 = normalize(V + L2);
    const float g = uniforms.gloss;
    const Vec3 top = uniforms.topColor, glow = uniforms.glowColor;
    const float ndv = std::max(dot(N, V), 0.0f);

    // Screen faces return early: the picture glows by itself and takes no diffuse light. The tag
    // is tested as a band because it arrives interpolated.
    if (matTag > 1.5f && matTag < 2.5f) {
        const Vec3 s = sampleBilinear(texture, uv);
        // Undoes the picture's gamma before scaling by brightness, because toneMap encodes the
        // result again later.
        const Vec3 ui = Vec3{std::pow(s.x, 2.2f), std::pow(s.y, 2.2f), std::pow(s.z, 2.2f)} *
                        uniforms.brightness;
        const float glassSpec = std::pow(std::max(dot(N, H1), 0.0f), 140.0f) * 0.35f * g;
        // Grows towards grazing views: facing the eye it adds nothing, and at ndv = 0.5 the power
        // gives 1/32.
        const float fres = std::pow(1 - ndv, 5.0f) * 0.14f * g;
        return ui + Vec3{1, 1, 1} * glassSpec + glow * fres;
    }

    const float rough = std::clamp(roughness, 0.08f, 0.92f);
    const float metal = matTag < 0.5f ? 0.92f : 0.12f;
    const float ndl1 = std::max(dot(N, L1), 0.0f), ndl2 = std::max(dot(N, L2), 0.0f);
    // Rougher surfaces get a lower exponent and so a wider highlight: roughness 0.24 gives 94.56.
    const float specPow = mix(120.0f, 14.0f, rough);
    const float spec1 = std::pow(std::max(dot(N, H1), 0.0f), specPow) * 1.45f;
    const float spec2 = std::pow(std::max(dot(N, H2), 0.0f), specPow * 0.7f) * 0.95f;
    // The reflection colour seen head on is close to the surface colour for metal and close to
    // grey 0.04 otherwise.
    const Vec3 F0 = mix(Vec3{0.04f, 0.04f, 0.04f}, color, metal);
    const Vec3 F = F0 + (Vec3{1, 1, 1} - F0) * std::pow(1 - ndv, 5.0f);
    const Vec3 I = V * -1.0f;
    const Vec3 R = I - N * (2 * dot(N, I));
    // Stands in for a reflected environment: the darker top colour where the reflection points
    // down, the brightened glow where it points up.
    const Vec3 env =
        mix(top * 0.8f, glow * 0.9f + Vec3{0.35f, 0.35f, 0.35f}, clamp01(R.y * 0.5f + 0.5f));
    // Metal keeps just 0.08 of its diffuse part and so shows mostly reflections.
    const Vec3 diffuse = color * ((1 - metal) * (0.28f + ndl1 * 1.1f + ndl2 * 0.55f));
    // Gloss scales only the environment term here, so at gloss 0 the highlights of both lights
    // remain.
    const Vec3 specular =
        (Vec3{1.0f, 0.98f, 0.95f} * spec1 + glow * spec2) * F + env * F * (0.65f * g);
    return diffuse + specular;
}

// ---- The frame -------------------------------------------------------------------------------

Frame render(const Settings& settings, const Mesh* mesh, const Texture& texture, int width,
             int height) {
    const Uniforms uniforms = frameUniforms(
        settings, static_cast<float>(width) / static_cast<float>(std::max(height, 1)), mesh);
    Target target{width, height, {}, {}, {}};
    const std::size_t samples = static_cast<std::size_t>(width) * height * 4;
    target.color.resize(samples);
    // 1 is the far end of the depth range, so with the <= tests anything that survived clipping
    // can be drawn over it.
    target.depth.assign(samples, 1.0f);
    target.surface.assign(samples, 0);

    // Backdrop: covers every sample, behind everything, writes no depth.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row 0 is the top of the frame while backdropColor expects y to point up, hence the
            // flip.
            const Vec2 uv{(x + 0.5f) / width, 1.0f - (y + 0.5f) / height};
            const Vec3 c = backdropColor(uniforms, uv);
            // Rounded to 8-bit levels before the samples are averaged, so rounding happens here
            // and again in the resolve.
            const std::array<float, 3> level{static_cast<float>(toByte(toneMap(c.x))),
                                             static_cast<float>(toByte(toneMap(c.y))),
                                             static_cast<float>(toByte(toneMap(c.z)))};
            for (int k = 0; k < 4; ++k) target.color[target.sample(x, y, k)] = level;
        }
    }

    // Floor: blended over the backdrop; depth tested against the clear value only, never written.
    const std::array<Vec3, 4> floorCorners{{{-9, 0, -9}, {9, 0, -9}, {9, 0, 9}, {-9, 0, 9}}};
    const std::array<int, 6> floorIndices{0, 2, 1, 0, 3, 2};
    std::array<ClipVertex, 4> floorVertices;
    for (int i = 0; i < 4; ++i) {
        floorVertices[i].clip = transform(uniforms.viewProj, floorCorners[i]);
        // Position is all floorColor needs; the other slots stay 0.
        floorVertices[i].attr[0] = floorCorners[i].x;
        floorVertices[i].attr[1] = floorCorners[i].y;
        floorVertices[i].attr[2] = floorCorners[i].z;
    }
    // The triangles share the diagonal 0-2. Edge ownership gives a sample on it to one of them,
    // otherwise it would be blended twice and show as a seam.
    for (int t = 0; t < 2; ++t) {
        drawTriangle(floorVertices[floorIndices[t * 3]], floorVertices[floorIndices[t * 3 + 1]],
                     floorVertices[floorIndices[t * 3 + 2]], width, height,
                     [&](int x, int y, const std::array<float, kAttributes>& a, unsigned mask,
                         unsigned, const std::array<float, 4>& depths) {
                         // The rasteriser also reports pixels that merely have a sample near an
                         // edge.
                         if (!mask) return;
                         const Vec4 c = floorColor(uniforms, {a[0], a[1], a[2]});
                         if (c.w < 0) return;
                         // Tone mapping comes before blending, so the mix is made of display
                         // values, like the stored backdrop.
                         const float src[3] = {toneMap(c.x), toneMap(c.y), toneMap(c.z)};
                         for (int k = 0; k < 4; ++k) {
                             if (!(mask & (1u << k))) continue;
                             const std::size_t s = target.sample(x, y, k);
                             if (!(depths[k] <= target.depth[s])) continue;
                             for (int ch = 0; ch < 3; ++ch) {
                                 const float dst = target.color[s][ch] / 255.0f;
                                 // Rounds after each blend, as the target holds whole levels.
                                 // Source 0.5 with alpha 0.88 over 0.1 gives 0.452, level 115. The
                                 // surface number stays 0, so the floor's rim is not marked as an
                                 // edge.
                                 target.color[s][ch] = toByte(src[ch] * c.w + dst * (1 - c.w));
                             }
                         }
                     });
    }

    // Device: depth tested and written. Per sample, the nearest depth of a device edge passing
    // within the uncertainty: where that edge is in front, the GPU's coverage may differ.
    std::vector<float> nearEdgeDepth(samples, std::numeric_limits<float>::infinity());
    // A null mesh leaves just backdrop and floor.
    if (mesh) {
        std::vector<ClipVertex> vertices(mesh->vertices.size());
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const Vertex& v = mesh->vertices[i];
            vertices[i].clip = transform(uniforms.viewProj, v.position);
            vertices[i].attr = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                                v.normal.z,   v.uv.x,       v.uv.y,       v.color.x,  v.color.y,
                                v.color.z,    v.matTag,     v.roughness};
        }
        // Faces have vertices of their own, so an edge whose two vertices another triangle also
        // joins is a diagonal inside a face.
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> edgeUses;
        const auto edgeKey = [](std::uint32_t a, std::uint32_t b) {
            // Order-free key, because the two triangles of a face run along their diagonal in
            // opposite directions.
            return std::pair{std::min(a, b), std::max(a, b)};
        };
        const std::vector<std::uint32_t>& indices = mesh->indices;
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            for (int e = 0; e < 3; ++e)
                ++edgeUses[edgeKey(indices[t + e], indices[t + (e + 1) % 3])];
        }
        // Needs the finished counts, hence a second pass. The loop bound ignores an incomplete
        // triangle at the end of the index list.
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            // appendBox writes six indices per face, so both triangles get the same number: t = 6
            // and t = 9 give face 2. Adding 1 keeps 0 for the background.
            const int face = static_cast<int>(t / 6) + 1;
            std::array<ClipVertex, 3> corner;
            for (int e = 0; e < 3; ++e) {
                corner[e] = vertices[indices[t + e]];
                // Edge e runs from corner e to the next; used once, it belongs to the outline of a
                // face.
                corner[e].outline =
                    edgeUses[edgeKey(indices[t + e], indices[t + (e + 1) % 3])] == 1;
            }
            drawTriangle(corner[0], corner[1], corner[2], width, height,
                         [&](int x, int y, const std::array<float, kAttributes>& a, unsigned mask,
                             unsigned nearEdge, const std::array<float, 4>& depths) {
                             // Recorded for covered and uncovered samples and without a depth
                             // test, because a later triangle can still change what is in front.
                             // The resolve compares against the final depth.
                             for (int k = 0; k < 4; ++k) {
                                 if (!(nearEdge & (1u << k))) continue;
                                 float& nearest = nearEdgeDepth[target.sample(x, y, k)];
                                 nearest = std::min(nearest, depths[k]);
                             }
                             // Shading waits until a sample passes the depth test and then happens
                             // once per pixel, all its samples taking the same colour.
                             bool shaded = false;
                             std::array<float, 3> level{};
                             for (int k = 0; k < 4; ++k) {
                                 if (!(mask & (1u << k))) continue;
                                 const std::size_t s = target.sample(x, y, k);
                                 // At equal depth the triangle drawn later wins, so mesh order
                                 // matters there.
                                 if (!(depths[k] <= target.depth[s])) continue;
                                 if (!shaded) {
                                     const Vec3 c = deviceColor(
                                         uniforms, texture, {a[0], a[1], a[2]}, {a[3], a[4], a[5]},
                                         {a[6], a[7]}, {a[8], a[9], a[10]}, a[11], a[12]);
                                     level = {static_cast<float>(toByte(toneMap(c.x))),
                                              static_cast<float>(toByte(toneMap(c.y))),
                                              static_cast<float>(toByte(toneMap(c.z)))};
                                     shaded = true;
                                 }
                                 target.color[s] = level;
                                 target.depth[s] = depths[k];
                                 target.surface[s] = face;
                             }
                         });
        }
    }

    // Resolve: the average of the four samples.
    Frame frame{width, height, std::vector<std::uint8_t>(samples),
                std::vector<std::uint8_t>(samples / 4)};
    // The frame's byte buffer could be sized by `samples` because a pixel has four samples and
    // also four BGRA bytes.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * width + x;
            for (int ch = 0; ch < 3; ++ch) {
                float sum = 0;
                for (int k = 0; k < 4; ++k) sum += target.color[target.sample(x, y, k)][ch];
                // Averages levels, so 200, 200, 100 and 100 give 150. The index 2 - ch turns red,
                // green, blue into BGR order.
                frame.bgra[p * 4 + (2 - ch)] = toByte(sum / 4 / 255.0f);
            }
            frame.bgra[p * 4 + 3] = 255;
            const int first = target.surface[target.sample(x, y, 0)];
            for (int k = 0; k < 4; ++k) {
                const std::size_t s = target.sample(x, y, k);
                // Samples from different faces, or from a face and the background, mean that
                // coverage is split within this pixel.
                if (target.surface[s] != first) frame.edge[p] = 1;
                // Marks the pixel only if the nearby edge is level with or in front of what the
                // sample shows; the small margin absorbs rounding between equal depths. An edge at
                // depth 0.5 behind a face at 0.4 is hidden and does not count.
                if (nearEdgeDepth[s] <= target.depth[s] + 1e-5f) frame.edge[p] = 1;
            }
        }
    }
    return frame;
}

}  // namespace vistrel::reference
