/*
 * Loads a segmentation model file and runs it on pictures to get person masks. The factory reads
 * the file, parses it with readTfliteModel, converts it with convertTfliteNetwork and checks the
 * shapes before it builds a segmenter. Each segment() call then shrinks the picture to the
 * network's input size, runs the network and scales its output to bytes. Loading failures come
 * back as null with a reason, picture failures as an empty optional.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "creator/PersonSegmenter.h"
#include "creator/TfliteModel.h"
#include "creator/TfliteNetwork.h"

namespace quorvex::creator {
namespace {

class SelfieSegmenter final : public PersonSegmenter {
  public:
    explicit SelfieSegmenter(ConvertedNetwork network) : network_(std::move(network)) {
        network_.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        network_.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    }

    std::optional<PersonMask> segment(const BgraFrame& picture) override {
        // The Mat below takes the dimensions on faith, so a pixel buffer that does not match them
        // must be turned away first or the resize would read outside it.
        if (picture.empty() ||
            picture.pixels.size() !=
                picture.bytesPerRow() * static_cast<std::size_t>(picture.height)) {
            return std::nullopt;
        }
        // Shapes are ordered batch, height, width, channels; makeSelfieSegmenter has checked that
        // there are four entries.
        const int height = network_.inputShape[1], width = network_.inputShape[2];
        try {
            // Wraps the caller's pixels without copying. The const_cast only satisfies the Mat
            // constructor; the pixels are just read.
            const cv::Mat bgra(picture.height, picture.width, CV_8UC4,
                               const_cast<std::uint8_t*>(picture.pixels.data()));
            // The whole picture squeezed into the network's square; the mask is stretched back.
            cv::resize(bgra, small_, cv::Size(width, height), 0, 0, cv::INTER_AREA);
            cv::cvtColor(small_, rgb_, cv::COLOR_BGRA2RGB);
            // Channel values in 0..1, NCHW.
            cv::dnn::blobFromImage(rgb_, blob_, 1.0 / 255.0, cv::Size(), cv::Scalar(), false, false,
                                   CV_32F);
            network_.net.setInput(blob_);
            const cv::Mat out = network_.net.forward();
            // The copy below reads width * height floats through a raw pointer, so any other
            // output size must stop here.
            if (out.total() != static_cast<std::size_t>(width) * height) {
                return std::nullopt;
            }
            PersonMask mask{width, height, std::vector<std::uint8_t>(out.total())};
            const cv::Mat probability(height, width, CV_32F, const_cast<float*>(out.ptr<float>()));
            // This Mat writes straight into mask.values: convertTo keeps the existing memory
            // because size and type already match. A probability of 0.2 becomes 51.
            cv::Mat bytes(height, width, CV_8U, mask.values.data());
            probability.convertTo(bytes, CV_8U, 255.0);  // rounds and saturates
            return mask;
        } catch (const cv::Exception&) {
            // An OpenCV error is reported like an unusable picture, so the caller has one case to
            // handle.
            return std::nullopt;
        }
    }

  private:
    ConvertedNetwork network_;
    // Scratch images kept between calls so that their memory can be reused, one reason why calls
    // must not overlap.
    cv::Mat small_, rgb_, blob_;
};

}  // namespace

std::filesystem::path segmentationModelDirectory() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("VISTREL_SEGMENTATION_MODEL_DIR"); dir && *dir) {
        return dir;
    }
    return VISTREL_DEFAULT_SEGMENTATION_MODEL_DIR;
}

std::unique_ptr<PersonSegmenter> makeSelfieSegmenter(const std::filesystem::path& modelFile,
                                                     std::string* error) {
    std::string localError;
    // The parser's reason is read back below to put the file name in front, so a string is needed
    // even when the caller passes none.
    std::string& why = error ? *error : localError;
    std::ifstream in(modelFile, std::ios::binary);
    if (!in) {
        why = "cannot read " + modelFile.string() +
              " (scripts/fetch-segmentation-model.sh fetches it)";
        return nullptr;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    const std::optional<TfliteModel> model = readTfliteModel(file, &why);
    if (!model) {
        why = modelFile.string() + ": " + why;
        return nullptr;
    }
    std::optional<ConvertedNetwork> network = convertTfliteNetwork(*model, &why);
    if (!network) {
        why = modelFile.string() + ": " + why;
        return nullptr;
    }
    // Accepts, for example, {1, 256, 256, 3} to {1, 256, 256, 1}: three channels in, one out, same
    // height and width. segment() relies on this when it indexes the shape and sizes the mask.
    if (network->inputShape.size() != 4 || network->inputShape[3] != 3 ||
        network->outputShape.size() != 4 || network->outputShape[3] != 1 ||
        network->outputShape[1] != network->inputShape[1] ||
        network->outputShape[2] != network->inputShape[2]) {
        why = modelFile.string() + ": not a picture-to-mask network";
        return nullptr;
    }
    return std::make_unique<SelfieSegmenter>(std::move(*network));
}

std::unique_ptr<PersonSegmenter> makeDefaultSelfieSegmenter(std::string* error) {
    return makeSelfieSegmenter(segmentationModelDirectory() / "selfie_segmentation.tflite", error);
}

}  // namespace quorvex::creator
