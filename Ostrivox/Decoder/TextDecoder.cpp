/*
 * Runs single steps of the decoder model and builds language detection on top of them. Array sizes
 * are read from the loaded model's description at each call, while the tokenizer, filters and
 * multilingual flag sit behind one mutex that is held just long enough to copy or replace a field.
 * A step packs seven arrays into a model input, predicts, and hands back logits plus cache
 * updates; writing those updates into the step state is left to the caller. Detection sets up the
 * first position, takes one such step, masks the logits in place, samples, and turns the chosen
 * token into a language code.
 */
#include "Ostrivox/Decoder/TextDecoder.hpp"

#include <chrono>

#include "Ostrivox/Models/Constants.hpp"
#include "Ostrivox/Models/ModelFeatureProviders.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "QuorbelCore/Models/ModelUtilities.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {



// The steady clock keeps measured durations right when the system time is changed during a decode.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The named decoder output as a float16 array, or the step's error.
MultiArrayRef requiredHalfOutput(const TextDecoderOutput& output, const std::string& name) {
    // A missing array and one of the wrong element type both end the step here, so later code can
    // treat the result as half-precision values, as the masking in detectLanguage does.
    auto array = output.multiArray(name);
    if (!array) throw WhisperError::decodingLogitsFailed("The decoder model gave no \"" + name + "\" array");
    if (array->dataType() != platform::MLMultiArrayDataType::float16) {
        throw WhisperError::decodingLogitsFailed("The decoder model gave \"" + name + "\" as " +
                                                 platform::description(array->dataType()) + ", not float16");
    }
    return array;
}

} // namespace

// Returns its own shared reference, so a caller such as detectLanguage keeps one tokenizer for its
// whole run even if setTokenizer swaps the field meanwhile.
std::shared_ptr<WhisperTokenizer> TextDecoder::tokenizer() const {
    std::lock_guard guard(fieldsLock_);
    return tokenizer_;
}

void TextDecoder::setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) {
    std::lock_guard guard(fieldsLock_);
    tokenizer_ = std::move(tokenizer);
}

bool TextDecoder::isModelMultilingual() const {
    std::lock_guard guard(fieldsLock_);
    return isModelMultilingual_;
}

void TextDecoder::setIsModelMultilingual(bool multilingual) {
    std::lock_guard guard(fieldsLock_);
    isModelMultilingual_ = multilingual;
}

// The list is copied under the lock. decodeText appends its per-window filters to that copy, which
// leaves the configured list unchanged for other decodes.
std::vector<std::shared_ptr<LogitsFiltering>> TextDecoder::logitsFilters() const {
    std::lock_guard guard(fieldsLock_);
    return logitsFilters_;
}

void TextDecoder::setLogitsFilters(std::vector<std::shared_ptr<LogitsFiltering>> filters) {
    std::lock_guard guard(fieldsLock_);
    logitsFilters_ = std::move(filters);
}

std::shared_ptr<LanguageLogitsFilter> TextDecoder::languageLogitsFilter() const {
    std::lock_guard guard(fieldsLock_);
    return languageLogitsFilter_;
}

// Rests on the model's declared output alone, so the answer is known without running a prediction.
bool TextDecoder::supportsWordTimestamps() const {
    return quorbel::ModelUtilities::getModelOutputDimension(model().get(), "alignment_heads_weights", 0).has_value();
}

// The size of the last logits axis, which is the number of token ids the model scores.
// detectLanguage needs it to build its filter and fails when it cannot be read.
std::optional<std::int64_t> TextDecoder::logitsSize() const {
    return quorbel::ModelUtilities::getModelOutputDimension(model().get(), "logits", 2);
}

std::optional<std::int64_t> TextDecoder::kvCacheEmbedDim() const {
    return quorbel::ModelUtilities::getModelInputDimension(model().get(), "key_cache", 1);
}

std::optional<std::int64_t> TextDecoder::kvCacheMaxSequenceLength() const {
    return quorbel::ModelUtilities::getModelInputDimension(model().get(), "key_cache", 3);
}

std::optional<std::int64_t> TextDecoder::windowSize() const {
    return quorbel::ModelUtilities::getModelInputDimension(model().get(), "encoder_output_embeds", 3);
}

std::optional<std::int64_t> TextDecoder::embedSize() const {
    return quorbel::ModelUtilities::getModelInputDimension(model().get(), "encoder_output_embeds", 1);
}

// The kept language filter was built for the vocabulary size of the model being dropped, so the
// next detection has to build a new one. The base class unloads before the mutex is taken, so
// fieldsLock_ is not held during that work.
void TextDecoder::unloadModel() {
    WhisperMLModel::unloadModel();
    std::lock_guard guard(fieldsLock_);
    languageLogitsFilter_.reset();
}

// Unpacks the bundled arrays for the overload below. Its empty result becomes an output with
// neither logits nor cache, which detectLanguage and decodeText recognise by the null logits.
TextDecoderMLMultiArrayOutputType TextDecoder::predictLogits(const TextDecoderMLMultiArrayInputType& input,
                                                             const platform::CancellationToken& cancellation) {
    auto step = predictLogits(input.inputIds, input.cacheLength, input.keyCache, input.valueCache, input.kvCacheUpdateMask,
                              input.encoderOutputEmbeds, input.decoderKeyPaddingMask, cancellation);
    if (!step) return {};
    return {std::move(step->first), std::move(step->second)};
}

std::optional<std::pair<MultiArrayRef, std::optional<DecodingCache>>> TextDecoder::predictLogits(
    MultiArrayRef inputIds, MultiArrayRef cacheLength, MultiArrayRef keyCache, MultiArrayRef valueCache,
    MultiArrayRef kvCacheUpdateMask, MultiArrayRef encoderOutputEmbeds, MultiArrayRef decoderKeyPaddingMask,
    const platform::CancellationToken& cancellation) {
    // The model is read once, and the same value serves the null test and the prediction, so an
    // unload between the two cannot turn a passed test into a null dereference.
    const auto loaded = model();
    if (!loaded) return std::nullopt;
    const TextDecoderInput input(std::move(inputIds), std::move(cacheLength), std::move(keyCache), std::move(valueCache),
                                 std::move(kvCacheUpdateMask), std::move(encoderOutputEmbeds),
                                 std::move(decoderKeyPaddingMask));
    // Cancellation is tested before any model work starts; the stop token set in the options below
    // carries the same request into the running prediction.
    cancellation.checkCancellation();
    platform::MLPredictionOptions options;
    options.cancellation = cancellation.stopToken();
    const TextDecoderOutput output(
        std::make_shared<platform::MLDictionaryFeatureProvider>(quorbel::asyncPrediction(*loaded, input, options)));
    auto logits = requiredHalfOutput(output, "logits");
    // The key and value updates are required, but the alignment weights are passed on as they
    // come, because a model without word timestamp support has no such output. decodeText tests
    // them for null.
    DecodingCache cache{requiredHalfOutput(output, "key_cache_updates"), requiredHalfOutput(output, "value_cache_updates"),
                        output.alignment_heads_weights()};
    return std::make_pair(std::move(logits), std::optional<DecodingCache>(std::move(cache)));
}

DecodingResult TextDecoder::detectLanguage(const MultiArrayRef& encoderOutput,
                                           const std::shared_ptr<DecodingInputsType>& decoderInputs, TokenSampling& sampler,
                                           const DecodingOptions&, quorbel::Float16, const platform::CancellationToken& cancellation) {
    const auto words = tokenizer();
    if (!words) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    const auto vocabulary = logitsSize();
    if (!vocabulary) throw WhisperError::modelsUnavailable("Failed to read logits size from model");
    const SpecialTokens& special = words->specialTokens();
    // The token history given to the sampler: one prompt token, matched by the single 0.0 log
    // probability passed with it.
    const std::vector<std::int64_t> languageTokens{special.startOfTranscriptToken};

    std::shared_ptr<LanguageLogitsFilter> filter;
    {
        // Building under the lock makes simultaneous first detections share one filter. The
        // tokenizer and the vocabulary size are fetched before this block because tokenizer()
        // locks the same non-recursive mutex and would deadlock inside it.
        std::lock_guard guard(fieldsLock_);
        if (!languageLogitsFilter_) {
            languageLogitsFilter_ = std::make_shared<LanguageLogitsFilter>(words->allLanguageTokens(), *vocabulary, 0);
        }
        filter = languageLogitsFilter_;
    }

    if (!decoderInputs) throw WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs");
    // Token and cache length together describe the first position of a sequence: the start token
    // with nothing cached before it. Both writes happen before the remaining checks, so a later
    // failure leaves them in the caller's step state.
    decoderInputs->inputIds()->setValue(0, special.startOfTranscriptToken);
    decoderInputs->cacheLength()->setValue(0, 0);
    const auto predictionStart = std::chrono::steady_clock::now();
    quorbel::Logging::debug("Detecting language...");
    if (!encoderOutput) throw WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray");
    auto* inputs = dynamic_cast<DecodingInputs*>(decoderInputs.get());
    if (inputs == nullptr) throw WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs");

    // Only the logits of this step are used. The cache updates are not written back, so the key
    // and value caches keep the contents they had before detection.
    const auto output = predictLogits(TextDecoderMLMultiArrayInputType{inputs->inputIds(), inputs->cacheLength(),
                                                                       inputs->keyCache(), inputs->valueCache(),
                                                                       inputs->kvCacheUpdateMask(), encoderOutput,
                                                                       inputs->decoderKeyPaddingMask()},
                                      cancellation);
    if (!output.logits) {
        quorbel::Logging::error("Unable to decode logits");
        throw WhisperError::decodingLogitsFailed("Unable to decode logits from the model output");
    }
    const double predictionTime = secondsSince(predictionStart);

    // The history holds one token, so the mask applies when sampleBegin is 0 or 1. 0xFC00 is the
    // half-precision bit pattern of negative infinity, which leaves a masked token no probability
    // after a softmax.
    if (static_cast<std::int64_t>(languageTokens.size()) >= filter->sampleBegin) {
        quorbel::fill(*output.logits, filter->nonLanguageTokenIndexes, quorbel::Float16{0xFC00});
    }
    const auto samplingStart = std::chrono::steady_clock::now();
    const SamplingResult sampled = sampler.update(languageTokens, *output.logits, {0.0f});
    const double samplingTime = secondsSince(samplingStart);

    std::map<std::string, float> languageProbs;
    const auto& allLanguageTokens = words->allLanguageTokens();
    for (std::size_t i = 0; i < sampled.tokens.size(); ++i) {
        // Tokens that are no language, or have no log probability at the same index, are left out.
        // The map holds log probabilities as the sampler gives them, so values are at most 0
        // rather than between 0 and 1.
        if (allLanguageTokens.contains(sampled.tokens[i]) && i < sampled.logProbs.size()) {
            languageProbs[trimmingSpecialTokenCharacters(words->decode({sampled.tokens[i]}))] = sampled.logProbs[i];
        }
    }
    // The last token is the newly sampled one. Decoding gives its marked form, and trimming
    // reduces it to the bare code: "<|de|>" becomes "de".
    const std::string detected = trimmingSpecialTokenCharacters(words->decode({sampled.tokens.back()}));
    std::string language = detected;
    if (Constants::languageCodes().contains(detected)) {
        quorbel::Logging::debug("Detected language: " + detected);
    } else {
        quorbel::Logging::error("Detected language " + detected + " is not supported, defaulting to " +
                                Constants::defaultLanguageCode);
        // Only the reported language falls back; languageProbs still holds what was actually
        // sampled.
        language = Constants::defaultLanguageCode;
    }

    DecodingResult result;
    result.language = language;
    result.languageProbs = std::move(languageProbs);
    TranscriptionTimings timings;
    timings.decodingPredictions = predictionTime;
    timings.decodingSampling = samplingTime;
    result.timings = timings;
    return result;
}

} // namespace ostrivox
