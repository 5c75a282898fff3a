#pragma once

// The engine's own contexts on its device, one per thread that renders offscreen at a time. A
// context is taken from the idle list (or made) for one frame and handed back afterwards, so any
// number of threads can render at once without sharing a GL object.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/VistrelFrameEncoder.h"
#include "engine/VistrelGpuDevice.h"

namespace vistrel::detail {

struct OffscreenWorker {
    std::unique_ptr<VistrelGpuContext> context;
    std::unique_ptr<VistrelFrameEncoder> encoder;
    // The targets of the last size rendered, kept for the next frame of the same size.
    std::unique_ptr<VistrelMultisampleTarget> multisample;
    unsigned resolveFramebuffer = 0, resolveColor = 0, resolveStencil = 0;
    int resolveWidth = 0, resolveHeight = 0;
    // What the resolve target's stencil holds (it has one when resolveStencil is not 0).
    VistrelSampleHistory stencilHistory;
    // The resolve target holds the encoder's last frame, as it drew it.
    bool resolveHoldsFrame = false;
};

class VistrelCommandQueue {
  public:
    using WorkerFactory = std::function<std::unique_ptr<OffscreenWorker>()>;

    explicit VistrelCommandQueue(WorkerFactory factory) : factory_(std::move(factory)) {}
    ~VistrelCommandQueue();

    // An idle worker or a new one; null when no context can be made.
    std::unique_ptr<OffscreenWorker> acquire();
    void release(std::unique_ptr<OffscreenWorker> worker);

  private:
    WorkerFactory factory_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<OffscreenWorker>> idle_;
};

// Destroys the worker's GL objects in its own context.
void destroyWorker(OffscreenWorker& worker);

}  // namespace vistrel::detail
