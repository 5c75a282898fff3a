#pragma once

// The device pass: the rig's triangles, depth-tested, back faces culled (every rig is closed boxes
// seen from outside, so a back face always lies behind its own box's front), each group with the
// program specialised for it. Holds this context's copies of the current mesh and screen artwork,
// uploaded only when the snapshot brings new ones.

#include <epoxy/gl.h>

#include <memory>

#include "engine/artwork/LaunchScreenArtwork.h"
#include "engine/gl/LaunchShaders.h"
#include "engine/scene/LaunchGeometry.h"

namespace vistrel::gl {

class DevicePass {
  public:
    DevicePass() = default;
    ~DevicePass();
    DevicePass(const DevicePass&) = delete;
    DevicePass& operator=(const DevicePass&) = delete;

    // False when a program does not build.
    bool build(const LaunchShaderSource& source);

    // Uploads the mesh when it is not the one uploaded last; false when there is nothing to draw
    // (no mesh, an empty one, or its upload failed: the pass is skipped until the next one).
    bool syncMesh(const std::shared_ptr<const LaunchDeviceMesh>& mesh);
    // Uploads the artwork when it is not the one uploaded last; without one the screens sample
    // no texture.
    void syncArtwork(const std::shared_ptr<const LaunchScreenArtwork>& artwork);

    // The uploaded mesh into the bound framebuffer with depth test and write on, every sample's
    // alpha written as sampleAlpha. Leaves culling off and texture unit 0 unbound.
    void draw(float sampleAlpha) const;

  private:
    // devicePSO draws any triangle; the chassis and screen programs take a face's values from one
    // corner.
    GLuint devicePSO_ = 0, deviceChassisPSO_ = 0, deviceScreenPSO_ = 0;
    GLuint deviceVAO_ = 0, linearSampler_ = 0;

    std::shared_ptr<const LaunchDeviceMesh> uploadedMesh_;
    GLuint deviceVB_ = 0, deviceIB_ = 0;
    // deviceIB_ holds the triangles grouped: chassis, then screen glass (each with one tag, normal,
    // colour and roughness at all three corners), then any others.
    GLsizei chassisCount_ = 0, screenCount_ = 0, mixedCount_ = 0;
    std::shared_ptr<const LaunchScreenArtwork> uploadedArtwork_;
    GLuint screenTexture_ = 0;
    int textureWidth_ = 0, textureHeight_ = 0;  // of screenTexture_
};

}  // namespace vistrel::gl
