#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "recorder/MicrophoneSource.h"
#include "recorder/ScreenRecorder.h"

namespace quorvex::creator {

struct X11ScreenRecorderSettings {
    // X display to capture, as in $DISPLAY (":1", ":1.0+0,0"); empty takes $DISPLAY.
    std::string display;
    int fps = 30;
    std::int64_t averageBitRateBps = 8'000'000;
    std::string x264Preset = "veryfast";
    int encoderThreads = 0;  // 0: x264 chooses
    // Captured frames waiting for the encoder; a frame that finds the queue full is dropped, so
    // a slow encoder costs frames, never the capture's pace.
    int maxQueuedFrames = 8;
    // Opened at each start when the request wants a microphone.
    std::function<std::unique_ptr<MicrophoneSource>()> makeMicrophone = makeDeviceMicrophone;
};

// Figures of one finished recording.
struct ScreenRecordingStats {
    int width = 0;
    int height = 0;
    std::int64_t capturedFrames = 0;
    // Captured but never encoded, because the encoder's queue was full.
    std::int64_t droppedFrames = 0;
    // Slots of the frame clock that no capture filled (the capture itself was late).
    std::int64_t missedFrameSlots = 0;
    std::int64_t audioSampleFrames = 0;
};

// The X11 screen through libavdevice's x11grab, encoded by the library's MP4 writer as H.264
// (yuv420p) with the microphone as AAC. Works on X11 desktops and, for X11 clients, under
// Xwayland. Frames are placed on the recording's frame clock by their capture times, so a
// missed or dropped frame leaves a gap instead of shifting the rest.
class X11ScreenRecorder final : public ScreenRecorder {
  public:
    explicit X11ScreenRecorder(X11ScreenRecorderSettings settings = {});
    ~X11ScreenRecorder() override;
    X11ScreenRecorder(const X11ScreenRecorder&) = delete;
    X11ScreenRecorder& operator=(const X11ScreenRecorder&) = delete;

    bool isAvailable() override;
    void startRecording(const ScreenRecordingRequest& request,
                        std::function<void(ScreenRecordingStartOutcome)> completion) override;
    void stopRecording(std::filesystem::path destination,
                       std::function<void(ScreenRecordingStopOutcome)> completion) override;

    // The last stopped recording's figures. Safe to call from any thread.
    ScreenRecordingStats lastRecordingStats() const;

  private:
    struct Session;
    class Worker;

    X11ScreenRecorderSettings settings_;
    std::unique_ptr<Session> session_;  // worker thread only
    mutable std::mutex statsLock_;
    ScreenRecordingStats lastStats_;
    std::unique_ptr<Worker> worker_;  // last: stops first
};

}  // namespace quorvex::creator
