#pragma once
// The recogniser's bridge to the rule-based text normaliser: spoken-to-written rewriting of
// recognised text ("five dollars" → "$5") and of whole results, written-to-spoken rewriting for
// synthesis, and the process-wide custom rules. Sentences are guarded first: a punctuation word
// such as "plus" or "dash" that the sentence uses as an ordinary word (a noun, verb, adjective or
// adverb) is kept out of the normaliser's reach and put back afterwards.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Halvenmoor/ASR/Recognizer/ASRResult.hpp"

namespace halvenmoor {

/// A guarded text and what each placeholder (U+E000, U+E001 …) stands for.
struct GuardedText {
    std::string text;
    std::map<std::string, std::string> placeholders;
};

class TextNormalizer final {
public:
    static TextNormalizer& shared();
    TextNormalizer() = default;

    const bool isNativeAvailable = true;
    bool isTnAvailable() const { return true; }

    /// Spoken to written, the whole text as one item.
    std::string normalize(std::string_view text) const;
    /// Written to spoken, for synthesis.
    std::string tnNormalize(std::string_view text) const;
    std::string tnNormalizeSentence(std::string_view text) const;
    /// Spoken to written over a sentence, with the punctuation-word guard. A window of 0 means 16.
    std::string normalizeSentence(std::string_view text) const;
    std::string normalizeSentence(std::string_view text, std::uint32_t maxSpanTokens) const;
    /// The result with its text normalised as a sentence. An unchanged text keeps the result
    /// whole; a changed one drops the performance metrics (token timings are not realigned).
    ASRResult normalize(const ASRResult& result) const;

    void addRule(std::string_view spoken, std::string_view written) const;
    bool removeRule(std::string_view spoken) const;
    void clearRules() const;
    std::int64_t ruleCount() const;
    std::optional<std::string> version() const;

    /// The guard alone: punctuation words used as ordinary words become placeholders. A text
    /// that holds none of the nine words comes back unchanged with no placeholders.
    static GuardedText protectSymbolWords(std::string_view text);
};

} // namespace halvenmoor
