#pragma once
// What the user has taught dictation: the personal dictionary, the snippets and the user's own
// dictation styles, stored together as the dictation library ("library.json"). The five built-in
// styles always exist and are never stored.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/UUID.hpp"

namespace vellacord {

/// When the recogniser writes `heard`, put `replacement` in its place. An entry whose `heard` is
/// empty or white space only is a plain vocabulary word: a recognition hint, never substituted.
struct DictionaryEntry {
    platform::UUID id;
    std::string heard;
    std::string replacement;

    DictionaryEntry(platform::UUID id, std::string heard, std::string replacement)
        : id(id), heard(std::move(heard)), replacement(std::move(replacement)) {}

    /// {"heard", "id", "replacement"}, the id in upper case.
    nlohmann::json toJson() const;
    /// Every key required with its type, the id a UUID text in either case; throws
    /// platform::JsonError naming `path` and the key.
    static DictionaryEntry fromJson(const nlohmann::json& value, const std::string& path = "");

    /// Strings compare by canonical equivalence; the id counts.
    bool operator==(const DictionaryEntry& other) const;
};

/// When the whole utterance is `trigger`, type `expansion` instead.
struct Snippet {
    platform::UUID id;
    std::string trigger;
    std::string expansion;

    nlohmann::json toJson() const;
    static Snippet fromJson(const nlohmann::json& value, const std::string& path = "");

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

    /// The built-in styles, made once on first use.
    static const DictationStyle& verbatim();
    static const DictationStyle& clean();
    static const DictationStyle& message();
    static const DictationStyle& notes();
    static const DictationStyle& spoken();
    /// clean, verbatim, message, notes, spoken: Clean first.
    static const std::vector<DictationStyle>& builtIns();

    /// The user's name of a custom style; a built-in's English name as the user's language
    /// shows it (the name itself for a built-in id that has no translation entry).
    std::string displayName() const;

    /// All ten keys, empty strings included.
    nlohmann::json toJson() const;
    static DictationStyle fromJson(const nlohmann::json& value, const std::string& path = "");

    bool operator==(const DictationStyle& other) const;
};

struct DictationLibrary {
    std::vector<DictionaryEntry> dictionary;
    std::vector<Snippet> snippets;
    std::vector<DictationStyle> customStyles;

    /// The built-in styles in their order, then the custom styles.
    std::vector<DictationStyle> allStyles() const;
    /// The first style of allStyles() with this id (exact comparison), else the built-in clean
    /// style; a custom style that reuses a built-in's id is never returned.
    DictationStyle style(std::string_view id) const;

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
