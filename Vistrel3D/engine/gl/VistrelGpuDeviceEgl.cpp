// The default device on Linux: an EGL display with surfaceless contexts. A device-platform display
// (a GPU, or Mesa's software rasteriser) comes first; Mesa's surfaceless platform is the fallback.

#include <epoxy/egl.h>

#include <mutex>
#include <vector>

#include "engine/gl/VistrelGpuDevice.h"

namespace {

// Owns one EGL context and makes it current without any surface, so drawing has to go to
// framebuffer objects. The display is only borrowed. What was current before is kept in a single
// slot, so each successful makeCurrent needs its doneCurrent before the next one; a second
// makeCurrent in between would overwrite the saved state.
class EglContext final : public VistrelGpuContext {
  public:
    EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~EglContext() override { eglDestroyContext(display_, context_); }

    bool makeCurrent() override {
        // Read before eglMakeCurrent, which replaces all four values. The display is saved too,
        // because the earlier context may belong to another one.
        previousDisplay_ = eglGetCurrentDisplay();
        previousContext_ = eglGetCurrentContext();
        previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
        previousRead_ = eglGetCurrentSurface(EGL_READ);
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }

    void doneCurrent() override {
        // With nothing to go back to, the context is released from the thread instead, so that
        // another thread can take it.
        if (previousContext_ != EGL_NO_CONTEXT && previousDisplay_ != EGL_NO_DISPLAY)
            eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
        else
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

  private:
    EGLDisplay display_;
    EGLContext context_;
    EGLDisplay previousDisplay_ = EGL_NO_DISPLAY;
    EGLContext previousContext_ = EGL_NO_CONTEXT;
    EGLSurface previousDraw_ = EGL_NO_SURFACE;
    EGLSurface previousRead_ = EGL_NO_SURFACE;
};

EGLContext createCoreContext(EGLDisplay display) {
    // EGL keeps the bound API per thread, and contexts may be made on any thread, so it is bound
    // before each creation.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return EGL_NO_CONTEXT;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    // No config is needed because the context never gets a surface of its own, and no share
    // context is given, so its GL objects stay private to it.
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

// Makes contexts on one display that usable has already initialised and probed. Contexts keep the
// bare display handle and not a reference to this object, so they don't depend on its lifetime.
class EglDevice final : public VistrelGpuDevice {
  public:
    EglDevice(EGLDisplay display, std::string description)
        : display_(display), description_(std::move(description)) {}
    // The display stays initialised until the process ends: other engines may share it.

    std::string description() const override { return description_; }

    std::unique_ptr<VistrelGpuContext> makeContext() override {
        // Creation can still fail here although the probe succeeded, for instance when resources
        // run out.
        EGLContext context = createCoreContext(display_);
        if (context == EGL_NO_CONTEXT) return nullptr;
        return std::make_unique<EglContext>(display_, context);
    }

  private:
    EGLDisplay display_;
    std::string description_;
};

// A display is usable when it initialises and yields a surfaceless, configless 4.5 core context.
bool usable(EGLDisplay display) {
    if (display == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    // Has to come before the extension queries, which need an initialised display.
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) return false;
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_create_context")) {
        eglTerminate(display);
        return false;
    }
    // The extensions alone don't promise version 4.5 core, so a context is really created and then
    // thrown away.
    EGLContext probe = createCoreContext(display);
    if (probe == EGL_NO_CONTEXT) {
        eglTerminate(display);
        return false;
    }
    eglDestroyContext(display, probe);
    return true;
}

// Tries the displays in order and returns the first usable one, or null when none is. Both
// extension checks use EGL_NO_DISPLAY because they ask about the client library, before any
// display exists.
std::shared_ptr<VistrelGpuDevice> openDefaultDevice() {
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device") &&
        epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")) {
        EGLint count = 0;
        // The first call only asks for the number of devices, which sizes the vector; the second
        // fills it and writes back how many it stored.
        if (eglQueryDevicesEXT(0, nullptr, &count) == EGL_TRUE && count > 0) {
            std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
            eglQueryDevicesEXT(count, devices.data(), &count);
            // Enumeration order decides between several usable devices. The index counts from
            // zero, so the first of two is described as "EGL device 0 of 2".
            for (EGLint i = 0; i < count; ++i) {
                EGLDisplay display =
                    eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (usable(display))
                    return std::make_shared<EglDevice>(display, "EGL device " + std::to_string(i) +
                                                                    " of " + std::to_string(count));
            }
        }
    }
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (usable(display)) return std::make_shared<EglDevice>(display, "EGL surfaceless");
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<VistrelGpuDevice> VistrelGpuDevice::systemDefault() {
    static std::once_flag once;
    static std::shared_ptr<VistrelGpuDevice> device;
    // Threads that arrive during the first call wait for it. A null result is kept like any other,
    // so a failed search is not repeated in this process.
    std::call_once(once, [] { device = openDefaultDevice(); });
    return device;
}
