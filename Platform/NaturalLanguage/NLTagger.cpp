/*
 * Tags a text in two stages. The whole text is first cut into words and the scheme's model gives
 * each word a tag; then a walk over the words in order adds the white space, punctuation and other
 * characters found between them. The requested range and the options act only on the second stage.
 * The tags are matched to the words by index, so a model has to return exactly one per word. Tags
 * also convert to their raw names and back here, and a scheme's availability is found by loading
 * its data.
 */
#include "Platform/NaturalLanguage/NLTagger.hpp"

#include "Platform/NaturalLanguage/LexicalClasses.hpp"
#include "Platform/NaturalLanguage/NLLanguageRecognizer.hpp"

#include <algorithm>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace platform {

namespace {
// Counted over the whole text, not the requested range. With 19 words the name rules run as
// English, with 20 the recogniser is asked.
constexpr std::size_t minimumWordsForLanguage = 20;
} // namespace

std::string rawValue(NLTag tag) {
    switch (tag) {
    case NLTag::personalName: return "PersonalName";
    case NLTag::placeName: return "PlaceName";
    case NLTag::organizationName: return "OrganizationName";
    case NLTag::otherWord: return "OtherWord";
    case NLTag::punctuation: return "Punctuation";
    case NLTag::whitespace: return "Whitespace";
    case NLTag::other: return "Other";
    case NLTag::noun: return "Noun";
    case NLTag::verb: return "Verb";
    case NLTag::adjective: return "Adjective";
    case NLTag::adverb: return "Adverb";
    case NLTag::pronoun: return "Pronoun";
    case NLTag::determiner: return "Determiner";
    case NLTag::particle: return "Particle";
    case NLTag::preposition: return "Preposition";
    case NLTag::number: return "Number";
    case NLTag::conjunction: return "Conjunction";
    case NLTag::interjection: return "Interjection";
    case NLTag::sentenceTerminator: return "SentenceTerminator";
    case NLTag::openQuote: return "OpenQuote";
    case NLTag::closeQuote: return "CloseQuote";
    case NLTag::openParenthesis: return "OpenParenthesis";
    case NLTag::closeParenthesis: return "CloseParenthesis";
    case NLTag::otherPunctuation: return "OtherPunctuation";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new tag lacks its case.
    return "Other";
}

// Inverts rawValue by comparing with the name of each listed tag, so the two cannot disagree on
// spelling. A new tag must be added to this list as well, or its name gives none. The match is
// exact, including case.
std::optional<NLTag> nlTagFromRawValue(std::string_view raw) {
    for (const NLTag tag :
         {NLTag::personalName, NLTag::placeName, NLTag::organizationName, NLTag::otherWord, NLTag::punctuation,
          NLTag::whitespace, NLTag::other, NLTag::noun, NLTag::verb, NLTag::adjective, NLTag::adverb,
          NLTag::pronoun, NLTag::determiner, NLTag::particle, NLTag::preposition, NLTag::number,
          NLTag::conjunction, NLTag::interjection, NLTag::sentenceTerminator, NLTag::openQuote,
          NLTag::closeQuote, NLTag::openParenthesis, NLTag::closeParenthesis, NLTag::otherPunctuation}) {
        if (rawValue(tag) == raw) return tag;
    }
    return std::nullopt;
}

NLTagger::NLTagger(std::vector<NLTagScheme> tagSchemes) : tagSchemes_(std::move(tagSchemes)) {}

// Really loads the data, so a first call can be slow, but tags() then uses the same shared
// instance. Exceptions other than NLTaggerError pass through to the caller.
std::optional<std::string> NLTagger::unavailability(NLTagScheme scheme) {
    try {
        if (scheme == NLTagScheme::lexicalClass)
            LexicalClassModel::shared();
        else
            NameGazetteer::shared();
        return std::nullopt;
    } catch (const NLTaggerError& error) {
        return std::string(error.what());
    }
}

std::vector<NLTaggedToken> NLTagger::tags(NLTokenUnit unit, NLTagScheme scheme, NLTaggerOptions options,
                                          std::optional<Utf16Range> range) const {
    if (std::find(tagSchemes_.begin(), tagSchemes_.end(), scheme) == tagSchemes_.end()) {
        throw std::invalid_argument("the tagger was not made with this tag scheme");
    }
    if (unit != NLTokenUnit::word) {
        throw std::invalid_argument("words are tagged by word only");
    }
    // Words are judged with the whole text around them; the range only limits what is reported.
    const auto words = NLTokenizer::tokens(NLTokenUnit::word, text_);
    std::vector<NLTag> wordTags;
    if (scheme == NLTagScheme::lexicalClass) {
        const auto model = LexicalClassModel::shared();
        std::vector<std::string> wordTexts;
        for (const auto& word : words) wordTexts.push_back(text_.substring(word));
        wordTags = model->classes(wordTexts);
    } else {
        const auto gazetteer = NameGazetteer::shared();
        // Another language is taken only from a text long enough to tell ("Dafydd grew up in
        // Aberystwyth" alone reads as Welsh).
        std::optional<std::string> language;
        if (words.size() >= minimumWordsForLanguage) {
            NLLanguageRecognizer recognizer;
            recognizer.processString(text_.utf8());
            language = recognizer.reliableDominantLanguage();
        }
        // Without a reliable answer, or with too few words to ask for one, the rules for English
        // apply.
        wordTags = nameTags(text_, words, *gazetteer, language.value_or("en"));
    }

    // Both ends are clamped to the text: on 12 units the range {8, 10} becomes 8 to 12, and one
    // that starts past the end becomes empty.
    const std::size_t from = range ? std::min(range->location, text_.length()) : 0;
    const std::size_t to = range ? std::min(range->location + range->length, text_.length()) : text_.length();
    std::vector<NLTaggedToken> result;
    const auto& units = text_.utf16();
    // With white space, punctuation and other characters all left out, the gaps give nothing.
    const bool gapsOmitted = options.omitWhitespace && options.omitPunctuation && options.omitOther;
    // Reports the characters between two words, cut to the range. In "a  , b" the gap from 1 to 5
    // gives white space {1, 2}, punctuation {3, 1} and white space {4, 1}.
    const auto emitGap = [&](std::size_t start, std::size_t end) {
        if (gapsOmitted) return;
        std::size_t k = std::max(start, from);
        const std::size_t stop = std::min(end, to);
        while (k < stop) {
            std::size_t next = k;
            UChar32 c = 0;
            // Moves `next` past one whole code point, so a surrogate pair becomes one token of
            // length 2.
            U16_NEXT(units.data(), next, stop, c);
            if (u_isUWhiteSpace(c)) {
                while (next < stop) {
                    // Reads ahead with a separate index, so the first character that is not white
                    // space stays unread for the outer loop.
                    std::size_t after = next;
                    UChar32 d = 0;
                    U16_NEXT(units.data(), after, stop, d);
                    if (!u_isUWhiteSpace(d)) break;
                    next = after;
                }
                if (!options.omitWhitespace) result.push_back({NLTag::whitespace, {k, next - k}});
            } else if (u_ispunct(c)) {
                if (!options.omitPunctuation) result.push_back({NLTag::punctuation, {k, next - k}});
            } else if (!options.omitOther) {
                // Symbols such as "+" and "€" land here, because u_ispunct accepts only the
                // Unicode punctuation categories.
                result.push_back({NLTag::other, {k, next - k}});
            }
            k = next;
        }
    };
    std::size_t position = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        emitGap(position, words[i].location);
        // Must move on before the skips below; otherwise the letters of a skipped word would be
        // read as part of the next gap.
        position = words[i].end();
        // A word that crosses an end of the range is dropped whole, never cut: with the range 2 to
        // 8, a word from 5 to 9 is left out.
        if (words[i].location < from || words[i].end() > to) continue;
        const NLTag tag = wordTags[i];
        // Only plain words are omitted; names and lexical classes are still reported.
        if (tag == NLTag::otherWord && options.omitWords) continue;
        result.push_back({tag, words[i]});
    }
    // The text after the last word, or all of it when there are no words.
    emitGap(position, text_.length());
    return result;
}

} // namespace platform
