#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "creator/FacecamCompositor.h"
#include "creator/KytCreatorCameraFeedV1045.h"

using quorvex::creator::BgraFrame;
using quorvex::creator::FrameHandler;
using quorvex::creator::FrameSource;
using quorvex::creator::FrameSourceOpenResult;
using quorvex::creator::PersonMask;
using quorvex::creator::PersonSegmenter;
using Mode = KytFacecamBackgroundModeV1045;

namespace {

// A camera whose open() outcomes are scripted; frames are pushed by the test.
class ScriptedSource final : public FrameSource {
  public:
    // Shared between the source, which the feed owns, and the test, which keeps its own pointer to
    // read the counts and to call the handler. The mutex is there because the two may touch it
    // from different threads.
    struct Log {
        std::mutex mutex;
        int opens = 0, starts = 0, stops = 0;
        FrameHandler handler;
    };
    ScriptedSource(std::vector<FrameSourceOpenResult> outcomes, std::shared_ptr<Log> log)
        : outcomes_(std::move(outcomes)), log_(std::move(log)) {}

    FrameSourceOpenResult open() override {
        std::lock_guard guard(log_->mutex);
        // The last outcome repeats once the script runs out: with {noDevice, opened} the first
        // open reads entry 0, the second and all later ones entry 1. The list must not be empty.
        const auto result = outcomes_[std::min<std::size_t>(log_->opens, outcomes_.size() - 1)];
        ++log_->opens;
        return result;
    }
    void start(FrameHandler handler) override {
        std::lock_guard guard(log_->mutex);
        ++log_->starts;
        log_->handler = std::move(handler);
    }
    void stop() override {
        std::lock_guard guard(log_->mutex);
        ++log_->stops;
        // An empty handler is how the tests recognise that capturing has ended.
        log_->handler = nullptr;
    }
    std::string description() const override { return "scripted"; }

  private:
    std::vector<FrameSourceOpenResult> outcomes_;
    std::shared_ptr<Log> log_;
};

// Person = the left half of the picture; counts its calls; can be told to fail.
class LeftHalfSegmenter final : public PersonSegmenter {
  public:
    // The counter belongs to the test and must outlive the segmenter, which keeps only a pointer
    // to it.
    explicit LeftHalfSegmenter(std::atomic<int>* calls, bool fails = false)
        : calls_(calls), fails_(fails) {}
    std::optional<PersonMask> segment(const BgraFrame&) override {
        // Counted before the failure check, so a failed attempt also shows up as a call.
        ++*calls_;
        if (fails_) {
            return std::nullopt;
        }
        // Mask columns 0 to 7 of 16 are the person. On the 64-pixel-wide test picture one mask
        // column covers 4 pixels, so the edge falls at x = 32, exactly where red meets blue.
        PersonMask mask{16, 16, std::vector<std::uint8_t>(256, 0)};
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                mask.values[y * 16 + x] = 255;
            }
        }
        return mask;
    }

  private:
    std::atomic<int>* calls_;
    bool fails_;
};

// 64x32: left half red, right half blue, opaque.
BgraFrame markedPicture() {
    BgraFrame frame(64, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = frame.pixel(x, y);
            // The bytes are in blue, green, red, alpha order, so index 0 is blue and index 2 is
            // red.
            p[0] = x < 32 ? 0 : 255;
            p[2] = x < 32 ? 255 : 0;
            p[3] = 255;
        }
    }
    return frame;
}

struct StartOutcome {
    bool success;
    std::string message;
};

// Turns the callback into a blocking call. The callback must come exactly once per start: without
// it the final get() would not return, and a second set_value would throw.
StartOutcome startAndWait(KytCreatorCameraFeedV1045& feed) {
    std::promise<StartOutcome> outcome;
    feed.start([&](bool success, std::string message) {
        outcome.set_value({success, std::move(message)});
    });
    auto future = outcome.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
}

// Returns once a task queued now has run. This relies on the worker taking tasks in order, so that
// whatever was queued earlier is finished too.
void drain(KytCreatorCameraFeedV1045& feed) {
    std::promise<void> done;
    feed.runOnWorker([&] { done.set_value(); });
    done.get_future().wait();
}

struct FeedRig {
    std::shared_ptr<ScriptedSource::Log> log = std::make_shared<ScriptedSource::Log>();
    std::atomic<int> segmentCalls{0};
    std::unique_ptr<KytCreatorCameraFeedV1045> feed;
    std::mutex framesMutex;
    std::condition_variable framesChanged;
    std::vector<BgraFrame> frames;

    explicit FeedRig(std::vector<FrameSourceOpenResult> outcomes, bool segmenterFails = false) {
        feed = std::make_unique<KytCreatorCameraFeedV1045>(
            std::make_unique<ScriptedSource>(std::move(outcomes), log),
            std::make_unique<LeftHalfSegmenter>(&segmentCalls, segmenterFails));
        // Keeps a copy of each finished frame, so tests can look at it after the callback has
        // returned.
        feed->setOnFrameReady([this](const BgraFrame& frame) {
            std::lock_guard guard(framesMutex);
            frames.push_back(frame);
            framesChanged.notify_all();
        });
    }

    // Pushes one camera picture and waits for its finished frame.
    BgraFrame deliver(const BgraFrame& picture) {
        // Remembering the count first lets the wait below tell the new frame from those of earlier
        // deliveries.
        std::size_t before;
        {
            std::lock_guard guard(framesMutex);
            before = frames.size();
        }
        {
            std::lock_guard guard(log->mutex);
            EXPECT_TRUE(log->handler) << "the feed is not capturing";
            if (!log->handler) {
                return {};
            }
            // Holding the log's mutex keeps stop() from clearing the handler in the middle of the
            // call. The handler therefore must not call start() or stop() on the source itself, as
            // both take the same mutex.
            log->handler(picture);
        }
        std::unique_lock guard(framesMutex);
        EXPECT_TRUE(framesChanged.wait_for(guard, std::chrono::seconds(10),
                                           [&] { return frames.size() > before; }));
        // After a timeout this may be an older frame or an empty one; the expectation above has
        // already failed by then.
        return frames.empty() ? BgraFrame{} : frames.back();
    }
};

}  // namespace

TEST(CreatorCameraFeed, StartOutcomesAndRetries) {
    using R = FrameSourceOpenResult;
    const std::string live(kFacecamLiveText), none(kFacecamNoCameraText),
        restricted(kFacecamRestrictedText);
    struct Case {
        const char* name;
        std::vector<R> opens;               // what each open() reports
        std::vector<std::string> messages;  // each start's message, in order
        int expectedOpens;
        int expectedStarts;
    };
    // In "retry after failure succeeds" the first start opens and gets noDevice, the second opens
    // and begins capturing, and the third finds the camera live and does neither. That makes 2
    // opens and 1 start for three messages.
    const Case cases[] = {
        {"no device, tried again by every start", {R::noDevice}, {none, none}, 2, 0},
        {"refused device", {R::accessDenied}, {restricted, restricted}, 2, 0},
        {"second start does not reconfigure", {R::opened}, {live, live}, 1, 1},
        {"retry after failure succeeds", {R::noDevice, R::opened}, {none, live, live}, 2, 1},
        {"refused, then allowed", {R::accessDenied, R::opened}, {restricted, live}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts the counts at zero.
        FeedRig rig(c.opens);
        for (const std::string& expected : c.messages) {
            const StartOutcome outcome = startAndWait(*rig.feed);
            EXPECT_EQ(outcome.message, expected);
            EXPECT_EQ(outcome.success, expected == live);
        }
        std::lock_guard guard(rig.log->mutex);
        EXPECT_EQ(rig.log->opens, c.expectedOpens);
        EXPECT_EQ(rig.log->starts, c.expectedStarts);
    }
}

TEST(CreatorCameraFeed, FailureTextsAreExact) {
    EXPECT_EQ(kFacecamLiveText, "Live Camera Active");
    // None of the start cases above produces this text, so its wording is checked only here.
    EXPECT_EQ(kFacecamPermissionDeniedText, "Camera permission denied \u2014 using Studio Preview");
    EXPECT_EQ(kFacecamRestrictedText, "Camera restricted \u2014 using Studio Preview");
    EXPECT_EQ(kFacecamNoCameraText, "No front camera detected \u2014 using Studio Preview");
}

TEST(CreatorCameraFeed, StopThenStartRestartsWithoutReconfiguring) {
    FeedRig rig({FrameSourceOpenResult::opened});
    EXPECT_TRUE(startAndWait(*rig.feed).success);
    rig.feed->stop();
    rig.feed->stop();  // a second stop has nothing to stop
    // Stopping is carried out on the worker, so the counts are read only after it has caught up.
    drain(*rig.feed);
    {
        std::lock_guard guard(rig.log->mutex);
        EXPECT_EQ(rig.log->stops, 1);
        EXPECT_FALSE(rig.log->handler);
    }
    EXPECT_EQ(startAndWait(*rig.feed).message, kFacecamLiveText);
    std::lock_guard guard(rig.log->mutex);
    // The device stays configured across a stop: starting again adds a second start but no second
    // open.
    EXPECT_EQ(rig.log->opens, 1);
    EXPECT_EQ(rig.log->starts, 2);
}

TEST(CreatorCameraFeed, SettingsTakeEffectFromTheNextFrame) {
    FeedRig rig({FrameSourceOpenResult::opened});
    ASSERT_TRUE(startAndWait(*rig.feed).success);
    const BgraFrame picture = markedPicture();

    rig.feed->updateSettings(Mode::cutoutNoBackground, false);
    BgraFrame cutout = rig.deliver(picture);
    ASSERT_FALSE(cutout.empty());
    // x = 10 falls in mask column 2, inside the person, and x = 54 in column 13, outside.
    EXPECT_EQ(cutout.pixel(10, 10)[3], 255);  // person (left half) kept
    EXPECT_EQ(cutout.pixel(54, 10)[3], 0);    // background gone
    EXPECT_EQ(rig.segmentCalls.load(), 1);

    rig.feed->updateSettings(Mode::fullCamera, false);
    BgraFrame full = rig.deliver(picture);
    EXPECT_EQ(full.pixels, picture.pixels);
    EXPECT_EQ(rig.segmentCalls.load(), 1) << "fullCamera must not run the network";

    rig.feed->updateSettings(Mode::studioBlur, false);
    BgraFrame blurred = rig.deliver(picture);
    EXPECT_EQ(rig.segmentCalls.load(), 2);
    EXPECT_EQ(blurred.pixel(54, 10)[3], 255);  // the room is kept, blurred
    // This pixel lies just right of the edge at x = 32 and had no red before, so any red in it was
    // spread there by the blur.
    EXPECT_GT(blurred.pixel(33, 10)[2], 0);    // red bleeds across the edge into the blue half
    EXPECT_EQ(rig.feed->backgroundMode(), Mode::studioBlur);
    EXPECT_FALSE(rig.feed->isMirrored());
}

TEST(CreatorCameraFeed, MirroringKeepsMaskAndPictureAligned) {
    FeedRig rig({FrameSourceOpenResult::opened});
    ASSERT_TRUE(startAndWait(*rig.feed).success);
    rig.feed->updateSettings(Mode::cutoutNoBackground, true);
    const BgraFrame out = rig.deliver(markedPicture());
    // Mirroring takes x to 63 - x, so output column 40 comes from 23, in the red half, and column
    // 3 from 60, in the blue half. Were only the picture or only the mask flipped, the red person
    // would come out transparent.
    ASSERT_EQ(out.width, 64);
    // The red person moved to the right half and is still opaque; the blue room on the left is
    // gone.
    for (const int x : {40, 50, 60}) {
        EXPECT_EQ(out.pixel(x, 16)[3], 255) << x;
        EXPECT_EQ(out.pixel(x, 16)[2], 255) << x;
        EXPECT_EQ(out.pixel(x, 16)[0], 0) << x;
    }
    for (const int x : {3, 13, 23}) {
        EXPECT_EQ(out.pixel(x, 16)[3], 0) << x;
        EXPECT_EQ(out.pixel(x, 16)[0], 0) << x;  // premultiplied: no colour where alpha is 0
    }
}

TEST(CreatorCameraFeed, UnsegmentableFrameIsDeliveredUnsegmented) {
    FeedRig rig({FrameSourceOpenResult::opened}, /*segmenterFails=*/true);
    ASSERT_TRUE(startAndWait(*rig.feed).success);
    rig.feed->updateSettings(Mode::cutoutNoBackground, true);
    const BgraFrame picture = markedPicture();
    const BgraFrame out = rig.deliver(picture);
    EXPECT_EQ(rig.segmentCalls.load(), 1);
    // A failed segmentation drops the cut-out but not the mirroring: the whole picture arrives
    // flipped, background included.
    EXPECT_EQ(out.pixels, quorvex::creator::mirroredHorizontally(picture).pixels);
}

TEST(CreatorCameraFeed, SyntheticSourceRunsTheWholePath) {
    std::atomic<int> calls{0};
    KytCreatorCameraFeedV1045 feed(
        quorvex::creator::makeSyntheticFrameSource(
            [](std::int64_t) -> std::optional<BgraFrame> { return markedPicture(); }, 200),
        std::make_unique<LeftHalfSegmenter>(&calls));
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    feed.setOnFrameReady([&](const BgraFrame& frame) {
        EXPECT_EQ(frame.pixel(60, 5)[3], 255);  // mirrored by default: person on the right
        std::lock_guard guard(mutex);
        ++frames;
        changed.notify_all();
    });
    ASSERT_TRUE(startAndWait(feed).success);
    std::unique_lock guard(mutex);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return frames >= 3; }));
    // The frame callback takes this mutex. Draining while still holding it could leave the worker
    // waiting for the test and the test for the worker.
    guard.unlock();
    feed.stop();
    drain(feed);
    // Taken after the drain, so a frame already in progress when stop was called is part of the
    // count.
    const int afterStop = frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(frames, afterStop) << "no frame after stop";
}

TEST(CreatorCameraFeed, BackgroundModeRawValuesInOrder) {
    std::vector<std::string> raws;
    for (const Mode mode : kAllFacecamBackgroundModesV1045) {
        raws.emplace_back(rawValue(mode));
        // Each text must lead back to its own mode, so two modes cannot share one.
        EXPECT_EQ(facecamBackgroundModeFromRawValue(rawValue(mode)), mode);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"BG Occlusion", "BG Blur", "Full Cam"}));
    // The lookup is case-sensitive, and an unknown text gives no mode.
    EXPECT_FALSE(facecamBackgroundModeFromRawValue("bg blur"));
}

TEST(CreatorCameraFeed, LateFramesAreDroppedForTheNewest) {
    FeedRig rig({FrameSourceOpenResult::opened});
    ASSERT_TRUE(startAndWait(*rig.feed).success);
    // In this mode pixels pass through unchanged, so the marker written below can be read back
    // from the finished frame.
    rig.feed->updateSettings(Mode::fullCamera, false);
    // Hold the worker while three frames arrive, as a slow network would.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The task holds its own copy of the shared future and blocks the worker until release is set.
    // The handler calls below must return meanwhile; if they waited for the worker, release would
    // never be reached.
    rig.feed->runOnWorker([released] { released.wait(); });
    for (const std::uint8_t marker : {10, 20, 30}) {
        BgraFrame picture = markedPicture();
        picture.pixel(0, 0)[1] = marker;
        std::lock_guard guard(rig.log->mutex);
        rig.log->handler(picture);
    }
    release.set_value();
    {
        std::unique_lock guard(rig.framesMutex);
        ASSERT_TRUE(rig.framesChanged.wait_for(guard, std::chrono::seconds(10),
                                               [&] { return !rig.frames.empty(); }));
    }
    // Waiting for the first frame alone would miss a second one still queued; after the drain it
    // would already be in the list.
    drain(*rig.feed);  // nothing else was waiting
    std::lock_guard guard(rig.framesMutex);
    ASSERT_EQ(rig.frames.size(), 1u);
    // Markers 10 and 20 were replaced while the worker was held, so the one frame left carries 30.
    EXPECT_EQ(rig.frames[0].pixel(0, 0)[1], 30);
}
