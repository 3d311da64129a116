/*
 * Transcribes audio with an encoder model and a decoder model whose key and value caches live
 * outside it, in arrays this code passes in and takes back. transcribeLong walks the audio in
 * overlapping 35 s windows; for each, transcribeWindow computes mel features, runs the encoder
 * once and hands the hidden states to greedyDecode, which runs the decoder one token per step. The
 * windows' token ids are merged first and turned into text once at the end. loadModels must have
 * supplied the models, the vocabulary and the decoder variant, because the variant decides the
 * shape of the self-attention mask. One mutex serialises whole transcriptions on a pipeline.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Cohere/CoherePipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <system_error>

#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/EncoderDecoderShared.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

using CohereClock = std::chrono::steady_clock;

const AppLogger& cohereLogger() {
    static const AppLogger shared("CoherePipeline");
    return shared;
}

// The steady clock keeps the timings right when the system time is changed during a run.
double secondsSince(CohereClock::time_point start) {
    return std::chrono::duration<double>(CohereClock::now() - start).count();
}

// The masks take the cache's element type, which may be float16 with a largest magnitude of 65504;
// -10000 still fits, while a value such as -1e9 would not.
constexpr float cohereMaskedValue = -10000.0f;
// Written only into the float32 copy of the logits, so the float16 range does not limit it.
constexpr float cohereBannedLogit = -1e9f;
constexpr std::int64_t cohereCacheHeads = CohereAsrConfig::numDecoderHeads;
constexpr std::int64_t cohereCachePositions = CohereAsrConfig::maxSeqLen;
constexpr std::int64_t cohereCacheWidth = CohereAsrConfig::headDim;
/// Window hop of long audio (30 s), and the shortest last window worth decoding.
constexpr std::size_t cohereHopSamples = 480000;
// The audio two neighbouring windows share: 560000 - 480000 samples, or 5 s.
constexpr std::size_t cohereOverlapSamples = 80000;

// Writes element 0 only, so it suits shapes with a single element such as {1} or {1, 1}.
std::shared_ptr<MLMultiArray> cohereInt32Array(std::vector<std::int64_t> shape, std::int32_t value) {
    auto array = std::make_shared<MLMultiArray>(std::move(shape), MLMultiArrayDataType::int32);
    array->data<std::int32_t>()[0] = value;
    return array;
}

// Takes the element type from the decoder's own first cache input, so that caches and masks match
// what the model declares. Without a usable constraint on k_cache_0 it falls back to float16.
MLMultiArrayDataType cacheDataType(const platform::MLModel& decoder) {
    for (const auto& input : decoder.modelDescription().inputs)
        if (input.name == "k_cache_0" && input.type == platform::MLFeatureType::multiArray && input.multiArrayConstraint)
            return input.multiArrayConstraint->dataType;
    return MLMultiArrayDataType::float16;
}

// Closes the encoder positions that stem from padding. With 438 positions and 126 valid frames,
// 126 to 437 get the masked value; the open ones are not written, so the code counts on a new
// array holding zeros. A validFrames at or above encoderSeqLen masks nothing.
std::shared_ptr<MLMultiArray> makeCrossAttentionMask(std::int64_t encoderSeqLen, std::int64_t validFrames,
                                                     MLMultiArrayDataType type) {
    auto mask = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1, encoderSeqLen}, type);
    for (std::int64_t position = std::max<std::int64_t>(validFrames, 0); position < encoderSeqLen; ++position)
        mask->setValue(static_cast<std::size_t>(position), cohereMaskedValue);
    return mask;
}

// Without the static form the mask grows with the step and holds just the open positions: step 4
// gives width 5. The static form always has width 108 and closes the positions after the current
// one, so at step 4 the entries 5 to 107 are masked. As in the cross-attention mask, open entries
// are left at their initial value.
std::shared_ptr<MLMultiArray> makeSelfAttentionMask(int position, bool usesStaticSelfMask, MLMultiArrayDataType type) {
    if (!usesStaticSelfMask)
        return std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1, position + 1}, type);
    auto mask = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 1, cohereCachePositions}, type);
    for (std::int64_t index = position + 1; index < cohereCachePositions; ++index)
        mask->setValue(static_cast<std::size_t>(index), cohereMaskedValue);
    return mask;
}

void requireCohereArguments(int maxNewTokens, float repetitionPenalty) {
    if (maxNewTokens < 0)
        throw CohereAsrError::invalidInput("maxNewTokens must not be negative, not " + std::to_string(maxNewTokens));
    // Written as a negated comparison so that NaN is refused as well; a plain <= 0 test would let
    // it through.
    if (!(repetitionPenalty > 0.0f))
        throw CohereAsrError::invalidInput("repetitionPenalty must be above 0, not " + std::to_string(repetitionPenalty));
}

} // namespace

// what() carries the prefix, while message_ keeps the bare text. The base class is initialised
// first and copies message before the move into message_ empties it.
CohereAsrError::CohereAsrError(Kind kind, std::string_view prefix, std::string message)
    : std::runtime_error(std::string(prefix) + message), kind_(kind), message_(std::move(message)) {}

CohereAsrError CohereAsrError::modelNotFound(std::string message) {
    return {Kind::modelNotFound, "Model not found: ", std::move(message)};
}
CohereAsrError CohereAsrError::encodingFailed(std::string message) {
    return {Kind::encodingFailed, "Encoding failed: ", std::move(message)};
}
CohereAsrError CohereAsrError::decodingFailed(std::string message) {
    return {Kind::decodingFailed, "Decoding failed: ", std::move(message)};
}
CohereAsrError CohereAsrError::invalidInput(std::string message) {
    return {Kind::invalidInput, "Invalid input: ", std::move(message)};
}
CohereAsrError CohereAsrError::generationFailed(std::string message) {
    return {Kind::generationFailed, "Generation failed: ", std::move(message)};
}

std::string_view CoherePipeline::compiledFileName(DecoderVariant variant) {
    return variant == DecoderVariant::v2 ? ModelNames::CohereTranscribe::decoderCacheExternalV2CompiledFile
                                         : ModelNames::CohereTranscribe::decoderCacheExternalCompiledFile;
}

bool CoherePipeline::usesStaticSelfMask(DecoderVariant variant) { return variant == DecoderVariant::v2; }

// The encoder input is a fixed array of 128 bands by 3500 frames, and transcribeWindow copies
// every row of the front end into it without a further check. A different band count would not fit
// that array, and a different hop would make 3500 frames stand for something other than 35 s.
CoherePipeline::CoherePipeline(std::shared_ptr<const CohereMelSpectrogram> mel) : mel_(std::move(mel)) {
    if (!mel_) throw CohereAsrError::invalidInput("No mel front end");
    const auto& config = mel_->config();
    if (config.nMels != CohereAsrConfig::numMelBins || config.hopLength != CohereAsrConfig::MelSpec::hopLength)
        throw CohereAsrError::invalidInput("The encoder takes " + std::to_string(CohereAsrConfig::numMelBins) +
                                           " mel bands every " + std::to_string(CohereAsrConfig::MelSpec::hopLength) +
                                           " samples; the front end gives " + std::to_string(config.nMels) +
                                           " every " + std::to_string(config.hopLength));
}

CoherePipeline::LoadedModels CoherePipeline::loadModels(const std::filesystem::path& encoderDir,
                                                        const std::filesystem::path& decoderDir,
                                                        const std::filesystem::path& vocabDir,
                                                        DecoderVariant decoderVariant,
                                                        platform::MLComputeUnits computeUnits) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    const auto encoderPath = encoderDir / std::string(ModelNames::CohereTranscribe::encoderCompiledFile);
    const auto decoderPath = decoderDir / std::string(compiledFileName(decoderVariant));
    // The error_code overload does not throw, so a path that cannot be examined is reported like a
    // missing decoder. The test comes before either model is loaded, so a wrong variant or folder
    // fails without first spending time on the encoder.
    std::error_code error;
    if (!std::filesystem::exists(decoderPath, error))
        throw CohereAsrError::modelNotFound("Decoder not found at " + decoderPath.string() + " (variant: " +
                                            (decoderVariant == DecoderVariant::v2 ? "v2" : "v1") + ").");
    LoadedModels models;
    models.decoderVariant = decoderVariant;
    cohereLogger().info("Loading encoder from " + encoderPath.string());
    models.encoder = platform::MLModel::load(encoderPath, configuration);
    cohereLogger().info("Loading decoder from " + decoderPath.string());
    models.decoder = platform::MLModel::load(decoderPath, configuration);
    const auto inputs = models.decoder->modelDescription().inputDescriptionsByName();
    // greedyDecode feeds and collects the caches itself by these input names, so a decoder without
    // them cannot be driven by this pipeline.
    if (!inputs.contains("k_cache_0"))
        throw CohereAsrError::decodingFailed("Decoder at " + decoderPath.string() +
                                             " is not cache-external (missing k_cache_0).");
    models.vocabulary = loadVocabulary(vocabDir);
    return models;
}

// Leading blanks are skipped before the test for an opening brace. An empty file, another JSON
// form and a failed parse all end in the same modelNotFound error.
CoherePipeline::Vocabulary CoherePipeline::loadVocabulary(const std::filesystem::path& vocabDir) {
    const std::string text = platform::readFileContents(vocabDir / std::string(ModelNames::CohereTranscribe::vocab));
    const auto first = text.find_first_not_of(" \t\r\n");
    // Only the object form is a Cohere vocabulary; an array of pieces is not.
    const auto parsed = first != std::string::npos && text[first] == '{' ? parseVocabularyJson(text) : std::nullopt;
    if (!parsed) throw CohereAsrError::modelNotFound("Invalid vocab.json format");
    Vocabulary vocabulary(parsed->begin(), parsed->end());
    cohereLogger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens");
    return vocabulary;
}

// Scales mel frames to encoder frames and rounds up, so a partly filled encoder frame counts as
// valid: 1000 of 3500 mel frames give 1000 * 438 / 3500 = 125.14, hence 126. The result does not
// exceed encoderSeqLen, except that it is at least 1, which keeps the cross-attention mask from
// closing every position.
int CoherePipeline::encoderValidFrames(int featureLength, int encoderSeqLen, int melFrames, int encoderFrames) {
    const double scaled = std::ceil(static_cast<double>(featureLength) * encoderFrames / melFrames);
    return std::max(1, static_cast<int>(std::min<double>(encoderSeqLen, scaled)));
}

// Audio of at most 560000 samples leaves the loop of transcribeLong after one pass, so short input
// needs no road of its own.
CoherePipeline::TranscriptionResult CoherePipeline::transcribe(const std::vector<float>& audio,
                                                               const LoadedModels& models,
                                                               CohereAsrConfig::Language language, int maxNewTokens,
                                                               float repetitionPenalty, int noRepeatNgram) {
    // More than one window is not cut short: it takes the windowed road.
    return transcribeLong(audio, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
}

CoherePipeline::TranscriptionResult CoherePipeline::transcribeLong(const std::vector<float>& audio,
                                                                   const LoadedModels& models,
                                                                   CohereAsrConfig::Language language,
                                                                   int maxNewTokens, float repetitionPenalty,
                                                                   int noRepeatNgram) {
    // Arguments are checked before the lock, so a bad call fails at once instead of waiting for a
    // running transcription.
    requireCohereArguments(maxNewTokens, repetitionPenalty);
    // Held until the text is ready. The helpers called below do not lock mutex_ themselves, and
    // must not start to, or the thread would wait for itself.
    std::lock_guard guard(mutex_);
    const auto started = CohereClock::now();
    const std::size_t count = audio.size();
    constexpr auto window = static_cast<std::size_t>(CohereAsrConfig::maxSamples);
    TranscriptionResult result;
    // The loop has no condition because even empty audio must reach transcribeWindow, which
    // rejects it as too short.
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(count, start + window);
        auto part = transcribeWindow(audio.data() + start, end - start, models, language, maxNewTokens,
                                     repetitionPenalty, noRepeatNgram);
        result.encoderSeconds += part.encoderSeconds;
        result.decoderSeconds += part.decoderSeconds;
        // Neighbouring windows share 5 s of audio, so both id lists can cover the same words. The
        // order matters: what has been gathered so far comes first, the newer window second.
        result.tokenIds = mergeWindowTokens(result.tokenIds, part.tokens, 32, 4);
        // Stops once a window has reached the end. With 560001 samples the first window misses
        // one, so a second starts at 480000 and holds 80001 samples.
        if (start + window >= count) break;
        start += cohereHopSamples;
        // A rest that lies wholly inside the previous window adds nothing.
        if (start >= count || std::min(count, start + window) - start <= cohereOverlapSamples) break;
    }
    // Decoding waits until the ids are merged, so a character whose bytes are spread over several
    // tokens is assembled from the final sequence.
    result.text = decodeText(result.tokenIds, models.vocabulary);
    result.totalSeconds = secondsSince(started);
    return result;
}

// Runs one window of at most 560000 samples from features to token ids. The mel work happens
// before the encoder clock starts, so it shows up in totalSeconds but in neither of the two part
// timings.
CoherePipeline::WindowResult CoherePipeline::transcribeWindow(const float* samples, std::size_t count,
                                                              const LoadedModels& models,
                                                              CohereAsrConfig::Language language, int maxNewTokens,
                                                              float repetitionPenalty, int noRepeatNgram) {
    using CohereAsrConfig::melFrames;
    const auto features = mel_->compute(std::vector<float>(samples, samples + count));
    const auto fixed = CohereMelSpectrogram::padOrTruncate(features.mel, features.validFrames, melFrames);
    // With a hop of 160, fewer than 160 samples yield no valid frame and end here.
    if (fixed.featureLength < 1) throw CohereAsrError::invalidInput("Audio too short to extract mel features");

    WindowResult result;
    const auto encodeStarted = CohereClock::now();
    auto inputFeatures = std::make_shared<MLMultiArray>(
        std::vector<std::int64_t>{1, CohereAsrConfig::numMelBins, melFrames}, MLMultiArrayDataType::float32);
    float* destination = inputFeatures->data<float>();
    // Each row has exactly melFrames values after padOrTruncate, so band b starts at b * 3500 and
    // the rows fill the array without gaps.
    for (std::size_t band = 0; band < fixed.mel.size(); ++band)
        std::copy(fixed.mel[band].begin(), fixed.mel[band].end(), destination + band * melFrames);
    platform::MLDictionaryFeatureProvider encoderInput;
    encoderInput.set("input_features", platform::MLFeatureValue(inputFeatures));
    encoderInput.set("feature_length", platform::MLFeatureValue(cohereInt32Array({1}, fixed.featureLength)));
    const auto hiddenStates = models.encoder->prediction(encoderInput).multiArray("hidden_states");
    if (!hiddenStates) throw CohereAsrError::encodingFailed("Encoder output missing 'hidden_states'");
    // The sequence length is read from shape()[1], here and again in greedyDecode, so at least two
    // dimensions must exist.
    if (hiddenStates->shape().size() < 2)
        throw CohereAsrError::encodingFailed("Encoder output 'hidden_states' has shape " +
                                             MLMultiArray::shapeDescription(hiddenStates->shape()) +
                                             "; expected [1, S, D]");
    const int sequenceLength = static_cast<int>(hiddenStates->shape()[1]);
    const int validFrames =
        encoderValidFrames(fixed.featureLength, sequenceLength, melFrames, CohereAsrConfig::encoderFrames);
    result.encoderSeconds = secondsSince(encodeStarted);

    const auto decodeStarted = CohereClock::now();
    result.tokens = greedyDecode(hiddenStates, validFrames, models, language, maxNewTokens, repetitionPenalty,
                                 noRepeatNgram);
    result.decoderSeconds = secondsSince(decodeStarted);
    return result;
}

// Picks the highest logit at each step. The ten prompt tokens are fed one at a time through the
// same loop to fill the caches, and their predictions are dropped until the last one, at step 9,
// yields the first generated token. The loop ends at the end token, which is not returned, or at
// the step limit.
std::vector<int> CoherePipeline::greedyDecode(const std::shared_ptr<MLMultiArray>& hiddenStates, int validFrames,
                                              const LoadedModels& models, CohereAsrConfig::Language language,
                                              int maxNewTokens, float repetitionPenalty, int noRepeatNgram) {
    const auto type = cacheDataType(*models.decoder);
    // The position dimension is allocated in full, 108 entries, so the shape stays the same from
    // step to step.
    const std::vector<std::int64_t> cacheShape{1, cohereCacheHeads, cohereCachePositions, cohereCacheWidth};
    const int layers = CohereAsrConfig::numDecoderLayers;
    std::vector<std::shared_ptr<MLMultiArray>> keys;
    std::vector<std::shared_ptr<MLMultiArray>> values;
    for (int layer = 0; layer < layers; ++layer) {
        keys.push_back(std::make_shared<MLMultiArray>(cacheShape, type));
        values.push_back(std::make_shared<MLMultiArray>(cacheShape, type));
    }
    const auto crossMask = makeCrossAttentionMask(hiddenStates->shape()[1], validFrames, type);
    const bool staticMask = usesStaticSelfMask(models.decoderVariant);

    const auto prompt = CohereAsrConfig::promptSequence(language);
    const int promptLength = static_cast<int>(prompt.size());
    // The sum is formed in 64 bits so that a huge maxNewTokens cannot overflow, then capped at
    // 108, the number of positions the caches and the static mask hold.
    const int limit = static_cast<int>(std::min<long long>(static_cast<long long>(promptLength) + maxNewTokens,
                                                           CohereAsrConfig::maxSeqLen));
    // history collects the tokens fed, prompt included, and serves the two logit rules; generated
    // holds just the tokens to return.
    std::vector<int> history;
    std::vector<int> generated;
    int fed = prompt[0];
    for (int step = 0; step < limit; ++step) {
        platform::MLDictionaryFeatureProvider input;
        input.set("input_id", platform::MLFeatureValue(cohereInt32Array({1, 1}, fed)));
        input.set("position_id", platform::MLFeatureValue(cohereInt32Array({1, 1}, step)));
        input.set("encoder_hidden_states", platform::MLFeatureValue(hiddenStates));
        input.set("cross_attention_mask", platform::MLFeatureValue(crossMask));
        input.set("attention_mask", platform::MLFeatureValue(makeSelfAttentionMask(step, staticMask, type)));
        for (int layer = 0; layer < layers; ++layer) {
            input.set("k_cache_" + std::to_string(layer), platform::MLFeatureValue(keys[layer]));
            input.set("v_cache_" + std::to_string(layer), platform::MLFeatureValue(values[layer]));
        }
        const auto output = models.decoder->prediction(input);
        const auto logitsArray = output.multiArray("logits");
        if (!logitsArray) throw CohereAsrError::decodingFailed("Decoder output missing 'logits'");
        auto logits = denseFloatValues(*logitsArray);
        applyRepetitionPenalty(logits, history, repetitionPenalty);
        applyNoRepeatNgram(logits, history, noRepeatNgram);
        // The index of the maximum is used directly as the token id. On a tie the lowest id wins,
        // because max_element returns the first one.
        const int best = logits.empty() ? 0
                                        : static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
        history.push_back(fed);
        if (step >= promptLength - 1) {
            if (best == CohereAsrConfig::SpecialTokens::eosToken) return generated;
            generated.push_back(best);
        }
        // The updated caches become the next step's input. Without this handover the decoder would
        // lose the prompt and all earlier tokens. Moving the pointers avoids copying the arrays.
        for (int layer = 0; layer < layers; ++layer) {
            auto key = output.multiArray("k_cache_" + std::to_string(layer) + "_out");
            auto value = output.multiArray("v_cache_" + std::to_string(layer) + "_out");
            if (!key || !value) throw CohereAsrError::decodingFailed("Missing updated cache for layer " + std::to_string(layer));
            keys[layer] = std::move(key);
            values[layer] = std::move(value);
        }
        // While prompt tokens remain, the next one is forced and the prediction ignored; from step
        // 9 on the decoder is fed its own choice.
        fed = step + 1 < promptLength ? prompt[static_cast<std::size_t>(step + 1)] : best;
    }
    return generated;
}

// Lowers the logit of each token in history when penalty is above 1. The sign decides the
// operation, since dividing a negative logit would raise it: with 1.2, 6 becomes 5 and -5 becomes
// -6.
void CoherePipeline::applyRepetitionPenalty(std::vector<float>& logits, const std::vector<int>& history, float penalty) {
    if (penalty == 1.0f || history.empty()) return;
    // The set makes a token count once, however often it occurs, so the penalty does not compound
    // within a step.
    const std::set<int> distinct(history.begin(), history.end());
    for (const int token : distinct) {
        if (token < 0 || token >= static_cast<int>(logits.size())) continue;
        float& logit = logits[static_cast<std::size_t>(token)];
        logit = logit >= 0 ? logit / penalty : logit * penalty;
    }
}

// Bans tokens that would complete an n-gram already in history. The last n - 1 tokens are the key,
// and wherever they occurred before, the token that followed is banned. With n = 3 and history 7 8
// 9 7 8, the key 7 8 matches at the start and bans 9. For n = 1 every token in history is banned,
// and an n below 1 switches the rule off.
void CoherePipeline::applyNoRepeatNgram(std::vector<float>& logits, const std::vector<int>& history, int n) {
    const auto length = static_cast<long long>(history.size());
    if (n < 1 || length < n - 1) return;
    std::set<int> banned;
    if (n == 1) {
        banned.insert(history.begin(), history.end());
    } else {
        if (length < n) return;
        const auto key = history.end() - (n - 1);
        // The bound start + n <= length guarantees a following token at start + n - 1, so the key
        // is not compared with itself at the end of history.
        for (long long start = 0; start + n <= length; ++start)
            if (std::equal(key, history.end(), history.begin() + start)) banned.insert(history[static_cast<std::size_t>(start + n - 1)]);
    }
    for (const int token : banned)
        if (token >= 0 && token < static_cast<int>(logits.size())) logits[static_cast<std::size_t>(token)] = cohereBannedLogit;
}

// Reads a byte piece of exactly six characters, with hex digits in either case: "<0xE2>" gives 14
// * 16 + 2 = 226. Other pieces give nullopt and count as ordinary text.
std::optional<std::uint8_t> CoherePipeline::byteValue(std::string_view piece) {
    if (piece.size() != 6 || !piece.starts_with("<0x") || !piece.ends_with(">")) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const int high = digit(piece[3]);
    const int low = digit(piece[4]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(high * 16 + low);
}

// Joins the pieces into text. Byte pieces are collected in pending until an ordinary piece or the
// end arrives, because one character may take several: <0xC3> and <0xA9> only together form é.
std::string CoherePipeline::decodeText(const std::vector<int>& tokenIds, const Vocabulary& vocabulary) {
    std::string text;
    std::string pending;
    const auto flush = [&] {
        if (pending.empty()) return;
        text += platform::validUtf8(pending);
        pending.clear();
    };
    for (const int id : tokenIds) {
        // Ids 0 to 4 are the unknown, no-speech, padding, end and start tokens, which carry no
        // text.
        if (id < 5) continue;
        const auto entry = vocabulary.find(id);
        // Control pieces and unknown ids are passed over without a flush, so bytes on either side
        // of them still join into one run.
        if (entry == vocabulary.end() || entry->second.empty() || entry->second.starts_with("<|")) continue;
        if (const auto byte = byteValue(entry->second)) {
            pending.push_back(static_cast<char>(*byte));
            continue;
        }
        // Pending bytes come before this piece, so they must be written first to keep the order.
        flush();
        text += entry->second;
    }
    // Writes out bytes left over when the last text token was a byte piece.
    flush();
    std::string spaced;
    for (std::size_t index = 0; index < text.size();) {
        // The word marker U+2581 takes three bytes in UTF-8, hence the step of 3. Other bytes are
        // copied singly, which cannot split a marker because its first byte is never a
        // continuation byte. "▁Good▁day" becomes " Good day", and the trim below removes the
        // leading space.
        if (text.compare(index, 3, "\u2581") == 0) {
            spaced += ' ';
            index += 3;
        } else {
            spaced += text[index++];
        }
    }
    return trimmingSpacesAndTabs(spaced);
}

} // namespace halvenmoor
