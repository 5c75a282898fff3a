#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <random>

#include "creator/BgrConversion.h"
#include "creator/FacecamCompositor.h"
#include "creator/PersonSegmenter.h"
#include "creator/TfliteModel.h"
#include "creator/TfliteNetwork.h"

using namespace quorvex::creator;
namespace fs = std::filesystem;

namespace {

fs::path modelFile() { return segmentationModelDirectory() / "selfie_segmentation.tflite"; }

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(VISTREL_TEST_OUTPUT_DIR) / "segmentation";
    fs::create_directories(dir);
    return dir / name;
}

// A photo from opencv-doc's samples, or (for a video) its frame `frameIndex`.
cv::Mat samplePicture(const std::string& name, int frameIndex = 0) {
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

// The network's input for a picture, as the segmenter makes it: 256x256 RGB in 0..1, NHWC.
cv::Mat networkInput(const cv::Mat& bgr) {
    cv::Mat small, rgb, out;
    cv::resize(bgr, small, cv::Size(256, 256), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    rgb.convertTo(out, CV_32FC3, 1.0 / 255.0);
    return out;
}

// The numpy evaluation of the same file on the same NHWC input.
cv::Mat referenceOutput(const cv::Mat& nhwc, const std::string& name) {
    // Named per caller: the tests of this program run in parallel processes.
    const fs::path in = scratch(name + ".in.f32"), out = scratch(name + ".out.f32");
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(nhwc.data),
                   static_cast<std::streamsize>(nhwc.total() * nhwc.elemSize()));
    }
    const std::string command = "/usr/bin/python3 '" + std::string(VISTREL_REFERENCE_SCRIPT) +
                                "' '" + modelFile().string() + "' '" + in.string() + "' '" +
                                out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::uint8_t> bytes = readAll(out);
    cv::Mat result(256, 256, CV_32F);
    EXPECT_EQ(bytes.size(), result.total() * sizeof(float));
    if (bytes.size() == result.total() * sizeof(float)) {
        std::memcpy(result.data, bytes.data(), bytes.size());
    }
    return result;
}

cv::Mat convertedOutput(ConvertedNetwork& network, const cv::Mat& nhwc) {
    std::vector<cv::Mat> planes;
    cv::split(nhwc, planes);
    const int shape[4] = {1, 3, 256, 256};
    cv::Mat blob(4, shape, CV_32F);
    for (int c = 0; c < 3; ++c) {
        planes[c].copyTo(cv::Mat(256, 256, CV_32F, blob.ptr<float>(0, c)));
    }
    network.net.setInput(blob);
    const cv::Mat out = network.net.forward();
    return cv::Mat(256, 256, CV_32F, const_cast<float*>(out.ptr<float>())).clone();
}

}  // namespace

// The reference runs every operator in float64 from the file's own layout; the converted network
// runs float32 in OpenCV's. Person probabilities agree to 1e-3 everywhere (seen: 1.5e-4 at most)
// and the masks derived from them (probability > 0.5) match on all but a handful of edge pixels.
TEST(SegmentationNetwork, ConvertedNetworkAgreesWithTheNumpyReference) {
    const std::vector<std::uint8_t> file = readAll(modelFile());
    ASSERT_FALSE(file.empty()) << modelFile()
                               << " missing: run scripts/fetch-segmentation-model.sh";
    std::string error;
    const auto model = readTfliteModel(file, &error);
    ASSERT_TRUE(model) << error;
    auto network = convertTfliteNetwork(*model, &error);
    ASSERT_TRUE(network) << error;

    struct Case {
        std::string name;
        cv::Mat input;
    };
    const Case cases[] = {
        {"messi", networkInput(samplePicture("messi5.jpg"))},
        {"megamind", networkInput(samplePicture("Megamind.avi", 60))},
        {"vtest", networkInput(samplePicture("vtest.avi", 10))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.input.size(), cv::Size(256, 256));
        const cv::Mat expected = referenceOutput(c.input, c.name);
        const cv::Mat actual = convertedOutput(*network, c.input);
        double maxDiff = 0;
        cv::minMaxLoc(cv::abs(expected - actual), nullptr, &maxDiff);
        EXPECT_LT(maxDiff, 1e-3);
        const int disagreeing = cv::countNonZero((expected > 0.5) != (actual > 0.5));
        EXPECT_LE(disagreeing, 8);
    }
}

// The comparison above is sharp enough to notice a network that looks at the picture the wrong
// way round (a layout mix-up in the converter would do that).
TEST(SegmentationNetwork, ComparisonRejectsAWrongNetwork) {
    const std::vector<std::uint8_t> file = readAll(modelFile());
    ASSERT_FALSE(file.empty()) << modelFile()
                               << " missing: run scripts/fetch-segmentation-model.sh";
    const auto model = readTfliteModel(file);
    ASSERT_TRUE(model);
    auto network = convertTfliteNetwork(*model);
    ASSERT_TRUE(network);
    const cv::Mat input = networkInput(samplePicture("messi5.jpg"));
    cv::Mat flipped;
    cv::flip(input, flipped, 1);
    const cv::Mat expected = referenceOutput(input, "messi-for-the-mirrored-check");
    double maxDiff = 0;
    cv::minMaxLoc(cv::abs(expected - convertedOutput(*network, flipped)), nullptr, &maxDiff);
    EXPECT_GT(maxDiff, 0.1);
}
