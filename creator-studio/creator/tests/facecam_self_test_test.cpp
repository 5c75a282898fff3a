/*
 * Runs the facecam self-test as a caller would and checks what it leaves on disk and what it
 * reports. A proof picture is rendered into a fresh folder, read back with OpenCV and probed at
 * fixed points, and the receipt's ratios are checked against narrow ranges. The receipt is also
 * encoded to JSON and decoded again. The last test makes the target folder unusable in several
 * ways and looks at both the error and the folder's contents afterwards. Tests share no state
 * beyond the output directory, where each one uses its own subfolder name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "creator/KytCreatorFacecamSelfTestV1045.h"
#include "juice/DomainError.h"
#include "testing/ScratchMount.h"

namespace fs = std::filesystem;

namespace {

// Empties the folder before creating it, so files from an earlier run can neither satisfy nor
// upset the checks on folder contents. Two tests must not use the same name, or one would delete
// the other's files.
fs::path freshDir(const std::string& name) {
    const fs::path dir = fs::path(VISTREL_TEST_OUTPUT_DIR) / "facecam-self-test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Returns bare file names, in whatever order the directory iterator yields them. Comparing the
// result with a list is reliable here because the expected lists have at most one entry.
std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        out.push_back(entry.path().filename());
    }
    return out;
}

}  // namespace

TEST(FacecamSelfTest, WritesTheProofIntoNewFoldersAndMeasuresTheCutout) {
    // Only "proof" exists at this point; the three folders below it have to be created by the
    // self-test itself.
    const fs::path location = freshDir("proof") / "not" / "yet" / "there" / "proof.png";
    const KytCreatorFacecamSelfTestReceiptV1045 receipt =
        KytCreatorFacecamSelfTestV1045::runSelfTestAndRenderProof(location);
    EXPECT_EQ(receipt.proofPNGPath, location.string());
    EXPECT_GE(receipt.subjectOpaqueRatio, 0.42);
    EXPECT_LE(receipt.subjectOpaqueRatio, 0.43);
    EXPECT_GE(receipt.bgOcclusionTransparentRatio, 0.56);
    EXPECT_LE(receipt.bgOcclusionTransparentRatio, 0.57);
    // The ranges above would still admit 0.43 + 0.57 = 1.00. The strict comparison adds that some
    // of the picture counts as neither opaque nor transparent.
    EXPECT_LT(receipt.subjectOpaqueRatio + receipt.bgOcclusionTransparentRatio, 1.0);
    EXPECT_TRUE(receipt.replayKitAvailable && receipt.dragAndScaleClampedOK &&
                receipt.micLevelMeterWorking);

    // The composite is opaque; the PNG may keep an alpha channel or leave it out.
    const cv::Mat stored = cv::imread(location.string(), cv::IMREAD_UNCHANGED);
    // imread returns an empty matrix instead of throwing when the file is missing or unreadable.
    // Its cols is then 0, so this assertion stops the test before any pixel is accessed.
    ASSERT_EQ(stored.cols, 1280);
    ASSERT_EQ(stored.rows, 720);
    cv::Mat png;
    if (stored.channels() == 4) {
        png = stored;
        std::vector<cv::Mat> planes;
        cv::split(stored, planes);
        // The comparison yields a mask that is nonzero wherever alpha differs from 255, so a count
        // of 0 means every pixel is opaque.
        EXPECT_EQ(cv::countNonZero(planes[3] != 255), 0);
    } else {
        // The conversion below accepts only three-channel input, hence ASSERT and not EXPECT. It
        // fills in alpha 255, so the probes can read four-channel pixels in either case.
        ASSERT_EQ(stored.channels(), 3);
        cv::cvtColor(stored, png, cv::COLOR_BGR2BGRA);
    }
    // Probes given with y up from the bottom edge, as the layout is; colours as (r, g, b).
    struct Probe {
        const char* what;
        int x, yUp;
        int r, g, b;
    };
    const Probe probes[] = {
        {"game background", 100, 600, 13, 23, 41},
        {"screen inside the gold frame", 640, 325, 26, 31, 41},
        {"gold frame over the background", 430, 225, 233, 176, 35},
        {"head of the cut-out", 1098, 208, 224, 179, 149},
        {"shoulders at the cut-out's bottom", 1098, 54, 36, 122, 235},
        {"headphone cup", 1045, 210, 31, 235, 255},
        {"the camera's room is gone: game shows through", 980, 284, 13, 23, 41},
        {"recording dot over the banner", 820, 672, 255, 56, 56},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        // Matrix rows count down from the top and at() takes the row first. A probe with yUp 600
        // reads row 719 - 600 = 119.
        const cv::Vec4b px = png.at<cv::Vec4b>(719 - p.yUp, p.x);
        // OpenCV keeps the channels as blue, green, red, alpha, so index 2 is compared with red
        // and index 0 with blue.
        EXPECT_NEAR(px[2], p.r, 3);
        EXPECT_NEAR(px[1], p.g, 3);
        EXPECT_NEAR(px[0], p.b, 3);
    }
    // The texts are drawn: white glyph pixels in the banner line, cyan ones in the title line
    // (baselines at y 666, glyphs above them), none of either in an empty stretch of the floor.
    auto countNear = [&](cv::Rect box, cv::Vec3b rgb) {
        int n = 0;
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x) {
                const cv::Vec4b px = png.at<cv::Vec4b>(y, x);
                // Each pixel adds 1 or 0, the value of the whole condition. The byte channels are
                // promoted to int before the subtraction, so a negative difference does not wrap.
                // For white, every channel must be above 225.
                n += std::abs(px[2] - rgb[0]) < 30 && std::abs(px[1] - rgb[1]) < 30 &&
                     std::abs(px[0] - rgb[2]) < 30;
            }
        }
        return n;
    };
    // The box spans rows 40 to 53, and its last row is the one at height 666 from the bottom (719
    // - 666 = 53).
    EXPECT_GT(countNear({840, 720 - 666 - 14, 380, 14}, {255, 255, 255}), 200);
    EXPECT_GT(countNear({42, 720 - 666 - 18, 400, 18}, {56, 240, 255}), 200);
    EXPECT_GT(countNear({925, 720 - 20 - 10, 300, 10}, {102, 255, 217}), 100);
    EXPECT_EQ(countNear({100, 100, 200, 50}, {255, 255, 255}), 0);
    // Also proves that no temporary file stays next to the finished picture.
    EXPECT_EQ(filesIn(location.parent_path()), std::vector<fs::path>{"proof.png"});
}

TEST(FacecamSelfTest, ReceiptEncodesByFieldNameInOrder) {
    // 0.5625 and 0.4375 are 9/16 and 7/16, which binary floating point holds exactly, so neither
    // the text nor the round trip depends on rounding.
    const KytCreatorFacecamSelfTestReceiptV1045 receipt{"/tmp/p.png", 0.5625, 0.4375,
                                                        true,         true,   true};
    // ordered_json keeps insertion order, while plain json sorts its keys. The exact string below
    // therefore pins the order in which the encoder writes the fields.
    const nlohmann::ordered_json json = receipt;
    EXPECT_EQ(json.dump(), R"({"proofPNGPath":"/tmp/p.png","bgOcclusionTransparentRatio":0.5625,)"
                           R"("subjectOpaqueRatio":0.4375,"replayKitAvailable":true,)"
                           R"("dragAndScaleClampedOK":true,"micLevelMeterWorking":true})");
    EXPECT_EQ(json.get<KytCreatorFacecamSelfTestReceiptV1045>(), receipt);
    nlohmann::json wrong = json;
    wrong["subjectOpaqueRatio"] = "0.4";
    EXPECT_THROW(wrong.get<KytCreatorFacecamSelfTestReceiptV1045>(), nlohmann::json::type_error);
    // Starts again from the good document, so that the missing key is the only defect.
    wrong = json;
    wrong.erase("micLevelMeterWorking");
    EXPECT_THROW(wrong.get<KytCreatorFacecamSelfTestReceiptV1045>(), nlohmann::json::out_of_range);
}

// Failures name their cause and leave no partial picture behind; an older proof survives.
TEST(FacecamSelfTest, UnwritableLocationsFailCleanly) {
    const fs::path dir = freshDir("unwritable");
    { std::ofstream(dir / "plain-file") << "x"; }
    // A parent that is a file: the folder cannot be made, and that error reaches the caller.
    EXPECT_THROW(
        KytCreatorFacecamSelfTestV1045::runSelfTestAndRenderProof(dir / "plain-file" / "proof.png"),
        fs::filesystem_error);
    // The check above has already run by now and needs no privileges; the skip leaves out only the
    // mounted cases.
    if (geteuid() != 0) {
        GTEST_SKIP() << "the read-only and full-disk cases need root to mount a tmpfs";
    }
    struct Case {
        const char* name;
        unsigned long flags;
        const char* options;
        int code;
    };
    // The read-only case must fail with code 3. In the other one the small seed file fits into
    // 32k, but the picture must run out of space and give code 4.
    const Case cases[] = {
        {"read-only folder", MS_RDONLY, "size=64k", 3},
        {"disk full while writing", 0, "size=32k", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchMount mount(dir / c.name, c.flags, c.options);
        // Without the mount its flags and size limit would not apply, and the case would prove
        // nothing.
        ASSERT_TRUE(mount.mounted);
        const bool canSeed = (c.flags & MS_RDONLY) == 0;
        if (canSeed) {
            // The temporary stream is closed at the end of the statement, so the old text is in
            // the file before the self-test starts.
            std::ofstream(mount.point / "proof.png") << "older proof";
        }
        try {
            KytCreatorFacecamSelfTestV1045::runSelfTestAndRenderProof(mount.point / "proof.png");
            // Records the failure without leaving the test, so the folder is still inspected
            // below. An exception of another type is not caught here and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const quorvex::DomainError& e) {
            EXPECT_EQ(e.domain(), "CreatorCam");
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), "");
        }
        if (canSeed) {
            // A half-written temporary file would show up as a second entry, and a truncated
            // target would fail the text comparison below.
            EXPECT_EQ(filesIn(mount.point), std::vector<fs::path>{"proof.png"});
            std::ifstream in(mount.point / "proof.png");
            std::string text;
            std::getline(in, text);
            EXPECT_EQ(text, "older proof");
        } else {
            EXPECT_TRUE(filesIn(mount.point).empty());
        }
    }
}
