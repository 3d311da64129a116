/*
 * Transcribes audio by walking each seek clip window by window, with positions, sizes and progress
 * counted in samples. For a window, run pads the samples, computes features, encodes them, hands
 * the output to decodeWithFallback and gives the decoded result to windowResults, whose return
 * value is where the next window starts. RunState carries decoder inputs, language, segments and
 * tokens from window to window, and finalizeTranscriptionResult builds the answer from it. The
 * timings and progress live in the task itself, so they outlast a run, and two runs at once would
 * mix them.
 */
#include "Ostrivox/Pipeline/TranscribeTask.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "Ostrivox/Decoder/TokenSampler.hpp"
#include "Ostrivox/Models/Constants.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Utilities/NumberText.hpp"
#include "Ostrivox/Utilities/Signposters.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Text/NumberSpellOut.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {

// Divides sample positions into seconds and multiplies seconds into samples throughout, so seek
// 480000 is 30 s.
constexpr std::int64_t taskSampleRate = 16000;
using TaskClock = std::chrono::steady_clock;

// Stage durations use the steady clock, so a change of the system time cannot make them negative
// or too long.
double taskSecondsSince(TaskClock::time_point start) {
    return std::chrono::duration<double>(TaskClock::now() - start).count();
}

std::string twoDecimals(double value) { return quorbel::formatFixed(value, 2); }

// An id the tokenizer has no text for prints as an empty string, so the list keeps one entry per
// token.
std::string tokenTextList(const WhisperTokenizer& tokenizer, const std::vector<std::int64_t>& tokens) {
    std::string text = "[";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + tokenizer.convertIdToToken(tokens[i]).value_or("") + "\"";
    }
    return text + "]";
}

std::string clipText(const std::pair<std::int64_t, std::int64_t>& clip) {
    return "(" + std::to_string(clip.first) + ", " + std::to_string(clip.second) + ")";
}

/// Text with spaces and tabs (not line breaks) removed from both ends.
std::string trimmingHorizontalWhitespace(const std::string& text) {
    // Works on whole scalars so that a multi-byte space is recognised, then cuts the original
    // string by bytes. For a space, "é" and a tab (4 bytes), first is 1 and last is 2, head and
    // tail are 1 byte each, and substr(1, 2) keeps the two bytes of "é".
    const auto scalars = platform::scalars(text);
    std::size_t first = 0;
    // One past the last scalar kept. For text of nothing but spaces, first reaches the end, the
    // second loop does not run, and substr at the full size yields an empty string.
    std::size_t last = scalars.size();
    while (first < last && platform::isHorizontalWhitespaceScalar(scalars[first])) ++first;
    while (last > first && platform::isHorizontalWhitespaceScalar(scalars[last - 1])) --last;
    // Also the way out for empty text, where first and last are both 0.
    if (first == 0 && last == scalars.size()) return text;
    // Count the bytes of the dropped scalars at each end (UTF-8 lengths).
    const auto utf8Length = [](char32_t scalar) -> std::size_t {
        return scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
    };
    std::size_t head = 0;
    for (std::size_t i = 0; i < first; ++i) head += utf8Length(scalars[i]);
    std::size_t tail = 0;
    for (std::size_t i = last; i < scalars.size(); ++i) tail += utf8Length(scalars[i]);
    return text.substr(head, text.size() - head - tail);
}

} // namespace

std::vector<quorbel::Float16> fallbackTemperatures(float temperature, float increment, std::int64_t count) {
    using quorbel::Float16;
    std::vector<Float16> temperatures;
    // run refuses a negative count before it gets here; other callers get the empty list.
    if (count < 0) return temperatures;
    const float base = Float16::fromFloat(temperature).toFloat();
    const float step = Float16::fromFloat(increment).toFloat();
    // The bound is inclusive: count is the number of retries, and i = 0 is the first attempt at
    // the base temperature.
    for (std::int64_t i = 0; i <= count; ++i) {
        // Products and sums of two halves are exact in float, so one rounding to half each.
        const float product = Float16::fromFloat(Float16::fromFloat(static_cast<float>(i)).toFloat() * step).toFloat();
        temperatures.push_back(Float16::fromFloat(base + product));
    }
    return temperatures;
}

// Raises the number of digits until the text, read back and rounded to half, gives the same value.
// For 0.59960938, one to three digits all give 0.6, which is a different half; four digits give
// 0.5996, which matches.
std::string halfText(quorbel::Float16 value) {
    const float wide = value.toFloat();
    // Infinity and NaN have no digits to shorten, so they skip the search.
    if (!std::isfinite(wide)) return shortestFloatText(wide);
    // Nine significant digits are enough to restore any finite float, so the search needs no more.
    for (int digits = 1; digits <= 9; ++digits) {
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::general, digits);
        float back = 0;
        // to_chars writes no terminating zero, so written.ptr has to mark the end of the text to
        // parse.
        std::from_chars(buffer, written.ptr, back);
        // The comparison is made in half precision: compared as floats, 0.5996 and 0.59960938
        // would differ and the text would come out longer than needed.
        if (quorbel::Float16::fromFloat(back) == value) return shortestFloatText(back);
    }
    return shortestFloatText(wide);
}

// What one run gathers over its windows. It is a local of run, so a later run on the same task
// starts without old segments, tokens or language.
struct TranscribeTask::RunState {
    // Replaced whenever a prompt is prefilled, and reset between attempts and after a window with
    // segments.
    std::shared_ptr<DecodingInputsType> decoderInputs;
    // Written by language detection on each attempt that runs it; otherwise the first language
    // that decodeText reports stays.
    std::optional<std::string> detectedLanguage;
    // Its size is also passed to the segment seeker as the number of segments found in earlier
    // windows.
    std::vector<TranscriptionSegment> allSegments;
    std::vector<std::int64_t> allTokens;
};

// The given timings are the starting values that run adds to, not a template. The encoder, feature
// extractor, seeker, decoder and tokenizer have no default, and run uses them without a null
// check, so they must be set.
TranscribeTask::TranscribeTask(TranscriptionTimings currentTimings, std::shared_ptr<platform::Progress> progress,
                               std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<AudioEncoding> audioEncoder,
                               std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
                               std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<WhisperTokenizer> tokenizer)
    : timings_(currentTimings),
      progress_(progress ? std::move(progress) : platform::Progress::make(0)),
      audioEncoder_(std::move(audioEncoder)),
      featureExtractor_(std::move(featureExtractor)),
      segmentSeeker_(std::move(segmentSeeker)),
      textDecoder_(std::move(textDecoder)),
      audioProcessor_(audioProcessor ? std::move(audioProcessor) : std::make_shared<AudioProcessor>()),
      tokenizer_(std::move(tokenizer)) {}

void TranscribeTask::windowPreprocess(const MultiArrayRef&, std::int64_t, std::int64_t) {}

std::vector<TranscriptionSegment> TranscribeTask::windowPostProcess(std::int64_t, std::int64_t,
                                                                    std::vector<TranscriptionSegment> originalSegments) {
    return originalSegments;
}

// Checks the options and clips first, so that a bad request fails before any audio is processed.
// Each window then passes through the stages in order, with a cancellation check between them, and
// an exception from a stage leaves the loop and discards the RunState.
TranscriptionResult TranscribeTask::run(std::span<const float> audioArray, const std::optional<DecodingOptions>& decodeOptions,
                                        const DecodingCallback& callback, const platform::CancellationToken& cancellation) {
    auto interval = Signposters::transcribeTask().beginInterval("TranscribeAudio");
    const platform::Date started = platform::Date::now();
    // Keeps an earlier start that came in with the timings, so the full pipeline time can include
    // work done before this call.
    timings_.pipelineStart = std::min(timings_.pipelineStart, started.timeIntervalSinceReferenceDate);
    quorbel::Logging::debug("Starting pipeline at: " + std::to_string(started.unixSeconds()));

    DecodingOptions options = decodeOptions.value_or(DecodingOptions{});
    // The logging level decides this; the caller's own verbose value is overwritten.
    options.verbose = quorbel::Logging::isLoggingEnabled(quorbel::Logging::LogLevel::error);
    // A negative count would give decodeWithFallback no temperature and so no attempt to make.
    if (options.temperatureFallbackCount < 0) {
        throw WhisperError::transcriptionFailed("Invalid temperatureFallbackCount " +
                                                std::to_string(options.temperatureFallbackCount) + ": it must be 0 or more");
    }
    const double paddingSamples = static_cast<double>(options.windowClipTime) * taskSampleRate;
    // Converting a double outside the 64-bit range to an integer is undefined, so the bound stays
    // just below the limit of about 9.22e18. NaN and infinity are caught by the first test.
    if (!std::isfinite(paddingSamples) || std::fabs(paddingSamples) > 9.0e18) {
        throw WhisperError::transcriptionFailed("Invalid windowClipTime: it must be a finite number of seconds");
    }
    const auto windowPadding = static_cast<std::int64_t>(paddingSamples);

    const auto totalSamples = static_cast<std::int64_t>(audioArray.size());
    RunState state;
    // Only the first clip timestamp shortens the reported duration: 480000 samples with a first
    // timestamp of 10 count as 20 s, whatever the later timestamps are.
    const double firstClip = decodeOptions && !decodeOptions->clipTimestamps.empty() ? decodeOptions->clipTimestamps.front() : 0.0;
    timings_.inputAudioSeconds = static_cast<double>(totalSamples) / taskSampleRate - firstClip;

    const auto initStart = TaskClock::now();
    // The start token alone is the initial prompt here; prefilling below builds on these inputs,
    // so they have to exist first.
    state.decoderInputs = textDecoder_->prepareDecoderInputs({tokenizer_->specialTokens().startOfTranscriptToken});
    timings_.decodingInit = taskSecondsSince(initStart);
    quorbel::Logging::debug("Decoder init time: " + std::to_string(timings_.decodingInit));
    if (options.usePrefillPrompt) state.decoderInputs = textDecoder_->prefillDecoderInputs(state.decoderInputs, options);
    quorbel::Logging::debug("Prefill prompt: " + tokenTextList(*tokenizer_, state.decoderInputs->initialPrompt()));

    // Clips are checked before any window: an end past the audio is clamped to it; a start outside
    // the audio or an end before its start is a caller error.
    auto seekClips = options.seekClips(totalSamples);
    for (auto& clip : seekClips) {
        // The end is clamped before the test. With 100000 samples, clip (90000, 120000) becomes
        // (90000, 100000) and passes, while (110000, 120000) is refused because its start is past
        // the audio.
        if (clip.second > totalSamples) clip.second = totalSamples;
        if (clip.first < 0 || clip.first > totalSamples || clip.second < clip.first) {
            throw WhisperError::transcriptionFailed("Invalid seek clip " + clipText(clip) + " for " +
                                                    std::to_string(totalSamples) + " samples of audio");
        }
    }
    std::string clipsText = "[";
    for (std::size_t i = 0; i < seekClips.size(); ++i) clipsText += (i > 0 ? ", " : "") + clipText(seekClips[i]);
    quorbel::Logging::debug("Decoding seek clips: " + clipsText + "]");

    // Progress counts samples inside clips; audio between clips does not add to the total.
    std::int64_t totalUnits = 0;
    for (const auto& clip : seekClips) totalUnits += clip.second - clip.first;
    progress_->setTotalUnitCount(totalUnits);
    const auto loopStart = TaskClock::now();

    for (const auto& clip : seekClips) {
        // Progress made before this clip. windowResults adds the distance walked inside the clip
        // to it, so skipped audio between two clips is never counted as done.
        const std::int64_t clipBaseCount = progress_->completedUnitCount();
        std::int64_t seek = clip.first;
        const std::int64_t windowLength = featureExtractor_->windowSamples().value_or(Constants::defaultWindowSamples);
        // The last windowPadding samples of a clip do not start a window of their own. With a clip
        // end of 480000 and a padding of 16000 the limit is 464000, and a seek that lands there
        // ends the clip. A clip no longer than the padding is not decoded.
        const std::int64_t limit = clip.second - windowPadding;
        while (seek < limit) {
            // The real samples in this window, without padding. With a window of 480000 and a clip
            // end of 500000, the window at seek 480000 holds 20000 samples, and padOrTrim brings
            // them to the full length.
            const std::int64_t segmentSize = std::min({clip.second - seek, totalSamples - seek, windowLength});
            quorbel::Logging::debug("Decoding Seek: " + std::to_string(seek) + " (" +
                                    twoDecimals(static_cast<float>(seek) / taskSampleRate) + "s)");
            quorbel::Logging::debug("Decoding Window Size: " + std::to_string(segmentSize) + " (" +
                                    twoDecimals(static_cast<float>(seek + segmentSize) / taskSampleRate -
                                                static_cast<float>(seek) / taskSampleRate) +
                                    "s)");
            const auto windowStart = TaskClock::now();
            const std::vector<float> windowSamples(audioArray.begin() + seek, audioArray.begin() + seek + segmentSize);
            const MultiArrayRef padded = audioProcessor_->padOrTrim(windowSamples, 0, windowLength);
            if (!padded) throw WhisperError::transcriptionFailed("Audio samples are nil");
            windowPreprocess(padded, seek, segmentSize);
            timings_.audioProcessing += taskSecondsSince(windowStart);
            timings_.totalAudioProcessingRuns += 1;
            // Checked between stages so that a cancelled run does not begin the next costly one.
            cancellation.checkCancellation();

            const auto melStart = TaskClock::now();
            const MultiArrayRef features = featureExtractor_->logMelSpectrogram(padded, cancellation);
            if (!features) throw WhisperError::transcriptionFailed("Mel output is nil");
            timings_.logmels += taskSecondsSince(melStart);
            timings_.totalLogmelRuns += 1;
            cancellation.checkCancellation();

            const auto encodeStart = TaskClock::now();
            const MultiArrayRef encoderOutput = audioEncoder_->encodeFeatures(features, cancellation);
            if (!encoderOutput) throw WhisperError::transcriptionFailed("Encoder output is nil");
            timings_.encoding += taskSecondsSince(encodeStart);
            timings_.totalEncodingRuns += 1;
            quorbel::Logging::info("Decoding " + twoDecimals(static_cast<float>(seek) / taskSampleRate) + "s - " +
                                   twoDecimals(static_cast<float>(seek + segmentSize) / taskSampleRate) + "s");

            // Fixed before decoding, so progress from every fallback attempt of this window
            // carries the same id. With 3 windows counted and a stored fallback index of 1, the id
            // is 2.
            const auto windowId = static_cast<std::int64_t>(timings_.totalDecodingWindows - timings_.totalDecodingFallbacks);
            DecodingCallback windowCallback;
            if (callback) {
                // Captures by value and passes the caller's return value back to the decoder. The
                // progress arrives as const, so the id is set on a copy.
                windowCallback = [callback, windowId](const TranscriptionProgress& progress) {
                    TranscriptionProgress copy = progress;
                    copy.windowId = windowId;
                    return callback(copy);
                };
            }
            cancellation.checkCancellation();
            const DecodingResult result = decodeWithFallback(encoderOutput, options, state, windowCallback, cancellation);
            std::int64_t nextSeek = windowResults(result, options, seek, segmentSize, clip, clipBaseCount, state);
            if (nextSeek <= seek) {
                // A window whose timestamps put the next seek back at its own start would be decoded
                // again forever: move on by the window, as for a silent one.
                quorbel::Logging::debug("Seek did not advance past " + std::to_string(seek) + "; moving on by " +
                                        std::to_string(segmentSize) + " samples");
                // At least one sample forward, so the loop ends even if the window size were 0.
                nextSeek = seek + std::max<std::int64_t>(segmentSize, 1);
            }
            seek = nextSeek;
        }
    }

    // Windows without segments and the undecoded padding at a clip's end leave the count short of
    // the total, so it is filled up here.
    progress_->setCompletedUnitCount(progress_->totalUnitCount());
    timings_.decodingLoop = taskSecondsSince(loopStart);
    // pipelineStart is a calendar time, so the end has to be read from the same clock and not from
    // the steady one.
    timings_.fullPipeline = platform::Date::now().timeIntervalSinceReferenceDate - timings_.pipelineStart;
    return finalizeTranscriptionResult(state.allTokens, state.allSegments, state.detectedLanguage, timings_);
}

// Decodes one window at rising temperatures until an attempt is accepted. If all are rejected, the
// result of the last one is still returned, so a hard window gives weak text and not an error.
DecodingResult TranscribeTask::decodeWithFallback(const MultiArrayRef& encoderOutput, const DecodingOptions& options,
                                                  RunState& state, const DecodingCallback& callback,
                                                  const platform::CancellationToken& cancellation) {
    auto interval = Signposters::transcribeTask().beginInterval("Decode");
    const auto temperatures =
        fallbackTemperatures(options.temperature, options.temperatureIncrementOnFallback, options.temperatureFallbackCount);
    std::string listText = "[";
    for (std::size_t i = 0; i < temperatures.size(); ++i) listText += (i > 0 ? ", " : "") + halfText(temperatures[i]);
    quorbel::Logging::debug("Decoding with temperatures " + listText + "]");

    std::optional<DecodingResult> result;
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        const quorbel::Float16 temperature = temperatures[i];
        quorbel::Logging::info("Decoding Temperature: " + halfText(temperature));
        const auto attemptStart = TaskClock::now();
        GreedyTokenSampler sampler(temperature, tokenizer_->specialTokens().endToken, options);
        // The detected language goes into this copy. The shared options keep an empty language, so
        // the test below holds again and detection is repeated for each attempt and window.
        DecodingOptions attemptOptions = options;

        if (textDecoder_->isModelMultilingual() && !options.language && options.detectLanguage) {
            std::optional<DecodingResult> detection;
            try {
                detection = textDecoder_->detectLanguage(encoderOutput, state.decoderInputs, sampler, options, temperature,
                                                         cancellation);
            } catch (const platform::CancellationError&) {
                // Cancellation must end the run, so it is kept apart from other errors, which are
                // only logged and leave decoding to go on without a detected language.
                throw;
            } catch (const std::exception& error) {
                quorbel::Logging::debug(std::string("Language detection failed: ") + error.what());
            }
            // A failed detection also clears the language of an earlier window; the language of
            // the decoded attempt then takes its place below.
            state.detectedLanguage = detection ? std::optional<std::string>(detection->language) : std::nullopt;
            attemptOptions.language = state.detectedLanguage;
            // The prompt prefilled in run was built before the language was known, so it is built
            // again with it.
            if (options.usePrefillPrompt) {
                state.decoderInputs = textDecoder_->prefillDecoderInputs(state.decoderInputs, attemptOptions);
            }
            quorbel::Logging::debug("Prefill prompt updated to: " + tokenTextList(*tokenizer_, state.decoderInputs->initialPrompt()));
            // Detection runs the model too, so its prediction and sampling times count towards the
            // decoding totals.
            if (detection && detection->timings) {
                timings_.decodingPredictions += detection->timings->decodingPredictions;
                timings_.decodingSampling += detection->timings->decodingSampling;
            }
        }

        DecodingResult attempt = textDecoder_->decodeText(encoderOutput, state.decoderInputs, sampler, attemptOptions, callback,
                                                          cancellation);
        // Fills a gap only: a detected language, or one from an earlier window, is not replaced.
        if (!state.detectedLanguage) state.detectedLanguage = attempt.language;
        if (attempt.timings) {
            const auto& d = *attempt.timings;
            // Keeps the earliest first token over all attempts and windows, while the other
            // figures are sums.
            timings_.firstTokenTime = std::min(timings_.firstTokenTime, d.firstTokenTime);
            timings_.decodingPredictions += d.decodingPredictions;
            timings_.totalDecodingLoops += d.totalDecodingLoops;
            timings_.decodingNonPrediction += d.decodingNonPrediction;
            timings_.decodingFiltering += d.decodingFiltering;
            timings_.decodingSampling += d.decodingSampling;
            timings_.decodingKvCaching += d.decodingKvCaching;
            timings_.totalKVUpdateRuns += d.totalKVUpdateRuns;
        }
        // An attempt with no fallback information counts as accepted.
        const bool rejected = attempt.fallback && attempt.fallback->needsFallback;
        // Copied now because the attempt is moved from on the next line, and the log message below
        // still needs the reason.
        const std::string reason = attempt.fallback ? attempt.fallback->fallbackReason : std::string();
        result = std::move(attempt);
        if (!rejected) break;
        // Covers the whole rejected attempt, language detection included.
        timings_.decodingFallback += taskSecondsSince(attemptStart);
        // The index of the rejected attempt, not a count: window ids are derived from it.
        timings_.totalDecodingFallbacks = static_cast<double>(i);
        // The next attempt has to start from clean inputs, not from what the rejected one left in
        // them.
        state.decoderInputs->reset(Constants::maxTokenContext);
        quorbel::Logging::info("Fallback #" + std::to_string(i + 1) + " (" + reason + ")");
    }
    if (!result) throw WhisperError::decodingFailed("Decoding failed");
    return *result;
}

// Turns a decoded window into segments, stores them in the state and returns the next seek
// position. That position starts from the seeker's answer, may move forward with the word timings
// and is capped last by maxWindowSeek.
std::int64_t TranscribeTask::windowResults(const DecodingResult& result, const DecodingOptions& options, std::int64_t seek,
                                           std::int64_t segmentSize, std::pair<std::int64_t, std::int64_t> clip,
                                           std::int64_t clipBaseCount, RunState& state) {
    const auto windowingStart = TaskClock::now();
    const SpecialTokens& special = tokenizer_->specialTokens();
    auto [newSeek, segments] = segmentSeeker_->findSeekPointAndSegments(
        result, options, static_cast<std::int64_t>(state.allSegments.size()), seek, segmentSize, taskSampleRate,
        special.timeTokenBegin, special.specialTokenBegin, *tokenizer_);
    // The seeker may place the next window later but never before the current one.
    std::int64_t nextSeek = std::max(seek, newSeek);

    // Without alignment weights from the decoder the segments keep the times the seeker gave them.
    if (options.wordTimestamps && result.cache && result.cache->alignmentWeights) {
        const auto wordsStart = TaskClock::now();
        auto timed = segmentSeeker_->addWordTimestamps(
            segments.value_or(std::vector<TranscriptionSegment>{}), *result.cache->alignmentWeights, *tokenizer_, seek,
            segmentSize, std::string(Constants::defaultPrependPunctuations), std::string(Constants::defaultAppendPunctuations),
            static_cast<float>(static_cast<double>(seek) / taskSampleRate), options, timings_);
        timings_.decodingWordTimestamps += taskSecondsSince(wordsStart);
        timings_.totalTimestampAlignmentRuns += 1;
        if (!timed) {
            // No result from the word timing drops the seeker's segments as well, and the window
            // is then treated as one without segments.
            segments.reset();
        } else {
            std::vector<TranscriptionSegment> kept;
            for (auto& segment : *timed)
                if (segment.start < segment.end) kept.push_back(std::move(segment));
            segments = std::move(kept);
            if (!segments->empty()) {
                // Segment ends count from the start of the audio, so an end of 12.5 s is sample
                // 200000. It can only push the next window later, past speech already transcribed.
                nextSeek = std::max(nextSeek, static_cast<std::int64_t>(segments->back().end * static_cast<float>(taskSampleRate)));
            }
            if (options.verbose) {
                quorbel::Logging::debug("Word timestamps:");
                for (const auto& segment : *segments) {
                    if (!segment.words) continue;
                    for (const auto& word : *segment.words) {
                        // Times in the user's number format, as a person reads them.
                        quorbel::Logging::debug("[" + platform::formatSignificantDigits(word.start, 3) + " -> " +
                                                platform::formatSignificantDigits(word.end, 3) + "] prob: " +
                                                shortestFloatText(word.probability) + ", word: " + word.word);
                    }
                }
            }
        }
    }

    if (options.maxWindowSeek) {
        // A huge maxWindowSeek cannot overflow the sum: it saturates.
        const std::int64_t bound = *options.maxWindowSeek > std::numeric_limits<std::int64_t>::max() - seek
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : seek + *options.maxWindowSeek;
        // With seek 160000 and a maxWindowSeek of 80000, a next seek of 400000 becomes 240000.
        // Only the position is capped; the segments stay as they are.
        nextSeek = std::min(bound, nextSeek);
    }
    // A window without segments only moves the seek: it is not reported, not counted as a window
    // and not shown in the progress. An empty list is different and goes through the steps below.
    if (!segments) return nextSeek;

    // Runs before reporting and storing, so an override decides what listeners see and what is
    // kept. The tokens are taken from its result too: a segment it drops is also missing from the
    // final text.
    auto windowSegments = windowPostProcess(seek, segmentSize, std::move(*segments));
    if (options.verbose) {
        quorbel::Logging::debug("Segments for window:");
        for (const auto& segment : windowSegments) {
            quorbel::Logging::debug("[" + twoDecimals(segment.start) + " --> " + twoDecimals(segment.end) + "] " + segment.text);
        }
    }
    if (segmentDiscoveryCallback_) segmentDiscoveryCallback_(windowSegments);
    for (const auto& segment : windowSegments) {
        state.allTokens.insert(state.allTokens.end(), segment.tokens.begin(), segment.tokens.end());
    }
    state.allSegments.insert(state.allSegments.end(), windowSegments.begin(), windowSegments.end());
    timings_.decodingWindowing += taskSecondsSince(windowingStart);
    timings_.totalDecodingWindows += 1;
    state.decoderInputs->reset(Constants::maxTokenContext);
    // The next seek can lie past the clip's end, so it is capped. With a base of 160000, clip
    // (320000, 480000) and next seek 500000, the count becomes 320000.
    progress_->setCompletedUnitCount(clipBaseCount + std::min(nextSeek, clip.second) - clip.first);
    return nextSeek;
}

TranscriptionResult TranscribeTask::finalizeTranscriptionResult(const std::vector<std::int64_t>& tokens,
                                                                const std::vector<TranscriptionSegment>& segments,
                                                                const std::optional<std::string>& language,
                                                                const TranscriptionTimings& timings) {
    std::vector<std::int64_t> textTokens;
    // Tokens at or above specialTokenBegin are left out of the text only; the segments are passed
    // on with their tokens unchanged.
    for (const auto token : tokens)
        if (token < tokenizer_->specialTokens().specialTokenBegin) textTokens.push_back(token);
    const std::string text = trimmingHorizontalWhitespace(tokenizer_->decode(textTokens));
    return TranscriptionResult(text, segments, language.value_or(Constants::defaultLanguageCode), timings);
}

} // namespace ostrivox
