#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "creator/FrameSource.h"

namespace quorvex::creator {

// The capture loop shared by the frame sources: calls `grab` until stopped and hands each frame
// to the handler, pacing frames `interval` apart when it is positive. `grab` returning nothing
// ends the stream (the thread then waits for stop()).
class CaptureThread {
  public:
    using Grab = std::function<std::optional<BgraFrame>()>;

    ~CaptureThread() { stop(); }

    void start(Grab grab, FrameHandler handler, std::chrono::nanoseconds interval) {
        stop();
        stopRequested_ = false;
        thread_ = std::thread([this, grab = std::move(grab), handler = std::move(handler),
                               interval] {
            auto next = std::chrono::steady_clock::now();
            while (!stopRequested_.load()) {
                std::optional<BgraFrame> frame = grab();
                if (!frame) {
                    return;
                }
                if (frame->captureTimeNs == 0) {
                    frame->captureTimeNs = nowNs();
                }
                handler(std::move(*frame));
                if (interval.count() > 0) {
                    next += interval;
                    const auto now = std::chrono::steady_clock::now();
                    if (next < now) {
                        next = now;  // fell behind: do not burst to catch up
                    }
                    while (!stopRequested_.load() && std::chrono::steady_clock::now() < next) {
                        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(
                            next - std::chrono::steady_clock::now(), std::chrono::milliseconds(5)));
                    }
                }
            }
        });
    }

    void stop() {
        stopRequested_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    static std::int64_t nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

  private:
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

}  // namespace quorvex::creator
