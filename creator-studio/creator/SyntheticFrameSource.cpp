/*
 * A frame source whose pictures come from a caller's function instead of a camera. open() only
 * reports the result chosen at construction, and start() hands the generator, the handler and a
 * frame interval to a CaptureThread, which stop() ends.
 */
#include <chrono>
#include <utility>

#include "creator/CaptureThread.h"
#include "creator/FrameSource.h"

namespace quorvex::creator {
namespace {

class SyntheticFrameSource final : public FrameSource {
  public:
    SyntheticFrameSource(std::function<std::optional<BgraFrame>(std::int64_t)> generator,
                         double framesPerSecond, FrameSourceOpenResult openResult)
        : generator_(std::move(generator)),
          framesPerSecond_(framesPerSecond),
          openResult_(openResult) {}

    FrameSourceOpenResult open() override {
        if (openResult_ == FrameSourceOpenResult::opened) {
            opened_ = true;
        }
        return openResult_;
    }

    void start(FrameHandler handler) override {
        // 30 frames per second gives 33,333,333 ns, the fraction being cut off. A rate of zero or
        // below gives a zero interval and avoids the division.
        const auto interval =
            framesPerSecond_ > 0
                ? std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / framesPerSecond_))
                : std::chrono::nanoseconds(0);
        // next_ is not reset here, so after a stop and a new start the generator's index carries
        // on where it left off.
        capture_.start([this] { return generator_(next_++); }, std::move(handler), interval);
    }

    void stop() override { capture_.stop(); }

    // Empty until open() has succeeded; stop() does not clear it.
    std::string description() const override { return opened_ ? "synthetic" : ""; }

  private:
    std::function<std::optional<BgraFrame>(std::int64_t)> generator_;
    double framesPerSecond_;
    FrameSourceOpenResult openResult_;
    bool opened_ = false;
    std::int64_t next_ = 0;  // touched by the capture thread only while it runs
    // Declared last so that it is destroyed first, while generator_ and next_, which its callback
    // uses, still exist.
    CaptureThread capture_;
};

}  // namespace

std::unique_ptr<FrameSource> makeSyntheticFrameSource(
    std::function<std::optional<BgraFrame>(std::int64_t index)> generator, double framesPerSecond,
    FrameSourceOpenResult openResult) {
    return std::make_unique<SyntheticFrameSource>(std::move(generator), framesPerSecond,
                                                  openResult);
}

}  // namespace quorvex::creator
