#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

#include "creator/KytCreatorCameraFeedV1045.h"
#include "creator/KytFacecamBackgroundModeV1045.h"
#include "recorder/ScreenRecorder.h"
#include "studio/KytFacecamShapeV1045.h"

class QTimer;

// The state behind the creator studio overlay: the facecam (on or off, cut-out mode, shape,
// mirroring, position and size), the screen recording with its clock, the microphone meter and a
// one-line status. It owns the camera feed and the screen recorder and saves recordings into the
// clips folder.
//
// Every property notifies, and only when its value really changes. Main thread only: the feed's
// and the recorder's completions and frames hop to the main thread first, and are dropped when
// the controller is gone by then. No operation throws; failures become the status text.
class KytCreatorStudioControllerV1045 : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isToolbarExpanded READ isToolbarExpanded WRITE setIsToolbarExpanded NOTIFY
                   isToolbarExpandedChanged)
    Q_PROPERTY(bool isCameraEnabled READ isCameraEnabled WRITE setIsCameraEnabled NOTIFY
                   isCameraEnabledChanged)
    // The raw values: "BG Occlusion", "BG Blur", "Full Cam". Writing an unknown text changes
    // nothing.
    Q_PROPERTY(QString backgroundMode READ backgroundModeRawValue WRITE setBackgroundModeRawValue
                   NOTIFY backgroundModeChanged)
    // "Cutout", "Circle", "Rounded".
    Q_PROPERTY(QString frameShape READ frameShapeRawValue WRITE setFrameShapeRawValue NOTIFY
                   frameShapeChanged)
    Q_PROPERTY(bool isMirrored READ isMirrored WRITE setIsMirrored NOTIFY isMirroredChanged)
    Q_PROPERTY(
        bool isMicIncluded READ isMicIncluded WRITE setIsMicIncluded NOTIFY isMicIncludedChanged)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setIsRecording NOTIFY isRecordingChanged)
    // Clock ticks (four a second) since the recording started, not seconds.
    Q_PROPERTY(qint64 recordingElapsedSeconds READ recordingElapsedSeconds WRITE
                   setRecordingElapsedSeconds NOTIFY recordingElapsedSecondsChanged)
    Q_PROPERTY(QString formattedRecordingTime READ formattedRecordingTime NOTIFY
                   recordingElapsedSecondsChanged)
    Q_PROPERTY(double micActivityLevel READ micActivityLevel WRITE setMicActivityLevel NOTIFY
                   micActivityLevelChanged)
    Q_PROPERTY(
        QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    // Null until the feed delivered a frame (premultiplied ARGB32, the cut-out in alpha).
    Q_PROPERTY(QImage latestCameraFrame READ latestCameraFrame WRITE setLatestCameraFrame NOTIFY
                   latestCameraFrameChanged)
    Q_PROPERTY(bool hasCameraFrame READ hasCameraFrame NOTIFY latestCameraFrameChanged)
    Q_PROPERTY(bool isUsingLiveHardwareCamera READ isUsingLiveHardwareCamera WRITE
                   setIsUsingLiveHardwareCamera NOTIFY isUsingLiveHardwareCameraChanged)
    // Facecam position relative to its anchor, in points.
    Q_PROPERTY(QSizeF offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)

  public:
    static constexpr const char* readyText = "Creator Cam Ready";
    static constexpr const char* recorderUnavailableText =
        "Screen Recorder ready (enable Screen Recording in System Settings)";
    static constexpr const char* recordingWithMicText = "REC (Game + Mic + Cam)";
    static constexpr const char* recordingWithoutMicText = "REC (Game Audio)";
    // Appended to the recording text when the microphone was wanted but none could be opened.
    static constexpr const char* noMicrophoneNote =
        " — no microphone found, recording without audio";
    static constexpr const char* recordingErrorPrefix = "Rec error: ";
    static constexpr const char* saveErrorPrefix = "Save note: ";
    static constexpr const char* savedPrefix = "Saved ";

    // Shows where a finished recording lies (a file manager with it selected).
    using FileRevealer = std::function<void(const QString& path)>;

    // The machine's camera and its X11 screen with the desktop microphone.
    explicit KytCreatorStudioControllerV1045(QObject* parent = nullptr);
    // Another feed and recorder (files, synthetic pictures, test doubles).
    KytCreatorStudioControllerV1045(std::unique_ptr<KytCreatorCameraFeedV1045> feed,
                                    std::unique_ptr<quorvex::creator::ScreenRecorder> recorder,
                                    QObject* parent = nullptr);
    ~KytCreatorStudioControllerV1045() override;

    // Switches the facecam on (pushes the settings, starts the feed and the clock) or off.
    Q_INVOKABLE void toggleCamera();
    // Starts the screen recording, or stops it and saves it as
    // "<title>_CreatorRec_<seconds>.mp4" in the clips folder. While a start or a stop is on its
    // way, a further call does nothing.
    Q_INVOKABLE void toggleRecording(const QString& gameTitle);

    // The bubble's buttons: the next background mode (pushed to the feed), cut-out on or off,
    // the next shape, and the size one step (0.18) smaller or larger within the limits.
    Q_INVOKABLE void cycleBackgroundMode();
    Q_INVOKABLE void toggleBackgroundCutout();
    Q_INVOKABLE void cycleFrameShape();
    Q_INVOKABLE void stepScale(int direction);

    // The limits of the facecam's size and position, for the overlay's gestures.
    Q_INVOKABLE static double clampScale(double scale);
    Q_INVOKABLE static QSizeF clampOffset(QSizeF offset, QSizeF container);

    // What one tick of the clock does: counts a tick while recording and moves the meter. The
    // clock's timer calls it every 0.25 s; tests call it directly.
    Q_INVOKABLE void advanceClock();
    bool isClockRunning() const;

    // Replaces how a saved recording is shown (tests, hosts without a file manager).
    void setFileRevealer(FileRevealer revealer);

    bool isToolbarExpanded() const { return isToolbarExpanded_; }
    bool isCameraEnabled() const { return isCameraEnabled_; }
    KytFacecamBackgroundModeV1045 backgroundMode() const { return backgroundMode_; }
    QString backgroundModeRawValue() const;
    KytFacecamShapeV1045 frameShape() const { return frameShape_; }
    QString frameShapeRawValue() const;
    bool isMirrored() const { return isMirrored_; }
    bool isMicIncluded() const { return isMicIncluded_; }
    bool isRecording() const { return isRecording_; }
    qint64 recordingElapsedSeconds() const { return recordingElapsedSeconds_; }
    QString formattedRecordingTime() const;
    double micActivityLevel() const { return micActivityLevel_; }
    QString statusMessage() const { return statusMessage_; }
    QImage latestCameraFrame() const { return latestCameraFrame_; }
    bool hasCameraFrame() const { return !latestCameraFrame_.isNull(); }
    bool isUsingLiveHardwareCamera() const { return isUsingLiveHardwareCamera_; }
    QSizeF offset() const { return offset_; }
    double scale() const { return scale_; }

    void setIsToolbarExpanded(bool value);
    void setIsCameraEnabled(bool value);
    void setBackgroundMode(KytFacecamBackgroundModeV1045 mode);  // pushes to the feed
    void setBackgroundModeRawValue(const QString& raw);
    void setFrameShape(KytFacecamShapeV1045 shape);
    void setFrameShapeRawValue(const QString& raw);
    void setIsMirrored(bool value);  // pushes to the feed
    void setIsMicIncluded(bool value);
    void setIsRecording(bool value);
    void setRecordingElapsedSeconds(qint64 ticks);
    void setMicActivityLevel(double level);
    void setStatusMessage(const QString& message);
    void setLatestCameraFrame(const QImage& frame);
    void setIsUsingLiveHardwareCamera(bool value);
    void setOffset(QSizeF offset);
    void setScale(double scale);

  signals:
    void isToolbarExpandedChanged();
    void isCameraEnabledChanged();
    void backgroundModeChanged();
    void frameShapeChanged();
    void isMirroredChanged();
    void isMicIncludedChanged();
    void isRecordingChanged();
    void recordingElapsedSecondsChanged();
    void micActivityLevelChanged();
    void statusMessageChanged();
    void latestCameraFrameChanged();
    void isUsingLiveHardwareCameraChanged();
    void offsetChanged();
    void scaleChanged();

  private:
    void pushSettingsToFeed();
    void startClockIfNeeded();
    void stopClock();
    void startRecording();
    void stopRecording(const QString& gameTitle);
    // Runs `task` on the main thread if the controller still exists then. Safe from any thread;
    // `guard` is made on the main thread.
    static void onMainThread(QPointer<KytCreatorStudioControllerV1045> guard,
                             std::function<void(KytCreatorStudioControllerV1045&)> task);

    bool isToolbarExpanded_ = false;
    bool isCameraEnabled_ = false;
    KytFacecamBackgroundModeV1045 backgroundMode_ =
        KytFacecamBackgroundModeV1045::cutoutNoBackground;
    KytFacecamShapeV1045 frameShape_ = KytFacecamShapeV1045::freeCutout;
    bool isMirrored_ = true;
    bool isMicIncluded_ = true;
    bool isRecording_ = false;
    qint64 recordingElapsedSeconds_ = 0;
    double micActivityLevel_ = 0.25;
    QString statusMessage_ = QString::fromUtf8(readyText);
    QImage latestCameraFrame_;
    bool isUsingLiveHardwareCamera_ = false;
    QSizeF offset_{-16, -96};
    double scale_ = 1.0;

    QTimer* timer_ = nullptr;  // the clock; exists only while it runs
    bool isRecordingCallPending_ = false;
    FileRevealer revealFile_;
    // The recorder goes before the feed, and both before the QObject: no completion of theirs
    // runs once this destructor has begun.
    std::unique_ptr<KytCreatorCameraFeedV1045> cameraFeed_;
    std::unique_ptr<quorvex::creator::ScreenRecorder> recorder_;
};
