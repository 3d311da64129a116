/*
 * Turns one chunk of text into audio frames delivered to a sink. The text becomes tokens and
 * embeddings, these and the voice prefill a key/value cache, and a loop then runs the language
 * model step, the flow decoder and the Mimi decoder once per frame. Each frame's latent is the
 * next step's input, so frames cannot be reordered or computed in parallel. The Mimi state and the
 * random generator belong to the caller and are handed through by reference, so the noise of a
 * chunk depends on the draws made before it.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsGeneration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

namespace {

constexpr std::size_t generationLatentDim = PocketTtsConstants::latentDim;

// Copies exactly the latent width and ignores further values. The copy does not look at `shape`,
// so a caller must pass one with at least that many elements.
ArrayRef leadingLatentArray(const std::vector<float>& values, std::vector<std::int64_t> shape, const char* what) {
    if (values.size() < generationLatentDim)
        throw PocketTTSError::processingFailed(std::string("PocketTTS ") + what + " holds " +
                                               std::to_string(values.size()) + " values, expected 32");
    auto array = std::make_shared<platform::MLMultiArray>(std::move(shape), platform::MLMultiArrayDataType::float32);
    std::copy_n(values.data(), generationLatentDim, array->data<float>());
    return array;
}

} // namespace

// Looks up one table row per token id. Ids outside the table are logged and moved to the nearest
// row: with 4000 rows, 4005 reads row 3999 and -1 reads row 0. No ids give an empty result, even
// with an empty table.
std::vector<std::vector<float>> textEmbeddings(const std::vector<int>& ids, const PocketTtsConstantsBundle& constants) {
    constexpr std::size_t width = PocketTtsConstants::embeddingDim;
    const auto rows = static_cast<long long>(constants.textEmbedTable.size() / width);
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(ids.size());
    for (const int id : ids) {
        long long row = id;
        if (id < 0 || id >= rows) {
            synthesizerLogger().warning("Token ID " + std::to_string(id) + " out of range [0, " + std::to_string(rows) +
                                        "), clamping");
            // The inner max keeps the upper bound from falling below the lower one when the table
            // has no rows, as std::clamp requires; that case then throws before a row is
            // addressed.
            row = std::clamp<long long>(id, 0, std::max<long long>(rows - 1, 0));
        }
        if (rows == 0) throw PocketTTSError::processingFailed("PocketTTS text embedding table is empty");
        const auto start = constants.textEmbedTable.begin() + static_cast<std::ptrdiff_t>(row * static_cast<long long>(width));
        embeddings.emplace_back(start, start + static_cast<std::ptrdiff_t>(width));
    }
    return embeddings;
}

ArrayRef makeLatentInput(const std::vector<float>& values) { return leadingLatentArray(values, {1, 1, 32}, "latent"); }

// A latent made of NaN instead of numbers, used as the first input for models without the
// value-cache keys.
ArrayRef makeNaNLatentInput() {
    auto array = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 1, 32},
                                                          platform::MLMultiArrayDataType::float32);
    std::fill_n(array->data<float>(), generationLatentDim, std::numeric_limits<float>::quiet_NaN());
    return array;
}

ArrayRef makeBosEmbeddingArray(const std::vector<float>& values) {
    return leadingLatentArray(values, {32}, "bos embedding");
}

// Empty text or a missing tokenizer gives no tokens rather than an error, and so no text
// embeddings for the prefill.
std::vector<int> chunkTokenIds(const std::string& prepared, const PocketTtsConstantsBundle& constants) {
    if (prepared.empty() || !constants.tokenizer) return {};
    return constants.tokenizer->encode(prepared);
}

std::array<float, 32> flowNoise(SeededRNG& rng, float temperature) {
    const float sigma = std::sqrt(temperature);
    std::array<float, 32> noise{};
    for (auto& value : noise) {
        // The tiny addend matters only when the draw is zero, where the logarithm would be minus
        // infinity; larger draws absorb it in rounding.
        const float u1 = rng.nextUnitFloat() + 1.4e-45F;
        const float u2 = rng.nextUnitFloat();
        value = sigma * std::sqrt(-2.0F * std::log(u1)) * std::cos(6.283185F * u2);
    }
    return noise;
}

// Maps one transformer output and fresh noise to the 32 values of a latent. The noise is drawn
// before the prediction, so the generator has advanced even when the model call fails.
std::vector<float> runFlowDecoder(const platform::MLMultiArray& transformerOut, const platform::MLModel& model,
                                  float temperature, SeededRNG& rng) {
    const auto noise = flowNoise(rng, temperature);
    platform::MLDictionaryFeatureProvider inputs;
    inputs.set("transformer_out",
               platform::MLFeatureValue(copyLeadingFloats(transformerOut, PocketTtsConstants::transformerDim)));
    auto latentInit = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 32},
                                                               platform::MLMultiArrayDataType::float32);
    std::copy(noise.begin(), noise.end(), latentInit->data<float>());
    inputs.set("latent_init", platform::MLFeatureValue(latentInit));
    const auto outputs = model.prediction(inputs);

    std::string name = "latent_final";
    const auto names = outputs.featureNames();
    // A model that names its output differently is still usable: the first listed output is taken,
    // and the type and size checks below decide whether it will do.
    if (!names.contains(name) && !names.empty()) name = *names.begin();
    const auto latent = outputs.multiArray(name);
    // Read only a float array that really holds the 32 values.
    if (!latent || (latent->dataType() != platform::MLMultiArrayDataType::float32 &&
                    latent->dataType() != platform::MLMultiArrayDataType::float16) ||
        latent->count() < generationLatentDim)
        throw PocketTTSError::processingFailed("Missing fused flow decoder latent_final output");
    return readFloats(*latent, generationLatentDim);
}

// Tells whether a chunk stopped for an acceptable reason rather than for lack of cache room. With
// room for 100 frames and a cap of 60, the cap ends the chunk and no end marker is needed. With a
// cap of 150 the cache is the limit, so the end must have been seen early enough: step 90 with a
// tail of 10 just fits, step 91 does not.
bool chunkEndedWell(bool cancelled, int position, int frameCap, std::optional<int> eosStep, int tail) {
    if (cancelled) return true;
    const int room = PocketTtsConstants::kvCacheMaxLen - position;
    if (room >= 0 && frameCap < room) return true;
    const int allowed = std::min(std::max(room, 0), frameCap);
    return eosStep && *eosStep + tail <= allowed;
}

PocketTTSError cacheExhaustedError(int position) {
    return PocketTTSError::processingFailed(
        "PocketTTS generation exhausted the KV cache before completing the text: conditioning ended at position " +
        std::to_string(position) + ", capacity " + std::to_string(PocketTtsConstants::kvCacheMaxLen));
}

// Runs the frame loop on a prefilled cache. The budget is the smaller of the remaining cache room
// and the frame cap estimated from the unprepared text, and never negative; with no room the loop
// is skipped and the final check throws. Frames already passed to the sink are not taken back when
// that happens.
void generateFromCache(KVCacheState& cache, const std::string& unpreparedText, int padFrames,
                       const GenerationContext& context, MimiState& mimi, SeededRNG& rng, const ChunkLabels& labels,
                       const FrameSink& sink, const platform::CancellationToken& token) {
    const auto& models = context.models;
    const int position = kvCachePosition(cache.positions);
    const int room = PocketTtsConstants::kvCacheMaxLen - position;
    const int frameCap = maxGenerationFrames(unpreparedText);
    const int budget = std::min(std::max(room, 0), frameCap);
    // The first step has no previous latent. Depending on the model's keys, its place is taken by
    // the begin-of-sequence embedding or by NaN.
    ArrayRef latentInput = models.flowlmLayerKeys.vCacheKeys ? makeLatentInput(context.constants->bosEmbedding)
                                                             : makeNaNLatentInput();
    const int tail = padFrames + PocketTtsConstants::extraFramesAfterDetection;
    std::optional<int> eosStep;
    for (int step = 0; step < budget; ++step) {
        if (token.isCancelled()) break;
        const auto result = runFlowLMStep(latentInput, context.bosEmb, cache, *models.stepModel, models.flowlmLayerKeys);
        // Only the first detection counts; later ones do not move the end.
        if (!eosStep && result.eosLogit > PocketTtsConstants::eosThreshold) {
            eosStep = step;
            synthesizerLogger().info(labels.logName + " EOS at step " + std::to_string(step));
        }
        // Frames continue for `tail` steps counted from the detection itself: an end at step 50
        // with a tail of 3 still emits frames 50, 51 and 52. The language model has run for step
        // 53 by then, but no noise is drawn and no audio decoded for it.
        if (eosStep && step >= *eosStep + tail) break;
        const auto latent = runFlowDecoder(*result.transformerOut, *models.flowModel, context.temperature, rng);
        auto samples = decodeMimiFrame(latent, mimi, *models.mimiModel, models.mimiKeys.audioOutput,
                                       models.mimiKeys.stateMapping);
        sink(AudioFrame{std::move(samples), step, labels.chunkIndex, labels.chunkCount, labels.utteranceIndex});
        latentInput = makeLatentInput(latent);
    }
    // Checked after the loop because frames are delivered as they are made; a cancelled chunk
    // counts as ended well and returns normally.
    if (!chunkEndedWell(token.isCancelled(), position, frameCap, eosStep, tail)) throw cacheExhaustedError(position);
}

// Prepares, embeds and prefills one chunk, then generates from the fresh cache. Tokens come from
// the prepared text, while the frame cap is estimated from the original one. `index` counts from 0
// and is shown from 1 in the log.
void generateChunk(const TextChunk& chunk, int index, int count, const PocketTtsVoiceData& voice,
                   const GenerationContext& context, MimiState& mimi, SeededRNG& rng, const FrameSink& sink,
                   const platform::CancellationToken& token) {
    const auto prepared = prepareChunkText(chunk.text, chunk.isMidSentence, context.language);
    synthesizerLogger().debug("Stream chunk " + std::to_string(index + 1) + "/" + std::to_string(count) + ": '" +
                             prepared.text + "'");
    const auto embeddings = textEmbeddings(chunkTokenIds(prepared.text, *context.constants), *context.constants);
    const auto& models = context.models;
    auto cache = prefillKVCache(voice, embeddings, context.constants->bosBeforeVoice, *models.condModel,
                                models.condLayerKeys, *models.condPrefillModel, models.condPrefillLayerKeys,
                                models.useCondPrefill);
    generateFromCache(cache, chunk.text, prepared.padFrames, context, mimi, rng,
                      {index, count, std::nullopt, "Stream chunk " + std::to_string(index + 1)}, sink, token);
}

} // namespace halvenmoor::PocketTtsSynthesizer
