#pragma once
// Finding a named model inside a folder and reading the shapes a loaded model declares.
//
// A model is a compiled folder "<name>.mlmodelc" or a package "<name>.mlpackage" whose model file
// is "model.onnx" inside it. A dimension the model leaves open reads as -1 in a shape and as
// absent from the dimension readers, so no caller sizes a buffer from it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class MLModel;
}

namespace quorbel {

struct ModelUtilities {
    static constexpr const char* compiledSuffix = ".mlmodelc";
    static constexpr const char* packageModelSuffix = ".mlpackage/model.onnx";
    static constexpr const char* compiledExtension = "mlmodelc";
    static constexpr const char* packageExtension = "mlpackage";
    static constexpr const char* packageModelPath = "model.onnx";

    /// folder/name.mlmodelc, unless only the package's model file folder/name.mlpackage/model.onnx
    /// exists. Need not exist.
    static std::filesystem::path detectModelURL(const std::filesystem::path& folder, const std::string& name);
    /// With `recursive`: folder/name.mlmodelc when it exists, else the first folder named
    /// name.mlmodelc anywhere below `folder`, else folder/name.mlmodelc. Packages are not sought.
    static std::filesystem::path detectModelURL(const std::filesystem::path& folder, const std::string& name, bool recursive);
    /// The first compiled folder directly inside `folder`, else the model file of its first
    /// package; nothing when there is neither or the folder cannot be listed.
    static std::optional<std::filesystem::path> detectModelURL(const std::filesystem::path& folder);

    /// The declared shape of a tensor input (output); nothing without a model, a feature of that
    /// name, or for a feature that is not a tensor.
    static std::optional<std::vector<std::int64_t>> getModelInputShape(const platform::MLModel* model, const std::string& name);
    static std::optional<std::vector<std::int64_t>> getModelOutputShape(const platform::MLModel* model, const std::string& name);
    /// One dimension of that shape; nothing when the position is outside it or the dimension is open.
    static std::optional<std::int64_t> getModelInputDimension(const platform::MLModel* model, const std::string& name,
                                                              std::int64_t position);
    static std::optional<std::int64_t> getModelOutputDimension(const platform::MLModel* model, const std::string& name,
                                                               std::int64_t position);
};

} // namespace quorbel
