/*
 * Finds a Video4Linux camera and delivers its pictures as BGRA frames. open() probes the candidate
 * nodes and keeps the first that yields a picture; start() then hands a reading function to the
 * capture thread, which gives out that saved picture before reading new ones. device_ and
 * firstFrame_ are shared between the two steps without a lock, so open() has to finish before
 * start() is called.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <opencv2/videoio.hpp>
#include <regex>
#include <utility>
#include <vector>

#include "creator/BgrConversion.h"
#include "creator/CaptureThread.h"
#include "creator/FrameSource.h"

namespace quorvex::creator {
namespace {

// `missing` stands for any failure to open other than a refused permission, so a node that exists
// but has no working device counts as missing too.
enum class NodeAccess { missing, denied, usable };

// OpenCV says only "not opened"; the node's own open() tells a missing device from a refused one.
NodeAccess probeNode(const std::string& path) {
    // O_NONBLOCK keeps the probe from waiting on the device, and O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return NodeAccess::usable;
    }
    return (errno == EACCES || errno == EPERM) ? NodeAccess::denied : NodeAccess::missing;
}

// /dev/videoN nodes, lowest N first.
std::vector<std::pair<int, std::string>> videoNodes() {
    // The error_code form yields an empty list when /dev cannot be opened, instead of throwing.
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        // The whole name has to match, and four digits at most keep std::stoi in range.
        static const std::regex pattern("video([0-9]{1,4})");
        std::smatch match;
        if (std::regex_match(name, match, pattern)) {
            nodes.emplace_back(std::stoi(match[1].str()), entry.path().string());
        }
    }
    // Pairs compare by number first, so video2 comes before video10, which sorting by name would
    // reverse.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

class V4l2FrameSource final : public FrameSource {
  public:
    explicit V4l2FrameSource(std::optional<std::string> devicePath)
        : requestedPath_(std::move(devicePath)) {}

    // The reading function uses this object's members, so capture stops before they are destroyed.
    ~V4l2FrameSource() override { capture_.stop(); }

    FrameSourceOpenResult open() override {
        if (device_.isOpened()) {
            return FrameSourceOpenResult::opened;
        }
        std::vector<std::pair<int, std::string>> candidates;
        if (requestedPath_) {
            // -1 is only a filler; a requested path qualifies as fallback without a number.
            candidates.emplace_back(-1, *requestedPath_);
        } else {
            candidates = videoNodes();
        }
        bool anyDenied = false;
        std::optional<std::string> fallback;
        for (const auto& [index, path] : candidates) {
            const NodeAccess access = probeNode(path);
            if (access == NodeAccess::denied) {
                anyDenied = true;
                continue;
            }
            if (access == NodeAccess::missing) {
                continue;
            }
            // The front camera is the first device that delivers a frame; a node that opens but
            // delivers nothing (a metadata node, a busy camera) is passed over.
            if (openDevice(path) && device_.read(firstFrame_) && !firstFrame_.empty()) {
                path_ = path;
                return FrameSourceOpenResult::opened;
            }
            // Leaves device_ closed when the search fails, so a later open() searches again
            // instead of reporting success at once.
            device_.release();
            // Only video0 or the requested node may be opened without having delivered a picture;
            // any other silent node is dropped.
            if (!fallback && (index == 0 || requestedPath_)) {
                fallback = path;
            }
        }
        if (fallback && openDevice(*fallback)) {
            path_ = *fallback;
            return FrameSourceOpenResult::opened;
        }
        // A refusal is reported only when no candidate could be opened, even if other nodes were
        // merely missing.
        return anyDenied ? FrameSourceOpenResult::accessDenied : FrameSourceOpenResult::noDevice;
    }

    void start(FrameHandler handler) override {
        // The capture thread reads continuously and the receiver keeps only the newest frame, so
        // the driver's queue never fills with old pictures.
        capture_.start(
            [this]() -> std::optional<BgraFrame> {
                cv::Mat picture;
                if (!firstFrame_.empty()) {
                    // The picture that open() read as proof is passed on first; emptying the
                    // member sends the following calls to the device.
                    picture = std::move(firstFrame_);
                    firstFrame_.release();
                } else if (!device_.read(picture)) {
                    return std::nullopt;
                }
                BgraFrame frame = bgraFrameFromMat(picture, true);
                if (frame.empty()) {
                    return std::nullopt;
                }
                return frame;
            },
            std::move(handler), std::chrono::nanoseconds(0));
    }

    // The device stays open, so start() can follow again without another search.
    void stop() override { capture_.stop(); }

    std::string description() const override { return path_; }

  private:
    // Size and queue length are requests that a driver may adjust or ignore, so their results do
    // not decide success.
    bool openDevice(const std::string& path) {
        if (!device_.open(path, cv::CAP_V4L2)) {
            return false;
        }
        device_.set(cv::CAP_PROP_FRAME_WIDTH, kCaptureWidth);
        device_.set(cv::CAP_PROP_FRAME_HEIGHT, kCaptureHeight);
        device_.set(cv::CAP_PROP_BUFFERSIZE, 1);
        return true;
    }

    std::optional<std::string> requestedPath_;
    // The node in use; empty until open() succeeds.
    std::string path_;
    cv::VideoCapture device_;
    cv::Mat firstFrame_;
    CaptureThread capture_;
};

}  // namespace

// Touches no device yet; without a path, open() searches the numbered nodes.
std::unique_ptr<FrameSource> makeV4l2FrameSource(std::optional<std::string> devicePath) {
    return std::make_unique<V4l2FrameSource>(std::move(devicePath));
}

}  // namespace quorvex::creator
