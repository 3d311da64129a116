#pragma once
// One multilingual Chatterbox synthesis: text to grapheme tokens, the T3 prefill, the transfer
// of its key/value caches into the decode model's state, the guided decode loop steered by the
// alignment analyzer, then the flow and vocoder stages. Every call starts from scratch; the
// seed makes it reproducible.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxConstants.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxModels.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxStages.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"

namespace platform {
class MLModel;
class MLMultiArray;
class MLState;
} // namespace platform

namespace halvenmoor {

struct ChatterboxSynthesisResult {
    /// 24 kHz samples.
    std::vector<float> samples;
    /// Speech tokens handed to the flow stage.
    std::int64_t speechTokenCount = 0;
    double prefillSeconds = 0;
    double decodeSeconds = 0;
    /// Tokens sampled, the stop token included.
    std::int64_t decodeSteps = 0;
    double flowSeconds = 0;
    double vocoderSeconds = 0;
};

class ChatterboxSynthesizer {
public:
    explicit ChatterboxSynthesizer(ChatterboxModels models);

    /// Throws ChatterboxError (unsupportedLanguage, textTooLong, generationTooLong,
    /// processingFailed); model and array errors pass through.
    ChatterboxSynthesisResult synthesize(std::string_view text, std::string_view language = ChatterboxConstants::defaultLanguage,
                                         float cfgWeight = ChatterboxConstants::cfgWeight,
                                         float temperature = ChatterboxConstants::temperature,
                                         float repetitionPenalty = ChatterboxConstants::repetitionPenalty,
                                         float minP = ChatterboxConstants::minP, float topP = ChatterboxConstants::topP,
                                         std::uint64_t seed = 0) const;

    const ChatterboxModels& models() const { return models_; }

private:
    ChatterboxModels models_;
};

namespace chatterbox_internal {

/// Writes layer i's block of the prefill's "kv_k" and "kv_v" (`valuesPerLayer` values each)
/// into the state buffers "kv_k_<i>" and "kv_v_<i>" as half floats, one layer at a time, without
/// a float copy of the whole caches. Throws processingFailed when an output holds fewer than
/// `layers` blocks or a state buffer is missing.
void transferChatterboxCaches(platform::MLState& state, const platform::MLMultiArray& keys,
                              const platform::MLMultiArray& values, std::int64_t layers, std::int64_t valuesPerLayer);

/// Seconds since a steady-clock point, for the stage timings.
class ChatterboxStopwatch {
public:
    ChatterboxStopwatch();
    double seconds() const;

private:
    std::int64_t start_;
};

/// A one-element int32 array.
std::shared_ptr<platform::MLMultiArray> chatterboxInt32Scalar(std::int64_t value);
/// The array's values as floats; throws processingFailed naming `name` when fewer than `least`.
std::vector<float> requireChatterboxFloats(const std::shared_ptr<platform::MLMultiArray>& array, std::size_t least,
                                           const char* name);

/// The prefill's outputs the decode loop reads, and the decode model's state holding its caches.
struct ChatterboxPrefill {
    std::shared_ptr<platform::MLMultiArray> logits;
    /// "align_attn", when asked for.
    std::shared_ptr<platform::MLMultiArray> alignment;
    std::unique_ptr<platform::MLState> state;
};
/// Runs the prefill (its seconds go to `result`), checks its outputs ("prefill outputs missing")
/// and moves its key/value caches into a fresh decode state; the caches are let go at once.
ChatterboxPrefill runChatterboxPrefill(const platform::MLModel& prefill, const platform::MLModel& decode,
                                       const platform::MLDictionaryFeatureProvider& input, bool withAlignment,
                                       std::int64_t layers, std::int64_t valuesPerLayer, ChatterboxSynthesisResult& result);

/// The decode step's inputs: "inputs_embeds" [rows, 1, hidden] and "cur_len", filled in place
/// before each step.
struct ChatterboxStepInputs {
    std::shared_ptr<platform::MLMultiArray> embeds;
    std::shared_ptr<platform::MLMultiArray> currentLength;
    platform::MLDictionaryFeatureProvider features;
};
ChatterboxStepInputs makeChatterboxStepInputs(std::int64_t rows, std::int64_t hidden);

/// The flow and vocoder stages on the generated tokens: the samples, the stages' seconds and the
/// token count go to `result`.
void renderChatterboxSpeech(const platform::MLModel& flow, const platform::MLModel& vocoder,
                            const std::vector<std::int64_t>& speechTokens, const ChatterboxTables::Voice& voice,
                            ChatterboxRandom& random, ChatterboxStageBuckets buckets, ChatterboxSynthesisResult& result);

} // namespace chatterbox_internal
} // namespace halvenmoor
