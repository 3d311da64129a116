#pragma once
// Turns one recognised utterance into the text dictation types: a snippet for the whole
// utterance, else spoken punctuation, the personal dictionary, filler removal, spacing repair,
// capitals, bullets or a final period, and the style's prefix and suffix, in that order. Pure
// functions: nothing fails, a pattern that cannot be compiled leaves its step's text unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Dictation/DictationLibrary.hpp"

namespace vellacord {

struct DictationText {
    /// The finished text for the utterance; empty when nothing is to be typed.
    static std::string process(std::string_view text, const std::vector<DictionaryEntry>& dictionary,
                               const std::vector<Snippet>& snippets, const DictationStyle& style);
    /// The first snippet whose trigger has the utterance's key (normalizedKey); none for an empty key.
    static std::optional<Snippet> matchSnippet(std::string_view text, const std::vector<Snippet>& snippets);
    /// Each entry's heard words (whole words, any white space between, any letter case) replaced
    /// by its replacement as written, longest heard text first.
    static std::string applyDictionary(std::string_view text, const std::vector<DictionaryEntry>& entries);
    /// Lower-cased, every code point other than a letter, mark or number made a space, runs of
    /// spaces made one and the ends trimmed ("E-mail  Sig!" gives "e mail sig").
    static std::string normalizedKey(std::string_view text);

    // The steps of process().
    /// "comma", "new line", "question mark" and the other spoken marks as marks.
    static std::string applySpokenPunctuation(std::string_view text);
    /// Zero-width characters out, blanks before marks out, one space after ",;:" (not inside
    /// "12:30" or "1,000"), no blanks around line breaks, no leading blanks or ",;:", trimmed.
    static std::string tidySpacing(std::string_view text);
    /// A capital at each sentence start and line start, and "I" for a standalone "i".
    static std::string capitalizingSentences(std::string_view text);
    /// The sentences and lines of the text, trimmed, without empty ones.
    static std::vector<std::string> splitSentences(std::string_view text);
    /// Trailing commas and blanks out, then "." unless the text ends with ".?!:;"; empty stays empty.
    static std::string endingWithPeriod(std::string_view text);
};

} // namespace vellacord
