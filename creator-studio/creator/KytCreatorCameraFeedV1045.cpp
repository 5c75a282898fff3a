/*
 * Turns camera frames into finished facecam pictures on one worker thread. Public control calls
 * only queue tasks, which the worker runs in order, while the source's capture thread drops each
 * new frame into a single slot, pendingFrame_, that the worker empties when no task waits. Two
 * locks split the shared state: queueMutex_ guards the tasks, the slot and quit_, and lock_ guards
 * the settings and the frame callback. The running and configured flags, and the source and
 * segmenter once built, are used on the worker alone and so need no lock.
 */
#include "creator/KytCreatorCameraFeedV1045.h"

#include <utility>

#include "creator/FacecamCompositor.h"

using quorvex::creator::BgraFrame;
using quorvex::creator::FrameSource;
using quorvex::creator::FrameSourceOpenResult;
using quorvex::creator::PersonSegmenter;

KytCreatorCameraFeedV1045::KytCreatorCameraFeedV1045()
    : KytCreatorCameraFeedV1045(quorvex::creator::makeV4l2FrameSource(), nullptr) {
    // The worker is already running at this point, but it reads this flag only inside a start
    // task, and none can be queued before construction ends. The model is thus loaded on the
    // worker at the first successful open, not in the constructor.
    loadDefaultSegmenter_ = true;
}

KytCreatorCameraFeedV1045::KytCreatorCameraFeedV1045(std::unique_ptr<FrameSource> source,
                                                     std::unique_ptr<PersonSegmenter> segmenter)
    : source_(std::move(source)), segmenter_(std::move(segmenter)) {
    worker_ = std::thread([this] { workerLoop(); });
}

KytCreatorCameraFeedV1045::~KytCreatorCameraFeedV1045() {
    // Stop the capture first (on the worker, after whatever was queued), so no frame handler can
    // run into a feed that is going away.
    post([this] { stopOnWorker(); });
    {
        std::lock_guard guard(queueMutex_);
        // The worker returns only when the queue is empty, so the stop task posted above still
        // runs before join() comes back.
        quit_ = true;
    }
    queueChanged_.notify_all();
    worker_.join();
}

void KytCreatorCameraFeedV1045::updateSettings(KytFacecamBackgroundModeV1045 bgMode,
                                               bool mirrored) {
    // Both values change under one lock, so a frame is never made with the new mode and the old
    // mirroring. The change shows from the next frame the worker begins.
    std::lock_guard guard(lock_);
    settings_.bgMode = bgMode;
    settings_.mirrored = mirrored;
}

KytFacecamBackgroundModeV1045 KytCreatorCameraFeedV1045::backgroundMode() const {
    std::lock_guard guard(lock_);
    return settings_.bgMode;
}

bool KytCreatorCameraFeedV1045::isMirrored() const {
    std::lock_guard guard(lock_);
    return settings_.mirrored;
}

void KytCreatorCameraFeedV1045::setOnFrameReady(FrameCallback callback) {
    std::lock_guard guard(lock_);
    onFrameReady_ = std::move(callback);
}

KytCreatorCameraFeedV1045::FrameCallback KytCreatorCameraFeedV1045::onFrameReady() const {
    std::lock_guard guard(lock_);
    return onFrameReady_;
}

// There is no permission prompt for a V4L2 device: access is decided by the device node's
// rights, which the source reports when it opens the device on the worker.
void KytCreatorCameraFeedV1045::start(Completion completion) {
    post([this, completion = std::move(completion)] { configureAndStart(completion); });
}

void KytCreatorCameraFeedV1045::stop() {
    post([this] { stopOnWorker(); });
}

// Runs in order with queued starts and stops, so a task posted after start() sees that start
// already finished, whether it succeeded or not.
void KytCreatorCameraFeedV1045::runOnWorker(std::function<void()> task) { post(std::move(task)); }

void KytCreatorCameraFeedV1045::post(std::function<void()> task) {
    {
        std::lock_guard guard(queueMutex_);
        tasks_.push_back(std::move(task));
    }
    queueChanged_.notify_all();
}

void KytCreatorCameraFeedV1045::workerLoop() {
    for (;;) {
        std::function<void()> task;
        std::optional<BgraFrame> frame;
        {
            std::unique_lock guard(queueMutex_);
            queueChanged_.wait(
                guard, [&] { return quit_ || !tasks_.empty() || pendingFrame_.has_value(); });
            // Control calls go before frames, so a stop is not held up behind a frame.
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (pendingFrame_) {
                frame = std::move(pendingFrame_);
                pendingFrame_.reset();
            } else {
                return;  // quit_ with nothing left to do
            }
        }
        // Runs with queueMutex_ released: a task may post further tasks, and a stop waits for the
        // capture thread, which takes that mutex in receiveFrame().
        if (task) {
            task();
        } else if (frame && isRunning_) {
            processFrame(*frame);
        }
    }
}

void KytCreatorCameraFeedV1045::configureAndStart(const Completion& completion) {
    // The completion is called on the worker thread, so frames and later tasks wait until it
    // returns.
    auto report = [&](bool success, std::string_view message) {
        if (completion) {
            completion(success, std::string(message));
        }
    };
    // Done once: after a successful open the device stays open across stop and start. A failed
    // open leaves isConfigured_ false, so the next start() tries the device again.
    if (!isConfigured_) {
        const FrameSourceOpenResult opened =
            source_ ? source_->open() : FrameSourceOpenResult::noDevice;
        if (opened == FrameSourceOpenResult::accessDenied) {
            report(false, kFacecamRestrictedText);
            return;
        }
        if (opened != FrameSourceOpenResult::opened) {
            report(false, kFacecamNoCameraText);
            return;
        }
        if (loadDefaultSegmenter_) {
            // Without the model the feed still runs and delivers camera pictures unsegmented.
            segmenter_ = quorvex::creator::makeDefaultSelfieSegmenter();
            loadDefaultSegmenter_ = false;
        }
        isConfigured_ = true;
    }
    if (!isRunning_) {
        // A frame may arrive before isRunning_ is set on the next line. It only lands in the slot,
        // and the worker cannot look there until this task ends, so it is not dropped.
        source_->start([this](BgraFrame frame) { receiveFrame(std::move(frame)); });
        isRunning_ = true;
    }
    report(true, kFacecamLiveText);
}

void KytCreatorCameraFeedV1045::stopOnWorker() {
    if (!isRunning_) {
        return;
    }
    // Must be called without queueMutex_: it waits for a running receiveFrame(), which needs that
    // mutex, so holding it here would deadlock.
    source_->stop();
    isRunning_ = false;
    std::lock_guard guard(queueMutex_);
    // Cleared only after the source has stopped, when nothing can refill the slot; otherwise a
    // later start could deliver a picture from before the stop.
    pendingFrame_.reset();
}

void KytCreatorCameraFeedV1045::receiveFrame(BgraFrame frame) {
    {
        std::lock_guard guard(queueMutex_);
        pendingFrame_ = std::move(frame);  // a frame still waiting is late: replace it
    }
    queueChanged_.notify_all();
}

void KytCreatorCameraFeedV1045::processFrame(const BgraFrame& frame) {
    // The compositor wraps the pixels by width and height without looking at the buffer's size, so
    // the two must agree: 640x480 needs 640 * 4 * 480 = 1,228,800 bytes.
    if (frame.empty() || frame.pixels.size() != frame.bytesPerRow() * frame.height) {
        return;
    }
    Settings settings;
    FrameCallback callback;
    {
        // Copies are taken so that compositing and the callback run without lock_. The callback
        // may therefore call updateSettings() or setOnFrameReady() itself, and a callback replaced
        // in the meantime can still receive this one frame.
        std::lock_guard guard(lock_);
        settings = settings_;
        callback = onFrameReady_;
    }
    BgraFrame output = quorvex::creator::composeFacecamFrame(frame, settings.bgMode,
                                                             settings.mirrored, segmenter_.get());
    if (output.empty()) {
        return;
    }
    output.captureTimeNs = frame.captureTimeNs;
    if (callback) {
        callback(output);
    }
}
