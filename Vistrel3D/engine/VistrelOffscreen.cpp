// Offscreen frames: the same frame encoder as the live view, into targets of the engine's own
// contexts, read back as BGRA with the top row first.

#include <epoxy/gl.h>

#include <limits>

#include "engine/VistrelCommandQueue.h"
#include "engine/VistrelMetalEngine.h"

namespace vistrel::detail {
namespace {

// Needs the worker's context current. GL ignores the name 0 in these deletes, so this also works
// on a half-built target or one already dropped.
void dropResolve(OffscreenWorker& worker) {
    glDeleteFramebuffers(1, &worker.resolveFramebuffer);
    glDeleteRenderbuffers(1, &worker.resolveColor);
    glDeleteRenderbuffers(1, &worker.resolveStencil);
    worker.resolveFramebuffer = worker.resolveColor = worker.resolveStencil = 0;
    // The history describes the stencil just deleted and must not be applied to a new one.
    worker.stencilHistory = {};
    worker.resolveWidth = worker.resolveHeight = 0;
}

// The worker's targets at this size, reusing those of the previous frame when the size matches.
bool prepareTargets(OffscreenWorker& worker, int width, int height) {
    // The resolve size is recorded only at the end of a successful build and zeroed by
    // dropResolve, so a failed attempt is not mistaken for a match.
    if (worker.multisample && worker.multisample->width() == width &&
        worker.multisample->height() == height && worker.resolveWidth == width &&
        worker.resolveHeight == height)
        return true;
    worker.multisample.reset();
    dropResolve(worker);
    // The storage of a new renderbuffer starts out undefined, so there is no earlier frame to
    // build on.
    worker.resolveHoldsFrame = false;
    worker.multisample = VistrelMultisampleTarget::create(width, height);
    if (!worker.multisample) return false;

    // Clears errors left by earlier calls, so that the check below answers for these allocations
    // alone. GL may hold several flags and returns one per call, hence the loop.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateRenderbuffers(1, &worker.resolveColor);
    glNamedRenderbufferStorage(worker.resolveColor, GL_RGBA8, width, height);
    glCreateFramebuffers(1, &worker.resolveFramebuffer);
    glNamedFramebufferRenderbuffer(worker.resolveFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   worker.resolveColor);
    // The error check catches storage that could not be allocated, the status check an attachment
    // the driver will not render to. Either one gives up both targets, so the next call starts
    // afresh.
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
    if (glGetError() != GL_NO_ERROR ||
        glCheckNamedFramebufferStatus(worker.resolveFramebuffer, GL_DRAW_FRAMEBUFFER) !=
            GL_FRAMEBUFFER_COMPLETE) {
        // Detached before it is deleted: GL detaches a deleted renderbuffer only from the bound
        // framebuffer, and this one would otherwise keep the failed attachment and stay
        // incomplete.
        glNamedFramebufferRenderbuffer(worker.resolveFramebuffer, GL_STENCIL_ATTACHMENT,
                                       GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &worker.resolveStencil);
        worker.resolveStencil = 0;
        // The missing stencil is tolerated, so its errors are drained here; left pending, they
        // would make the check after glReadPixels reject a good frame.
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
    // glClear leaves depth untouched while depth writes are off, and the last drawing may have
    // left them off.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, worker.multisample->framebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, worker.resolveFramebuffer);
    // Resolves the samples into the single-sample target. Both rectangles have the same size, as
    // GL requires when the source is multisampled.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The clear replaced what the encoder had drawn here, so its run of consecutive frames starts
    // again from zero.
    worker.multisample->history().framesInARow = 0;
}

}  // namespace

void destroyWorker(OffscreenWorker& worker) {
    if (!worker.context) return;
    // GL names belong to a context, so the deletes below must run with this worker's own context
    // current; in another they could hit unrelated objects with the same numbers.
    VistrelCurrentContext current(*worker.context);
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

// Takes a worker for this one call, draws or clears into its multisample target, resolves, and
// reads the pixels back. Once acquired, the worker is handed back whether or not the frame
// succeeded.
bool VistrelMetalEngine::renderOffscreen(std::int64_t width, std::int64_t height,
                                         std::optional<float> timeOverride, bool drawScene,
                                         const std::function<std::uint8_t*()>& destination) {
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    if (width < 1 || height < 1 || width > kIntMax || height > kIntMax) return false;
    const int w = static_cast<int>(width), h = static_cast<int>(height);

    std::unique_ptr<OffscreenWorker> worker = commandQueue_->acquire();
    if (!worker) return false;
    bool ok = false;
    {
        VistrelCurrentContext current(*worker->context);
        // The destination is only asked for once the GPU holds the targets.
        std::uint8_t* bytes = nullptr;
        // The order matters: the targets need the current context, and a caller's buffer is
        // requested only after they exist. A null destination fails the call without drawing.
        if (current && vistrel::detail::prepareTargets(*worker, w, h) &&
            (bytes = destination()) != nullptr) {
            if (drawScene) {
                // Passes on what the worker remembers of its last frame along with the targets.
                // The stencil history is null when no stencil could be attached, so the encoder is
                // not pointed at one that does not exist.
                VistrelRenderTarget target{worker->multisample->framebuffer(),
                                           worker->resolveFramebuffer,
                                           w,
                                           h,
                                           true,
                                           worker->multisample->colorTexture(),
                                           worker->resolveHoldsFrame,
                                           &worker->multisample->history(),
                                           worker->resolveStencil ? &worker->stencilHistory
                                                                  : nullptr};
                const float aspect = static_cast<float>(width) / static_cast<float>(height);
                // The snapshot is taken once the worker and targets are ready, so without an
                // override the frame shows the clock as of now, not as of the call.
                ok = worker->encoder->encodeFrame(target, snapshot(timeOverride), aspect);
                // After a failed encode the resolve target's contents cannot be relied on, so the
                // next frame must not reuse them.
                worker->resolveHoldsFrame = ok;
            } else {
                vistrel::detail::clearAndResolve(*worker, w, h);
                worker->resolveHoldsFrame = false;
                ok = true;
            }
            if (ok) {
                // With a pack buffer bound, glReadPixels would treat the pointer as an offset into
                // that buffer instead of an address in processor memory.
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
                // Pack settings persist in the context, so each one that shapes the output is set
                // here. Four-byte pixels always fill an alignment of 4: a row 3 pixels wide is 12
                // bytes, with no padding.
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glPixelStorei(GL_PACK_SKIP_ROWS, 0);
                glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, worker->resolveFramebuffer);
                glReadBuffer(GL_COLOR_ATTACHMENT0);
                // Blocks until the frame is done; rows arrive top first (upper-left origin).
                glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bytes);
                // GL keeps an error flag until it is read, so an error raised during drawing also
                // fails the frame here.
                ok = glGetError() == GL_NO_ERROR;
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    }
    // Comes after the inner scope, so `current` is gone before another thread can pick up this
    // worker; a GL context can be current on only one thread at a time.
    commandQueue_->release(std::move(worker));
    return ok;
}

bool VistrelMetalEngine::renderOffscreenInto(std::uint8_t* bytes, std::int64_t width,
                                             std::int64_t height, std::optional<float> timeOverride,
                                             bool drawScene) {
    return renderOffscreen(width, height, timeOverride, drawScene, [bytes] { return bytes; });
}

std::optional<std::vector<std::uint8_t>> VistrelMetalEngine::renderOffscreenBGRA(
    std::int64_t width, std::int64_t height, std::optional<float> timeOverride) {
    std::vector<std::uint8_t> bytes;
    const bool ok = renderOffscreen(width, height, timeOverride, true, [&] {
        // The lambda runs only after the targets were made, so a size the GPU refuses costs no
        // pixel buffer.
        bytes.resize(static_cast<std::size_t>(width * height * 4));
        return bytes.data();
    });
    if (!ok) return std::nullopt;
    return bytes;
}

std::optional<VistrelImage> VistrelMetalEngine::renderOffscreenCGImage(
    std::int64_t width, std::int64_t height, std::optional<float> timeOverride) {
    auto bytes = renderOffscreenBGRA(width, height, timeOverride);
    if (!bytes) return std::nullopt;
    VistrelImage image;
    // These casts cannot lose anything, because a successful render means both sides fit in an
    // int.
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bytesPerRow = image.width * 4;
    image.pixelLayout = VistrelPixelLayout::bgra8Premultiplied;
    // Moves the buffer into the image, so the pixels are not copied a second time.
    image.bytes = std::move(*bytes);
    return image;
}
