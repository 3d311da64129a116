#pragma once
// What every transcription returns: the text with its confidence and timings, and the word
// timings derived from the token timings.

#include "Halvenmoor/ASR/Recognizer/ASRPerformanceMetrics.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace halvenmoor {

struct TokenTiming {
    /// The piece's text; a word-start marker is written as a leading space.
    std::string token;
    std::int64_t tokenId = 0;
    double startTime = 0;
    double endTime = 0;
    float confidence = 0;

    nlohmann::json toJson() const;
    /// Every key is required.
    static TokenTiming fromJson(const nlohmann::json& value);
    bool operator==(const TokenTiming&) const = default;
};

struct WordTiming {
    std::string word;
    double startTime = 0;
    double endTime = 0;

    nlohmann::json toJson() const;
    static WordTiming fromJson(const nlohmann::json& value);
    bool operator==(const WordTiming&) const = default;
};

struct ASRResult {
    std::string text;
    /// 0 to 1.
    float confidence = 0;
    /// Seconds of transcribed audio.
    double duration = 0;
    /// Wall-clock seconds the transcription took.
    double processingTime = 0;
    std::optional<std::vector<TokenTiming>> tokenTimings;
    std::optional<ASRPerformanceMetrics> performanceMetrics;
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    std::optional<std::vector<std::string>> ctcAppliedTerms;

    /// duration / processingTime in 32-bit floats (infinite for a zero processing time).
    float rtfx() const;
    /// A copy with the text and both term lists replaced.
    ASRResult withRescoring(std::string text, std::optional<std::vector<std::string>> detected,
                            std::optional<std::vector<std::string>> applied) const;

    /// The four plain keys always; the optional ones only when present.
    nlohmann::json toJson() const;
    /// The four plain keys are required; a missing or null optional key is absent.
    static ASRResult fromJson(const nlohmann::json& value);

    bool operator==(const ASRResult&) const = default;
};

/// Groups token timings into words: a piece starting with "▁" or a space starts a word, other
/// pieces continue it; "", "<blank>" and "<pad>" are skipped; words are trimmed of spaces and tabs.
std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokenTimings);

} // namespace halvenmoor
