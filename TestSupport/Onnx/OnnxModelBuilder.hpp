#pragma once
// Builds tiny ONNX models for tests: named inputs and outputs with element types and shapes
// (fixed or symbolic dimensions), initializers, nodes with attributes, and metadata. The result
// is the model file's bytes, a .onnx file, or a bundle folder ("X.mlmodelc/model.onnx", or one
// "<function>.onnx" per function), so tests can stand in recognizers, diarizers and other
// models whose outputs are known.
//
//     auto bytes = OnnxModelBuilder()
//         .addInput("x", OnnxElementType::float32, {"batch", 3})
//         .addInitializer("bias", OnnxElementType::float32, {3}, {1, 2, 3})
//         .addNode("Add", {"x", "bias"}, {"y"})
//         .addOutput("y", OnnxElementType::float32, {"batch", 3})
//         .serialize();

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

/// ONNX element type numbers.
enum class OnnxElementType : int {
    float32 = 1,
    uint8 = 2,
    int8 = 3,
    int32 = 6,
    int64 = 7,
    boolean = 9,
    float16 = 10,
    float64 = 11,
};

/// One dimension of a declared shape: a fixed size, or a name (a symbolic dimension).
struct OnnxDimension {
    OnnxDimension(std::int64_t size) : size(size) {}
    OnnxDimension(int size) : size(size) {}
    OnnxDimension(const char* name) : name(name) {}
    OnnxDimension(std::string name) : name(std::move(name)) {}

    std::int64_t size = -1; ///< -1 when symbolic
    std::string name;
};

/// A node attribute: an integer, a float, a text, or lists of integers or floats.
struct OnnxAttribute {
    std::string name;
    std::variant<std::int64_t, float, std::string, std::vector<std::int64_t>, std::vector<float>> value;
};

class OnnxModelBuilder {
public:
    /// A graph at `opset` of the default operator domain (17 loads in onnxruntime 1.30).
    explicit OnnxModelBuilder(int opset = 17);
    ~OnnxModelBuilder();
    OnnxModelBuilder(OnnxModelBuilder&&) noexcept;
    OnnxModelBuilder& operator=(OnnxModelBuilder&&) noexcept;

    OnnxModelBuilder& addInput(const std::string& name, OnnxElementType type, const std::vector<OnnxDimension>& shape);
    OnnxModelBuilder& addOutput(const std::string& name, OnnxElementType type, const std::vector<OnnxDimension>& shape);
    /// A constant tensor; the values are converted to the element type (float16 as its bits).
    OnnxModelBuilder& addInitializer(const std::string& name, OnnxElementType type,
                                     const std::vector<std::int64_t>& shape, const std::vector<double>& values);
    OnnxModelBuilder& addNode(const std::string& opType, const std::vector<std::string>& inputs,
                              const std::vector<std::string>& outputs, const std::vector<OnnxAttribute>& attributes = {});
    /// A metadata property of the model file.
    OnnxModelBuilder& setMetadata(const std::string& key, const std::string& value);
    OnnxModelBuilder& setGraphName(const std::string& name);

    /// The model file's bytes.
    std::string serialize() const;
    /// Writes the model to `path` (parents created) and returns it.
    std::filesystem::path writeFile(const std::filesystem::path& path) const;
    /// Writes `<bundle>/<function>.onnx` (bundle folder created) and returns the bundle path.
    std::filesystem::path writeBundle(const std::filesystem::path& bundle, const std::string& function = "model") const;

private:
    struct Model;
    std::unique_ptr<Model> model_;
};

} // namespace testsupport
