#pragma once

// The offscreen renderer's contexts and their targets (see VistrelOffscreenPipeline.h). Private to
// the GL unit.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/gl/VistrelFrameEncoder.h"
#include "engine/gl/VistrelGpuDevice.h"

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
