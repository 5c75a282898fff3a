/*
 * Tests the model reader and the network converter on a tiny model file, from correct output to
 * refused input. The good path reads the file, converts it, runs one random input and compares the
 * result with a Python script that evaluates the same file. The other tests damage either the raw
 * bytes, which the reader must cope with, or the parsed model, which the converter must reject
 * with a telling message. A parsed model points into the bytes it was read from, so each test
 * keeps that buffer alive while the model is in use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "creator/TfliteModel.h"
#include "creator/TfliteNetwork.h"

using namespace quorvex::creator;
namespace fs = std::filesystem;

namespace {

// A convolution with fp16 weights (SAME padding, stride 2, a pixel short at the start), the
// custom transposed convolution with bias and a logistic; made by tests/tools/make_tiny_tflite.py.
std::vector<std::uint8_t> tinyModel() {
    // A missing file does not throw here but gives an empty vector, so the tests assert that the
    // result is not empty before using it.
    std::ifstream in(fs::path(FACECAM_TEST_DATA_DIR) / "tiny.tflite", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares addresses, so `file` must be the very buffer the model was read from and not a copy.
// Data ending exactly at the end of the file is allowed; tensors without data have nothing to
// check.
bool insideFile(const TfliteModel& model, std::span<const std::uint8_t> file) {
    for (const TfliteTensor& t : model.tensors) {
        if (!t.data.empty() && (t.data.data() < file.data() ||
                                t.data.data() + t.data.size() > file.data() + file.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(TfliteModel, TinyModelConvertsAndAgreesWithTheNumpyReference) {
    const std::vector<std::uint8_t> file = tinyModel();
    ASSERT_FALSE(file.empty());
    std::string error;
    const auto model = readTfliteModel(file, &error);
    ASSERT_TRUE(model) << error;
    ASSERT_EQ(model->operators.size(), 4u);
    EXPECT_EQ(model->operators[2].kind, "Convolution2DTransposeBias");
    auto network = convertTfliteNetwork(*model, &error);
    ASSERT_TRUE(network) << error;

    // The fixed seed gives the same input on each run, so a mismatch can be reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(0, 1);
    std::vector<float> nhwc(4 * 4 * 3);
    for (float& v : nhwc) {
        v = uniform(random);
    }
    const int shape[4] = {1, 3, 4, 4};
    cv::Mat blob(4, shape, CV_32F);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) {
            // The values are stored pixel by pixel for the script but plane by plane for OpenCV.
            // Pixel 5, channel 2 sits at nhwc[5 * 3 + 2] = nhwc[17] and goes to entry 5 of plane
            // 2.
            blob.ptr<float>(0, c)[i] = nhwc[i * 3 + c];
        }
    }
    network->net.setInput(blob);
    const cv::Mat out = network->net.forward();
    // Guards the loop at the end, which reads 16 floats through a raw pointer.
    ASSERT_EQ(out.total(), 16u);

    const fs::path dir = fs::path(VISTREL_TEST_OUTPUT_DIR) / "tflite";
    fs::create_directories(dir);
    {
        // The inner scope closes the stream, so all bytes are in the file before the script opens
        // it.
        std::ofstream in(dir / "tiny.in.f32", std::ios::binary);
        in.write(reinterpret_cast<const char*>(nhwc.data()), nhwc.size() * sizeof(float));
    }
    const std::string command = "/usr/bin/python3 '" + std::string(VISTREL_REFERENCE_SCRIPT) +
                                "' '" + (fs::path(FACECAM_TEST_DATA_DIR) / "tiny.tflite").string() +
                                "' '" + (dir / "tiny.in.f32").string() + "' '" +
                                (dir / "tiny.out.f32").string() + "'";
    // The folder is not emptied between runs. Stopping here when the script fails avoids a
    // comparison with output left by an earlier run.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream result(dir / "tiny.out.f32", std::ios::binary);
    std::vector<float> expected(16);
    result.read(reinterpret_cast<char*>(expected.data()), 16 * sizeof(float));
    // read() sets the fail state when fewer than 64 bytes are available, so a short result file is
    // caught here.
    ASSERT_TRUE(result);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(out.ptr<float>()[i], expected[i], 1e-5) << i;
    }
}

TEST(TfliteModel, DamagedFilesAreRefusedWithoutReadingOutside) {
    const std::vector<std::uint8_t> file = tinyModel();
    ASSERT_FALSE(file.empty());
    // Every truncation loses something the model refers to.
    for (std::size_t length = 0; length < file.size(); ++length) {
        // Copying into a vector of its own puts the end of the data at the end of the allocation,
        // where a sanitizer can notice a read beyond the cut.
        std::vector<std::uint8_t> cut(file.begin(), file.begin() + length);
        std::string error;
        EXPECT_FALSE(readTfliteModel(cut, &error)) << length;
        EXPECT_FALSE(error.empty()) << length;
    }
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        const char* error;
    };
    // A FlatBuffers file begins with a little-endian 32-bit root offset, followed by the four-byte
    // identifier. Setting byte 3, the highest of the offset, to 0x7F moves the root beyond 2
    // billion; byte 4 is the identifier's first letter.
    const Case cases[] = {
        {"identifier", 4, 'X', "TFL3"},
        {"root offset past the end", 3, 0x7F, "outside the file"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> damaged = file;
        damaged[c.at] = c.value;
        std::string error;
        EXPECT_FALSE(readTfliteModel(damaged, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // Random damage (run under the sanitizers in CI): whatever still reads keeps its constants
    // inside the file and converts or fails cleanly.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> damaged = file;
        // Rounds cycle through one to four flips: round 0 makes one, round 3 makes four, round 4
        // one again. Two flips may hit the same bit and cancel out, so a round may end with the
        // intact file.
        for (int flips = 1 + round % 4; flips > 0; --flips) {
            damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        if (const auto model = readTfliteModel(damaged)) {
            ASSERT_TRUE(insideFile(*model, damaged)) << round;
            // The result is dropped on purpose, since either outcome is acceptable; a crash or an
            // escaping exception is what would fail the test.
            convertTfliteNetwork(*model);
        }
    }
}

TEST(TfliteModel, ConverterNamesWhatItCannotConvert) {
    const std::vector<std::uint8_t> file = tinyModel();
    const auto model = readTfliteModel(file);
    ASSERT_TRUE(model);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(TfliteModel&);
        const char* error;
    };
    const Case cases[] = {
        {"unknown operator", [](TfliteModel& m) { m.operators[3].kind = "MEAN"; },
         "operator 3: operator MEAN is not supported"},
        {"weights for other channels",
         [](TfliteModel& m) {
             // The last dimension is the number of input channels the weights expect: five, where
             // the model is fed three.
             m.tensors[4].shape = {1, 2, 2, 5};
         },
         "operator 1: convolution weights do not match the channels"},
        {"input never made", [](TfliteModel& m) { m.operators.erase(m.operators.begin() + 1); },
         "is used before it is made"},
        {"transposed convolution without options",
         [](TfliteModel& m) { m.operators[2].customOptions = {}; }, "needs input, weights"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the changes do not add up. The constants still refer
        // to `file`, which outlives the loop.
        TfliteModel damaged = *model;
        c.damage(damaged);
        std::string error;
        EXPECT_FALSE(convertTfliteNetwork(damaged, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}
