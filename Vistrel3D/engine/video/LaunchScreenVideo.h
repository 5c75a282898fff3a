#pragma once

// A video file on the device screens: MP4 or MOV, Matroska or WebM, with any video codec FFmpeg
// decodes (H.264, HEVC, VP9, AV1). Its frames become screen artwork by the picture rules
// (proportions kept, at most 2048 pixels on the longer side, opaque RGBA); its audio is ignored.
//
// Time. The video plays in a loop: clip time t (microseconds from the start of a clip) shows the
// frame whose presentation interval holds t modulo the video's length, measured from its first
// frame. Frame i of a 30 fps clip sits at llround(i / 30 * 1e6) microseconds, so a 30 fps video
// shows its frame i mod n there exactly.
//
//   auto video = LaunchScreenVideo::open(path, &why);      // null, with a reason, when unusable
//   LaunchVideoFrameFeed feed(video);                      // decodes ahead on a worker thread
//   for (i...) feed.frameAt(i / 30.0);                     // exact, in order, whatever the timing

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/artwork/LaunchScreenArtwork.h"

class LaunchScreenVideo {
  public:
    // Opens and indexes the file (every packet's time stamp is read, nothing else kept) and
    // decodes its first frame. Null for a file that is missing, not one of the four containers,
    // holds no video, or whose video cannot be decoded, with `failure` (when given) set to one
    // line saying why, e.g. "holds no video stream". Safe from any thread.
    static std::shared_ptr<const LaunchScreenVideo> open(const std::filesystem::path& path,
                                                         std::string* failure = nullptr);
    // Whether the file starts like an MP4/MOV or Matroska/WebM file (pictures in the same box
    // format, HEIC and AVIF, are not videos). Reads at most 12 bytes.
    static bool looksLikeVideo(const std::filesystem::path& path);

    // The artwork size for a source frame: the pictures' rule (LaunchScreenArtwork::textureSize).
    static std::pair<int, int> artworkSize(int sourceWidth, int sourceHeight);

    const std::filesystem::path& path() const { return path_; }
    int width() const { return width_; }  // every frame's artwork size
    int height() const { return height_; }
    int sourceWidth() const { return sourceWidth_; }
    int sourceHeight() const { return sourceHeight_; }
    const std::string& codecName() const { return codecName_; }
    std::int64_t frameCount() const { return static_cast<std::int64_t>(ptsUs_.size()); }
    // One loop: from the first frame's start to the last frame's end.
    std::int64_t durationUs() const { return durationUs_; }
    const std::shared_ptr<const LaunchScreenArtwork>& firstFrame() const { return firstFrame_; }

    // The frame (index in presentation order) showing at a clip time, looping.
    std::int64_t frameIndexAt(std::int64_t clipTimeUs) const;
    static std::int64_t clipTimeUs(double clipTimeSec);

    // Limits on what is accepted: each side and the pixel count as for pictures, and the number
    // of frames (over nine hours at 30 fps).
    static constexpr int kMaxSourceSide = LaunchScreenArtwork::kMaxSourceSide;
    static constexpr std::int64_t kMaxSourcePixels = LaunchScreenArtwork::kMaxSourcePixels;
    static constexpr std::int64_t kMaxFrames = 1'000'000;

  private:
    friend class LaunchVideoDecoder;
    LaunchScreenVideo() = default;

    std::filesystem::path path_;
    std::string demuxer_;
    int streamIndex_ = -1;
    int width_ = 0, height_ = 0, sourceWidth_ = 0, sourceHeight_ = 0;
    std::string codecName_;
    std::vector<std::int64_t> ptsTicks_;  // in the stream's time base, ascending
    std::vector<std::int64_t> ptsUs_;     // from the first frame, ascending, ptsUs_[0] == 0
    std::int64_t durationUs_ = 0;
    std::shared_ptr<const LaunchScreenArtwork> firstFrame_;
};

// Decodes one video's frames in presentation order, seeking back (or far ahead) when asked for
// such a frame. One thread at a time.
class LaunchVideoDecoder {
  public:
    // Null, with `failure` set, when the file no longer opens or decodes.
    static std::unique_ptr<LaunchVideoDecoder> open(std::shared_ptr<const LaunchScreenVideo> video,
                                                    std::string* failure = nullptr);
    ~LaunchVideoDecoder();
    LaunchVideoDecoder(const LaunchVideoDecoder&) = delete;
    LaunchVideoDecoder& operator=(const LaunchVideoDecoder&) = delete;

    // Frame `index` as artwork (the same object again for the same index); null with `failure`
    // set when it cannot be decoded. A frame the decoder never yields is replaced by the next
    // one it does.
    std::shared_ptr<const LaunchScreenArtwork> frame(std::int64_t index,
                                                     std::string* failure = nullptr);

    const LaunchScreenVideo& video() const { return *video_; }

  private:
    struct Impl;
    LaunchVideoDecoder(std::shared_ptr<const LaunchScreenVideo> video, std::unique_ptr<Impl> impl);
    std::shared_ptr<const LaunchScreenVideo> video_;
    std::unique_ptr<Impl> impl_;
};

// The frames an export asks for, decoded ahead on a worker thread. Asked for the clip times of
// consecutive 30 fps clip frames (i / 30.0, (i + 1) / 30.0, ...), it has the next few decoded
// before they are asked for; any other time starts a new run there. Every answer is the frame at
// the time asked, whatever the threads' timing. One caller thread at a time.
class LaunchVideoFrameFeed {
  public:
    explicit LaunchVideoFrameFeed(std::shared_ptr<const LaunchScreenVideo> video,
                                  int framesAhead = 3);
    ~LaunchVideoFrameFeed();
    LaunchVideoFrameFeed(const LaunchVideoFrameFeed&) = delete;
    LaunchVideoFrameFeed& operator=(const LaunchVideoFrameFeed&) = delete;

    // Blocks until the frame is decoded; null, with `failure` set, when it cannot be.
    std::shared_ptr<const LaunchScreenArtwork> frameAt(double clipTimeSec,
                                                       std::string* failure = nullptr);

    const std::shared_ptr<const LaunchScreenVideo>& video() const { return video_; }

    // Runs on the worker before each frame it decodes (tests vary the threads' timing with it).
    void setWorkerPauseForTesting(std::function<void()> pause);

  private:
    struct Entry {
        std::shared_ptr<const LaunchScreenArtwork> artwork;
        std::string failure;
    };
    double timeOf(std::int64_t position) const;  // under lock_
    void run();

    const std::shared_ptr<const LaunchScreenVideo> video_;
    const int framesAhead_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool running_ = false;             // a run has been started
    std::uint64_t generation_ = 0;     // bumped by every new run
    double runStartSec_ = 0;           // the run's first time
    std::int64_t runStartFrame_ = -1;  // its clip frame when on the 30 fps grid, else -1
    std::int64_t taken_ = 0;           // run position last asked for
    std::int64_t base_ = 0;            // run position of ready_.front()
    std::deque<Entry> ready_;          // decoded, positions base_ ...
    std::function<void()> pause_;
    std::thread worker_;
};

// The live view's video: a worker that keeps the frame for a clock decoded and hands each new one
// to `show` (on the worker thread). The clock is read about every 5 ms; a stopped clock decodes
// nothing.
class LaunchVideoLivePlayer {
  public:
    LaunchVideoLivePlayer(std::shared_ptr<const LaunchScreenVideo> video,
                          std::function<double()> clockSec,
                          std::function<void(std::shared_ptr<const LaunchScreenArtwork>)> show);
    ~LaunchVideoLivePlayer();  // stops and joins the worker; `show` is not called after
    LaunchVideoLivePlayer(const LaunchVideoLivePlayer&) = delete;
    LaunchVideoLivePlayer& operator=(const LaunchVideoLivePlayer&) = delete;

  private:
    void run();
    const std::shared_ptr<const LaunchScreenVideo> video_;
    const std::function<double()> clockSec_;
    const std::function<void(std::shared_ptr<const LaunchScreenArtwork>)> show_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread worker_;
};
