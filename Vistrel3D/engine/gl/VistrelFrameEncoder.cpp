/*
 * Renders a scene snapshot into the caller's single-sample framebuffer by running the backdrop,
 * floor and device passes in order. encodeFrame syncs the mesh and picture, lets the frame plan
 * pick a route, then either lays averaged device samples over a backdrop and floor drawn directly,
 * or draws everything multisampled and blits. drawFrame wraps this with a multisampled target kept
 * for the current size. Passes, plan and sample history carry state from one frame to the next, so
 * calls must follow one another in the same context.
 */
#include "engine/gl/VistrelFrameEncoder.h"

#include <epoxy/gl.h>

#include <cmath>

#include "engine/gl/LaunchShaders.h"
#include "engine/gl/VistrelBackdropPass.h"
#include "engine/gl/VistrelDevicePass.h"
#include "engine/gl/VistrelFloorPass.h"
#include "engine/gl/VistrelFramePlan.h"
#include "engine/gl/VistrelGlProgram.h"
#include "engine/gl/VistrelResolvePass.h"

using namespace vistrel::gl;

struct VistrelFrameEncoder::Impl {
    BackdropPass backdrop;
    FloorPass floor;
    DevicePass device;
    ResolvePass resolve;
    GLuint uniformBuffer = 0;
    FramePlan plan;
    std::unique_ptr<VistrelMultisampleTarget> live;

    // The passes and the live target release their own objects after this body, so the context
    // must stay current throughout.
    ~Impl() { glDeleteBuffers(1, &uniformBuffer); }

    bool build(const LaunchShaderSource& source) {
        // The passes rely on direct state access and glClipControl, both core since desktop GL
        // 4.5, so OpenGL ES is turned down as well.
        if (epoxy_gl_version() < 45 || epoxy_is_desktop_gl() == 0) return false;
        drainErrors();
        if (!backdrop.build(source) || !floor.build(source) || !device.build(source) ||
            !resolve.build(source))
            return false;
        glCreateBuffers(1, &uniformBuffer);
        // The storage is immutable; without this flag the upload in encodeFrame would be an error.
        glNamedBufferStorage(uniformBuffer, sizeof(LaunchUniforms), nullptr,
                             GL_DYNAMIC_STORAGE_BIT);
        return glGetError() == GL_NO_ERROR;
    }
};

VistrelFrameEncoder::VistrelFrameEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VistrelFrameEncoder::~VistrelFrameEncoder() = default;

std::unique_ptr<VistrelFrameEncoder> VistrelFrameEncoder::make(const LaunchShaderSource& source) {
    auto impl = std::make_unique<Impl>();
    if (!impl->build(source)) return nullptr;
    return std::unique_ptr<VistrelFrameEncoder>(new VistrelFrameEncoder(std::move(impl)));
}

bool VistrelFrameEncoder::encodeFrame(const VistrelRenderTarget& target,
                                      const LaunchFrameSnapshot& frame, float aspect) {
    Impl& s = *impl_;

    // Checked before anything is uploaded or drawn, so a false result leaves the target's pixels
    // untouched.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.multisampleFramebuffer);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    const bool hasMesh = s.device.syncMesh(frame.deviceMesh);
    s.device.syncArtwork(frame.screenTexture);
    FramePlan& plan = s.plan;
    plan.prepare(frame, target, aspect, hasMesh);

    // One upload serves all the passes, so it has to come before the first draw, including the one
    // that fills the backdrop cache.
    glNamedBufferSubData(s.uniformBuffer, 0, sizeof(plan.uniforms), &plan.uniforms);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, s.uniformBuffer);

    // Depth 0...1 as the projection produces it; an upper-left origin stores the top row first.
    glClipControl(target.topRowFirst ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glViewport(0, 0, target.width, target.height);
    // Scissor and write masks also limit clears, and scissor limits blits, so they are reset
    // before either happens.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_MULTISAMPLE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearDepthf(1.0f);

    if (plan.composite) {
        // The backdrop goes into the single-sample target first: the copy then waits for nothing,
        // and the resolve can be queued while the device is still being drawn.
        glDisable(GL_DEPTH_TEST);
        if (frame.transparent) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFramebuffer);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            // The target no longer shows a backdrop, so the next opaque frame must copy all of it.
            s.backdrop.forgetLastFrame();
        } else {
            s.backdrop.drawInto(target, plan.uniforms, plan.drawnRect);
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.multisampleFramebuffer);
        // The samples receive only the device; the rest counts as transparent for the resolve.
        // The clear is not scissored: a software rasteriser then draws it sample by sample, which
        // costs more than clearing everything.
        if (!plan.deviceRect.empty()) {
            // Frames in a row share the samples without a clear. Each one halves the depth range,
            // so its fragments land in front of the older ones: at inARow 1 the range ends at 0.5,
            // and a leftover at 0.6 loses.
            if (plan.inARow == 0) {
                glClearColor(0, 0, 0, 0);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            }
            glDepthRangef(0, std::ldexp(1.0f, -plan.inARow));
            // The count grows only while the nearest surface stays beyond the limit. A closer one
            // could remain in front of the next frame's halved range, so the count returns to 0.
            if (target.sampleHistory)
                target.sampleHistory->framesInARow =
                    plan.nearestDepth > kNearestDepthInARow ? plan.inARow + 1 : 0;
        }
    } else {
        // The backdrop writes every sample, so the old colour is only discarded, not cleared.
        const GLenum colour = GL_COLOR_ATTACHMENT0;
        glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 1, &colour);
        glClear(GL_DEPTH_BUFFER_BIT);
        // Backdrop and floor leave the cleared depth alone, so the device is tested only against
        // itself.
        kDepthNoWriteState.apply();
        if (frame.transparent) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            s.floor.drawClear();
        } else {
            s.backdrop.draw();
            s.floor.draw();
        }
    }

    // When composite has an empty device rectangle the clear was skipped too, so nothing may be
    // drawn. The alpha stamps the samples with the frame's place in the row: inARow 0 stores byte
    // 1 and inARow 4 stores 5, while 0 is left for cleared samples.
    if (hasMesh && (!plan.composite || !plan.deviceRect.empty()))
        s.device.draw(plan.composite ? static_cast<float>(plan.inARow + 1) / 255 : 1.0f);

    // Resolve the samples into the single-sample target.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFramebuffer);
    if (plan.composite) {
        // Backdrop and floor are shaded once per pixel in the multisampled passes too, so drawing
        // them here and laying the averaged device samples over them (premultiplied by coverage)
        // gives the same picture for a quarter of their sample writes.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        // Tag 0 means no stencil is used. A plan that asks for the stencil requires a
        // stencilHistory, which is dereferenced here.
        const GLint stencilTag =
            plan.stencil ? s.resolve.nextStencilTag(*target.stencilHistory) : 0;
        // When this succeeds, the floor below is drawn under the stencil test it set up; the test
        // and write mask are put back afterwards.
        const bool masked = stencilTag && s.resolve.markCovered(stencilTag, plan.covered);
        if (frame.transparent)
            s.floor.drawClear();
        else
            s.floor.draw();
        if (masked) {
            glDisable(GL_STENCIL_TEST);
            glStencilMask(0xFF);
        }
        // The device samples are laid over the result, so backdrop and floor must already be in
        // place.
        if (!plan.deviceRect.empty())
            s.resolve.resolve(target.multisampleColorTexture, plan.inARow, plan.deviceRect,
                              stencilTag, plan.resolved, plan.perBox);
    } else {
        // Blitting from four samples to one does the averaging, and both rectangles must then have
        // the same size.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.multisampleFramebuffer);
        glBlitFramebuffer(0, 0, target.width, target.height, 0, 0, target.width, target.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        s.backdrop.forgetLastFrame();
    }

    // Returns the state changed above to GL's defaults, so that other drawing in this context does
    // not inherit the clip origin or a shortened depth range.
    glUseProgram(0);
    glBindVertexArray(0);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthRangef(0, 1);
    glClearColor(0, 0, 0, 0);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    return true;
}

VistrelMultisampleTarget* VistrelFrameEncoder::liveTarget(int width, int height) {
    auto& live = impl_->live;
    if (!live || live->width() != width || live->height() != height) {
        // The old target goes before the new one is made, so both never take memory at once. After
        // a failure the pointer stays null and the next call tries again.
        live.reset();
        live = VistrelMultisampleTarget::create(width, height);
    }
    return live.get();
}

bool VistrelFrameEncoder::drawFrame(const LaunchFrameSnapshot& frame, unsigned framebuffer,
                                    int width, int height) {
    if (width <= 0 || height <= 0) return false;
    VistrelMultisampleTarget* msaa = liveTarget(width, height);
    if (!msaa) return false;
    VistrelRenderTarget target{msaa->framebuffer(), framebuffer, width, height, false,
                               msaa->colorTexture()};
    // The history lives with the samples it describes, so a resize replaces both together.
    target.sampleHistory = &msaa->history();
    encodeFrame(target, frame, vistrel::liveAspect(width, height));
    // Binds both the draw and read targets, since encoding may have left reads on the multisampled
    // framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return true;
}

std::unique_ptr<VistrelMultisampleTarget> VistrelMultisampleTarget::create(int width, int height) {
    GLint maxSize = 0, maxSamples = 0, maxWidth = 0, maxHeight = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &maxWidth);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &maxHeight);
    // Sizes beyond the limits are refused up front, as is a driver with fewer than the four
    // samples used below.
    if (width < 1 || height < 1 || width > maxSize || height > maxSize || width > maxWidth ||
        height > maxHeight || maxSamples < 4)
        return nullptr;

    std::unique_ptr<VistrelMultisampleTarget> target(new VistrelMultisampleTarget());
    target->width_ = width;
    target->height_ = height;
    vistrel::gl::drainErrors();
    // The colour is a texture so that the resolve can read its samples.
    glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &target->color_);
    // Fixed sample locations are required because the framebuffer mixes a texture with a
    // renderbuffer; the sample counts must match as well.
    glTextureStorage2DMultisample(target->color_, 4, GL_RGBA8, width, height, GL_TRUE);
    glCreateRenderbuffers(1, &target->depth_);
    glNamedRenderbufferStorageMultisample(target->depth_, 4, GL_DEPTH_COMPONENT32F, width, height);
    glCreateFramebuffers(1, &target->framebuffer_);
    glNamedFramebufferTexture(target->framebuffer_, GL_COLOR_ATTACHMENT0, target->color_, 0);
    glNamedFramebufferRenderbuffer(target->framebuffer_, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   target->depth_);
    // Returning here destroys the half-built target, whose destructor frees whatever was created.
    if (glGetError() != GL_NO_ERROR ||
        glCheckNamedFramebufferStatus(target->framebuffer_, GL_DRAW_FRAMEBUFFER) !=
            GL_FRAMEBUFFER_COMPLETE)
        return nullptr;
    return target;
}

VistrelMultisampleTarget::~VistrelMultisampleTarget() {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &color_);
    glDeleteRenderbuffers(1, &depth_);
}
