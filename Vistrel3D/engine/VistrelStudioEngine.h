#pragma once

// What the studio's view model and viewport need of the render engine: the scene settings as one
// value, rig and artwork loading, the frame-rate report, offscreen frames for exports and the live
// frame. VistrelMetalEngine implements it; the view model's tests use a fake without a GPU.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/LaunchCatalogue.h"
#include "engine/scene/LaunchSceneSettings.h"

struct LaunchScreenArtwork;
class LaunchScreenVideo;

class VistrelFrameEncoder;

class VistrelStudioEngine {
  public:
    using Executor = std::function<void(std::function<void()>)>;

    virtual ~VistrelStudioEngine() = default;

    // The scene settings, read and replaced whole (the next frame draws the new value). Safe from
    // any thread.
    virtual LaunchSceneSettings settings() const = 0;
    virtual void setSettings(const LaunchSceneSettings& settings) = 0;

    // Builds and installs the rig's mesh for the current artwork. Safe from any thread.
    virtual void loadRig(LaunchDeviceRig rig) = 0;
    // Decodes a picture file and installs it as the screen artwork; false, with nothing changed,
    // when it cannot be used, and then `failure` (when given) says why. Safe from any thread.
    virtual bool loadScreenImage(const std::filesystem::path& from,
                                 std::string* failure = nullptr) = 0;
    // The name of the picture on the screens.
    virtual std::string screenSourceName() const = 0;

    // How much farther back than the moves say the live view's camera stands (1: where they
    // say); exports are not affected. Safe from any thread.
    virtual void setLiveDistanceScale(float scale) = 0;

    // The live view's frame-rate report, handed to the executor (the owner's main thread).
    virtual void setOnFPSUpdate(std::function<void(double)> callback) = 0;
    virtual void setMainExecutor(Executor executor) = 0;

    // One offscreen frame as BGRA bytes, top row first, at the given time (the live clock
    // without one); no value when the size cannot be rendered. Safe from any number of threads.
    virtual std::optional<std::vector<std::uint8_t>> renderOffscreenBGRA(
        std::int64_t width, std::int64_t height,
        std::optional<float> timeOverride = std::nullopt) = 0;
    // The same frame for compositing: premultiplied BGRA, transparent where nothing is drawn.
    virtual std::optional<std::vector<std::uint8_t>> renderOffscreenTransparentBGRA(
        std::int64_t width, std::int64_t height,
        std::optional<float> timeOverride = std::nullopt) = 0;

    // The video on the screens, null while they show a picture; and a frame with `videoFrame`
    // (a frame of `ofVideo`) on the screens while that video is still there. An engine without
    // videos renders the plain frame.
    virtual std::shared_ptr<const LaunchScreenVideo> screenVideo() const { return nullptr; }
    virtual std::optional<std::vector<std::uint8_t>> renderOffscreenBGRA(
        std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
        std::shared_ptr<const LaunchScreenArtwork> /*videoFrame*/,
        const LaunchScreenVideo* /*ofVideo*/) {
        return renderOffscreenBGRA(width, height, timeOverride);
    }
    // The transparent frame with `videoFrame` on the screens, as above.
    virtual std::optional<std::vector<std::uint8_t>> renderOffscreenTransparentBGRA(
        std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
        std::shared_ptr<const LaunchScreenArtwork> /*videoFrame*/,
        const LaunchScreenVideo* /*ofVideo*/) {
        return renderOffscreenTransparentBGRA(width, height, timeOverride);
    }

    // The live view, on the thread whose GL context is current: a frame encoder for that context
    // (null when it cannot compile the programs), and one live frame with it.
    virtual std::unique_ptr<VistrelFrameEncoder> makeFrameEncoder() = 0;
    virtual void renderLiveFrame(VistrelFrameEncoder& encoder, unsigned framebuffer, int width,
                                 int height) = 0;
};
