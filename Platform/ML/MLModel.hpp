#pragma once
// A loaded model, run by onnxruntime. A path ending in ".mlmodelc" or ".mlpackage" is a bundle
// folder holding "model.onnx" (or one "<function>.onnx" per function); a plain ".onnx" file
// loads as it is.
//
// Predictions may run from several threads on one model at once. Each prediction can write
// chosen outputs into the caller's arrays (output backings) and can be cancelled through a
// stop token. A stateful model exports each state tensor as an input named after the state and
// an output of the same name followed by "_out"; an MLState made by the model holds those
// tensors between predictions.
//
//     platform::MLModelConfiguration configuration;
//     configuration.intraOpThreads = 2;
//     auto model = platform::MLModel::load("Models/Detector.mlmodelc", configuration);
//     platform::MLDictionaryFeatureProvider input;
//     input.set("input_ids", platform::MLFeatureValue(ids)); // a shared_ptr<MLMultiArray>
//     auto output = model->prediction(input);
//     std::shared_ptr<platform::MLMultiArray> logits = output.multiArray("logits");

#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace platform {

struct MLMultiArrayConstraint {
    /// Declared dimensions; -1 where the dimension is not fixed.
    std::vector<std::int64_t> shape;
    /// The name of each dimension ("" where it has none), one per dimension.
    std::vector<std::string> symbolicDimensions;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;

    bool operator==(const MLMultiArrayConstraint&) const = default;
};

struct MLFeatureDescription {
    std::string name;
    /// multiArray for every tensor this layer can exchange; invalid for anything else
    /// (sequences, maps, strings, booleans …), which predictions leave out.
    MLFeatureType type = MLFeatureType::invalid;
    std::optional<MLMultiArrayConstraint> multiArrayConstraint;
    /// The element type number of the model file (1 float, 7 int64, 10 float16, …); 0 when the
    /// feature is not a tensor.
    int onnxElementType = 0;

    bool operator==(const MLFeatureDescription&) const = default;
};

struct MLModelDescription {
    /// In the model's own order.
    std::vector<MLFeatureDescription> inputs;
    std::vector<MLFeatureDescription> outputs;
    /// The model file's metadata properties.
    std::map<std::string, std::string> metadata;
    /// Names of the state tensors (inputs with a matching "<name>_out" output).
    std::vector<std::string> stateNames;

    std::map<std::string, MLFeatureDescription> inputDescriptionsByName() const;
    std::map<std::string, MLFeatureDescription> outputDescriptionsByName() const;

    bool operator==(const MLModelDescription&) const = default;
};

struct MLPredictionOptions {
    /// Arrays the named outputs are written into; the result then holds these same arrays. Each
    /// must have the output's shape and element type, or the prediction fails (invalidInput); a
    /// dense one is written in place, one with other strides receives a copy.
    std::map<std::string, std::shared_ptr<MLMultiArray>> outputBackings;
    /// A stop request ends the prediction, as soon as the runtime notices, with
    /// MLModelError (cancelled).
    std::stop_token cancellation;
};

class MLModel;

/// The inputs of a batch of predictions, one provider per item, in order.
struct MLArrayBatchProvider {
    std::vector<std::shared_ptr<const MLFeatureProvider>> providers;

    std::size_t count() const { return providers.size(); }
    const MLFeatureProvider& features(std::size_t index) const { return *providers.at(index); }
};

/// The state tensors of one stateful model's run of predictions. Each tensor has two buffers,
/// so a prediction never writes into the array it reads; they swap after every successful
/// prediction. One state serves one caller at a time. A state made by one function of a
/// multifunction bundle also serves the bundle's other functions whose state tensors have the
/// same names, shapes and element types.
class MLState {
public:
    const std::vector<std::string>& names() const { return names_; }
    /// The current tensor of a state (null for an unknown name). Reading or writing it between
    /// predictions sees and changes the state; ask again after each prediction, as the two
    /// buffers take turns.
    std::shared_ptr<MLMultiArray> multiArray(const std::string& name) const;
    /// Zeroes every state tensor.
    void reset();

private:
    friend class MLModel;
    struct Buffers {
        std::shared_ptr<MLMultiArray> current;
        std::shared_ptr<MLMultiArray> next;
    };
    std::vector<std::string> names_;
    std::map<std::string, Buffers> buffers_;
    std::string modelPath_;
    /// The bundle the model came from (its path as given), for the other functions' use.
    std::string bundlePath_;
};

class MLModel {
public:
    /// Loads the model at `url`. Throws MLModelError: runtimeNotInstalled, modelNotFound,
    /// invalidModel.
    static std::shared_ptr<MLModel> load(const std::filesystem::path& url,
                                         const MLModelConfiguration& configuration = {});
    /// Makes a loadable bundle from a model package (or a single ".onnx" file): a folder
    /// "<name>.mlmodelc" inside a fresh owner-only temporary folder, its ".onnx" files (and the
    /// files beside them) hard-linked, or copied where a link cannot be made. The caller owns the
    /// temporary folder. A package whose only model file has another name also gets it as
    /// "model.onnx". Throws MLModelError: modelNotFound when nothing is at `url`,
    /// invalidModel when it holds no ".onnx" file or the copy fails.
    static std::filesystem::path compileModel(const std::filesystem::path& url);

    ~MLModel();
    MLModel(const MLModel&) = delete;
    MLModel& operator=(const MLModel&) = delete;

    const MLModelDescription& modelDescription() const { return description_; }
    const MLModelConfiguration& configuration() const { return configuration_; }
    /// The path as given, and the .onnx file actually loaded.
    const std::filesystem::path& url() const { return url_; }
    const std::filesystem::path& modelFile() const { return modelFile_; }

    /// Runs the model on every input it declares; extra features are ignored. The result holds
    /// every output whose type this layer handles (state outputs excluded). Throws MLModelError:
    /// invalidInput, predictionFailed, cancelled.
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider& input,
                                           const MLPredictionOptions& options = {}) const;
    /// The same, feeding the state's tensors in and replacing them with the model's new ones.
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider& input, MLState& state,
                                           const MLPredictionOptions& options = {}) const;

    /// One result per item of `batch`, in order. When every input of the model has a free first
    /// dimension, the items' inputs are stacked along it and the model runs once; each output is
    /// split back along its first dimension. Otherwise (a fixed first dimension, items whose other
    /// dimensions differ, an output whose first dimension does not match the stacked inputs) the
    /// model runs once per item. Output backings are not taken here (MLModelError
    /// invalidArgument); errors as for `prediction`.
    std::vector<MLDictionaryFeatureProvider> predictions(const MLArrayBatchProvider& batch,
                                                         const MLPredictionOptions& options = {}) const;

    /// A fresh, zeroed state for this model (dimensions the model leaves open are 1).
    /// Throws MLModelError (invalidArgument) for a model without states.
    std::unique_ptr<MLState> makeState() const;

private:
    struct Session;
    MLModel() = default;
    MLDictionaryFeatureProvider run(const MLFeatureProvider& input, const MLPredictionOptions& options,
                                    MLState* state) const;
    /// True for a state made by another function of this model's bundle with the same tensors.
    bool servesAsState(const MLState& state) const;

    std::filesystem::path url_;
    std::filesystem::path modelFile_;
    MLModelConfiguration configuration_;
    MLModelDescription description_;
    std::unique_ptr<Session> session_;
};

/// The .onnx file that `url` designates under `configuration` (bundle folders resolved).
/// Throws MLModelError (modelNotFound) when there is none.
std::filesystem::path resolveModelFile(const std::filesystem::path& url,
                                       const MLModelConfiguration& configuration = {});

} // namespace platform
