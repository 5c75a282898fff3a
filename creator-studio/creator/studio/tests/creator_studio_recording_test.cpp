// Real screen recordings through the controller: a throwaway X server, the X11 recorder with a
// paced test tone as its microphone, and the clips folder under a temporary home.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>

#include "creator/FrameSource.h"
#include "recorder/X11ScreenRecorder.h"
#include "studio/KytCreatorStudioControllerV1045.h"
#include "testing/FfprobeSummary.h"
#include "testing/XvfbServer.h"

namespace fs = std::filesystem;
using Controller = KytCreatorStudioControllerV1045;
using namespace quorvex::creator;

namespace {

// Qt timers and queued calls on this thread only run while events are processed, so the wait pumps
// the event loop instead of just sleeping. The condition is asked once more at the end, so one
// that comes true right at the deadline still counts.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

// Builds a controller whose camera reports no device and yields no pictures, so the screen and the
// test tone are the only live inputs. The display name picks the X server to record.
std::unique_ptr<Controller> makeController(const std::string& display) {
    X11ScreenRecorderSettings settings;
    settings.display = display;
    settings.x264Preset = "ultrafast";
    settings.makeMicrophone = [] { return makeTestToneMicrophone(); };
    auto feed = std::make_unique<KytCreatorCameraFeedV1045>(
        makeSyntheticFrameSource([](std::int64_t) { return std::optional<BgraFrame>(); }, 30,
                                 FrameSourceOpenResult::noDevice),
        nullptr);
    auto controller = std::make_unique<Controller>(
        std::move(feed), std::make_unique<X11ScreenRecorder>(std::move(settings)));
    // The revealer does nothing here, so saving a clip cannot bring up a file manager during the
    // test.
    controller->setFileRevealer([](const QString&) {});
    return controller;
}

class RecordingTest : public ::testing::Test {
  protected:
    // The server is a fixture member and is already up when this runs. HOME has to point at the
    // temporary folder before a test builds its controller, and the process id keeps parallel runs
    // in separate folders.
    void SetUp() override {
        ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
        home = fs::temp_directory_path() / ("creator-recording-test-" + std::to_string(getpid()));
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override { fs::remove_all(home); }

    // googletest builds a new fixture for each test, so each gets its own 320x240 screen. A
    // controller local to the test body is gone before this server is.
    XvfbServer xvfb{"320x240x24"};
    fs::path home;
};

}  // namespace

TEST_F(RecordingTest, TwoSecondsOfTheScreenLandInTheClipsFolder) {
    auto controller = makeController(xvfb.display);
    controller->toggleRecording("Neon Raid");
    ASSERT_TRUE(spinUntil([&] { return controller->isRecording(); }))
        << controller->statusMessage().toStdString();
    EXPECT_EQ(controller->statusMessage(), "REC (Game + Mic + Cam)");
    EXPECT_TRUE(controller->isClockRunning());
    // A condition that is never true turns this into a two-second wait that still processes
    // events, which a plain sleep would not do.
    spinUntil([] { return false; }, 2000);
    // The clock's own timer counts quarter seconds: about eight in two seconds, never more
    // than nine, and (even on a loaded machine) clearly more than the two seconds.
    EXPECT_GE(controller->recordingElapsedSeconds(), 3);
    EXPECT_LE(controller->recordingElapsedSeconds(), 9);
    controller->toggleRecording("Neon Raid");
    ASSERT_TRUE(spinUntil([&] { return !controller->isRecording(); }));

    const fs::path clips = home / "Videos" / "QuorvexClips";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(clips)) files.push_back(entry.path());
    // Must be fatal on a mismatch, because files[0] is read right after it.
    ASSERT_EQ(files.size(), 1u);  // nothing left under a temporary name
    const std::string name = files[0].filename().string();
    EXPECT_EQ(controller->statusMessage().toStdString(), "Saved " + name);
    // Finding the prefix at position 0 means the name starts with it. The space in "Neon Raid" has
    // become an underscore, and the rest of the name is left open.
    EXPECT_EQ(name.rfind("Neon_Raid_CreatorRec_", 0), 0u) << name;

    const auto probe = FfprobeSummary::of(files[0]);
    EXPECT_EQ(probe.videoCodec, "h264");
    EXPECT_EQ(probe.pixelFormat, "yuv420p");
    EXPECT_EQ(probe.audioCodec, "aac");
    // Two seconds at 30 frames a second make 60, so 56 to 64 frames pass.
    EXPECT_NEAR(probe.videoFrames, 60, 4);
    EXPECT_NEAR(probe.durationSec, 2.0, 0.2);
    EXPECT_FALSE(controller->isClockRunning());
}

TEST_F(RecordingTest, NoDisplayMeansTheRecorderIsUnavailable) {
    // A lone colon names no display number, so there is nothing to connect to. The message is
    // checked without spinning, so the refusal must be reported before toggleRecording returns.
    auto controller = makeController(":");
    controller->toggleRecording("Neon Raid");
    EXPECT_EQ(controller->statusMessage(),
              "Screen Recorder ready (enable Screen Recording in System Settings)");
    EXPECT_FALSE(controller->isRecording());
}

int main(int argc, char** argv) {
    // The application object has to exist before the tests run, since event processing and Qt
    // timers depend on it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
