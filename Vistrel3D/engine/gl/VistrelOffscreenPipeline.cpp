/*
 * Renders frames without a window and reads them back into memory the caller supplies. Each render
 * borrows a worker, which bundles a context, an encoder and targets, from a pool that makes
 * another when none is idle. With the worker's context current it prepares the targets, asks for
 * the destination, encodes, resolves and reads back, then returns the worker. Targets and their
 * histories stay with the worker, so repeated renders at one size reuse them.
 */
#include "engine/gl/VistrelOffscreenPipeline.h"

#include <epoxy/gl.h>

#include "engine/gl/VistrelCommandQueue.h"

namespace vistrel::detail {

VistrelCommandQueue::~VistrelCommandQueue() {
    for (auto& worker : idle_) destroyWorker(*worker);
}

// Takes the worker released last, or makes one when all are busy, so the pool grows to the largest
// number of renders running at once. Null when the factory fails.
std::unique_ptr<OffscreenWorker> VistrelCommandQueue::acquire() {
    {
        std::lock_guard guard(mutex_);
        if (!idle_.empty()) {
            auto worker = std::move(idle_.back());
            idle_.pop_back();
            return worker;
        }
    }
    // Runs after the lock is gone, so building a context and its programs doesn't hold up threads
    // that acquire or release.
    return factory_();
}

// The worker's context must no longer be current on the calling thread, since any thread may
// acquire it next.
void VistrelCommandQueue::release(std::unique_ptr<OffscreenWorker> worker) {
    std::lock_guard guard(mutex_);
    idle_.push_back(std::move(worker));
}

namespace {

// Needs the worker's context current. GL ignores the name 0 in these deletes, so a partly built
// worker can be passed. The stencil history is reset with its buffer, because a new one starts
// with undefined contents.
void dropResolve(OffscreenWorker& worker) {
    glDeleteFramebuffers(1, &worker.resolveFramebuffer);
    glDeleteRenderbuffers(1, &worker.resolveColor);
    glDeleteRenderbuffers(1, &worker.resolveStencil);
    worker.resolveFramebuffer = worker.resolveColor = worker.resolveStencil = 0;
    worker.stencilHistory = {};
    worker.resolveWidth = worker.resolveHeight = 0;
}

// The worker's targets at this size, reusing those of the previous frame when the size matches.
bool prepareTargets(OffscreenWorker& worker, int width, int height) {
    // Both sizes are compared because a failed attempt leaves the resolve size at 0, which no
    // valid request matches. On a match the histories survive too, so a run of frames can go on.
    if (worker.multisample && worker.multisample->width() == width &&
        worker.multisample->height() == height && worker.resolveWidth == width &&
        worker.resolveHeight == height)
        return true;
    worker.multisample.reset();
    dropResolve(worker);
    worker.resolveHoldsFrame = false;
    worker.multisample = VistrelMultisampleTarget::create(width, height);
    if (!worker.multisample) return false;

    // Old errors are cleared first, so the checks below speak only for these allocations.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateRenderbuffers(1, &worker.resolveColor);
    glNamedRenderbufferStorage(worker.resolveColor, GL_RGBA8, width, height);
    glCreateFramebuffers(1, &worker.resolveFramebuffer);
    glNamedFramebufferRenderbuffer(worker.resolveFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   worker.resolveColor);
    // Storage can fail for lack of memory, which shows up as a GL error. Without a colour target
    // no frame is possible, so both targets are given up.
    if (glGetError() != GL_NO_ERROR ||
        glCheckNamedFramebufferStatus(worker.resolveFramebuffer, GL_DRAW_FRAMEBUFFER) !=
            GL_FRAMEBUFFER_COMPLETE) {
        worker.multisample.reset();
        dropResolve(worker);
        return false;
    }
    // A stencil lets the frame skip the floor where the device covers every sample; frames are
    // the same without one.
    glCreateRenderbuffers(1, &worker.resolveStencil);
    glNamedRenderbufferStorage(worker.resolveStencil, GL_STENCIL_INDEX8, width, height);
    glNamedFramebufferRenderbuffer(worker.resolveFramebuffer, GL_STENCIL_ATTACHMENT,
                                   GL_RENDERBUFFER, worker.resolveStencil);
    // Unlike the colour target, this one is optional: on failure it is detached, so the
    // framebuffer can be complete again, and render then passes no stencil history.
    if (glGetError() != GL_NO_ERROR ||
        glCheckNamedFramebufferStatus(worker.resolveFramebuffer, GL_DRAW_FRAMEBUFFER) !=
            GL_FRAMEBUFFER_COMPLETE) {
        glNamedFramebufferRenderbuffer(worker.resolveFramebuffer, GL_STENCIL_ATTACHMENT,
                                       GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &worker.resolveStencil);
        worker.resolveStencil = 0;
        // Left pending, these errors could make render's check after glReadPixels reject a good
        // frame.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    worker.resolveWidth = width;
    worker.resolveHeight = height;
    return true;
}

// Only the clear, resolve and readback of a frame, to measure what the scene itself costs.
void clearAndResolve(OffscreenWorker& worker, int width, int height) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, worker.multisample->framebuffer());
    glViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, worker.multisample->framebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, worker.resolveFramebuffer);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The samples were cleared outside the encoder's run of frames, so its next frame has to start
    // a new one.
    worker.multisample->history().framesInARow = 0;
}

}  // namespace

void destroyWorker(OffscreenWorker& worker) {
    // A worker that got no context has no GL objects to delete.
    if (!worker.context) return;
    VistrelCurrentContext current(*worker.context);
    // GL deletes act on the current context, so the encoder and targets may only be destroyed
    // while this worker's own is current.
    if (current) {
        worker.encoder.reset();
        worker.multisample.reset();
        dropResolve(worker);
    } else {
        // Without the context its objects die with it; only the CPU side is dropped here.
        worker.encoder.release();
        worker.multisample.release();
    }
}

}  // namespace vistrel::detail

using vistrel::detail::OffscreenWorker;

VistrelOffscreenPipeline::VistrelOffscreenPipeline() = default;
VistrelOffscreenPipeline::~VistrelOffscreenPipeline() = default;

std::unique_ptr<VistrelOffscreenPipeline> VistrelOffscreenPipeline::create(
    std::shared_ptr<VistrelGpuDevice> device, const LaunchShaderSource& source) {
    if (!device) return nullptr;
    std::unique_ptr<VistrelOffscreenPipeline> renderer(new VistrelOffscreenPipeline());
    // The factory keeps the device alive and holds its own copy of the source, as workers may be
    // made long after create has returned.
    renderer->queue_ = std::make_unique<vistrel::detail::VistrelCommandQueue>(
        [device = std::move(device), source]() -> std::unique_ptr<OffscreenWorker> {
            auto worker = std::make_unique<OffscreenWorker>();
            worker->context = device->makeContext();
            if (!worker->context) return nullptr;
            // Declared after the worker and so destroyed before it: on a failed build the previous
            // context is back before the worker goes.
            VistrelCurrentContext current(*worker->context);
            if (!current) return nullptr;
            worker->encoder = VistrelFrameEncoder::make(source);
            if (!worker->encoder) return nullptr;
            return worker;
        });
    // Building one worker now makes a missing context or a failing shader show up as null from
    // create and not in the first render, which then finds this worker idle.
    auto first = renderer->queue_->acquire();
    if (!first) return nullptr;
    renderer->queue_->release(std::move(first));
    return renderer;
}

// Returns true only when the pixels reached the destination. A null frame takes the
// clear-and-resolve path. Each call has a worker to itself, so calls on several threads don't
// share a context.
bool VistrelOffscreenPipeline::render(const LaunchFrameSnapshot* frame, int w, int h,
                                      const std::function<std::uint8_t*()>& destination) {
    if (w < 1 || h < 1) return false;
    std::unique_ptr<OffscreenWorker> worker = queue_->acquire();
    if (!worker) return false;
    bool ok = false;
    {
        // This scope ends before the worker is released, so the context is off this thread by the
        // time another can acquire it.
        VistrelCurrentContext current(*worker->context);
        // The destination is only asked for once the GPU holds the targets.
        std::uint8_t* bytes = nullptr;
        if (current && vistrel::detail::prepareTargets(*worker, w, h) &&
            (bytes = destination()) != nullptr) {
            if (frame) {
                // Top row first matches the order in which the readback fills memory, so no flip
                // is needed afterwards.
                VistrelRenderTarget target{
                    worker->multisample->framebuffer(),
                    worker->resolveFramebuffer,
                    w,
                    h,
                    true,
                    worker->multisample->colorTexture(),
                    worker->resolveHoldsFrame,
                    &worker->multisample->history(),
                    worker->resolveStencil ? &worker->stencilHistory : nullptr};
                const float aspect = static_cast<float>(w) / static_cast<float>(h);
                ok = worker->encoder->encodeFrame(target, *frame, aspect);
                // After a failed encode the target no longer counts as holding the last frame, so
                // the next one can't build on it.
                worker->resolveHoldsFrame = ok;
            } else {
                vistrel::detail::clearAndResolve(*worker, w, h);
                // The blit has overwritten the encoder's last picture.
                worker->resolveHoldsFrame = false;
                ok = true;
            }
            if (ok) {
                // With no pack buffer bound, the pointer is plain memory. Rows are w * 4 bytes,
                // already a multiple of 4, so they follow each other without padding: 640 by 480
                // needs 1,228,800 bytes.
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glPixelStorei(GL_PACK_SKIP_ROWS, 0);
                glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, worker->resolveFramebuffer);
                glReadBuffer(GL_COLOR_ATTACHMENT0);
                // Blocks until the frame is done; rows arrive top first (upper-left origin).
                glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bytes);
                ok = glGetError() == GL_NO_ERROR;
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    }
    // Goes back after a failure too; the next prepareTargets rebuilds whatever is absent or of
    // another size.
    queue_->release(std::move(worker));
    return ok;
}
