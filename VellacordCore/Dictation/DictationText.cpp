/*
 * Rewrites one utterance by passing a string through a chain of regular-expression and
 * per-character passes, each handing a new string to the next. process() drives the chain and
 * picks the passes from the style; a snippet match ends it early with the stored expansion. The
 * passes lean on each other: spoken punctuation and filler removal leave gaps and stray marks that
 * tidySpacing() closes, and capitals and sentence splitting share endsSentence(), so they agree on
 * where a sentence stops. No state is kept between calls.
 */
#include "VellacordCore/Dictation/DictationText.hpp"

#include <algorithm>
#include <array>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// Takes a comma before the filler and one comma or period after it, so "Well, um, yes" loses ",
// um," and becomes "Well yes". The lookarounds make the filler stand alone, which keeps "umbrella"
// whole.
constexpr const char* fillerPattern = R"((?:,\s*)?(?<![\p{L}\p{N}])(?:u+m+|u+h+m*|er+m*|hm+)(?![\p{L}\p{N}])[,.]?)";
constexpr const char* standaloneIPattern = R"((?<![\p{L}\p{N}'’])i(?![\p{L}\p{N}]))";

struct SpokenMark {
    const char* phrase;
    const char* mark;
};

constexpr std::array<SpokenMark, 10> spokenPunctuationMarks = {{
    {"new paragraph", "\n\n"},
    {"new line", "\n"},
    {"question mark", "?"},
    {"exclamation point", "!"},
    {"exclamation mark", "!"},
    {"full stop", "."},
    {"semicolon", ";"},
    {"colon", ":"},
    {"comma", ","},
    {"period", "."},
}};

struct SpacingRule {
    const char* pattern;
    const char* replacementTemplate;
};

// Run in this order, each over the result of the one before. The third rule leaves a mark alone
// before a digit, "/" or ":" and after another ":", so "12:30" and "a::b" survive while "yes,but"
// becomes "yes, but".
constexpr std::array<SpacingRule, 5> spacingRules = {{
    {R"([ \t]{2,})", " "},
    {R"([ \t]+([,.;:!?]))", "$1"},
    {R"((?<!:)([,;:])(?=[^\s\d/:]))", "$1 "},
    {R"([ \t]+\n)", "\n"},
    {R"(\n[ \t]+)", "\n"},
}};

constexpr std::array<std::string_view, 5> zeroWidthCharacters = {"\u200B", "\u200C", "\u200D", "\u2060", "\uFEFF"};

// Every match of the pattern replaced by the template in one pass; the text unchanged when the
// pattern does not compile or matching fails.
std::string replacingDictationPattern(std::string_view text, std::string_view pattern, bool caseInsensitive,
                                      std::string_view replacementTemplate) {
    platform::RegularExpression::Options options;
    options.caseInsensitive = caseInsensitive;
    const auto expression = platform::RegularExpression::make(pattern, options);
    if (!expression) return std::string(text);
    try {
        return expression->stringByReplacingMatches(text, replacementTemplate);
    } catch (const platform::RegularExpressionError&) {
        return std::string(text);
    }
}

bool isSentenceMark(std::string_view character) { return character == "." || character == "?" || character == "!"; }

bool isOpeningMark(std::string_view character) {
    return character == "\"" || character == "'" || character == "\u201C" || character == "\u2018" || character == "(" ||
           character == "[";
}

bool isLetterCharacter(std::string_view character) {
    const auto scalar = firstScalar(character);
    return scalar && platform::isAlphabeticScalar(*scalar);
}

bool isClosingMark(std::string_view character) {
    return character == "\"" || character == "'" || character == ")" || character == "\u201D" || character == "\u2019";
}

// Whether a sentence ends after the character at `i`: a sentence mark, or closing marks right
// after one (which stay with the sentence they close), followed by white space or the end.
bool endsSentence(const std::vector<std::string_view>& characters, std::size_t i) {
    // A mark inside a token ends nothing: the period in "3.5" is followed by a digit.
    if (i + 1 < characters.size() && !platform::isWhitespaceCharacter(characters[i + 1])) return false;
    // Steps back over closing marks to what they close. In (He said "Go." Then) the period fails
    // the test above because a quote follows it; the quote passes, steps back to the period and
    // ends the sentence there.
    std::size_t k = i;
    while (k > 0 && isClosingMark(characters[k])) --k;
    return isSentenceMark(characters[k]);
}

bool isAlphanumericScalar(char32_t scalar) {
    using platform::GeneralCategory;
    const auto category = platform::generalCategory(scalar);
    return category <= GeneralCategory::No; // the letters, marks and numbers come first
}

} // namespace

std::string DictationText::normalizedKey(std::string_view text) {
    std::string spaced;
    for (const char32_t scalar : scalars(platform::lowercased(text)))
        platform::appendUtf8(spaced, isAlphanumericScalar(scalar) ? scalar : U' ');
    std::string key;
    std::size_t start = 0;
    // std::min turns "not found" into the end of the string, so the last word is taken too and
    // start then passes the end, which stops the loop. Two spaces in a row give an empty run that
    // adds nothing.
    while (start < spaced.size()) {
        const std::size_t end = std::min(spaced.find(' ', start), spaced.size());
        if (end > start) {
            if (!key.empty()) key += ' ';
            key.append(spaced, start, end - start);
        }
        start = end + 1;
    }
    return key;
}

std::optional<Snippet> DictationText::matchSnippet(std::string_view text, const std::vector<Snippet>& snippets) {
    const std::string key = normalizedKey(text);
    // An utterance of punctuation alone has an empty key, which would otherwise equal that of a
    // trigger made only of punctuation.
    if (key.empty()) return std::nullopt;
    const std::size_t keyLength = characterCount(key);
    for (const auto& snippet : snippets) {
        // Passes over short triggers without normalizing them: the utterance "My address." has the
        // key "my address", 10 characters, so a trigger "Sig" is dropped on its length alone.
        if (characterCount(snippet.trigger) < keyLength) continue;
        if (canonicallyEqual(normalizedKey(snippet.trigger), key)) return snippet;
    }
    return std::nullopt;
}

// Entries run one after another over the same result, so a later entry can match text that an
// earlier one put in. Going by length lets "new york times" be replaced before "new york" can take
// its first two words.
std::string DictationText::applyDictionary(std::string_view text, const std::vector<DictionaryEntry>& entries) {
    // Longest heard text (as stored) first; equal lengths keep the list order.
    std::vector<std::pair<std::size_t, const DictionaryEntry*>> ordered;
    for (const auto& entry : entries) ordered.emplace_back(characterCount(entry.heard), &entry);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string result(text);
    for (const auto& [length, entry] : ordered) {
        const std::string heard = trimmingWhitespaceAndNewlines(entry->heard);
        if (heard.empty()) continue;
        const auto words = splitAtWhitespace(heard);
        if (words.empty()) continue;
        // A cheap test before compiling a pattern: the first word must occur in some letter case.
        const std::string foldedText = platform::normalized(platform::caseFolded(result), platform::NormalizationForm::nfd);
        // Both sides are folded and decomposed alike, so a composed and a decomposed accent
        // compare equal. The text is folded again for each entry because the previous one may have
        // changed it.
        const std::string foldedWord = platform::normalized(platform::caseFolded(words.front()), platform::NormalizationForm::nfd);
        if (foldedText.find(foldedWord) == std::string::npos) continue;
        std::string pattern = R"((?<![\p{L}\p{N}]))";
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0) pattern += R"(\s+)";
            pattern += platform::RegularExpression::escapedPattern(words[i]);
        }
        // The lookarounds at both ends keep "cat" from matching inside "concatenate".
        pattern += R"((?![\p{L}\p{N}]))";
        // Escaping the template keeps a "$1" in a replacement as plain text instead of a group
        // reference.
        result = replacingDictationPattern(result, pattern, true,
                                           platform::RegularExpression::escapedTemplate(entry->replacement));
    }
    return result;
}

std::string DictationText::applySpokenPunctuation(std::string_view text) {
    std::string result(text);
    for (const auto& row : spokenPunctuationMarks) {
        // The blanks before the phrase belong to the match, so the mark joins the word before it:
        // "hello comma world" becomes "hello, world".
        std::string pattern = R"(\s*(?<![\p{L}\p{N}]))";
        const auto words = splitAtWhitespace(row.phrase);
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0) pattern += R"(\s+)";
            pattern += platform::RegularExpression::escapedPattern(words[i]);
        }
        // Also takes a comma or period that directly follows the spoken phrase, so "hello comma,
        // world" does not end up with two commas.
        pattern += R"((?![\p{L}\p{N}])[,.]?)";
        result = replacingDictationPattern(result, pattern, true, platform::RegularExpression::escapedTemplate(row.mark));
    }
    return result;
}

std::string DictationText::tidySpacing(std::string_view text) {
    std::string result;
    for (const auto character : characters(text))
        if (std::find(zeroWidthCharacters.begin(), zeroWidthCharacters.end(), character) == zeroWidthCharacters.end())
            result.append(character);
    for (const auto& rule : spacingRules) result = replacingDictationPattern(result, rule.pattern, false, rule.replacementTemplate);
    // These are views into result, which must stay unchanged until the final substr.
    const auto parts = characters(result);
    std::size_t skipped = 0;
    std::size_t first = 0;
    while (first < parts.size() && (platform::isWhitespaceCharacter(parts[first]) || parts[first] == "," ||
                                    parts[first] == ";" || parts[first] == ":")) {
        // Counts bytes, while first counts characters, because substr needs a byte offset. For ",
        // hello" two bytes are skipped and "hello" is left.
        skipped += parts[first].size();
        ++first;
    }
    return trimmingWhitespaceAndNewlines(std::string_view(result).substr(skipped));
}

std::string DictationText::capitalizingSentences(std::string_view text) {
    const auto parts = characters(text);
    std::string result;
    result.reserve(text.size());
    bool capitalizeNext = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view character = parts[i];
        if (capitalizeNext && isLetterCharacter(character)) {
            const std::string upper = platform::uppercased(character);
            // A letter whose capital is longer than one character stays as it is, such as "ß",
            // whose full uppercase form is "SS".
            result.append(characterCount(upper) == 1 ? std::string_view(upper) : character);
            capitalizeNext = false;
            continue;
        }
        result.append(character);
        if (character == "\n") {
            capitalizeNext = true;
        } else if (endsSentence(parts, i)) {
            capitalizeNext = true;
        } else if (!platform::isWhitespaceCharacter(character)) {
            // White space leaves the flag alone and an opening mark keeps it, so the letter after
            // a quote or bracket still gets its capital. Anything else clears it: "3 apples" stays
            // as it is.
            capitalizeNext = capitalizeNext && isOpeningMark(character);
        }
    }
    return replacingDictationPattern(result, standaloneIPattern, false, "I");
}

std::vector<std::string> DictationText::splitSentences(std::string_view text) {
    const auto parts = characters(text);
    std::vector<std::string> pieces;
    std::string current;
    // Closes the piece being built. A piece that trims to nothing is dropped, so blank lines and
    // the space after a last sentence give no entry.
    const auto finish = [&] {
        std::string piece = platform::trimmingHorizontalWhitespace(current);
        if (!piece.empty()) pieces.push_back(std::move(piece));
        current.clear();
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "\n") {
            finish();
            continue;
        }
        current.append(parts[i]);
        if (endsSentence(parts, i)) finish();
    }
    // The last sentence may have no mark or line break after it, so what is left is closed here.
    finish();
    return pieces;
}

std::string DictationText::endingWithPeriod(std::string_view text) {
    auto parts = characters(text);
    while (!parts.empty() && (parts.back() == "," || parts.back() == " " || parts.back() == "\t")) parts.pop_back();
    std::string result;
    for (const auto character : parts) result.append(character);
    // With nothing left after the trimming no period is added; "Thanks, " loses its blank and
    // comma and gives "Thanks."
    if (!parts.empty()) {
        const std::string_view last = parts.back();
        if (last != "." && last != "?" && last != "!" && last != ":" && last != ";") result += '.';
    }
    return result;
}

std::string DictationText::process(std::string_view raw, const std::vector<DictionaryEntry>& dictionary,
                                   const std::vector<Snippet>& snippets, const DictationStyle& style) {
    std::string text = trimmingWhitespaceAndNewlines(raw);
    if (text.empty()) return {};
    // The expansion is returned as stored: neither the dictionary nor the style, including its
    // prefix and suffix, touches it.
    if (const auto snippet = matchSnippet(text, snippets)) return snippet->expansion;
    if (style.spokenPunctuation) text = applySpokenPunctuation(text);
    // Comes after spoken punctuation, so a replacement that contains a word such as "period" keeps
    // it as a word.
    text = applyDictionary(text, dictionary);
    // With all of these off, the spacing is left as it came, and only the dictionary, prefix and
    // suffix can change the trimmed text.
    const bool tidies =
        style.removeFillers || style.spokenPunctuation || style.capitalizeSentences || style.endWithPeriod || style.bullets;
    if (style.removeFillers) text = replacingDictationPattern(text, fillerPattern, true, "");
    if (tidies) {
        text = tidySpacing(text);
        if (style.capitalizeSentences) text = capitalizingSentences(text);
    }
    if (style.bullets) {
        std::string lines;
        // Runs after the capitals, since a "-" at the line start would clear the flag that asks
        // for one.
        for (const auto& piece : splitSentences(text)) {
            if (!lines.empty()) lines += '\n';
            lines += "- " + (style.endWithPeriod ? endingWithPeriod(piece) : piece);
        }
        text = std::move(lines);
    } else if (style.endWithPeriod) {
        text = endingWithPeriod(text);
    }
    // An utterance of fillers alone, such as "um", ends up empty here; returning now keeps the
    // prefix and suffix from being typed around nothing.
    if (trimmingWhitespaceAndNewlines(text).empty()) return {};
    return style.prefix + text + style.suffix;
}

} // namespace vellacord
