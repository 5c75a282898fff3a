#pragma once

// Offscreen frames on contexts of a GPU device: the same frame encoder as the live view, into 4x
// multisampled targets of the renderer's own, read back as BGRA with the top row first. One
// context per thread that renders at a time: a context is taken from the idle list (or made) for
// one frame and handed back afterwards, so any number of threads can render at once without
// sharing a GL object.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/gl/LaunchShaders.h"
#include "engine/gl/VistrelFrameEncoder.h"
#include "engine/gl/VistrelGpuDevice.h"

namespace vistrel::detail {
class VistrelCommandQueue;
}

class VistrelOffscreenPipeline {
  public:
    // Null when no context of the device can be made or compile the programs (the first context
    // is made here, to prove they do, and then serves frames).
    static std::unique_ptr<VistrelOffscreenPipeline> create(
        std::shared_ptr<VistrelGpuDevice> device, const LaunchShaderSource& source);
    // Destroy only when no thread renders any more.
    ~VistrelOffscreenPipeline();
    VistrelOffscreenPipeline(const VistrelOffscreenPipeline&) = delete;
    VistrelOffscreenPipeline& operator=(const VistrelOffscreenPipeline&) = delete;

    // One frame of width x height pixels (both 1 or more) into the bytes destination() hands out
    // (width * height * 4, asked for only once the GPU holds the targets; null gives up), as BGRA
    // with row 0 at the top and no padding. Without a frame it only clears, resolves and reads
    // back, which is what a frame costs besides the scene. False when the size cannot be held or
    // the GPU fails. Blocks until the GPU is done. Safe from any number of threads.
    bool render(const LaunchFrameSnapshot* frame, int width, int height,
                const std::function<std::uint8_t*()>& destination);

  private:
    VistrelOffscreenPipeline();
    std::unique_ptr<vistrel::detail::VistrelCommandQueue> queue_;
};
