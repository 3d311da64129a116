#pragma once
// Small Mandarin assets for the Kokoro tests: pinyin tables in the published binary form
// ("pinyin_single.bin" records: scalar as u32 LE, reading count, then u8-length-prefixed
// readings; "pinyin_phrases.bin" records: u16 LE key length, the key, reading count, the
// readings) and a tiny vocabulary that knows every symbol the Mandarin front end writes.
// Header-only so that the Kokoro benchmark uses the same ones.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinSyllableRules.hpp"
#include "Halvenmoor/Tests/TTS/KokoroTinyStages.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor::testing {

using MandarinReadings = std::map<std::string, std::vector<std::string>>;

inline void appendMandarinReadings(std::string& bytes, const std::vector<std::string>& readings) {
    bytes.push_back(static_cast<char>(readings.size()));
    for (const auto& reading : readings) {
        bytes.push_back(static_cast<char>(reading.size()));
        bytes += reading;
    }
}

/// Character (one scalar) to its readings, the preferred one first.
inline std::string mandarinSinglesTable(const MandarinReadings& singles) {
    std::string bytes;
    for (const auto& [character, readings] : singles) {
        const auto scalar = static_cast<std::uint32_t>(platform::firstScalar(character).value_or(0));
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((scalar >> shift) & 0xFF));
        appendMandarinReadings(bytes, readings);
    }
    return bytes;
}

/// Phrase to its readings, one per character.
inline std::string mandarinPhrasesTable(const MandarinReadings& phrases) {
    std::string bytes;
    for (const auto& [phrase, readings] : phrases) {
        bytes.push_back(static_cast<char>(phrase.size() & 0xFF));
        bytes.push_back(static_cast<char>((phrase.size() >> 8) & 0xFF));
        bytes += phrase;
        appendMandarinReadings(bytes, readings);
    }
    return bytes;
}

/// The tiny Kokoro vocabulary with every scalar of the bopomofo tables and the tone digits.
inline std::string mandarinTinyVocabJson() {
    std::vector<std::string> symbols;
    for (const auto& symbol : MandarinBopomofoMap::initialAndFinalSymbols())
        for (const auto character : platform::characters(symbol)) symbols.emplace_back(character);
    for (const auto* digit : {"1", "2", "3", "4", "5"}) symbols.emplace_back(digit);
    return kokoroTinyVocabJson(symbols);
}

} // namespace halvenmoor::testing
