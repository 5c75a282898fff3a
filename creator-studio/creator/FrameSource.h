#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "creator/BgraFrame.h"

namespace quorvex::creator {

// The outcome of opening a capture device.
enum class FrameSourceOpenResult {
    opened,
    noDevice,      // no device at all, or none that delivers frames
    accessDenied,  // a device exists but may not be opened (EACCES / EPERM)
};

// Called from the source's own capture thread with each captured frame, newest last. The callee
// must return quickly (keep the frame, wake its worker); it must not call back into the source.
using FrameHandler = std::function<void(BgraFrame frame)>;

// Where camera pictures come from: a V4L2 device, a video file or pictures made in memory. Control
// calls (open, start, stop, close) come from one thread at a time, in that order; start() only
// after a successful open().
class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // Finds and opens the device at 640x480 without delivering anything yet. Opening again after
    // a successful open does nothing and returns opened.
    virtual FrameSourceOpenResult open() = 0;
    // Starts calling `handler` from a capture thread of the source's own.
    virtual void start(FrameHandler handler) = 0;
    // Stops capturing. After return no handler call is running or will start; the device stays
    // open, so start() may be called again.
    virtual void stop() = 0;
    // A short human-readable name of what is open ("/dev/video0", a file name); empty before open.
    virtual std::string description() const = 0;
};

// Capture width and height asked of every device.
inline constexpr int kCaptureWidth = 640;
inline constexpr int kCaptureHeight = 480;

// The camera through V4L2. Without a path, the first /dev/videoN (lowest N) that delivers a frame,
// else /dev/video0 when it opens; with a path, that device only.
std::unique_ptr<FrameSource> makeV4l2FrameSource(std::optional<std::string> devicePath = {});

struct FileFrameSourceOptions {
    // Frames are delivered at the file's own frame rate, like a camera (late frames are dropped
    // by the receiver); 0 delivers each frame as soon as the previous handler call returned.
    double framesPerSecond = -1;  // negative: the file's rate (25 when it tells none)
    bool loop = false;            // start over at the end instead of stopping
    // Scale every picture to 640x480, as a camera at that preset would deliver.
    bool scaleToCaptureSize = true;
    // With scaleToCaptureSize: fit the picture inside 640x480 with its own proportions instead
    // of stretching it (a portrait photo stays portrait).
    bool keepProportions = false;
};

// A video file (through FFmpeg) or a still picture (delivered repeatedly) standing in for the
// camera. open() reports noDevice when the file cannot be read.
std::unique_ptr<FrameSource> makeFileFrameSource(std::string path,
                                                 FileFrameSourceOptions options = {});

// Pictures made by `generator` (frame index -> picture; returning nothing ends the stream), at
// `framesPerSecond` (0: back to back). `openResult` is what open() reports, so a missing or
// refused device can be simulated.
std::unique_ptr<FrameSource> makeSyntheticFrameSource(
    std::function<std::optional<BgraFrame>(std::int64_t index)> generator,
    double framesPerSecond = 30, FrameSourceOpenResult openResult = FrameSourceOpenResult::opened);

}  // namespace quorvex::creator
