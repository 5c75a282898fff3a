// The controller's rules, driven directly and through a recorder double and synthetic cameras.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "creator/FrameSource.h"
#include "studio/CreatorStudioRules.h"
#include "studio/KytCreatorStudioControllerV1045.h"

namespace fs = std::filesystem;
using Controller = KytCreatorStudioControllerV1045;
using quorvex::creator::BgraFrame;
using quorvex::creator::FrameSourceOpenResult;
using quorvex::creator::ScreenRecordingRequest;
using quorvex::creator::ScreenRecordingStartOutcome;

namespace {

// Calls made to the recorder and the completions it still owes, kept apart from the recorder so
// a test can answer after the controller (which owns the recorder) is gone.
struct RecorderScript {
    // Held by the double while it records a call and, with answerAtOnce, while the completion
    // runs. A completion that called back into the double's start or stop would deadlock.
    std::mutex lock;
    bool available = true;
    // In order: the error if the start failed, whether a microphone was opened, and why not. The
    // default is a clean start with a microphone.
    ScreenRecordingStartOutcome startOutcome{std::nullopt, true, ""};
    std::optional<std::string> stopError;
    std::string savedSuffix;   // the recorder found the name taken: "-2" and so on
    bool answerAtOnce = true;  // from a thread of its own; else held until answer()
    int starts = 0, stops = 0;
    ScreenRecordingRequest lastRequest;
    fs::path lastDestination;
    // Room for one held completion; a second held call would replace the first, which would then
    // never be answered.
    std::function<void()> pending;

    // Takes the held completion out under the lock but runs it after releasing the lock, on a
    // thread of its own. On return the completion has run, yet what it queued for the main thread
    // still needs an event loop pass. With nothing held it does nothing.
    void answer() {
        std::function<void()> call;
        {
            std::lock_guard guard(lock);
            call = std::move(pending);
            pending = nullptr;
        }
        if (call) std::thread(call).join();
    }
};

// Writes every start and stop into the shared script and takes its answers from there. The
// completions it hands on capture copies and not the double itself, so they can still run after
// the double is destroyed.
class RecorderDouble final : public quorvex::creator::ScreenRecorder {
  public:
    explicit RecorderDouble(std::shared_ptr<RecorderScript> script) : script_(std::move(script)) {}
    bool isAvailable() override { return script_->available; }
    void startRecording(const ScreenRecordingRequest& request,
                        std::function<void(ScreenRecordingStartOutcome)> completion) override {
        std::lock_guard guard(script_->lock);
        ++script_->starts;
        script_->lastRequest = request;
        auto outcome = script_->startOutcome;
        hold([completion, outcome] { completion(outcome); });
    }
    void stopRecording(
        fs::path destination,
        std::function<void(quorvex::creator::ScreenRecordingStopOutcome)> completion) override {
        std::lock_guard guard(script_->lock);
        ++script_->stops;
        script_->lastDestination = destination;
        quorvex::creator::ScreenRecordingStopOutcome outcome{script_->stopError, {}};
        // A failed stop leaves savedPath empty. Otherwise the suffix goes between stem and
        // extension: asked for "Neon_Raid_CreatorRec_1700000000.mp4" with "-2", the answer is
        // "Neon_Raid_CreatorRec_1700000000-2.mp4" in the same folder.
        if (!outcome.error) {
            outcome.savedPath = destination.parent_path() /
                                (destination.stem().string() + script_->savedSuffix + ".mp4");
        }
        hold([completion, outcome] { completion(outcome); });
    }

  private:
    // Called with the script's lock held. The caller, normally the main thread, is blocked in
    // join() while the completion runs, so a completion must queue its work for the main thread
    // and not wait for it.
    void hold(std::function<void()> call) {
        if (script_->answerAtOnce) {
            std::thread(call).join();  // off the main thread, as a real recorder answers
        } else {
            script_->pending = std::move(call);
        }
    }
    std::shared_ptr<RecorderScript> script_;
};

// Runs the main thread's queue until `done` or about five seconds have passed.
bool spinUntil(const std::function<bool()>& done) {
    // processEvents returns early when the queue is empty, so the sleep sets the pace: 1000 rounds
    // of 5 ms make the five seconds, or more when events keep the loop busy.
    for (int k = 0; k < 1000 && !done(); ++k) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    // Asked once more because the events of the last round may have fulfilled the condition after
    // the loop's own check.
    return done();
}

// Several passes without sleeping, so work that queues further work gets its turn too. It waits
// for nothing, which suits checks that something did not happen.
void spin() {
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
}

// A feed whose pictures are all 64 x 48 with every value 200. The open result decides what the
// feed learns on starting, so noDevice plays a machine without a camera.
std::unique_ptr<KytCreatorCameraFeedV1045> syntheticFeed(FrameSourceOpenResult openResult) {
    auto source = quorvex::creator::makeSyntheticFrameSource(
        [](std::int64_t) -> std::optional<BgraFrame> {
            BgraFrame frame(64, 48);
            std::fill(frame.pixels.begin(), frame.pixels.end(), 200);
            return frame;
        },
        30, openResult);
    return std::make_unique<KytCreatorCameraFeedV1045>(std::move(source), nullptr);
}

// Gives each test a controller over a synthetic feed and a recorder double, with HOME pointing
// into a temporary folder named after the process id, so that test processes running side by side
// do not share it.
class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("creator-studio-test-" + std::to_string(getpid()));
        fs::create_directories(home);
        // Set before a recording asks for the clips folder, which the tests expect under this
        // home. Without XDG_CONFIG_HOME the XDG default applies, ~/.config, and that lies in the
        // temporary home as well.
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        script = std::make_shared<RecorderScript>();
        make(FrameSourceOpenResult::opened);
    }
    void TearDown() override {
        // Ends the controller, and the feed and recorder it owns, while the home folder still
        // exists.
        controller.reset();
        fs::remove_all(home);
    }
    // Replaces the controller. The double keeps the script it is given here, so a test that swaps
    // in a new script must call this afterwards; changing fields of the current script needs no
    // new controller.
    void make(FrameSourceOpenResult camera) {
        controller.reset();
        auto feedOwned = syntheticFeed(camera);
        feed = feedOwned.get();
        controller = std::make_unique<Controller>(std::move(feedOwned),
                                                  std::make_unique<RecorderDouble>(script));
        // Collects the paths instead of opening a file manager, and lets tests check which file
        // would have been shown.
        controller->setFileRevealer([this](const QString& path) { revealed.push_back(path); });
    }
    // Toggles the recording and waits for the answer to land on the main thread.
    void toggleRecording(const QString& title = "Neon Raid") {
        // Set up before the call so that a status change made during the call itself counts too.
        // The signal comes only when the text differs, so a toggle that leaves the text as it was
        // would use up the whole wait.
        QSignalSpy status(controller.get(), &Controller::statusMessageChanged);
        controller->toggleRecording(title);
        spinUntil([&] { return status.count() > 0; });
        spin();
    }

    fs::path home;
    // Shared with the double, so it stays usable after the controller and its recorder are gone.
    std::shared_ptr<RecorderScript> script;
    // Borrowed from the controller, which owns the feed; it dangles once the controller is reset,
    // until make() sets it again.
    KytCreatorCameraFeedV1045* feed = nullptr;
    std::unique_ptr<Controller> controller;
    std::vector<QString> revealed;
};

}  // namespace

// The expected texts and numbers are written out instead of taken from the header's constants, so
// a changed default fails here.
TEST_F(ControllerTest, FreshControllerIsIdleWithItsDefaults) {
    const Controller& c = *controller;
    EXPECT_FALSE(c.isToolbarExpanded());
    EXPECT_FALSE(c.isCameraEnabled());
    EXPECT_EQ(c.backgroundModeRawValue(), "BG Occlusion");
    EXPECT_EQ(c.frameShapeRawValue(), "Cutout");
    EXPECT_TRUE(c.isMirrored());
    EXPECT_TRUE(c.isMicIncluded());
    EXPECT_FALSE(c.isRecording());
    EXPECT_EQ(c.recordingElapsedSeconds(), 0);
    EXPECT_EQ(c.formattedRecordingTime(), "00:00");
    EXPECT_EQ(c.micActivityLevel(), 0.25);
    EXPECT_EQ(c.statusMessage(), "Creator Cam Ready");
    EXPECT_FALSE(c.hasCameraFrame());
    EXPECT_FALSE(c.isUsingLiveHardwareCamera());
    EXPECT_EQ(c.offset(), QSizeF(-16, -96));
    EXPECT_EQ(c.scale(), 1.0);
    EXPECT_FALSE(c.isClockRunning());
}

TEST(CreatorStudioRules, ClockTextCountsFourTicksPerSecond) {
    // Ticks are divided by four and rounded down: 239 ticks are 59 whole seconds. Minutes do not
    // roll over into hours, so 14400 ticks read 60:00 and 240000 ticks, 60000 seconds, read
    // 1000:00.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00"},   {3, "00:00"},   {4, "00:01"},     {56, "00:14"},    {239, "00:59"},
        {240, "01:00"}, {244, "01:01"}, {14399, "59:59"}, {14400, "60:00"}, {240000, "1000:00"},
    };
    for (const auto& [ticks, text] : cases) {
        EXPECT_EQ(CreatorStudioRules::formattedRecordingTime(ticks), text) << ticks;
    }
}

TEST(CreatorStudioRules, ScaleAndOffsetStayWithinTheirLimits) {
    const std::pair<double, double> scales[] = {
        {0.1, 0.55}, {5, 2.2}, {1.3, 1.3}, {0.55, 0.55}, {2.2, 2.2}};
    for (const auto& [in, out] : scales) EXPECT_EQ(Controller::clampScale(in), out) << in;

    struct Case {
        QSizeF offset, container, expected;
    };
    // The limits are 44 % of the container's width and 42 % of its height to either side, but at
    // least 40 points. For 800 x 600 that gives 352 and 252; for 50 x 50 it would give 22 and 21,
    // so 40 applies.
    const Case offsets[] = {
        {{500, -500}, {800, 600}, {352, -252}},
        {{100, -100}, {50, 50}, {40, -40}},  // small containers keep 40 points
        {{100, 100}, {100, 100}, {44, 42}},
        {{-100, -100}, {60, 60}, {-40, -40}},
        {{-16, -96}, {800, 600}, {-16, -96}},  // inside: unchanged
    };
    for (const auto& c : offsets) {
        EXPECT_EQ(Controller::clampOffset(c.offset, c.container), c.expected)
            << c.offset.width() << "," << c.offset.height();
    }
}

TEST(CreatorStudioRules, MeterIsTheAnimationOrZero) {
    // The level follows from the time and the microphone flag alone, which is why exact values can
    // be expected. Time zero gives the lower bound 0.18, and without the microphone the result is
    // zero, not that bound.
    EXPECT_EQ(CreatorStudioRules::micActivityLevel(0.0, true), 0.18);
    EXPECT_DOUBLE_EQ(CreatorStudioRules::micActivityLevel(1.0, true), 0.5464236892992335);
    EXPECT_DOUBLE_EQ(CreatorStudioRules::micActivityLevel(1700000000.25, true),
                     0.20640597699537994);
    EXPECT_EQ(CreatorStudioRules::micActivityLevel(1.0, false), 0.0);
}

TEST(CreatorStudioRules, RecordingFileNamesStayInsideTheirFolder) {
    // Slashes, NUL bytes and spaces each become one underscore while dots stay, so ".." only
    // becomes the beginning of a longer name. The explicit length 7 keeps the text after the
    // embedded NUL, which would otherwise end the string.
    const std::pair<std::string, std::string> cases[] = {
        {"Neon Raid", "Neon_Raid_CreatorRec_1700000000.mp4"},
        {"../../etc/passwd", ".._.._etc_passwd_CreatorRec_1700000000.mp4"},
        {std::string("a\0b/c d", 7), "a_b_c_d_CreatorRec_1700000000.mp4"},
        {"", "_CreatorRec_1700000000.mp4"},
        {"..", ".._CreatorRec_1700000000.mp4"},
    };
    for (const auto& [title, name] : cases) {
        EXPECT_EQ(CreatorStudioRules::recordingFileName(title, 1700000000), name);
    }
    // A title too long for a file name is cut at a character boundary.
    std::string longTitle;
    // 400 bytes of title against a limit of 255 for the whole name. The suffix takes 26, leaving
    // 229, an odd number: a plain byte cut would split a character, so at most 228 bytes, 114
    // characters, can remain.
    for (int k = 0; k < 200; ++k) longTitle += "\xC3\xA9";  // é
    const std::string name = CreatorStudioRules::recordingFileName(longTitle, 1700000000);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 26), "_CreatorRec_1700000000.mp4");
    EXPECT_EQ((name.size() - 26) % 2, 0u);  // whole two-byte characters only
    EXPECT_EQ(name.substr(0, 4), "\xC3\xA9\xC3\xA9");
}

TEST_F(ControllerTest, ClockTicksCountOnlyWhileRecordingAndMoveTheMeter) {
    QSignalSpy ticks(controller.get(), &Controller::recordingElapsedSecondsChanged);
    // Without a recording a tick may move the meter but must neither count nor notify.
    controller->advanceClock();
    EXPECT_EQ(controller->recordingElapsedSeconds(), 0);
    EXPECT_EQ(ticks.count(), 0);
    // The pauses spread the readings over at least 60 ms, so the meter's range is checked at
    // different moments and not just one.
    for (int k = 0; k < 20; ++k) {
        controller->advanceClock();
        EXPECT_GE(controller->micActivityLevel(), 0.18);
        EXPECT_LE(controller->micActivityLevel(), 0.73);
        QThread::msleep(3);
    }
    controller->setIsMicIncluded(false);
    for (int k = 0; k < 5; ++k) {
        controller->advanceClock();
        EXPECT_EQ(controller->micActivityLevel(), 0.0);
    }

    toggleRecording();
    ASSERT_TRUE(controller->isRecording());
    // 56 ticks at four a second are 14 seconds. No events are processed in this loop, so the
    // clock's own timer cannot add ticks and the count is exact.
    for (int k = 0; k < 56; ++k) controller->advanceClock();
    EXPECT_EQ(controller->recordingElapsedSeconds(), 56);
    EXPECT_EQ(controller->formattedRecordingTime(), "00:14");
    // The spy has listened since the start of the test, so this also shows that the 26 ticks
    // before the recording sent no signal.
    EXPECT_EQ(ticks.count(), 56);
}

TEST_F(ControllerTest, TheClockRunsWhileTheCameraIsOnOrARecordingRuns) {
    // Camera on and off alone.
    controller->toggleCamera();
    EXPECT_TRUE(controller->isClockRunning());  // at once, not after the feed answered
    controller->toggleCamera();
    EXPECT_FALSE(controller->isClockRunning());

    // A recording alone.
    toggleRecording();
    EXPECT_TRUE(controller->isClockRunning());
    toggleRecording();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_FALSE(controller->isClockRunning());

    // Camera off during a recording keeps the clock; the stop completion then ends it.
    controller->toggleCamera();
    toggleRecording();
    controller->advanceClock();
    controller->toggleCamera();
    EXPECT_TRUE(controller->isClockRunning());
    controller->advanceClock();
    // One tick before the camera went off and one after: switching it off neither stops nor resets
    // the count.
    EXPECT_EQ(controller->recordingElapsedSeconds(), 2);
    // Holds back the stop's answer so that the time between request and completion can be
    // examined.
    script->answerAtOnce = false;
    controller->toggleRecording("Neon Raid");
    EXPECT_TRUE(controller->isRecording());    // until the stop completion arrives
    controller->toggleRecording("Neon Raid");  // a second stop while one is on its way: ignored
    script->answer();
    // answer() only queues the change for the main thread, so the queue has to run before the flag
    // falls.
    spinUntil([&] { return !controller->isRecording(); });
    EXPECT_FALSE(controller->isClockRunning());
    // One stop belongs to the recording made alone further up, the other to this one.
    EXPECT_EQ(script->stops, 2);  // the ignored second stop never reached the recorder

    // A recording that ends while the camera is on leaves the clock running.
    script->answerAtOnce = true;
    toggleRecording();
    // The camera was switched off above, so this toggle switches it on while the recording runs.
    controller->toggleCamera();
    toggleRecording();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(controller->isClockRunning());
}

TEST_F(ControllerTest, EveryRecordingStatusPath) {
    struct Case {
        const char* name;
        bool available;
        ScreenRecordingStartOutcome start;
        bool micIncluded;
        std::optional<std::string> stopError;
        const char* afterStart;
        const char* afterStop;  // nullptr: no recording started
    };
    // The note about a missing microphone needs both a wish for one and a start without one: rows
    // four and five both start without a microphone, but only row four asked for it.
    const Case cases[] = {
        {"recorder unavailable",
         false,
         {},
         true,
         {},
         "Screen Recorder ready (enable Screen Recording in System Settings)",
         nullptr},
        {"start error",
         true,
         {std::string("cannot capture the X display :0"), false, ""},
         true,
         {},
         "Rec error: cannot capture the X display :0",
         nullptr},
        {"with microphone",
         true,
         {std::nullopt, true, ""},
         true,
         {},
         "REC (Game + Mic + Cam)",
         "Saved Neon_Raid_CreatorRec_"},
        {"microphone wanted, none found",
         true,
         {std::nullopt, false, "No such process"},
         true,
         {},
         "REC (Game + Mic + Cam) — no microphone found, recording without audio",
         "Saved Neon_Raid_CreatorRec_"},
        {"without microphone",
         true,
         {std::nullopt, false, ""},
         false,
         {},
         "REC (Game Audio)",
         "Saved Neon_Raid_CreatorRec_"},
        {"stop error",
         true,
         {std::nullopt, true, ""},
         true,
         std::string("disk full"),
         "REC (Game + Mic + Cam)",
         "Save note: disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The new script has to be in place before make(), because the double takes it over on
        // construction. The list of revealed files belongs to the fixture and outlives each
        // controller, so it is emptied by hand.
        script = std::make_shared<RecorderScript>();
        script->available = c.available;
        script->startOutcome = c.start;
        script->stopError = c.stopError;
        make(FrameSourceOpenResult::opened);
        revealed.clear();
        controller->setIsMicIncluded(c.micIncluded);

        // Made after make(), since it listens to this row's controller. Zero signals prove that a
        // failed start never showed as recording, even briefly.
        QSignalSpy recording(controller.get(), &Controller::isRecordingChanged);
        toggleRecording();
        EXPECT_EQ(controller->statusMessage().toStdString(), c.afterStart);
        if (c.afterStop == nullptr) {
            EXPECT_FALSE(controller->isRecording());
            EXPECT_EQ(recording.count(), 0);
            EXPECT_FALSE(controller->isClockRunning());
            // An unavailable recorder is never asked to start, whereas a start that fails has
            // reached it once.
            EXPECT_EQ(script->starts, c.available ? 1 : 0);
            continue;
        }
        EXPECT_TRUE(controller->isRecording());
        // The request carries the user's wish, whether or not a microphone could then be opened.
        EXPECT_EQ(script->lastRequest.isMicrophoneEnabled, c.micIncluded);
        const fs::path clips = home / "Videos" / "QuorvexClips";
        EXPECT_EQ(script->lastRequest.folder, clips);

        toggleRecording();
        // Holds for the failed stop as well: an error while saving still ends the recording, so
        // the flag changes twice in every row that gets here.
        EXPECT_FALSE(controller->isRecording());
        EXPECT_EQ(recording.count(), 2);
        const std::string status = controller->statusMessage().toStdString();
        // Only the beginning is compared because the file name contains the current second; the
        // whole text is checked below against the name the recorder was given.
        EXPECT_EQ(status.rfind(c.afterStop, 0), 0u) << status;
        EXPECT_EQ(script->lastDestination.parent_path(), clips);
        const std::string name = script->lastDestination.filename().string();
        if (!c.stopError) {
            // Without a suffix the double saves under the very name it was asked for, so status,
            // revealed path and destination must agree.
            EXPECT_EQ(status, "Saved " + name);
            ASSERT_EQ(revealed.size(), 1u);
            EXPECT_EQ(revealed[0].toStdString(), script->lastDestination.string());
        } else {
            EXPECT_TRUE(revealed.empty());
        }
        // "Neon_Raid_CreatorRec_<whole seconds now>.mp4"
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        const std::string prefix = "Neon_Raid_CreatorRec_";
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
        // stoll stops at the dot of ".mp4", leaving the digits. The tolerance of two seconds
        // allows for the time between naming the file and reading the clock here.
        const long long seconds = std::stoll(name.substr(prefix.size()));
        EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(now), 2);
        EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
    }
}

TEST_F(ControllerTest, SavedTextNamesTheFileTheRecorderChose) {
    script->savedSuffix = "-2";  // a recording of that name and second already exists
    toggleRecording();
    toggleRecording();
    // The stem leaves out ".mp4", so the recorder's suffix can be put in front of it. Status and
    // revealer must use the path from the stop's answer, not the one asked for.
    const std::string asked = script->lastDestination.stem().string();
    EXPECT_EQ(controller->statusMessage().toStdString(), "Saved " + asked + "-2.mp4");
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].toStdString(),
              (script->lastDestination.parent_path() / (asked + "-2.mp4")).string());
}

TEST_F(ControllerTest, HostileTitlesNameAFileInsideTheClipsFolder) {
    const fs::path clips = home / "Videos" / "QuorvexClips";
    // The explicit length 3 keeps the NUL inside the title; without it the text would end after
    // "a".
    for (const QString& title : {QString("../../../tmp/evil"), QString("/etc/passwd"),
                                 QString::fromUtf8("a\0b", 3), QString("x/../../y z")}) {
        // Starts under the default title; the title that names the file is the one passed to the
        // toggle that stops.
        toggleRecording();
        toggleRecording(title);
        // A slash left in the name would add a folder level and so change the parent path.
        EXPECT_EQ(script->lastDestination.parent_path(), clips) << title.toStdString();
        const std::string name = script->lastDestination.filename().string();
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find('\0'), std::string::npos);
        EXPECT_EQ(name.find(' '), std::string::npos);
    }
}

TEST_F(ControllerTest, CameraStatusComesFromTheFeed) {
    struct Case {
        FrameSourceOpenResult open;
        bool live;
        const char* status;
    };
    const Case cases[] = {
        {FrameSourceOpenResult::opened, true, "Live Camera Active"},
        {FrameSourceOpenResult::noDevice, false, "No front camera detected — using Studio Preview"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        make(c.open);
        controller->toggleCamera();
        // On as soon as it is toggled, before the feed has answered, and also when no device turns
        // up.
        EXPECT_TRUE(controller->isCameraEnabled());
        // Every row has a fresh controller that begins with the ready text, so a different text
        // means the feed has answered.
        ASSERT_TRUE(spinUntil([&] { return controller->statusMessage() != "Creator Cam Ready"; }));
        EXPECT_EQ(controller->statusMessage().toStdString(), c.status);
        EXPECT_EQ(controller->isUsingLiveHardwareCamera(), c.live);
        if (c.live) {
            ASSERT_TRUE(spinUntil([&] { return controller->hasCameraFrame(); }));
            // The picture arrives in the size of the synthetic source, 64 x 48.
            EXPECT_EQ(controller->latestCameraFrame().size(), QSize(64, 48));
        }
        // Off: status and picture stay, the live flag goes.
        const QString status = controller->statusMessage();
        controller->toggleCamera();
        // Checked without running the event loop: the flag must fall within the call.
        EXPECT_FALSE(controller->isUsingLiveHardwareCamera());
        EXPECT_EQ(controller->statusMessage(), status);
        EXPECT_EQ(controller->hasCameraFrame(), c.live);
    }
}

TEST_F(ControllerTest, OnlyModeAndMirroringReachTheFeed) {
    using Mode = KytFacecamBackgroundModeV1045;
    QSignalSpy shape(controller.get(), &Controller::frameShapeChanged);
    feed->updateSettings(Mode::studioBlur, false);  // a mark that only a push overwrites
    // None of these five calls may push anything, so the feed still has to hold the marked values
    // afterwards, which differ from the controller's in both mode and mirroring.
    controller->setFrameShape(KytFacecamShapeV1045::circle);
    controller->cycleFrameShape();
    controller->setScale(1.5);
    controller->setOffset({3, 4});
    controller->setIsMicIncluded(false);
    EXPECT_EQ(controller->frameShapeRawValue(), "Rounded");
    EXPECT_EQ(shape.count(), 2);
    EXPECT_EQ(feed->backgroundMode(), Mode::studioBlur);
    EXPECT_FALSE(feed->isMirrored());

    controller->setIsMirrored(true);  // unchanged, still pushed: both values go
    EXPECT_EQ(feed->backgroundMode(), Mode::cutoutNoBackground);
    EXPECT_TRUE(feed->isMirrored());

    QSignalSpy mode(controller.get(), &Controller::backgroundModeChanged);
    // The order after the default "BG Occlusion"; the third step wraps round to it. The feed is
    // compared after each step without running events, so the push has to happen within the call.
    const char* cycle[] = {"BG Blur", "Full Cam", "BG Occlusion"};
    for (const char* expected : cycle) {
        controller->cycleBackgroundMode();
        EXPECT_EQ(controller->backgroundModeRawValue(), expected);
        EXPECT_EQ(rawValue(feed->backgroundMode()), expected);
    }
    // From the cut-out the switch goes to the full picture, and from there back to the cut-out.
    controller->toggleBackgroundCutout();
    EXPECT_EQ(controller->backgroundModeRawValue(), "Full Cam");
    controller->toggleBackgroundCutout();
    EXPECT_EQ(controller->backgroundModeRawValue(), "BG Occlusion");
    controller->setBackgroundModeRawValue("No Such Mode");  // unknown text: no change
    // Three cycle steps and two cut-out switches; the unknown text adds no signal.
    EXPECT_EQ(mode.count(), 5);
    controller->setIsMirrored(false);
    EXPECT_FALSE(feed->isMirrored());
}

TEST_F(ControllerTest, ScaleButtonsStepWithinTheLimits) {
    // One step down would be 0.6 - 0.18 = 0.42, below the limit, so the result is the limit itself
    // and can be compared exactly. Likewise 2.1 + 0.18 = 2.28 ends at 2.2.
    controller->setScale(0.6);
    controller->stepScale(-1);
    EXPECT_EQ(controller->scale(), 0.55);
    controller->setScale(2.1);
    controller->stepScale(+1);
    EXPECT_EQ(controller->scale(), 2.2);
    controller->setScale(1.0);
    controller->stepScale(+1);
    // Inside the limits the result is a floating-point sum, so the comparison allows a tiny
    // rounding difference.
    EXPECT_DOUBLE_EQ(controller->scale(), 1.18);
}

TEST_F(ControllerTest, AnswersAfterTheControllerIsGoneDoNothing) {
    script->answerAtOnce = false;
    controller->toggleRecording("Neon Raid");
    controller->toggleRecording("Neon Raid");  // ignored while the start is on its way
    EXPECT_EQ(script->starts, 1);
    script->answer();
    // The answer to the start must take effect first, since only a running recording can be
    // stopped next.
    ASSERT_TRUE(spinUntil([&] { return controller->isRecording(); }));

    controller->toggleRecording("Neon Raid");
    // Destroys the recorder double too, while the stop's completion waits in the script, which the
    // fixture keeps alive.
    controller.reset();
    script->answer();  // the stop completion hops to a controller that no longer exists
    spin();
    EXPECT_TRUE(revealed.empty());  // a live controller would have revealed the file
}

int main(int argc, char** argv) {
    // Has to exist before any test runs, because the queued completions and the clock's timer need
    // Qt's event handling. The core application is enough, so no display is required.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
