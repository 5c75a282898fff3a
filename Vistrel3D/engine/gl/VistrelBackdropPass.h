#pragma once

// The backdrop pass: the theme's gradient over the whole frame. For a single-sample target it
// keeps the last backdrop it drew (it depends only on the frame's size and row order and on the
// theme's two colours) and copies it in by a blit, so the frames of a clip or of the live view do
// not shade it again; when the target still holds its last frame, only where that frame and this
// one draw over the backdrop is copied.

#include <epoxy/gl.h>

#include "engine/gl/LaunchShaders.h"
#include "engine/gl/VistrelFrameEncoder.h"
#include "engine/scene/LaunchCoverage.h"

namespace vistrel::gl {

class BackdropPass {
  public:
    BackdropPass() = default;
    ~BackdropPass();
    BackdropPass(const BackdropPass&) = delete;
    BackdropPass& operator=(const BackdropPass&) = delete;

    // False when the program does not build.
    bool build(const LaunchShaderSource& source);

    // Every pixel of the bound framebuffer, blending off.
    void draw() const;

    // Into the target's single-sample framebuffer, from the cache (drawn into it first when size,
    // row order or colours changed); drawn directly when there is no memory for the cache. drawn
    // is where this frame draws over the backdrop. Leaves that framebuffer bound.
    void drawInto(const VistrelRenderTarget& target, const LaunchUniforms& uniforms,
                  LaunchPixelRect drawn);

    // The single-sample framebuffers no longer show what drawInto last left there.
    void forgetLastFrame() { last_ = {}; }

  private:
    void dropCache();

    GLuint bgPSO_ = 0, bgVAO_ = 0;
    struct Cache {
        GLuint color = 0, framebuffer = 0;
        int width = 0, height = 0;
        bool topRowFirst = false;
        Float4 top, glow;
    } cache_;
    // What the last frame drew over the backdrop, and where.
    struct LastFrame {
        GLuint framebuffer = 0;
        int width = 0, height = 0;
        LaunchPixelRect drawn;
    } last_;
};

}  // namespace vistrel::gl
