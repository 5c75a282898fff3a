#pragma once

// Device meshes: the one box primitive and the six rigs built from it. Pure functions of their
// arguments, safe from any thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/scene/LaunchCatalogue.h"

// An immutable device mesh once built; the engine swaps whole meshes by shared pointer.
struct LaunchDeviceMesh {
    std::vector<LaunchVertex> vertices;  // what the GPU's device vertex buffer holds
    std::vector<std::uint32_t> indices;  // three per triangle

    std::int64_t deviceIndexCount() const { return static_cast<std::int64_t>(indices.size()); }
};

// One box of a rig's fixed table.
struct LaunchRigBox {
    vistrel::Float3 center;
    vistrel::Float3 size;
    float tilt;  // radians about x, applied first; negative leans the top back towards -z
    float yaw;   // radians about y, applied second; positive turns the front towards +x
    vistrel::Float3 color;
    float matTag;
    float roughness;
    bool screenFace;
};

namespace vistrel {

// Appends one oriented box (24 vertices, 36 indices). With screenFace the front face becomes screen
// glass (tag 2) and the texture rectangle is an aspect fill of a textureWidth x textureHeight
// picture; the same rectangle goes on every face.
void appendBox(Float3 center, Float3 size, float tilt, float yaw, Float3 color, float matTag,
               float roughness, bool screenFace, std::vector<LaunchVertex>& vertices,
               std::vector<std::uint32_t>& indices, int textureWidth, int textureHeight);

// The rig's boxes in emission order.
std::span<const LaunchRigBox> rigBoxes(LaunchDeviceRig rig);

// The whole mesh of a rig for screen artwork of the given pixel size.
LaunchDeviceMesh buildRigMesh(LaunchDeviceRig rig, int textureWidth, int textureHeight);

// Whether the mesh is a list of boxes exactly as appendBox emits them (24 vertices and 36 indices
// each, in order), as every rig is.
bool isBoxList(const LaunchDeviceMesh& mesh);
inline constexpr std::size_t kBoxVertexCount = 24;

// The floor as drawn: the square of kFloorPositions cut to the octagon around its faded disc
// (apothem kFloorFadeRadius), in two parts. The first kInnerIndexCount indices cover the octagon
// around the contact shadow and the ring (apothem kFloorShadowRadius); the rest the band beyond it,
// where the floor's colour only fades and a cheaper program draws it. The parts share their
// corners, so every pixel of the octagon is drawn once.
struct LaunchFloorOctagons {
    static constexpr int kInnerIndexCount = 18, kIndexCount = 66;
    std::array<Float3, 16> positions;  // the inner octagon's corners, then the outer one's
    std::array<std::uint16_t, kIndexCount> indices;
};
LaunchFloorOctagons floorOctagons();

// The mesh to draw for a mesh made of boxes as appendBox emits them: the same picture from any
// viewpoint outside the boxes, with less hidden surface. A box face on which another box lies (a
// screen on its lid, a keyboard on its deck) keeps only a frame around the part that box covers;
// where the box floats a small gap above the face, the frame reaches 30 gap widths under it, so
// the hole could show only through the gap at more than 88 degrees from the face's normal. Any
// other mesh comes back unchanged.
LaunchDeviceMesh trimCoveredFaces(const LaunchDeviceMesh& mesh);

}  // namespace vistrel
