/*
 * Loads an ONNX model through ONNX Runtime, records its inputs, outputs and metadata, and runs
 * predictions over arrays whose memory is shared with the runtime. Loading fills the description
 * and the session once, and a run then only reads them. A tensor input with a matching output
 * ending in _out counts as state: two buffers are allocated for it, a run reads one, writes the
 * other, and swaps them at the end. Two runs must not use the same state at the same time, because
 * the swap takes no lock.
 */
#include "Platform/ML/MLModel.hpp"

#include "Platform/Log/Logger.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/OnnxRuntimeApi.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <system_error>

namespace platform {

using namespace ort;

namespace {

const Logger& logger() {
    static const Logger instance("llc.kestravine.vellacord.platform", "ML");
    return instance;
}

// Gives none for element types that have no multi-array counterpart. describe then leaves the
// feature without a constraint, and run refuses it as an input and does not request it as an
// output.
std::optional<MLMultiArrayDataType> dataTypeFromElement(int elementType) {
    switch (elementType) {
    case elementFloat16: return MLMultiArrayDataType::float16;
    case elementFloat: return MLMultiArrayDataType::float32;
    case elementDouble: return MLMultiArrayDataType::float64;
    case elementInt8: return MLMultiArrayDataType::int8;
    case elementInt32: return MLMultiArrayDataType::int32;
    case elementInt64: return MLMultiArrayDataType::int64;
    default: return std::nullopt;
    }
}

// The inverse of dataTypeFromElement; the two switches must cover the same types, or an array
// could be described one way and handed to the runtime another way.
int elementFromDataType(MLMultiArrayDataType type) {
    switch (type) {
    case MLMultiArrayDataType::float16: return elementFloat16;
    case MLMultiArrayDataType::float32: return elementFloat;
    case MLMultiArrayDataType::float64: return elementDouble;
    case MLMultiArrayDataType::int8: return elementInt8;
    case MLMultiArrayDataType::int32: return elementInt32;
    case MLMultiArrayDataType::int64: return elementInt64;
    }
    return elementFloat;
}

/// Owns runtime values until they are released or handed on.
struct Values {
    const Api* api;
    std::vector<OrtValue*> items;
    // Slots start as null. For outputs a null slot has a meaning of its own: it asks the runtime
    // to allocate that result itself.
    Values(const Api& api, std::size_t count) : api(&api), items(count, nullptr) {}
    // A copy would release the same runtime values a second time.
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
    ~Values() {
        for (OrtValue* value : items) {
            api->ReleaseValue(value);
        }
    }
};

// Compares the two byte ranges as half-open intervals. An array at bytes 100 to 140 does not
// overlap one that starts at 140, but it does overlap one that starts at 136. Null or empty arrays
// overlap nothing.
bool overlaps(const MLMultiArray& a, const MLMultiArray& b) {
    const auto* aStart = static_cast<const char*>(a.dataPointer());
    const auto* bStart = static_cast<const char*>(b.dataPointer());
    if (aStart == nullptr || bStart == nullptr || a.byteCount() == 0 || b.byteCount() == 0) {
        return false;
    }
    return aStart < bStart + b.byteCount() && bStart < aStart + a.byteCount();
}

// Replaces each negative (dynamic) dimension with 1 so that an array can be allocated: [-1, 4, -1]
// becomes [1, 4, 1]. Fixed dimensions, including 0, stay as they are.
std::vector<std::int64_t> concreteShape(const MLMultiArrayConstraint& constraint) {
    std::vector<std::int64_t> shape = constraint.shape;
    for (auto& dimension : shape) {
        if (dimension < 0) {
            dimension = 1;
        }
    }
    return shape;
}

// A null status means success. A failure becomes an invalidModel error carrying the runtime's
// message, which suits the loading path; run builds its own errors, because there the fault lies
// with an input or the prediction.
void check(const Api& api, OrtStatus* status, const std::string& path) {
    if (status != nullptr) {
        throw MLModelError::invalidModel(path, takeMessage(api, status));
    }
}

MLFeatureDescription describe(const Api& api, const std::string& path, const std::string& name, OrtTypeInfo* info) {
    // Takes ownership of info at once, so that every early return and every throwing check below
    // still releases it.
    std::unique_ptr<OrtTypeInfo, void (*)(OrtTypeInfo*)> owned(info, api.ReleaseTypeInfo);
    MLFeatureDescription description;
    description.name = name;
    int onnxType = 0;
    check(api, api.GetOnnxTypeFromTypeInfo(info, &onnxType), path);
    if (onnxType != onnxTypeTensor) {
        return description;
    }
    // This is a view into info, not a separate object, so it is not released and must not be used
    // after info is gone.
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    check(api, api.CastTypeInfoToTensorInfo(info, &tensor), path);
    if (tensor == nullptr) {
        return description;
    }
    // Stored even when the type turns out to be unsupported, because run quotes the number in its
    // error message.
    check(api, api.GetTensorElementType(tensor, &description.onnxElementType), path);
    std::size_t rank = 0;
    check(api, api.GetDimensionsCount(tensor, &rank), path);
    MLMultiArrayConstraint constraint;
    constraint.shape.resize(rank);
    std::vector<const char*> symbols(rank, nullptr);
    // A scalar has rank 0 and no dimensions to fetch, so its shape stays empty.
    if (rank > 0) {
        check(api, api.GetDimensions(tensor, constraint.shape.data(), rank), path);
        check(api, api.GetSymbolicDimensions(tensor, symbols.data(), rank), path);
    }
    for (const char* symbol : symbols) {
        // Dimensions without a symbol get an empty string, which keeps this list parallel to the
        // shape.
        constraint.symbolicDimensions.emplace_back(symbol != nullptr ? symbol : "");
    }
    // Only a supported element type makes the feature a multi-array with a constraint. Other code
    // relies on that pairing when it dereferences multiArrayConstraint after testing the type.
    if (const auto dataType = dataTypeFromElement(description.onnxElementType)) {
        constraint.dataType = *dataType;
        description.type = MLFeatureType::multiArray;
        description.multiArrayConstraint = std::move(constraint);
    }
    return description;
}

// Copies a string allocated by the runtime, then gives the memory back to the same allocator. The
// pointer is dead afterwards; null gives an empty string.
std::string takeName(const Runtime& runtime, char* name) {
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) {
        takeMessage(runtime.api, runtime.api.AllocatorFree(runtime.allocator, name));
    }
    return text;
}

} // namespace

// Keeps the runtime session together with the name arrays in the form the run call wants.
struct MLModel::Session {
    const Api* api = nullptr;
    OrtSession* session = nullptr;
    std::vector<const char*> inputNames;  // point into the description's strings
    std::vector<const char*> outputNames;
    ~Session() {
        // The pointer is still null when creating the session failed during load.
        if (session != nullptr) {
            api->ReleaseSession(session);
        }
    }
};

std::map<std::string, MLFeatureDescription> MLModelDescription::inputDescriptionsByName() const {
    std::map<std::string, MLFeatureDescription> byName;
    for (const auto& input : inputs) {
        // emplace keeps the first description if a name occurs twice.
        byName.emplace(input.name, input);
    }
    return byName;
}

std::map<std::string, MLFeatureDescription> MLModelDescription::outputDescriptionsByName() const {
    std::map<std::string, MLFeatureDescription> byName;
    for (const auto& output : outputs) {
        byName.emplace(output.name, output);
    }
    return byName;
}

// Accepts either a model file or a bundle directory. In a bundle the file is named after the
// configured function: "encode" gives encode.onnx, and no function name gives model.onnx.
std::filesystem::path resolveModelFile(const std::filesystem::path& url, const MLModelConfiguration& configuration) {
    std::error_code error;
    const std::string extension = url.extension().string();
    // The extension test also catches a bundle that does not exist, so the error names the file
    // expected inside it. The error_code overloads report file system failures as false instead of
    // throwing.
    if (std::filesystem::is_directory(url, error) || extension == ".mlmodelc" || extension == ".mlpackage") {
        const auto file = url / (configuration.functionName.value_or("model") + ".onnx");
        if (!std::filesystem::is_regular_file(file, error)) {
            throw MLModelError::modelNotFound(file.string());
        }
        return file;
    }
    if (!std::filesystem::is_regular_file(url, error)) {
        throw MLModelError::modelNotFound(url.string());
    }
    return url;
}

std::shared_ptr<MLModel> MLModel::load(const std::filesystem::path& url, const MLModelConfiguration& configuration) {
    // Fetched before the clock starts, so the logged load time leaves out the work of obtaining
    // the runtime.
    const Runtime& runtime = ort::runtime();
    const Api& api = runtime.api;
    const auto started = std::chrono::steady_clock::now();

    std::shared_ptr<MLModel> model(new MLModel());
    model->url_ = url;
    model->configuration_ = configuration;
    // Throws modelNotFound before any runtime object has been created.
    model->modelFile_ = resolveModelFile(url, configuration);
    const std::string path = model->modelFile_.string();

    OrtSessionOptions* options = nullptr;
    check(api, api.CreateSessionOptions(&options), path);
    // Owned from here on, because each of the checks that follow can throw. The options are needed
    // only until the session exists.
    std::unique_ptr<OrtSessionOptions, void (*)(OrtSessionOptions*)> ownedOptions(options, api.ReleaseSessionOptions);
    check(api, api.SetSessionLogSeverityLevel(options, loggingLevelError), path);
    check(api, api.SetSessionGraphOptimizationLevel(options, graphOptimizationAll), path);
    // Negative counts are raised to 0, which lets the runtime choose the number of threads itself.
    check(api, api.SetIntraOpNumThreads(options, std::max(0, configuration.intraOpThreads)), path);
    check(api, api.SetInterOpNumThreads(options, std::max(0, configuration.interOpThreads)), path);

    // The holder exists before the session does, so a throw in a later step of loading still
    // releases the session through its destructor.
    model->session_ = std::make_unique<Session>();
    model->session_->api = &api;
    check(api, api.CreateSession(runtime.env, path.c_str(), options, &model->session_->session), path);
    OrtSession* session = model->session_->session;

    MLModelDescription& description = model->description_;
    using NameEntry = OrtStatus* (*)(const OrtSession*, std::size_t, OrtAllocator*, char**);
    using TypeEntry = OrtStatus* (*)(const OrtSession*, std::size_t, OrtTypeInfo**);
    using CountEntry = OrtStatus* (*)(const OrtSession*, std::size_t*);
    // Inputs and outputs are enumerated by runtime functions with identical signatures, so one
    // routine serves both. The order of the runtime's indices is kept, and run depends on it to
    // pair input values with input names.
    const auto describeAll = [&](CountEntry countOf, NameEntry nameOf, TypeEntry typeOf,
                                 std::vector<MLFeatureDescription>& into) {
        std::size_t count = 0;
        check(api, countOf(session, &count), path);
        for (std::size_t i = 0; i < count; ++i) {
            char* name = nullptr;
            check(api, nameOf(session, i, runtime.allocator, &name), path);
            const std::string featureName = takeName(runtime, name);
            OrtTypeInfo* info = nullptr;
            check(api, typeOf(session, i, &info), path);
            // describe takes over info, so nothing is released here.
            into.push_back(describe(api, path, featureName, info));
        }
    };
    describeAll(api.SessionGetInputCount, api.SessionGetInputName, api.SessionGetInputTypeInfo, description.inputs);
    describeAll(api.SessionGetOutputCount, api.SessionGetOutputName, api.SessionGetOutputTypeInfo, description.outputs);

    OrtModelMetadata* metadata = nullptr;
    check(api, api.SessionGetModelMetadata(session, &metadata), path);
    std::unique_ptr<OrtModelMetadata, void (*)(OrtModelMetadata*)> ownedMetadata(metadata, api.ReleaseModelMetadata);
    char** keys = nullptr;
    std::int64_t keyCount = 0;
    // The runtime allocates both the key array and each key string, and all of them have to be
    // freed through its allocator.
    check(api, api.ModelMetadataGetCustomMetadataMapKeys(metadata, runtime.allocator, &keys, &keyCount), path);
    for (std::int64_t k = 0; k < keyCount; ++k) {
        char* value = nullptr;
        OrtStatus* status = api.ModelMetadataLookupCustomMetadataMap(metadata, runtime.allocator, keys[k], &value);
        // A failed lookup does not stop the load; that key is just left out of the metadata.
        const std::string problem = takeMessage(api, status);
        const std::string valueText = takeName(runtime, value);
        if (problem.empty()) {
            description.metadata[keys[k]] = valueText;
        }
        // The key is freed last, since it is still needed for the lookup and as the map key above.
        takeName(runtime, keys[k]);
    }
    if (keys != nullptr) {
        takeMessage(api, api.AllocatorFree(runtime.allocator, keys));
    }

    // State is recognised by naming alone: a tensor input "cache" is state if there is an output
    // "cache_out". The output's own type and shape are not compared here.
    const auto outputs = description.outputDescriptionsByName();
    for (const auto& input : description.inputs) {
        if (input.type == MLFeatureType::multiArray && outputs.contains(input.name + "_out")) {
            description.stateNames.push_back(input.name);
        }
    }
    // These pointers refer to characters inside the description's strings, so they are taken only
    // once both lists are complete. Growing a list later could move its strings, and short strings
    // store their characters inside the object, which would leave the pointers dangling.
    for (const auto& input : description.inputs) {
        model->session_->inputNames.push_back(input.name.c_str());
    }
    for (const auto& output : description.outputs) {
        model->session_->outputNames.push_back(output.name.c_str());
    }

    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    logger().info("Loaded model %s in %.2f ms (compute units %s, running on the CPU; intra-op threads %d, "
                  "inter-op threads %d)",
                  path.c_str(), milliseconds, rawValue(configuration.computeUnits).c_str(),
                  configuration.intraOpThreads, configuration.interOpThreads);
    return model;
}

// Defined here because destroying the session holder needs the full definition of Session, which
// exists only in this source file.
MLModel::~MLModel() = default;

MLDictionaryFeatureProvider MLModel::prediction(const MLFeatureProvider& input,
                                                const MLPredictionOptions& options) const {
    return run(input, options, nullptr);
}

// With a state, the provider need not supply the state inputs, and the state's outputs are stored
// in the state instead of being returned.
MLDictionaryFeatureProvider MLModel::prediction(const MLFeatureProvider& input, MLState& state,
                                                const MLPredictionOptions& options) const {
    return run(input, options, &state);
}

MLDictionaryFeatureProvider MLModel::run(const MLFeatureProvider& provider, const MLPredictionOptions& options,
                                         MLState* state) const {
    const Runtime& runtime = ort::runtime();
    const Api& api = runtime.api;
    const std::string path = modelFile_.string();
    // A state made by the same model file is accepted straight away; one from another file has to
    // match in bundle, names, types and shapes.
    if (state != nullptr && state->modelPath_ != path && !servesAsState(*state)) {
        throw MLModelError::invalidArgument("The state given to the model at " + path + " was made by another model.");
    }

    // Inputs: arrays of the model's type and layout, over which runtime values are made.
    const auto& inputs = description_.inputs;
    // Keeps every input array alive until the run is over, because the runtime values only point
    // at its memory. Being declared before inputValues, it is also destroyed after them.
    std::vector<std::shared_ptr<MLMultiArray>> inputArrays;
    inputArrays.reserve(inputs.size());
    Values inputValues(api, inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const MLFeatureDescription& description = inputs[i];
        std::optional<MLFeatureValue> feature;
        // The state's current buffer takes precedence over anything the provider offers under the
        // same name.
        if (state != nullptr && state->buffers_.contains(description.name)) {
            feature = MLFeatureValue(state->buffers_.at(description.name).current);
        } else {
            feature = provider.featureValue(description.name);
        }
        if (!feature || feature->type() == MLFeatureType::invalid ||
            (feature->type() == MLFeatureType::multiArray && !feature->multiArrayValue())) {
            throw MLModelError::invalidInput(path, "the input \"" + description.name + "\" is missing.");
        }
        if (description.type != MLFeatureType::multiArray) {
            throw MLModelError::invalidInput(path, "the input \"" + description.name +
                                                       "\" has a type that cannot be given from here (element "
                                                       "type " + std::to_string(description.onnxElementType) + ").");
        }
        const MLMultiArrayConstraint& constraint = *description.multiArrayConstraint;
        std::shared_ptr<MLMultiArray> array;
        if (feature->type() == MLFeatureType::multiArray) {
            array = feature->multiArrayValue();
            // The runtime reads memory as one packed block of the declared type, so an array with
            // another type or with gaps is first copied into a fresh one. An array that already
            // fits is passed without copying.
            if (array->dataType() != constraint.dataType || !array->isContiguous()) {
                auto converted = std::make_shared<MLMultiArray>(array->shape(), constraint.dataType);
                converted->copyValues(*array);
                array = std::move(converted);
            }
        } else {
            // A single number becomes a one-element array with dynamic dimensions taken as 1. A
            // declared shape of [-1, 1] becomes [1, 1] and is accepted, while [1, 4] holds four
            // elements and is refused.
            array = std::make_shared<MLMultiArray>(concreteShape(constraint), constraint.dataType);
            if (array->count() != 1) {
                throw MLModelError::invalidInput(path, "the input \"" + description.name + "\" takes an array of shape " +
                                                           MLMultiArray::shapeDescription(constraint.shape) +
                                                           ", not a single number.");
            }
            if (feature->type() == MLFeatureType::int64) {
                array->setValue(0, feature->int64Value());
            } else {
                array->setValue(0, feature->doubleValue());
            }
        }
        // The runtime value borrows the array's memory and does not copy it. The length is in
        // bytes: six float32 elements give 24.
        const std::string problem = takeMessage(
            api, api.CreateTensorWithDataAsOrtValue(runtime.cpuMemory, array->dataPointer(),
                                                    array->count() * elementSize(array->dataType()),
                                                    array->shape().data(), array->shape().size(),
                                                    elementFromDataType(array->dataType()), &inputValues.items[i]));
        if (!problem.empty()) {
            throw MLModelError::invalidInput(path, "the input \"" + description.name + "\" was refused: " + problem);
        }
        inputArrays.push_back(std::move(array));
    }

    // Outputs: every tensor output this layer handles, written in place into backings that fit.
    std::map<std::string, std::shared_ptr<MLMultiArray>> backings = options.outputBackings;
    for (const auto& [name, backing] : backings) {
        const std::string& wanted = name; // clang before 16 cannot capture a structured binding
        const auto found = std::find_if(description_.outputs.begin(), description_.outputs.end(),
                                        [&](const MLFeatureDescription& output) { return output.name == wanted; });
        // Rejects misspelt output names and null arrays early, so later steps can dereference the
        // backings.
        if (found == description_.outputs.end() || !backing) {
            throw MLModelError::invalidInput(path, "there is no output \"" + name + "\" to write into the array given for it.");
        }
        const auto& declared = found->multiArrayConstraint;
        // Only a fully fixed shape can be compared now. With [-1, 8] the first size is unknown
        // until the model has run, so a result that gets copied is compared with the backing
        // later.
        if (declared && std::find(declared->shape.begin(), declared->shape.end(), -1) == declared->shape.end() &&
            backing->shape() != declared->shape) {
            throw MLModelError::invalidInput(path, "the array given for the output \"" + name + "\" has the shape " +
                                                       MLMultiArray::shapeDescription(backing->shape()) +
                                                       ", the output has " +
                                                       MLMultiArray::shapeDescription(declared->shape) + ".");
        }
        if (found->multiArrayConstraint && backing->dataType() != found->multiArrayConstraint->dataType) {
            throw MLModelError::invalidInput(path, "the array given for the output \"" + name + "\" holds " +
                                                       description(backing->dataType()) + ", the output is " +
                                                       description(found->multiArrayConstraint->dataType) + ".");
        }
    }
    if (state != nullptr) {
        for (const auto& [name, buffers] : state->buffers_) {
            // Directs each state output to the buffer not being read in this run. The assignment
            // also replaces an array the caller gave for the same output.
            backings[name + "_out"] = buffers.next;
        }
    }
    // The names and descriptions are filled in step and share an index with the output values and
    // the in-place arrays below. Outputs of unsupported types are not requested from the runtime.
    std::vector<const char*> outputNames;
    std::vector<const MLFeatureDescription*> outputDescriptions;
    for (const auto& output : description_.outputs) {
        if (output.type == MLFeatureType::multiArray) {
            outputNames.push_back(output.name.c_str());
            outputDescriptions.push_back(&output);
        }
    }
    Values outputValues(api, outputNames.size());
    // A null entry marks an output that the runtime allocates and that is collected after the run.
    std::vector<std::shared_ptr<MLMultiArray>> writtenInPlace(outputNames.size());
    for (std::size_t o = 0; o < outputNames.size(); ++o) {
        const auto backing = backings.find(outputNames[o]);
        if (backing == backings.end()) {
            continue;
        }
        const MLMultiArray& array = *backing->second;
        bool usable = array.isContiguous() && array.dataType() == outputDescriptions[o]->multiArrayConstraint->dataType;
        // Writing a result over memory that is also an input could change values the graph has yet
        // to read, so such a backing is filled by a copy after the run.
        for (const auto& input : inputArrays) {
            usable = usable && !overlaps(array, *input);
        }
        if (!usable) {
            continue; // filled from the runtime's own output below
        }
        const std::string problem = takeMessage(
            api, api.CreateTensorWithDataAsOrtValue(runtime.cpuMemory, array.dataPointer(),
                                                    array.count() * elementSize(array.dataType()), array.shape().data(),
                                                    array.shape().size(), elementFromDataType(array.dataType()),
                                                    &outputValues.items[o]));
        if (!problem.empty()) {
            throw MLModelError::invalidInput(path, "the array given for the output \"" + std::string(outputNames[o]) +
                                                       "\" was refused: " + problem);
        }
        writtenInPlace[o] = backing->second;
    }

    // Cancellation: a stop request sets the run's terminate flag, which the runtime checks
    // between the graph's nodes.
    if (options.cancellation.stop_requested()) {
        throw MLModelError::cancelled(path);
    }
    OrtRunOptions* runOptions = nullptr;
    // Declared before onStop, so it is destroyed after it on every exit path; the callback must
    // never see released options.
    std::unique_ptr<OrtRunOptions, void (*)(OrtRunOptions*)> ownedRunOptions(nullptr, api.ReleaseRunOptions);
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    // Without a usable stop token no run options are created, and the runtime gets a null pointer,
    // meaning its defaults.
    if (options.cancellation.stop_possible()) {
        const std::string problem = takeMessage(api, api.CreateRunOptions(&runOptions));
        if (!problem.empty()) {
            throw MLModelError::predictionFailed(path, problem);
        }
        ownedRunOptions.reset(runOptions);
        // If stop was requested since the test above, the constructor calls the callback
        // immediately and the flag is set before the run begins. Otherwise the callback runs on
        // the thread that requests the stop.
        onStop.emplace(options.cancellation, std::function<void()>([&api, runOptions] {
                           takeMessage(api, api.RunOptionsSetTerminate(runOptions));
                       }));
    }

    // Non-null output slots are written in place, and null slots are filled with values the
    // runtime allocates.
    OrtStatus* status = api.Run(session_->session, runOptions, session_->inputNames.data(),
                                const_cast<const OrtValue* const*>(inputValues.items.data()), inputValues.items.size(),
                                outputNames.data(), outputNames.size(), outputValues.items.data());
    // Removing the callback waits for one that is executing on another thread, so the run options
    // are no longer in use by it afterwards.
    onStop.reset();
    if (status != nullptr) {
        const std::string message = takeMessage(api, status);
        // A terminated run comes back as an ordinary failure status, so the token decides whether
        // it is reported as cancelled or failed.
        if (options.cancellation.stop_requested()) {
            throw MLModelError::cancelled(path);
        }
        throw MLModelError::predictionFailed(path, message);
    }

    MLDictionaryFeatureProvider result;
    std::map<std::string, std::shared_ptr<MLMultiArray>> newStates;
    for (std::size_t o = 0; o < outputNames.size(); ++o) {
        const std::string name = outputNames[o];
        std::shared_ptr<MLMultiArray> array = writtenInPlace[o];
        if (!array) {
            OrtValue* value = outputValues.items[o];
            OrtTensorTypeAndShapeInfo* info = nullptr;
            // The steps below form a chain: each runs only while no problem is recorded, so the
            // first message is the one reported and no later call works on a failed result.
            std::string problem = takeMessage(api, api.GetTensorTypeAndShape(value, &info));
            std::unique_ptr<OrtTensorTypeAndShapeInfo, void (*)(OrtTensorTypeAndShapeInfo*)> ownedInfo(
                info, api.ReleaseTensorTypeAndShapeInfo);
            int elementType = 0;
            std::size_t rank = 0;
            void* data = nullptr;
            if (problem.empty()) problem = takeMessage(api, api.GetTensorElementType(info, &elementType));
            if (problem.empty()) problem = takeMessage(api, api.GetDimensionsCount(info, &rank));
            std::vector<std::int64_t> shape(rank);
            if (problem.empty() && rank > 0) problem = takeMessage(api, api.GetDimensions(info, shape.data(), rank));
            if (problem.empty()) problem = takeMessage(api, api.GetTensorMutableData(value, &data));
            const auto dataType = dataTypeFromElement(elementType);
            if (!problem.empty() || !dataType) {
                throw MLModelError::predictionFailed(
                    path, problem.empty() ? "the output \"" + name + "\" came back with element type " +
                                                std::to_string(elementType)
                                          : problem);
            }
            const Api* apiPointer = &api;
            auto strides = MLMultiArray::contiguousStrides(shape);
            // Wraps the runtime's memory without copying. The deleter releases the runtime value
            // when the last user of the array lets go, so results can outlive this call.
            array = std::make_shared<MLMultiArray>(data, std::move(shape), *dataType, std::move(strides),
                                                   [apiPointer, value](void*) { apiPointer->ReleaseValue(value); });
            // Clearing the slot keeps the destructor of outputValues from releasing the value a
            // second time.
            outputValues.items[o] = nullptr; // now owned by the array
            if (const auto backing = backings.find(name); backing != backings.end()) {
                // This catches mismatches that could not be seen before the run, such as a backing
                // of [2, 8] for a declared [-1, 8] that produced [3, 8].
                if (backing->second->shape() != array->shape()) {
                    throw MLModelError::invalidInput(
                        path, "the array given for the output \"" + name + "\" has the shape " +
                                  MLMultiArray::shapeDescription(backing->second->shape()) + ", the output has " +
                                  MLMultiArray::shapeDescription(array->shape()) + ".");
                }
                // The backing could not be written directly, so the values are copied into it, and
                // the caller still gets its own array back.
                backing->second->copyValues(*array);
                array = backing->second;
            }
        }
        // Removing the four characters of "_out" gives the state name: "cache_out" becomes
        // "cache". The length test rules out a name that is nothing but the suffix.
        if (state != nullptr && name.size() > 4 && name.ends_with("_out") &&
            state->buffers_.contains(name.substr(0, name.size() - 4))) {
            newStates[name.substr(0, name.size() - 4)] = array;
            continue;
        }
        result.set(name, MLFeatureValue(array));
    }
    // The swap comes after every check that can throw, so a failed or cancelled run leaves the
    // current buffers in place and the next attempt starts from the same state.
    if (state != nullptr) {
        for (auto& [name, buffers] : state->buffers_) {
            std::swap(buffers.current, buffers.next);
        }
    }
    return result;
}

// The count and the lookup of every name together ensure that the state has no missing and no
// extra tensors.
bool MLModel::servesAsState(const MLState& state) const {
    // Another function of the same bundle, keeping exactly the same state tensors.
    if (state.bundlePath_ != url_.string() || state.buffers_.size() != description_.stateNames.size()) return false;
    const auto inputs = description_.inputDescriptionsByName();
    for (const auto& name : description_.stateNames) {
        const auto buffers = state.buffers_.find(name);
        if (buffers == state.buffers_.end()) return false;
        const MLMultiArrayConstraint& constraint = *inputs.at(name).multiArrayConstraint;
        // Only the current buffer is inspected; makeState creates both with the same type and
        // shape.
        const auto& tensor = *buffers->second.current;
        if (tensor.dataType() != constraint.dataType || tensor.shape() != concreteShape(constraint)) return false;
    }
    return true;
}

// Throws for a model without state inputs instead of returning an empty state.
std::unique_ptr<MLState> MLModel::makeState() const {
    if (description_.stateNames.empty()) {
        throw MLModelError::invalidArgument("The model at " + modelFile_.string() + " keeps no state.");
    }
    auto state = std::unique_ptr<MLState>(new MLState());
    state->modelPath_ = modelFile_.string();
    state->bundlePath_ = url_.string();
    state->names_ = description_.stateNames;
    const auto inputs = description_.inputDescriptionsByName();
    for (const auto& name : description_.stateNames) {
        const MLMultiArrayConstraint& constraint = *inputs.at(name).multiArrayConstraint;
        // Two separate allocations let a run read the old state while it writes the new one.
        // Dynamic dimensions are fixed at 1 here.
        state->buffers_[name] = {std::make_shared<MLMultiArray>(concreteShape(constraint), constraint.dataType),
                                 std::make_shared<MLMultiArray>(concreteShape(constraint), constraint.dataType)};
    }
    return state;
}

// Returns the live buffer, not a copy. After one successful run the same array becomes the buffer
// to write, and the run after that overwrites it, so callers that need the values longer must copy
// them.
std::shared_ptr<MLMultiArray> MLState::multiArray(const std::string& name) const {
    const auto found = buffers_.find(name);
    return found == buffers_.end() ? nullptr : found->second.current;
}

void MLState::reset() {
    for (auto& [name, buffers] : buffers_) {
        // Only the current buffer is cleared, since the other one is an output target and is not
        // read before a run has written it.
        buffers.current->fill(0);
    }
}

} // namespace platform
