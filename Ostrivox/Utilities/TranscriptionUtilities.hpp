#pragma once
// Putting the results of a recording transcribed in pieces onto one timeline and joining them:
// shifting segments, merging results with their timings, comparing word sequences, and printing
// segments as lines.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Ostrivox/Models/Constants.hpp"
#include "Ostrivox/Models/TranscriptionResult.hpp"

namespace ostrivox {

/// The outcome of transcribing one piece: its results, or the error it failed with.
using TranscriptionOutcome = std::variant<std::vector<std::shared_ptr<TranscriptionResult>>, std::exception_ptr>;

namespace TranscriptionUtilities {

/// `seek` + trunc(seekTime × 16000) (single precision), times and word times + seekTime.
TranscriptionSegment updateSegmentTimings(const TranscriptionSegment& segment, float seekTime);
/// `seek` + the offset exactly, times and word times + offset ÷ 16000.
TranscriptionSegment updateSegmentTimings(const TranscriptionSegment& segment, std::int64_t seekOffsetIndex);

/// One new result from several: text joined with spaces (or the confirmed words run together),
/// segments renumbered k + j, the first language ("en" without any), timings combined.
std::shared_ptr<TranscriptionResult> mergeTranscriptionResults(const std::vector<std::shared_ptr<TranscriptionResult>>& results,
                                                               const std::optional<std::vector<WordTiming>>& confirmedWords = std::nullopt);
/// The leading words of `second` that match `first` word by word (compared normalised).
std::vector<WordTiming> findLongestCommonPrefix(const std::vector<WordTiming>& first, const std::vector<WordTiming>& second);
/// `second` without that common prefix.
std::vector<WordTiming> findLongestDifferentSuffix(const std::vector<WordTiming>& first, const std::vector<WordTiming>& second);
/// "[0.00 --> 2.50] text" with timestamps, else the text.
std::vector<std::string> formatSegments(const std::vector<TranscriptionSegment>& segments, bool withTimestamps);

} // namespace TranscriptionUtilities

/// The word lower-cased, hyphens as spaces, punctuation removed, runs of spaces collapsed, trimmed.
std::string normalized(const std::string& text);
/// True when some segment starts at the same time.
bool containsSegment(const std::vector<TranscriptionSegment>& segments, const TranscriptionSegment& segment);
/// Each outcome's results, or none for a failed one.
std::vector<std::optional<std::vector<std::shared_ptr<TranscriptionResult>>>> optionalTranscriptionResultsFromResults(
    const std::vector<TranscriptionOutcome>& outcomes);

} // namespace ostrivox
