#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "creator/BgraFrame.h"

namespace quorvex::creator {

// An 8-bit one-channel person mask: 255 = person, 0 = background. Its size is the network's, not
// the picture's; rows tightly packed, row 0 at the top.
struct PersonMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> values;
};

// Cuts the person out of a picture. Not thread-safe: one caller at a time.
class PersonSegmenter {
  public:
    virtual ~PersonSegmenter() = default;
    // The mask of `picture` (opaque BGRA), or nothing when the picture cannot be segmented.
    virtual std::optional<PersonMask> segment(const BgraFrame& picture) = 0;
};

// The folder holding the selfie segmentation model files: $VISTREL_SEGMENTATION_MODEL_DIR when
// set, else the cache folder that scripts/fetch-segmentation-model.sh fills.
std::filesystem::path segmentationModelDirectory();

// The square (256x256) selfie segmentation network on OpenCV's DNN module, read from
// `modelFile` (a .tflite file, converted on load). Nothing when the file is missing or is not a
// model this converter understands; `error` then says why.
std::unique_ptr<PersonSegmenter> makeSelfieSegmenter(const std::filesystem::path& modelFile,
                                                     std::string* error = nullptr);
// The same, from segmentationModelDirectory()/selfie_segmentation.tflite.
std::unique_ptr<PersonSegmenter> makeDefaultSelfieSegmenter(std::string* error = nullptr);

}  // namespace quorvex::creator
