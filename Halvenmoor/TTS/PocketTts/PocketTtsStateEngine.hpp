#pragma once
// The stateful PocketTTS transformer ("pocket_state", the ane-state placement): one bundle with a
// "prefill" and a "generate" function sharing one state that keeps every layer's key and value
// cache ("k_cache<i>", "v_cache<i>", 524288 float16 values each). The engine conditions the
// state, runs generation steps (the flow decoder runs inside the model) and moves the state in
// and out as half-precision snapshots, which hold a conditioned voice between chunks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
class MLModel;
class MLState;
class MLMultiArray;
} // namespace platform

namespace halvenmoor {

struct PocketTtsVoiceCacheSnapshot;

struct PocketTtsStateModels {
    std::shared_ptr<platform::MLModel> prefill;
    std::shared_ptr<platform::MLModel> generate;
};

class PocketTtsStateEngine {
public:
    /// Values in one state tensor: 512 positions × 1024.
    static constexpr std::size_t stateTensorCount = 512 * 1024;

    class StateError : public std::runtime_error {
    public:
        enum class Kind { stateBufferMismatch, unsupportedStateLayout, missingOutput };
        static StateError stateBufferMismatch(std::string name, std::size_t expected, std::size_t actual);
        static StateError unsupportedStateLayout(std::string name);
        static StateError missingOutput(std::string name);
        Kind kind() const { return kind_; }
        const std::string& name() const { return name_; }
        std::size_t expected() const { return expected_; }
        std::size_t actual() const { return actual_; }

    private:
        StateError(Kind kind, std::string name, std::size_t expected, std::size_t actual, const std::string& text);
        Kind kind_;
        std::string name_;
        std::size_t expected_ = 0;
        std::size_t actual_ = 0;
    };

    struct Fp16Snapshot {
        /// Per layer, the bit patterns of "k_cache<i>" and "v_cache<i>" in row-major order.
        std::vector<std::vector<std::uint16_t>> kBuffers;
        std::vector<std::vector<std::uint16_t>> vBuffers;
        float position = 0;
        bool operator==(const Fp16Snapshot&) const = default;

        /// A stored voice's cache as a snapshot at layer 0's offset. Throws processingFailed
        /// for a voice that does not fit the model.
        static Fp16Snapshot fromVoiceSnapshot(const PocketTtsVoiceCacheSnapshot& voice, int layerCount);
    };

    struct GenerateResult {
        std::vector<float> latent;
        float eosValue = 0;
    };

    /// A fresh state made by the "generate" function, at position 0.
    PocketTtsStateEngine(PocketTtsStateModels models, int layers);
    ~PocketTtsStateEngine();
    PocketTtsStateEngine(const PocketTtsStateEngine&) = delete;
    PocketTtsStateEngine& operator=(const PocketTtsStateEngine&) = delete;

    float position() const;
    /// All state tensors zero, position 0. Throws StateError.
    void reset();
    /// The snapshot's buffers into the state and its position. Throws StateError.
    void restore(const Fp16Snapshot& snapshot);
    /// Throws StateError.
    Fp16Snapshot snapshot() const;
    /// Conditions `count` vectors of 1024 floats in blocks of up to 256; the position advances.
    void prefill(const std::vector<float>& embeddings, int count);
    /// One step from the previous latent and the noise (32 values each): the new latent and the
    /// end-of-speech value; the position advances by 1.
    GenerateResult generate(const std::vector<float>& sequence, const std::vector<float>& latentInit);

private:
    void writeStateBuffer(const std::vector<std::uint16_t>& buffer, const std::string& name);
    std::vector<std::uint16_t> readStateBuffer(const std::string& name) const;

    PocketTtsStateModels models_;
    std::unique_ptr<platform::MLState> state_;
    int layers_;
    float position_ = 0;
    mutable std::mutex mutex_;
};

} // namespace halvenmoor
