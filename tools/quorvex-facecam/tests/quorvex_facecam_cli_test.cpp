/*
 * Runs the built facecam program as a separate process and checks its exit code, both output
 * streams and the pictures it writes. Each test builds an argument string, passes it to runTool()
 * and inspects the Result. Output goes below VISTREL_TEST_OUTPUT_DIR, where freshDir() clears what
 * an earlier run left behind.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Result {
    // Stays -1 when the program could not be started or did not exit normally, for example when a
    // signal ended it.
    int exitCode = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};

// Reads stdout through a pipe and sends stderr to a file, because popen captures only one stream.
// The arguments pass through the shell, so a path that may contain spaces needs quotes from the
// caller.
Result runTool(const std::string& args) {
    // One file per test: CTest runs the tests of this program at once.
    const fs::path errFile =
        fs::path(VISTREL_TEST_OUTPUT_DIR) / "quorvex-facecam" /
        (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".stderr");
    fs::create_directories(errFile.parent_path());
    const std::string command =
        std::string(QUORVEX_FACECAM_EXE) + " " + args + " 2>'" + errFile.string() + "'";
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n;
    // Reads up to the end of the output before pclose, so a long output cannot fill the pipe and
    // leave the child blocked while the test waits for it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    std::stringstream text;
    text << err.rdbuf();
    result.err = text.str();
    return result;
}

// Only removes the directory; creating it is left to the tool and is thereby tested too.
fs::path freshDir(const std::string& name) {
    const fs::path dir = fs::path(VISTREL_TEST_OUTPUT_DIR) / "quorvex-facecam" / name;
    fs::remove_all(dir);
    return dir;
}

}  // namespace

TEST(QuorvexFacecamCli, SelfTestPrintsTheReceipt) {
    const fs::path png = freshDir("self-test") / "proof.png";
    const Result r = runTool("self-test '" + png.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The ordered type is needed for the comparison below, since plain nlohmann::json would sort
    // the keys by name.
    const auto json = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"proofPNGPath", "bgOcclusionTransparentRatio",
                                              "subjectOpaqueRatio", "replayKitAvailable",
                                              "dragAndScaleClampedOK", "micLevelMeterWorking"}));
    EXPECT_EQ(json["proofPNGPath"], png.string());
    EXPECT_NEAR(json["subjectOpaqueRatio"].get<double>(), 0.425, 0.005);
    EXPECT_TRUE(fs::is_regular_file(png));
}

TEST(QuorvexFacecamCli, RunWritesCutoutFramesAndTimings) {
    const fs::path dir = freshDir("run");
    const Result r =
        runTool("run --input '" + std::string(VISTREL_OPENCV_SAMPLES_DIR) +
                "/messi5.jpg' --mode cutout --frames 2 --no-mirror --out '" + dir.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const auto json = nlohmann::json::parse(line);
        // Frame numbers must start at 0 and rise by one per line.
        EXPECT_EQ(json["frame"], count);
        EXPECT_GT(json["captureToCallbackMs"].get<double>(), 0);
        // Without IMREAD_UNCHANGED the alpha channel would be dropped and the picture would load
        // with three channels.
        const cv::Mat frame = cv::imread(json["file"].get<std::string>(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(frame.channels(), 4);
        // The width limits the scale: 640 / 548 is about 1.168, less than 480 / 342, and 342 times
        // that is about 399.4, hence 399 rows.
        EXPECT_EQ(frame.size(), cv::Size(640, 399));       // 548x342 fitted into 640x480
        // at() takes the row first, so this is x 280, y 191; element 3 is alpha.
        EXPECT_EQ(frame.at<cv::Vec4b>(191, 280)[3], 255);  // the player's jersey
        EXPECT_EQ(frame.at<cv::Vec4b>(33, 560)[3], 0);     // the crowd
        ++count;
    }
    // Without this, a run that printed nothing would skip the loop and pass.
    EXPECT_EQ(count, 2);
}

TEST(QuorvexFacecamCli, RefusesBadArgumentsAndAMissingCamera) {
    struct Case {
        std::string args;
        int exitCode;
        std::string stdoutText;  // expected stdout, exactly
        std::string stderrPart;  // expected inside stderr
    };
    // Rows refused while parsing end before the tool creates this directory.
    const std::string out = freshDir("bad").string();
    std::vector<Case> cases = {
        {"", 2, "", "a command is required"},
        {"dance", 2, "", "unknown command dance"},
        {"self-test", 2, "", "self-test takes one output file"},
        {"run --mode sepia --out " + out, 2, "", "--mode must be cutout, blur or full"},
        {"run --frames 0 --out " + out, 2, "", "--frames must be a whole number"},
        {"run --input a.avi --device /dev/video0 --out " + out, 2, "", "exclude each other"},
        {"run --input a.avi", 2, "", "--out DIR is required"},
        {"run --input /nonexistent/clip.avi --out " + out, 1, "",
         "cannot read /nonexistent/clip.avi as a video or picture"},
    };
    // Only where this machine has no camera at all (as on CI) does a plain run fail.
    if (!fs::exists("/dev/video0")) {
        cases.push_back(
            {"run --out " + out, 1, "No front camera detected \u2014 using Studio Preview\n", ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = runTool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.stdoutText);
        EXPECT_NE(r.err.find(c.stderrPart), std::string::npos) << r.err;
    }
}
