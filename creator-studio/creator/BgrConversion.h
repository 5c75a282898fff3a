#pragma once

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "creator/BgraFrame.h"
#include "creator/FrameSource.h"

namespace quorvex::creator {

// An OpenCV picture (8-bit, 1, 3 or 4 channels in OpenCV's BGR order) as an opaque BGRA frame,
// optionally scaled to the capture size (stretched, or fitted inside it keeping proportions).
// Empty when the picture is not 8-bit.
inline BgraFrame bgraFrameFromMat(const cv::Mat& picture, bool scaleToCaptureSize,
                                  bool keepProportions = false) {
    if (picture.empty() || picture.depth() != CV_8U) {
        return {};
    }
    cv::Size size(kCaptureWidth, kCaptureHeight);
    if (keepProportions) {
        const double scale = std::min(static_cast<double>(kCaptureWidth) / picture.cols,
                                      static_cast<double>(kCaptureHeight) / picture.rows);
        size = cv::Size(std::max(1, static_cast<int>(std::lround(picture.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(picture.rows * scale))));
    }
    cv::Mat sized = picture;
    if (scaleToCaptureSize && picture.size() != size) {
        const bool shrinking = size.width < picture.cols;
        cv::resize(picture, sized, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    BgraFrame frame(sized.cols, sized.rows);
    cv::Mat out(frame.height, frame.width, CV_8UC4, frame.pixels.data());
    switch (sized.channels()) {
        case 1:
            cv::cvtColor(sized, out, cv::COLOR_GRAY2BGRA);
            break;
        case 3:
            cv::cvtColor(sized, out, cv::COLOR_BGR2BGRA);
            break;
        case 4:
            sized.copyTo(out);
            out.reshape(1, out.rows * out.cols).col(3).setTo(255);  // a camera picture is opaque
            break;
        default:
            return {};
    }
    return frame;
}

}  // namespace quorvex::creator
