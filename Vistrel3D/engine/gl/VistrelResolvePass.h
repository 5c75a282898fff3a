#pragma once

// The resolve pass: averages the device-only samples of the multisampled colour texture and lays
// them (premultiplied by coverage) over backdrop and floor drawn once per pixel in the
// single-sample target, only over the outlines the frame plan gives. Where that target has a
// stencil of the encoder's own, it also marks there the pixels the device covers entirely, so that
// the floor skips them, and resolves each box's outline with every pixel once. Its marks carry
// tags that change every frame, so the stencil is cleared only once every 127 frames.

#include <epoxy/gl.h>

#include "engine/gl/LaunchShaders.h"
#include "engine/gl/VistrelFrameEncoder.h"
#include "engine/scene/LaunchCoverage.h"

namespace vistrel::gl {

class ResolvePass {
  public:
    ResolvePass() = default;
    ~ResolvePass();
    ResolvePass(const ResolvePass&) = delete;
    ResolvePass& operator=(const ResolvePass&) = delete;

    // False when a program does not build.
    bool build(const LaunchShaderSource& source);

    // This frame's tag (1...127) for the stencil of the bound framebuffer: it marks pixels with
    // the tag and with the tag + 128, which no other frame since the last clear has used, so old
    // marks need no clearing until the tags run out.
    GLint nextStencilTag(VistrelSampleHistory& history);

    // Marks the outlines' pixels with the tag in the bound framebuffer's stencil, and leaves the
    // stencil test set to pass everywhere else (and not to write); false, with nothing set, when
    // there are none.
    bool markCovered(GLint tag, const LaunchOutlines& outlines);

    // The resolve over the outlines into the bound framebuffer, reading the samples of frame
    // inARow of a run from the colour texture. perBox outlines are drawn under the stencil with
    // the tag + 128, every pixel once. Leaves blending, stencil and scissor tests off.
    void resolve(GLuint multisampleColorTexture, int inARow, LaunchPixelRect deviceRect,
                 GLint stencilTag, const LaunchOutlines& outlines, bool perBox);

  private:
    // The outlines into the outline buffer, each a fan, in one draw.
    void drawOutlines(const LaunchOutlines& outlines);

    GLuint resolvePSO_ = 0, markPSO_ = 0;
    // Outlines in normalised device coordinates, for the resolve and the stencil marks.
    GLuint outlineVAO_ = 0, outlineVB_ = 0;
};

}  // namespace vistrel::gl
