// Real recordings of a throwaway X server's screen, read back with ffprobe.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "recorder/X11ScreenRecorder.h"
#include "testing/FfprobeSummary.h"
#include "testing/XvfbServer.h"

namespace fs = std::filesystem;
using namespace quorvex::creator;

namespace {

using Probe = FfprobeSummary;

Probe ffprobe(const fs::path& file) { return FfprobeSummary::of(file); }

// Turns the asynchronous start into a blocking call: the completion fulfils the promise and get()
// waits for it. The completion may capture done by reference because this frame stays alive until
// the outcome has arrived; a completion that never ran would hang the test here.
ScreenRecordingStartOutcome start(ScreenRecorder& recorder, const ScreenRecordingRequest& request) {
    std::promise<ScreenRecordingStartOutcome> done;
    recorder.startRecording(request, [&](ScreenRecordingStartOutcome o) { done.set_value(o); });
    return done.get_future().get();
}

// Waits in the same way as start(), but hands back the whole outcome, for tests where the saved
// path may differ from the requested one.
ScreenRecordingStopOutcome stopOutcome(ScreenRecorder& recorder, const fs::path& destination) {
    std::promise<ScreenRecordingStopOutcome> done;
    recorder.stopRecording(destination, [&](ScreenRecordingStopOutcome o) { done.set_value(o); });
    return done.get_future().get();
}

// Returns only the error, and checks the outcome's rule on the way: the saved path is empty
// exactly when an error is set. On success it also demands the very destination that was asked
// for, so a test with a taken name has to use stopOutcome() instead.
std::optional<std::string> stop(ScreenRecorder& recorder, const fs::path& destination) {
    const auto outcome = stopOutcome(recorder, destination);
    EXPECT_EQ(outcome.savedPath.empty(), outcome.error.has_value());
    if (!outcome.error) {
        EXPECT_EQ(outcome.savedPath, destination);
    }
    return outcome.error;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no specified order, so the names are sorted to allow
    // comparison with an exact list.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own X server and its own empty folder, so whatever the folder holds at the
// end was left by that test's recorder.
class X11ScreenRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal check: without a server there is no display to name in settings(), and the test
        // body does not run.
        ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders. Anything left under the same name is removed before the folder is made.
        folder = fs::temp_directory_path() /
                 ("x11-recorder-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Points the recorder at this fixture's server instead of $DISPLAY. The ultrafast preset keeps
    // the encoding load low, which matters where a test expects no dropped frames. A null mic
    // becomes an empty std::function.
    X11ScreenRecorderSettings settings(std::function<std::unique_ptr<MicrophoneSource>()> mic) {
        X11ScreenRecorderSettings s;
        s.display = xvfb.display;
        s.x264Preset = "ultrafast";
        s.makeMicrophone = std::move(mic);
        return s;
    }

    // The first test expects this width and height back in the recording's figures, so change them
    // together.
    XvfbServer xvfb{"320x240x24"};
    fs::path folder;
};

}  // namespace

TEST_F(X11ScreenRecorderTest, TwoSecondsWithATestMicrophoneGiveAPlayableFileAndNoTemporary) {
    X11ScreenRecorder recorder(settings([] { return makeTestToneMicrophone(); }));
    ASSERT_TRUE(recorder.isAvailable());
    const auto started = start(recorder, {true, folder});
    ASSERT_FALSE(started.error) << *started.error;
    EXPECT_TRUE(started.hasAudio);
    EXPECT_EQ(started.microphoneProblem, "");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const fs::path file = folder / "Game_CreatorRec_1.mp4";
    const auto stopped = stop(recorder, file);
    ASSERT_FALSE(stopped) << *stopped;

    // An exact list, so a temporary file left beside the recording fails the test too.
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"Game_CreatorRec_1.mp4"});
    const Probe probe = ffprobe(file);
    EXPECT_EQ(probe.videoCodec, "h264");
    EXPECT_EQ(probe.pixelFormat, "yuv420p");
    EXPECT_EQ(probe.audioCodec, "aac");
    // Two seconds at the default 30 fps are 60 frames; 56 to 64 pass, which leaves room for the
    // inexact sleep and for the time that starting and stopping take.
    EXPECT_NEAR(probe.videoFrames, 60, 4);
    EXPECT_NEAR(probe.durationSec, 2.0, 0.2);
    // Read only after the stop has completed, since the figures are those of the last stopped
    // recording.
    const auto stats = recorder.lastRecordingStats();
    EXPECT_EQ(stats.width, 320);
    EXPECT_EQ(stats.height, 240);
    EXPECT_EQ(stats.droppedFrames, 0);
    // About two seconds of 44.1 kHz sound, placed on the video's clock.
    EXPECT_NEAR(static_cast<double>(stats.audioSampleFrames), 88200, 6000);
}

// A microphone that fails must not fail the start: the video is recorded without sound and the
// reason is reported in microphoneProblem. When no microphone was requested, the working source
// must go unused and no problem may be reported.
TEST_F(X11ScreenRecorderTest, UnreachableOrUnwantedMicrophoneRecordsWithoutAudio) {
    struct Case {
        const char* name;
        bool wantMicrophone;
        std::function<std::unique_ptr<MicrophoneSource>()> mic;
        bool expectProblem;
    };
    // The null entry matters on its own: calling an empty std::function throws, so the recorder
    // has to notice it and report a problem instead.
    const Case cases[] = {
        {"graph that cannot be built", true,
         [] { return makeLibavMicrophone("lavfi", "no_such_filter"); }, true},
        {"unknown input", true, [] { return makeLibavMicrophone("no_such_input", "x"); }, true},
        {"no source at all", true, nullptr, true},
        {"microphone not wanted", false, [] { return makeTestToneMicrophone(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        X11ScreenRecorder recorder(settings(c.mic));
        const auto started = start(recorder, {c.wantMicrophone, folder});
        ASSERT_FALSE(started.error) << *started.error;
        EXPECT_FALSE(started.hasAudio);
        EXPECT_EQ(!started.microphoneProblem.empty(), c.expectProblem) << started.microphoneProblem;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const fs::path file = folder / (std::string(c.name) + ".mp4");
        ASSERT_FALSE(stop(recorder, file));
        const Probe probe = ffprobe(file);
        EXPECT_EQ(probe.videoCodec, "h264");
        EXPECT_EQ(probe.audioCodec, "");
        // Half a second at 30 fps is about 15 frames, so asking for 10 tolerates a slow machine.
        EXPECT_GE(probe.videoFrames, 10);
        // The recording is deleted first, so the next check sees only leftovers, and the next case
        // starts with an empty folder.
        fs::remove(file);
        EXPECT_TRUE(filesIn(folder).empty());
    }
}

TEST_F(X11ScreenRecorderTest, NoDisplayMeansNotAvailableAndStartFails) {
    // Neither string contains a display number, so no server can be reached through them.
    for (const char* display : {":", "::"}) {
        SCOPED_TRACE(display);
        X11ScreenRecorderSettings s = settings(nullptr);
        s.display = display;
        X11ScreenRecorder recorder(s);
        EXPECT_FALSE(recorder.isAvailable());
        const auto started = start(recorder, {false, folder});
        ASSERT_TRUE(started.error);
        EXPECT_NE(started.error->find("X display"), std::string::npos) << *started.error;
        EXPECT_TRUE(filesIn(folder).empty());
    }
    // And with no display named anywhere.
    const char* saved = std::getenv("DISPLAY");
    // Copied before the environment changes, because the pointer from getenv may not stay valid
    // after unsetenv or setenv. Later, saved is only tested for null.
    const std::string previous = saved ? saved : "";
    unsetenv("DISPLAY");
    {
        X11ScreenRecorderSettings s = settings(nullptr);
        // An empty display makes the recorder fall back on $DISPLAY, which has just been unset, so
        // this reaches the "not set" message and not a failed connection.
        s.display.clear();
        X11ScreenRecorder recorder(s);
        EXPECT_FALSE(recorder.isAvailable());
        const auto started = start(recorder, {false, folder});
        ASSERT_TRUE(started.error);
        EXPECT_EQ(*started.error, "no X display to capture (DISPLAY is not set)");
    }
    // Restored only if it was set before; otherwise unset is already the original state. The
    // environment belongs to the whole process, so later tests would see the change.
    if (saved) setenv("DISPLAY", previous.c_str(), 1);
}

TEST_F(X11ScreenRecorderTest, ControlErrorsLoseNothing) {
    X11ScreenRecorder recorder(settings(nullptr));
    EXPECT_EQ(stop(recorder, folder / "a.mp4"), "no screen recording is running");

    // A folder that cannot hold the recording: nothing starts.
    const auto refused = start(recorder, {false, folder / "missing"});
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.error->find("missing"), std::string::npos) << *refused.error;

    ASSERT_FALSE(start(recorder, {false, folder}).error);
    // The refused second start must leave the first recording untouched; the stop below still
    // finds it and gets a readable file from it.
    const auto twice = start(recorder, {false, folder});
    ASSERT_TRUE(twice.error);
    EXPECT_EQ(*twice.error, "a screen recording is already running");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A destination that cannot be reached keeps the finished recording under its temporary
    // name, and says where.
    const auto kept = stop(recorder, folder / "missing" / "a.mp4");
    ASSERT_TRUE(kept);
    const auto names = filesIn(folder);
    // Fatal, because names[0] is read next.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(kept->find((folder / names[0]).string()), std::string::npos) << *kept;
    // The kept file must be a finished recording that ffprobe can read, not just leftover bytes.
    EXPECT_EQ(ffprobe(folder / names[0]).videoCodec, "h264");
}

TEST_F(X11ScreenRecorderTest, ATakenNameIsNeverReplaced) {
    X11ScreenRecorder recorder(settings(nullptr));
    const fs::path wanted = folder / "Game_CreatorRec_7.mp4";
    { std::ofstream(wanted) << "an earlier recording"; }
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    // With the plain name and "-2" both taken, the next free name is "-3".
    std::ofstream(folder / "Game_CreatorRec_7-2.mp4") << "and another";
    ASSERT_FALSE(start(recorder, {false, folder}).error);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Uses stopOutcome() because stop() would reject a saved path that differs from the requested
    // one.
    const auto outcome = stopOutcome(recorder, wanted);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.savedPath, folder / "Game_CreatorRec_7-3.mp4");
    EXPECT_EQ(ffprobe(outcome.savedPath).videoCodec, "h264");
    std::ifstream earlier(wanted);
    std::string text;
    std::getline(earlier, text);
    EXPECT_EQ(text, "an earlier recording");
    EXPECT_EQ(filesIn(folder),
              (std::vector<std::string>{"Game_CreatorRec_7-2.mp4", "Game_CreatorRec_7-3.mp4",
                                        "Game_CreatorRec_7.mp4"}));
}

// Destroying the recorder without a stop discards the recording. The inner scope ends its life
// before the folder is checked.
TEST_F(X11ScreenRecorderTest, DestroyedWhileRecordingRemovesTheTemporary) {
    {
        X11ScreenRecorder recorder(settings([] { return makeTestToneMicrophone(true); }));
        ASSERT_FALSE(start(recorder, {true, folder}).error);
        const auto names = filesIn(folder);
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
            // rfind with position 0 can match only at the start, so this is a prefix test.
            return name.rfind(".recording-", 0) == 0;
        }));  // the recording's reserved name (the writer may hold a file of its own beside it)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(filesIn(folder).empty());
}
