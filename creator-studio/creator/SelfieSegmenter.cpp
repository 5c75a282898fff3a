#include <cstdlib>

#include "creator/PersonSegmenter.h"

namespace quorvex::creator {

std::filesystem::path segmentationModelDirectory() {
    if (const char* dir = std::getenv("VISTREL_SEGMENTATION_MODEL_DIR"); dir && *dir) {
        return dir;
    }
    return VISTREL_DEFAULT_SEGMENTATION_MODEL_DIR;
}

std::unique_ptr<PersonSegmenter> makeSelfieSegmenter(const std::filesystem::path& modelFile,
                                                     std::string* error) {
    if (error) {
        *error = "cannot read " + modelFile.string() + ": the model converter is not built yet";
    }
    return nullptr;
}

std::unique_ptr<PersonSegmenter> makeDefaultSelfieSegmenter(std::string* error) {
    return makeSelfieSegmenter(segmentationModelDirectory() / "selfie_segmentation.tflite", error);
}

}  // namespace quorvex::creator
