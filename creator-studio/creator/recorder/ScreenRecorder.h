#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvex::creator {

struct ScreenRecordingRequest {
    // Record the microphone too. When none can be opened the recording goes on without audio and
    // the start outcome says why.
    bool isMicrophoneEnabled = true;
    // Folder of the finished file. The recording is written to a hidden temporary file there, so
    // that moving it under its final name at the stop is a rename, not a copy.
    std::filesystem::path folder;
};

struct ScreenRecordingStartOutcome {
    // Set when nothing is recording: why the screen capture or the file could not start.
    std::optional<std::string> error;
    bool hasAudio = false;
    // Why a requested microphone is not recorded (empty when it is, or when none was requested).
    std::string microphoneProblem;
};

struct ScreenRecordingStopOutcome {
    // Set when no finished file is in place under the asked name or a free variant of it.
    std::optional<std::string> error;
    // Where the recording now is (empty with an error).
    std::filesystem::path savedPath;
};

// The screen recorder a creator studio drives: one recording at a time, started and stopped.
//
// Control calls come from one thread at a time (the controller's main thread). Completions run on
// the recorder's own thread, one at a time and in the order of the calls; a caller that touches
// UI state hops first. Once the recorder is destroyed, no completion runs or will start; a
// recording still running then is discarded (its temporary file removed).
class ScreenRecorder {
  public:
    virtual ~ScreenRecorder() = default;

    // Whether there is a screen this recorder can capture. Blocks briefly (it opens and closes the
    // display).
    virtual bool isAvailable() = 0;

    virtual void startRecording(const ScreenRecordingRequest& request,
                                std::function<void(ScreenRecordingStartOutcome)> completion) = 0;

    // Ends the running recording and moves it to `destination`. An existing file is never
    // replaced: the recording then takes the first free name with "-2", "-3", ... before the
    // extension, and the outcome says which. A recording that cannot be moved stays under its
    // temporary name, and the error says where.
    virtual void stopRecording(std::filesystem::path destination,
                               std::function<void(ScreenRecordingStopOutcome)> completion) = 0;
};

}  // namespace quorvex::creator
