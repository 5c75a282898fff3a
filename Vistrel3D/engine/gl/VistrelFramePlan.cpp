/*
 * Works out, before a frame's passes run, where that frame can draw. Each call sets every result
 * afresh, so no value of the previous plan carries over. Without a colour texture prepare stops
 * after the resets; with one it bounds device and floor, then picks the outlines the resolve
 * covers.
 */
#include "engine/gl/VistrelFramePlan.h"

namespace vistrel::gl {

void FramePlan::prepare(const LaunchFrameSnapshot& frame, const VistrelRenderTarget& target,
                        float aspect, bool hasMesh) {
    uniforms = makeLaunchUniforms(frame.settings, aspect);
    deviceToClip = uniforms.viewProj * uniforms.modelMatrix;
    composite = target.multisampleColorTexture != 0;
    const VistrelSampleHistory* history = composite ? target.sampleHistory : nullptr;
    // A run restarts once it reaches kFramesPerClear: histories 0 to 31 pass through, 32 becomes 0
    // and clears again.
    inARow = history && history->framesInARow < kFramesPerClear ? history->framesInARow : 0;
    deviceRect = {};
    drawnRect = {};
    nearestDepth = 1;
    stencil = false;
    perBox = false;
    covered.clear();
    resolved.clear();
    if (!composite) return;

    // Only the device's part of the frame has samples worth resolving.
    if (hasMesh)
        deviceRect = projectedBounds(frame.deviceMesh->vertices, deviceToClip, target.width,
                                     target.height, target.topRowFirst);
    drawnRect = unite(deviceRect, floorBounds(uniforms.viewProj, target.width, target.height,
                                              target.topRowFirst));
    // Also guards the dereference below: without a mesh deviceRect was left empty.
    if (deviceRect.empty()) return;
    const LaunchDeviceMesh& mesh = *frame.deviceMesh;
    if (history) nearestDepth = nearestProjectedDepth(mesh.vertices, deviceToClip);

    stencil = target.stencilHistory != nullptr;
    if (stencil) {
        builder_.coveredOutlines(mesh, deviceToClip, target.width, target.height, covered);
        builder_.boxOutlines(mesh, deviceToClip, target.width, target.height, resolved);
        perBox = !resolved.empty();
    }
    if (!perBox) {
        // The outline of the whole device, or the whole frame when that is unbounded.
        builder_.projectedHull(mesh.vertices, deviceToClip, target.width, target.height, hull_);
        // This triangle holds the whole clip square: its slanted edge x + y = 2 passes through the
        // corner (1, 1).
        if (hull_.size() < 3) hull_.assign({{-1, -1}, {3, -1}, {-1, 3}});
        resolved.append(hull_);
    }
}

}  // namespace vistrel::gl
