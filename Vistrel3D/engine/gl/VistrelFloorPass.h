#pragma once

// The floor pass: the faded disc with its contact shadow and ring, blended over what the bound
// framebuffer holds. The square is drawn as the octagons around the disc (floorOctagons): around
// the contact shadow with the floor's program, and the wide band beyond, where its colour only
// fades, with a variant without the shadow's terms (a software rasteriser runs both sides of a
// branch). Whatever stencil test the caller set applies.

#include <epoxy/gl.h>

#include "engine/gl/LaunchShaders.h"

namespace vistrel::gl {

class FloorPass {
  public:
    FloorPass() = default;
    ~FloorPass();
    FloorPass(const FloorPass&) = delete;
    FloorPass& operator=(const FloorPass&) = delete;

    // False when a program does not build.
    bool build(const LaunchShaderSource& source);

    // Blended over the bound framebuffer; the destination alpha stays, so frames are opaque.
    // Leaves blending off.
    void draw() const;

    // For frames over transparency: only the contact shadow and the ring, premultiplied, laid
    // over the bound framebuffer's premultiplied colour and alpha (beyond the contact shadow the
    // floor adds nothing). Leaves blending off.
    void drawClear() const;

  private:
    GLuint floorPSO_ = 0, floorOpenPSO_ = 0, floorClearPSO_ = 0;
    GLuint floorVAO_ = 0, floorVB_ = 0, floorIB_ = 0;
};

}  // namespace vistrel::gl
