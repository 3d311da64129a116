/*
 * Cuts one decoded token window into segments at its timestamp pairs, and separately gives the
 * words inside those segments their times. addWordTimestamps runs the word path in a fixed order:
 * flatten the segments' tokens, align them to frames, measure typical word length, shorten long
 * words at sentence ends, attach punctuation, then deal the words back to the segments. The stages
 * hand plain lists on and keep no state between calls. Row k of the weights has to belong to token
 * k of the flattened list, and word times stay relative to the window until the last stage adds
 * the seek offset.
 */
#include "Ostrivox/Decoder/SegmentSeeker.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Ostrivox/Models/WhisperError.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

namespace {

// Scales both timestamp tokens and alignment frames: token timeToken + 100 means 2.0 s into the
// window, and so does frame 100.
constexpr float secondsPerTimestamp = 0.02f;
// Turns the seek into seconds for word times. findSeekPointAndSegments divides by its sampleRate
// argument instead, so segment and word times agree when that argument is 16000 too.
constexpr std::int64_t seekerSampleRate = 16000;

float roundedToHundredths(float value) { return quorbel::rounded(value, 2); }

/// The tokens below `specialTokenBegin`, in order.
std::vector<std::int64_t> seekerTextTokens(const std::vector<std::int64_t>& tokens, std::int64_t specialTokenBegin) {
    std::vector<std::int64_t> kept;
    for (const auto token : tokens)
        if (token < specialTokenBegin) kept.push_back(token);
    return kept;
}

/// Whether `needle` occurs in `text`; an empty needle never does.
bool containsText(const std::string& text, const std::string& needle) {
    // std::string::find reports an empty needle at position 0, so without the first test an empty
    // word would count as punctuation.
    return !needle.empty() && text.find(needle) != std::string::npos;
}

bool startsWithWhitespace(const std::string& text) {
    const auto scalars = platform::scalars(text);
    return !scalars.empty() && platform::isWhitespaceOrNewlineScalar(scalars.front());
}

// Compares the whole word, so "." matches but "done." and " ." do not. Truncation therefore has to
// run before attachPunctuation glues the marks onto their words.
bool isSentenceEnd(const std::string& word) {
    static const std::array<std::string, 6> marks{".", "\u3002", "!", "\uFF01", "?", "\uFF1F"};
    return std::find(marks.begin(), marks.end(), word) != marks.end();
}

/// Element `index` of a list, or the nearest end of it (0 for an empty list), so a short list is
/// never read past.
float clampedElement(const std::vector<float>& values, std::size_t index) {
    if (values.empty()) return 0;
    return values[std::min(index, values.size() - 1)];
}

} // namespace

std::pair<std::int64_t, std::optional<std::vector<TranscriptionSegment>>> SegmentSeeker::findSeekPointAndSegments(
    const DecodingResult& decodingResult, const DecodingOptions& options, std::int64_t allSegmentsCount,
    std::int64_t currentSeek, std::int64_t segmentSize, std::int64_t sampleRate, std::int64_t timeToken, std::int64_t,
    const WhisperTokenizer& tokenizer) {
    // The window counts as silence when the no-speech probability is above its threshold, unless a
    // log-probability threshold is set and the average beats it. Without a log-probability
    // threshold the no-speech test decides alone. The result skips the whole window and carries
    // nullopt, not an empty list.
    if (options.noSpeechThreshold && decodingResult.noSpeechProb > *options.noSpeechThreshold &&
        !(options.logProbThreshold && decodingResult.avgLogProb > *options.logProbThreshold)) {
        return {currentSeek + segmentSize, std::nullopt};
    }

    const auto& tokens = decodingResult.tokens;
    const std::size_t count = tokens.size();
    std::vector<bool> isTimestamp(count);
    for (std::size_t i = 0; i < count; ++i) isTimestamp[i] = tokens[i] >= timeToken;
    // The last three tokens decide how the window closes. Text, timestamp, non-timestamp is a
    // single timestamp ending; three non-timestamps are a text ending. Any other tail, such as a
    // timestamp pair before a final token, leaves both flags false, as do fewer than three tokens.
    bool singleTimestampEnding = false;
    bool textEnding = false;
    if (count >= 3) {
        const bool a = isTimestamp[count - 3], b = isTimestamp[count - 2], c = isTimestamp[count - 1];
        singleTimestampEnding = !a && b && !c;
        textEnding = !a && !b && !c;
    }
    // A slice point is the index of the second timestamp of an adjacent pair, so the first one
    // closes a slice and the second opens the next. For T0 a T50 T50 b T90 E the pair gives point
    // 3.
    std::vector<std::size_t> slicePoints;
    for (std::size_t i = 1; i < count; ++i)
        if (isTimestamp[i - 1] && isTimestamp[i]) slicePoints.push_back(i);

    const float windowOffset = static_cast<float>(currentSeek) / static_cast<float>(sampleRate);
    const std::int64_t specialTokenBegin = tokenizer.specialTokens().specialTokenBegin;
    // Builds a segment from the half-open token range [from, to). The averages, temperature and
    // no-speech probability belong to the whole decoding result, so segments of one window share
    // them.
    const auto makeSegment = [&](std::int64_t id, float start, float end, std::size_t from, std::size_t to) {
        TranscriptionSegment segment;
        segment.id = id;
        segment.seek = currentSeek;
        segment.start = start;
        segment.end = end;
        segment.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.begin() + static_cast<std::ptrdiff_t>(to));
        // The log-probability list may be shorter than the tokens. The range is clamped to it, and
        // a range wholly past its end leaves the segment's list empty.
        const std::size_t logProbEnd = std::min(to, decodingResult.tokenLogProbs.size());
        if (from < logProbEnd) {
            segment.tokenLogProbs.assign(decodingResult.tokenLogProbs.begin() + static_cast<std::ptrdiff_t>(from),
                                         decodingResult.tokenLogProbs.begin() + static_cast<std::ptrdiff_t>(logProbEnd));
        }
        // With skipSpecialTokens only the text leaves out special tokens; segment.tokens keeps
        // them, and the word stage filters them again itself.
        segment.text = tokenizer.decode(options.skipSpecialTokens ? seekerTextTokens(segment.tokens, specialTokenBegin)
                                                                  : segment.tokens);
        segment.temperature = decodingResult.temperature;
        segment.avgLogprob = decodingResult.avgLogProb;
        segment.compressionRatio = decodingResult.compressionRatio;
        segment.noSpeechProb = decodingResult.noSpeechProb;
        return segment;
    };

    // Without a timestamp pair the whole window becomes one segment. Its length comes from the
    // last timestamp above timeToken, so timeToken + 150 gives 3.0 s; a timestamp of zero is
    // passed over, and with none left the window length stands. The seek moves a full window
    // either way.
    if (slicePoints.empty()) {
        float duration = static_cast<float>(segmentSize) / static_cast<float>(sampleRate);
        for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
            if (*token > timeToken) {
                duration = static_cast<float>(*token - timeToken) * secondsPerTimestamp;
                break;
            }
        }
        return {currentSeek + segmentSize,
                std::vector<TranscriptionSegment>{makeSegment(allSegmentsCount, windowOffset, windowOffset + duration, 0, count)}};
    }

    // Closes the tail after the last pair. In T0 a T50 T50 b T90 E this adds point 6, giving
    // slices [0, 3) and [3, 6) and leaving E out. With neither kind of ending, tokens from the
    // last slice point on join no segment.
    if (singleTimestampEnding) {
        slicePoints.push_back(count - 1);  // just after the last timestamp token
    } else if (textEnding) {
        slicePoints.push_back(count);
    }
    std::vector<TranscriptionSegment> segments;
    std::size_t previous = 0;
    for (const std::size_t point : slicePoints) {
        // Start and end come from the first and last timestamp in the slice, so a slice holding
        // one timestamp starts and ends at the same time. A slice with none sits at the window
        // offset with zero length.
        std::vector<std::int64_t> stamps;
        for (std::size_t i = previous; i < point; ++i)
            if (isTimestamp[i]) stamps.push_back(tokens[i]);
        const float start = stamps.empty() ? windowOffset
                                           : windowOffset + static_cast<float>(stamps.front() - timeToken) * secondsPerTimestamp;
        const float end = stamps.empty() ? start
                                         : windowOffset + static_cast<float>(stamps.back() - timeToken) * secondsPerTimestamp;
        // Ids continue from allSegmentsCount, because segments.size() still counts just the slices
        // before this one.
        segments.push_back(makeSegment(allSegmentsCount + static_cast<std::int64_t>(segments.size()), start, end, previous, point));
        previous = point;
    }

    // Text running to the end uses up the whole window. Otherwise the seek moves to a timestamp:
    // the closing one for a single ending, or the second of the last pair, so that audio after it
    // falls into the next window.
    if (textEnding) return {currentSeek + segmentSize, std::move(segments)};
    const std::size_t seekPosition = singleTimestampEnding ? slicePoints.back() - 1 : slicePoints.back();
    const std::int64_t position = tokens[std::min(seekPosition, count - 1)] - timeToken;
    // The position counts timestamp steps: 100 steps are 2.0 s, or 32000 samples at a rate of
    // 16000.
    const auto advance = static_cast<std::int64_t>(static_cast<float>(position) * secondsPerTimestamp * static_cast<float>(sampleRate));
    return {currentSeek + advance, std::move(segments)};
}

// Finds the path from the first token and frame to the last that collects the most weight. Weights
// are subtracted, so the lowest cost marks the strongest attention. A step goes diagonally (0), to
// the next token (1) or to the next frame (2), hence neither index ever falls along the path.
WarpPath SegmentSeeker::warpPath(const platform::MLMultiArray& alignmentMatrix) {
    if (alignmentMatrix.shape().size() != 2) throw WhisperError::segmentingFailed("Invalid alignment matrix shape");
    const auto rows = static_cast<std::size_t>(alignmentMatrix.shape()[0]);
    const auto columns = static_cast<std::size_t>(alignmentMatrix.shape()[1]);
    const std::size_t width = columns + 1;
    // The tables have an extra row and column as a border. Its infinite cost, zero at the origin
    // alone, makes the path start at the first token and frame.
    std::vector<double> cost((rows + 1) * width, std::numeric_limits<double>::infinity());
    std::vector<std::int8_t> trace((rows + 1) * width, -1);
    cost[0] = 0;
    // Border steps lead along the edge to the origin, which ends the backtrace even when one
    // dimension is empty; the path then holds -1 for that dimension.
    for (std::size_t j = 1; j <= columns; ++j) trace[j] = 2;
    for (std::size_t i = 1; i <= rows; ++i) trace[i * width] = 1;

    // Reading the half values through a raw pointer needs contiguous storage, since the element
    // index assumes row-major order without gaps. Other types and layouts go through value().
    const bool halfContiguous =
        alignmentMatrix.dataType() == platform::MLMultiArrayDataType::float16 && alignmentMatrix.isContiguous();
    const auto* halves = halfContiguous ? alignmentMatrix.data<const std::uint16_t>() : nullptr;
    for (std::size_t i = 1; i <= rows; ++i) {
        for (std::size_t j = 1; j <= columns; ++j) {
            const std::size_t element = (i - 1) * columns + (j - 1);
            const double x = halves != nullptr ? static_cast<double>(quorbel::Float16{halves[element]}.toFloat())
                                               : alignmentMatrix.value<double>(element);
            const double c0 = cost[(i - 1) * width + (j - 1)] - x;
            const double c1 = cost[(i - 1) * width + j] - x;
            const double c2 = cost[i * width + (j - 1)] - x;
            double chosen = c2;
            std::int8_t step = 2;
            // Both comparisons are strict, so a tie falls to step 2, also when c0 and c1 are equal
            // and below c2. For weights [[1, 0], [0, 1]] the last cell has three costs of -2,
            // takes step 2, and the path becomes tokens 0, 1, 1 over frames 0, 0, 1.
            if (c0 < c1 && c0 < c2) {
                chosen = c0;
                step = 0;
            } else if (c1 < c0 && c1 < c2) {
                chosen = c1;
                step = 1;
            }
            cost[i * width + j] = chosen;
            trace[i * width + j] = step;
        }
    }

    WarpPath path;
    std::size_t i = rows;
    std::size_t j = columns;
    // Walks back from the last cell, subtracting 1 to turn bordered positions into matrix indices.
    // The lists come out last step first and are reversed afterwards.
    while (i > 0 || j > 0) {
        path.tokenIndices.push_back(static_cast<std::int64_t>(i) - 1);
        path.frameIndices.push_back(static_cast<std::int64_t>(j) - 1);
        switch (trace[i * width + j]) {
        case 0: --i; --j; break;
        case 1: --i; break;
        default: --j; break;
        }
    }
    std::reverse(path.tokenIndices.begin(), path.tokenIndices.end());
    std::reverse(path.frameIndices.begin(), path.frameIndices.end());
    return path;
}

// Turns the path into one start and one end per token, then spans each word from its first token's
// start to its last token's end. The word split has to cover tokenIds in order, because words find
// their tokens by a running count.
std::vector<WordTiming> SegmentSeeker::wordAlignment(const std::vector<std::int64_t>& tokenIds,
                                                     const platform::MLMultiArray& alignmentWeights,
                                                     const std::vector<float>& tokenLogProbs, const WhisperTokenizer& tokenizer) {
    const WarpPath path = warpPath(alignmentWeights);
    const WordTokens split = tokenizer.splitToWordTokens(tokenIds);
    if (split.words.size() < 2) return {};

    std::vector<float> startTimes{0.0f};
    std::vector<float> endTimes;
    // A change of token in the path ends one token and starts the next at the same time. Tokens 0,
    // 0, 1, 1 over frames 0, 1, 2, 3 give starts 0 and 0.04 and ends 0.04 and 0.06.
    for (std::size_t p = 1; p < path.tokenIndices.size(); ++p) {
        if (path.tokenIndices[p] != path.tokenIndices[p - 1]) {
            const float time = static_cast<float>(path.frameIndices[p]) * secondsPerTimestamp;
            startTimes.push_back(time);
            endTimes.push_back(time);
        }
    }
    // The last token has no successor to end it, so it ends at the path's last frame, or at 30 s
    // when the path is empty.
    endTimes.push_back(path.frameIndices.empty() ? 1500.0f * secondsPerTimestamp
                                                 : static_cast<float>(path.frameIndices.back()) * secondsPerTimestamp);

    std::vector<WordTiming> timings;
    std::size_t before = 0;
    for (std::size_t w = 0; w < split.words.size(); ++w) {
        const auto& tokens = split.wordTokens[w];
        const std::size_t n = tokens.size();
        float logProbSum = 0;
        for (std::size_t k = before; k < before + n; ++k) logProbSum += k < tokenLogProbs.size() ? tokenLogProbs[k] : 0.0f;
        WordTiming word;
        word.word = split.words[w];
        word.tokens = tokens;
        word.start = clampedElement(startTimes, before);
        word.end = clampedElement(endTimes, n == 0 ? before : before + n - 1);
        // The exponential of the mean log probability is the geometric mean of the token
        // probabilities: 0.9 and 0.4 give 0.6. A word without tokens counts as 1, which also
        // avoids dividing by zero.
        word.probability = n == 0 ? 1.0f : std::exp(logProbSum / static_cast<float>(n));
        timings.push_back(std::move(word));
        before += n;
    }
    return timings;
}

// Zero-length words are left out so they cannot drag the median down. An even count takes the
// upper middle value: 0.2, 0.3, 0.9 and 1.0 pick 0.9, which the cap lowers to 0.7, giving 0.7 and
// 1.4. Without a positive duration both results are 0.
std::pair<float, float> SegmentSeeker::calculateWordDurationConstraints(const std::vector<WordTiming>& alignment) {
    std::vector<float> durations;
    for (const auto& word : alignment)
        if (word.end - word.start > 0) durations.push_back(word.end - word.start);
    float median = 0;
    if (!durations.empty()) {
        std::sort(durations.begin(), durations.end());
        median = durations[durations.size() / 2];
    }
    median = std::min(median, 0.7f);
    return {median, median * 2};
}

std::vector<WordTiming> SegmentSeeker::truncateLongWordsAtSentenceBoundaries(std::vector<WordTiming> alignment,
                                                                             float maxDuration) {
    if (alignment.size() < 2) return alignment;
    // Starts at 1 because the test looks at the word before; the first word is never changed.
    for (std::size_t i = 1; i < alignment.size(); ++i) {
        auto& word = alignment[i];
        if (word.end - word.start <= maxDuration) continue;
        // A long sentence mark keeps its start, and a long word after one keeps its end, so the
        // time removed lies in the pause between sentences. With a limit of 1.0, a "." at 2.0 to
        // 5.0 ends at 3.0, and a next word at 5.0 to 8.0 starts at 7.0.
        if (isSentenceEnd(word.word)) {
            word.end = word.start + maxDuration;
        } else if (isSentenceEnd(alignment[i - 1].word)) {
            word.start = word.end - maxDuration;
        }
    }
    return alignment;
}

std::vector<WordTiming> SegmentSeeker::attachPunctuation(const std::vector<WordTiming>& alignment, const std::string& prepended,
                                                         const std::string& appended) {
    if (alignment.empty()) return {};
    // Joins text and tokens in spoken order and takes times and probability from `timing`, which
    // lets a caller keep the word's values over the mark's.
    const auto joined = [](const WordTiming& first, const WordTiming& second, const WordTiming& timing) {
        WordTiming merged = timing;
        merged.word = first.word + second.word;
        merged.tokens = first.tokens;
        merged.tokens.insert(merged.tokens.end(), second.tokens.begin(), second.tokens.end());
        return merged;
    };

    // First pass: an opening mark that begins with whitespace moves into the word after it, which
    // keeps its own timing. The merged word replaces the entry that held the mark; the list is
    // empty here only when the very first word was held back as a mark.
    std::vector<WordTiming> opened;
    if (!containsText(prepended, platform::trimmingWhitespaceAndNewlines(alignment[0].word))) opened.push_back(alignment[0]);
    for (std::size_t k = 1; k < alignment.size(); ++k) {
        const auto& previous = alignment[k - 1];
        const auto& current = alignment[k];
        if (!previous.word.empty() && startsWithWhitespace(previous.word) &&
            containsText(prepended, platform::trimmingWhitespaceAndNewlines(previous.word))) {
            auto merged = joined(previous, current, current);
            if (opened.empty()) opened.push_back(std::move(merged));
            else opened.back() = std::move(merged);
        } else {
            opened.push_back(current);
        }
    }
    if (opened.empty()) return {};

    // Second pass, over the result of the first: a closing mark joins the word before it unless
    // that word ends in a space. The word's timing is kept, so the mark adds no duration.
    std::vector<WordTiming> closed{opened[0]};
    for (std::size_t k = 1; k < opened.size(); ++k) {
        const auto& previous = opened[k - 1];
        const auto& current = opened[k];
        const bool endsWithSpace = !previous.word.empty() && previous.word.back() == ' ';
        if (!endsWithSpace && containsText(appended, platform::trimmingWhitespaceAndNewlines(current.word))) {
            closed.back() = joined(previous, current, previous);
        } else {
            closed.push_back(current);
        }
    }

    // Drops empty words and marks that still stand alone. The comparison is untrimmed here, unlike
    // in the passes above, so a leading space can keep a mark in the list.
    std::vector<WordTiming> kept;
    for (auto& word : closed) {
        if (!word.word.empty() && !containsText(appended, word.word) && !containsText(prepended, word.word)) {
            kept.push_back(std::move(word));
        }
    }
    return kept;
}

// Hands the words out in order, with one cursor running across all segments, then settles word and
// segment boundaries against each other. The words must come in the order of the segments' tokens,
// since they are matched by token count and not by content.
std::vector<TranscriptionSegment> SegmentSeeker::updateSegmentsWithWordTimings(
    const std::vector<TranscriptionSegment>& segments, const std::vector<WordTiming>& mergedAlignment, std::int64_t seek,
    float lastSpeechTimestamp, float constrainedMedianDuration, float maxDuration, const WhisperTokenizer& tokenizer) {
    const float offset = static_cast<float>(seek) / static_cast<float>(seekerSampleRate);
    const float median = constrainedMedianDuration;
    const std::int64_t specialTokenBegin = tokenizer.specialTokens().specialTokenBegin;
    float lastSpeech = lastSpeechTimestamp;
    std::size_t cursor = 0;
    std::vector<TranscriptionSegment> updated;

    for (const auto& original : segments) {
        TranscriptionSegment segment = original;
        const std::size_t textCount = seekerTextTokens(segment.tokens, specialTokenBegin).size();
        std::size_t taken = 0;
        std::vector<WordTiming> words;
        // Takes words until they cover the segment's text tokens. A word of special tokens alone
        // is consumed without counting; any other word goes whole to the segment that reaches it.
        while (taken < textCount && cursor < mergedAlignment.size()) {
            const WordTiming& entry = mergedAlignment[cursor++];
            auto textTokens = seekerTextTokens(entry.tokens, specialTokenBegin);
            if (textTokens.empty()) continue;
            WordTiming word;
            // A word mixing text and special tokens is decoded again from its text tokens, so that
            // its text matches the tokens it keeps.
            word.word = textTokens.size() != entry.tokens.size() ? tokenizer.decode(textTokens) : entry.word;
            word.start = roundedToHundredths(offset + entry.start);
            word.end = roundedToHundredths(offset + entry.end);
            // A word under a quarter of the median is lengthened backwards by up to half the
            // median, but not past the previous end. With median 0.4, a word at 2.00 to 2.04 after
            // an end at 1.5 starts at 1.8; after an end at 1.9 it starts at 1.9.
            if (word.end - word.start < median * 0.25f) {
                std::optional<float> previousEnd;
                if (!words.empty()) previousEnd = words.back().end;
                else if (!updated.empty()) previousEnd = updated.back().end;
                if (previousEnd && *previousEnd < word.start) {
                    word.start = roundedToHundredths(word.start - std::min(median * 0.5f, word.start - *previousEnd));
                }
            }
            word.probability = roundedToHundredths(entry.probability);
            taken += textTokens.size();
            word.tokens = std::move(textTokens);
            words.push_back(std::move(word));
        }

        if (!words.empty()) {
            auto& first = words.front();
            if (words.size() == 1) {
                // More than four medians since the last speech, together with an overlong word,
                // suggests the start took in the pause. The start moves up to maxDuration before
                // the end, but never before the last speech.
                if (first.end - lastSpeech > median * 4 && first.duration() > maxDuration) {
                    first.start = std::max(first.end - maxDuration, lastSpeech);
                }
            } else {
                auto& second = words[1];
                if (first.end - lastSpeech > median * 4 &&
                    (first.duration() > maxDuration || second.end - first.start > maxDuration * 2)) {
                    if (second.duration() > maxDuration) {
                        // An overlong second word first gives up its early part. With median 0.5,
                        // limit 1.0 and last speech at 0, words at 1.0 to 4.0 and 4.0 to 6.0 meet
                        // at 5.0, and the first then starts at 4.0. Half of second.end takes over
                        // when it is later, which happens near time zero.
                        const float boundary = std::max(second.end - maxDuration, second.end * 0.5f);
                        first.end = boundary;
                        second.start = boundary;
                    }
                    first.start = std::max(first.end - maxDuration, lastSpeech);
                }
            }

            // The segment's own start wins when the first word begins over 0.5 s before it and
            // still overlaps it; otherwise the segment adopts the word's start. With segment start
            // 10.0, a word at 9.0 to 10.3 and median 0.4, the word starts at 9.9, keeping a
            // median's length.
            if (segment.start < first.end && segment.start - first.start > 0.5f) {
                first.start = std::max(0.0f, std::min(first.end - median, segment.start));
            } else {
                segment.start = first.start;
            }
            auto& last = words.back();
            // The mirror case at the end: with segment end 13.0, a last word at 12.0 to 14.0 is
            // cut to 13.0, though never to less than a median after its start.
            if (last.start < segment.end && last.end - segment.end > 0.5f) {
                last.end = std::max(last.start + median, segment.end);
            } else {
                segment.end = last.end;
            }
            // The adjusted end is the pause reference for the next segment. A segment without
            // words keeps its times and leaves this value alone.
            lastSpeech = segment.end;
        }
        segment.words = std::move(words);
        updated.push_back(std::move(segment));
    }
    return updated;
}

std::optional<std::vector<TranscriptionSegment>> SegmentSeeker::addWordTimestamps(
    const std::vector<TranscriptionSegment>& segments, const platform::MLMultiArray& alignmentWeights,
    const WhisperTokenizer& tokenizer, std::int64_t seek, std::int64_t, const std::string& prependPunctuations,
    const std::string& appendPunctuations, float lastSpeechTimestamp, const DecodingOptions&, const TranscriptionTimings&) {
    std::vector<std::int64_t> tokens;
    std::vector<float> logProbs;
    for (const auto& segment : segments) {
        for (std::size_t k = 0; k < segment.tokens.size(); ++k) {
            const auto token = segment.tokens[k];
            tokens.push_back(token);
            // A token without an entry counts as log probability 0, that is probability 1, so it
            // raises its word's mean. Pushing a value regardless keeps logProbs as long as tokens.
            float logProb = 0;
            bool found = false;
            if (k < segment.tokenLogProbs.size()) {
                if (const auto entry = segment.tokenLogProbs[k].find(token); entry != segment.tokenLogProbs[k].end()) {
                    logProb = entry->second;
                    found = true;
                }
            }
            if (!found) {
                quorbel::Logging::debug("No log probability for token " + std::to_string(token) + " of segment " +
                                        std::to_string(segment.id) + "; counting it as 0");
            }
            logProbs.push_back(logProb);
        }
    }

    const auto& shape = alignmentWeights.shape();
    if (shape.empty()) throw WhisperError::segmentingFailed("Invalid shape in alignmentWeights");
    const std::int64_t frames = shape.back();
    // Dimensions before the last are folded into rows, so [1, N, M] counts as N rows. Zero frames
    // give zero rows, which fails for a non-empty token list.
    const std::int64_t rowsAvailable = frames > 0 ? static_cast<std::int64_t>(alignmentWeights.count()) / frames : 0;
    if (static_cast<std::int64_t>(tokens.size()) > rowsAvailable) {
        throw WhisperError::segmentingFailed("Invalid shape in alignmentWeights");
    }
    const auto rows = static_cast<std::int64_t>(tokens.size());
    // Copies just the rows that have a token. The warp path has to end in the last row, so surplus
    // rows would draw frames away from the real tokens.
    auto matrix = quorbel::makeMultiArray({rows, frames}, alignmentWeights.dataType(), 0.0);
    for (std::int64_t i = 0; i < rows; ++i) {
        for (std::int64_t f = 0; f < frames; ++f) {
            matrix->setValue(static_cast<std::size_t>(i * frames + f),
                             alignmentWeights.value<double>(static_cast<std::size_t>(i * frames + f)));
        }
    }
    quorbel::Logging::debug("Alignment weights shape: [" + std::to_string(rows) + ", " + std::to_string(frames) + "]");

    auto alignment = wordAlignment(tokens, *matrix, logProbs, tokenizer);
    // The limits are measured on the raw alignment, before truncation shortens words or
    // punctuation merges them, and the same pair then serves both later stages.
    const auto [median, maxDuration] = calculateWordDurationConstraints(alignment);
    alignment = truncateLongWordsAtSentenceBoundaries(std::move(alignment), maxDuration);
    if (!alignment.empty()) alignment = attachPunctuation(alignment, prependPunctuations, appendPunctuations);
    return updateSegmentsWithWordTimings(segments, alignment, seek, lastSpeechTimestamp, median, maxDuration, tokenizer);
}

} // namespace ostrivox
