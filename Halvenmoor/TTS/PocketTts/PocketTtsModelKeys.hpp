#pragma once
// Tensor names of the converted PocketTTS stage models, worked out from each model's
// description by shape: the per-layer cache and position outputs of the conditioning and
// flow-LM step models, and the audio output and state pairs of the streaming Mimi decoder.
// Nothing runs a model here.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
class MLModel;
struct MLModelDescription;
} // namespace platform

namespace halvenmoor {

struct PocketTtsLayerKeys {
    class DiscoveryError : public std::runtime_error {
    public:
        enum class Kind { shapeMismatch, positionMismatch, missingFlowLMOutputs };
        static DiscoveryError shapeMismatch(std::string modelName, int expectedLayers, int actualCaches);
        static DiscoveryError positionMismatch(std::string modelName, int cacheCount, int positionCount);
        static DiscoveryError missingFlowLMOutputs(std::string modelName, bool hasTransformer, bool hasEos);
        Kind kind() const { return kind_; }
        const std::string& modelName() const { return modelName_; }

    private:
        DiscoveryError(Kind kind, std::string modelName, const std::string& description);
        Kind kind_;
        std::string modelName_;
    };

    /// Per layer, layer 0 first: the cache outputs (combined [2, 1, 512, 16, 64] tensors, or the
    /// key caches in the split layout).
    std::vector<std::string> cacheKeys;
    /// Split layout only: the value-cache outputs.
    std::optional<std::vector<std::string>> vCacheKeys;
    std::vector<std::string> positionKeys;
    /// The flow-LM step's [1, 1, 1024] transformer output and [1, 1, 1] end-of-speech logit.
    std::optional<std::string> transformerOut;
    std::optional<std::string> eosLogit;

    bool operator==(const PocketTtsLayerKeys&) const = default;

    /// Combined-layout keys of a converted model, found by the exact shapes of its outputs.
    /// Throws DiscoveryError.
    static PocketTtsLayerKeys discover(const platform::MLModel& model, int layerCount, const std::string& modelName,
                                       bool requireFlowOutputs);
    static PocketTtsLayerKeys discover(const platform::MLModelDescription& description, int layerCount,
                                       const std::string& modelName, bool requireFlowOutputs);
    /// The fixed split-layout names of the Neural Engine variants: new_k_cache<i>, new_v_cache<i>,
    /// new_position<i>, and "transformer_out" and "is_eos" when asked for.
    static PocketTtsLayerKeys neuralEngineKeys(int layerCount, bool includeFlowOutputs);
};

struct PocketTtsMimiKeys {
    class DiscoveryError : public std::runtime_error {
    public:
        enum class Kind { unmatchedStateInput, missingAudioOutput };
        static DiscoveryError unmatchedStateInput(std::string name, std::vector<std::int64_t> shape);
        static DiscoveryError missingAudioOutput();
        Kind kind() const { return kind_; }
        const std::string& name() const { return name_; }

    private:
        DiscoveryError(Kind kind, std::string name, const std::string& description);
        Kind kind_;
        std::string name_;
    };

    struct StatePair {
        std::string input;
        std::string output;
        bool operator==(const StatePair&) const = default;
    };

    /// The [1, 1, 1920] output: one frame of samples.
    std::string audioOutput;
    /// For each recognised state input, in the order of mimiStateInputOrder(), the output that
    /// carries its next value.
    std::vector<StatePair> stateMapping;
    /// Every multi-array input except "latent", with its shape.
    std::map<std::string, std::vector<std::int64_t>> stateShapes;

    bool operator==(const PocketTtsMimiKeys&) const = default;

    /// Throws DiscoveryError.
    static PocketTtsMimiKeys discover(const platform::MLModel& model);
    static PocketTtsMimiKeys discover(const platform::MLModelDescription& description);
    /// The 24 state inputs of the streaming decoder, in matching order.
    static const std::vector<std::string>& mimiStateInputOrder();
};

} // namespace halvenmoor
