/*
 * Turns text into speech in one pass: encode the text, lay out the prompt embeddings, run the
 * prefill, then sample tokens one at a time, feeding each back through the decode model. The
 * collected speech tokens go to the flow and vocoder stages, which fill the result. The decode
 * state links the prefill to the steps and must be used in order, while a single seeded generator
 * serves both the sampling and the rendering.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoSynthesizer.hpp"

#include <algorithm>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoTokenizer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSampling.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxStages.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {
namespace {

// Cuts the values to `outputVocabSize`, so a sampled index stays below that number; the loader has
// checked that the speech embedding table has a row for each such index.
std::vector<float> nanoLogits(const std::shared_ptr<platform::MLMultiArray>& array, const char* name) {
    const auto width = static_cast<std::size_t>(ChatterboxNanoConstants::outputVocabSize);
    auto values = chatterbox_internal::requireChatterboxFloats(array, width, name);
    values.resize(width);
    return values;
}

} // namespace

ChatterboxNanoSynthesizer::ChatterboxNanoSynthesizer(ChatterboxNanoModels models) : models_(std::move(models)) {}

ChatterboxSynthesisResult ChatterboxNanoSynthesizer::synthesize(std::string_view text, float temperature, std::int64_t topK,
                                                                float topP, float repetitionPenalty, std::uint64_t seed) const {
    namespace C = ChatterboxNanoConstants;
    using namespace chatterbox_internal;
    const auto& sizes = models_.dimensions;
    const auto& tables = *models_.tables;
    const auto& voice = *models_.voice;
    const auto hidden = static_cast<std::size_t>(sizes.hiddenSize);

    const auto textTokens = models_.tokenizer->encode(ChatterboxNanoTokenizer::normalizePunctuation(text));
    const auto conditioning = voice.condEmb.rows;
    const auto T = static_cast<std::int64_t>(textTokens.size());
    // The extra 1 is the start-of-speech row. With a prefill length of 100 and 34 conditioning
    // rows, 65 text tokens just fit: 34 + 65 + 1 = 100.
    const auto L = conditioning + T + 1;
    if (L > sizes.prefillLength) throw ChatterboxError::textTooLong(T, sizes.prefillLength - 1 - conditioning);

    using Type = platform::MLMultiArrayDataType;
    // The array has the full prefill length whatever the text; `input_len` tells the model how
    // many leading rows count.
    auto embeds = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, sizes.prefillLength, sizes.hiddenSize},
                                                           Type::float32);
    float* row = embeds->data<float>();
    // Row order is conditioning, text, start token. The offsets below depend on it.
    std::copy(voice.condEmb.values.begin(), voice.condEmb.values.end(), row);
    for (std::int64_t k = 0; k < T; ++k)
        std::copy_n(tables.textEmb.row(textTokens[static_cast<std::size_t>(k)]), hidden,
                    row + static_cast<std::size_t>(conditioning + k) * hidden);
    std::copy_n(tables.speechEmb.row(C::startSpeechToken), hidden, row + static_cast<std::size_t>(conditioning + T) * hidden);
    platform::MLDictionaryFeatureProvider prefillInput;
    prefillInput.set("inputs_embeds", platform::MLFeatureValue(embeds));
    prefillInput.set("input_len", platform::MLFeatureValue(chatterboxInt32Scalar(L)));

    ChatterboxSynthesisResult result;
    auto [prefillLogits, unused, state] = runChatterboxPrefill(*models_.prefill, *models_.decode, prefillInput, false,
                                                               sizes.layerCount, sizes.cacheValuesPerLayer(), result);
    ChatterboxStopwatch decodeClock;

    auto logits = nanoLogits(prefillLogits, "prefill logits");
    // The values have been copied into `logits`, so the array can be let go before the loop.
    prefillLogits.reset();
    auto step = makeChatterboxStepInputs(1, sizes.hiddenSize);

    // Keeps the position written below under the context size: with `maxContext` 1000 and L 400
    // there are at most 599 steps, the last at position 998. A limit of 0 or less skips the loop
    // and ends in the "no speech tokens" error.
    const auto limit = std::min(sizes.maxContext - 1 - L, sizes.maxNewTokens);
    const auto promptCount = static_cast<std::int64_t>(voice.promptTokens.size());
    // Same arithmetic as `generationBudget`, but taken from the loaded dimensions so that shrunken
    // sizes are respected.
    const auto budget = std::max<std::int64_t>(sizes.flowTokenBucket - promptCount - C::silenceTokenCount, 0);
    ChatterboxRandom random{seed};
    std::vector<std::int64_t> history;
    // Gives the repetition penalty a token to act on in the first step; from the second step on,
    // the sampled tokens replace it.
    const std::vector<std::int64_t> startHistory{C::startSpeechToken};
    std::vector<std::int64_t> speechTokens;
    for (std::int64_t k = 0; k < limit; ++k) {
        const auto token = chatterboxSampleNano(logits, history.empty() ? startHistory : history, topK, random, temperature,
                                                topP, repetitionPenalty);
        ++result.decodeSteps;
        history.push_back(token);
        if (token == C::stopSpeechToken) break;
        // Ids from `speechVocabSize` upwards are kept out of the speech but still enter the
        // history and are fed back to the model.
        if (token < C::speechVocabSize) speechTokens.push_back(token);
        // Exactly `budget` tokens are accepted; one more throws instead of cutting the speech
        // short.
        if (static_cast<std::int64_t>(speechTokens.size()) > budget)
            throw ChatterboxError::generationTooLong(static_cast<std::int64_t>(speechTokens.size()), budget);
        std::copy_n(tables.speechEmb.row(token), hidden, step.embeds->data<float>());
        // The first sampled token goes to position L, right behind the prompt, and each later one
        // follows by one.
        step.currentLength->data<std::int32_t>()[0] = static_cast<std::int32_t>(L + k);
        const auto output = models_.decode->prediction(step.features, *state);
        const auto stepLogits = output.multiArray("logits");
        if (!stepLogits) throw ChatterboxError::processingFailed("decode outputs missing");
        logits = nanoLogits(stepLogits, "decode logits");
    }
    result.decodeSeconds = decodeClock.seconds();
    // Gives up this function's hold on the decode state before the flow and vocoder stages run.
    state.reset();

    if (speechTokens.empty()) throw ChatterboxError::processingFailed("no speech tokens generated");
    // Cannot overflow the flow bucket, since the budget has already set these tokens aside.
    speechTokens.insert(speechTokens.end(), static_cast<std::size_t>(C::silenceTokenCount), C::silenceToken);
    // The generator arrives as sampling left it, so the number of decode steps affects the random
    // values drawn from here on.
    renderChatterboxSpeech(*models_.flow, *models_.vocoder, speechTokens, voice, random,
                           {sizes.flowTokenBucket, sizes.melFrameBucket}, result);
    return result;
}

} // namespace halvenmoor
