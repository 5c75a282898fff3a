/*
 * Keeps the state a frame needs (settings, rig mesh, screen artwork, animation clock) and turns it
 * into live or offscreen frames. Rig and artwork changes build their mesh under buildLock_ and
 * install it under lock_; frames copy what they need through snapshot() and draw from that copy
 * with no lock held. A live frame goes through advanceClock, snapshot, the caller's encoder and
 * countFrame, while the offscreen variants all end in renderOffscreen, which hands the snapshot to
 * the pipeline. Where both locks are needed, buildLock_ is taken first and lock_ inside it; the
 * reverse order could deadlock.
 */
#include "engine/VistrelMetalEngine.h"

#include <chrono>
#include <limits>

VistrelMetalEngine::VistrelMetalEngine(std::shared_ptr<VistrelGpuDevice> device,
                                       LaunchShaderSource shaderSource)
    : device_(std::move(device)), shaderSource_(std::move(shaderSource)) {
    // Starting from the current time rather than 0 keeps the first advanceClock step down to the
    // time since construction.
    lastFrameTime_ = wallClockSec();
    fpsStart_ = lastFrameTime_;
    // Has to be set before loadRig runs, which dereferences the artwork to read its size.
    screenTexture_ = LaunchScreenArtwork::builtInShowcase();
}

VistrelMetalEngine::~VistrelMetalEngine() {
    // Only buildLock_ is held here: the player's callbacks take lock_, so holding that while the
    // player is joined could deadlock.
    std::lock_guard build(buildLock_);
    livePlayer_.reset();  // its worker reaches into the engine
}

std::unique_ptr<VistrelMetalEngine> VistrelMetalEngine::create(
    std::shared_ptr<VistrelGpuDevice> device) {
    return create(std::move(device), LaunchShaderSource::standard());
}

std::unique_ptr<VistrelMetalEngine> VistrelMetalEngine::create(
    std::shared_ptr<VistrelGpuDevice> device, const LaunchShaderSource& shaderSource) {
    if (!device) device = VistrelGpuDevice::systemDefault();
    if (!device) return nullptr;
    std::unique_ptr<VistrelMetalEngine> engine(
        new VistrelMetalEngine(std::move(device), shaderSource));
    if (!engine->start()) return nullptr;
    return engine;
}

bool VistrelMetalEngine::start() {
    // The pipeline comes first, so a device that cannot supply one fails before a mesh is built.
    offscreen_ = VistrelOffscreenPipeline::create(device_, shaderSource_);
    if (!offscreen_) return false;
    loadRig(LaunchDeviceRig::dualEcosystem);
    return true;
}

double VistrelMetalEngine::wallClockSec() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed. Its epoch is arbitrary, so
    // only differences between two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void VistrelMetalEngine::setOnFPSUpdate(std::function<void(double)> callback) {
    std::lock_guard guard(fpsLock_);
    onFPSUpdate_ = std::move(callback);
}

void VistrelMetalEngine::setMainExecutor(Executor executor) {
    std::lock_guard guard(fpsLock_);
    mainExecutor_ = std::move(executor);
}

void VistrelMetalEngine::installMesh(LaunchDeviceRig rig,
                                     std::shared_ptr<const LaunchDeviceMesh> mesh) {
    // Computed before the lock is taken, so frames do not wait while the vertices are scanned. A
    // null mesh gets default bounds.
    const vistrel::LaunchBounds bounds =
        mesh ? vistrel::vertexBounds(mesh->vertices) : vistrel::LaunchBounds{};
    // Rig, mesh and bounds change under one hold of the lock, so no snapshot pairs a mesh with the
    // bounds of another.
    std::lock_guard guard(lock_);
    rig_ = rig;
    deviceMesh_ = std::move(mesh);
    rigBounds_ = bounds;
}

void VistrelMetalEngine::loadRig(LaunchDeviceRig rig) {
    // Held from reading the artwork size to installing the mesh; otherwise another artwork could
    // go in between and the mesh would have been laid out for the old size.
    std::lock_guard build(buildLock_);
    const auto artwork = screenTexture();
    auto mesh = std::make_shared<const LaunchDeviceMesh>(
        vistrel::buildRigMesh(rig, artwork->width, artwork->height));
    installMesh(rig, std::move(mesh));
}

bool VistrelMetalEngine::loadScreenImage(const std::filesystem::path& from, std::string* failure) {
    if (LaunchScreenVideo::looksLikeVideo(from)) {
        auto video = LaunchScreenVideo::open(from, failure);
        if (!video) return false;
        // The video is copied, not moved, because firstFrame() reads it in the same call and the
        // order in which arguments are evaluated is unspecified.
        installArtwork(video->firstFrame(), video, from.filename().string());
        return true;
    }
    // Decoding finishes before installArtwork touches the engine, so a failure leaves the old
    // picture, name and mesh in place.
    auto artwork = LaunchScreenArtwork::decodeFile(from, failure);
    if (!artwork) return false;
    installArtwork(std::move(artwork), nullptr, from.filename().string());
    return true;
}

void VistrelMetalEngine::installArtwork(std::shared_ptr<const LaunchScreenArtwork> artwork,
                                        std::shared_ptr<const LaunchScreenVideo> video,
                                        std::string name) {
    // Covers the whole exchange of player, artwork and mesh, so two loads cannot interleave. lock_
    // is taken only for short steps inside it, which lets frames go on drawing during the rebuild.
    std::lock_guard build(buildLock_);
    livePlayer_.reset();  // joined before the new artwork goes in, so it cannot overwrite it
    LaunchDeviceRig rig = LaunchDeviceRig::dualEcosystem;
    {
        std::lock_guard guard(lock_);
        screenTexture_ = artwork;
        screenVideo_ = video;
        screenVideoClockSec_ = 0;
        screenSourceName_ = std::move(name);
        rig = rig_;
    }
    auto mesh = std::make_shared<const LaunchDeviceMesh>(
        vistrel::buildRigMesh(rig, artwork->width, artwork->height));
    installMesh(rig, std::move(mesh));
    // A video of one frame has nothing to play, so its first frame stays up like a picture.
    if (video && video->frameCount() > 1) {
        // Taken before the pointer is moved into the player. It serves only as an identity to
        // compare and is not dereferenced.
        const LaunchScreenVideo* playing = video.get();
        livePlayer_ = std::make_unique<LaunchVideoLivePlayer>(
            std::move(video), [this] { return screenVideoClockSec(); },
            [this, playing](std::shared_ptr<const LaunchScreenArtwork> frame) {
                std::lock_guard guard(lock_);
                // A decoded frame is dropped unless its own video is still installed, so it cannot
                // replace the artwork of another source.
                if (screenVideo_.get() == playing) screenTexture_ = std::move(frame);
            });
    }
}

LaunchSceneSettings VistrelMetalEngine::settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

void VistrelMetalEngine::setSettings(const LaunchSceneSettings& settings) {
    std::lock_guard guard(lock_);
    settings_ = settings;
}

LaunchDeviceRig VistrelMetalEngine::rig() const {
    std::lock_guard guard(lock_);
    return rig_;
}

std::string VistrelMetalEngine::screenSourceName() const {
    std::lock_guard guard(lock_);
    return screenSourceName_;
}

std::shared_ptr<const LaunchDeviceMesh> VistrelMetalEngine::deviceMesh() const {
    std::lock_guard guard(lock_);
    return deviceMesh_;
}

std::shared_ptr<const LaunchScreenArtwork> VistrelMetalEngine::screenTexture() const {
    std::lock_guard guard(lock_);
    return screenTexture_;
}

std::shared_ptr<const LaunchScreenVideo> VistrelMetalEngine::screenVideo() const {
    std::lock_guard guard(lock_);
    return screenVideo_;
}

double VistrelMetalEngine::screenVideoClockSec() const {
    std::lock_guard guard(lock_);
    return screenVideoClockSec_;
}

float VistrelMetalEngine::animTime() const {
    std::lock_guard guard(lock_);
    return animTime_;
}

double VistrelMetalEngine::lastFrameTime() const {
    std::lock_guard guard(lock_);
    return lastFrameTime_;
}

// Copies shared pointers rather than pixels or vertices, so the frame keeps its mesh and artwork
// alive even if a load replaces them while it is being drawn.
LaunchFrameSnapshot VistrelMetalEngine::snapshot(std::optional<float> timeOverride) const {
    LaunchFrameSnapshot frame;
    std::lock_guard guard(lock_);
    frame.deviceMesh = deviceMesh_;
    frame.screenTexture = screenTexture_;
    frame.settings = vistrel::frameSettings(settings_, timeOverride.value_or(animTime_));
    frame.settings.rigBounds = rigBounds_;
    return frame;
}

std::unique_ptr<VistrelFrameEncoder> VistrelMetalEngine::makeFrameEncoder() {
    return VistrelFrameEncoder::make(shaderSource_);
}

void VistrelMetalEngine::renderLiveFrame(VistrelFrameEncoder& encoder, unsigned framebuffer,
                                         int width, int height) {
    const double now = wallClockSec();
    // Runs before the size check so that lastFrameTime_ stays current while the view has no area,
    // and the first visible frame does not see the whole gap as one step.
    advanceClock(now);
    if (width <= 0 || height <= 0) return;
    LaunchFrameSnapshot frame = snapshot(std::nullopt);
    // Set on the live snapshot only; renderOffscreen does not apply the live view's distance
    // scale.
    frame.settings.liveDistanceScale = liveDistanceScale_.load();
    if (encoder.drawFrame(frame, framebuffer, width, height)) countFrame(now);
}

void VistrelMetalEngine::advanceClock(double nowSec) {
    std::lock_guard guard(lock_);
    const double previous = lastFrameTime_;
    // Updated while paused too. After a 10 s pause with frames still arriving every 0.016 s, the
    // first step on resuming is 0.016 s, not 10 s.
    lastFrameTime_ = nowSec;
    if (settings_.isPlaying) {
        animTime_ = vistrel::advanceAnimTime(animTime_, nowSec - previous);
        screenVideoClockSec_ += vistrel::animationStepSec(nowSec - previous);
    }
}

// Averages over windows of at least 0.5 s: if the 30th frame arrives exactly 0.5 s after
// fpsStart_, the report is 30 / 0.5 = 60.
void VistrelMetalEngine::countFrame(double nowSec) {
    std::function<void()> report;
    Executor executor;
    {
        std::lock_guard guard(fpsLock_);
        ++fpsFrames_;
        const double elapsed = nowSec - fpsStart_;
        if (elapsed < 0.5) return;
        const double fps = static_cast<double>(fpsFrames_) / elapsed;
        // The window restarts even when no callback is set, so one installed later gets a recent
        // rate instead of an average over all the time before it.
        fpsFrames_ = 0;
        fpsStart_ = nowSec;
        if (!onFPSUpdate_) return;
        // Copies the callback, so replacing it after the lock is released does not affect this
        // report. Running it outside fpsLock_ lets it call setOnFPSUpdate without deadlocking.
        report = [callback = onFPSUpdate_, fps] { callback(fps); };
        executor = mainExecutor_;
    }
    if (executor)
        executor(std::move(report));
    else
        report();
}

bool VistrelMetalEngine::renderOffscreen(std::int64_t width, std::int64_t height,
                                         std::optional<float> timeOverride, bool drawScene,
                                         const std::function<std::uint8_t*()>& destination,
                                         std::shared_ptr<const LaunchScreenArtwork> videoFrame,
                                         const LaunchScreenVideo* ofVideo, bool transparent) {
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    // Checked in 64 bits before the casts to int below, which would otherwise change a larger
    // size.
    if (width < 1 || height < 1 || width > kIntMax || height > kIntMax) return false;
    LaunchFrameSnapshot frame = snapshot(timeOverride);
    frame.settings.framesSquareFrames = true;  // square and 4:5 exports show the whole rig
    frame.transparent = transparent;
    if (videoFrame && ofVideo) {
        // Only while that video is on the screens: the mesh was laid out for its frame size.
        std::lock_guard guard(lock_);
        // The snapshot was taken under an earlier hold of the lock, so a load may have come in
        // between. Comparing the mesh as well catches that; on a mismatch the frame keeps the
        // artwork from its snapshot.
        if (screenVideo_.get() == ofVideo && frame.deviceMesh == deviceMesh_)
            frame.screenTexture = std::move(videoFrame);
    }
    // A null frame stands for a render without the scene.
    return offscreen_->render(drawScene ? &frame : nullptr, static_cast<int>(width),
                              static_cast<int>(height), destination);
}

bool VistrelMetalEngine::renderOffscreenInto(std::uint8_t* bytes, std::int64_t width,
                                             std::int64_t height, std::optional<float> timeOverride,
                                             bool drawScene) {
    return renderOffscreen(width, height, timeOverride, drawScene, [bytes] { return bytes; });
}

std::optional<std::vector<std::uint8_t>> VistrelMetalEngine::renderOffscreenBytes(
    std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
    std::shared_ptr<const LaunchScreenArtwork> videoFrame, const LaunchScreenVideo* ofVideo,
    bool transparent) {
    std::vector<std::uint8_t> bytes;
    const bool ok = renderOffscreen(
        width, height, timeOverride, true,
        [&] {
            // Sized only when the pipeline asks for the destination, so a size rejected up front
            // allocates nothing. A 1920 x 1080 frame takes 1920 * 1080 * 4 = 8,294,400 bytes.
            bytes.resize(static_cast<std::size_t>(width * height * 4));
            return bytes.data();
        },
        std::move(videoFrame), ofVideo, transparent);
    if (!ok) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::uint8_t>> VistrelMetalEngine::renderOffscreenBGRA(
    std::int64_t width, std::int64_t height, std::optional<float> timeOverride) {
    // With no video frame given, the screens show whatever artwork the snapshot holds.
    return renderOffscreenBytes(width, height, timeOverride, nullptr, nullptr, false);
}

std::optional<std::vector<std::uint8_t>> VistrelMetalEngine::renderOffscreenBGRA(
    std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
    std::shared_ptr<const LaunchScreenArtwork> videoFrame, const LaunchScreenVideo* ofVideo) {
    return renderOffscreenBytes(width, height, timeOverride, std::move(videoFrame), ofVideo, false);
}

std::optional<std::vector<std::uint8_t>> VistrelMetalEngine::renderOffscreenTransparentBGRA(
    std::int64_t width, std::int64_t height, std::optional<float> timeOverride) {
    return renderOffscreenBytes(width, height, timeOverride, nullptr, nullptr, true);
}

std::optional<std::vector<std::uint8_t>> VistrelMetalEngine::renderOffscreenTransparentBGRA(
    std::int64_t width, std::int64_t height, std::optional<float> timeOverride,
    std::shared_ptr<const LaunchScreenArtwork> videoFrame, const LaunchScreenVideo* ofVideo) {
    return renderOffscreenBytes(width, height, timeOverride, std::move(videoFrame), ofVideo, true);
}

std::optional<VistrelImage> VistrelMetalEngine::renderOffscreenCGImage(
    std::int64_t width, std::int64_t height, std::optional<float> timeOverride) {
    auto bytes = renderOffscreenBGRA(width, height, timeOverride);
    if (!bytes) return std::nullopt;
    VistrelImage image;
    // The narrowing is exact, since renderOffscreen has already refused sizes beyond int. Rows
    // have no padding, so a width of 1920 gives 7680 bytes a row.
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bytesPerRow = image.width * 4;
    image.pixelLayout = VistrelPixelLayout::bgra8Premultiplied;
    image.bytes = std::move(*bytes);
    return image;
}
