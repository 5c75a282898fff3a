/*
 * Plays a video file or a still picture in place of a camera, delivering BGRA frames from a
 * capture thread. Opening tries the path as an image first and as a video second; starting turns
 * the frame rate into an interval and hands grab() to the CaptureThread, which calls it until
 * stopped or until it returns nothing. The decoder and the kept pictures have no lock: open() must
 * fill them before the thread starts, and from then on grab() alone uses them.
 */
#include <chrono>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <utility>

#include "creator/BgrConversion.h"
#include "creator/CaptureThread.h"
#include "creator/FrameSource.h"

namespace quorvex::creator {
namespace {

class FileFrameSource final : public FrameSource {
  public:
    FileFrameSource(std::string path, FileFrameSourceOptions options)
        : path_(std::move(path)), options_(options) {}

    // Joins the capture thread while the pictures and the decoder that grab() reads still exist.
    ~FileFrameSource() override { capture_.stop(); }

    FrameSourceOpenResult open() override {
        if (opened_) {
            return FrameSourceOpenResult::opened;
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(path_, error)) {
            return FrameSourceOpenResult::noDevice;
        }
        // A still picture first: FFmpeg would read a JPEG as a one-frame video and end there.
        still_ = cv::imread(path_, cv::IMREAD_COLOR);
        if (still_.empty()) {
            if (!video_.open(path_, cv::CAP_FFMPEG)) {
                return FrameSourceOpenResult::noDevice;
            }
            cv::Mat probe;
            // A video that opens may still not decode, so one frame is read as proof. It is kept
            // in pending_ for grab() to deliver first; otherwise playback would begin at the
            // second frame.
            if (!video_.read(probe) || probe.empty()) {
                video_.release();
                return FrameSourceOpenResult::noDevice;
            }
            pending_ = probe;
            fileRate_ = video_.get(cv::CAP_PROP_FPS);
        }
        opened_ = true;
        return FrameSourceOpenResult::opened;
    }

    void start(FrameHandler handler) override {
        double rate = options_.framesPerSecond;
        // A negative option means the file's own rate, replaced by 25 when that is not between 0
        // and 1000: 1e9 / 25 gives 40,000,000 ns between frames. An option of exactly 0 gives a
        // zero interval, which turns pacing off in CaptureThread.
        if (rate < 0) {
            rate = (fileRate_ > 0 && fileRate_ < 1000) ? fileRate_ : 25.0;
        }
        const auto interval = rate > 0
                                  ? std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate))
                                  : std::chrono::nanoseconds(0);
        capture_.start([this] { return grab(); }, std::move(handler), interval);
    }

    void stop() override { capture_.stop(); }

    std::string description() const override { return opened_ ? path_ : ""; }

  private:
    std::optional<BgraFrame> grab() {
        cv::Mat picture;
        if (!still_.empty()) {
            // Shares the pixels of still_ without copying; the conversion below writes into a new
            // frame, so the same picture can be delivered on every call.
            picture = still_;
        } else if (!pending_.empty()) {
            picture = std::move(pending_);
            pending_.release();
        } else if (!video_.read(picture) || picture.empty()) {
            // At the end of a looping video, rewind and read once more. If either fails the stream
            // ends, rather than retrying without end.
            if (!options_.loop || !video_.set(cv::CAP_PROP_POS_FRAMES, 0) ||
                !video_.read(picture) || picture.empty()) {
                return std::nullopt;
            }
        }
        BgraFrame frame =
            bgraFrameFromMat(picture, options_.scaleToCaptureSize, options_.keepProportions);
        if (frame.empty()) {
            return std::nullopt;
        }
        return frame;
    }

    std::string path_;
    FileFrameSourceOptions options_;
    bool opened_ = false;
    cv::Mat still_;
    cv::Mat pending_;
    cv::VideoCapture video_;
    double fileRate_ = 0;
    CaptureThread capture_;
};

}  // namespace

std::unique_ptr<FrameSource> makeFileFrameSource(std::string path, FileFrameSourceOptions options) {
    return std::make_unique<FileFrameSource>(std::move(path), options);
}

}  // namespace quorvex::creator
