#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "creator/BgrConversion.h"
#include "creator/FacecamCompositor.h"
#include "creator/PersonSegmenter.h"

using namespace quorvex::creator;
using Mode = KytFacecamBackgroundModeV1045;

namespace {

cv::Mat samplePicture(const std::string& name, int frameIndex) {
    const std::string path = std::string(VISTREL_OPENCV_SAMPLES_DIR) + "/" + name;
    if (name.ends_with(".avi")) {
        cv::VideoCapture video(path, cv::CAP_FFMPEG);
        cv::Mat frame;
        for (int i = 0; i <= frameIndex && video.read(frame); ++i) {
        }
        return frame;
    }
    return cv::imread(path, cv::IMREAD_COLOR);
}

cv::Mat alphaOf(const BgraFrame& frame) {
    cv::Mat alpha;
    cv::extractChannel(
        cv::Mat(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.pixels.data())),
        alpha, 3);
    return alpha;
}

double shareAtLeast(const cv::Mat& alpha, cv::Rect box, int level) {
    return cv::countNonZero(alpha(box) >= level) / static_cast<double>(box.area());
}
double shareAtMost(const cv::Mat& alpha, cv::Rect box, int level) {
    return cv::countNonZero(alpha(box) <= level) / static_cast<double>(box.area());
}

cv::Mat colourOf(const BgraFrame& frame) {
    cv::Mat bgr;
    cv::cvtColor(
        cv::Mat(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.pixels.data())),
        bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

}  // namespace

// Pictures with people from opencv-doc, as a 640x480 camera would deliver them. The boxes were
// checked by eye on the pictures: well inside the person, and well away from anyone.
TEST(FacecamCutout, RealPicturesKeepThePersonAndDropTheRoom) {
    std::string error;
    auto segmenter = makeDefaultSelfieSegmenter(&error);
    ASSERT_TRUE(segmenter) << error << " (run scripts/fetch-segmentation-model.sh)";
    struct Case {
        const char* picture;
        int frameIndex;
        std::vector<cv::Rect> person;
        std::vector<cv::Rect> room;
    };
    const Case cases[] = {
        {"messi5.jpg",
         0,
         {{240, 170, 80, 120} /* jersey */, {250, 100, 50, 60} /* face and hair */},
         {{470, 0, 170, 100} /* crowd, top right */, {0, 290, 120, 60} /* stand, left */}},
        {"Megamind.avi",
         60,
         {{210, 200, 100, 90} /* face */, {230, 350, 100, 100} /* dress */},
         {{390, 140, 100, 100} /* a guest far behind */, {0, 0, 100, 140} /* wall, top left */}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const BgraFrame camera = bgraFrameFromMat(samplePicture(c.picture, c.frameIndex), true);
        ASSERT_EQ(camera.width, 640);
        ASSERT_EQ(camera.height, 480);
        const cv::Mat cameraColour = colourOf(camera);

        FacecamFrameReport report;
        const BgraFrame cutout =
            composeFacecamFrame(camera, Mode::cutoutNoBackground, false, segmenter.get(), &report);
        ASSERT_TRUE(report.segmented);
        const cv::Mat alpha = alphaOf(cutout);
        for (const cv::Rect& box : c.person) {
            EXPECT_GE(shareAtLeast(alpha, box, 241), 0.9) << box;
        }
        for (const cv::Rect& box : c.room) {
            EXPECT_GE(shareAtMost(alpha, box, 11), 0.9) << box;
        }

        // Blur: everything opaque, the person as the camera saw them, the room as its blur.
        const BgraFrame blurred =
            composeFacecamFrame(camera, Mode::studioBlur, false, segmenter.get());
        EXPECT_EQ(cv::countNonZero(alphaOf(blurred) != 255), 0);
        const cv::Mat blurredColour = colourOf(blurred);
        for (const cv::Rect& box : c.person) {
            EXPECT_LT(cv::norm(blurredColour(box), cameraColour(box), cv::NORM_L1) / box.area(),
                      3 * 8.0)
                << box;
        }
        const cv::Mat roomBlur = colourOf(studioBlur(camera));
        for (const cv::Rect& box : c.room) {
            EXPECT_LT(cv::norm(blurredColour(box), roomBlur(box), cv::NORM_L1) / box.area(),
                      3 * 8.0)
                << box;
        }
        // The first room box has detail, so its blur is told apart from the sharp picture.
        const cv::Rect& detailed = c.room.front();
        EXPECT_GT(
            cv::norm(roomBlur(detailed), cameraColour(detailed), cv::NORM_L1) / detailed.area(),
            3.0);

        // Mirrored: the same cut-out, flipped with the picture.
        const BgraFrame mirrored =
            composeFacecamFrame(camera, Mode::cutoutNoBackground, true, segmenter.get());
        EXPECT_EQ(mirrored.pixels, mirroredHorizontally(cutout).pixels);
    }
}

// The blur is computed at half the size; it must stay what a full-size Gaussian of
// sigma 14 on the edge-clamped picture gives.
TEST(FacecamCutout, StudioBlurMatchesTheFullSizeGaussian) {
    for (const auto& [picture, frameIndex] :
         std::vector<std::pair<std::string, int>>{{"messi5.jpg", 0}, {"Megamind.avi", 60}}) {
        SCOPED_TRACE(picture);
        const BgraFrame camera = bgraFrameFromMat(samplePicture(picture, frameIndex), true);
        cv::Mat full;
        cv::GaussianBlur(colourOf(camera), full, cv::Size(0, 0), kStudioBlurSigma, kStudioBlurSigma,
                         cv::BORDER_REPLICATE);
        const cv::Mat ours = colourOf(studioBlur(camera));
        cv::Mat diff;
        cv::absdiff(full, ours, diff);
        double maxDiff = 0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &maxDiff);
        EXPECT_LE(maxDiff, 5);
        EXPECT_LT(cv::mean(diff.reshape(1))[0], 0.5);
    }
}
