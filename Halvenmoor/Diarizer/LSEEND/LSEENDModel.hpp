#pragma once
// The LS-EEND end-to-end streaming diarization network and what sits directly around it: its
// configuration (read from the model file's own metadata), the six recurrent state tensors
// carried from chunk to chunk, the reusable input that presents one chunk and receives its
// outputs, loading (with download) and prediction.
//
// The state is updated in place from the caller's point of view: every state output is bound to
// a second buffer of the same shape, and the two buffers swap after each prediction, so the
// state the next chunk reads is the one the model just wrote, without copies.

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Platform/ML/MLModel.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvenmoor {

class LSEENDError : public std::runtime_error {
public:
    enum class Kind { initializationFailed, inferenceFailed, invalidInputSize, notInitialized };

    static LSEENDError initializationFailed(const std::string& message);
    static LSEENDError inferenceFailed(const std::string& message);
    static LSEENDError invalidInputSize(const std::string& message);
    static LSEENDError notInitialized();

    Kind kind() const { return kind_; }
    /// The case's text (empty for notInitialized).
    const std::string& message() const { return message_; }

private:
    LSEENDError(Kind kind, std::string message, const std::string& description);
    Kind kind_;
    std::string message_;
};

/// The model's own configuration, stored as JSON under "config" in the model file's metadata.
struct LSEENDMetadata {
    /// A configuration text that cannot be decoded: not JSON, a required key missing, or a value
    /// of the wrong type.
    class DecodingError : public std::runtime_error {
    public:
        enum class Kind { dataCorrupted, keyNotFound, typeMismatch };
        DecodingError(Kind kind, std::string key, const std::string& description);
        Kind kind() const { return kind_; }
        /// The field concerned (empty for dataCorrupted).
        const std::string& key() const { return key_; }

    private:
        Kind kind_;
        std::string key_;
    };

    std::int64_t chunkSize = 0;
    float frameDurationSeconds = 0;
    std::int64_t maxSpeakers = 0;
    std::int64_t sampleRate = 0;
    std::int64_t maxNspks = 0;
    std::int64_t hopLength = 0;
    std::int64_t winLength = 0;
    std::int64_t nMels = 0;
    std::int64_t contextSize = 0;
    std::int64_t subsampling = 0;
    std::int64_t convDelay = 0;
    std::int64_t nUnits = 0;
    std::int64_t nHeads = 0;
    std::int64_t encNLayers = 0;
    std::int64_t decNLayers = 0;
    std::int64_t convKernelSize = 0;

    /// The smallest power of two not below winLength.
    std::int64_t nFFT() const;
    /// Mel frames of one padded chunk: (chunkSize − 1) × subsampling + 2 × contextSize + 1.
    std::int64_t melFrames() const;
    std::int64_t headDim() const;

    /// Decodes the JSON text; snake-case keys ("enc_n_layers") match their camel-case fields.
    /// All sixteen fields are required. Throws DecodingError.
    static LSEENDMetadata fromJSON(const std::string& text);
    /// Keys are the field names.
    std::string toJSON() const;

    bool operator==(const LSEENDMetadata&) const = default;
};

/// The six recurrent state tensors. Move-only; copy() makes a deep copy.
class LSEENDState {
public:
    using Array = std::shared_ptr<platform::MLMultiArray>;

    /// Six zeroed aligned arrays of the shapes the configuration gives.
    explicit LSEENDState(const LSEENDMetadata& metadata);
    LSEENDState(Array encRetKv, Array encRetScale, Array encConvCache, Array cnnWindow, Array decRetKv,
                Array decRetScale);
    LSEENDState(LSEENDState&&) noexcept = default;
    LSEENDState& operator=(LSEENDState&&) noexcept = default;
    LSEENDState(const LSEENDState&) = delete;
    LSEENDState& operator=(const LSEENDState&) = delete;

    /// A new state with storage of its own and the same values.
    LSEENDState copy() const;
    /// Copies the values into another state of the same shapes, without allocating.
    void copy(LSEENDState& to) const;
    void reset();

    Array encRetKv;
    Array encRetScale;
    Array encConvCache;
    Array cnnWindow;
    Array decRetKv;
    Array decRetScale;

    /// The six arrays in the order of the fields.
    std::array<Array, 6> arrays() const;
    /// The model's input names, in the order of the fields ("enc_kv" …).
    static const std::array<std::string, 6>& inputNames();
    /// The model's output names, in the same order ("enc_kv_new" …).
    static const std::array<std::string, 6>& outputNames();
};

/// The reusable input of one model: the chunk's features and decoder mask, the state, and the
/// arrays the outputs are written into.
class LSEENDInput : public platform::MLFeatureProvider {
public:
    /// Takes the given state or makes a zeroed one.
    explicit LSEENDInput(const LSEENDMetadata& metadata, std::optional<LSEENDState> state = std::nullopt);

    const LSEENDState& state() const { return state_; }
    /// Replaces the state (a saved copy, for instance) and rebinds the state outputs.
    void setState(LSEENDState state);
    /// Sets the six state arrays to zero.
    void resetState();

    /// [1, melFrames, nMels], input "features".
    const std::shared_ptr<platform::MLMultiArray>& melFeatures() const { return melFeatures_; }
    /// [chunkSize], input "valid_mask".
    const std::shared_ptr<platform::MLMultiArray>& decoderMask() const { return decoderMask_; }
    /// [1, chunkSize, maxSpeakers], output "probs".
    const std::shared_ptr<platform::MLMultiArray>& outputProbs() const { return outputProbs_; }
    const platform::MLPredictionOptions& predictionOptions() const { return predictionOptions_; }

    /// Leading output frames of the next prediction that are discarded.
    std::int64_t warmupFrames = 0;

    /// Copies the mask, then the features; each must have exactly its array's element count,
    /// else LSEENDError (invalidInputSize). Without a warm-up count, the mask's zeros are counted.
    void loadInputs(std::span<const float> melFeatures, std::span<const float> decoderMask,
                    std::optional<std::int64_t> warmupFrames = std::nullopt);

    std::set<std::string> featureNames() const override;
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;

private:
    friend class LSEENDModel;
    void bindOutputBackings();
    /// After a prediction: the buffers the model wrote become the state.
    void adoptWrittenState();

    LSEENDState state_;
    /// The buffers the next prediction writes the new state into.
    LSEENDState spare_;
    std::shared_ptr<platform::MLMultiArray> melFeatures_;
    std::shared_ptr<platform::MLMultiArray> decoderMask_;
    std::shared_ptr<platform::MLMultiArray> outputProbs_;
    platform::MLPredictionOptions predictionOptions_;
};

class LSEENDModel {
public:
    /// Loads the variant and step from `cacheDirectory` (default: the library's models folder),
    /// downloading the model's folder first when it is not there. Throws LSEENDError, the
    /// download's errors and the model layer's errors.
    static std::shared_ptr<LSEENDModel> loadFromHuggingFace(
        ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
        const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
        platform::MLComputeUnits computeUnits = platform::MLComputeUnits::cpuOnly,
        const DownloadProgressHandler& progressHandler = nullptr);

    /// Loads a compiled model and reads its configuration. Throws LSEENDError
    /// (initializationFailed without "config"), LSEENDMetadata::DecodingError and the model
    /// layer's errors.
    LSEENDModel(const std::filesystem::path& modelURL, platform::MLComputeUnits computeUnits);
    LSEENDModel(const LSEENDModel&) = delete;
    LSEENDModel& operator=(const LSEENDModel&) = delete;

    const LSEENDMetadata& metadata() const { return metadata_; }
    const platform::MLModel& model() const { return *model_; }

    /// Runs one chunk; the state advances in the input. Returns (chunkSize − warmupFrames) ×
    /// maxSpeakers probabilities, frame-major. Predictions on one model never overlap.
    std::vector<float> predict(LSEENDInput& input) const;

private:
    LSEENDMetadata metadata_;
    std::shared_ptr<platform::MLModel> model_;
    mutable std::mutex lock_;
};

} // namespace halvenmoor
