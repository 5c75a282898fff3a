#include "creator/FacecamCompositor.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace quorvex::creator {
namespace {

cv::Mat wrap(BgraFrame& frame) {
    return cv::Mat(frame.height, frame.width, CV_8UC4, frame.pixels.data());
}
cv::Mat wrap(const BgraFrame& frame) {
    return cv::Mat(frame.height, frame.width, CV_8UC4,
                   const_cast<std::uint8_t*>(frame.pixels.data()));
}

// Rounded x * m / 255 for bytes, exact for every pair.
inline std::uint32_t mulDiv255(std::uint32_t x, std::uint32_t m) {
    const std::uint32_t t = x * m + 128;
    return (t + (t >> 8)) >> 8;
}

}  // namespace

BgraFrame blendWithMask(const BgraFrame& input, const BgraFrame* background,
                        const std::uint8_t* mask) {
    BgraFrame out(input.width, input.height);
    const std::size_t count = static_cast<std::size_t>(input.width) * input.height;
    const std::uint8_t* in = input.pixels.data();
    std::uint8_t* dst = out.pixels.data();
    if (background == nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t m = mask[i];
            for (int c = 0; c < 4; ++c) {
                dst[4 * i + c] = static_cast<std::uint8_t>(mulDiv255(in[4 * i + c], m));
            }
        }
        return out;
    }
    const std::uint8_t* bg = background->pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t m = mask[i];
        for (int c = 0; c < 4; ++c) {
            // in*m + bg*(255-m) never exceeds 255*255, so one rounding division keeps it exact.
            const std::uint32_t t = in[4 * i + c] * m + bg[4 * i + c] * (255 - m) + 128;
            dst[4 * i + c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
        }
    }
    return out;
}

// A Gaussian of sigma 14 spans about 85 taps per axis (15 ms a frame on one core at 640x480);
// blurring at half the size with half the sigma and scaling back stays within 4 levels of it on
// camera pictures (the blur leaves nothing finer than the sampling step) at a seventh of the cost.
BgraFrame studioBlur(const BgraFrame& picture) {
    BgraFrame out(picture.width, picture.height);
    const cv::Mat src = wrap(picture);
    cv::Mat dst = wrap(out);
    constexpr int kFactor = 2;
    if (picture.width < 8 * kFactor || picture.height < 8 * kFactor) {
        cv::GaussianBlur(src, dst, cv::Size(0, 0), kStudioBlurSigma, kStudioBlurSigma,
                         cv::BORDER_REPLICATE);
        return out;
    }
    cv::Mat small;
    cv::resize(src, small, cv::Size(picture.width / kFactor, picture.height / kFactor), 0, 0,
               cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(0, 0), kStudioBlurSigma / kFactor,
                     kStudioBlurSigma / kFactor, cv::BORDER_REPLICATE);
    cv::resize(small, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

BgraFrame mirroredHorizontally(const BgraFrame& picture) {
    BgraFrame out(picture.width, picture.height);
    cv::Mat dst = wrap(out);
    cv::flip(wrap(picture), dst, 1);
    out.captureTimeNs = picture.captureTimeNs;
    return out;
}

BgraFrame composeFacecamFrame(const BgraFrame& camera, KytFacecamBackgroundModeV1045 mode,
                              bool mirrored, PersonSegmenter* segmenter,
                              FacecamFrameReport* report) {
    FacecamFrameReport local;
    FacecamFrameReport& r = report ? *report : local;
    r = {};
    // Every step below is per pixel or mirror-symmetric (the blur's kernel and its clamped edge),
    // so flipping the finished frame equals flipping picture and mask before blending: the cut-out
    // stays on the person either way.
    auto finish = [&](BgraFrame frame) { return mirrored ? mirroredHorizontally(frame) : frame; };
    if (mode == KytFacecamBackgroundModeV1045::fullCamera || segmenter == nullptr) {
        return finish(camera);
    }
    r.segmentationRan = true;
    const std::optional<PersonMask> mask = segmenter->segment(camera);
    if (!mask || mask->width <= 0 || mask->height <= 0 ||
        mask->values.size() != static_cast<std::size_t>(mask->width) * mask->height) {
        return finish(camera);
    }
    r.segmented = true;
    const cv::Mat maskMat(mask->height, mask->width, CV_8UC1,
                          const_cast<std::uint8_t*>(mask->values.data()));
    cv::Mat scaled;
    cv::resize(maskMat, scaled, cv::Size(camera.width, camera.height), 0, 0, cv::INTER_LINEAR);
    BgraFrame out;
    if (mode == KytFacecamBackgroundModeV1045::studioBlur) {
        const BgraFrame background = studioBlur(camera);
        out = blendWithMask(camera, &background, scaled.ptr<std::uint8_t>());
    } else {
        out = blendWithMask(camera, nullptr, scaled.ptr<std::uint8_t>());
    }
    out.captureTimeNs = camera.captureTimeNs;
    return finish(std::move(out));
}

}  // namespace quorvex::creator
