/*
 * Walks the operators of a parsed TensorFlow Lite model in file order and adds matching OpenCV DNN
 * layers, reordering channels-last weights on the way. Two maps keyed by tensor index carry state
 * from one operator to the next: producers_ says which layer made a computed tensor, constants_
 * holds weights unpacked by DEQUANTIZE. convert() picks a handler by operator kind; a handler that
 * makes a layer uses addLayer() to connect its inputs and finish() to record its output, so an
 * operator must come after those that make its inputs. What cannot be reproduced throws
 * Unsupported, which convertTfliteNetwork() turns into an empty result and a message.
 */
#include "creator/TfliteNetwork.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

namespace quorvex::creator {
namespace {

// Upper bound for strides and for dilations alike; both come from the file and feed the size
// arithmetic.
constexpr int kMaxStride = 64;

// Carries the text that ends up in the caller's `error`. It derives from runtime_error, not
// logic_error, so the std::out_of_range handler in convert() cannot catch it by mistake.
struct Unsupported : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where a tensor's value comes from in the OpenCV network.
struct Producer {
    // The id returned by Net::addLayer; 0 is the network's own input.
    int layer = 0;
    int output = 0;
};

// Good for a single run(), which moves the finished network out. The model is held by reference
// and must outlive the converter, but the network gets its own copies of the weights.
class Converter {
  public:
    explicit Converter(const TfliteModel& model) : model_(model) {}

    ConvertedNetwork run() {
        if (model_.inputs.size() != 1 || model_.outputs.size() != 1) {
            throw Unsupported("only networks with one input and one output are converted");
        }
        const int input = model_.inputs[0];
        // Type 0 is TfliteTensorType::float32. Other element types are refused because no layer is
        // added that would convert the input.
        if (tensor(input).shape.size() != 4 || tensor(input).type != 0) {
            throw Unsupported("the input must be a float32 NHWC picture");
        }
        net_.setInputsNames({"input"});
        // Layer 0 is the input layer that a cv::dnn::Net has from the start. Without this entry
        // the first operator would fail in producer().
        producers_[input] = {0, 0};
        for (std::size_t i = 0; i < model_.operators.size(); ++i) {
            convert(model_.operators[i], static_cast<int>(i));
        }
        const int output = model_.outputs[0];
        // An output that exists only in constants_ is refused here too, since no layer delivers
        // it.
        if (!producers_.count(output)) {
            throw Unsupported("no operator produces the output");
        }
        ConvertedNetwork out;
        out.net = std::move(net_);
        out.inputShape = tensor(input).shape;
        out.outputShape = tensor(output).shape;
        return out;
    }

  private:
    const TfliteTensor& tensor(int index) const {
        // Also catches the -1 of an omitted optional input, so a handler must test for that first
        // where omission is allowed, as convolution() does for the bias.
        if (index < 0 || index >= static_cast<int>(model_.tensors.size())) {
            throw Unsupported("a tensor index is out of range");
        }
        return model_.tensors[index];
    }

    const std::vector<int>& shapeOf(int index) const { return tensor(index).shape; }

    // A constant as float32 (fp16 data widened), in the file's layout.
    cv::Mat constant(int index) const {
        // A DEQUANTIZE output has no bytes of its own in the file, so the unpacked copy is looked
        // up before the tensor's data. The returned Mat shares its pixels with the map entry;
        // callers must copy before changing it.
        if (const auto found = constants_.find(index); found != constants_.end()) {
            return found->second;
        }
        const TfliteTensor& t = tensor(index);
        if (t.data.empty()) {
            throw Unsupported("tensor " + t.name + " must be a constant");
        }
        std::vector<int> dims(t.shape.begin(), t.shape.end());
        // A scalar has an empty shape in the file; it becomes an array of one element.
        if (dims.empty()) {
            dims.push_back(1);
        }
        cv::Mat out(static_cast<int>(dims.size()), dims.data(), CV_32F);
        if (t.type == static_cast<int>(TfliteTensorType::float32)) {
            std::memcpy(out.data, t.data.data(), t.data.size());
        } else if (t.type == static_cast<int>(TfliteTensorType::float16)) {
            // Copied first: the file's bytes need not be aligned for a 16-bit read.
            cv::Mat half(static_cast<int>(dims.size()), dims.data(), CV_16F);
            std::memcpy(half.data, t.data.data(), t.data.size());
            // Widening a 16-bit float to 32 bits is exact, so the weights lose nothing here.
            half.convertTo(out, CV_32F);
        } else {
            throw Unsupported("tensor " + t.name + " has an unsupported element type");
        }
        return out;
    }

    Producer producer(int index) const {
        const auto found = producers_.find(index);
        // Looks only at computed tensors. An ADD or MUL with a constant operand therefore ends
        // here, even when constants_ knows the tensor.
        if (found == producers_.end()) {
            throw Unsupported("tensor " + tensor(index).name + " is used before it is made");
        }
        return found->second;
    }

    // Connects inputs[i] to input pin i of the new layer, so the order of the list matters: for
    // "Scale" the first entry is the picture and the second the factors. Each input must already
    // have a producer.
    int addLayer(const std::string& type, cv::dnn::LayerParams params,
                 const std::vector<int>& inputs) {
        // OpenCV requires layer names to be unique; the running number keeps two layers of one
        // type apart, such as ReLU_1 and ReLU_4.
        params.name = type + "_" + std::to_string(nextId_++);
        params.type = type;
        const int id = net_.addLayer(params.name, type, params);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Producer from = producer(inputs[i]);
            net_.connect(from.layer, from.output, id, static_cast<int>(i));
        }
        return id;
    }

    // Adds the fused activation after `layer` and records the operator's output.
    void finish(int layer, int activation, int outputTensor) {
        if (activation == 1) {
            // Registered for a moment as the operator's output so that addLayer() can find the
            // bare layer as the activation's input. The last line of the method then replaces the
            // entry with the activation layer, and later operators see the activated values.
            producers_[outputTensor] = {layer, 0};
            layer = addLayer("ReLU", {}, {outputTensor});
        } else if (activation == 3) {
            producers_[outputTensor] = {layer, 0};
            cv::dnn::LayerParams clip;
            clip.set("min_value", 0.0f);
            clip.set("max_value", 6.0f);
            layer = addLayer("ReLU6", clip, {outputTensor});
        } else if (activation != 0) {
            throw Unsupported("unsupported fused activation " + std::to_string(activation));
        }
        // With an activation this points to the activation layer, without one to the layer passed
        // in.
        producers_[outputTensor] = {layer, 0};
    }

    static void expectRank4(const std::vector<int>& shape, const char* what) {
        // The batch must be 1; the handlers then read height, width and channels from positions 1,
        // 2 and 3.
        if (shape.size() != 4 || shape[0] != 1) {
            throw Unsupported(std::string(what) + " must be a 1 x H x W x C tensor");
        }
    }

    // SAME padding splits its total with the odd pixel at the end, which OpenCV's convolution
    // only does in its own SAME mode (explicit pads must be symmetric there).
    static void setPadding(cv::dnn::LayerParams& params, const TfliteOperator& op) {
        if (op.padding == 0) {
            params.set("pad_mode", "SAME");
        } else if (op.padding == 1) {
            params.set("pad_mode", "VALID");
        } else {
            throw Unsupported("unknown padding " + std::to_string(op.padding));
        }
    }

    // Builds an OpenCV "Convolution" from CONV_2D or DEPTHWISE_CONV_2D. Both differ only in how
    // the weights are checked and reordered and in the group count; OpenCV works out the padding
    // itself from the pad mode.
    void convolution(const TfliteOperator& op, bool depthwise) {
        if (op.inputs.size() < 2 || op.outputs.size() != 1) {
            throw Unsupported(op.kind + " needs an input and weights");
        }
        // References into the model, which stays unchanged while the converter runs.
        const auto& in = shapeOf(op.inputs[0]);
        const auto& out = shapeOf(op.outputs[0]);
        expectRank4(in, "a convolution's input");
        expectRank4(out, "a convolution's output");
        if (op.strideW < 1 || op.strideH < 1 || op.strideW > kMaxStride ||
            op.strideH > kMaxStride || op.dilationW < 1 || op.dilationH < 1 ||
            op.dilationW > kMaxStride || op.dilationH > kMaxStride) {
            throw Unsupported("strides and dilations must lie in 1.." + std::to_string(kMaxStride));
        }
        const cv::Mat w = constant(op.inputs[1]);  // [O, kh, kw, I] or [1, kh, kw, C*M]
        if (w.dims != 4) {
            throw Unsupported("convolution weights must have four dimensions");
        }
        const int kh = w.size[1], kw = w.size[2];
        const int inC = in[3], outC = out[3];
        int group = 1;
        cv::Mat weights;  // [O, I/group, kh, kw]
        if (depthwise) {
            // The file stores depthwise filters as 1 x kh x kw x (C*M), so the last dimension
            // counts output channels. With 2 input channels and a multiplier of 2 it must be 4.
            if (w.size[0] != 1 || w.size[3] != outC || outC != inC * op.depthMultiplier ||
                op.depthMultiplier < 1) {
                throw Unsupported("depthwise weights do not match the channels");
            }
            // One group per input channel. With 2 inputs and multiplier 2, outputs 0 and 1 read
            // channel 0 and outputs 2 and 3 read channel 1, which is also how the file orders its
            // filters, so `o` needs no remapping.
            group = inC;
            const int shape[4] = {outC, 1, kh, kw};
            weights.create(4, shape, CV_32F);
            for (int o = 0; o < outC; ++o) {
                for (int y = 0; y < kh; ++y) {
                    for (int x = 0; x < kw; ++x) {
                        // ptr(0, y, x) points at the run of output channels for one kernel
                        // position; [o] picks the filter.
                        weights.ptr<float>(o, 0, y)[x] = w.ptr<float>(0, y, x)[o];
                    }
                }
            }
        } else {
            if (w.size[0] != outC || w.size[3] != inC) {
                throw Unsupported("convolution weights do not match the channels");
            }
            const int shape[4] = {outC, inC, kh, kw};
            weights.create(4, shape, CV_32F);
            for (int o = 0; o < outC; ++o) {
                for (int i = 0; i < inC; ++i) {
                    for (int y = 0; y < kh; ++y) {
                        for (int x = 0; x < kw; ++x) {
                            // Moves the input channel from the last place to the second. With 8 x
                            // 3 x 3 x 4 weights, element o=1, y=2, x=0, i=3 sits at
                            // ((1*3+2)*3+0)*4+3 = 63 in the file and at ((1*4+3)*3+2)*3+0 = 69 in
                            // the 8 x 4 x 3 x 3 result.
                            weights.ptr<float>(o, i, y)[x] = w.ptr<float>(o, y, x)[i];
                        }
                    }
                }
            }
        }
        cv::dnn::LayerParams params;
        params.set("num_output", outC);
        params.set("group", group);
        params.set("kernel_h", kh);
        params.set("kernel_w", kw);
        params.set("stride_h", op.strideH);
        params.set("stride_w", op.strideW);
        params.set("dilation_h", op.dilationH);
        params.set("dilation_w", op.dilationW);
        setPadding(params, op);
        // OpenCV tells the blobs apart by position: weights first, then the bias.
        params.blobs.push_back(weights);
        // The bias may be left out by a shorter input list or by index -1. bias_term must agree
        // with the number of blobs.
        if (op.inputs.size() > 2 && op.inputs[2] >= 0) {
            params.set("bias_term", true);
            params.blobs.push_back(biasOf(op.inputs[2], outC));
        } else {
            params.set("bias_term", false);
        }
        finish(addLayer("Convolution", params, {op.inputs[0]}), op.activation, op.outputs[0]);
    }

    cv::Mat biasOf(int index, int channels) const {
        cv::Mat bias = constant(index);
        if (static_cast<int>(bias.total()) != channels) {
            throw Unsupported("a bias does not match the channels");
        }
        // Flattens to one row. The clone gives the layer its own memory instead of sharing the
        // entry in constants_.
        return bias.reshape(1, 1).clone();
    }

    // The transposed convolution with bias of the segmentation models: custom options hold the
    // padding (1 = SAME, 2 = VALID) and the strides as three 32-bit integers.
    void transposedConvolution(const TfliteOperator& op) {
        // Three 32-bit integers take 12 bytes; longer options are accepted and the rest is
        // ignored.
        if (op.inputs.size() != 3 || op.outputs.size() != 1 || op.customOptions.size() < 12) {
            throw Unsupported(op.kind + " needs input, weights, bias and its options");
        }
        std::int32_t options[3];
        // Copied rather than cast, because the option bytes need not be aligned for a 32-bit read.
        std::memcpy(options, op.customOptions.data(), sizeof options);
        const int padding = options[0], strideW = options[1], strideH = options[2];
        if (strideW < 1 || strideH < 1 || strideW > kMaxStride || strideH > kMaxStride ||
            (padding != 1 && padding != 2)) {
            throw Unsupported("unsupported transposed convolution options");
        }
        const auto& in = shapeOf(op.inputs[0]);
        const auto& out = shapeOf(op.outputs[0]);
        expectRank4(in, "a transposed convolution's input");
        expectRank4(out, "a transposed convolution's output");
        const cv::Mat w = constant(op.inputs[1]);  // [O, kh, kw, I]
        if (w.dims != 4 || w.size[0] != out[3] || w.size[3] != in[3]) {
            throw Unsupported("transposed convolution weights do not match the channels");
        }
        // The uncropped height: the last input row starts at (H-1)*stride and its kernel covers kh
        // more rows. For 16 rows, stride 2 and a 4-row kernel that is 15*2+4 = 34.
        const int outC = out[3], inC = in[3], kh = w.size[1], kw = w.size[2];
        // 64-bit: sizes and strides come from the file.
        const std::int64_t fullH = std::int64_t{in[1] - 1} * strideH + kh;
        const std::int64_t fullW = std::int64_t{in[2] - 1} * strideW + kw;
        std::int64_t padT = 0, padL = 0, padB = 0, padR = 0;
        // SAME wants an output of input size times stride, so the surplus is cropped. With 34 rows
        // against 16*2 = 32 the total is 2, one row at each end. A 3-row kernel gives 33, a total
        // of 1 and uneven crops of 0 and 1. VALID crops nothing.
        if (padding == 1) {
            const std::int64_t totalH =
                std::max<std::int64_t>(fullH - std::int64_t{in[1]} * strideH, 0);
            const std::int64_t totalW =
                std::max<std::int64_t>(fullW - std::int64_t{in[2]} * strideW, 0);
            padT = totalH / 2;
            padB = totalH - padT;
            padL = totalW / 2;
            padR = totalW - padL;
        }
        // The layer gets one pad value per axis, so uneven crops are refused, as is a result that
        // differs from the size in the file. A 1-row kernel with stride 2 yields 31 rows from 16;
        // a file that says 32 is turned down.
        if (fullH - padT - padB != out[1] || fullW - padL - padR != out[2] || padT != padB ||
            padL != padR) {
            throw Unsupported("transposed convolution output size not reproducible");
        }
        const int shape[4] = {inC, outC, kh, kw};
        cv::Mat weights(4, shape, CV_32F);
        for (int i = 0; i < inC; ++i) {
            for (int o = 0; o < outC; ++o) {
                for (int y = 0; y < kh; ++y) {
                    for (int x = 0; x < kw; ++x) {
                        // OpenCV's deconvolution wants the input channel first and the output
                        // channel second, the reverse of what convolution() builds.
                        weights.ptr<float>(i, o, y)[x] = w.ptr<float>(o, y, x)[i];
                    }
                }
            }
        }
        cv::dnn::LayerParams params;
        params.set("num_output", outC);
        params.set("kernel_h", kh);
        params.set("kernel_w", kw);
        params.set("stride_h", strideH);
        params.set("stride_w", strideW);
        // The narrowing is reached only after the crops were checked against the output size; top
        // and left stand for both ends because they are equal.
        params.set("pad_h", static_cast<int>(padT));
        params.set("pad_w", static_cast<int>(padL));
        params.set("bias_term", true);
        params.blobs.push_back(weights);
        params.blobs.push_back(biasOf(op.inputs[2], outC));
        // These options name no fused activation, hence the 0.
        finish(addLayer("Deconvolution", params, {op.inputs[0]}), 0, op.outputs[0]);
    }

    void binary(const TfliteOperator& op) {
        if (op.inputs.size() != 2 || op.outputs.size() != 1) {
            throw Unsupported(op.kind + " needs two inputs");
        }
        const auto& a = shapeOf(op.inputs[0]);
        const auto& b = shapeOf(op.inputs[1]);
        const auto& out = shapeOf(op.outputs[0]);
        // Equal shapes in the file's channels-last order are equal in OpenCV's order too, so the
        // element-wise layer needs no broadcasting.
        if (a == b && a == out) {
            cv::dnn::LayerParams params;
            params.set("operation", op.kind == "ADD" ? "sum" : "prod");
            finish(addLayer("Eltwise", params, {op.inputs[0], op.inputs[1]}), op.activation,
                   op.outputs[0]);
            return;
        }
        // A picture times one factor per channel (the squeeze-and-excite gate).
        if (op.kind == "MUL" && a.size() == 4 && b.size() == 4 && a == out && b[0] == 1 &&
            b[1] == 1 && b[2] == 1 && b[3] == a[3]) {
            // For example 1 x 32 x 32 x 16 times 1 x 1 x 1 x 16. The factors are a computed
            // tensor, so they arrive as the layer's second input and not as a blob. They must be
            // the second operand: with the order swapped, `a` differs from `out` and the operator
            // is refused.
            cv::dnn::LayerParams params;
            params.set("axis", 0);
            params.set("bias_term", false);
            finish(addLayer("Scale", params, {op.inputs[0], op.inputs[1]}), op.activation,
                   op.outputs[0]);
            return;
        }
        throw Unsupported(op.kind + " with these shapes is not supported");
    }

    // Connects only the first input; `type` is OpenCV's name for the layer.
    void unary(const TfliteOperator& op, const std::string& type) {
        if (op.inputs.empty() || op.outputs.size() != 1) {
            throw Unsupported(op.kind + " needs an input");
        }
        finish(addLayer(type, {}, {op.inputs[0]}), 0, op.outputs[0]);
    }

    void averagePool(const TfliteOperator& op) {
        const auto& in = shapeOf(op.inputs.at(0));
        expectRank4(in, "a pooling input");
        // A window as large as the picture with VALID padding fits in just one position, so the
        // strides cannot matter and are not looked at.
        if (op.filterH != in[1] || op.filterW != in[2] || op.padding != 1) {
            throw Unsupported("only global average pooling is supported");
        }
        cv::dnn::LayerParams params;
        params.set("pool", "ave");
        params.set("global_pooling", true);
        finish(addLayer("Pooling", params, {op.inputs[0]}), op.activation, op.outputs.at(0));
    }

    void resize(const TfliteOperator& op) {
        // The target size comes from the output tensor's shape; the operator's separate size input
        // is never read.
        const auto& out = shapeOf(op.outputs.at(0));
        expectRank4(out, "a resize output");
        if (op.alignCorners) {
            throw Unsupported("resizing with aligned corners is not supported");
        }
        cv::dnn::LayerParams params;
        params.set("interpolation", "bilinear");
        params.set("height", out[1]);
        params.set("width", out[2]);
        params.set("align_corners", false);
        // Decides where samples are taken, so it is passed on as the file has it; a wrong value
        // would shift the picture slightly.
        params.set("half_pixel_centers", op.halfPixelCenters);
        finish(addLayer("Resize", params, {op.inputs.at(0)}), 0, op.outputs[0]);
    }

    // Handles one operator and puts its position in front of any refusal, so the message points to
    // a place in the model.
    void convert(const TfliteOperator& op, int index) {
        try {
            if (op.kind == "DEQUANTIZE") {
                // Adds no layer. The unpacked weights are filed under the output's index, where
                // constant() finds them when a later operator names that tensor. A computed input
                // has no data and is refused.
                constants_[op.outputs.at(0)] = constant(op.inputs.at(0));
            } else if (op.kind == "CONV_2D") {
                convolution(op, false);
            } else if (op.kind == "DEPTHWISE_CONV_2D") {
                convolution(op, true);
            } else if (op.kind == "Convolution2DTransposeBias") {
                transposedConvolution(op);
            } else if (op.kind == "ADD" || op.kind == "MUL") {
                binary(op);
            } else if (op.kind == "RELU") {
                unary(op, "ReLU");
            } else if (op.kind == "HARD_SWISH") {
                unary(op, "HardSwish");
            } else if (op.kind == "LOGISTIC") {
                unary(op, "Sigmoid");
            } else if (op.kind == "AVERAGE_POOL_2D") {
                averagePool(op);
            } else if (op.kind == "RESIZE_BILINEAR") {
                resize(op);
            } else {
                throw Unsupported("operator " + op.kind + " is not supported");
            }
        } catch (const std::out_of_range&) {
            // Thrown by the .at() calls on input and output lists that are too short.
            throw Unsupported("operator " + std::to_string(index) + " (" + op.kind +
                              ") lacks an input or output");
        } catch (const Unsupported& e) {
            throw Unsupported("operator " + std::to_string(index) + ": " + e.what());
        }
    }

    const TfliteModel& model_;
    cv::dnn::Net net_;
    // Tensor index to the layer that computes it, filled by run() for the input and by finish()
    // for the rest.
    std::map<int, Producer> producers_;
    // Tensor index to float32 weights in the file's layout, filled by DEQUANTIZE alone.
    std::map<int, cv::Mat> constants_;
    int nextId_ = 0;
};

}  // namespace

// `error` may be null and is left untouched on success. The result does not refer to the model or
// the file's bytes, so both may go once this returns.
std::optional<ConvertedNetwork> convertTfliteNetwork(const TfliteModel& model, std::string* error) {
    try {
        return Converter(model).run();
    } catch (const Unsupported& e) {
        if (error) {
            *error = e.what();
        }
    } catch (const cv::Exception& e) {
        // OpenCV reports its own failures as cv::Exception; the prefix keeps them apart from this
        // converter's refusals.
        if (error) {
            *error = std::string("OpenCV refused the network: ") + e.what();
        }
    }
    return std::nullopt;
}

}  // namespace quorvex::creator
