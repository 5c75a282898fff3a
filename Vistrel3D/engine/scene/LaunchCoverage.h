#pragma once

// What a frame's projections cover on screen: pixel rectangles and outlines in normalised device
// coordinates, from which the encoder limits the backdrop copy, the resolve and the floor. Pure
// functions, safe from any thread.

#include <span>
#include <vector>

#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchGeometry.h"

namespace vistrel {

// Pixels counted from the frame's first row in memory.
struct LaunchPixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const LaunchPixelRect&, const LaunchPixelRect&) = default;
};

// The least rectangle holding both (either when the other is empty).
LaunchPixelRect unite(LaunchPixelRect a, LaunchPixelRect b);

// The pixels of a width x height frame that triangles with these corners can touch under viewProj:
// the projected corners' bounds with a pixel to spare, clamped to the frame; the whole frame when
// a corner lies on or behind the eye's plane (its projection is unbounded); empty without corners.
// With topRowFirst the frame's top is its first row, otherwise its bottom.
LaunchPixelRect projectedBounds(std::span<const LaunchVertex> corners, const Float4x4& viewProj,
                                int width, int height, bool topRowFirst);

// The least depth (0...1, as a projection with depth 0...1 gives it) that the corners reach under
// viewProj: 0 when a corner lies on or behind the eye's plane or is not a number, 1 without
// corners. Inside their convex hull nothing is nearer, since depth grows with distance.
float nearestProjectedDepth(std::span<const LaunchVertex> corners, const Float4x4& viewProj);

// The pixels of a width x height frame that the floor can change under viewProj (a projection
// with depth 0...1): the bounds of its faded disc as far as it lies beyond the near plane, with a
// pixel to spare, clamped to the frame; empty when all of it is behind.
LaunchPixelRect floorBounds(const Float4x4& viewProj, int width, int height, bool topRowFirst);

// Polygons in normalised device coordinates, each counter-clockwise and drawn as a fan, kept in
// one flat list as a single multi-draw takes them. Refilled every frame: clear() keeps the storage,
// so a run of frames allocates only while it grows.
class LaunchOutlines {
  public:
    void clear();
    std::size_t size() const { return firsts_.size(); }
    bool empty() const { return firsts_.empty(); }
    std::span<const Float2> operator[](std::size_t i) const;
    void append(std::span<const Float2> polygon);

    // The flat list: polygon i is counts()[i] corners from firsts()[i].
    const std::vector<Float2>& corners() const { return corners_; }
    const std::vector<int>& firsts() const { return firsts_; }
    const std::vector<int>& counts() const { return counts_; }

  private:
    std::vector<Float2> corners_;
    std::vector<int> firsts_, counts_;
};

// The outlines a frame's coverage is drawn from, computed into the caller's buffers with scratch
// space kept here between calls (one builder per thread). Each call replaces what its output held.
class LaunchOutlineBuilder {
  public:
    // The convex hull, in normalised device coordinates and counter-clockwise, of the corners
    // projected under viewProj and grown by one pixel of a width x height frame each way: every
    // pixel that one of their triangles touches with any of its samples has its centre inside.
    // Empty when there are no corners or one lies on or behind the eye's plane.
    void projectedHull(std::span<const LaunchVertex> corners, const Float4x4& viewProj, int width,
                       int height, std::vector<Float2>& hull);

    // The outline, in normalised device coordinates and counter-clockwise, of the pixels of a
    // width x height frame whose samples all lie inside the projection of the corners' convex hull
    // under viewProj: that projection shrunk by a pixel each way (a centre inside has every sample
    // inside). Empty when nothing is left, there are no corners, or one lies on or behind the
    // eye's plane.
    void insetOutline(std::span<const LaunchVertex> corners, const Float4x4& viewProj, int width,
                      int height, std::vector<Float2>& outline);

    // For a mesh made of boxes as appendBox emits them: per box, the outline (insetOutline) of the
    // pixels of a width x height frame whose samples the box covers entirely under viewProj, where
    // it has one. Nothing for any other mesh.
    void coveredOutlines(const LaunchDeviceMesh& mesh, const Float4x4& viewProj, int width,
                         int height, LaunchOutlines& outlines);

    // For a mesh made of boxes as appendBox emits them: per box, its projectedHull. Nothing for
    // any other mesh or when one box's outline is unbounded.
    void boxOutlines(const LaunchDeviceMesh& mesh, const Float4x4& viewProj, int width, int height,
                     LaunchOutlines& outlines);

  private:
    std::vector<Float2> points_, hull_, clipped_, outline_;
};

}  // namespace vistrel
