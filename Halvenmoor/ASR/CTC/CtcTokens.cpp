#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "Halvenmoor/ASR/Parakeet/UnicodeClasses.hpp"

namespace halvenmoor {
namespace {

/// A decimal token id: an optional sign, then digits only, within the range of an int.
std::optional<int> parseTokenId(std::string_view key) {
    const bool negative = !key.empty() && key.front() == '-';
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) key.remove_prefix(1);
    if (key.empty()) return std::nullopt;
    for (const char character : key)
        if (character < '0' || character > '9') return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

std::optional<CtcVocabulary> parseVocabularyJson(std::string_view json) {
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
            if (!value.is_string()) return std::nullopt;
            if (const auto id = parseTokenId(key)) vocabulary[*id] = value.get<std::string>();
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
    const std::u32string scalars = unicode::decode(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && unicode::isWhitespace(scalars[begin])) ++begin;
    while (end > begin && unicode::isWhitespace(scalars[end - 1])) --end;
    return unicode::encode(std::u32string_view(scalars).substr(begin, end - begin));
}

} // namespace halvenmoor
