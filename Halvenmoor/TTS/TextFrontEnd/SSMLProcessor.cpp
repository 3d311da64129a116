/*
 * Replaces each recognised SSML element with plain text and records, for phoneme elements, the
 * pronunciation and the index of the word it applies to. The parser delivers the elements last one
 * first, and process edits the text in that order. It then walks the replacements the other way to
 * work out where each phoneme element landed. Word indices are counted in one pass over the
 * finished text, so they include the words that sub and say-as elements brought in.
 */
#include "Halvenmoor/TTS/TextFrontEnd/SSMLProcessor.hpp"

#include <algorithm>

#include "Halvenmoor/TTS/TextFrontEnd/SSMLTagParser.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SayAsInterpreter.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

// Letters, numbers, apostrophes and emoji make words; everything else separates them.
bool isSsmlWordCharacter(std::string_view character) {
    const auto values = platform::scalars(character);
    if (values.empty()) return false;
    // The first scalar decides for letters, numbers and apostrophes, so a letter followed by
    // combining marks counts by its base. The emoji test below looks at every scalar.
    const char32_t first = values.front();
    if (platform::isAlphabeticScalar(first) || platform::numericType(first) != platform::NumericType::none) return true;
    // With the apostrophe as a word character "don't" is one word and not two.
    if (first == U'\'' || first == U'\u02BC' || first == U'\u201B' || first == U'\u2035' || first == U'\u2032') return true;
    return std::any_of(values.begin(), values.end(), [](char32_t scalar) {
        return platform::isEmojiScalar(scalar) || platform::isEmojiPresentationScalar(scalar);
    });
}

// For each of the ascending byte offsets, the number of words that end (a separator follows
// them) before it; a word still running at the offset is not counted.
std::vector<std::size_t> ssmlWordsEndedBefore(std::string_view text, const std::vector<std::size_t>& offsets) {
    std::vector<std::size_t> counts;
    std::size_t count = 0, position = 0;
    bool inWord = false;
    auto next = offsets.begin();
    for (const auto character : platform::characters(text)) {
        // Offsets are answered before the character at this position is examined, so a separator
        // that starts right at the offset does not yet end the word before it.
        for (; next != offsets.end() && *next <= position; ++next) counts.push_back(count);
        if (next == offsets.end()) break;
        const bool word = isSsmlWordCharacter(character);
        if (inWord && !word) ++count;
        inWord = word;
        position += character.size();
    }
    // Offsets at the end of the text get their count here, so there is one result for each offset
    // and the caller can index both lists alike.
    for (; next != offsets.end(); ++next) counts.push_back(count);
    return counts;
}

std::string trimmedOfBlanksAndTabs(std::string_view text) {
    auto values = platform::scalars(text);
    std::size_t first = 0, last = values.size();
    while (first < last && platform::isHorizontalWhitespaceScalar(values[first])) ++first;
    while (last > first && platform::isHorizontalWhitespaceScalar(values[last - 1])) --last;
    return platform::utf8FromScalars({values.begin() + static_cast<std::ptrdiff_t>(first),
                                      values.begin() + static_cast<std::ptrdiff_t>(last)});
}

// For the ph value "HH AH" the tokens are "HH" and "AH", while scalarTokens has five strings, the
// blank among them.
TtsPhoneticOverride phoneticOverride(const std::string& ph, const std::string& content) {
    TtsPhoneticOverride made;
    made.raw = ph;
    made.word = trimmedOfBlanksAndTabs(content);
    const auto trimmed = trimmedOfBlanksAndTabs(ph);
    // Only the plain blank splits; a tab inside the value stays in its token. An empty ph value
    // comes this way too and gives one empty token.
    if (trimmed.find(' ') == std::string::npos) {
        made.tokens = {trimmed};
    } else {
        std::size_t start = 0;
        while (start <= trimmed.size()) {
            // min turns "not found" into the end of the text; start then passes the end and the
            // loop stops.
            const auto blank = std::min(trimmed.find(' ', start), trimmed.size());
            // Two blanks in a row leave an empty piece, which is not a token.
            if (blank > start) made.tokens.push_back(trimmed.substr(start, blank - start));
            start = blank + 1;
        }
    }
    for (const char32_t scalar : platform::scalars(ph)) {
        std::string one;
        platform::appendUtf8(one, scalar);
        made.scalarTokens.push_back(std::move(one));
    }
    return made;
}

} // namespace

SSMLProcessingResult SSMLProcessor::process(std::string_view input) {
    // No element can start without "<", so the text goes back untouched and unparsed.
    if (input.find('<') == std::string_view::npos) return {std::string(input), {}};
    const auto tags = SSMLTagParser::parse(input);
    std::string text(input);
    struct Replaced {
        std::size_t start;       // in the input
        std::ptrdiff_t growth;   // replacement length minus element length
        // Points into tags, which must stay unchanged until the overrides are made; null for sub
        // and say-as.
        const SSMLParsedTag* phoneme;
    };
    std::vector<Replaced> replaced;
    // Last element first, so the ranges still to come stay valid.
    for (const auto& tag : tags) {
        std::string replacement;
        switch (tag.type) {
        case SSMLParsedTag::TagType::phoneme: replacement = tag.content; break;
        case SSMLParsedTag::TagType::sub: replacement = tag.first; break;
        case SSMLParsedTag::TagType::sayAs:
            replacement = tag.format ? SayAsInterpreter::interpret(tag.content, tag.first, std::string_view(*tag.format))
                                     : SayAsInterpreter::interpret(tag.content, tag.first);
            break;
        }
        text.replace(tag.location, tag.length, replacement);
        replaced.push_back({tag.location,
                            static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(tag.length),
                            tag.type == SSMLParsedTag::TagType::phoneme ? &tag : nullptr});
    }
    // Each override's place in the final text: moved by every element before it, which the loop
    // above replaced after it.
    std::vector<std::size_t> finalStarts;
    std::vector<const SSMLParsedTag*> phonemes;
    std::ptrdiff_t growthBefore = 0;
    // Walking backwards visits the elements in text order. After a 37-byte sub element at 0 with a
    // 14-byte alias growthBefore is 14 - 37 = -23, so a phoneme element at 38 lands at 15. An
    // element's own growth is added only after its start is taken.
    for (auto item = replaced.rbegin(); item != replaced.rend(); ++item) {
        if (item->phoneme) {
            finalStarts.push_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(item->start) + growthBefore));
            phonemes.push_back(item->phoneme);
        }
        growthBefore += item->growth;
    }
    // finalStarts ascends because of the backward walk, as the count requires.
    const auto wordIndices = ssmlWordsEndedBefore(text, finalStarts);
    SSMLProcessingResult result;
    // Made in processing order (last element first), then sorted stably by word index.
    for (std::size_t index = phonemes.size(); index-- > 0;) {
        auto made = phoneticOverride(phonemes[index]->second, phonemes[index]->content);
        made.wordIndex = wordIndices[index];
        result.phoneticOverrides.push_back(std::move(made));
    }
    // Elements within one unbroken word share an index, and the later one then comes first: with
    // "to" and "day" side by side both have index 0 and "day" leads.
    std::stable_sort(result.phoneticOverrides.begin(), result.phoneticOverrides.end(),
                     [](const TtsPhoneticOverride& a, const TtsPhoneticOverride& b) { return a.wordIndex < b.wordIndex; });
    result.text = std::move(text);
    return result;
}

} // namespace halvenmoor
