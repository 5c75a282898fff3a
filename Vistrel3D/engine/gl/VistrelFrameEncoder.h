#pragma once

// Frame encoding in one OpenGL context. A frame encoder holds that context's programs, vertex
// arrays, sampler, uniform buffer and its copies of the current device mesh and screen artwork; no
// GL object is shared with another context. Create it, use it and destroy it with its context
// current on the calling thread; one thread at a time.

#include <memory>

#include "engine/artwork/LaunchScreenArtwork.h"
#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchGeometry.h"

struct LaunchShaderSource;

// What one frame draws: strong references to the mesh and artwork of the moment, and the settings.
struct LaunchFrameSnapshot {
    std::shared_ptr<const LaunchDeviceMesh> deviceMesh;  // null: no device drawn
    std::shared_ptr<const LaunchScreenArtwork> screenTexture;
    vistrel::LaunchFrameSettings settings;
    // A frame for compositing: no backdrop, the floor only as its contact shadow and ring, all
    // premultiplied over transparency; the device as in the opaque frame, so where both are
    // opaque their pixels agree, and its anti-aliased edges as partial alpha.
    bool transparent = false;
};

// What a multisampled target's samples hold between frames, kept with the target by its owner.
struct VistrelSampleHistory {
    // Frames drawn in a row into the samples since they were last cleared, the clearing one
    // included; 0 when the next frame must clear them (new target, or drawn by other means).
    int framesInARow = 0;
};

// Where one frame goes: a 4x multisampled framebuffer (RGBA8 colour, DEPTH32F depth) of the given
// size, resolved into a single-sample framebuffer of the same size when the frame is done.
struct VistrelRenderTarget {
    unsigned multisampleFramebuffer = 0;
    unsigned resolveFramebuffer = 0;  // 0 is the context's default framebuffer
    int width = 0;
    int height = 0;
    // Rows in memory from the top of the frame down, as offscreen readback wants; otherwise the
    // GL convention (row 0 at the bottom), which a window or a Qt Quick item shows upright.
    bool topRowFirst = false;
    // The multisampled colour attachment as a texture, when it is one. Then the samples receive
    // only the device and the resolve computes backdrop and floor once per pixel beneath it (the
    // same picture for far fewer sample writes); otherwise all three passes draw into the samples
    // and a blit resolves them.
    unsigned multisampleColorTexture = 0;
    // The single-sample target still holds, untouched, the last frame this encoder drew into it.
    // Then only the parts that frame and this one draw over get the backdrop again.
    bool holdsPreviousFrame = false;
    // With a colour texture: the history of these samples, which lets frames in a row skip
    // clearing them. Without one every frame clears them.
    VistrelSampleHistory* sampleHistory = nullptr;
    // With a colour texture: the history of a stencil buffer of the resolve framebuffer that only
    // this encoder uses. Then the floor is not drawn where the device covers every sample.
    VistrelSampleHistory* stencilHistory = nullptr;
};

// A 4x multisampled colour (a texture) and depth framebuffer owned by the current context.
class VistrelMultisampleTarget {
  public:
    // Null when the size is beyond the context's limits or the storage cannot be allocated.
    static std::unique_ptr<VistrelMultisampleTarget> create(int width, int height);
    ~VistrelMultisampleTarget();

    unsigned framebuffer() const { return framebuffer_; }
    unsigned colorTexture() const { return color_; }
    int width() const { return width_; }
    int height() const { return height_; }
    VistrelSampleHistory& history() { return history_; }

  private:
    VistrelMultisampleTarget() = default;
    VistrelSampleHistory history_;
    unsigned framebuffer_ = 0, color_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0;
};

class VistrelFrameEncoder {
  public:
    // Null when the current context lacks OpenGL 4.5 or a program fails to compile or link.
    static std::unique_ptr<VistrelFrameEncoder> make(const LaunchShaderSource& source);
    ~VistrelFrameEncoder();
    VistrelFrameEncoder(const VistrelFrameEncoder&) = delete;
    VistrelFrameEncoder& operator=(const VistrelFrameEncoder&) = delete;

    // One complete frame of the snapshot: clear, backdrop, floor and device passes, then the
    // multisample resolve (see VistrelRenderTarget::multisampleColorTexture). Returns false
    // (nothing drawn) when the multisampled framebuffer is incomplete. Leaves the resolve
    // framebuffer bound for drawing and the clip control at the GL default; other state it touched
    // (program, vertex array, blend, depth) is reset to GL defaults.
    bool encodeFrame(const VistrelRenderTarget& target, const LaunchFrameSnapshot& frame,
                     float aspect);

    // The snapshot into the caller's single-sample framebuffer of the given size, through a
    // multisampled target this encoder keeps and resizes, at the live view's aspect. False, with
    // nothing drawn, for a size below 1 or when the target cannot be made; a frame whose target is
    // incomplete is still presented (empty).
    bool drawFrame(const LaunchFrameSnapshot& frame, unsigned framebuffer, int width, int height);

    // The encoder's own multisampled target for the live view, made or resized on demand.
    VistrelMultisampleTarget* liveTarget(int width, int height);

  private:
    struct Impl;
    explicit VistrelFrameEncoder(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};
