#pragma once
// Tags the words of a text. The name-type scheme tells personal, place and organisation names
// from other words; Linux has no system tagger for it, so names are found with word lists
// (NameGazetteer) and context rules: capitalisation, titles, cue words around a name, place
// prepositions and organisation words. When the word lists are missing the scheme is
// unavailable and tagging throws NLTaggerError: it never pretends to have looked.
// The lexical-class scheme tells nouns, verbs, adjectives, numbers, conjunctions … apart with a
// bigram tagger over Debian's liblingua-en-tagger-perl statistics (LexicalClasses.hpp); without
// that package the scheme is unavailable in the same way.

#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/NaturalLanguage/NLTokenizer.hpp"
#include "Platform/NaturalLanguage/NameGazetteer.hpp"
#include "Platform/Text/Utf16Text.hpp"

namespace platform {

enum class NLTagScheme { nameType, lexicalClass };

enum class NLTag {
    personalName,
    placeName,
    organizationName,
    otherWord,
    punctuation,
    whitespace,
    other,
    // Lexical classes.
    noun,
    verb,
    adjective,
    adverb,
    pronoun,
    determiner,
    particle,
    preposition,
    number,
    conjunction,
    interjection,
    sentenceTerminator,
    openQuote,
    closeQuote,
    openParenthesis,
    closeParenthesis,
    otherPunctuation,
};

/// "PersonalName", "PlaceName", "OrganizationName", "OtherWord", "Punctuation", "Whitespace",
/// "Other", and for the lexical classes "Noun", "Verb", "Adjective", "Adverb", "Pronoun",
/// "Determiner", "Particle", "Preposition", "Number", "Conjunction", "Interjection",
/// "SentenceTerminator", "OpenQuote", "CloseQuote", "OpenParenthesis", "CloseParenthesis",
/// "OtherPunctuation".
std::string rawValue(NLTag tag);
std::optional<NLTag> nlTagFromRawValue(std::string_view raw);

/// The English word a lower-case function word of an English creole or pidgin stands for ("wid"
/// is "with"), or empty for any other word.
std::string_view englishOfCreoleFunctionWord(std::string_view word);

struct NLTaggerOptions {
    bool omitWords = false;
    bool omitPunctuation = false;
    bool omitWhitespace = false;
    bool omitOther = false;
};

struct NLTaggedToken {
    NLTag tag = NLTag::otherWord;
    Utf16Range range;
    bool operator==(const NLTaggedToken&) const = default;
};

class NLTagger {
public:
    explicit NLTagger(std::vector<NLTagScheme> tagSchemes);

    const std::vector<NLTagScheme>& tagSchemes() const { return tagSchemes_; }
    /// None when the scheme can be used; otherwise why not (the sentence of the NLTaggerError).
    /// The name-type scheme needs its word lists, the lexical-class scheme its statistics.
    static std::optional<std::string> unavailability(NLTagScheme scheme);

    void setString(std::string_view text) { text_ = Utf16Text(text); }
    /// The same for a text already converted, without converting it again.
    void setString(Utf16Text text) { text_ = std::move(text); }
    const Utf16Text& string() const { return text_; }

    /// The tokens of the text (or of `range`) with their tags, in order: words one by one, white
    /// space in runs, punctuation and other characters one by one, minus what `options` omits.
    /// Only the word unit is supported. Throws NLTaggerError when the scheme's word lists cannot
    /// be loaded, and std::invalid_argument for a scheme this tagger was not made with.
    std::vector<NLTaggedToken> tags(NLTokenUnit unit, NLTagScheme scheme, NLTaggerOptions options,
                                    std::optional<Utf16Range> range = {}) const;

    /// The name tags of the given words of a text (one per word; otherWord for other words),
    /// with the given gazetteer. The rules behind tags(), open for callers with their own words.
    /// The rules are made for English (`language` "en"): in another language the English word
    /// lists cannot tell ordinary words from names, so a sentence's first word is a name only
    /// when the reviewed name list or the place lists know it, and in German, which capitalises
    /// every noun, no capitalised word is a name unless a list knows it.
    static std::vector<NLTag> nameTags(const Utf16Text& text, const std::vector<Utf16Range>& words,
                                       const NameGazetteer& gazetteer, const std::string& language = "en");

private:
    std::vector<NLTagScheme> tagSchemes_;
    Utf16Text text_;
};

} // namespace platform
