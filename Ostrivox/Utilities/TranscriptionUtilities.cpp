/*
 * These helpers shift, merge, compare and print transcription results. Shifting moves a segment
 * and its words from window time to the time of the whole audio, at 16000 samples per second.
 * Merging joins several results into one with combined timings, and the prefix and suffix
 * functions split a newer word list into what agrees with an older one and what follows. Word
 * comparison goes through normalized, so case and punctuation do not break a match.
 */
#include "Ostrivox/Utilities/TranscriptionUtilities.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"

namespace ostrivox {
namespace {

// Works on a copy, so the caller's segment keeps its times. The sample shift and the seconds must
// describe the same offset; both public overloads derive one from the other.
TranscriptionSegment shiftedSegment(const TranscriptionSegment& segment, std::int64_t seekShift, float seconds) {
    TranscriptionSegment shifted = segment;
    shifted.seek += seekShift;
    shifted.start += seconds;
    shifted.end += seconds;
    // Word times are on the same clock as the segment's, so they move by the same amount; a
    // segment without word timings skips this.
    if (shifted.words)
        for (auto& word : *shifted.words) {
            word.start += seconds;
            word.end += seconds;
        }
    return shifted;
}

TranscriptionTimings combinedTimings(const std::vector<TranscriptionTimings>& all) {
    TranscriptionTimings merged{.pipelineStart = 0, .firstTokenTime = 0, .inputAudioSeconds = 0};
    if (all.empty()) return merged;
    // Starting at the largest double lets the first entry win each minimum. The early return above
    // keeps these seeds from leaking out when there is nothing to merge.
    merged.pipelineStart = std::numeric_limits<double>::max();
    merged.firstTokenTime = std::numeric_limits<double>::max();
    double latestEnd = -std::numeric_limits<double>::infinity();
    double summedDurations = 0;
    for (const auto& t : all) {
        merged.pipelineStart = std::min(merged.pipelineStart, t.pipelineStart);
        merged.firstTokenTime = std::min(merged.firstTokenTime, t.firstTokenTime);
        merged.inputAudioSeconds += t.inputAudioSeconds;
        // Load times take the largest value instead of adding up: two results that each report a 2
        // s load give 2 s, not 4. The work times and run counters below are summed.
        merged.modelLoading = std::max(merged.modelLoading, t.modelLoading);
        merged.prewarmLoadTime = std::max(merged.prewarmLoadTime, t.prewarmLoadTime);
        merged.encoderLoadTime = std::max(merged.encoderLoadTime, t.encoderLoadTime);
        merged.decoderLoadTime = std::max(merged.decoderLoadTime, t.decoderLoadTime);
        merged.tokenizerLoadTime = std::max(merged.tokenizerLoadTime, t.tokenizerLoadTime);
        for (auto member : {&TranscriptionTimings::audioLoading, &TranscriptionTimings::audioProcessing, &TranscriptionTimings::logmels,
                            &TranscriptionTimings::encoding, &TranscriptionTimings::decodingInit, &TranscriptionTimings::decodingLoop,
                            &TranscriptionTimings::decodingPredictions, &TranscriptionTimings::decodingFiltering,
                            &TranscriptionTimings::decodingSampling, &TranscriptionTimings::decodingFallback,
                            &TranscriptionTimings::decodingWindowing, &TranscriptionTimings::decodingKvCaching,
                            &TranscriptionTimings::decodingWordTimestamps, &TranscriptionTimings::decodingNonPrediction,
                            &TranscriptionTimings::totalAudioProcessingRuns, &TranscriptionTimings::totalLogmelRuns,
                            &TranscriptionTimings::totalEncodingRuns, &TranscriptionTimings::totalDecodingLoops,
                            &TranscriptionTimings::totalKVUpdateRuns, &TranscriptionTimings::totalTimestampAlignmentRuns,
                            &TranscriptionTimings::totalDecodingFallbacks, &TranscriptionTimings::totalDecodingWindows})
            merged.*member += t.*member;
        latestEnd = std::max(latestEnd, t.pipelineStart + t.fullPipeline);
        summedDurations += t.fullPipeline;
    }
    // The smaller of the elapsed span and the summed durations. Two 5 s runs starting at 0 and 2
    // overlap, so the span of 7 wins over 10; starting at 0 and 100 they leave an idle gap, so the
    // sum of 10 wins over 105.
    merged.fullPipeline = std::min(latestEnd - merged.pipelineStart, summedDurations);
    return merged;
}

} // namespace

// The product is truncated to a whole sample: 2.5 s adds 40000 to seek.
TranscriptionSegment TranscriptionUtilities::updateSegmentTimings(const TranscriptionSegment& segment, float seekTime) {
    return shiftedSegment(segment, static_cast<std::int64_t>(seekTime * 16000.0f), seekTime);
}

// Takes the offset in samples, so 8000 moves the times by 0.5 s. The argument's type picks the
// overload: a float means seconds, an integer means samples.
TranscriptionSegment TranscriptionUtilities::updateSegmentTimings(const TranscriptionSegment& segment, std::int64_t seekOffsetIndex) {
    return shiftedSegment(segment, seekOffsetIndex, static_cast<float>(seekOffsetIndex) / 16000.0f);
}

std::shared_ptr<TranscriptionResult> TranscriptionUtilities::mergeTranscriptionResults(
    const std::vector<std::shared_ptr<TranscriptionResult>>& results, const std::optional<std::vector<WordTiming>>& confirmedWords) {
    std::string text;
    // Confirmed words replace the results' own text even when the list is empty, which gives an
    // empty text. They are joined without a separator, so any spacing must already be in the
    // words.
    if (confirmedWords) {
        for (const auto& word : *confirmedWords) text += word.word;
    } else {
        for (std::size_t index = 0; index < results.size(); ++index) {
            if (index > 0) text += " ";
            if (results[index]) text += results[index]->text();
        }
    }
    std::vector<TranscriptionSegment> segments;
    std::vector<TranscriptionTimings> timings;
    std::string language = "en";
    std::int64_t position = 0;
    for (const auto& result : results) {
        if (!result) continue;
        // Position counts only non-null results, so the language comes from the first one present,
        // and "en" remains when there is none.
        if (position == 0) language = result->language();
        const auto own = result->segments();
        for (std::size_t index = 0; index < own.size(); ++index) {
            segments.push_back(own[index]);
            segments.back().id = position + static_cast<std::int64_t>(index);
        }
        timings.push_back(result->timings());
        ++position;
    }
    return std::make_shared<TranscriptionResult>(std::move(text), std::move(segments), std::move(language), combinedTimings(timings));
}

std::vector<WordTiming> TranscriptionUtilities::findLongestCommonPrefix(const std::vector<WordTiming>& first,
                                                                        const std::vector<WordTiming>& second) {
    std::vector<WordTiming> prefix;
    for (std::size_t index = 0; index < std::min(first.size(), second.size()); ++index) {
        if (normalized(first[index].word) != normalized(second[index].word)) break;
        // Keeps the second list's entry, so the matched words carry the newer list's spelling and
        // timings. Times play no part in the match.
        prefix.push_back(second[index]);
    }
    return prefix;
}

std::vector<WordTiming> TranscriptionUtilities::findLongestDifferentSuffix(const std::vector<WordTiming>& first,
                                                                           const std::vector<WordTiming>& second) {
    // The prefix is never longer than the second list, so the start iterator stays in range. For
    // "Hello, world" against "hello world today" two words match and "today" is returned; a full
    // match returns an empty list.
    const auto matched = findLongestCommonPrefix(first, second).size();
    return std::vector<WordTiming>(second.begin() + static_cast<std::ptrdiff_t>(matched), second.end());
}

std::vector<std::string> TranscriptionUtilities::formatSegments(const std::vector<TranscriptionSegment>& segments, bool withTimestamps) {
    std::vector<std::string> lines;
    for (const auto& segment : segments)
        lines.push_back(withTimestamps ? "[" + quorbel::formatFixed(segment.start, 2) + " --> " + quorbel::formatFixed(segment.end, 2) +
                                             "] " + segment.text
                                       : segment.text);
    return lines;
}

std::string normalized(const std::string& text) {
    std::string lowered = platform::lowercased(text);
    // Must come before punctuation is dropped, since a hyphen is punctuation too: "Well-known"
    // becomes "well known" rather than "wellknown". An apostrophe simply vanishes, so "don't"
    // becomes "dont".
    std::replace(lowered.begin(), lowered.end(), '-', ' ');
    std::string kept;
    for (char32_t scalar : platform::scalars(lowered))
        if (!platform::isPunctuationCategory(platform::generalCategory(scalar))) platform::appendUtf8(kept, scalar);
    std::string collapsed;
    // Dropped punctuation can leave neighbouring spaces, so runs shrink to one: "a - b" ends as "a
    // b". Only the plain space is collapsed here.
    for (char c : kept)
        if (c != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed += c;
    return platform::trimmingWhitespaceAndNewlines(collapsed);
}

bool containsSegment(const std::vector<TranscriptionSegment>& segments, const TranscriptionSegment& segment) {
    // Start times are compared exactly and nothing else is, so a segment whose start has been
    // shifted no longer matches its unshifted copy.
    return std::any_of(segments.begin(), segments.end(), [&](const TranscriptionSegment& other) { return other.start == segment.start; });
}

std::vector<std::optional<std::vector<std::shared_ptr<TranscriptionResult>>>> optionalTranscriptionResultsFromResults(
    const std::vector<TranscriptionOutcome>& outcomes) {
    std::vector<std::optional<std::vector<std::shared_ptr<TranscriptionResult>>>> lists;
    for (const auto& outcome : outcomes) {
        // Alternative 0 holds the results; anything else becomes nullopt. The output keeps the
        // length and order of the input, and an empty result list stays distinct from a failure.
        if (const auto* results = std::get_if<0>(&outcome)) lists.emplace_back(*results);
        else lists.emplace_back(std::nullopt);
    }
    return lists;
}

} // namespace ostrivox
