// The recognizer's window work: one window through preprocessor, encoder and decoder, the
// empty-decode recovery, the batch route of a sample array, the streaming window with its seam
// merge, and the helpers that turn a hypothesis into text, token timings and a confidence.

#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"
#include "Halvenmoor/ML/CancellablePrediction.hpp"

#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"
#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"
#include "Halvenmoor/Shared/NumberParsing.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "Halvenmoor/ASR/Parakeet/WordSeam.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ML/MLArrayCache.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace halvenmoor {
namespace {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

/// Gives the window's audio array back to the shared cache however the window ends.
class PooledArray {
public:
    explicit PooledArray(std::shared_ptr<MLMultiArray> array) : array_(std::move(array)) {}
    ~PooledArray() {
        // The pointer is null when the feature provider had no such array; then there is nothing
        // to give back.
        if (array_) MLArrayCache::shared().returnArray(std::move(array_));
    }
    // A copied guard would give the same array back twice, and two windows could then write to it
    // at once.
    PooledArray(const PooledArray&) = delete;
    PooledArray& operator=(const PooledArray&) = delete;

private:
    std::shared_ptr<MLMultiArray> array_;
};

/// The encoder's inputs, from the preprocessor's output or else from its input.
platform::MLDictionaryFeatureProvider makeEncoderInput(const platform::MLModel& encoder,
                                                       const platform::MLDictionaryFeatureProvider& preprocessorOutput,
                                                       const platform::MLDictionaryFeatureProvider& fallback) {
    const auto joined = [](const std::set<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    std::map<std::string, platform::MLFeatureValue> features;
    bool complete = true;
    // The encoder's own input list decides what is gathered. The preprocessor's value wins, and
    // the preprocessor's input fills the gaps; a name found in neither ends the window with an
    // error that lists what was on offer.
    for (const auto& input : encoder.modelDescription().inputs) {
        if (auto value = preprocessorOutput.featureValue(input.name)) {
            features[input.name] = *value;
            continue;
        }
        complete = false;
        auto value = fallback.featureValue(input.name);
        if (!value)
            throw ASRError::processingFailed("Missing required encoder input: " + input.name +
                                             ". Available inputs: " + joined(preprocessorOutput.featureNames()) +
                                             ", fallback inputs: " + joined(fallback.featureNames()));
        features[input.name] = *value;
    }
    // When nothing was missing, the preprocessor's output is passed on whole, including features
    // the encoder did not ask for. The mixed dictionary holds just the declared inputs.
    if (complete) return preprocessorOutput;
    return platform::MLDictionaryFeatureProvider(std::move(features));
}

/// Every mel frame counts as valid: "mel_length" becomes the size of the mel's last axis.
platform::MLDictionaryFeatureProvider overrideMelLength(const platform::MLDictionaryFeatureProvider& provider) {
    const auto mel = provider.multiArray("mel");
    const auto melLength = provider.multiArray("mel_length");
    // A set whose features are named or shaped differently is passed on unchanged, so the
    // encoderFull policy has no effect on it.
    if (!mel || mel->shape().size() != 3 || !melLength) return provider;
    // A new array is filled because the existing one is shared with the provider passed in. For a
    // mel of shape [1, m, 1500] the length becomes 1500, whatever the preprocessor reported.
    auto full = std::make_shared<MLMultiArray>(melLength->shape(), melLength->dataType());
    full->setValue<std::int64_t>(0, mel->shape().back());
    auto features = provider.dictionary();
    features["mel_length"] = platform::MLFeatureValue(full);
    return platform::MLDictionaryFeatureProvider(std::move(features));
}

/// TDT_EMISSION_DELAY_FRAMES as a decimal integer with an optional sign; 1 otherwise.
int emissionDelayFrames() {
    const char* raw = std::getenv("TDT_EMISSION_DELAY_FRAMES");
    if (raw == nullptr) return 1;
    // The variable is read again for each list of timings. A negative value is accepted and moves
    // the times later, since the delay is subtracted from the frame.
    return parseStrictInt(raw).value_or(1);
}

bool isBlankText(const std::string& text) {
    const auto scalars = platform::u32FromUtf8(text);
    // An empty string also counts as blank, because all_of is true for an empty range;
    // singleWindowResult relies on this to give such a result the lowest confidence.
    return std::all_of(scalars.begin(), scalars.end(), platform::isWhitespaceOrNewlineScalar);
}

std::string replacingWordBoundaries(std::string text) {
    const std::string marker(ASRConstants::sentencePieceWordBoundary);
    // The three-byte mark shrinks to a one-byte space, so continuing at `at + 1` lands just behind
    // the space. "▁a▁b" becomes " a b".
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
        text.replace(at, marker.size(), " ");
    return text;
}

/// The caller's samples read in place, so that long audio handed over in memory is not copied.
class BorrowedSampleSource final : public AudioSampleSource {
public:
    // Just a reference is kept, so the vector must outlive the source. In routeTranscription the
    // source is a temporary that lives until processLongAudio returns.
    explicit BorrowedSampleSource(const std::vector<float>& samples) : samples_(samples) {}
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override {
        const std::int64_t start = std::max<std::int64_t>(offset, 0);
        // The request is cut at the end of the samples: with 100 samples, offset 90 and count 20,
        // ten are copied and the rest of `into` is left untouched. An offset past the end gives a
        // negative count and copies nothing.
        const std::int64_t copied = std::min(count, sampleCount() - start);
        if (copied <= 0) return;
        std::memcpy(into, samples_.data() + start, static_cast<std::size_t>(copied) * sizeof(float));
    }

private:
    const std::vector<float>& samples_;
};

template <typename T> void dropLeading(std::vector<T>& values, std::size_t count) {
    // The count is limited to the size, so dropping more than there is empties the vector instead
    // of erasing past its end.
    values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(count, values.size())));
}

} // namespace

platform::MLDictionaryFeatureProvider AsrManager::preparePreprocessorInput(const std::vector<float>& samples,
                                                                           std::int64_t actualLength,
                                                                           bool useFullLength) {
    const auto count = static_cast<std::int64_t>(samples.size());
    // An array from the cache may still hold an earlier window's audio. Its size equals the sample
    // count, so the copy below overwrites all of it.
    auto audio = MLArrayCache::shared().getArray({1, count}, MLMultiArrayDataType::float32);
    if (audio->isContiguous()) {
        std::memcpy(audio->dataPointer(), samples.data(), samples.size() * sizeof(float));
    } else {
        // An array with gaps between its elements cannot take one block copy, so the samples are
        // set one by one.
        for (std::size_t index = 0; index < samples.size(); ++index) audio->setValue(index, samples[index]);
    }
    // Should this fail, the audio array is released rather than given back to the cache.
    auto length = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1}, MLMultiArrayDataType::int32);
    // A window of 240000 samples with 100000 of real audio reports 100000; with `useFullLength` it
    // reports 240000, and the padding counts as audio.
    length->setValue<std::int64_t>(0, useFullLength ? count : actualLength);
    platform::MLDictionaryFeatureProvider input;
    input.set("audio_signal", platform::MLFeatureValue(audio));
    input.set("audio_length", platform::MLFeatureValue(length));
    return input;
}

WindowDecodeResult AsrManager::decodeWindow(const std::vector<float>& windowSamples, const WindowDecodeOptions& options,
                                            WindowLengthPolicy lengthPolicy, TdtDecoderState& decoderState,
                                            const platform::CancellationToken& token) {
    const auto sampleCount = static_cast<std::int64_t>(windowSamples.size());
    std::int64_t length = options.originalLength.value_or(sampleCount);

    // A trimmed tail drops the last 0.2 s of real audio (never below 2 s), on a private copy.
    const std::vector<float>* samples = &windowSamples;
    std::vector<float> trimmedSamples;
    std::int64_t trimmedLength = 0;
    if (lengthPolicy.contains(WindowLengthPolicy::trimmedTail)) {
        const std::int64_t frame = ASRConstants::samplesPerEncoderFrame;
        // Rounding down to whole frames makes the cut fall on a frame boundary. For 100000
        // samples, 96800 / 1280 gives 75 frames, so 96000 samples; for 33000 the lower bound
        // applies and gives exactly 25 frames, 32000 samples.
        trimmedLength = std::max<std::int64_t>(length - 3200, 32000) / frame * frame;
        if (trimmedLength < sampleCount) {
            // The caller's array must stay as it is, because decodeWindowWithRecovery passes the
            // same one to its further retries.
            trimmedSamples = windowSamples;
            const auto end = std::min(length, sampleCount);
            for (std::int64_t index = trimmedLength; index < end; ++index)
                trimmedSamples[static_cast<std::size_t>(index)] = 0.0f;
            samples = &trimmedSamples;
        }
        // The shorter length holds from here on even when no sample had to be zeroed, so the
        // preprocessor and the decoder agree on where the audio ends.
        length = trimmedLength;
    }

    const auto input =
        preparePreprocessorInput(*samples, length, lengthPolicy.contains(WindowLengthPolicy::preprocessorFull));
    // The guard takes the array before a stage can fail, so a missing model, a cancellation or a
    // bad output still gives it back.
    const PooledArray audioArray(input.multiArray("audio_signal"));

    const auto predictionOptions = predictionOptionsFor(token);
    const auto preprocessor = snapshot().preprocessor;
    if (!preprocessor) throw ASRError::notInitialized();
    // Cancellation is checked before each of the two predictions here, so a cancelled call does
    // not start another model run.
    token.checkCancellation();
    auto output =
        withCancellationAsCancellation(token, [&] { return preprocessor->prediction(input, predictionOptions); });

    // Without a separate encoder this step is skipped, and the preprocessor's output must already
    // hold "encoder" and "encoder_length", which are read below.
    if (const auto encoder = snapshot().encoder) {
        auto encoderInput = makeEncoderInput(*encoder, output, input);
        // The override comes after the inputs are gathered, so it acts on the values the encoder
        // will really receive.
        if (lengthPolicy.contains(WindowLengthPolicy::encoderFull)) encoderInput = overrideMelLength(encoderInput);
        token.checkCancellation();
        output = withCancellationAsCancellation(token, [&] { return encoder->prediction(encoderInput, predictionOptions); });
    }

    const auto encoderOutput = output.multiArray("encoder");
    if (!encoderOutput) throw ASRError::processingFailed("Invalid encoder output");
    const auto encoderLength = output.multiArray("encoder_length");
    if (!encoderLength) throw ASRError::processingFailed("Invalid encoder output length");
    // This is the length the model reports, while `actualFrames` below is derived from the audio.
    // The decoder receives both, and they can differ, for example when a policy makes the encoder
    // treat padding as audio.
    const int encoderSequenceLength = encoderLength->value<int>(0);

    int actualFrames = 0;
    // The caller's frame count describes the untrimmed audio, so it is ignored here; a tail
    // trimmed to 96000 samples gives 75 frames.
    if (lengthPolicy.contains(WindowLengthPolicy::trimmedTail)) {
        actualFrames = ASRConstants::calculateEncoderFrames(trimmedLength);
    } else {
        actualFrames = options.validEncoderFrames.value_or(ASRConstants::calculateEncoderFrames(length));
    }

    // One snapshot supplies the version, the decoder and the joint model, so these three belong to
    // the same set even if another is loaded at this moment.
    const auto loaded = snapshot();
    if (!loaded.models || !loaded.decoder || !loaded.joint) throw ASRError::notInitialized();
    const AsrModelVersion version = loaded.models->version;

    TdtConfig tdt = config_.tdtConfig();
    // The blank id follows the loaded version, whatever the configuration says. The change is made
    // on a copy, and the configuration built from it also takes the version's encoder width,
    // leaving the recognizer's own settings alone.
    if (tdt.blankId != blankId(version)) tdt.blankId = blankId(version);
    const ASRConfig decoderConfig(config_.sampleRate(), tdt, encoderHiddenSize(version),
                                  config_.parallelChunkConcurrency(), config_.streamingEnabled(),
                                  config_.streamingThreshold(), config_.melChunkContextOverride(),
                                  config_.dualDecodeArbitration(), config_.seamGapRepair(),
                                  config_.seamGapRepairMinGapSeconds());

    // This shared pointer has to live until the decode is over, because the v3 decoder is handed
    // the bare pointer.
    const auto vocabularySnapshot = vocabulary();
    const std::optional<std::unordered_set<int>> punctuation = punctuationTokenIds();
    WindowDecodeResult result;
    result.encoderSequenceLength = encoderSequenceLength;
    // This is the one branch that passes on the language and the vocabulary, so a language hint
    // has an effect for v3-family sets alone.
    if (isV3Family(version)) {
        const TdtDecoderV3 decoder(decoderConfig);
        result.hypothesis = decoder.decode(encoderOutput, encoderSequenceLength, actualFrames, *loaded.decoder,
                                           *loaded.joint, decoderState, options.startFrameAdjustment,
                                           options.isLastWindow, options.globalFrameOffset, options.language,
                                           vocabularySnapshot.get(), punctuation, options.minimumEmitFrame,
                                           options.startFrameOverride, token);
        return result;
    }
    // The hint is not an error for other versions: it is logged and the decode goes on without it.
    if (options.language) {
        if (version == AsrModelVersion::tdtJa) {
            logger_.debug("Ignoring `language` hint for tdtJa: TokenLanguageFilter currently supports Latin/Cyrillic "
                          "only; Japanese output is always kept.");
        } else {
            logger_.debug("Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is " +
                          std::string(caseName(version)) + ".");
        }
    }
    if (version == AsrModelVersion::tdtJa) {
        const TdtDecoderV3 decoder(decoderConfig);
        // The Japanese set shares the v3 decoder but gets no language and a null vocabulary, the
        // two things a script filter would need.
        result.hypothesis = decoder.decode(encoderOutput, encoderSequenceLength, actualFrames, *loaded.decoder,
                                           *loaded.joint, decoderState, options.startFrameAdjustment,
                                           options.isLastWindow, options.globalFrameOffset, std::nullopt, nullptr,
                                           punctuation, options.minimumEmitFrame, options.startFrameOverride, token);
    } else {
        const TdtDecoderV2 decoder(decoderConfig);
        result.hypothesis = decoder.decode(encoderOutput, encoderSequenceLength, actualFrames, *loaded.decoder,
                                           *loaded.joint, decoderState, options.startFrameAdjustment,
                                           options.isLastWindow, options.globalFrameOffset, punctuation,
                                           options.minimumEmitFrame, options.startFrameOverride, token);
    }
    return result;
}

WindowDecodeResult AsrManager::decodeWindowWithRecovery(const std::vector<float>& samples,
                                                        const WindowDecodeOptions& options,
                                                        TdtDecoderState& decoderState,
                                                        const platform::CancellationToken& token) {
    const std::int64_t length = options.originalLength.value_or(static_cast<std::int64_t>(samples.size()));
    std::optional<TdtDecoderState> saved;
    const auto models = snapshot().models;
    if (models && isV3Family(models->version) && hasSpeechEnergy(samples, length))
        saved = TdtDecoderState::copying(decoderState);

    auto first = decodeWindow(samples, options, WindowLengthPolicy{}, decoderState, token);
    // Suppressed tokens count as output. A continued window that found nothing but words before
    // its emission frame was decoded properly and needs no retry.
    const bool empty = first.hypothesis.ySequence.empty() && first.hypothesis.suppressedTokens.empty();
    if (!empty || !saved) return first;

    for (const WindowLengthPolicy policy : lengthPolicyRetryOrder()) {
        // Each retry starts from its own copy, so a rejected attempt leaves no trace in the next
        // one.
        auto retryState = TdtDecoderState::copying(*saved);
        auto retry = decodeWindow(samples, options, policy, retryState, token);
        // Output alone is not enough: two tokens with confidences 0.9 and 0.4 have a mean of 0.65,
        // so the next policy is tried.
        if (!isConfidentHypothesis(retry.hypothesis)) continue;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(length) / 16000.0);
        logger_.info("Empty decode of " + std::string(seconds) + " s of speech recovered with the " +
                     policy.description() + " length policy: " + std::to_string(retry.hypothesis.ySequence.size()) +
                     " tokens");
        // The kept retry's state replaces the one left by the empty decode, so that a following
        // window continues from the tokens really returned.
        decoderState = std::move(retryState);
        return retry;
    }
    // When no retry convinces, the empty result stands, together with the state the first decode
    // left behind.
    return first;
}

ASRResult AsrManager::routeTranscription(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                         std::optional<Language> language, const platform::CancellationToken& token) {
    if (!isAvailable()) throw ASRError::notInitialized();
    const auto count = static_cast<std::int64_t>(samples.size());
    if (count < ASRConstants::minimumRequiredSamples(config_.sampleRate())) throw ASRError::invalidAudioData();
    const auto startTime = std::chrono::steady_clock::now();

    // Exactly 240000 samples still fit in one pass; one more takes the long road, where the
    // caller's decoder state is not used.
    if (count > ASRConstants::maxModelSamples)
        return processLongAudio(BorrowedSampleSource(samples), startTime, language, token);

    // The real audio is first rounded up to whole frames, and the window is then filled with zeros
    // to the model's fixed size. For 100000 samples, `length` becomes 101120 (79 frames) and the
    // window 240000, so the decoder can still tell audio from filling.
    auto [window, length] = padToEncoderFrames(samples, true);
    window.resize(ASRConstants::maxModelSamples, 0.0f);
    WindowDecodeOptions options;
    options.originalLength = length;
    options.isLastWindow = true;
    options.language = language;
    const auto decoded = decodeWindowWithRecovery(window, options, decoderState, token);
    // The unpadded count is passed on, so the reported duration is that of the recording and not
    // of the padded window.
    return singleWindowResult(decoded.hypothesis, count, startTime);
}

ASRResult AsrManager::singleWindowResult(const TdtHypothesis& hypothesis, std::int64_t originalSampleCount,
                                         std::chrono::steady_clock::time_point startTime) const {
    ASRResult result;
    result.text = convertTokensToText(hypothesis.ySequence);
    result.tokenTimings = createTokenTimings(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
                                             hypothesis.tokenDurations);
    // Blankness is judged on the finished text and not on the token count: tokens that yield just
    // spaces also get the lowest confidence.
    result.confidence =
        calculateConfidence(hypothesis.ySequence.size(), isBlankText(result.text), hypothesis.tokenConfidences);
    result.duration = static_cast<double>(originalSampleCount) / static_cast<double>(config_.sampleRate());
    result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    return result;
}

ASRResult AsrManager::processLongAudio(const AudioSampleSource& source, std::chrono::steady_clock::time_point startTime,
                                       std::optional<Language> language, const platform::CancellationToken& token) {
    const ChunkProcessor processor(source, source.sampleCount(), 2.0, ASRConstants::samplesPerEncoderFrame, 0);
    // The source belongs to the caller and may go away as soon as this returns:
    // transcribeDiskBacked cleans it up and routeTranscription destroys its temporary. No work
    // that reads it may outlast the call.
    return processor.process(*this, startTime, chunkProgressHandler(), language, token);
}

WindowTranscription AsrManager::transcribeWindow(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                                 const std::vector<int>& previousTokens,
                                                 const std::optional<std::vector<int>>& previousTimestamps,
                                                 int windowStartFrame, bool isLastWindow,
                                                 std::optional<Language> language,
                                                 const platform::CancellationToken& token) {
    // Rounding up to whole frames happens just for the first window of a stream. A continuing
    // window reports its true sample count, although the array is still filled to the model's
    // size.
    auto [window, length] = padToEncoderFrames(samples, previousTokens.empty());
    if (window.size() < static_cast<std::size_t>(ASRConstants::maxModelSamples))
        window.resize(ASRConstants::maxModelSamples, 0.0f);

    const auto vocabularySnapshot = vocabulary();
    const auto piecesOf = [&](const std::vector<int>& ids) {
        std::vector<std::string> pieces;
        pieces.reserve(ids.size());
        for (const int id : ids) {
            const auto found = vocabularySnapshot->find(id);
            // An unknown id gives an empty piece instead of being skipped, so positions in the
            // pieces stay equal to positions in the tokens. The anchor index below depends on
            // that.
            pieces.push_back(found == vocabularySnapshot->end() ? std::string() : found->second);
        }
        return pieces;
    };

    // A window that continues a stream restarts at the previous last word on a fresh state.
    const bool restarted = !previousTokens.empty() && previousTimestamps.has_value();
    std::optional<std::size_t> anchorIndex;
    int emissionStartFrame = 0;
    if (restarted) {
        const auto& stamps = *previousTimestamps;
        // The latest frame is the fallback anchor, used when tokens and frames cannot be paired or
        // no word start is found. In these cases the word reconciliation below is skipped as well.
        int anchorFrame = stamps.empty() ? 0 : *std::max_element(stamps.begin(), stamps.end());
        if (stamps.size() == previousTokens.size()) {
            anchorIndex = lastWordStartIndex(piecesOf(previousTokens));
            if (anchorIndex) anchorFrame = stamps[*anchorIndex];
        }
        // The anchor is a global frame and is made relative to this window, then moved five frames
        // (0.4 s) earlier so that a slightly earlier second decode of the word is still emitted.
        // Anchor 300 in a window starting at 250 gives 45; a result below zero becomes 0.
        emissionStartFrame = std::max(0, anchorFrame - windowStartFrame - 5);
        // The window is decoded again from its own first frame, audio the old state may already
        // have passed, so that state cannot be carried on.
        decoderState = TdtDecoderState::make(decoderLayerCount());
    }

    WindowDecodeOptions options;
    options.originalLength = length;
    options.isLastWindow = isLastWindow;
    options.language = language;
    if (restarted) {
        // Decoding begins at frame 0 to give the decoder context, but tokens before the emission
        // frame go to the suppressed list. The seam step below uses them as evidence without
        // adding them to the text.
        options.minimumEmitFrame = emissionStartFrame;
        options.startFrameOverride = 0;
    }
    const auto decoded = decodeWindowWithRecovery(window, options, decoderState, token);
    const auto& hypothesis = decoded.hypothesis;

    WindowTranscription result;
    result.encoderSequenceLength = decoded.encoderSequenceLength;
    std::vector<int> tokens = hypothesis.ySequence;
    std::vector<int> timestamps = hypothesis.timestamps;
    std::vector<float> confidences = hypothesis.tokenConfidences;
    std::vector<int> previous = previousTokens;
    std::optional<std::vector<int>> previousStamps = previousTimestamps;

    if (restarted && anchorIndex) {
        // The previous frames are global while the hypothesis counts from the window's start; both
        // must be on one scale before the seam is compared.
        const auto global = [&](const std::vector<int>& frames) {
            std::vector<int> shifted(frames);
            for (int& frame : shifted) frame += windowStartFrame;
            return shifted;
        };
        WordSeamInput seam;
        seam.previousTokens = previousTokens;
        seam.previousTimestamps = *previousTimestamps;
        seam.anchorIndex = *anchorIndex;
        seam.currentTokens = tokens;
        seam.currentTimestamps = global(timestamps);
        seam.currentPieces = piecesOf(tokens);
        seam.previousPieces = piecesOf(previousTokens);
        seam.suppressedPieces = piecesOf(hypothesis.suppressedTokens);
        seam.suppressedTimestamps = global(hypothesis.suppressedTimestamps);
        const auto drops = reconcileWordSeam(seam);
        // Tokens, frames and confidences are parallel lists, so the same number is dropped from
        // the front of each.
        dropLeading(tokens, drops.dropCurrent);
        dropLeading(timestamps, drops.dropCurrent);
        dropLeading(confidences, drops.dropCurrent);
        if (drops.dropPrevious > 0 || drops.dropCurrent > 0)
            logger_.debug("Window seam: dropped " + std::to_string(drops.dropPrevious) +
                          " trailing previous token(s), " + std::to_string(drops.dropCurrent) +
                          " leading current token(s)");
        // The accumulated tokens belong to the caller, so this method just reports how many to
        // remove. A caller that ignores the count would keep the word in both versions.
        result.droppedPreviousCount = drops.dropPrevious;
        // The anchor word has been settled by the seam step, so the search below must not match
        // against it. With ten previous tokens and the anchor at index 8, the first eight remain
        // for comparison.
        previous.resize(*anchorIndex);
        previousStamps->resize(*anchorIndex);
    }

    // With one side empty there is nothing to compare, and the calls to back() and front() below
    // need both lists filled. A dropped count set above is still returned.
    if (previous.empty() || tokens.empty()) {
        result.tokens = std::move(tokens);
        result.timestamps = std::move(timestamps);
        result.confidences = std::move(confidences);
        return result;
    }

    // After a restart both sides are timed closely around the anchor, so matching tokens may lie
    // at most 10 frames (0.8 s) apart; otherwise 25 frames (2 s) are allowed.
    const int tolerance = restarted ? 10 : 25;
    // Matching needs global frames, but the result promises window-relative ones, so the shift is
    // made on a copy.
    std::vector<int> comparison(timestamps);
    for (int& frame : comparison) frame += windowStartFrame;

    std::size_t removed = 0;
    const auto punctuation = punctuationTokenIds();
    // A sentence mark decoded on both sides of the seam is kept once. Frames play no part in this
    // test, and at most one token is removed. Other repeated tokens are left to the searches
    // below, since a repeated word may really have been spoken.
    if (previous.back() == tokens.front() && punctuation.contains(tokens.front())) {
        tokens.erase(tokens.begin());
        // The comparison frames are shortened at once to stay paired with the tokens: lists of
        // unequal length would make makeTimedTokens discard the frames. The result's own frames
        // and confidences wait for the single cut at the end.
        if (!comparison.empty()) comparison.erase(comparison.begin());
        removed = 1;
    }
    const std::size_t echo = removed;
    // When the previous frames are missing, both sides are built without frames, so that ids alone
    // decide the match.
    const auto previousTimed = makeTimedTokens(previous, previousStamps ? &*previousStamps : nullptr);
    const auto currentTimed = makeTimedTokens(tokens, previousStamps ? &comparison : nullptr);
    const TimedTokenMatch matches = [tolerance](const TimedToken& a, const TimedToken& b) {
        return timedTokensMatch(a, b, tolerance);
    };
    // A repeat lying directly at the seam is preferred; the wider search runs just when none is
    // found.
    if (const auto overlap = findSuffixPrefixOverlap(previousTimed, currentTimed, 12, matches)) {
        logger_.debug("Found exact suffix-prefix overlap of length " + std::to_string(*overlap));
        dropLeading(tokens, *overlap);
        // The echoed mark is already gone from the tokens but not from the frames and confidences,
        // so it is added here: an overlap of 2 after an echo makes 3.
        removed = *overlap + echo;
    } else {
        const int boundarySearch = config_.tdtConfig().boundarySearchFrames;
        const auto duplicate = findBoundaryDuplicate(previousTimed, currentTimed,
                                                     std::min<std::size_t>(previousTimed.size(), 15), boundarySearch,
                                                     matches);
        if (duplicate) {
            logger_.debug("Found duplicate sequence length=" + std::to_string(duplicate->length) +
                          " at currStart=" + std::to_string(duplicate->currentStart) +
                          " (boundarySearch=" + std::to_string(boundarySearch) + ")");
            // Tokens in front of the duplicate go too, because they cover audio the previous
            // window already transcribed. A duplicate of length 3 starting at position 2 removes
            // the first five.
            dropLeading(tokens, duplicate->currentStart + duplicate->length);
            removed = duplicate->currentStart + duplicate->length + echo;
        }
    }
    // `removed` counts positions in the list as it stood before the echo was erased, so one cut
    // brings frames and confidences back in line with the tokens.
    if (removed >= 1) {
        dropLeading(timestamps, removed);
        dropLeading(confidences, removed);
    }
    result.tokens = std::move(tokens);
    result.timestamps = std::move(timestamps);
    result.confidences = std::move(confidences);
    return result;
}

std::string AsrManager::convertTokensToText(const std::vector<int>& tokenIds) const {
    if (tokenIds.empty()) return {};
    const auto vocabularySnapshot = vocabulary();
    std::string text;
    for (const int id : tokenIds) {
        const auto found = vocabularySnapshot->find(id);
        if (found != vocabularySnapshot->end()) text += found->second;
    }
    // Trimming comes after the marks have become spaces, since the first word's mark turns into a
    // leading space: "▁he" and "llo" give " hello" and then "hello".
    return trimmingSpacesAndTabs(replacingWordBoundaries(std::move(text)));
}

std::vector<TokenTiming> AsrManager::createTokenTimings(const std::vector<int>& tokenIds,
                                                        const std::vector<int>& timestamps,
                                                        const std::vector<float>& confidences,
                                                        const std::vector<int>& durations) const {
    if (tokenIds.empty() || timestamps.size() != tokenIds.size() || confidences.size() != tokenIds.size()) return {};
    const bool hasDurations = !durations.empty();
    struct Entry {
        int id;
        int frame;
        float confidence;
        int duration;
    };
    std::size_t count = tokenIds.size();
    // A shorter list of durations limits the result: five tokens with three durations give three
    // timings, and the last two tokens get none.
    if (hasDurations) count = std::min(count, durations.size());
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        entries.push_back({tokenIds[index], timestamps[index], confidences[index], hasDurations ? durations[index] : 0});
    // Tokens can share a frame; the stable sort keeps these in the order they were emitted, so the
    // pieces of a word are not swapped.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.frame < b.frame; });

    const int delay = emissionDelayFrames();
    const double frameSeconds = ASRConstants::secondsPerEncoderFrame;
    const auto vocabularySnapshot = vocabulary();
    std::vector<TokenTiming> timings;
    timings.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        // With the default delay of 1, a token at frame 10 starts at 9 × 0.08 = 0.72 s. One at
        // frame 0 stays at 0 instead of turning negative.
        const double start = std::max(0, entry.frame - delay) * frameSeconds;
        double end = 0;
        if (hasDurations && entry.duration > 0) {
            // For that token at 0.72 s, a duration of 3 frames gives an end of 0.96 s.
            end = start + std::max(frameSeconds, entry.duration * frameSeconds);
        } else if (index + 1 < entries.size()) {
            // Without a positive duration the token lasts until the next one starts: a follower at
            // frame 14 gives 13 × 0.08 = 1.04 s. A follower on the same frame would leave no
            // length, so one frame is the minimum.
            end = std::max(start + frameSeconds, std::max(0, entries[index + 1].frame - delay) * frameSeconds);
        } else {
            end = start + frameSeconds;
        }
        end = std::max(end, start + 0.001);
        const auto found = vocabularySnapshot->find(entry.id);
        // An unknown id keeps its place under a made-up name such as "token_123", whereas
        // convertTokensToText leaves it out. The pieces here also keep their leading space, which
        // shows where words begin.
        std::string piece = found != vocabularySnapshot->end() ? found->second : "token_" + std::to_string(entry.id);
        timings.push_back(TokenTiming{replacingWordBoundaries(std::move(piece)), entry.id, start, end, entry.confidence});
    }
    return timings;
}

float AsrManager::calculateConfidence(std::size_t tokenCount, bool isEmpty,
                                      const std::vector<float>& tokenConfidences) const {
    // Tested first, so that a blank result without confidences gets 0.1 and no warning.
    if (isEmpty) return ASRConstants::minConfidence;
    // A list of the wrong length is treated like a missing one, because its mean would not
    // describe these tokens.
    if (tokenConfidences.empty() || tokenConfidences.size() != tokenCount) {
        logger_.warning("Expected token confidences but got none - this should not happen");
        return 0.5f;
    }
    float sum = 0;
    for (const float confidence : tokenConfidences) sum += confidence;
    const float mean = sum / static_cast<float>(tokenConfidences.size());
    // A mean of 0.04 is raised to 0.1, so a result with text does not score below an empty one.
    return std::max(std::min(mean, ASRConstants::maxConfidence), ASRConstants::minConfidence);
}

} // namespace halvenmoor
