#pragma once
// What the user has taught dictation: the personal dictionary, the snippets and the user's own
// dictation styles, stored together as the dictation library ("library.json").

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/UUID.hpp"

namespace vellacord {

/// When the recogniser writes `heard`, put `replacement` in its place. An entry with an empty
/// `heard` is a plain vocabulary word.
/// Unicode case folding without locale tailoring ("Café" and "CAFÉ" fold alike).
std::string foldedCase(std::string_view text);

struct DictionaryEntry {
    platform::UUID id;
    std::string heard;
    std::string replacement;

    DictionaryEntry(platform::UUID id, std::string heard, std::string replacement)
        : id(id), heard(std::move(heard)), replacement(std::move(replacement)) {}

    bool operator==(const DictionaryEntry& other) const;
};

/// When the whole utterance is `trigger`, type `expansion` instead.
struct Snippet {
    platform::UUID id;
    std::string trigger;
    std::string expansion;

    bool operator==(const Snippet& other) const;
};

/// A named set of switches for post-processing dictated text.
struct DictationStyle {
    std::string id;
    std::string name;
    bool builtIn = false;
    bool removeFillers = false;
    bool spokenPunctuation = false;
    bool capitalizeSentences = false;
    bool endWithPeriod = false;
    bool bullets = false;
    std::string prefix;
    std::string suffix;

    bool operator==(const DictationStyle& other) const;
};

struct DictationLibrary {
    std::vector<DictionaryEntry> dictionary;
    std::vector<Snippet> snippets;
    std::vector<DictationStyle> customStyles;

    /// Adds the pair to the dictionary so that later text spells `heard` as `written` (a plain
    /// word when both are the same): a correction replaces a plain word it supersedes, an entry
    /// with the same key is updated and its duplicates removed. Texts are normalised first (white
    /// space runs to single spaces, trimmed, canonical composition). Returns true when the
    /// dictionary changed; an empty written text changes nothing. Does not save.
    bool addToWordList(std::string_view heard, std::string_view written);

    /// {"customStyles": [...], "dictionary": [...], "snippets": [...]}.
    nlohmann::json toJson() const;
    /// Every key of the library and of its records is required; throws platform::JsonError.
    static DictationLibrary fromJson(const nlohmann::json& value);

    bool operator==(const DictationLibrary&) const = default;
};

} // namespace vellacord
