#pragma once

// What one frame draws where, worked out on the processor before the passes run: the uniforms,
// the pixels the device and floor can reach, and the outlines of the stencil marks and of the
// resolve. Its buffers are kept between frames, so a run of frames allocates nothing once they
// have grown.

#include "engine/gl/VistrelFrameEncoder.h"
#include "engine/scene/LaunchCoverage.h"

namespace vistrel::gl {

// Frames in a row into the same samples clear them once every kFramesPerClear frames. Frame g of
// such a run (g = 0 clears) marks its samples with alpha (g + 1) / 255, by which the resolve tells
// them from older ones, and maps its depth 0...1 to 0...2^-g. Scaling by a power of two leaves
// every depth comparison within the frame exactly as it was; and while the device's depth stays
// above one half, each frame lies wholly in front of what the earlier ones left.
inline constexpr int kFramesPerClear = 32;
inline constexpr float kNearestDepthInARow = 0.501f;

struct FramePlan {
    LaunchUniforms uniforms;
    Float4x4 deviceToClip;
    // The samples get only the device and the resolve lays them over backdrop and floor drawn per
    // pixel (the target's colour is a texture); otherwise three passes and a blit.
    bool composite = false;
    // This frame's place in a run of frames into the same samples (0 clears them).
    int inARow = 0;
    // With composite: the pixels the device can touch (empty without one), and those it and the
    // floor can, over which the backdrop has to be laid again next time.
    LaunchPixelRect deviceRect, drawnRect;
    // With composite and a device: the least depth the device reaches (a run continues above
    // kNearestDepthInARow).
    float nearestDepth = 1;
    // The device is drawn and the target has a stencil of the encoder's own.
    bool stencil = false;
    // With stencil: per box, the pixels whose samples it covers entirely (the floor skips them).
    LaunchOutlines covered;
    // Where the resolve runs. With perBox, each box's outline, to be drawn under the stencil so
    // that every pixel is resolved once; otherwise one outline around the whole device.
    LaunchOutlines resolved;
    bool perBox = false;

    // Fills the plan for the frame into the target; hasMesh says whether the device pass has a
    // mesh to draw.
    void prepare(const LaunchFrameSnapshot& frame, const VistrelRenderTarget& target, float aspect,
                 bool hasMesh);

  private:
    LaunchOutlineBuilder builder_;
    std::vector<Float2> hull_;
};

}  // namespace vistrel::gl
