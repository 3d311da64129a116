/*
 * Turns text into audio samples by running the three NeuTTS models in turn. `synthesize` reads the
 * speaker reference, builds the prompt, has `generate` produce tokens, maps them to codec codes
 * and hands those to `decodeCodec`. Within `generate` the prefill model runs once,
 * `loadPrefillCache` copies its key-value cache into a new decode state, and then `sample` and the
 * decode model alternate, each drawn token producing the scores for the next. State and random
 * generator belong to one `generate` call, so a generation carries nothing over from an earlier
 * one.
 */
#include "Halvenmoor/TTS/NeuTts/NeuTtsSynthesizer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2NoiseSource.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "Platform/System/Uptime.hpp"

namespace halvenmoor {
namespace {

using NeuTtsArrayType = platform::MLMultiArrayDataType;

constexpr std::string_view neuTtsEndOfSpeech = "<|SPEECH_GENERATION_END|>";

// `sample` needs at least one slot, since it reads the smallest slot before filling any. The
// public entry points repeat this test so that a bad value fails before files are read or models
// run.
void requireNeuTtsTopK(std::int64_t topK) {
    if (topK < 1)
        throw std::invalid_argument("NeuTTS topK must be at least 1 (got " + std::to_string(topK) + ")");
}

/// A value written into a 32-bit model input; `what` names it in the refusal.
std::int32_t neuTtsInt32(std::int64_t value, const char* what, std::size_t index) {
    // A plain cast would wrap silently: 2147483648 would become a negative id, so it is refused
    // with its index.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument(std::string("NeuTTS ") + what + " " + std::to_string(value) + " at index " +
                                    std::to_string(index) + " does not fit a 32-bit model input");
    return static_cast<std::int32_t>(value);
}

// The element type has to stay int32, because callers write through `data<std::int32_t>()`.
std::shared_ptr<platform::MLMultiArray> neuTtsInt32Array(std::vector<std::int64_t> shape) {
    return std::make_shared<platform::MLMultiArray>(std::move(shape), NeuTtsArrayType::int32);
}

NeuTtsSynthesisError neuTtsUnexpectedType(const platform::MLMultiArray& array) {
    return NeuTtsSynthesisError::missingOutput("unexpected dataType " + std::to_string(platform::rawValue(array.dataType())));
}

/// The array's elements as floats when they are float32 in dense storage; otherwise converted.
struct NeuTtsFloatView {
    // Points either into the array or into `converted`. The array must therefore outlive the view,
    // and a copied view would still point at the storage of the one it was copied from.
    const float* data = nullptr;
    std::vector<float> converted;

    explicit NeuTtsFloatView(const platform::MLMultiArray& array) {
        if (array.dataType() == NeuTtsArrayType::float32 && array.isContiguous()) {
            data = array.data<float>();
        } else {
            converted = NeuTtsSynthesizer::floats(array);
            data = converted.data();
        }
    }
};

/// Writes `count` floats into a state buffer of half (or single) precision floats.
void writeNeuTtsStateBuffer(platform::MLState& state, const std::string& name, const float* source, std::size_t count) {
    const auto buffer = state.multiArray(name);
    // A larger buffer is accepted and its tail left untouched. It must be contiguous because the
    // values are written as one run from its start.
    const bool usable = buffer && buffer->isContiguous() && buffer->count() >= count &&
                        (buffer->dataType() == NeuTtsArrayType::float16 || buffer->dataType() == NeuTtsArrayType::float32);
    if (!usable) throw NeuTtsSynthesisError::missingOutput("decode state " + name);
    // `memcpy` requires a valid pointer even for zero bytes, so a buffer without one is left
    // alone.
    if (!buffer->dataPointer()) return;
    // Half-precision values are handled as their 16-bit patterns, hence the unsigned element type.
    if (buffer->dataType() == NeuTtsArrayType::float16)
        platform::dsp::convertToHalf(source, buffer->data<std::uint16_t>(), count);
    else
        std::memcpy(buffer->dataPointer(), source, count * sizeof(float));
}

} // namespace

NeuTtsSynthesizer::NeuTtsSynthesizer(NeuTtsModels models) : models_(std::move(models)) {}

NeuTtsSynthesisResult NeuTtsSynthesizer::synthesize(std::string_view text, std::string_view speaker, std::string_view emotion,
                                                    float temperature, std::int64_t topK, std::uint64_t seed) const {
    requireNeuTtsTopK(topK);
    const auto& speakers = NeuTtsConstants::speakers;
    if (std::find(speakers.begin(), speakers.end(), speaker) == speakers.end())
        throw NeuTtsPromptError::unknownSpeaker(std::string(speaker));
    const auto& tokenizer = *models_.tokenizer;
    const auto reference = NeuTtsPrompt::SpeakerReference::read(NeuTtsPrompt::speakerFile(models_.repoDir, speaker));
    const auto prompt = NeuTtsPrompt::build(tokenizer, text, reference.codes, reference.text, emotion);
    // Looked up before generation, so a tokenizer without the end marker fails before a model has
    // run.
    const auto endOfSpeech = NeuTtsPrompt::specialTokenId(neuTtsEndOfSpeech, tokenizer);

    auto generation = generate(prompt, endOfSpeech, temperature, topK, seed);
    const auto codes = NeuTtsPrompt::speechCodes(generation.tokens, tokenizer);
    // Tokens may have been generated without one of them lying in the speech range, so the codes
    // are tested and not the token list.
    if (codes.empty()) throw NeuTtsSynthesisError::noSpeechGenerated();

    NeuTtsSynthesisResult result;
    const auto codecClock = std::chrono::steady_clock::now();
    result.samples = decodeCodec(codes);
    result.codecSeconds = platform::secondsSince(codecClock);
    result.codeCount = static_cast<std::int64_t>(codes.size());
    result.prefillSeconds = generation.prefillSeconds;
    result.decodeSeconds = generation.decodeSeconds;
    // Counts each drawn token, including the end marker and ids that gave no code, so it can
    // exceed `codeCount`.
    result.generatedTokens = static_cast<std::int64_t>(generation.tokens.size());
    return result;
}

NeuTtsGeneration NeuTtsSynthesizer::generate(const std::vector<std::int64_t>& promptIds, std::int64_t endOfSpeechId,
                                             float temperature, std::int64_t topK, std::uint64_t seed) const {
    requireNeuTtsTopK(topK);
    const auto promptLength = static_cast<std::int64_t>(promptIds.size());
    // Repeats the limit that `build` enforces, because this method also takes ids from other
    // callers and writes them into an input of fixed length.
    if (promptLength > NeuTtsConstants::prefillLength)
        throw NeuTtsPromptError::promptTooLong(promptLength, NeuTtsConstants::prefillLength);
    NeuTtsGeneration generation;

    // Prefill over the whole prompt, zeros after it.
    const auto prefillClock = std::chrono::steady_clock::now();
    auto inputIds = neuTtsInt32Array({1, NeuTtsConstants::prefillLength});
    for (std::size_t index = 0; index < promptIds.size(); ++index)
        inputIds->data<std::int32_t>()[index] = neuTtsInt32(promptIds[index], "prompt id", index);
    auto inputLength = neuTtsInt32Array({1});
    // The cast cannot overflow, as the length was held to `prefillLength` above. The model gets
    // the length separately because padding zeros cannot be told from real ids.
    inputLength->data<std::int32_t>()[0] = static_cast<std::int32_t>(promptLength);
    platform::MLDictionaryFeatureProvider prefillInput;
    prefillInput.set("input_ids", platform::MLFeatureValue(inputIds));
    prefillInput.set("input_len", platform::MLFeatureValue(inputLength));
    auto prefillOutput = models_.prefill->prediction(prefillInput);
    auto logitsLast = prefillOutput.multiArray("logits_last");
    auto keys = prefillOutput.multiArray("kv_k");
    auto values = prefillOutput.multiArray("kv_v");
    if (!logitsLast || !keys || !values) throw NeuTtsSynthesisError::missingOutput("logits_last/kv_k/kv_v");
    generation.prefillSeconds = platform::secondsSince(prefillClock);

    // The decode model updates this state in place at each step, so a generation must start from a
    // new one.
    auto state = models_.decode->makeState();
    loadPrefillCache(*state, *keys, *values, models_.dimensions);
    // The cache now lives in the state, so the prefill's copies are let go before the long loop.
    // At production size the keys alone are 28 × 1,048,576 = 29,360,128 values. The output object
    // is cleared too, since it could otherwise keep the arrays alive.
    keys.reset();
    values.reset();
    prefillOutput = {};

    // Starts after the cache was copied, so the time for that copy is in neither the prefill nor
    // the decode figure.
    const auto decodeClock = std::chrono::steady_clock::now();
    // The prefill's scores for the end of the prompt serve the first draw; the decode model runs
    // only once a token has been chosen.
    auto logits = floats(*logitsLast);
    logitsLast.reset();
    auto stepToken = neuTtsInt32Array({1, 1});
    auto stepPosition = neuTtsInt32Array({1});
    platform::MLDictionaryFeatureProvider stepInput;
    // The loop rewrites the contents of these two arrays without setting the inputs again, so the
    // provider has to refer to the arrays themselves.
    stepInput.set("input_ids", platform::MLFeatureValue(stepToken));
    stepInput.set("cur_len", platform::MLFeatureValue(stepPosition));

    // Tokens are fed at positions P up to the second-to-last cache slot; the last is never written.
    const std::int64_t lastPosition = NeuTtsConstants::maxContext - 1;
    // A local copy that `sample` advances, so the same seed, inputs and model scores repeat the
    // same draws.
    std::uint64_t rng = seed;
    // With a context of 2048 and a prompt of 500 ids, positions run from 500 to 2046, which allows
    // at most 1547 tokens. Reaching the limit is no error; the tokens then simply end without an
    // end marker.
    for (auto position = promptLength; position < lastPosition; ++position) {
        // Were the minimum 50, the end marker would be barred for the first 50 draws and possible
        // from the 51st, when 50 tokens are already stored.
        const auto suppressed = static_cast<std::int64_t>(generation.tokens.size()) < NeuTtsConstants::minNewTokens
                                    ? std::optional<std::int64_t>(endOfSpeechId)
                                    : std::nullopt;
        const auto token = sample(logits, topK, suppressed, rng, temperature);
        // Stored before the end test, so the end marker is part of the returned tokens.
        generation.tokens.push_back(token);
        if (token == endOfSpeechId) break;
        stepToken->data<std::int32_t>()[0] = static_cast<std::int32_t>(token); // a logit index: fits
        stepPosition->data<std::int32_t>()[0] = static_cast<std::int32_t>(position);
        // Adds the token to the cache at the given position, so the steps must run in order
        // without gaps.
        const auto output = models_.decode->prediction(stepInput, *state);
        const auto stepLogits = output.multiArray("logits");
        if (!stepLogits) throw NeuTtsSynthesisError::missingOutput("logits");
        logits = floats(*stepLogits);
    }
    generation.decodeSeconds = platform::secondsSince(decodeClock);
    return generation;
}

std::vector<float> NeuTtsSynthesizer::decodeCodec(const std::vector<std::int64_t>& codes) const {
    if (codes.empty()) throw NeuTtsSynthesisError::noSpeechGenerated();
    // Codes beyond the cap are dropped from the end without an error, which shortens the audio.
    const auto count = std::min<std::size_t>(codes.size(), NeuTtsConstants::maxCodecCodes);
    auto input = neuTtsInt32Array({1, static_cast<std::int64_t>(count)});
    for (std::size_t index = 0; index < count; ++index)
        input->data<std::int32_t>()[index] = neuTtsInt32(codes[index], "code", index);
    platform::MLDictionaryFeatureProvider codecInput;
    codecInput.set("codes", platform::MLFeatureValue(input));
    const auto output = models_.codec->prediction(codecInput);
    const auto audio = output.multiArray("audio");
    if (!audio) throw NeuTtsSynthesisError::missingOutput("audio");
    return floats(*audio);
}

std::int64_t NeuTtsSynthesizer::sample(const std::vector<float>& logits, std::int64_t topK,
                                       std::optional<std::int64_t> suppressedToken, std::uint64_t& rng, float temperature) {
    requireNeuTtsTopK(topK);
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    // More slots than logits could never all be filled.
    const auto slotCount = static_cast<std::size_t>(std::min<std::int64_t>(topK, std::max<std::size_t>(logits.size(), 1)));
    // An id of -1 with a value of minus infinity marks an empty slot, so a logit of minus infinity
    // can never fill one.
    std::vector<std::int64_t> ids(slotCount, -1);
    std::vector<float> slotValues(slotCount, minusInfinity);

    // Unsorted top-k: a logit replaces the smallest slot when strictly greater (NaN never is);
    // among equal smallest slots the lowest index is replaced first.
    std::size_t smallest = 0;
    for (std::size_t id = 0; id < logits.size(); ++id) {
        if (suppressedToken && static_cast<std::int64_t>(id) == *suppressedToken) continue;
        const float logit = logits[id];
        if (!(logit > slotValues[smallest])) continue;
        // With topK 2 and logits 1, 3, 2: the 1 fills slot 0, the 3 fills slot 1, and the 2 then
        // replaces the 1, leaving ids 2 and 1. The smallest slot is searched again only after a
        // replacement.
        ids[smallest] = static_cast<std::int64_t>(id);
        slotValues[smallest] = logit;
        smallest = 0;
        for (std::size_t slot = 1; slot < slotCount; ++slot)
            if (slotValues[slot] < slotValues[smallest]) smallest = slot;
    }

    // Subtracting the largest value keeps finite exponents at or below zero, so `exp` stays
    // between 0 and 1 and cannot overflow; the best slot gets weight 1.
    const float largest = *std::max_element(slotValues.begin(), slotValues.end());
    // Zero, negative and NaN temperatures all end at the floor, where nearly the whole weight
    // falls on the largest logits.
    const float floored = temperature > 1e-6f ? temperature : 1e-6f;
    const float reciprocal = 1.0f / floored;
    std::vector<float> weights(slotCount, 0.0f);
    float sum = 0.0f;
    for (std::size_t slot = 0; slot < slotCount; ++slot) {
        // Values 2 and 3 at temperature 0.5 give exp(-2) ≈ 0.135 and 1, which become shares of
        // about 0.12 and 0.88. Empty slots keep weight 0; if all were empty, the subtraction would
        // yield NaN.
        if (slotValues[slot] != minusInfinity) weights[slot] = std::exp((slotValues[slot] - largest) * reciprocal);
        sum += weights[slot];
    }
    // Written as a negation so that a NaN sum enters too, as when the largest logit is infinite.
    // Slot 0 is the first to be filled, so an id below zero there means that no slot was.
    if (!(sum > 0.0f)) {
        if (ids[0] < 0)
            throw std::domain_error("NeuTTS sampling found no logit to draw from (every score is suppressed, "
                                    "not a number or minus infinity)");
        return ids[0];
    }
    for (auto& weight : weights) weight /= sum;

    const auto mixed = StyleTTS2NoiseSource::splitMix64(rng);
    // The top 53 bits scaled by 2^-53 give a double in [0, 1); rounding to float can still reach
    // 1.0, which the fallback after the loop covers.
    float remaining = static_cast<float>(static_cast<double>(mixed >> 11) * 0x1p-53);
    std::int64_t lastFilled = ids[0];
    for (std::size_t slot = 0; slot < slotCount; ++slot) {
        // With shares 0.12 and 0.88, a draw of 0.5 falls to 0.38 and then below zero, choosing
        // slot 1. Empty slots subtract nothing, so zero cannot first be reached at one.
        remaining -= weights[slot];
        if (ids[slot] >= 0) lastFilled = ids[slot];
        if (remaining <= 0.0f) return ids[slot];
    }
    // Rounding left a little over: the last slot that a logit filled.
    return lastFilled;
}

// The result is a copy in logical element order, so it stays valid after the array is released.
std::vector<float> NeuTtsSynthesizer::floats(const platform::MLMultiArray& array) {
    const auto type = array.dataType();
    if (type != NeuTtsArrayType::float16 && type != NeuTtsArrayType::float32) throw neuTtsUnexpectedType(array);
    std::vector<float> result(array.count());
    // Leaves before the copy, where an empty array might have no storage to point to.
    if (result.empty()) return result;
    if (!array.isContiguous()) {
        // Padded or broadcast storage holds no run of count elements: read element by element.
        for (std::size_t index = 0; index < result.size(); ++index) result[index] = array.value<float>(index);
    } else if (type == NeuTtsArrayType::float16) {
        platform::dsp::convertFromHalf(array.data<std::uint16_t>(), result.data(), result.size());
    } else {
        std::memcpy(result.data(), array.dataPointer(), result.size() * sizeof(float));
    }
    return result;
}

void NeuTtsSynthesizer::loadPrefillCache(platform::MLState& state, const platform::MLMultiArray& keys,
                                         const platform::MLMultiArray& values, const NeuTtsDimensions& dimensions) {
    const auto perLayer = static_cast<std::size_t>(dimensions.kvBufferElements);
    const auto needed = static_cast<std::size_t>(dimensions.layerCount) * perLayer;
    const std::pair<const platform::MLMultiArray*, const char*> caches[] = {{&keys, "kv_k"}, {&values, "kv_v"}};
    // Type and size of both caches are tested before the first write, so a bad array is refused
    // with the state unchanged. Extra elements are allowed and ignored.
    for (const auto& [cache, name] : caches) {
        if (cache->dataType() != NeuTtsArrayType::float16 && cache->dataType() != NeuTtsArrayType::float32)
            throw neuTtsUnexpectedType(*cache);
        if (cache->count() < needed)
            throw NeuTtsSynthesisError::missingOutput(std::string(name) + " (" + std::to_string(cache->count()) +
                                                      " values, expected " + std::to_string(needed) + ")");
    }
    // Made once for all layers, so a half-precision cache is converted a single time and then read
    // by offset.
    const NeuTtsFloatView keyFloats(keys);
    const NeuTtsFloatView valueFloats(values);
    for (std::int64_t layer = 0; layer < dimensions.layerCount; ++layer) {
        // Layers lie one after another: with 1,048,576 elements per layer, layer 2 starts at
        // element 2,097,152. Its number also forms the state names, such as kv_k_2 and kv_v_2.
        const auto offset = static_cast<std::size_t>(layer) * perLayer;
        const auto suffix = std::to_string(layer);
        writeNeuTtsStateBuffer(state, "kv_k_" + suffix, keyFloats.data + offset, perLayer);
        writeNeuTtsStateBuffer(state, "kv_v_" + suffix, valueFloats.data + offset, perLayer);
    }
}

} // namespace halvenmoor
