#pragma once

// The studio's render engine: the scene settings, the current rig mesh and screen artwork, the live
// animation clock and frame-rate counter, and the offscreen renderer.
//
// Threads. The settings are one value under the engine lock, safe from any thread. loadRig and
// loadScreenImage may be called from any thread (the studio calls them on its main thread). Frames
// may be encoded on any number of threads at once: offscreen renders use contexts of the engine's
// own device (one per concurrent caller), the live view uses a frame encoder made in its own
// context. Each frame takes a consistent snapshot of mesh, artwork and settings under the engine
// lock, which is never held while building, decoding or encoding.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/VistrelImage.h"
#include "engine/VistrelStudioEngine.h"
#include "engine/artwork/LaunchScreenArtwork.h"
#include "engine/gl/LaunchShaders.h"
#include "engine/gl/VistrelFrameEncoder.h"
#include "engine/gl/VistrelGpuDevice.h"
#include "engine/gl/VistrelOffscreenPipeline.h"
#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchCatalogue.h"
#include "engine/scene/LaunchGeometry.h"
#include "engine/scene/LaunchSceneSettings.h"
#include "engine/video/LaunchScreenVideo.h"

class VistrelMetalEngine final : public VistrelStudioEngine {
  public:
    // Builds the engine on a GPU device (the system default when none is given): compiles the
    // three programs in a context of that device, makes the floor, the built-in showcase and the
    // dualEcosystem rig. Null on any failure. Safe from any thread.
    static std::unique_ptr<VistrelMetalEngine> create(
        std::shared_ptr<VistrelGpuDevice> device = nullptr);
    // The same with other shader programs (every frame encoder compiles these).
    static std::unique_ptr<VistrelMetalEngine> create(std::shared_ptr<VistrelGpuDevice> device,
                                                      const LaunchShaderSource& shaderSource);

    // Waits for no frame: destroy only when no thread renders any more and every frame encoder of
    // this engine is gone.
    ~VistrelMetalEngine() override;
    VistrelMetalEngine(const VistrelMetalEngine&) = delete;
    VistrelMetalEngine& operator=(const VistrelMetalEngine&) = delete;

    const std::shared_ptr<VistrelGpuDevice>& device() const { return device_; }

    // The scene settings, one value read by the next frame. Safe from any thread.
    LaunchSceneSettings settings() const override;
    void setSettings(const LaunchSceneSettings& settings) override;

    // The frame-rate report of the live view. The callback runs through the executor (the owner
    // routes it to its main thread); without an executor it runs on the rendering thread. Safe
    // from any thread.
    void setOnFPSUpdate(std::function<void(double)> callback) override;
    void setMainExecutor(Executor executor) override;

    // Builds the rig's mesh for the current artwork and installs both together. Safe from any
    // thread; concurrent rig and artwork changes are applied one after the other.
    void loadRig(LaunchDeviceRig rig) override;

    void setLiveDistanceScale(float scale) override { liveDistanceScale_.store(scale); }

    // Decodes a picture file, installs it as the screen artwork and rebuilds the current rig.
    // False, with nothing changed, for a missing, empty, non-picture, corrupt or oversized file;
    // `failure` (when given) then says why (see LaunchScreenArtwork::decodeFile). A video file
    // (see LaunchScreenVideo) is installed the same way, showing its first frame; the live view
    // then plays it in a loop on the animation clock, and exports ask for its frames by clip
    // time. Runs synchronously on the calling thread; safe from any thread.
    bool loadScreenImage(const std::filesystem::path& from,
                         std::string* failure = nullptr) override;

    // Current state, each read under the lock. Safe from any thread.
    LaunchDeviceRig rig() const;
    std::string screenSourceName() const override;
    std::shared_ptr<const LaunchDeviceMesh> deviceMesh() const;
    std::shared_ptr<const LaunchScreenArtwork> screenTexture() const;
    // The video on the screens; null while they show a picture.
    std::shared_ptr<const LaunchScreenVideo> screenVideo() const override;
    // The live screen video's clock in seconds: it runs with the animation clock and stops with
    // it.
    double screenVideoClockSec() const;
    float animTime() const;
    double lastFrameTime() const;

    // What a frame draws, taken under the lock: the override if given, else the live clock.
    LaunchFrameSnapshot snapshot(std::optional<float> timeOverride) const;

    // A frame encoder for the GL context current on the calling thread (desktop OpenGL 4.5 core,
    // any window system: EGL or GLX); null if that context cannot compile the programs. Use and
    // destroy it with that context current; it must not outlive the engine. Safe from any thread.
    std::unique_ptr<VistrelFrameEncoder> makeFrameEncoder() override;

    // One live frame into the caller's framebuffer with the encoder's context current: advances
    // the clock, draws the snapshot of the moment (VistrelFrameEncoder::drawFrame) and counts the
    // frame for the rate report. A size below 1 only advances the clock (nothing counted).
    void renderLiveFrame(VistrelFrameEncoder& encoder, unsigned framebuffer, int width,
                         int height) override;

    // The live clock: the wall clock of the live view in seconds, steady. Safe from any thread.
    static double wallClockSec();
    // lastFrameTime follows the clock; animTime advances while playing. Safe from any thread.
    void advanceClock(double nowSec);
    // Counts a drawn frame and reports the rate every 0.5 s (the callback is handed to the
    // executor outside the engine's locks). Safe from any thread.
    void countFrame(double nowSec);

    // One frame of width x height pixels at the given time (the live clock without one), 4x
    // multisampled, as BGRA bytes with row 0 at the top and no padding. No value for sizes below 1
    // or beyond what the GPU holds. Blocks until the GPU is done. Safe from any number of threads.
    std::optional<std::vector<std::uint8_t>> renderOffscreenBGRA(
        std::int64_t width, std::int64_t height,
        std::optional<float> timeOverride = std::nullopt) override;
    // The same with `videoFrame` on the screens when `ofVideo` is still the screen video (a frame
    // of it at a clip time); otherwise as above.
    std::optional<std::vector<std::uint8_t>> renderOffscreenBGRA(
        std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
        std::shared_ptr<const LaunchScreenArtwork> videoFrame,
        const LaunchScreenVideo* ofVideo) override;
    // Both for compositing (LaunchFrameSnapshot::transparent): BGRA premultiplied by its alpha,
    // transparent where nothing is drawn. Safe from any number of threads.
    std::optional<std::vector<std::uint8_t>> renderOffscreenTransparentBGRA(
        std::int64_t width, std::int64_t height,
        std::optional<float> timeOverride = std::nullopt) override;
    std::optional<std::vector<std::uint8_t>> renderOffscreenTransparentBGRA(
        std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
        std::shared_ptr<const LaunchScreenArtwork> videoFrame,
        const LaunchScreenVideo* ofVideo) override;
    // The opaque frame as an image value. Safe from any number of threads.
    std::optional<VistrelImage> renderOffscreenCGImage(
        std::int64_t width, std::int64_t height, std::optional<float> timeOverride = std::nullopt);

    // Renders (or, with drawScene false, only clears, resolves and reads back) into the caller's
    // buffer of width * height * 4 bytes; false when the size cannot be held. Safe from any number
    // of threads; the benchmark's way to measure the frame without allocating.
    bool renderOffscreenInto(std::uint8_t* bytes, std::int64_t width, std::int64_t height,
                             std::optional<float> timeOverride, bool drawScene);

  private:
    VistrelMetalEngine(std::shared_ptr<VistrelGpuDevice> device, LaunchShaderSource shaderSource);
    bool start();
    void installMesh(LaunchDeviceRig rig, std::shared_ptr<const LaunchDeviceMesh> mesh);
    bool renderOffscreen(std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
                         bool drawScene, const std::function<std::uint8_t*()>& destination,
                         std::shared_ptr<const LaunchScreenArtwork> videoFrame = nullptr,
                         const LaunchScreenVideo* ofVideo = nullptr, bool transparent = false);
    std::optional<std::vector<std::uint8_t>> renderOffscreenBytes(
        std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
        std::shared_ptr<const LaunchScreenArtwork> videoFrame, const LaunchScreenVideo* ofVideo,
        bool transparent);
    void installArtwork(std::shared_ptr<const LaunchScreenArtwork> artwork,
                        std::shared_ptr<const LaunchScreenVideo> video, std::string name);

    std::shared_ptr<VistrelGpuDevice> device_;
    std::unique_ptr<VistrelOffscreenPipeline> offscreen_;
    const LaunchShaderSource shaderSource_;

    // Guards the settings, clock, rig, mesh, artwork and name, and every frame's snapshot.
    mutable std::mutex lock_;
    LaunchDeviceRig rig_ = LaunchDeviceRig::dualEcosystem;
    std::shared_ptr<const LaunchDeviceMesh> deviceMesh_;
    vistrel::LaunchBounds rigBounds_;  // deviceMesh_'s
    std::shared_ptr<const LaunchScreenArtwork> screenTexture_;
    std::string screenSourceName_ = "Built-In Showcase";
    LaunchSceneSettings settings_;
    float animTime_ = 0.45f;
    double lastFrameTime_ = 0;
    std::shared_ptr<const LaunchScreenVideo> screenVideo_;
    double screenVideoClockSec_ = 0;

    // Serialises rig and artwork changes with each other (never taken by frames), so a rebuilt
    // mesh always matches the artwork installed with it.
    std::mutex buildLock_;
    // Plays the screen video in the live view; replaced under buildLock_.
    std::unique_ptr<LaunchVideoLivePlayer> livePlayer_;

    std::atomic<float> liveDistanceScale_{1};

    // The frame-rate counter and its report.
    mutable std::mutex fpsLock_;
    std::function<void(double)> onFPSUpdate_;
    Executor mainExecutor_;
    std::int64_t fpsFrames_ = 0;
    double fpsStart_ = 0;
};
