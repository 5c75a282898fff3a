#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvex::creator {

// The parts of a TensorFlow Lite model file (a flatbuffer) that a converter needs: the first
// subgraph's tensors and operators in file order. Every offset, length and index is checked
// against the file while reading; a file that breaks any of them is refused, never read past.
enum class TfliteTensorType : int { float32 = 0, float16 = 1, int32 = 2 };

struct TfliteTensor {
    std::vector<int> shape;
    int type = -1;                       // TfliteTensorType when known
    std::span<const std::uint8_t> data;  // constant contents; empty for activations
    std::string name;
};

struct TfliteOperator {
    std::string kind;         // "CONV_2D", "ADD", ... or the custom operator's own name
    std::vector<int> inputs;  // tensor indices, -1 for an omitted optional input
    std::vector<int> outputs;
    // Options of the kinds this reader knows (zero when absent or not applicable).
    int padding = 0;  // 0 = SAME, 1 = VALID (builtins)
    int strideW = 1, strideH = 1;
    int dilationW = 1, dilationH = 1;
    int filterW = 0, filterH = 0;  // pooling
    int depthMultiplier = 1;
    int activation = 0;  // 0 none, 1 ReLU, 3 ReLU6
    bool alignCorners = false, halfPixelCenters = false;
    std::span<const std::uint8_t> customOptions;
};

struct TfliteModel {
    std::vector<TfliteTensor> tensors;
    std::vector<TfliteOperator> operators;
    std::vector<int> inputs;
    std::vector<int> outputs;
};

// Reads `file` (which must outlive the result: tensors point into it). Nothing when the bytes are
// not a well-formed model; `error` then says what was wrong.
std::optional<TfliteModel> readTfliteModel(std::span<const std::uint8_t> file,
                                           std::string* error = nullptr);

}  // namespace quorvex::creator
