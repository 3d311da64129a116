/*
 * Turns phoneme text into model token ids by splitting it into user-perceived characters and
 * looking each one up in a table that is built on first use and shared by later calls.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2TextCleaner.hpp"

#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

const std::vector<std::string>& StyleTTS2TextCleaner::symbols() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> list{std::string(padSymbol)};
        for (const auto part : {punctuation, letters, ipaLetters}) {
            const auto text = platform::utf8FromU32(part);
            // Splitting by character keeps the apostrophe with U+0329 as one entry. The order
            // gives the pad 0, ';' 1, 'A' 17, 'a' 43 and U+0251 69.
            for (const auto character : platform::characters(text)) list.emplace_back(character);
        }
        return list;
    }();
    return table;
}

const std::map<std::string, std::int32_t, std::less<>>& StyleTTS2TextCleaner::dictionary() {
    static const std::map<std::string, std::int32_t, std::less<>> map = [] {
        std::map<std::string, std::int32_t, std::less<>> ids;
        const auto& list = symbols();
        for (std::size_t index = 0; index < list.size(); ++index) ids[list[index]] = static_cast<std::int32_t>(index);
        return ids;
    }();
    return map;
}

int StyleTTS2TextCleaner::vocabularySize() { return static_cast<int>(symbols().size()); }

std::vector<std::int32_t> StyleTTS2TextCleaner::encode(std::string_view phonemes, bool prependPad) {
    const auto characters = platform::characters(phonemes);
    const auto& ids = dictionary();
    std::vector<std::int32_t> result;
    result.reserve(characters.size() + 1);
    // The literal 0 is the pad's id only because symbols() puts padSymbol first. With the pad,
    // "a;" becomes 0, 43, 1.
    if (prependPad) result.push_back(0);
    for (const auto character : characters) {
        const auto found = ids.find(character);
        if (found != ids.end()) result.push_back(found->second);
    }
    return result;
}

} // namespace halvenmoor
