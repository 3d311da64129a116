/*
 * Turns text into speech samples by filling a two-row prompt, running the prefill, and then
 * sampling one speech token at a time from the decode model until a stop token or a length limit.
 * The prefill's caches are copied into the decode state first, since each decode step feeds in
 * just one new position and depends on the state for everything earlier. Row 0 sees the text and
 * row 1 does not; their logits are blended before each draw. The collected tokens then go through
 * the flow and vocoder with the same generator that drew them, so the order of these stages is
 * part of what a seed reproduces.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSynthesizer.hpp"

#include <chrono>
#include <cstring>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxAlignmentAnalyzer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSampling.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxStages.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTokenizer.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace chatterbox_internal {

// Keeps the raw tick count of the steady clock, which wall-clock changes do not affect; seconds()
// turns the difference back into the clock's own duration before converting it.
ChatterboxStopwatch::ChatterboxStopwatch()
    : start_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

double ChatterboxStopwatch::seconds() const {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::chrono::duration<double>(std::chrono::steady_clock::duration(now - start_)).count();
}

namespace {

/// Writes one layer's block of a cache output into a state buffer.
void writeChatterboxLayer(platform::MLState& state, const std::string& name, const platform::MLMultiArray& cache,
                          const std::vector<float>* converted, std::size_t offset, std::size_t count) {
    // Looked up before any copying, so a missing buffer is reported by name.
    const auto buffer = state.multiArray(name);
    if (!buffer) throw ChatterboxError::processingFailed("decode state has no buffer " + name);
    // `converted` is set when the cache could not be read directly; otherwise the cache's own
    // storage is used according to its type. `offset` counts elements, not bytes, in each case.
    if (converted) {
        chatterboxWriteFloat16(*buffer, converted->data() + offset, count);
    } else if (cache.dataType() == platform::MLMultiArrayDataType::float32) {
        chatterboxWriteFloat16(*buffer, cache.data<float>() + offset, count);
    } else {
        // Half floats already: copied as they are, with the same capacity check.
        if (buffer->dataType() != platform::MLMultiArrayDataType::float16 || count > buffer->count())
            chatterboxWriteFloat16(*buffer, nullptr, count); // throws the writer's error
        if (buffer->dataPointer())
            std::memcpy(buffer->dataPointer(), cache.data<std::uint16_t>() + offset, count * sizeof(std::uint16_t));
    }
}

} // namespace

// Both caches are measured before the first write, so one that is too short leaves the state
// untouched. Layers lie one after another: with 1000 values per layer, layer 2 starts at offset
// 2000, and 30 layers need at least 30000 values.
void transferChatterboxCaches(platform::MLState& state, const platform::MLMultiArray& keys,
                              const platform::MLMultiArray& values, std::int64_t layers, std::int64_t valuesPerLayer) {
    const auto perLayer = static_cast<std::size_t>(valuesPerLayer);
    const auto needed = static_cast<std::size_t>(layers) * perLayer;
    for (const auto* cache : {&keys, &values})
        if (cache->count() < needed)
            throw ChatterboxError::processingFailed("prefill cache holds " + std::to_string(cache->count()) +
                                                    " values, expected " + std::to_string(needed));
    // Dense float arrays are converted layer by layer from their own storage; anything else is
    // read through the checked reader (which refuses unsupported types and strides).
    const auto dense = [](const platform::MLMultiArray& array) {
        // Contiguity matters because the layer writer finds a block by plain pointer offset, which
        // would pick wrong values from an array with gaps.
        return array.isContiguous() && (array.dataType() == platform::MLMultiArrayDataType::float32 ||
                                        array.dataType() == platform::MLMultiArrayDataType::float16);
    };
    std::vector<float> keyFloats;
    std::vector<float> valueFloats;
    // The float copies stay empty for dense arrays; the loop below then passes null, which selects
    // the direct route.
    if (!dense(keys)) keyFloats = chatterboxReadFloats(keys);
    if (!dense(values)) valueFloats = chatterboxReadFloats(values);
    for (std::int64_t layer = 0; layer < layers; ++layer) {
        const auto offset = static_cast<std::size_t>(layer) * perLayer;
        const auto suffix = std::to_string(layer);
        writeChatterboxLayer(state, "kv_k_" + suffix, keys, dense(keys) ? nullptr : &keyFloats, offset, perLayer);
        writeChatterboxLayer(state, "kv_v_" + suffix, values, dense(values) ? nullptr : &valueFloats, offset, perLayer);
    }
}

std::shared_ptr<platform::MLMultiArray> chatterboxInt32Scalar(std::int64_t value) {
    auto array = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1}, platform::MLMultiArrayDataType::int32);
    array->data<std::int32_t>()[0] = static_cast<std::int32_t>(value);
    return array;
}

// The array must not be null, so callers check the model output first. A longer array is accepted
// and returned whole; the minimum lets callers index up to `least` - 1 without further checks.
std::vector<float> requireChatterboxFloats(const std::shared_ptr<platform::MLMultiArray>& array, std::size_t least,
                                           const char* name) {
    auto values = chatterboxReadFloats(*array);
    if (values.size() < least)
        throw ChatterboxError::processingFailed(std::string(name) + " holds " + std::to_string(values.size()) +
                                                " values, expected " + std::to_string(least));
    return values;
}

// A missing alignment is an error only when it was asked for; otherwise that field stays null.
ChatterboxPrefill runChatterboxPrefill(const platform::MLModel& prefill, const platform::MLModel& decode,
                                       const platform::MLDictionaryFeatureProvider& input, bool withAlignment,
                                       std::int64_t layers, std::int64_t valuesPerLayer, ChatterboxSynthesisResult& result) {
    ChatterboxStopwatch prefillClock;
    ChatterboxPrefill made;
    std::shared_ptr<platform::MLMultiArray> keys;
    std::shared_ptr<platform::MLMultiArray> values;
    {
        // The block ends the life of the prediction result early, leaving just the arrays picked
        // out of it. The key and value caches are locals, so they are released on return while the
        // logits and alignment move on to the caller.
        const auto output = prefill.prediction(input);
        made.logits = output.multiArray("logits");
        if (withAlignment) made.alignment = output.multiArray("align_attn");
        keys = output.multiArray("kv_k");
        values = output.multiArray("kv_v");
    }
    if (!made.logits || (withAlignment && !made.alignment) || !keys || !values)
        throw ChatterboxError::processingFailed("prefill outputs missing");
    // Taken before the state is made, so the cache transfer is not counted as prefill time.
    result.prefillSeconds = prefillClock.seconds();
    made.state = decode.makeState();
    transferChatterboxCaches(*made.state, *keys, *values, layers, valuesPerLayer);
    return made;
}

// The feature set is built once around these two arrays, and the decode loop overwrites their
// contents before each step. Replacing an array pointer instead would leave the features holding
// the old one.
ChatterboxStepInputs makeChatterboxStepInputs(std::int64_t rows, std::int64_t hidden) {
    ChatterboxStepInputs inputs;
    inputs.embeds = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{rows, 1, hidden},
                                                             platform::MLMultiArrayDataType::float32);
    inputs.currentLength = chatterboxInt32Scalar(0);
    inputs.features.set("inputs_embeds", platform::MLFeatureValue(inputs.embeds));
    inputs.features.set("cur_len", platform::MLFeatureValue(inputs.currentLength));
    return inputs;
}

// The flow must come first: its mel feeds the vocoder, and its draws advance the shared generator.
// Each timing includes building that stage's inputs.
void renderChatterboxSpeech(const platform::MLModel& flow, const platform::MLModel& vocoder,
                            const std::vector<std::int64_t>& speechTokens, const ChatterboxTables::Voice& voice,
                            ChatterboxRandom& random, ChatterboxStageBuckets buckets, ChatterboxSynthesisResult& result) {
    const auto promptCount = static_cast<std::int64_t>(voice.promptTokens.size());
    const auto count = static_cast<std::int64_t>(speechTokens.size());
    ChatterboxStopwatch flowClock;
    const auto mel = chatterboxRunFlow(flow, speechTokens, voice, random, buckets);
    result.flowSeconds = flowClock.seconds();
    ChatterboxStopwatch vocoderClock;
    result.samples = chatterboxRunVocoder(vocoder, *mel, promptCount, count, random, buckets);
    result.vocoderSeconds = vocoderClock.seconds();
    result.speechTokenCount = count;
}

} // namespace chatterbox_internal

// The bundle must hold the tables, voice, tokenizer and all four models, since synthesize
// dereferences them directly.
ChatterboxSynthesizer::ChatterboxSynthesizer(ChatterboxModels models) : models_(std::move(models)) {}

ChatterboxSynthesisResult ChatterboxSynthesizer::synthesize(std::string_view text, std::string_view language, float cfgWeight,
                                                            float temperature, float repetitionPenalty, float minP,
                                                            float topP, std::uint64_t seed) const {
    namespace C = ChatterboxConstants;
    using namespace chatterbox_internal;
    const auto& sizes = models_.dimensions;
    const auto& tables = *models_.tables;
    const auto& voice = *models_.voice;
    const auto hidden = static_cast<std::size_t>(sizes.hiddenSize);
    const auto vocab = static_cast<std::size_t>(C::outputVocabSize);

    // Lowercased first, so "EN" and "en" are treated alike and the error carries the lowercase
    // form.
    const auto code = platform::lowercased(language);
    if (!C::isSupportedLanguage(code)) throw ChatterboxError::unsupportedLanguage(code);
    auto textTokens = models_.tokenizer->encode(ChatterboxTokenizer::normalizePunctuation(text), code);
    textTokens.insert(textTokens.begin(), C::startTextToken);
    textTokens.push_back(C::stopTextToken);
    const auto C_ = voice.condEmb.rows;
    const auto T = static_cast<std::int64_t>(textTokens.size());
    // Conditioning rows, text tokens with their start and stop markers, and two speech start
    // slots. With 30 conditioning rows and 10 tokens, L = 42, text fills positions 30 to 39 and
    // the start slots are 40 and 41.
    const auto L = C_ + T + 2;
    if (L > sizes.prefillLength) throw ChatterboxError::textTooLong(T, sizes.prefillLength - C_ - 2);

    // Prefill input: conditional row 0, unconditional row 1 (text blanked, positions kept).
    using Type = platform::MLMultiArrayDataType;
    auto embeds = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{2, sizes.prefillLength, sizes.hiddenSize},
                                                           Type::float32);
    const auto rowStride = static_cast<std::size_t>(sizes.prefillLength) * hidden;
    for (std::size_t batch = 0; batch < 2; ++batch) {
        float* row = embeds->data<float>() + batch * rowStride;
        // Copied whole into both rows; the text offsets below hold only if each conditioning row
        // is `hidden` wide.
        std::copy(voice.condEmb.values.begin(), voice.condEmb.values.end(), row);
        for (std::int64_t k = 0; k < T; ++k) {
            float* position = row + static_cast<std::size_t>(C_ + k) * hidden;
            const float* textPosition = tables.textPos.row(k);
            if (batch == 0)
                platform::dsp::add(tables.textEmb.row(textTokens[static_cast<std::size_t>(k)]), textPosition, position, hidden);
            else
                std::copy_n(textPosition, hidden, position);
        }
        // Both slots get the same vector at speech position 0, so the first sampled token takes
        // position 1 in the decode loop.
        for (std::int64_t extra = 0; extra < 2; ++extra)
            platform::dsp::add(tables.speechEmb.row(C::startSpeechToken), tables.speechPos.row(0),
                               row + static_cast<std::size_t>(C_ + T + extra) * hidden, hidden);
    }
    platform::MLDictionaryFeatureProvider prefillInput;
    prefillInput.set("inputs_embeds", platform::MLFeatureValue(embeds));
    // Positions from L on are not filled here, so the model needs the real length.
    prefillInput.set("input_len", platform::MLFeatureValue(chatterboxInt32Scalar(L)));

    ChatterboxSynthesisResult result;
    auto [prefillLogits, prefillAlign, state] = runChatterboxPrefill(
        *models_.prefill, *models_.decode, prefillInput, true, sizes.layerCount, sizes.cacheValuesPerLayer(), result);
    ChatterboxStopwatch decodeClock;

    const auto context = static_cast<std::size_t>(sizes.maxContext);
    // Receives the text's span as a half-open range of prompt positions, 30 to 40 in the example
    // above.
    ChatterboxAlignmentAnalyzer analyzer(C_, C_ + T, C::stopSpeechToken);
    // The first `vocab` values belong to the conditional row and the next `vocab` to the
    // unconditional one.
    auto logits = requireChatterboxFloats(prefillLogits, 2 * vocab, "prefill logits");
    std::vector<std::vector<float>> chunk;
    {
        // Laid out as three maps of two rows of `context` values. With a context of 1000, map 1,
        // row 1, key 5 is at (1 × 2 + 1) × 1000 + 5 = 3005. The maps are averaged, and keys stop
        // at L because later positions are still empty.
        const auto align = requireChatterboxFloats(prefillAlign, 3 * 2 * context, "prefill align_attn");
        for (std::size_t row = 0; row < 2; ++row) {
            std::vector<float> keys(static_cast<std::size_t>(L));
            for (std::size_t key = 0; key < keys.size(); ++key)
                keys[key] = (align[(0 * 2 + row) * context + key] + align[(1 * 2 + row) * context + key] +
                             align[(2 * 2 + row) * context + key]) /
                            3.0f;
            chunk.push_back(std::move(keys));
        }
    }
    prefillLogits.reset();
    prefillAlign.reset();

    auto step = makeChatterboxStepInputs(2, sizes.hiddenSize);

    // Keeps each step inside the context: with a context of 1000 and L = 200 the limit is 799, so
    // the last step sends length 998 and reads 999 keys. A limit of zero or less skips the loop
    // and ends in the "no speech tokens" error.
    const auto limit = std::min(sizes.maxContext - 1 - L, sizes.maxNewTokens);
    ChatterboxRandom random{seed};
    // Starts with the start token, so history.back() is valid on the first pass.
    std::vector<std::int64_t> history{C::startSpeechToken};
    std::vector<std::int64_t> speechTokens;
    std::vector<float> guided(vocab);
    for (std::int64_t k = 0; k < limit; ++k) {
        // Pushes the scores away from the text-blind row: 2.0 and 1.0 with a weight of 0.5 give
        // 2.5, and a weight of 0 leaves the conditional score. The row is rebuilt in full on each
        // pass because the sampler edits it.
        for (std::size_t index = 0; index < vocab; ++index)
            guided[index] = logits[index] + cfgWeight * (logits[index] - logits[vocab + index]);
        // Must precede the draw, so that the analyzer works on the scores the sampler will use.
        analyzer.step(guided, chunk, history.back());
        const auto token = chatterboxSampleMultilingual(guided, history, random, temperature, repetitionPenalty, minP, topP);
        ++result.decodeSteps;
        history.push_back(token);
        // The stop token is counted and put in the history, but never rendered or fed back.
        if (token == C::stopSpeechToken) break;
        // Tokens outside the speech vocabulary are kept from the flow stage, yet they still go
        // into the history and the next decode step, so the model's context stays complete.
        if (token < C::speechVocabSize) speechTokens.push_back(token);
        // Both rows get the same input; what separates them is the cached prompt, with or without
        // text.
        for (std::size_t batch = 0; batch < 2; ++batch)
            platform::dsp::add(tables.speechEmb.row(token), tables.speechPos.row(k + 1),
                               step.embeds->data<float>() + batch * hidden, hidden);
        // The number of positions cached before this token: with L = 42 the first step sends 42,
        // and its alignment covers 43 keys, the new token included.
        const auto curLen = L + k;
        step.currentLength->data<std::int32_t>()[0] = static_cast<std::int32_t>(curLen);
        const auto output = models_.decode->prediction(step.features, *state);
        const auto stepLogits = output.multiArray("logits");
        const auto stepAlign = output.multiArray("align_attn");
        if (!stepLogits || !stepAlign) throw ChatterboxError::processingFailed("decode outputs missing");
        logits = requireChatterboxFloats(stepLogits, 2 * vocab, "decode logits");
        const auto align = requireChatterboxFloats(stepAlign, 3 * context, "decode align_attn");
        std::vector<float> keys(static_cast<std::size_t>(curLen + 1));
        for (std::size_t key = 0; key < keys.size(); ++key)
            keys[key] = (align[key] + align[context + key] + align[2 * context + key]) / 3.0f;
        // Replaces the previous rows, so after the prefill's two rows the analyzer gets one per
        // step.
        chunk.assign(1, std::move(keys));
    }
    result.decodeSeconds = decodeClock.seconds();
    // Drops the decode caches before the flow and vocoder run, as nothing later reads them.
    state.reset();

    if (speechTokens.empty()) throw ChatterboxError::processingFailed("no speech tokens generated");
    const auto P = static_cast<std::int64_t>(voice.promptTokens.size());
    const auto S = static_cast<std::int64_t>(speechTokens.size());
    // Ensures chatterboxFlowInputs drops no token: a bucket of 500 with 150 prompt tokens allows
    // 350 speech tokens, the maximum reported in the error.
    if (P + S > sizes.flowTokenBucket) throw ChatterboxError::generationTooLong(S, sizes.flowTokenBucket - P);
    renderChatterboxSpeech(*models_.flow, *models_.vocoder, speechTokens, voice, random,
                           {sizes.flowTokenBucket, sizes.melFrameBucket}, result);
    return result;
}

} // namespace halvenmoor
