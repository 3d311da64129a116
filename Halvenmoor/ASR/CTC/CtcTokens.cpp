/*
 * Reads a JSON vocabulary into a map from id to piece and turns lists of ids back into readable
 * text. Decoding joins the pieces first and trims the finished text last.
 */
#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "Halvenmoor/Shared/NumberParsing.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
std::optional<CtcVocabulary> parseVocabularyJson(std::string_view json) {
    // The `false` turns exceptions off: malformed text gives a discarded value, tested on the next
    // line.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    CtcVocabulary vocabulary;
    if (parsed.is_array()) {
        for (std::size_t index = 0; index < parsed.size(); ++index) {
            if (!parsed[index].is_string() || index > static_cast<std::size_t>(std::numeric_limits<int>::max()))
                return std::nullopt;
            vocabulary[static_cast<int>(index)] = parsed[index].get<std::string>();
        }
        return vocabulary;
    }
    if (parsed.is_object()) {
        for (const auto& [key, value] : parsed.items()) {
            // Tested before the key, so a value that is not a string rejects the whole vocabulary
            // even under a key that would have been skipped.
            if (!value.is_string()) return std::nullopt;
            if (const auto id = parseStrictInt(key)) vocabulary[*id] = value.get<std::string>();
        }
        return vocabulary;
    }
    return std::nullopt;
}

std::string decodeCtcTokenIds(const std::vector<int>& ids, const CtcVocabulary& vocabulary) {
    static constexpr std::string_view wordStart = "\u2581";
    std::string text;
    for (const int id : ids) {
        const auto piece = vocabulary.find(id);
        if (piece == vocabulary.end()) continue;
        // Copies the stretches between markers and puts a space for each marker. The piece
        // "▁new▁york" adds " new york", and the leading space goes in the final trim if nothing
        // precedes it.
        for (std::size_t start = 0; start < piece->second.size();) {
            const auto marker = piece->second.find(wordStart, start);
            if (marker == std::string::npos) {
                text.append(piece->second, start);
                break;
            }
            text.append(piece->second, start, marker - start);
            text += ' ';
            start = marker + wordStart.size();
        }
    }
    return trimmingSpacesAndTabs(text);
}

std::string trimmingSpacesAndTabs(std::string_view text) {
    // Works on scalars because a space separator can take several bytes in UTF-8, U+3000 for
    // instance three. Text made only of such characters ends with `begin` equal to `end` and gives
    // an empty string.
    const std::u32string scalars = platform::u32FromUtf8(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && platform::isHorizontalWhitespaceScalar(scalars[begin])) ++begin;
    while (end > begin && platform::isHorizontalWhitespaceScalar(scalars[end - 1])) --end;
    return platform::utf8FromU32(std::u32string_view(scalars).substr(begin, end - begin));
}

} // namespace halvenmoor
