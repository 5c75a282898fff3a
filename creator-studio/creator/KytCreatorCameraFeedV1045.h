#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "creator/BgraFrame.h"
#include "creator/FrameSource.h"
#include "creator/KytFacecamBackgroundModeV1045.h"
#include "creator/PersonSegmenter.h"

// Status texts handed to the start completion.
inline constexpr std::string_view kFacecamLiveText = "Live Camera Active";
inline constexpr std::string_view kFacecamPermissionDeniedText =
    "Camera permission denied — using Studio Preview";
inline constexpr std::string_view kFacecamRestrictedText =
    "Camera restricted — using Studio Preview";
inline constexpr std::string_view kFacecamNoCameraText =
    "No front camera detected — using Studio Preview";

// The facecam: captures 640x480 frames from a frame source, cuts the person out with a
// segmentation network, composites the person over transparency, a blur of the room or the
// untouched picture, optionally mirrors, and hands each finished frame to onFrameReady.
//
// Configuration, start, stop and all frame processing run in order on one worker thread of the
// feed's own. Only the background mode and the mirroring flag are shared with other threads
// (under a lock). Frames that arrive while one is being processed replace each other: only the
// newest waits, so a slow network drops frames instead of queueing them. Destroying the feed
// stops capture and joins the worker; no callback runs after the destructor returns.
class KytCreatorCameraFeedV1045 {
  public:
    using Completion = std::function<void(bool success, std::string message)>;
    using FrameCallback = std::function<void(const quorvex::creator::BgraFrame& frame)>;

    // The V4L2 camera and the default segmentation model (see segmentationModelDirectory()).
    // Nothing is opened yet.
    KytCreatorCameraFeedV1045();
    // Another source (a file, synthetic pictures, a test double) and segmenter. A null segmenter
    // makes every frame unsegmentable (delivered as the camera picture).
    KytCreatorCameraFeedV1045(std::unique_ptr<quorvex::creator::FrameSource> source,
                              std::unique_ptr<quorvex::creator::PersonSegmenter> segmenter);
    ~KytCreatorCameraFeedV1045();

    KytCreatorCameraFeedV1045(const KytCreatorCameraFeedV1045&) = delete;
    KytCreatorCameraFeedV1045& operator=(const KytCreatorCameraFeedV1045&) = delete;

    // Safe to call from any thread; the next processed frame uses both values.
    void updateSettings(KytFacecamBackgroundModeV1045 bgMode, bool mirrored);
    // The current values, read under the same lock. Safe to call from any thread.
    KytFacecamBackgroundModeV1045 backgroundMode() const;
    bool isMirrored() const;

    // Configures the capture once (a failed configuration is tried again by the next start) and
    // starts it, then calls `completion` on the worker thread with (true, "Live Camera Active")
    // or (false, one of the three texts above). Returns at once. Safe to call from any thread.
    void start(Completion completion);
    // Stops the capture, asynchronously on the worker, if it runs. The configuration stays, so a
    // later start only restarts it. Safe to call from any thread.
    void stop();

    // Called on the worker thread with every finished frame. Set it before start(); changing it
    // while frames flow is safe (it is read under the lock).
    void setOnFrameReady(FrameCallback callback);
    FrameCallback onFrameReady() const;

    // Runs `task` on the worker after everything queued before it; for callers (and tests) that
    // must wait until earlier calls have taken effect.
    void runOnWorker(std::function<void()> task);

  private:
    struct Settings {
        KytFacecamBackgroundModeV1045 bgMode = KytFacecamBackgroundModeV1045::cutoutNoBackground;
        bool mirrored = true;
    };

    void workerLoop();
    void post(std::function<void()> task);
    void configureAndStart(const Completion& completion);
    void stopOnWorker();
    void receiveFrame(quorvex::creator::BgraFrame frame);
    void processFrame(const quorvex::creator::BgraFrame& frame);

    std::unique_ptr<quorvex::creator::FrameSource> source_;
    std::unique_ptr<quorvex::creator::PersonSegmenter> segmenter_;
    bool loadDefaultSegmenter_ = false;  // loaded on the worker at the first configuration

    mutable std::mutex lock_;  // guards settings_ and onFrameReady_
    Settings settings_;
    FrameCallback onFrameReady_;

    // Touched only on the worker.
    bool isConfigured_ = false;
    bool isRunning_ = false;

    std::mutex queueMutex_;  // guards tasks_, pendingFrame_, quit_
    std::condition_variable queueChanged_;
    std::deque<std::function<void()>> tasks_;
    std::optional<quorvex::creator::BgraFrame> pendingFrame_;
    bool quit_ = false;
    std::thread worker_;
};
