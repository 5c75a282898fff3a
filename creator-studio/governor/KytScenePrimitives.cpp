/*
 * Turns shape parameters into indexed triangle meshes, built on demand and cached. Setters clean
 * the value, store it and drop the cached mesh; the next data() call runs the shape's build()
 * under the lock and keeps the result for later callers. Builders with variable segment counts
 * check the vertex total before reserving memory, then feed vertices and triangles to a
 * MeshBuilder whose finish() hands over the streams. The order in which a shape opens its elements
 * matters, because flattening picks materials by element index.
 */
#include "governor/KytScenePrimitives.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

// Chamfers at or below this radius are built flat, as they are estimated.
constexpr float kFlatChamferRadius = 0.0001f;
// Indices are 32-bit and flattening adds meshes up; refuse parameter sets past 2^31 vertices
// rather than wrap or try to allocate tens of gigabytes.
constexpr std::int64_t kMaxVertices = std::int64_t(1) << 31;

// NaN fails the comparison, so it becomes 0 just like a negative size.
float sanitizedSize(float value) { return value > 0.0f ? value : 0.0f; }
// At least 1, so that dividing by a segment count cannot divide by zero.
int sanitizedSegments(int value) { return std::max(value, 1); }

using Vec = KytSceneVector3;
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// A zero vector comes back unchanged instead of turning into NaN.
Vec normalized(Vec v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v * (1.0f / length) : v;
}
Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Has to run before the MeshBuilder is made, since its constructor reserves memory for the full
// count. Exactly 2^31 vertices are still accepted.
void checkVertexBudget(std::int64_t vertexCount, const char* shape) {
    if (vertexCount > kMaxVertices) {
        throw std::length_error(std::string(shape) + " segment counts need " +
                                std::to_string(vertexCount) +
                                " vertices, more than one mesh may hold");
    }
}

// Accumulates vertex streams and per-element triangle lists.
class MeshBuilder {
  public:
    // The count is only a reservation: a shape that emits fewer vertices, such as a cone without
    // one cap, still gets correct streams.
    explicit MeshBuilder(std::int64_t expectedVertices) {
        positions_.reserve(std::size_t(expectedVertices) * 3);
        normals_.reserve(std::size_t(expectedVertices) * 3);
        texcoords_.reserve(std::size_t(expectedVertices) * 2);
    }

    std::uint32_t nextIndex() const { return std::uint32_t(positions_.size() / 3); }
    // The three streams grow together, so one index addresses position, normal and texcoord alike.
    // The returned index is what triangle() expects.
    std::uint32_t vertex(Vec position, Vec normal, float u, float v) {
        const auto index = nextIndex();
        // push_back rather than insert: a three-float range insert costs a memmove call each.
        positions_.push_back(position.x);
        positions_.push_back(position.y);
        positions_.push_back(position.z);
        normals_.push_back(normal.x);
        normals_.push_back(normal.y);
        normals_.push_back(normal.z);
        texcoords_.push_back(u);
        texcoords_.push_back(v);
        return index;
    }
    void beginElement() { elements_.emplace_back(); }
    // Adds to the element opened last, so beginElement() must have been called before.
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        auto& indices = elements_.back().indices;
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    }
    // Two triangles over a grid of rows x columns vertices starting at `first`, row-major; the
    // winding is counter-clockwise when columns run along u and rows along v with u x v outward.
    void grid(std::uint32_t first, int rows, int columns) {
        // With first = 0, two rows and three columns, the first cell has corners 0, 1, 3 and 4 and
        // gives triangles 0 1 4 and 0 4 3. A single row or column gives no triangles.
        for (int r = 0; r + 1 < rows; ++r) {
            for (int c = 0; c + 1 < columns; ++c) {
                const std::uint32_t i00 = first + std::uint32_t(r * columns + c);
                const std::uint32_t i01 = i00 + 1;
                const std::uint32_t i10 = i00 + std::uint32_t(columns);
                const std::uint32_t i11 = i10 + 1;
                triangle(i00, i01, i11);
                triangle(i00, i11, i10);
            }
        }
    }

    // Moves the buffers out, so a builder yields one mesh and is not used again.
    std::shared_ptr<const KytSceneGeometryData> finish() {
        auto data = std::make_shared<KytSceneGeometryData>();
        data->sources.push_back({KytSceneSourceSemantic::vertex, 3, std::move(positions_)});
        data->sources.push_back({KytSceneSourceSemantic::normal, 3, std::move(normals_)});
        data->sources.push_back({KytSceneSourceSemantic::texcoord, 2, std::move(texcoords_)});
        data->elements = std::move(elements_);
        return data;
    }

  private:
    std::vector<float> positions_, normals_, texcoords_;
    std::vector<KytSceneGeometryElement> elements_;
};

// A sample along one face axis of a box: where it sits on the flat core and how far it leans
// into the rounded edge (0 on the flat part, +-1 at the 45-degree seam with the next face).
struct AxisSample {
    float offset;
    float lean;
};

// Samples run from the negative seam to the positive one. With half extent 1, radius 0.25, one
// segment and chamfer 2, the offsets are -0.75 three times and 0.75 three times, and the leans are
// -1, -0.414, 0, 0, 0.414, 1. The tangent spaces the leans at equal angles, here 22.5 degrees, so
// the arc is divided evenly.
std::vector<AxisSample> axisSamples(float halfExtent, float radius, int segments, int chamfer) {
    std::vector<AxisSample> samples;
    const float inner = halfExtent - radius;
    const float quarter = std::numbers::pi_v<float> / 4.0f;
    for (int k = 0; k < chamfer; ++k) {
        samples.push_back({-inner, -std::tan(float(chamfer - k) / float(chamfer) * quarter)});
    }
    // A fully rounded axis has no flat core: one sample where the two rounded edges meet.
    if (inner > 0.0f || chamfer == 0) {
        // Gives segments + 1 samples. A flat box of zero extent also comes here, so its sample
        // count still follows the segment count.
        for (int k = 0; k <= segments; ++k) {
            samples.push_back({-inner + 2.0f * inner * float(k) / float(segments), 0.0f});
        }
    } else {
        samples.push_back({0.0f, 0.0f});
    }
    for (int k = 1; k <= chamfer; ++k) {
        samples.push_back({inner, std::tan(float(k) / float(chamfer) * quarter)});
    }
    return samples;
}

}  // namespace

// ---- shared

KytScenePrimitive::KytScenePrimitive(const KytScenePrimitive& other) : KytSceneGeometry(other) {
    // The source may be filling its cache in a const data() call on another thread, so its pointer
    // is read under its lock.
    std::lock_guard lock(other.mutex_);
    built_ = other.built_;  // immutable, so the copy may share it
}

KytScenePrimitive& KytScenePrimitive::operator=(const KytScenePrimitive& other) {
    if (this == &other) return *this;
    KytSceneGeometry::operator=(other);
    // Fetched under the other object's lock and stored under this one's. The two locks are never
    // held together, so a = b and b = a on two threads cannot deadlock.
    std::shared_ptr<const KytSceneGeometryData> built;
    {
        std::lock_guard lock(other.mutex_);
        built = other.built_;
    }
    std::lock_guard lock(mutex_);
    built_ = std::move(built);
    return *this;
}

// The lock is held during the build, so simultaneous callers wait and then share one mesh. If
// build() throws, the cache stays empty and the next call tries again.
std::shared_ptr<const KytSceneGeometryData> KytScenePrimitive::data() const {
    std::lock_guard lock(mutex_);
    if (!built_) built_ = build();
    return built_;
}

// Drops only this object's reference: meshes handed out earlier stay intact with their holders.
// Setters call it after storing the new value, so that the next build sees it.
void KytScenePrimitive::parametersChanged() {
    std::lock_guard lock(mutex_);
    built_.reset();
}

// ---- box

KytSceneBox::KytSceneBox(float width, float height, float length, float chamferRadius)
    : width_(sanitizedSize(width)),
      height_(sanitizedSize(height)),
      length_(sanitizedSize(length)),
      chamferRadius_(sanitizedSize(chamferRadius)) {}

void KytSceneBox::setWidth(float value) {
    width_ = sanitizedSize(value);
    parametersChanged();
}
void KytSceneBox::setHeight(float value) {
    height_ = sanitizedSize(value);
    parametersChanged();
}
void KytSceneBox::setLength(float value) {
    length_ = sanitizedSize(value);
    parametersChanged();
}
// Stored without limiting it to the box size. build() does the limiting, so a radius too large for
// a small box takes full effect once the box grows.
void KytSceneBox::setChamferRadius(float value) {
    chamferRadius_ = sanitizedSize(value);
    parametersChanged();
}
void KytSceneBox::setWidthSegmentCount(int value) {
    widthSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}
void KytSceneBox::setHeightSegmentCount(int value) {
    heightSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}
void KytSceneBox::setLengthSegmentCount(int value) {
    lengthSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}
void KytSceneBox::setChamferSegmentCount(int value) {
    chamferSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}

std::shared_ptr<const KytSceneGeometryData> KytSceneBox::build() const {
    const float half[3] = {width_ / 2.0f, height_ / 2.0f, length_ / 2.0f};
    const int segments[3] = {widthSegmentCount_, heightSegmentCount_, lengthSegmentCount_};
    const bool rounded = chamferRadius_ > kFlatChamferRadius;
    // Limited to the smallest half extent, so the rounded edges never overlap. A 2 x 2 x 2 box
    // with radius 5 uses 1, which leaves no flat core and gives a sphere.
    const float radius = rounded ? std::min({chamferRadius_, half[0], half[1], half[2]}) : 0.0f;
    const int chamfer = rounded ? chamferSegmentCount_ : 0;

    // Face normal axis, then the u and v axes with u x v = normal; signs per axis.
    struct Face {
        int normalAxis;
        float normalSign;
        int uAxis;
        float uSign;
        int vAxis;
        float vSign;
    };
    // One element per face, in the order +z, +x, -z, -x, +y, -y. Reordering the rows changes which
    // material each face receives. Every row must keep u x v equal to the normal, or grid() winds
    // that face inwards; for the second row, -z x y = +x.
    const Face faces[6] = {
        {2, 1, 0, 1, 1, 1},  {0, 1, 2, -1, 1, 1}, {2, -1, 0, -1, 1, 1},
        {0, -1, 2, 1, 1, 1}, {1, 1, 0, 1, 2, -1}, {1, -1, 0, 1, 2, 1},
    };
    auto unit = [](int axis, float sign) {
        Vec v;
        (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = sign;
        return v;
    };

    // An upper bound: a fully rounded axis has one flat sample instead of segments + 1. An
    // unrounded box with one segment per axis needs exactly 6 * 4 = 24.
    std::int64_t expected = 0;
    for (const auto& face : faces) {
        const std::int64_t columns = std::int64_t(segments[face.uAxis]) + 1 + 2 * chamfer;
        const std::int64_t rows = std::int64_t(segments[face.vAxis]) + 1 + 2 * chamfer;
        expected += columns * rows;
    }
    checkVertexBudget(expected, "box");

    MeshBuilder mesh(expected);
    for (const auto& face : faces) {
        const Vec n = unit(face.normalAxis, face.normalSign);
        const Vec u = unit(face.uAxis, face.uSign);
        const Vec v = unit(face.vAxis, face.vSign);
        const auto us = axisSamples(half[face.uAxis], radius, segments[face.uAxis], chamfer);
        const auto vs = axisSamples(half[face.vAxis], radius, segments[face.vAxis], chamfer);
        const float normalInner = half[face.normalAxis] - radius;
        mesh.beginElement();
        const auto first = mesh.nextIndex();
        for (std::size_t r = 0; r < vs.size(); ++r) {
            for (std::size_t c = 0; c < us.size(); ++c) {
                // Leans of 0 leave the plain face normal. Leans of 1 and 1 on the +z face give (1,
                // 1, 1) / sqrt(3), the same direction that the +x and +y faces reach at that
                // corner, so shading runs smoothly across the seams.
                const Vec direction = normalized(n + u * us[c].lean + v * vs[r].lean);
                // The core point lies on the box shrunk by the radius; moving out by the radius
                // along the normal gives the rounded surface. With radius 0 the core point is
                // already the final position.
                const Vec core = n * normalInner + u * us[c].offset + v * vs[r].offset;
                const Vec position = core + direction * radius;
                // Texture coordinates advance evenly per sample, not by distance, so chamfer rows
                // take the same share of the texture as flat ones.
                const float tu = us.size() > 1 ? float(c) / float(us.size() - 1) : 0.0f;
                const float tv = vs.size() > 1 ? 1.0f - float(r) / float(vs.size() - 1) : 0.0f;
                mesh.vertex(position, direction, tu, tv);
            }
        }
        // Faces do not share vertices, so edge positions are repeated with each face's own
        // texcoords.
        mesh.grid(first, int(vs.size()), int(us.size()));
    }
    return mesh.finish();
}

// ---- sphere

KytSceneSphere::KytSceneSphere(float radius) : radius_(sanitizedSize(radius)) {}

void KytSceneSphere::setRadius(float value) {
    radius_ = sanitizedSize(value);
    parametersChanged();
}
// Stored as given down to 1; build() raises anything below 3, the least that encloses a volume.
void KytSceneSphere::setSegmentCount(int value) {
    segmentCount_ = sanitizedSegments(value);
    parametersChanged();
}

namespace {

// Unit direction around the y axis at angle phi: 0 faces +z, a quarter turn faces +x.
Vec around(float phi) { return {std::sin(phi), 0.0f, std::cos(phi)}; }

// The result is an angle in radians: k = 1 of 4 gives a quarter turn, pi / 2.
float turnFraction(int k, int count) {
    // Land exactly on the seam so the first and last columns coincide.
    return k == count ? 0.0f : 2.0f * std::numbers::pi_v<float> * float(k) / float(count);
}

// A flat disc of rim vertices around a centre at height y, facing up or down.
void appendCap(MeshBuilder& mesh, float radius, float y, int radial, bool facesUp) {
    // Adds radial + 2 vertices: the centre and a rim whose first point is repeated at the end. The
    // rim has its own vertices because its normals differ from the side wall's.
    mesh.beginElement();
    const Vec normal{0.0f, facesUp ? 1.0f : -1.0f, 0.0f};
    const auto centre = mesh.vertex({0.0f, y, 0.0f}, normal, 0.5f, 0.5f);
    for (int j = 0; j <= radial; ++j) {
        const Vec d = around(turnFraction(j, radial));
        mesh.vertex({d.x * radius, y, d.z * radius}, normal, 0.5f + 0.5f * d.x,
                    0.5f - (facesUp ? -0.5f : 0.5f) * d.z);
    }
    for (int j = 0; j < radial; ++j) {
        // Rim angles run from +z towards +x, which is counter-clockwise seen from above. A cap
        // facing down therefore swaps its last two indices to face outwards.
        const auto a = centre + 1 + std::uint32_t(j);
        if (facesUp) {
            mesh.triangle(centre, a, a + 1);
        } else {
            mesh.triangle(centre, a + 1, a);
        }
    }
}

}  // namespace

std::shared_ptr<const KytSceneGeometryData> KytSceneSphere::build() const {
    // Half as many rings as columns keeps the angular steps equal, since latitude covers only half
    // a turn. A count of 8 gives 4 rings and 9 * 5 = 45 vertices.
    const int columns = std::max(segmentCount_, 3);
    const int rings = std::max(columns / 2, 2);
    const std::int64_t expected = (std::int64_t(columns) + 1) * (std::int64_t(rings) + 1);
    checkVertexBudget(expected, "sphere");
    MeshBuilder mesh(expected);
    mesh.beginElement();
    // Rows run from the south pole up, columns eastwards, so the grid winds outwards.
    for (int i = 0; i <= rings; ++i) {
        const float theta = std::numbers::pi_v<float> * (1.0f - float(i) / float(rings));
        // The poles are set exactly, because the sine of a rounded pi is not quite 0 and would
        // leave a tiny hole. With 4 rings, row 1 has theta = 135 degrees, so y = -0.707 and ring
        // radius 0.707.
        const float ringRadius = i == 0 || i == rings ? 0.0f : std::sin(theta);
        const float y = i == 0 ? -1.0f : i == rings ? 1.0f : std::cos(theta);
        for (int j = 0; j <= columns; ++j) {
            const Vec d = around(turnFraction(j, columns));
            // The unit position doubles as the normal, so normals remain valid even when the
            // radius is 0.
            const Vec normal{d.x * ringRadius, y, d.z * ringRadius};
            mesh.vertex(normal * radius_, normal, float(j) / float(columns),
                        1.0f - float(i) / float(rings));
        }
    }
    mesh.grid(0, rings + 1, columns + 1);
    return mesh.finish();
}

// ---- cylinder and cone

namespace {

// Side wall from radius `bottom` at -height/2 to `top` at +height/2, then the caps asked for.
std::shared_ptr<const KytSceneGeometryData> buildRevolved(float top, float bottom, float height,
                                                          int radialSegments, int heightSegments,
                                                          bool alwaysCap, const char* shape) {
    // The height segment count must be at least 1, as it is a divisor below. Fewer than three
    // radial segments would enclose nothing.
    const int radial = std::max(radialSegments, 3);
    // The wall grid plus room for two caps of radial + 2 vertices each, whether or not both caps
    // are built.
    const std::int64_t expected = (std::int64_t(radial) + 1) * (std::int64_t(heightSegments) + 1) +
                                  2 * (std::int64_t(radial) + 2);
    checkVertexBudget(expected, shape);
    MeshBuilder mesh(expected);
    mesh.beginElement();
    for (int i = 0; i <= heightSegments; ++i) {
        const float t = float(i) / float(heightSegments);
        const float y = -height / 2.0f + height * t;
        // The radius changes linearly with height: from 1 at the bottom to 0 at the top, the
        // middle row has 0.5.
        const float radius = bottom + (top - bottom) * t;
        for (int j = 0; j <= radial; ++j) {
            const Vec d = around(turnFraction(j, radial));
            // At right angles to the sloping wall: the profile runs along (top - bottom, height),
            // and its dot product with (height, bottom - top) is 0. Bottom 1, top 0 and height 1
            // tilt the normal up by 45 degrees; equal radii leave it horizontal.
            const Vec normal = normalized({d.x * height, bottom - top, d.z * height});
            mesh.vertex({d.x * radius, y, d.z * radius}, normal, float(j) / float(radial),
                        1.0f - t);
        }
    }
    mesh.grid(0, heightSegments + 1, radial + 1);
    // Elements come as wall, top cap, bottom cap. A cone skips a cap of zero radius, so with a
    // pointed top its bottom cap is element 1 instead of 2. A cylinder always has all three, which
    // keeps its element numbers fixed.
    if (alwaysCap || top > 0.0f) appendCap(mesh, top, height / 2.0f, radial, true);
    if (alwaysCap || bottom > 0.0f) appendCap(mesh, bottom, -height / 2.0f, radial, false);
    return mesh.finish();
}

}  // namespace

KytSceneCylinder::KytSceneCylinder(float radius, float height)
    : radius_(sanitizedSize(radius)), height_(sanitizedSize(height)) {}

void KytSceneCylinder::setRadius(float value) {
    radius_ = sanitizedSize(value);
    parametersChanged();
}
void KytSceneCylinder::setHeight(float value) {
    height_ = sanitizedSize(value);
    parametersChanged();
}
void KytSceneCylinder::setRadialSegmentCount(int value) {
    radialSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}
void KytSceneCylinder::setHeightSegmentCount(int value) {
    heightSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}

// Equal radii at both ends make the wall vertical, and forced caps keep three elements even when
// the radius is 0.
std::shared_ptr<const KytSceneGeometryData> KytSceneCylinder::build() const {
    return buildRevolved(radius_, radius_, height_, radialSegmentCount_, heightSegmentCount_, true,
                         "cylinder");
}

KytSceneCone::KytSceneCone(float topRadius, float bottomRadius, float height)
    : topRadius_(sanitizedSize(topRadius)),
      bottomRadius_(sanitizedSize(bottomRadius)),
      height_(sanitizedSize(height)) {}

void KytSceneCone::setTopRadius(float value) {
    topRadius_ = sanitizedSize(value);
    parametersChanged();
}
void KytSceneCone::setBottomRadius(float value) {
    bottomRadius_ = sanitizedSize(value);
    parametersChanged();
}
void KytSceneCone::setHeight(float value) {
    height_ = sanitizedSize(value);
    parametersChanged();
}
void KytSceneCone::setRadialSegmentCount(int value) {
    radialSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}
void KytSceneCone::setHeightSegmentCount(int value) {
    heightSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}

std::shared_ptr<const KytSceneGeometryData> KytSceneCone::build() const {
    return buildRevolved(topRadius_, bottomRadius_, height_, radialSegmentCount_,
                         heightSegmentCount_, false, "cone");
}

// ---- pyramid

KytScenePyramid::KytScenePyramid(float width, float height, float length)
    : width_(sanitizedSize(width)),
      height_(sanitizedSize(height)),
      length_(sanitizedSize(length)) {}

void KytScenePyramid::setWidth(float value) {
    width_ = sanitizedSize(value);
    parametersChanged();
}
void KytScenePyramid::setHeight(float value) {
    height_ = sanitizedSize(value);
    parametersChanged();
}
void KytScenePyramid::setLength(float value) {
    length_ = sanitizedSize(value);
    parametersChanged();
}

std::shared_ptr<const KytSceneGeometryData> KytScenePyramid::build() const {
    const float hw = width_ / 2.0f, hl = length_ / 2.0f;
    // Base corners counter-clockwise seen from above, starting front left.
    const Vec corners[4] = {{-hw, 0, hl}, {hw, 0, hl}, {hw, 0, -hl}, {-hw, 0, -hl}};
    // The base lies at y = 0 and the apex at full height, so the origin is the centre of the base,
    // not the middle of the solid as for a cylinder.
    const Vec apex{0.0f, height_, 0.0f};
    // Four sides of three vertices plus four base corners. The count is fixed, so no budget check
    // is needed.
    MeshBuilder mesh(16);
    for (int k = 0; k < 4; ++k) {
        const Vec a = corners[k], b = corners[(k + 1) % 4];
        // Edge along the base crossed with the edge to the apex points outwards because the
        // corners run counter-clockwise. For width 2, height 1 and length 2 the front face gives
        // (0, 2, 2), normalised to (0, 0.707, 0.707).
        const Vec normal = normalized(cross(b + a * -1.0f, apex + a * -1.0f));
        mesh.beginElement();
        // Each side has its own three vertices, as sharing them would need one normal for two
        // faces.
        const auto i = mesh.vertex(a, normal, 0.0f, 1.0f);
        mesh.vertex(b, normal, 1.0f, 1.0f);
        mesh.vertex(apex, normal, 0.5f, 0.0f);
        mesh.triangle(i, i + 1, i + 2);
    }
    mesh.beginElement();
    const Vec down{0.0f, -1.0f, 0.0f};
    const auto base = mesh.nextIndex();
    for (const auto& corner : corners) {
        // Corners map to 0 or 1 on each texture axis. A zero width or length would divide 0 by 0,
        // so it uses the middle, 0.5, instead.
        mesh.vertex(corner, down, 0.5f + (width_ > 0 ? corner.x / width_ : 0.0f),
                    0.5f - (length_ > 0 ? corner.z / length_ : 0.0f));
    }
    // The corners are counter-clockwise from above, so they are taken in reverse to face down. The
    // base is the fifth element, after the front, right, back and left sides.
    mesh.triangle(base, base + 3, base + 2);
    mesh.triangle(base, base + 2, base + 1);
    return mesh.finish();
}

// ---- plane

KytScenePlane::KytScenePlane(float width, float height)
    : width_(sanitizedSize(width)), height_(sanitizedSize(height)) {}

void KytScenePlane::setWidth(float value) {
    width_ = sanitizedSize(value);
    parametersChanged();
}
void KytScenePlane::setHeight(float value) {
    height_ = sanitizedSize(value);
    parametersChanged();
}
void KytScenePlane::setWidthSegmentCount(int value) {
    widthSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}
void KytScenePlane::setHeightSegmentCount(int value) {
    heightSegmentCount_ = sanitizedSegments(value);
    parametersChanged();
}

std::shared_ptr<const KytSceneGeometryData> KytScenePlane::build() const {
    const std::int64_t expected =
        (std::int64_t(widthSegmentCount_) + 1) * (std::int64_t(heightSegmentCount_) + 1);
    checkVertexBudget(expected, "plane");
    MeshBuilder mesh(expected);
    mesh.beginElement();
    const Vec normal{0.0f, 0.0f, 1.0f};
    // Rows run upwards and columns along +x, so grid() winds the plane to face +z. The v
    // coordinate is flipped: the bottom row has v = 1 and the top row 0.
    for (int r = 0; r <= heightSegmentCount_; ++r) {
        const float tv = float(r) / float(heightSegmentCount_);
        for (int c = 0; c <= widthSegmentCount_; ++c) {
            const float tu = float(c) / float(widthSegmentCount_);
            mesh.vertex({-width_ / 2.0f + width_ * tu, -height_ / 2.0f + height_ * tv, 0.0f},
                        normal, tu, 1.0f - tv);
        }
    }
    // Starts at 0 because the grid holds the mesh's only vertices. The plane has no back face.
    mesh.grid(0, heightSegmentCount_ + 1, widthSegmentCount_ + 1);
    return mesh.finish();
}
