/*
 * Assembles an ONNX model as one protobuf message and turns it into bytes or files. The
 * constructor prepares the opset and a named graph; the chained calls then add to that same
 * message in call order and return the builder. serialize() only reads the message, so a builder
 * can be written several times or extended afterwards; writeBundle() goes through writeFile(),
 * which goes through serialize(). Names that link nodes, inputs and initializers are stored as
 * given, without being matched against each other.
 */
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

#include "Platform/DSP/Vector.hpp"

#include <onnx/onnx_pb.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Copies the value's in-memory bytes, so T alone decides how much room an element takes: 4 bytes
// for a float, 1 for an int8_t. Callers therefore cast to the exact element type first.
template <typename T> void append(std::string& bytes, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

void setValueInfo(onnx::ValueInfoProto* info, const std::string& name, OnnxElementType type,
                  const std::vector<OnnxDimension>& shape) {
    info->set_name(name);
    auto* tensor = info->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(static_cast<int>(type));
    auto* tensorShape = tensor->mutable_shape();
    for (const auto& dimension : shape) {
        auto* dim = tensorShape->add_dim();
        // A dimension holds either a number or a name, never both. {"batch", 3} becomes the
        // parameter "batch" followed by the fixed size 3.
        if (dimension.name.empty()) {
            dim->set_dim_value(dimension.size);
        } else {
            dim->set_dim_param(dimension.name);
        }
    }
}

} // namespace

// Defined here so that the public header needs no protobuf include.
struct OnnxModelBuilder::Model {
    onnx::ModelProto proto;
};

OnnxModelBuilder::OnnxModelBuilder(int opset) : model_(std::make_unique<Model>()) {
    auto& proto = model_->proto;
    proto.set_ir_version(8);
    proto.set_producer_name("vellacord-tests");
    auto* import = proto.add_opset_import();
    import->set_domain("");
    import->set_version(opset);
    proto.mutable_graph()->set_name("test");
}

// The destructor and moves are defaulted here because unique_ptr needs the complete Model type to
// delete it.
OnnxModelBuilder::~OnnxModelBuilder() = default;
// A moved-from builder holds a null model_, so it must be assigned again before any other call.
OnnxModelBuilder::OnnxModelBuilder(OnnxModelBuilder&&) noexcept = default;
OnnxModelBuilder& OnnxModelBuilder::operator=(OnnxModelBuilder&&) noexcept = default;

OnnxModelBuilder& OnnxModelBuilder::addInput(const std::string& name, OnnxElementType type,
                                             const std::vector<OnnxDimension>& shape) {
    setValueInfo(model_->proto.mutable_graph()->add_input(), name, type, shape);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::addOutput(const std::string& name, OnnxElementType type,
                                              const std::vector<OnnxDimension>& shape) {
    setValueInfo(model_->proto.mutable_graph()->add_output(), name, type, shape);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::addInitializer(const std::string& name, OnnxElementType type,
                                                   const std::vector<std::int64_t>& shape,
                                                   const std::vector<double>& values) {
    // Starting at 1 means an empty shape (a scalar) needs exactly one value, while a dimension of
    // 0 needs none.
    std::int64_t count = 1;
    for (std::int64_t dimension : shape) {
        count *= dimension;
    }
    // Checked before anything is added, so a rejected call leaves the graph unchanged. Shape {2,
    // 2} with three values gives 4 against 3 and throws.
    if (count != static_cast<std::int64_t>(values.size())) {
        throw std::invalid_argument("initializer " + name + " has " + std::to_string(values.size()) +
                                    " values for " + std::to_string(count) + " elements");
    }
    auto* tensor = model_->proto.mutable_graph()->add_initializer();
    tensor->set_name(name);
    tensor->set_data_type(static_cast<int>(type));
    for (std::int64_t dimension : shape) {
        tensor->add_dims(dimension);
    }
    std::string bytes;
    for (double value : values) {
        switch (type) {
        case OnnxElementType::float32: append(bytes, static_cast<float>(value)); break;
        case OnnxElementType::float64: append(bytes, value); break;
        // Half precision has no plain C++ type here, so the value is narrowed to float and its
        // 16-bit pattern is stored.
        case OnnxElementType::float16: append(bytes, platform::dsp::floatToHalf(static_cast<float>(value))); break;
        // llround rounds halves away from zero before the cast, so 2.5 is stored as 3 and -2.5 as
        // -3, where a bare cast would cut off the fraction.
        case OnnxElementType::int32: append(bytes, static_cast<std::int32_t>(std::llround(value))); break;
        case OnnxElementType::int64: append(bytes, static_cast<std::int64_t>(std::llround(value))); break;
        case OnnxElementType::int8: append(bytes, static_cast<std::int8_t>(std::llround(value))); break;
        case OnnxElementType::uint8: append(bytes, static_cast<std::uint8_t>(std::llround(value))); break;
        // Any nonzero value becomes the single byte 1, so 3 is stored as 1.
        case OnnxElementType::boolean: append(bytes, static_cast<std::uint8_t>(value != 0 ? 1 : 0)); break;
        }
    }
    tensor->set_raw_data(bytes);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::addNode(const std::string& opType, const std::vector<std::string>& inputs,
                                            const std::vector<std::string>& outputs,
                                            const std::vector<OnnxAttribute>& attributes) {
    auto* graph = model_->proto.mutable_graph();
    auto* node = graph->add_node();
    node->set_op_type(opType);
    // The new node is already counted, so numbering starts at 1 and runs over all operators: an
    // Add followed by a Relu gives "Add_1" and "Relu_2". The number keeps names distinct when an
    // operator repeats.
    node->set_name(opType + "_" + std::to_string(graph->node_size()));
    for (const auto& input : inputs) {
        node->add_input(input);
    }
    for (const auto& output : outputs) {
        node->add_output(output);
    }
    for (const auto& attribute : attributes) {
        auto* proto = node->add_attribute();
        proto->set_name(attribute.name);
        // ONNX attributes carry a type tag beside the value field, so each branch sets both. The
        // last branch takes whatever is left, today only the float list; a new variant alternative
        // needs its own branch before it.
        std::visit(
            [proto](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    proto->set_type(onnx::AttributeProto::INT);
                    proto->set_i(value);
                } else if constexpr (std::is_same_v<T, float>) {
                    proto->set_type(onnx::AttributeProto::FLOAT);
                    proto->set_f(value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    proto->set_type(onnx::AttributeProto::STRING);
                    proto->set_s(value);
                } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                    proto->set_type(onnx::AttributeProto::INTS);
                    for (auto item : value) proto->add_ints(item);
                } else {
                    proto->set_type(onnx::AttributeProto::FLOATS);
                    for (auto item : value) proto->add_floats(item);
                }
            },
            attribute.value);
    }
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::setMetadata(const std::string& key, const std::string& value) {
    auto& proto = model_->proto;
    // Replacing an existing entry keeps each key single in the file; it also keeps its first
    // position in the list.
    for (auto& entry : *proto.mutable_metadata_props()) {
        if (entry.key() == key) {
            entry.set_value(value);
            return *this;
        }
    }
    auto* entry = proto.add_metadata_props();
    entry->set_key(key);
    entry->set_value(value);
    return *this;
}

OnnxModelBuilder& OnnxModelBuilder::setGraphName(const std::string& name) {
    model_->proto.mutable_graph()->set_name(name);
    return *this;
}

std::string OnnxModelBuilder::serialize() const {
    std::string bytes;
    if (!model_->proto.SerializeToString(&bytes)) {
        throw std::runtime_error("the ONNX model could not be serialised");
    }
    return bytes;
}

std::filesystem::path OnnxModelBuilder::writeFile(const std::filesystem::path& path) const {
    // A bare file name such as "model.onnx" has no parent, hence no folder to create.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = serialize();
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this check covers that case too.
    if (!file) {
        throw std::runtime_error("could not write " + path.string());
    }
    return path;
}

std::filesystem::path OnnxModelBuilder::writeBundle(const std::filesystem::path& bundle,
                                                    const std::string& function) const {
    // writeFile() creates the bundle folder as the parent, so calls with different function names
    // can fill one bundle; repeating a name overwrites its file.
    writeFile(bundle / (function + ".onnx"));
    return bundle;
}

} // namespace testsupport
