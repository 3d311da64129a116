#pragma once
// One NeuTTS request: the speaker's reference, the prompt, one prefill call of the language model
// over the whole prompt, the move of its key/value caches into the state of the stateful decode
// model, one decode call per token with top-k sampling until the end-of-speech marker or the end
// of the context, then the codec over the speech codes. The models are only read; the decode
// state, its two input arrays and the seeded generator belong to one call, so several calls may
// run at once.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Halvenmoor/TTS/NeuTts/NeuTtsConstants.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsModels.hpp"

namespace platform {
class MLMultiArray;
class MLState;
} // namespace platform

namespace halvenmoor {

struct NeuTtsSynthesisResult {
    /// The codec output, every element in order, at 24 kHz.
    std::vector<float> samples;
    /// Speech codes obtained from the generated tokens, counted before the codec's cap.
    std::int64_t codeCount = 0;
    double prefillSeconds = 0;
    double decodeSeconds = 0;
    /// Every drawn token, the end-of-speech marker included when it was drawn.
    std::int64_t generatedTokens = 0;
    double codecSeconds = 0;

    bool operator==(const NeuTtsSynthesisResult&) const = default;
};

/// What the language model wrote for one prompt.
struct NeuTtsGeneration {
    /// Every drawn token in order; the end-of-speech marker is last when it was drawn.
    std::vector<std::int64_t> tokens;
    double prefillSeconds = 0;
    double decodeSeconds = 0;

    bool operator==(const NeuTtsGeneration&) const = default;
};

class NeuTtsSynthesizer {
public:
    using SynthesisError = NeuTtsSynthesisError;

    explicit NeuTtsSynthesizer(NeuTtsModels models);

    const NeuTtsModels& models() const { return models_; }

    /// Speaks `text` in the voice of `speaker` with `emotion`; `seed` fixes every draw.
    /// Throws std::invalid_argument for a `topK` below 1 (before anything is read or run) and for
    /// a prompt id or code that does not fit a 32-bit model input; NeuTtsPromptError for an
    /// unknown speaker and the prompt builder's refusals; NeuTtsSynthesisError for a missing or
    /// mistyped model output and when no speech token was drawn. File, JSON and model errors pass
    /// through.
    NeuTtsSynthesisResult synthesize(std::string_view text, std::string_view speaker = NeuTtsConstants::defaultSpeaker,
                                     std::string_view emotion = NeuTtsConstants::defaultEmotion,
                                     float temperature = NeuTtsConstants::temperature,
                                     std::int64_t topK = NeuTtsConstants::topK, std::uint64_t seed = 0) const;

    /// The language model alone: the prefill over `promptIds` (at most the prefill window), the
    /// cache transfer, then one draw and one decode call per token until `endOfSpeechId` is drawn
    /// or the position reaches the last cache slot. The end-of-speech marker cannot be drawn
    /// before `NeuTtsConstants::minNewTokens` tokens. Throws as `synthesize` does.
    NeuTtsGeneration generate(const std::vector<std::int64_t>& promptIds, std::int64_t endOfSpeechId, float temperature,
                              std::int64_t topK, std::uint64_t seed) const;

    /// The codec over the first `NeuTtsConstants::maxCodecCodes` codes: the samples as the model
    /// gives them. Throws noSpeechGenerated for no codes, std::invalid_argument for a code
    /// outside the 32-bit range, missingOutput("audio") and the conversion's errors.
    std::vector<float> decodeCodec(const std::vector<std::int64_t>& codes) const;

    /// One top-k draw from `logits` (element index = token id), `suppressedToken` excluded.
    /// `rng` is the SplitMix64 state, advanced by one step unless the weights sum to zero or not
    /// a number, in which case the first slot's id is returned without a draw. Only ids that a
    /// logit filled are returned, also when `topK` exceeds the vocabulary. Throws
    /// std::invalid_argument for a `topK` below 1, std::domain_error when no logit can be drawn
    /// (none, or every one suppressed, not a number or minus infinity).
    static std::int64_t sample(const std::vector<float>& logits, std::int64_t topK,
                               std::optional<std::int64_t> suppressedToken, std::uint64_t& rng, float temperature);

    /// A float16 or float32 array's elements as floats, in storage order. Throws
    /// missingOutput("unexpected dataType <code>") for any other element type.
    static std::vector<float> floats(const platform::MLMultiArray& array);

    /// Writes layer l's block of the prefill's "kv_k" and "kv_v" (`dimensions.kvBufferElements`
    /// values each, layer after layer) into the state buffers "kv_k_<l>" and "kv_v_<l>",
    /// converted to the buffers' half floats. A buffer without storage is left untouched.
    /// Throws missingOutput when a cache holds fewer values than the layers need or has an
    /// unsupported type, or when a state buffer is missing or too small.
    static void loadPrefillCache(platform::MLState& state, const platform::MLMultiArray& keys,
                                 const platform::MLMultiArray& values, const NeuTtsDimensions& dimensions);

private:
    NeuTtsModels models_;
};

} // namespace halvenmoor
