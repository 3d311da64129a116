/*
 * Speaks a request either in one pass or as a chain of spans, depending on whether its tokens and
 * estimated frames fit the model's fixed sizes. The planner derives a token limit from the
 * prompt's pace and cuts the text at separators. Each span is then synthesized, measured for
 * silent gaps, and drawn again with another seed while it has more gaps than its text explains.
 * The kept audio is trimmed and crossfaded onto the output, and it also becomes the prompt of the
 * next span together with that span's tokens. Spans therefore have to run in order, one after
 * another.
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsContinuation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsMelExtractor.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsSynthesizer.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

using Constants = LuxTtsConstants;

// The best pass of a span being repaired.
struct LuxSpanPass {
    LuxTtsSynthesisResult result;
    // Kept beside the audio so that the join trims by the same runs the pauses were counted from.
    LuxTtsContinuation::SpeechRuns speech;
    int redraws = 0;
    int residualPauses = 0;
};

} // namespace

// The result is the smaller of a token bound and a frame bound. A prompt of 400 frames and 50
// tokens has a pace of 8 frames per token, so at speed 1 the budget is floor(468 / 8) = 58, which
// beats min(255 - 50, 102) = 102. Without a usable prompt or speed only the token bound applies.
int LuxTtsContinuation::spanTokenLimit(int promptFrames, int promptTokenCount, double speed) {
    long long limit = std::min(255 - promptTokenCount, Constants::continuationSpanTokens);
    if (promptFrames > 0 && promptTokenCount > 0 && speed > 0) {
        const double pace = static_cast<double>(promptFrames) / promptTokenCount;
        const double budget = std::floor(speed * Constants::continuationSpanFrameBudget / pace);
        // The comparison is made in double before the cast, so a very large budget is never
        // converted to an integer.
        if (budget < static_cast<double>(limit)) limit = static_cast<long long>(budget);
    }
    // A prompt of 255 or more tokens would give zero or less. The floor of 1 keeps the value
    // usable as a divisor, and the planner still turns it down as below minimumSpanTokens.
    return static_cast<int>(std::max(1LL, limit));
}

// Each round aims at an even share of what is left, then looks for a break token close by. With
// 250 tokens and a limit of 102 there are 3 spans. The first ideal cut is round(250 / 3) = 83, the
// allowed range is 46 to 102, and the search covers 58 to 102. The spans joined together give back
// the input tokens unchanged.
std::vector<std::vector<std::int64_t>> LuxTtsContinuation::balancedSpans(const std::vector<std::int64_t>& tokens,
                                                                         int maxSpanTokens,
                                                                         const std::set<std::int64_t>& breakTokens) {
    const long long n = static_cast<long long>(tokens.size());
    const long long a = std::max(1, maxSpanTokens);
    if (n <= a) {
        if (n == 0) return {};
        return {tokens};
    }
    const long long spanCount = (n + a - 1) / a;
    std::vector<std::vector<std::int64_t>> spans;
    long long e = 0;
    for (long long cut = 0; cut < spanCount - 1; ++cut) {
        const long long remaining = spanCount - cut;
        const long long ideal = e + static_cast<long long>(std::round(static_cast<double>(n - e) / remaining));
        // Leaves at least one token for each span still to come and keeps this one within the
        // limit.
        const long long hi = std::min(n - (remaining - 1), e + a);
        // Cutting earlier than this would leave more tokens than the remaining spans can hold, so
        // the last span would exceed the limit.
        const long long lo = std::max(e + 1, n - a * (remaining - 1));
        const long long radius = a >= 4 ? a / 4 : 1;
        long long chosen = -1;
        for (long long b = std::max(lo, ideal - radius); b <= std::min(ideal + radius, hi); ++b) {
            // The cut falls after the break token, so punctuation stays with the words before it.
            if (b < 1 || !breakTokens.count(tokens[b - 1])) continue;
            // The strict comparison keeps the earlier cut when two are equally far from the ideal.
            if (chosen < 0 || std::llabs(b - ideal) < std::llabs(chosen - ideal)) chosen = b;
        }
        // No break token is in reach, so the cut may fall inside a word, but it still respects
        // both bounds.
        if (chosen < 0) chosen = std::min(hi, std::max(lo, ideal));
        spans.emplace_back(tokens.begin() + e, tokens.begin() + chosen);
        e = chosen;
    }
    spans.emplace_back(tokens.begin() + e, tokens.end());
    return spans;
}

int LuxTtsContinuation::textPauseCount(const std::vector<std::int64_t>& tokens,
                                       const std::set<std::int64_t>& pauseTokens,
                                       const std::set<std::int64_t>& separatorTokens) {
    // Closing punctuation is left out because its silence follows the last speech run, and
    // pauseCount looks only at gaps between runs.
    std::size_t end = tokens.size();
    while (end > 0 && separatorTokens.count(tokens[end - 1])) --end;
    int count = 0;
    for (std::size_t index = 0; index < end; ++index) count += pauseTokens.count(tokens[index]) ? 1 : 0;
    return count;
}

bool LuxTtsContinuation::endsAtPause(const std::vector<std::int64_t>& tokens,
                                     const std::set<std::int64_t>& pauseTokens,
                                     const std::set<std::int64_t>& separatorTokens) {
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
        // Pause tokens are in the separator set as well, so the second test is what stops the scan
        // at them while spaces are skipped.
        if (separatorTokens.count(*token) && !pauseTokens.count(*token)) continue;
        return pauseTokens.count(*token) > 0;
    }
    // Reached for an empty span or one made only of spaces.
    return false;
}

// For the five characters of a "b" the quotes stand at 2 and 4, giving 0.4 and 0.8. The index
// stays below the count, so each fraction is below 1, and empty text returns before any division.
std::vector<double> LuxTtsContinuation::pausePositions(const std::string& text) {
    const auto characters = platform::characters(text);
    const std::size_t count = characters.size();
    static const std::set<std::string_view> marks{"…", "\"", "(", ")", "[", "]", "«", "»"};
    std::vector<double> positions;
    for (std::size_t index = 0; index < count;) {
        // Three dots count as one pause at the first dot. A lone full stop is not recorded here,
        // since textPauseCount already counts its token.
        if (characters[index] == "." && index + 2 < count && characters[index + 1] == "." && characters[index + 2] == ".") {
            positions.push_back(static_cast<double>(index) / count);
            index += 3;
            continue;
        }
        if (marks.count(characters[index])) positions.push_back(static_cast<double>(index) / count);
        ++index;
    }
    return positions;
}

// Scales each fraction to a token index and finds the span that holds it. With spans of 60 and 40
// tokens, 0.75 becomes index 75 and lands in the second span. This assumes that tokens are spread
// evenly over the characters, so a mark close to a cut may be credited to the neighbouring span.
std::vector<int> LuxTtsContinuation::distributePausePositions(const std::vector<int>& spanTokenCounts,
                                                              const std::vector<double>& positions) {
    std::vector<int> shares(spanTokenCounts.size(), 0);
    long long total = 0;
    for (const int count : spanTokenCounts) total += count;
    if (total <= 0 || shares.empty()) return shares;
    for (const double position : positions) {
        const double scaled = std::trunc(position * static_cast<double>(total));
        // A position that matches no range, such as 1.0, is credited to the last span.
        std::size_t span = shares.size() - 1;
        long long start = 0;
        for (std::size_t index = 0; index < spanTokenCounts.size(); ++index) {
            if (scaled >= static_cast<double>(start) && scaled < static_cast<double>(start + spanTokenCounts[index])) {
                span = index;
                break;
            }
            start += spanTokenCounts[index];
        }
        ++shares[span];
    }
    return shares;
}

// Compares the mean square of each window with a threshold relative to the loudest sample, so the
// result does not depend on overall volume. At 48000 Hz a window is 480 samples and a run needs at
// least 5 windows. Samples after the last full window are not examined.
LuxTtsContinuation::SpeechRuns LuxTtsContinuation::speechRuns(const std::vector<float>& samples, int sampleRate) {
    const int w = std::max(1, sampleRate / 100);
    if (samples.size() < static_cast<std::size_t>(w)) return {{}, sampleRate / 100};
    float peak = 0.0f;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    // Digital silence has no peak to measure against, so it yields no runs.
    if (!(peak > 0.0f)) return {{}, w};
    // The factor is 10^(-45 / 10), the power ratio for 45 dB. Squaring the peak lets the loop
    // compare powers without a root or logarithm.
    const float threshold = peak * peak * 3.1622778e-5f;
    const int minimumRun = std::max(1, static_cast<int>(std::ceil(sampleRate * 0.05 / w)));
    const int windows = static_cast<int>(samples.size() / w);
    SpeechRuns result{{}, w};
    int runStart = -1;
    // Records the open run if it is long enough and resets the start either way. A dropped click
    // therefore becomes part of the silence around it, and calling this with no open run does
    // nothing.
    const auto close = [&](int end) {
        if (runStart >= 0 && end - runStart >= minimumRun) result.runs.emplace_back(runStart, end);
        runStart = -1;
    };
    for (int window = 0; window < windows; ++window) {
        float sum = 0.0f;
        const float* start = samples.data() + static_cast<std::size_t>(window) * w;
        for (int index = 0; index < w; ++index) sum += start[index] * start[index];
        const bool speech = sum / static_cast<float>(w) > threshold;
        if (speech && runStart < 0) runStart = window;
        if (!speech) close(window);
    }
    // Closes a run that lasts to the end of the audio, which no silent window has ended.
    close(windows);
    return result;
}

// At 48000 Hz with windows of 480 samples a gap has to span ceil(3840 / 480) = 8 windows. Silence
// before the first run and after the last is not counted, so fewer than two runs means no pause.
int LuxTtsContinuation::pauseCount(const SpeechRuns& speech, int sampleRate) {
    if (speech.runs.size() < 2) return 0;
    const int minimumGap =
        std::max(1, static_cast<int>(std::ceil(sampleRate * Constants::pauseMinimumSeconds / std::max(1, speech.windowSize))));
    int count = 0;
    for (std::size_t index = 1; index < speech.runs.size(); ++index)
        count += speech.runs[index].first - speech.runs[index - 1].second >= minimumGap ? 1 : 0;
    return count;
}

void LuxTtsContinuation::fitPromptSamples(std::vector<float>& samples, int frames) {
    samples.resize(static_cast<std::size_t>(std::max(frames, 0)) * Constants::hopLength, 0.0f);
}

// The overlap replaces the tail instead of lengthening it, so the output grows by samples.size() -
// n. Weights run linearly from 0 to 1: with n = 3 they are 0, 0.5 and 1, so the first blended
// sample is still the old one and the last is entirely the new one.
void LuxTtsContinuation::appendCrossfaded(const std::vector<float>& samples, std::vector<float>& output,
                                          int crossfadeSamples) {
    if (output.empty()) {
        output = samples;
        return;
    }
    if (samples.empty()) return;
    const std::size_t n = std::min({samples.size(), output.size(), static_cast<std::size_t>(std::max(crossfadeSamples, 0))});
    const std::size_t base = output.size() - n;
    // One overlapping sample would make the weight 0 / 0, so it is averaged instead.
    if (n == 1) {
        output[base] = (output[base] + samples[0]) / 2.0f;
    } else if (n >= 2) {
        for (std::size_t index = 0; index < n; ++index) {
            const float weight = static_cast<float>(index) / static_cast<float>(n - 1);
            output[base + index] = (1.0f - weight) * output[base + index] + weight * samples[index];
        }
    }
    output.insert(output.end(), samples.begin() + static_cast<std::ptrdiff_t>(n), samples.end());
}

LuxTtsSynthesisResult LuxTtsContinuation::synthesizeSpans(const Request& request, const LuxTtsPass& pass,
                                                          const AudioConverter& converter, const AppLogger& logger,
                                                          const platform::CancellationToken& token) {
    // 1. Pause and separator tokens.
    std::set<std::int64_t> pauseTokens;
    // A mark missing from the vocabulary is skipped, so it counts neither as a pause nor as a
    // place to cut.
    for (const char* mark : {",", ".", ";", ":", "!", "?", "-"})
        if (const auto found = request.vocabulary.find(mark); found != request.vocabulary.end())
            pauseTokens.insert(found->second);
    auto separatorTokens = pauseTokens;
    if (const auto space = request.vocabulary.find(" "); space != request.vocabulary.end())
        separatorTokens.insert(space->second);

    // 2–3. Plan.
    const int promptFrames = LuxTtsMelExtractor::frameCount(
        std::min<std::size_t>(request.promptSamples.size(), Constants::maxPromptSamples));
    const auto textCount = static_cast<long long>(request.textTokenIds.size());
    const auto promptCount = static_cast<long long>(request.promptTokenIds.size());
    const double speed = request.speed;
    // The extra 1 holds back one slot of the 256 tokens, matching the 255 in spanTokenLimit.
    bool single = textCount <= Constants::continuationSpanTokens && textCount + promptCount + 1 <= Constants::maxTokens;
    if (single && promptFrames > 0 && promptCount > 0 && speed > 0) {
        // Few tokens can still need too many frames. At 8 prompt frames per token and speed 1, 60
        // text tokens need 480 frames and fit, while 70 need 560, exceed the largest vocoder
        // bucket of 555 and are split.
        const double estimate = std::ceil(static_cast<double>(promptFrames) / promptCount * textCount / speed);
        single = promptFrames + estimate <= Constants::maxFrames && estimate <= Constants::vocoderBuckets.back();
    }
    std::vector<std::vector<std::int64_t>> spans;
    if (single) {
        if (textCount > 0) spans.push_back(request.textTokenIds);
    } else {
        const int limit = spanTokenLimit(promptFrames, static_cast<int>(promptCount), speed);
        const double pace = static_cast<double>(promptFrames) / static_cast<double>(std::max(promptCount, 1LL));
        // Both tests run before any synthesis. At pace 12 and speed 0.2 the budget is floor(7.8) =
        // 7 tokens, below the minimum of 8, so the request is refused.
        if (!(pace <= Constants::maxPromptFramesPerToken) || limit < Constants::minimumSpanTokens) {
            char paceText[64];
            std::snprintf(paceText, sizeof paceText, "%.1f", pace);
            throw LuxTtsError::inputTooLong(
                std::string("prompt yields ") + paceText + " mel frames per token (plausible ≤ " +
                std::to_string(static_cast<int>(Constants::maxPromptFramesPerToken)) + ") at speed " +
                decimalText(request.speed) + ", leaving spans of " + std::to_string(limit) + " tokens (minimum " +
                std::to_string(Constants::minimumSpanTokens) +
                "); trim prompt silence or check that the transcript matches the clip");
        }
        spans = balancedSpans(request.textTokenIds, limit, separatorTokens);
        logger.info("LuxTTS continuation synthesis: " + std::to_string(textCount) + " target tokens in " +
                    std::to_string(spans.size()) + " balanced spans (≤ " + std::to_string(limit) + " tokens each)");
    }

    // 4–5.
    std::vector<int> spanCounts;
    for (const auto& span : spans) spanCounts.push_back(static_cast<int>(span.size()));
    const auto extraPauses = distributePausePositions(spanCounts, request.pausePositions);
    LuxTtsSynthesisResult total;
    if (spans.empty()) return total;

    // 6. Spans.
    std::vector<std::int64_t> promptTokens = request.promptTokenIds;
    std::vector<float> promptSamples = request.promptSamples;
    const int crossfade = static_cast<int>(Constants::outputSampleRate * Constants::continuationCrossfadeSeconds);
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const auto& span = spans[s];
        const std::string label = "span " + std::to_string(s + 1) + "/" + std::to_string(spans.size());
        // Two sources of legitimate gaps are added: marks found in the original text and pause
        // tokens inside this span.
        const int allowed = extraPauses[s] + textPauseCount(span, pauseTokens, separatorTokens);
        // The requested speed shapes the first span only. Later spans take their pace from the
        // previous span's audio, which already reflects it, so applying the speed again would
        // compound it.
        const float spanSpeed = s == 0 ? request.speed : 1.0f;
        // Span seeds lie 64 apart and redraws add 1, 2 and so on. With seed 42 the second span
        // starts at 106 and its first redraw uses 107. Seeds of neighbouring spans stay distinct
        // while maxRedraws is below 64.
        const std::uint64_t spanSeed = request.seed + Constants::continuationSeedStride * s;
        const auto runPass = [&](std::uint64_t seed) {
            // Checked before each pass, redraws included, so a cancelled request stops at the next
            // pass boundary.
            token.checkCancellation();
            LuxSpanPass candidate;
            candidate.result = pass.synthesize(promptTokens, span, promptSamples, seed, spanSpeed);
            candidate.speech = speechRuns(candidate.result.samples, candidate.result.sampleRate);
            // Fewer pauses than allowed is not an error, hence the clamp at zero.
            candidate.residualPauses = std::max(0, pauseCount(candidate.speech, candidate.result.sampleRate) - allowed);
            return candidate;
        };
        LuxSpanPass best = runPass(spanSeed);
        if (best.residualPauses > 0 && request.maxRedraws > 0) {
            int redraws = 0;
            int excess = best.residualPauses;
            do {
                ++redraws;
                logger.info("LuxTTS " + label + ": " + std::to_string(best.residualPauses) +
                            " spurious pause(s) beyond the " + std::to_string(allowed) +
                            " the text allows; re-drawing (attempt " + std::to_string(redraws) + ")");
                auto candidate = runPass(spanSeed + static_cast<std::uint64_t>(redraws));
                excess = candidate.residualPauses;
                // Only a strictly better pass replaces the best one, so on a tie the earlier draw
                // is kept. A pass with no excess always wins here, as the loop is entered only
                // with a positive count.
                if (excess < best.residualPauses) best = std::move(candidate);
            } while (excess != 0 && redraws < request.maxRedraws);
            if (best.residualPauses >= 1)
                logger.warning("LuxTTS " + label + ": " + std::to_string(best.residualPauses) +
                               " spurious pause(s) remain after " + std::to_string(redraws) +
                               " re-draws; keeping the cleanest pass");
            // Set after the loop because taking over a candidate also takes over its count of 0.
            best.redraws = redraws;
        }
        total.redraws += best.redraws;
        total.residualPauses += best.residualPauses;
        // A lone span has nothing to join, so the pass's audio is returned untrimmed with its own
        // frame counts.
        if (spans.size() == 1) {
            auto result = std::move(best.result);
            result.redraws = total.redraws;
            result.residualPauses = total.residualPauses;
            return result;
        }

        // Join.
        const auto& samples = best.result.samples;
        const int w = best.speech.windowSize;
        const int margin = static_cast<int>(best.result.sampleRate * Constants::continuationCrossfadeSeconds);
        const bool pauseEnd = s + 1 == spans.size() || endsAtPause(span, pauseTokens, separatorTokens);
        long long start = 0;
        long long end = static_cast<long long>(samples.size());
        if (!best.speech.runs.empty()) {
            // Keeps 30 ms before the first speech. With windows of 480 samples and a margin of
            // 1440, a run starting at window 10 gives 4800 - 1440 = 3360. The first span keeps its
            // whole lead-in.
            if (s > 0) start = std::max(0LL, static_cast<long long>(w) * best.speech.runs.front().first - margin);
            // The trailing silence is cut only where the text has no pause. After punctuation it
            // stays, as the audible pause between spans.
            if (!pauseEnd) end = std::min(static_cast<long long>(margin) + static_cast<long long>(w) * best.speech.runs.back().second, end);
            end = std::max(start, end);
        }
        appendCrossfaded(std::vector<float>(samples.begin() + start, samples.begin() + end), total.samples, crossfade);
        // Later prompts are audio already counted as generated, so only the first prompt
        // contributes.
        if (s == 0) total.promptFrames = best.result.promptFrames;
        total.generatedFrames += best.result.generatedFrames;
        if (s + 1 < spans.size()) {
            // The next prompt starts from the untrimmed pass, since it is fitted below to the
            // frame count of that whole pass.
            std::vector<float> next = samples;
            if (best.result.sampleRate != converter.targetFormat().sampleRate && !next.empty()) {
                try {
                    next = converter.resampleSamples(next, best.result.sampleRate, converter.targetFormat().sampleRate);
                } catch (const std::exception& error) {
                    throw LuxTtsError::inferenceFailed("continuation prompt resample", error.what());
                }
            }
            // Runs after resampling because the hop of 256 applies at the prompt's rate. For 300
            // generated frames the prompt becomes 76800 samples.
            fitPromptSamples(next, best.result.generatedFrames);
            promptSamples = std::move(next);
            // The prompt tokens have to be the transcript of the prompt audio, so both change
            // together.
            promptTokens = span;
        }
    }

    // 7.
    total.sampleRate = Constants::outputSampleRate;
    total.featuresLength = total.generatedFrames + total.promptFrames;
    return total;
}

} // namespace halvenmoor
