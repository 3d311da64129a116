// The decoding loop of one window: the prompt forced one token per step, then one sampled token
// per step under the logits filters, with the caches, masks and alignment rows kept in step with
// the model, progress handed to the caller's callback, and the window's result packed at the end.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "Ostrivox/Models/Constants.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Utilities/TextUtilities.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Foundation/Date.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {

using LoopClock = std::chrono::steady_clock;

double loopSecondsSince(LoopClock::time_point start) {
    return std::chrono::duration<double>(LoopClock::now() - start).count();
}

/// Where progress callbacks run: off the decoding thread, never waited for.
platform::ConcurrentQueue& progressCallbackQueue() {
    // A function-local static is built once, on first use, even when several decodes arrive
    // together; all decoders in the process then share this queue.
    static platform::ConcurrentQueue queue("com.quorbel.ostrivox.progress", 2);
    return queue;
}

std::string singleTokenText(const WhisperTokenizer& tokenizer, std::int64_t token) {
    return tokenizer.decode({token});
}

/// The first four positions of the step arrays, read as floats (debug aid for the first steps).
void logDecoderInputs(DecodingInputs& inputs) {
    using quorbel::formatFixed;
    const auto element = [](const MultiArrayRef& array, std::int64_t index) {
        // An index beyond the array reads as 0.0, so small arrays can be logged without a size
        // check at each call. The alignment column is sampled at indices 0, 1500, 3000 and 4500,
        // the others at 0 to 3.
        return static_cast<std::size_t>(index) < array->count() ? static_cast<double>(array->value<float>(static_cast<std::size_t>(index))) : 0.0;
    };
    quorbel::Logging::debug("--------------- DECODER INPUTS DEBUG ---------------");
    quorbel::Logging::debug("Cache Length: " + formatFixed(element(inputs.cacheLength(), 0), 0, 2) +
                            " Input Token: " + formatFixed(element(inputs.inputIds(), 0), 0, 4));
    quorbel::Logging::debug("Key Cache | Val Cache | Align Cache | Update Mask | Decoder Mask | Position");
    for (std::int64_t i = 0; i < 4; ++i) {
        quorbel::Logging::debug(formatFixed(element(inputs.keyCache(), i), 6, 9) + " | " +
                                formatFixed(element(inputs.valueCache(), i), 6, 9) + " | " +
                                formatFixed(element(inputs.alignmentWeights(), 1500 * i), 6, 9) + " | " +
                                formatFixed(element(inputs.kvCacheUpdateMask(), i), 0, 11) + " | " +
                                formatFixed(element(inputs.decoderKeyPaddingMask(), i), 0, 12) + " | " + std::to_string(i));
    }
}

/// The timestamp index the first sampled timestamp may not exceed; a non-finite or huge option
/// is clamped so the division cannot overflow.
std::optional<std::int64_t> initialTimestampIndex(const std::optional<float>& maxInitialTimestamp) {
    // One index covers 0.02 seconds, so a limit of 1.0 gives 50, and the cast drops a fraction:
    // 0.05 gives 2. NaN needs its own test because clamping does not remove it and casting it to
    // an integer is undefined. The limit of 9.0e18 lies just below the largest 64-bit integer, so
    // infinity also casts to a valid value.
    if (!maxInitialTimestamp) return std::nullopt;
    const float quotient = *maxInitialTimestamp / 0.02f;
    if (std::isnan(quotient)) return std::nullopt;
    constexpr float limit = 9.0e18f;
    return static_cast<std::int64_t>(std::clamp(quotient, -limit, limit));
}

} // namespace

// Each step feeds one token at position t, predicts, filters, samples, and then either stops or
// stores the new cache column and moves the masks on. Prompt positions go through the same path,
// but their samples are normally discarded, since the next prompt token is forced. After the loop
// the sampler finalizes the tokens, and the part from the start-of-transcript token to the end
// token becomes the result. The step state is changed in place, and the returned cache refers to
// its arrays, so one state must not serve two decodes at the same time.
DecodingResult TextDecoder::decodeText(const MultiArrayRef& encoderOutput,
                                       const std::shared_ptr<DecodingInputsType>& decoderInputs, TokenSampling& sampler,
                                       const DecodingOptions& options, const DecodingCallback& callback,
                                       const platform::CancellationToken& cancellation) {
    const auto words = tokenizer();
    if (!words) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    if (!decoderInputs || decoderInputs->initialPrompt().empty()) {
        throw WhisperError::prepareDecoderInputsFailed(decoderInputs ? "Initial prompt must not be empty"
                                                                     : "DecodingInputsType must be DecodingInputs");
    }
    const SpecialTokens& special = words->specialTokens();
    const std::vector<std::int64_t> initialPrompt = decoderInputs->initialPrompt();
    const auto promptLength = static_cast<std::int64_t>(initialPrompt.size());
    constexpr std::int64_t maxTokens = Constants::maxTokenContext - 1;

    std::vector<std::int64_t> currentTokens = initialPrompt;
    // Prompt tokens were not sampled and get log probability 0. This keeps logProbs the same
    // length as currentTokens, which must stay true through every later append.
    std::vector<float> logProbs(initialPrompt.size(), 0.0f);
    std::int64_t nextToken = initialPrompt.back();
    // The final prompt step already yields the first sampled token, hence the minus one: a prompt
    // of 4 with a sampleLength of 10 asks for 13 steps, of which 3 only fill the cache. The inner
    // maximum keeps a very negative sampleLength from underflowing the sum, and the outer one
    // turns a negative total into 0 steps.
    const std::int64_t requested = std::max<std::int64_t>(0, promptLength + std::max<std::int64_t>(options.sampleLength, -promptLength) - 1);
    std::int64_t loopCount = std::min(requested, maxTokens);
    // Step t writes mask position t + 1: a model with fewer cache positions ends the window there
    // rather than writing past its arrays.
    if (auto* state = dynamic_cast<DecodingInputs*>(decoderInputs.get()); state && state->kvCacheUpdateMask()) {
        // With 8 mask positions at most 7 steps run; the last has t = 6 and writes position 7, the
        // final one.
        loopCount = std::min(loopCount, static_cast<std::int64_t>(state->kvCacheUpdateMask()->count()) - 1);
    }

    // Configured filters come first and the window's own follow. The order matters because each
    // filter receives the logits the previous one returned.
    std::vector<std::shared_ptr<LogitsFiltering>> filters = logitsFilters();
    if (options.suppressBlank) filters.push_back(std::make_shared<SuppressBlankFilter>(special, promptLength));
    if (!options.suppressTokens.empty()) {
        std::vector<std::int64_t> textTokens;
        // Only ids below the first special token are suppressed, so this option cannot block
        // control tokens such as the end token.
        for (const auto token : options.suppressTokens)
            if (token < special.specialTokenBegin) textTokens.push_back(token);
        filters.push_back(std::make_shared<SuppressTokensFilter>(std::move(textTokens)));
    }
    if (!options.withoutTimestamps) {
        filters.push_back(std::make_shared<TimestampRulesFilter>(special, promptLength,
                                                                 initialTimestampIndex(options.maxInitialTimestamp),
                                                                 isModelMultilingual()));
    }

    quorbel::Logging::debug("Running main loop for a maximum of " + std::to_string(loopCount) + " iterations");
    const platform::UUID windowId;
    // A local shared reference for the callbacks to capture, so that they need not touch the
    // decoder itself, which may be gone when they run.
    const std::shared_ptr<quorbel::EarlyStopActor> earlyStop = earlyStopActor_;
    // The flag must exist before the first step, because each completed step reads it and
    // finishFlags logs an error when it finds none to remove.
    earlyStop->set(false, windowId);
    // Callbacks still queued when the loop is over must not bring the window's flag back.
    const auto loopFinished = std::make_shared<std::atomic<bool>>(false);

    TranscriptionTimings totals;
    totals.firstTokenTime = DBL_MAX;
    bool hasAlignment = false;
    bool firstTokenTooUnlikely = false;
    DecodingInputs* inputs = nullptr;

    // Marking the loop finished before removing the flag makes a callback that checks afterwards
    // skip its write, so no entry is left behind for a window that has ended. Both the normal and
    // the throwing exit run this.
    const auto finishFlags = [&] {
        loopFinished->store(true);
        if (!earlyStop->remove(windowId)) {
            quorbel::Logging::error("Early stop flag not found for window: " + windowId.uuidString());
        }
    };

    try {
        for (std::int64_t t = 0; t < loopCount; ++t) {
            const auto loopStart = LoopClock::now();
            // With a prompt of 4 tokens, steps 0 to 2 are prefill and step 3 feeds the last prompt
            // token. The sample from step 3 is the first one appended, at index 4.
            const bool isPrefill = t < promptLength - 1;
            const bool isFirstToken = t == promptLength - 1;
            if (t < promptLength) {
                const std::int64_t timeBegin = special.timeTokenBegin;
                const auto index = static_cast<std::size_t>(t);
                // At the last prompt position nextToken still holds the sample from the step
                // before. When both it and the prompt's token are timestamps, the model's choice
                // wins: a prompt ending in the 0.00 timestamp after which the model predicted 0.40
                // continues from 0.40. In every other case the prompt token is forced over the
                // sample.
                if (isFirstToken && currentTokens[index] >= timeBegin && nextToken >= timeBegin) {
                    currentTokens[index] = nextToken;
                    quorbel::Logging::debug("Skipping prompt tokenIndex: " + std::to_string(t) + ", token: " +
                                            std::to_string(nextToken) + ", text: " + singleTokenText(*words, nextToken));
                } else {
                    nextToken = currentTokens[index];
                    quorbel::Logging::debug("Forcing prompt tokenIndex: " + std::to_string(t) + ", token: " +
                                            std::to_string(nextToken) + ", text: " + singleTokenText(*words, nextToken));
                }
            }

            inputs = dynamic_cast<DecodingInputs*>(decoderInputs.get());
            if (inputs == nullptr) throw WhisperError::prepareDecoderInputsFailed("DecodingInputsType must be DecodingInputs");
            // The model takes one token per step, and the cache length tells it how many positions
            // are already filled. At step t these are positions 0 to t - 1, so the count equals t.
            inputs->inputIds()->setValue(0, nextToken);
            inputs->cacheLength()->setValue(0, t);
            if (t <= 3) logDecoderInputs(*inputs);

            const auto predictionStart = LoopClock::now();
            if (!encoderOutput) throw WhisperError::prepareDecoderInputsFailed("Input must be MLMultiArray");
            auto output = predictLogits(TextDecoderMLMultiArrayInputType{inputs->inputIds(), inputs->cacheLength(),
                                                                         inputs->keyCache(), inputs->valueCache(),
                                                                         inputs->kvCacheUpdateMask(), encoderOutput,
                                                                         inputs->decoderKeyPaddingMask()},
                                        cancellation);
            // Empty logits mean that no model was loaded, which can also happen midway if the
            // model is unloaded during the loop.
            if (!output.logits) throw WhisperError::decodingLogitsFailed("Unable to decode logits");
            totals.decodingPredictions += loopSecondsSince(predictionStart);
            // The non-prediction time is counted from this point, so it includes the filtering,
            // sampling and caching times that are also recorded separately. Adding them all
            // together would count work twice.
            const auto predictionEnd = LoopClock::now();

            MultiArrayRef logits = output.logits;
            // Prefill steps are filtered as well. During them currentTokens already holds the full
            // prompt, so filters see the same history length until the first sampled token is
            // appended.
            for (const auto& filter : filters) logits = filter->filterLogits(logits, currentTokens);
            totals.decodingFiltering += loopSecondsSince(predictionEnd);

            const auto samplingStart = LoopClock::now();
            const SamplingResult sampled = sampler.update(currentTokens, *logits, logProbs);
            // The code below takes the last entry of both lists, so an empty one has to end the
            // decode here.
            if (sampled.tokens.empty() || sampled.logProbs.empty()) {
                throw WhisperError::decodingFailed("The token sampler chose no token");
            }
            nextToken = sampled.tokens.back();
            const float nextLogProb = sampled.logProbs.back();
            quorbel::Logging::debug("Predicted next tokenIndex: " + std::to_string(t + 1) + ", token: " +
                                    std::to_string(nextToken) + ", text: " + singleTokenText(*words, nextToken));
            totals.decodingSampling += loopSecondsSince(samplingStart);

            // The first-token test comes first so that its flag is set even if the sampler also
            // reports completion; the fallback decision at the end depends on it. With a threshold
            // of -1.5, a first token at -2.0 stops the window. Completion during prefill is
            // ignored because that sample is not part of the output. The last test ends the window
            // once the history has reached the token limit.
            const bool stop = [&] {
                if (isFirstToken && options.firstTokenLogProbThreshold && nextLogProb < *options.firstTokenLogProbThreshold) {
                    firstTokenTooUnlikely = true;
                    return true;
                }
                if (sampled.completed && !isPrefill) return true;
                return static_cast<std::int64_t>(currentTokens.size()) >= maxTokens;
            }();
            // The token that caused the stop is not appended here, and this step's cache updates
            // are not stored. Timings are closed by hand because the break skips the code at the
            // bottom of the loop.
            if (stop) {
                totals.decodingNonPrediction += loopSecondsSince(predictionEnd);
                totals.decodingLoop += loopSecondsSince(loopStart);
                totals.totalDecodingLoops += 1;
                break;
            }

            // During prefill the next token is already in currentTokens as part of the prompt, so
            // appending the sample would duplicate that position.
            if (!isPrefill) {
                currentTokens.push_back(nextToken);
                logProbs.push_back(nextLogProb);
            }

            const auto cacheStart = LoopClock::now();
            if (!output.cache || !output.cache->keyCache || !output.cache->valueCache) {
                throw WhisperError::decodingLogitsFailed("Invalid model output");
            }
            // The column for position t has to be stored before the masks move on, as the next
            // step relies on it. After step 0 the update mask has 0 at position 0 and 1 at
            // position 1, and the padding mask is 0 at position 1. The loop never writes position
            // 0 of the padding mask, so it must already be set in the state passed in.
            updateKVCache(*inputs->keyCache(), *output.cache->keyCache, *inputs->valueCache(), *output.cache->valueCache, t);
            inputs->decoderKeyPaddingMask()->setValue(static_cast<std::size_t>(t + 1), 0.0f);
            inputs->kvCacheUpdateMask()->setValue(static_cast<std::size_t>(t), 0);
            inputs->kvCacheUpdateMask()->setValue(static_cast<std::size_t>(t + 1), 1);
            // Alignment rows are optional. The flag records that at least one was written, and
            // without it the result carries no alignment array, even though the step state has
            // one.
            if (output.cache->alignmentWeights) {
                updateAlignmentWeights(*inputs->alignmentWeights(), *output.cache->alignmentWeights, t);
                hasAlignment = true;
            }
            totals.decodingKvCaching += loopSecondsSince(cacheStart);
            totals.totalKVUpdateRuns += 1;

            TranscriptionProgress progress;
            // This snapshot has the current step's prediction, sampling and caching times, but not
            // yet its loop totals, which are added after the callback is queued.
            progress.timings = totals;
            if (options.skipSpecialTokens) {
                std::vector<std::int64_t> textTokens;
                for (const auto token : currentTokens)
                    if (token < special.specialTokenBegin) textTokens.push_back(token);
                progress.text = words->decode(textTokens);
            } else {
                progress.text = words->decode(currentTokens);
            }
            double logProbSum = 0;
            // The prompt's zeros count towards this average: four prompt tokens and one sampled at
            // -1.0 give -0.2. The divisor cannot be 0 because an empty prompt was rejected at the
            // start.
            for (const float value : logProbs) logProbSum += value;
            progress.avgLogprob = static_cast<float>(logProbSum / static_cast<double>(logProbs.size()));
            progress.compressionRatio = TextUtilities::compressionRatio(currentTokens);
            progress.tokens = currentTokens;

            if (callback) {
                // Everything is captured by value since the callback can outlast this iteration
                // and the whole decode. The progress is moved into it, so it must not be read
                // after this statement.
                progressCallbackQueue().async([callback, progress = std::move(progress), earlyStop, windowId, isPrefill,
                                               loopFinished] {
                    // Only an explicit false asks for a stop; an absent answer compares unequal to
                    // false and lets the decode go on. Answers to prefill steps are ignored, since
                    // no text has been produced at that point.
                    const std::optional<bool> answer = callback(progress);
                    if (answer == false && !isPrefill && !loopFinished->load()) {
                        quorbel::Logging::debug("Early stopping");
                        earlyStop->set(true, windowId);
                    }
                });
            }

            totals.decodingNonPrediction += loopSecondsSince(predictionEnd);
            totals.decodingLoop += loopSecondsSince(loopStart);
            totals.totalDecodingLoops += 1;
            // Taken after the first step of the loop, even if that step only fed a prompt token.
            // It is an absolute time in seconds since the reference date, not a duration; DBL_MAX
            // remains when the loop ends before completing a step.
            if (t == 0) {
                const platform::Date now = platform::Date::now();
                quorbel::Logging::debug("Found first token at: " + std::to_string(now.timeIntervalSinceReferenceDate));
                totals.firstTokenTime = now.timeIntervalSinceReferenceDate;
            }
            // The callback runs on another thread, so some further steps may be decoded between
            // its answer and this test. Their tokens stay in the result.
            if (earlyStop->get(windowId)) break;
        }
    } catch (...) {
        // Cancellation and model errors leave through here too. The flag is removed before the
        // exception goes on, so a failed window leaves no entry behind.
        finishFlags();
        throw;
    }
    finishFlags();

    DecodingCache cache;
    // The pointer is still null when no step ran, for instance with a loop count of 0. The cache
    // is then taken from the untouched step state.
    if (inputs == nullptr) inputs = dynamic_cast<DecodingInputs*>(decoderInputs.get());
    if (inputs != nullptr) {
        cache = DecodingCache{inputs->keyCache(), inputs->valueCache(), hasAlignment ? inputs->alignmentWeights() : nullptr};
    }

    const SamplingResult finalized = sampler.finalize(currentTokens, logProbs);
    const auto& tokens = finalized.tokens;
    // Both lists are read with the same index below, so only the length they share is used.
    const std::size_t count = std::min(tokens.size(), finalized.logProbs.size());
    std::size_t sliceStart = 0;
    // The end is inclusive and by default the last shared entry. For tokens [A, start, B, C, end,
    // D] the slice runs from index 1 to 4, which drops the earlier context A and the trailing D.
    std::size_t sliceEnd = count == 0 ? 0 : count - 1;
    if (const auto found = std::find(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(count),
                                     special.startOfTranscriptToken);
        found != tokens.begin() + static_cast<std::ptrdiff_t>(count)) {
        sliceStart = static_cast<std::size_t>(found - tokens.begin());
    }
    // The search begins at the slice start so that an end token in the context before the
    // start-of-transcript token cannot cut the slice off. Without an end token the default above
    // stays.
    if (const auto found = std::find(tokens.begin() + static_cast<std::ptrdiff_t>(sliceStart),
                                     tokens.begin() + static_cast<std::ptrdiff_t>(count), special.endToken);
        found != tokens.begin() + static_cast<std::ptrdiff_t>(count)) {
        sliceEnd = static_cast<std::size_t>(found - tokens.begin());
    }

    DecodingResult result;
    double sliceLogProbSum = 0;
    std::vector<std::int64_t> textTokens;
    // The test against count matters when it is 0: sliceEnd is then 0 as well, and i <= sliceEnd
    // alone would let index 0 through.
    for (std::size_t i = sliceStart; i < count && i <= sliceEnd; ++i) {
        result.tokens.push_back(tokens[i]);
        // One single-entry map per token, so index i here always belongs to index i in
        // result.tokens. The language lookup further down relies on that.
        result.tokenLogProbs.push_back({{tokens[i], finalized.logProbs[i]}});
        sliceLogProbSum += finalized.logProbs[i];
        if (tokens[i] < special.specialTokenBegin) textTokens.push_back(tokens[i]);
    }
    result.avgLogProb = result.tokens.empty() ? 0.0f
                                              : static_cast<float>(sliceLogProbSum / static_cast<double>(result.tokens.size()));
    // Measured on text tokens alone, so timestamps and control tokens do not affect the repetition
    // check made by the fallback evaluation.
    result.compressionRatio = TextUtilities::compressionRatio(textTokens);
    // A greedy sampler reports the temperature it really used. Rounding hides the loss from half
    // precision: 0.2 is stored as about 0.19995 and comes back as 0.2. Other samplers get the
    // value from the options.
    if (const auto* greedy = dynamic_cast<const GreedyTokenSampler*>(&sampler)) {
        result.temperature = quorbel::rounded(greedy->temperature.toFloat(), 3);
    } else {
        result.temperature = options.temperature;
    }

    // A language fixed by the caller is reported with log probability 0, meaning certainty.
    // Otherwise the first language token in the slice decides, and the default code stands if
    // there is none.
    if (options.language) {
        result.language = *options.language;
        result.languageProbs = {{*options.language, 0.0f}};
    } else {
        result.language = Constants::defaultLanguageCode;
        result.languageProbs = {{Constants::defaultLanguageCode, 0.0f}};
        const auto& languageTokens = words->allLanguageTokens();
        for (std::size_t i = 0; i < result.tokens.size(); ++i) {
            if (languageTokens.contains(result.tokens[i])) {
                result.language = trimmingSpecialTokenCharacters(singleTokenText(*words, result.tokens[i]));
                // The value is the log probability kept for that position: 0 if the language token
                // came from the prompt, the sampler's value if it was predicted.
                result.languageProbs = {{result.language, result.tokenLogProbs[i].begin()->second}};
                break;
            }
        }
    }

    result.text = words->decode(result.tokens);
    quorbel::Logging::debug("Completed window: " + result.text);
    result.noSpeechProb = 0;
    result.fallback = DecodingFallback::evaluate(options, firstTokenTooUnlikely, 0.0f, result.compressionRatio, result.avgLogProb);
    result.cache = cache;

    TranscriptionTimings timings;
    timings.firstTokenTime = totals.firstTokenTime;
    timings.decodingLoop = totals.decodingLoop;
    timings.decodingPredictions = totals.decodingPredictions;
    timings.decodingFiltering = totals.decodingFiltering;
    timings.decodingSampling = totals.decodingSampling;
    timings.decodingKvCaching = totals.decodingKvCaching;
    timings.decodingNonPrediction = totals.decodingNonPrediction;
    timings.totalDecodingLoops = totals.totalDecodingLoops;
    timings.totalKVUpdateRuns = totals.totalKVUpdateRuns;
    result.timings = timings;
    return result;
}

} // namespace ostrivox
