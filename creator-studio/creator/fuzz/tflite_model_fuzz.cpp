// Reads arbitrary bytes as a TFLite model and converts what reads; nothing may read outside the
// input, and every constant a model hands out must lie inside it.
#include <cstdlib>

#include "creator/TfliteModel.h"
#include "creator/TfliteNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto model = quorvex::creator::readTfliteModel(input);
    if (!model) {
        return 0;
    }
    for (const auto& tensor : model->tensors) {
        if (!tensor.data.empty() &&
            (tensor.data.data() < data || tensor.data.data() + tensor.data.size() > data + size)) {
            std::abort();
        }
    }
    quorvex::creator::convertTfliteNetwork(*model);
    return 0;
}
