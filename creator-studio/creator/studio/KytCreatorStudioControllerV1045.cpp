/*
 * Keeps the studio's camera, recording and clock state on the main thread and drives the camera
 * feed and the screen recorder. Requests go straight to those two; their callbacks return through
 * onMainThread, which queues a task that runs only if the controller still exists. The setters
 * store a value and then emit its change signal. One timer serves both camera and recording:
 * either one starts it, and it stops only when neither needs it. While a recorder call is
 * unanswered, isRecordingCallPending_ blocks further toggles.
 */
#include "studio/KytCreatorStudioControllerV1045.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "juice/KytViralAutoClipper9x16V1030.h"
#include "recorder/X11ScreenRecorder.h"
#include "studio/CreatorStudioRules.h"
#include "studio/FileManagerReveal.h"

using Controller = KytCreatorStudioControllerV1045;
namespace rules = CreatorStudioRules;

namespace {

// Assigns and reports whether anything changed. NaN counts as equal to NaN, so a NaN a client
// wrote does not notify again and again.
bool assign(double& field, double value) {
    if (field == value || (std::isnan(field) && std::isnan(value))) return false;
    field = value;
    return true;
}

// Makes a deep copy, so the picture does not depend on the frame's buffer after the callback
// returns. An empty frame gives a null image. On little-endian machines this format stores its
// bytes in the order B, G, R, A, so rows can be copied without conversion.
QImage toImage(const quorvex::creator::BgraFrame& frame) {
    if (frame.empty()) return {};
    QImage image(frame.width, frame.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height; ++y) {
        std::memcpy(image.scanLine(y), frame.row(y), frame.bytesPerRow());
    }
    return image;
}

}  // namespace

Controller::KytCreatorStudioControllerV1045(QObject* parent)
    : KytCreatorStudioControllerV1045(std::make_unique<KytCreatorCameraFeedV1045>(),
                                      std::make_unique<quorvex::creator::X11ScreenRecorder>(),
                                      parent) {}

// Takes ownership of both producers, so other implementations can be passed in. Files are revealed
// in the real file manager until setFileRevealer replaces that.
Controller::KytCreatorStudioControllerV1045(
    std::unique_ptr<KytCreatorCameraFeedV1045> feed,
    std::unique_ptr<quorvex::creator::ScreenRecorder> recorder, QObject* parent)
    : QObject(parent),
      revealFile_(revealInFileManager),
      cameraFeed_(std::move(feed)),
      recorder_(std::move(recorder)) {
    // The callback holds a QPointer and not this, because a queued frame can outlive the
    // controller; the pointer then reads as null.
    QPointer<Controller> guard(this);
    cameraFeed_->setOnFrameReady([guard](const quorvex::creator::BgraFrame& frame) {
        // Copied on the feed's thread, so the main thread only swaps the picture in.
        QImage image = toImage(frame);
        onMainThread(guard,
                     [image = std::move(image)](Controller& c) { c.setLatestCameraFrame(image); });
    });
}

Controller::~KytCreatorStudioControllerV1045() {
    // Stop both producers before any field goes; their late completions find no controller.
    recorder_.reset();
    cameraFeed_.reset();
}

// Posts the task to the application object and not to the controller, so a worker thread never has
// to touch a controller that may be going away. The guard is tested only when the task runs, on
// the main thread. The call is queued even from the main thread, so a task never runs inside the
// call that posted it. Without an application object the task is dropped.
void Controller::onMainThread(QPointer<Controller> guard, std::function<void(Controller&)> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [guard = std::move(guard), task = std::move(task)] {
            if (Controller* controller = guard.data()) task(*controller);
        },
        Qt::QueuedConnection);
}

// Camera ------------------------------------------------------------------------------------------

void Controller::toggleCamera() {
    setIsCameraEnabled(!isCameraEnabled_);
    if (isCameraEnabled_) {
        // The feed receives the current background mode and mirroring before it is started.
        pushSettingsToFeed();
        QPointer<Controller> guard(this);
        // A failed start clears only the live-hardware flag and shows the message; the camera
        // stays enabled and the clock keeps running.
        cameraFeed_->start([guard](bool success, std::string message) {
            onMainThread(guard, [success, message = std::move(message)](Controller& c) {
                c.setIsUsingLiveHardwareCamera(success);
                c.setStatusMessage(QString::fromStdString(message));
            });
        });
        startClockIfNeeded();
    } else {
        cameraFeed_->stop();
        setIsUsingLiveHardwareCamera(false);
        // A running recording still needs the clock for its elapsed time.
        if (!isRecording_) stopClock();
    }
}

void Controller::pushSettingsToFeed() { cameraFeed_->updateSettings(backgroundMode_, isMirrored_); }

void Controller::cycleBackgroundMode() {
    const auto& modes = kAllFacecamBackgroundModesV1045;
    const auto at = std::find(modes.begin(), modes.end(), backgroundMode_) - modes.begin();
    // The modulo wraps the last mode round to the first.
    setBackgroundMode(modes[(static_cast<std::size_t>(at) + 1) % modes.size()]);
}

void Controller::toggleBackgroundCutout() {
    // Any mode other than the cutout switches to the cutout, and the cutout switches to the full
    // camera, so a mode chosen earlier is not restored.
    setBackgroundMode(backgroundMode_ == KytFacecamBackgroundModeV1045::cutoutNoBackground
                          ? KytFacecamBackgroundModeV1045::fullCamera
                          : KytFacecamBackgroundModeV1045::cutoutNoBackground);
}

void Controller::cycleFrameShape() { setFrameShape(KytFacecamShapes::next(frameShape_)); }

void Controller::stepScale(int direction) {
    if (direction == 0) return;
    // Only the sign of direction counts, so 5 moves one step just as 1 does. The result is
    // clamped: from 2.1, a step up would give 2.28 and is stored as 2.2.
    setScale(rules::clampScale(scale_ + (direction > 0 ? rules::scaleStep : -rules::scaleStep)));
}

double Controller::clampScale(double scale) { return rules::clampScale(scale); }

QSizeF Controller::clampOffset(QSizeF offset, QSizeF container) {
    const auto clamped = rules::clampOffset({offset.width(), offset.height()}, container.width(),
                                            container.height());
    return {clamped.width, clamped.height};
}

// Recording ---------------------------------------------------------------------------------------

void Controller::toggleRecording(const QString& gameTitle) {
    // Until the recorder answers, isRecording_ still holds the old state, so a second toggle would
    // issue the same call again.
    if (isRecordingCallPending_) return;
    if (isRecording_) {
        stopRecording(gameTitle);
    } else {
        startRecording();
    }
}

void Controller::startRecording() {
    // Returns before the pending flag is set, since no completion would come to clear it.
    if (!recorder_->isAvailable()) {
        setStatusMessage(QString::fromUtf8(recorderUnavailableText));
        return;
    }
    quorvex::creator::ScreenRecordingRequest request;
    request.isMicrophoneEnabled = isMicIncluded_;
    request.folder = KytViralAutoClipper9x16V1030::defaultClipsDirectory();
    // Set before the call; the completion's queued task clears it on success and on failure alike.
    isRecordingCallPending_ = true;
    QPointer<Controller> guard(this);
    recorder_->startRecording(request, [guard](quorvex::creator::ScreenRecordingStartOutcome o) {
        onMainThread(guard, [o = std::move(o)](Controller& c) {
            c.isRecordingCallPending_ = false;
            if (o.error) {
                c.setStatusMessage(QString::fromUtf8(recordingErrorPrefix) +
                                   QString::fromStdString(*o.error));
                return;
            }
            // The state changes only once the recorder has confirmed the start, so a failed start
            // never shows as recording.
            c.setIsRecording(true);
            c.setRecordingElapsedSeconds(0);
            QString text = QString::fromUtf8(c.isMicIncluded_ ? recordingWithMicText
                                                              : recordingWithoutMicText);
            // The microphone was wanted but the recording has no audio track; the start still
            // counts as a success and the note tells the user.
            if (c.isMicIncluded_ && !o.hasAudio) text += QString::fromUtf8(noMicrophoneNote);
            c.setStatusMessage(text);
            // Does nothing if the camera already runs the clock. The first tick may then come
            // sooner than a full interval after the start.
            c.startClockIfNeeded();
        });
    });
}

void Controller::stopRecording(const QString& gameTitle) {
    const std::filesystem::path folder = KytViralAutoClipper9x16V1030::defaultClipsDirectory();
    // The name carries the time of the stop in whole seconds, not the time of the start.
    const std::string name = rules::recordingFileName(gameTitle.toStdString(),
                                                      QDateTime::currentMSecsSinceEpoch() / 1000);
    const std::filesystem::path file = folder / name;
    isRecordingCallPending_ = true;
    QPointer<Controller> guard(this);
    recorder_->stopRecording(file, [guard](quorvex::creator::ScreenRecordingStopOutcome o) {
        onMainThread(guard, [o = std::move(o)](Controller& c) {
            c.isRecordingCallPending_ = false;
            // Cleared before the error is looked at: a failed save ends the recording too, and the
            // next toggle must start a new one.
            c.setIsRecording(false);
            if (!c.isCameraEnabled_) c.stopClock();
            if (o.error) {
                c.setStatusMessage(QString::fromUtf8(saveErrorPrefix) +
                                   QString::fromStdString(*o.error));
                return;
            }
            // Uses the path the recorder reports, not the requested one, because a taken name
            // makes the recorder save under another.
            c.setStatusMessage(QString::fromUtf8(savedPrefix) +
                               QString::fromStdString(o.savedPath.filename().string()));
            if (c.revealFile_) c.revealFile_(QString::fromStdString(o.savedPath.string()));
        });
    });
}

// An empty function turns revealing off; the stop completion tests for it before calling.
void Controller::setFileRevealer(FileRevealer revealer) { revealFile_ = std::move(revealer); }

// Clock -------------------------------------------------------------------------------------------

void Controller::startClockIfNeeded() {
    // At most one timer exists. A second one would advance the elapsed count twice as fast.
    if (timer_ != nullptr) return;
    timer_ = new QTimer(this);
    timer_->setInterval(rules::clockIntervalMs);
    connect(timer_, &QTimer::timeout, this, &Controller::advanceClock);
    timer_->start();
}

void Controller::stopClock() {
    if (timer_ == nullptr) return;
    timer_->stop();
    // deleteLater keeps the timer object valid if this is reached from a slot running on its own
    // timeout. Clearing the pointer at once lets startClockIfNeeded create a new timer without
    // waiting for the deletion.
    timer_->deleteLater();
    timer_ = nullptr;
}

// The pointer doubles as the running flag, so it must be null whenever the clock is stopped.
bool Controller::isClockRunning() const { return timer_ != nullptr; }

void Controller::advanceClock() {
    // Despite its name the field counts ticks of 250 ms: after 10 seconds it holds 40, which
    // formattedRecordingTime shows as "00:10".
    if (isRecording_) setRecordingElapsedSeconds(recordingElapsedSeconds_ + 1);
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    setMicActivityLevel(rules::micActivityLevel(now, isMicIncluded_));
}

QString Controller::formattedRecordingTime() const {
    return QString::fromStdString(rules::formattedRecordingTime(recordingElapsedSeconds_));
}

// Properties --------------------------------------------------------------------------------------

QString Controller::backgroundModeRawValue() const {
    const auto raw = rawValue(backgroundMode_);
    // The length is passed along, so the raw value needs no terminating NUL.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString Controller::frameShapeRawValue() const {
    const auto raw = KytFacecamShapes::rawValue(frameShape_);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void Controller::setIsToolbarExpanded(bool value) {
    // An unchanged value returns before the signal, which ends loops between bound properties. The
    // field is written before the signal is emitted, so handlers read the new value.
    if (isToolbarExpanded_ == value) return;
    isToolbarExpanded_ = value;
    emit isToolbarExpandedChanged();
}

// Changes only the flag and its signal; starting and stopping the feed is left to toggleCamera.
void Controller::setIsCameraEnabled(bool value) {
    if (isCameraEnabled_ == value) return;
    isCameraEnabled_ = value;
    emit isCameraEnabledChanged();
}

void Controller::setBackgroundMode(KytFacecamBackgroundModeV1045 mode) {
    // Pushed even when unchanged: setting the mode always writes the feed.
    const bool changed = backgroundMode_ != mode;
    backgroundMode_ = mode;
    pushSettingsToFeed();
    if (changed) emit backgroundModeChanged();
}

void Controller::setBackgroundModeRawValue(const QString& raw) {
    // A raw value that matches no mode is ignored, and the current mode stays.
    if (const auto mode = facecamBackgroundModeFromRawValue(raw.toStdString())) {
        setBackgroundMode(*mode);
    }
}

void Controller::setFrameShape(KytFacecamShapeV1045 shape) {
    if (frameShape_ == shape) return;
    frameShape_ = shape;
    emit frameShapeChanged();
}

void Controller::setFrameShapeRawValue(const QString& raw) {
    if (const auto shape = KytFacecamShapes::fromRawValue(raw.toStdString())) {
        setFrameShape(*shape);
    }
}

void Controller::setIsMirrored(bool value) {
    const bool changed = isMirrored_ != value;
    isMirrored_ = value;
    // The feed is updated on each call, even with an unchanged value; only the signal depends on a
    // change.
    pushSettingsToFeed();
    if (changed) emit isMirroredChanged();
}

// A running recording is not told: the flag is read for the request when a recording starts. The
// meter follows it from the next clock tick.
void Controller::setIsMicIncluded(bool value) {
    if (isMicIncluded_ == value) return;
    isMicIncluded_ = value;
    emit isMicIncludedChanged();
}

void Controller::setIsRecording(bool value) {
    if (isRecording_ == value) return;
    isRecording_ = value;
    emit isRecordingChanged();
}

void Controller::setRecordingElapsedSeconds(qint64 ticks) {
    if (recordingElapsedSeconds_ == ticks) return;
    recordingElapsedSeconds_ = ticks;
    emit recordingElapsedSecondsChanged();
}

void Controller::setMicActivityLevel(double level) {
    if (assign(micActivityLevel_, level)) emit micActivityLevelChanged();
}

void Controller::setStatusMessage(const QString& message) {
    if (statusMessage_ == message) return;
    statusMessage_ = message;
    emit statusMessageChanged();
}

void Controller::setLatestCameraFrame(const QImage& frame) {
    // Every frame is news, even one that happens to equal the last.
    latestCameraFrame_ = frame;
    emit latestCameraFrameChanged();
}

void Controller::setIsUsingLiveHardwareCamera(bool value) {
    if (isUsingLiveHardwareCamera_ == value) return;
    isUsingLiveHardwareCamera_ = value;
    emit isUsingLiveHardwareCameraChanged();
}

void Controller::setOffset(QSizeF offset) {
    double width = offset_.width();
    double height = offset_.height();
    // The non-short-circuit | is needed: with ||, a changed width would skip the second assign and
    // the new height would be lost.
    const bool changed = assign(width, offset.width()) | assign(height, offset.height());
    if (!changed) return;
    offset_ = QSizeF(width, height);
    emit offsetChanged();
}

void Controller::setScale(double scale) {
    // Stores the value as given, without clamping; stepScale clamps before it calls this.
    if (assign(scale_, scale)) emit scaleChanged();
}
