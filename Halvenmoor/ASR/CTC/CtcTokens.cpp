#include "Halvenmoor/ASR/CTC/CtcTokens.hpp"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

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

/// The scalar of a UTF-8 sequence that starts at `bytes[0]` (U+FFFD when malformed).
char32_t scalarAt(std::string_view bytes) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > bytes.size()) return 0xFFFD;
    if (length == 1) return lead;
    char32_t scalar = lead & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        if ((byte(index) & 0xC0) != 0x80) return 0xFFFD;
        scalar = (scalar << 6) | (byte(index) & 0x3F);
    }
    return scalar;
}

/// The space separators and the tab: white space that is not a line break.
bool isSpaceOrTab(char32_t scalar) {
    return scalar == U'\t' || scalar == U' ' || scalar == 0x00A0 || scalar == 0x1680 ||
           (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

std::size_t sequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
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
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[begin]));
        if (!isSpaceOrTab(scalarAt(text.substr(begin, length)))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!isSpaceOrTab(scalarAt(text.substr(start, end - start)))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace halvenmoor
