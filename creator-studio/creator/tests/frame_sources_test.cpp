/*
 * Checks how frame sources open, deliver and stop, using real files and device paths instead of
 * mocks. Device paths are opened without root privileges, because permission errors would not
 * appear otherwise. File sources push frames from their own side into a collector, and the test
 * waits on that until enough have arrived, stops the source and then inspects them. The camera
 * feed is exercised only on machines that have no video nodes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "creator/FrameSource.h"
#include "creator/KytCreatorCameraFeedV1045.h"

using namespace quorvex::creator;
namespace fs = std::filesystem;

namespace {

// Only the last folder is opened to everyone. The folders above it must already let other users
// pass, or the child process could not reach the files.
fs::path freshDir(const std::string& name) {
    const fs::path dir = fs::path(VISTREL_TEST_OUTPUT_DIR) / "frame-sources" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);  // reachable by the unprivileged child below
    return dir;
}

bool machineHasVideoNodes() {
    std::error_code error;
    // With the error_code overload a /dev that cannot be opened gives an empty range instead of an
    // exception, and the answer is then false.
    for (const auto& entry : fs::directory_iterator("/dev", error)) {
        if (entry.path().filename().string().starts_with("video")) {
            return true;
        }
    }
    return false;
}

// open() of a V4L2 source on `path`, as an unprivileged user when this test runs as root
// (root passes every permission check).
FrameSourceOpenResult openAsUser(const std::string& path) {
    if (geteuid() != 0) {
        return makeV4l2FrameSource(path)->open();
    }
    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first: once setuid has given up root, the process may no longer
        // call setgid for another group.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            // _exit ends the child without running exit handlers or flushing the stdio buffers
            // copied from the parent, which could print the test output twice. Status 100 marks a
            // failed privilege drop.
            _exit(100);
        }
        // The result travels back as the exit status, which keeps only 8 bits, so the enum values
        // must stay within 0 to 255 and apart from 100.
        _exit(static_cast<int>(makeV4l2FrameSource(path)->open()));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit status and is mapped to 100 too, so a crash is not
    // mistaken for an open result.
    return static_cast<FrameSourceOpenResult>(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
}

// Collects what a started source delivers.
struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BgraFrame> frames;
    FrameHandler handler() {
        return [this](BgraFrame frame) {
            std::lock_guard guard(mutex);
            frames.push_back(std::move(frame));
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock guard(mutex);
        // Generous: decoding a whole clip under the thread sanitizer takes a while.
        return changed.wait_for(guard, std::chrono::seconds(120),
                                [&] { return frames.size() >= count; });
    }
};

}  // namespace

TEST(V4l2FrameSource, TellsAMissingDeviceFromARefusedOne) {
    const fs::path dir = freshDir("v4l2");
    const fs::path locked = dir / "video7";
    std::ofstream(locked) << "";
    // With no permission bits set, opening fails for an ordinary user. Root would get through,
    // which is why the cases go through openAsUser.
    fs::permissions(locked, fs::perms::none);
    const fs::path notCamera = dir / "video8";
    // Readable and writable by all, so the open itself can succeed; the source must then notice
    // that the file is not a capture device.
    std::ofstream(notCamera) << "not a camera";
    fs::permissions(notCamera, fs::perms::all);
    struct Case {
        const char* name;
        std::string path;
        FrameSourceOpenResult expected;
    };
    const Case cases[] = {
        {"no such node", (dir / "video9").string(), FrameSourceOpenResult::noDevice},
        {"node refusing access", locked.string(), FrameSourceOpenResult::accessDenied},
        {"node that is no camera", notCamera.string(), FrameSourceOpenResult::noDevice},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openAsUser(c.path), c.expected) << c.name;
    }
}

TEST(V4l2FrameSource, MachineWithoutCameraReportsNoFrontCamera) {
    if (machineHasVideoNodes()) {
        GTEST_SKIP() << "this machine has video devices";
    }
    EXPECT_EQ(makeV4l2FrameSource()->open(), FrameSourceOpenResult::noDevice);
    KytCreatorCameraFeedV1045 feed;  // the real camera source and model
    // The second round uses the same feed, so a failed start must leave it able to start again and
    // report the same message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A promise can be fulfilled once only, so each attempt gets its own. get() blocks until
        // the callback has run, which keeps the captured reference valid.
        std::promise<std::pair<bool, std::string>> outcome;
        feed.start([&](bool ok, std::string message) { outcome.set_value({ok, message}); });
        const auto [ok, message] = outcome.get_future().get();
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, kFacecamNoCameraText);
    }
}

TEST(FileFrameSource, StillPicturesRepeatAtCaptureSizeAndVideosEnd) {
    {
        auto still = makeFileFrameSource(std::string(VISTREL_OPENCV_SAMPLES_DIR) + "/messi5.jpg",
                                         {.framesPerSecond = 0});
        ASSERT_EQ(still->open(), FrameSourceOpenResult::opened);
        Collector collected;
        still->start(collected.handler());
        // The file holds a single picture, so reaching three frames shows that it is repeated.
        EXPECT_TRUE(collected.waitFor(3));
        still->stop();
        std::lock_guard guard(collected.mutex);
        for (const BgraFrame& frame : collected.frames) {
            EXPECT_EQ(frame.width, kCaptureWidth);
            EXPECT_EQ(frame.height, kCaptureHeight);
            EXPECT_EQ(frame.pixel(320, 240)[3], 255);
            EXPECT_GT(frame.captureTimeNs, 0);
        }
    }
    {
        auto fitted = makeFileFrameSource(std::string(VISTREL_OPENCV_SAMPLES_DIR) + "/messi5.jpg",
                                          {.framesPerSecond = 0, .keepProportions = true});
        ASSERT_EQ(fitted->open(), FrameSourceOpenResult::opened);
        Collector collected;
        fitted->start(collected.handler());
        EXPECT_TRUE(collected.waitFor(1));
        fitted->stop();
        std::lock_guard guard(collected.mutex);
        // Width is the limiting side: 640 / 548 is about 1.168, against 480 / 342, about 1.404.
        // The height becomes 342 * 1.168, about 399.
        EXPECT_EQ(collected.frames.front().width, 640);  // 548x342 inside 640x480
        EXPECT_EQ(collected.frames.front().height, 399);
    }
    {
        auto video = makeFileFrameSource(std::string(VISTREL_OPENCV_SAMPLES_DIR) + "/vtest.avi",
                                         {.framesPerSecond = 0, .scaleToCaptureSize = false});
        ASSERT_EQ(video->open(), FrameSourceOpenResult::opened);
        Collector collected;
        video->start(collected.handler());
        EXPECT_TRUE(collected.waitFor(795));  // the clip's frame count
        // Leaves time for a 796th frame. Without the pause a looping source could be stopped
        // before its extra frames arrived, and the exact count below might still pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        video->stop();
        std::lock_guard guard(collected.mutex);
        EXPECT_EQ(collected.frames.size(), 795u) << "a video ends; it does not loop by default";
        EXPECT_EQ(collected.frames.front().width, 768);  // its own size when not scaled
    }
    const fs::path dir = freshDir("file");
    std::ofstream(dir / "garbage.avi") << "not a video";
    // An existing file that cannot be decoded and a missing file must give the same result.
    EXPECT_EQ(makeFileFrameSource((dir / "garbage.avi").string())->open(),
              FrameSourceOpenResult::noDevice);
    EXPECT_EQ(makeFileFrameSource((dir / "missing.avi").string())->open(),
              FrameSourceOpenResult::noDevice);
}
