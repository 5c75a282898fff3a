#pragma once

// The GPU device: a headless display that hands out OpenGL 4.5 core contexts, each with no window.

#include <memory>
#include <string>

class VistrelGpuContext;

class VistrelGpuDevice {
  public:
    // The process-wide default device, made on first use; null when no OpenGL 4.5 core context can
    // be had. Safe to call from any thread.
    static std::shared_ptr<VistrelGpuDevice> systemDefault();

    virtual ~VistrelGpuDevice() = default;

    // Which display the device sits on, for diagnostics.
    virtual std::string description() const = 0;

    // A fresh context, current on no thread; null on failure. Safe to call from any thread.
    virtual std::unique_ptr<VistrelGpuContext> makeContext() = 0;
};

// One GL context. It may be current on one thread at a time; it can move between threads.
class VistrelGpuContext {
  public:
    virtual ~VistrelGpuContext() = default;

    // Makes the context current on the calling thread, remembering what was current before.
    virtual bool makeCurrent() = 0;
    // Puts back what was current before makeCurrent.
    virtual void doneCurrent() = 0;
};

// Keeps a context current for a scope.
class VistrelCurrentContext {
  public:
    explicit VistrelCurrentContext(VistrelGpuContext& context)
        : context_(context), current_(context.makeCurrent()) {}
    ~VistrelCurrentContext() {
        if (current_) context_.doneCurrent();
    }
    VistrelCurrentContext(const VistrelCurrentContext&) = delete;
    VistrelCurrentContext& operator=(const VistrelCurrentContext&) = delete;

    explicit operator bool() const { return current_; }

  private:
    VistrelGpuContext& context_;
    bool current_;
};
