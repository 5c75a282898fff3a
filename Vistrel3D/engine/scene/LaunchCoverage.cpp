#include "engine/scene/LaunchCoverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vistrel {

LaunchPixelRect unite(LaunchPixelRect a, LaunchPixelRect b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width);
    const int y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Normalised device coordinate bounds to pixels, a pixel to spare on each side, clamped to the
// frame.
LaunchPixelRect pixelBounds(float minX, float maxX, float minY, float maxY, int width, int height,
                            bool topRowFirst) {
    // Rows run from the top when the top comes first.
    const auto column = [&](float x) { return (x * 0.5f + 0.5f) * static_cast<float>(width); };
    const auto row = [&](float y) {
        return (topRowFirst ? 0.5f - y * 0.5f : y * 0.5f + 0.5f) * static_cast<float>(height);
    };
    const float rowA = row(minY), rowB = row(maxY);
    const auto clampTo = [](float value, int limit) {
        return static_cast<int>(std::clamp(value, 0.0f, static_cast<float>(limit)));
    };
    const int x0 = clampTo(std::floor(column(minX)) - 1, width);
    const int x1 = clampTo(std::ceil(column(maxX)) + 1, width);
    const int y0 = clampTo(std::floor(std::min(rowA, rowB)) - 1, height);
    const int y1 = clampTo(std::ceil(std::max(rowA, rowB)) + 1, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

LaunchPixelRect projectedBounds(std::span<const LaunchVertex> corners, const Float4x4& viewProj,
                                int width, int height, bool topRowFirst) {
    if (corners.empty() || width <= 0 || height <= 0) return {};
    const LaunchPixelRect whole{0, 0, width, height};
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float minX = kInf, maxX = -kInf, minY = kInf, maxY = -kInf;
    for (const LaunchVertex& v : corners) {
        const Float4 clip = viewProj * Float4{v.position.x, v.position.y, v.position.z, 1};
        // Not a number fails this test as well.
        if (!(clip.w > 1e-6f)) return whole;
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    if (!(minX <= maxX && minY <= maxY)) return whole;
    return pixelBounds(minX, maxX, minY, maxY, width, height, topRowFirst);
}

float nearestProjectedDepth(std::span<const LaunchVertex> corners, const Float4x4& viewProj) {
    float nearest = 1;
    for (const LaunchVertex& v : corners) {
        const Float4 clip = viewProj * Float4{v.position.x, v.position.y, v.position.z, 1};
        const float depth = clip.z / clip.w;
        if (!(clip.w > 1e-6f) || !(depth > 0)) return 0;
        nearest = std::min(nearest, depth);
    }
    return nearest;
}

LaunchPixelRect floorBounds(const Float4x4& viewProj, int width, int height, bool topRowFirst) {
    if (width <= 0 || height <= 0) return {};
    // A 32-gon around the disc, in clip space, cut at the near plane (z = 0 for depth 0...1).
    constexpr int kSides = 32;
    const float radius = kFloorFadeRadius / std::cos(kPi / kSides);
    std::array<Float4, kSides> polygon;
    // Each side keeps at most its start and its crossing of the plane.
    std::array<Float4, 2 * kSides> clipped;
    std::size_t kept = 0;
    for (int i = 0; i < kSides; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / kSides;
        polygon[i] = viewProj * Float4{radius * std::cos(a), 0, radius * std::sin(a), 1};
    }
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Float4 p = polygon[i], q = polygon[(i + 1) % polygon.size()];
        if (p.z >= 0) clipped[kept++] = p;
        if ((p.z >= 0) != (q.z >= 0)) {
            const float t = p.z / (p.z - q.z);
            clipped[kept++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, 0,
                               p.w + (q.w - p.w) * t};
        }
    }
    if (kept == 0) return {};
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float minX = kInf, maxX = -kInf, minY = kInf, maxY = -kInf;
    for (const Float4& c : std::span(clipped).first(kept)) {
        // On the near plane w is the near distance; anything else is not a camera's projection.
        if (!(c.w > 1e-6f)) return {0, 0, width, height};
        const float x = c.x / c.w, y = c.y / c.w;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    if (!(minX <= maxX && minY <= maxY)) return {0, 0, width, height};
    return pixelBounds(minX, maxX, minY, maxY, width, height, topRowFirst);
}

namespace {

// The corners projected to normalised device coordinates, each spread to the four corners of a
// square of half-size (dx, dy) around it, into points (replaced); false when one lies on or behind
// the eye's plane.
bool projectCorners(std::span<const LaunchVertex> corners, const Float4x4& viewProj, float dx,
                    float dy, std::vector<Float2>& points) {
    points.clear();
    for (const LaunchVertex& v : corners) {
        const Float4 clip = viewProj * Float4{v.position.x, v.position.y, v.position.z, 1};
        if (!(clip.w > 1e-6f)) return false;
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        if (dx == 0 && dy == 0) {
            points.push_back({x, y});
            continue;
        }
        for (const Float2 d : {Float2{-dx, -dy}, Float2{dx, -dy}, Float2{dx, dy}, Float2{-dx, dy}})
            points.push_back({x + d.x, y + d.y});
    }
    return true;
}

// The convex hull, counter-clockwise, of the points (reordered), into hull (replaced).
void convexHull(std::vector<Float2>& points, std::vector<Float2>& hull) {
    std::sort(points.begin(), points.end(),
              [](Float2 a, Float2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Andrew's monotone chain; collinear points are dropped.
    const auto turn = [](Float2 o, Float2 a, Float2 b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    hull.resize(points.size() * 2);
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k > 1 ? k - 1 : k);
}

}  // namespace

void LaunchOutlines::clear() {
    corners_.clear();
    firsts_.clear();
    counts_.clear();
}

std::span<const Float2> LaunchOutlines::operator[](std::size_t i) const {
    return std::span(corners_).subspan(static_cast<std::size_t>(firsts_[i]),
                                       static_cast<std::size_t>(counts_[i]));
}

void LaunchOutlines::append(std::span<const Float2> polygon) {
    firsts_.push_back(static_cast<int>(corners_.size()));
    counts_.push_back(static_cast<int>(polygon.size()));
    corners_.insert(corners_.end(), polygon.begin(), polygon.end());
}

void LaunchOutlineBuilder::projectedHull(std::span<const LaunchVertex> corners,
                                         const Float4x4& viewProj, int width, int height,
                                         std::vector<Float2>& hull) {
    hull.clear();
    if (corners.empty() || width <= 0 || height <= 0) return;
    // A pixel's samples lie within half a pixel of its centre: each point becomes the four corners
    // of a two-pixel square around it.
    const float dx = 2.0f / static_cast<float>(width), dy = 2.0f / static_cast<float>(height);
    if (!projectCorners(corners, viewProj, dx, dy, points_)) return;
    convexHull(points_, hull);
}

void LaunchOutlineBuilder::insetOutline(std::span<const LaunchVertex> corners,
                                        const Float4x4& viewProj, int width, int height,
                                        std::vector<Float2>& outline) {
    outline.clear();
    if (corners.empty() || width <= 0 || height <= 0) return;
    if (!projectCorners(corners, viewProj, 0, 0, points_)) return;
    convexHull(points_, hull_);
    if (hull_.size() < 3) return;
    const float px = 2.0f / static_cast<float>(width), py = 2.0f / static_cast<float>(height);
    // Each side moves in by a pixel along its normal; clipping the hull by every moved side keeps
    // what lies inside all of them, however short a side is.
    outline = hull_;
    for (std::size_t i = 0; i < hull_.size() && outline.size() >= 3; ++i) {
        const Float2 a = hull_[i], b = hull_[(i + 1) % hull_.size()];
        const float nx = a.y - b.y, ny = b.x - a.x, length = std::hypot(nx, ny);
        if (!(length > 0)) continue;
        const float shift = (std::fabs(nx) * px + std::fabs(ny) * py) / length;
        // Signed distance inside the moved side: positive is inside.
        const auto inside = [&](Float2 p) {
            return ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / length - shift;
        };
        clipped_.clear();
        for (std::size_t j = 0; j < outline.size(); ++j) {
            const Float2 p = outline[j], q = outline[(j + 1) % outline.size()];
            const float dp = inside(p), dq = inside(q);
            if (dp >= 0) clipped_.push_back(p);
            if ((dp >= 0) != (dq >= 0)) {
                const float t = dp / (dp - dq);
                clipped_.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        outline.swap(clipped_);
    }
    if (outline.size() < 3) outline.clear();
}

void LaunchOutlineBuilder::coveredOutlines(const LaunchDeviceMesh& mesh, const Float4x4& viewProj,
                                           int width, int height, LaunchOutlines& outlines) {
    outlines.clear();
    if (!isBoxList(mesh)) return;
    for (std::size_t first = 0; first < mesh.vertices.size(); first += kBoxVertexCount) {
        insetOutline(std::span(mesh.vertices).subspan(first, kBoxVertexCount), viewProj, width,
                     height, outline_);
        if (!outline_.empty()) outlines.append(outline_);
    }
}

void LaunchOutlineBuilder::boxOutlines(const LaunchDeviceMesh& mesh, const Float4x4& viewProj,
                                       int width, int height, LaunchOutlines& outlines) {
    outlines.clear();
    if (!isBoxList(mesh)) return;
    for (std::size_t first = 0; first < mesh.vertices.size(); first += kBoxVertexCount) {
        projectedHull(std::span(mesh.vertices).subspan(first, kBoxVertexCount), viewProj, width,
                      height, outline_);
        if (outline_.size() < 3) {
            outlines.clear();
            return;
        }
        outlines.append(outline_);
    }
}

}  // namespace vistrel
