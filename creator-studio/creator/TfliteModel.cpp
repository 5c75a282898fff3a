/*
 * Parses a TensorFlow Lite flatbuffer held in memory into lists of tensors and operators. Bytes
 * checks reads against the file's bounds, Table uses it to find fields through a vtable, and
 * readModel walks down from the root table. Operator codes and buffers are read before the graph,
 * because tensors name buffers and operators name codes and tensors by index. A failed check
 * throws Malformed, which readTfliteModel turns into an empty result with a message, so a caller
 * gets a whole model or none.
 */
#include "creator/TfliteModel.h"

#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>

namespace quorvex::creator {
namespace {

// Internal signal for bad input. It lets deeply nested reads give up at once and is caught in
// readTfliteModel; other exceptions, such as a failed allocation, pass through.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Little-endian reads that refuse to leave the file.
class Bytes {
  public:
    explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t size() const { return data_.size(); }

    // Compares with the space left instead of adding pos and length, which could wrap. In a
    // 100-byte file, 8 bytes at 96 fail because only 4 remain; testing pos first keeps the
    // subtraction from going below zero.
    void need(std::size_t pos, std::size_t length) const {
        if (pos > data_.size() || length > data_.size() - pos) {
            throw Malformed("a reference points outside the file");
        }
    }
    template <typename T>
    T read(std::size_t pos) const {
        need(pos, sizeof(T));
        T value;
        // Copying the bytes works at any alignment, which a pointer cast would not.
        std::memcpy(&value, data_.data() + pos, sizeof(T));
        return value;
    }
    std::span<const std::uint8_t> slice(std::size_t pos, std::size_t length) const {
        need(pos, length);
        return data_.subspan(pos, length);
    }
    // The target of the 32-bit forward offset stored at pos.
    std::size_t follow(std::size_t pos) const {
        // Offsets count from the place where they are stored: 32 stored at position 16 leads to
        // 48. The 64-bit sum cannot wrap, and a target equal to the file size is refused because
        // nothing can be read there.
        const std::uint64_t target = pos + std::uint64_t{read<std::uint32_t>(pos)};
        if (target >= data_.size()) {
            throw Malformed("an offset points outside the file");
        }
        return static_cast<std::size_t>(target);
    }

  private:
    std::span<const std::uint8_t> data_;
};

// One flatbuffer table: fields found through its vtable, each checked to lie within the table.
class Table {
  public:
    Table(const Bytes& bytes, std::size_t pos) : bytes_(&bytes), pos_(pos) {
        // A table begins with a signed distance that is subtracted to reach its vtable: 20 stored
        // at position 100 gives 80. A negative distance puts the vtable after the table, hence the
        // signed 64-bit arithmetic.
        const std::int64_t vtable = static_cast<std::int64_t>(pos) - bytes.read<std::int32_t>(pos);
        if (vtable < 0 || static_cast<std::uint64_t>(vtable) >= bytes.size()) {
            throw Malformed("a table's vtable lies outside the file");
        }
        vtable_ = static_cast<std::size_t>(vtable);
        // The vtable opens with two 16-bit lengths, its own and the table's, followed by one
        // 16-bit entry per field. Its length is therefore even and at least 4.
        vtableLength_ = bytes.read<std::uint16_t>(vtable_);
        tableLength_ = bytes.read<std::uint16_t>(vtable_ + 2);
        if (vtableLength_ < 4 || vtableLength_ % 2 != 0) {
            throw Malformed("a vtable has an impossible length");
        }
        bytes.need(vtable_, vtableLength_);
        bytes.need(pos_, tableLength_);
    }

    // Writers may leave out a field that equals its default, so an absent field is normal and
    // yields the fallback.
    template <typename T>
    T scalar(int field, T fallback = T{}) const {
        const std::size_t at = fieldPos(field, sizeof(T));
        return at ? bytes_->read<T>(at) : fallback;
    }
    std::optional<Table> table(int field) const {
        const std::size_t at = fieldPos(field, 4);
        if (!at) {
            return std::nullopt;
        }
        return Table(*bytes_, bytes_->follow(at));
    }
    // Vector of `elementSize`-byte elements: (first element's position, count).
    std::pair<std::size_t, std::size_t> vector(int field, std::size_t elementSize) const {
        const std::size_t at = fieldPos(field, 4);
        if (!at) {
            // An absent vector reads as an empty one: loops over it do not run, and slice(0, 0) is
            // valid.
            return {0, 0};
        }
        const std::size_t start = bytes_->follow(at);
        const std::uint32_t count = bytes_->read<std::uint32_t>(start);
        // Dividing the remaining bytes avoids overflow in count * elementSize. With size 100 and
        // start 56, 40 bytes follow the count, so at most 10 four-byte elements fit. Reading the
        // count has already proved that start + 4 is within the file. The check also bounds what
        // ints() and tables() allocate.
        if (count > (bytes_->size() - start - 4) / std::max<std::size_t>(elementSize, 1)) {
            throw Malformed("a vector runs past the end of the file");
        }
        return {start + 4, count};
    }
    std::vector<int> ints(int field) const {
        const auto [start, count] = vector(field, 4);
        std::vector<int> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = bytes_->read<std::int32_t>(start + 4 * i);
        }
        return out;
    }
    std::span<const std::uint8_t> bytes(int field) const {
        const auto [start, count] = vector(field, 1);
        return bytes_->slice(start, count);
    }
    std::string string(int field) const {
        const auto data = bytes(field);
        return std::string(data.begin(), data.end());
    }
    std::vector<Table> tables(int field) const {
        const auto [start, count] = vector(field, 4);
        std::vector<Table> out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Each element is an offset measured from its own slot, not from the start of the
            // vector.
            out.emplace_back(*bytes_, bytes_->follow(start + 4 * i));
        }
        return out;
    }

  private:
    // The field's absolute position, 0 when the field is absent.
    std::size_t fieldPos(int field, std::size_t size) const {
        // Entries start after the two lengths: field 0 is at byte 4, field 3 at byte 10. A vtable
        // of length 10 thus ends after field 2, and field 3 counts as absent, which is how files
        // from writers with fewer fields stay readable.
        const std::size_t entry = 4 + 2 * static_cast<std::size_t>(field);
        if (entry + 2 > vtableLength_) {
            return 0;
        }
        const std::uint16_t offset = bytes_->read<std::uint16_t>(vtable_ + entry);
        if (offset == 0) {
            return 0;
        }
        // With a table length of 12, a 4-byte field fits at offset 8 but not at 10.
        if (offset + size > tableLength_) {
            throw Malformed("a field lies outside its table");
        }
        // Never 0, because offset is at least 1 here; that leaves 0 free to mean absent.
        return pos_ + offset;
    }

    // Not owned: the Bytes must outlive the Table. The tables made in readModel are local to it
    // and so end before its argument does.
    const Bytes* bytes_;
    std::size_t pos_;
    std::size_t vtable_ = 0;
    std::uint16_t vtableLength_ = 0;
    std::uint16_t tableLength_ = 0;
};

// A code missing from this map does not fail the parse; readModel gives it a name such as
// "BUILTIN_5", so the operator can still be identified.
const std::map<int, const char*>& builtinNames() {
    static const std::map<int, const char*> names{{0, "ADD"},
                                                  {1, "AVERAGE_POOL_2D"},
                                                  {2, "CONCATENATION"},
                                                  {3, "CONV_2D"},
                                                  {4, "DEPTHWISE_CONV_2D"},
                                                  {6, "DEQUANTIZE"},
                                                  {14, "LOGISTIC"},
                                                  {17, "MAX_POOL_2D"},
                                                  {18, "MUL"},
                                                  {19, "RELU"},
                                                  {21, "RELU6"},
                                                  {22, "RESHAPE"},
                                                  {23, "RESIZE_BILINEAR"},
                                                  {40, "MEAN"},
                                                  {117, "HARD_SWISH"}};
    return names;
}

// Field numbers depend on the operator kind, so kind must be resolved first. Depthwise convolution
// has its depth multiplier at field 3, which moves activation and dilation one place up from
// CONV_2D. Kinds not handled here leave op as it was.
void readOptions(const std::string& kind, const Table& options, TfliteOperator& op) {
    if (kind == "CONV_2D") {
        op.padding = options.scalar<std::int8_t>(0);
        op.strideW = options.scalar<std::int32_t>(1);
        op.strideH = options.scalar<std::int32_t>(2);
        op.activation = options.scalar<std::int8_t>(3);
        // An absent dilation must read as 1, meaning no dilation; the other fields fall back to 0.
        op.dilationW = options.scalar<std::int32_t>(4, 1);
        op.dilationH = options.scalar<std::int32_t>(5, 1);
    } else if (kind == "DEPTHWISE_CONV_2D") {
        op.padding = options.scalar<std::int8_t>(0);
        op.strideW = options.scalar<std::int32_t>(1);
        op.strideH = options.scalar<std::int32_t>(2);
        op.depthMultiplier = options.scalar<std::int32_t>(3);
        op.activation = options.scalar<std::int8_t>(4);
        op.dilationW = options.scalar<std::int32_t>(5, 1);
        op.dilationH = options.scalar<std::int32_t>(6, 1);
    } else if (kind == "AVERAGE_POOL_2D" || kind == "MAX_POOL_2D") {
        op.padding = options.scalar<std::int8_t>(0);
        op.strideW = options.scalar<std::int32_t>(1);
        op.strideH = options.scalar<std::int32_t>(2);
        op.filterW = options.scalar<std::int32_t>(3);
        op.filterH = options.scalar<std::int32_t>(4);
        op.activation = options.scalar<std::int8_t>(5);
    } else if (kind == "ADD" || kind == "MUL") {
        op.activation = options.scalar<std::int8_t>(0);
    } else if (kind == "RESIZE_BILINEAR") {
        op.alignCorners = options.scalar<std::uint8_t>(2) != 0;
        op.halfPixelCenters = options.scalar<std::uint8_t>(3) != 0;
    }
}

// Bytes per element for the listed type codes. Others give 0, so a tensor of such a type passes
// the size check in readModel only if it carries no data.
std::size_t elementSize(int type) {
    switch (type) {
        case 0:
        case 2:
            return 4;
        case 1:
            return 2;
        default:
            return 0;
    }
}

TfliteModel readModel(const Bytes& bytes) {
    // The first four bytes hold the root table's offset and the next four the identifier. Testing
    // the size first keeps slice() from throwing the less helpful bounds message.
    if (bytes.size() < 8 || std::memcmp(bytes.slice(4, 4).data(), "TFL3", 4) != 0) {
        throw Malformed("not a TensorFlow Lite model (no TFL3 identifier)");
    }
    const Table model(bytes, bytes.follow(0));

    std::vector<std::string> codes;
    for (const Table& code : model.tables(1)) {
        // The code can sit in a narrow 8-bit field or a wider 32-bit one, and an absent field
        // reads as 0. Taking the larger works for both: 3 and 0 give 3, 0 and 117 give 117.
        const int builtin =
            std::max<int>(code.scalar<std::int8_t>(0), code.scalar<std::int32_t>(3));
        // This code marks a custom operator, whose name is a string in the file itself.
        if (builtin == 32) {
            codes.push_back(code.string(1));
        } else {
            const auto found = builtinNames().find(builtin);
            codes.push_back(found != builtinNames().end() ? found->second
                                                          : "BUILTIN_" + std::to_string(builtin));
        }
    }
    // Views into the caller's file bytes, not copies, so those bytes must stay alive while the
    // views are in use.
    std::vector<std::span<const std::uint8_t>> buffers;
    for (const Table& buffer : model.tables(4)) {
        if (buffer.scalar<std::uint64_t>(1) != 0 || buffer.scalar<std::uint64_t>(2) != 0) {
            throw Malformed("buffers stored outside the flatbuffer are not supported");
        }
        buffers.push_back(buffer.bytes(0));
    }
    const std::vector<Table> graphs = model.tables(2);
    if (graphs.empty()) {
        throw Malformed("the model has no subgraph");
    }
    // Only the first subgraph is read; further ones are ignored.
    const Table& graph = graphs.front();

    TfliteModel out;
    for (const Table& t : graph.tables(0)) {
        TfliteTensor tensor;
        tensor.shape = t.ints(0);
        tensor.type = t.scalar<std::int8_t>(1);
        tensor.name = t.string(3);
        // Starts at 1, so an empty shape counts as one element. Each dimension is at most 2^24 and
        // the product is held to 2^32 after every step, so the next multiplication stays within
        // 2^56 and cannot overflow 64 bits.
        std::uint64_t elements = 1;
        for (const int dim : tensor.shape) {
            if (dim < 0 || dim > (1 << 24)) {
                throw Malformed("tensor " + tensor.name + " has an impossible shape");
            }
            elements *= static_cast<std::uint64_t>(dim);
            if (elements > (std::uint64_t{1} << 32)) {
                throw Malformed("tensor " + tensor.name + " is too large");
            }
        }
        const std::uint32_t buffer = t.scalar<std::uint32_t>(2);
        if (buffer >= buffers.size()) {
            throw Malformed("tensor " + tensor.name + " names a buffer that does not exist");
        }
        tensor.data = buffers[buffer];
        // Empty data is allowed for tensors that carry no stored values. Otherwise the size must
        // match exactly: shape {2, 3} with type 0 needs 6 * 4 = 24 bytes.
        if (!tensor.data.empty() && tensor.data.size() != elements * elementSize(tensor.type)) {
            throw Malformed("tensor " + tensor.name + "'s data does not match its shape");
        }
        out.tensors.push_back(std::move(tensor));
    }
    // Compares with the number of tensors read, so it must run after the loop above. An index of
    // -1 stands for an omitted optional input and is accepted only for operator inputs.
    const auto checkIndices = [&](const std::vector<int>& indices, bool allowOmitted) {
        for (const int index : indices) {
            if ((index < 0 && !(allowOmitted && index == -1)) ||
                index >= static_cast<int>(out.tensors.size())) {
                throw Malformed("a tensor index is out of range");
            }
        }
    };
    out.inputs = graph.ints(1);
    out.outputs = graph.ints(2);
    checkIndices(out.inputs, false);
    checkIndices(out.outputs, false);
    for (const Table& o : graph.tables(3)) {
        TfliteOperator op;
        const std::uint32_t code = o.scalar<std::uint32_t>(0);
        if (code >= codes.size()) {
            throw Malformed("an operator names an operator code that does not exist");
        }
        op.kind = codes[code];
        op.inputs = o.ints(1);
        op.outputs = o.ints(2);
        checkIndices(op.inputs, true);
        checkIndices(op.outputs, false);
        // Without an options table the operator keeps the values it was created with.
        if (const auto options = o.table(4)) {
            readOptions(op.kind, *options, op);
        }
        op.customOptions = o.bytes(5);
        out.operators.push_back(std::move(op));
    }
    return out;
}

}  // namespace

// On failure error, if given, receives the reason; on success it is left untouched.
std::optional<TfliteModel> readTfliteModel(std::span<const std::uint8_t> file, std::string* error) {
    try {
        return readModel(Bytes(file));
    } catch (const Malformed& malformed) {
        if (error) {
            *error = malformed.what();
        }
    }
    return std::nullopt;
}

}  // namespace quorvex::creator
