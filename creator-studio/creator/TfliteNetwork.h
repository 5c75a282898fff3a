#pragma once

#include <opencv2/dnn.hpp>
#include <optional>
#include <string>
#include <vector>

#include "creator/TfliteModel.h"

namespace quorvex::creator {

// A TensorFlow Lite network rebuilt layer by layer in OpenCV's DNN module, in OpenCV's NCHW
// layout: the input blob is 1 x C x H x W where the file says 1 x H x W x C, and so is the output.
struct ConvertedNetwork {
    cv::dnn::Net net;
    std::vector<int> inputShape;   // NHWC, as the file gives it
    std::vector<int> outputShape;  // NHWC
};

// Converts the operators this project's segmentation models use (convolutions, depthwise and
// transposed convolutions with bias, fp16 weights behind DEQUANTIZE, additions, per-channel
// products, global average pooling, ReLU, hard swish, logistic, bilinear resizing). Nothing when
// the model uses anything else or is inconsistent; `error` then says what.
std::optional<ConvertedNetwork> convertTfliteNetwork(const TfliteModel& model,
                                                     std::string* error = nullptr);

}  // namespace quorvex::creator
