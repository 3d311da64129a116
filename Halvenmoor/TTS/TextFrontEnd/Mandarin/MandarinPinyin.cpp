/*
 * Converts pinyin spellings into syllables of plain letters plus a tone number, and loads the
 * pronunciation dictionary from two binary tables. The two spelling parsers differ in strictness:
 * normalize keeps what it does not recognise, while parseDigitForm rejects the whole text. For the
 * dictionary, load reads each file, the parse functions walk its records with a running offset,
 * and readPinyinReadings consumes the list of readings that ends a record of either table. Lengths
 * are checked against the remaining bytes before use, and a failed check throws LoadError.
 */
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinPinyin.hpp"

#include <algorithm>
#include <array>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace MandarinPinyinNormalizer {

namespace {

struct ToneMark {
    char32_t marked;
    char base;
    int tone; // 0: the mark carries no tone (ü)
};

// ü is written as v throughout, with or without a tone, which is the letter the syllable rules
// expect. The array size is spelled out and has to grow with the entries.
constexpr std::array<ToneMark, 29> toneMarkTable{{
    {U'ā', 'a', 1}, {U'á', 'a', 2}, {U'ǎ', 'a', 3}, {U'à', 'a', 4},
    {U'ē', 'e', 1}, {U'é', 'e', 2}, {U'ě', 'e', 3}, {U'è', 'e', 4},
    {U'ī', 'i', 1}, {U'í', 'i', 2}, {U'ǐ', 'i', 3}, {U'ì', 'i', 4},
    {U'ō', 'o', 1}, {U'ó', 'o', 2}, {U'ǒ', 'o', 3}, {U'ò', 'o', 4},
    {U'ū', 'u', 1}, {U'ú', 'u', 2}, {U'ǔ', 'u', 3}, {U'ù', 'u', 4},
    {U'ǖ', 'v', 1}, {U'ǘ', 'v', 2}, {U'ǚ', 'v', 3}, {U'ǜ', 'v', 4}, {U'ü', 'v', 0},
    {U'ń', 'n', 2}, {U'ň', 'n', 3}, {U'ǹ', 'n', 4}, {U'ḿ', 'm', 2},
}};

// Returns a pointer into the static table, or null when the character is not a marked letter.
const ToneMark* findToneMark(std::string_view character) {
    // Every marked letter of the table is one precomposed scalar; a decomposed spelling
    // ("u" + U+0308 + U+0300) is the same letter.
    auto scalars = platform::scalars(character);
    // Composition is tried when the character is not already a single scalar, so precomposed and
    // plain letters skip that work.
    if (scalars.size() != 1) scalars = platform::scalars(platform::canonicalComposition(character));
    if (scalars.size() != 1) return nullptr;
    for (const ToneMark& mark : toneMarkTable)
        if (mark.marked == scalars.front()) return &mark;
    return nullptr;
}

} // namespace

Syllable normalize(std::string_view pinyin) {
    Syllable syllable;
    syllable.base.reserve(pinyin.size());
    // Iterates over whole characters rather than scalars, so a combining mark stays with its
    // letter and findToneMark sees both.
    for (std::string_view character : platform::characters(pinyin)) {
        if (const ToneMark* mark = findToneMark(character)) {
            syllable.base.push_back(mark->base);
            // A bare ü changes the letter but not the tone: "lü" gives lv with tone 5, "lǜ" gives
            // lv with tone 4.
            if (mark->tone != 0) syllable.tone = mark->tone;
        } else {
            syllable.base.append(character);
        }
    }
    return syllable;
}

std::optional<Syllable> parseDigitForm(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char last = text.back();
    if (last < '1' || last > '5') return std::nullopt;
    // Lowercasing before the loop lets the a to z test below accept "ZI4", which yields zi with
    // tone 4.
    const std::string rest = platform::lowercased(text.substr(0, text.size() - 1));
    if (rest.empty()) return std::nullopt;
    Syllable syllable;
    syllable.tone = last - '0';
    for (std::string_view character : platform::characters(rest)) {
        // The plain comparison catches the precomposed letter; composing also catches u followed
        // by a combining diaeresis.
        if (character == "ü" || platform::canonicalComposition(character) == "ü") {
            syllable.base.push_back('v');
        } else if (character.size() == 1 && character[0] >= 'a' && character[0] <= 'z') {
            syllable.base.push_back(character[0]);
        } else {
            return std::nullopt;
        }
    }
    return syllable;
}

} // namespace MandarinPinyinNormalizer

// The base class is initialised before part_, so the message is built from part before it is moved
// away.
MandarinPinyinDict::LoadError::LoadError(std::string part)
    : std::runtime_error("Mandarin G2P dict " + part + " is truncated"), part_(std::move(part)) {}

MandarinPinyinDict::MandarinPinyinDict(PhraseTable phrases, SingleTable singles)
    : phrases_(std::move(phrases)), singles_(std::move(singles)) {
    // Counts characters, not bytes: a phrase of three common Chinese characters is nine bytes of
    // UTF-8 but counts as 3.
    for (const auto& entry : phrases_)
        maxPhraseCharCount_ = std::max(maxPhraseCharCount_, static_cast<int>(platform::characterCount(entry.first)));
}

MandarinPinyinDict MandarinPinyinDict::load(const std::filesystem::path& singlesURL,
                                            const std::filesystem::path& phrasesURL) {
    SingleTable singles = parseSingles(platform::readFileContents(singlesURL));
    PhraseTable phrases = parsePhrases(platform::readFileContents(phrasesURL));
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

namespace {

/// Reads `count` length-prefixed UTF-8 readings at `offset`, naming failures after `table`.
std::vector<std::string> readPinyinReadings(std::string_view bytes, std::size_t& offset, unsigned count,
                                            const std::string& table) {
    std::vector<std::string> readings;
    readings.reserve(count);
    for (unsigned index = 0; index < count; ++index) {
        if (offset >= bytes.size()) throw MandarinPinyinDict::LoadError(table + " pinyin");
        // Goes through unsigned char because a plain char may be signed, and a length above 127
        // would then turn into a huge size.
        const std::size_t length = static_cast<unsigned char>(bytes[offset]);
        ++offset;
        // Compares with the bytes left instead of adding to offset. After the last reading, offset
        // stands at the start of the next record, where the caller carries on.
        if (length > bytes.size() - offset) throw MandarinPinyinDict::LoadError(table + " pinyin payload");
        const std::string_view reading = bytes.substr(offset, length);
        if (!platform::isWellFormedUtf8(reading)) throw MandarinPinyinDict::LoadError(table + " pinyin utf8");
        readings.emplace_back(reading);
        offset += length;
    }
    return readings;
}

} // namespace

// A record is a four-byte little-endian scalar, a count byte and that many readings. The bytes 2D
// 4E 00 00, for example, give 0x4E2D, which is 中. If a scalar occurs twice, the later record
// replaces the earlier.
MandarinPinyinDict::SingleTable MandarinPinyinDict::parseSingles(std::string_view bytes) {
    SingleTable singles;
    std::size_t offset = 0;
    while (offset != bytes.size()) {
        // Five bytes are the scalar and the count, the fixed part of a record; fewer left over
        // means the table was cut off.
        if (bytes.size() - offset < 5) throw LoadError("singles");
        std::uint32_t scalar = 0;
        for (int shift = 0; shift < 4; ++shift)
            scalar |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + shift])) << (8 * shift);
        const unsigned count = static_cast<unsigned char>(bytes[offset + 4]);
        offset += 5;
        singles[scalar] = readPinyinReadings(bytes, offset, count, "singles");
    }
    return singles;
}

// A record is a two-byte little-endian key length, the phrase in UTF-8, a count byte and the
// readings. A repeated phrase keeps its last record.
MandarinPinyinDict::PhraseTable MandarinPinyinDict::parsePhrases(std::string_view bytes) {
    PhraseTable phrases;
    std::size_t offset = 0;
    while (offset != bytes.size()) {
        if (bytes.size() - offset < 3) throw LoadError("phrases");
        const std::size_t keyLength = static_cast<unsigned char>(bytes[offset]) |
                                      (static_cast<std::size_t>(static_cast<unsigned char>(bytes[offset + 1])) << 8);
        offset += 2;
        // The extra 1 covers the count byte behind the phrase, so reading bytes[offset] after the
        // key stays in range.
        if (keyLength + 1 > bytes.size() - offset) throw LoadError("phrases payload");
        const std::string_view phrase = bytes.substr(offset, keyLength);
        if (!platform::isWellFormedUtf8(phrase)) throw LoadError("phrases utf8");
        offset += keyLength;
        const unsigned count = static_cast<unsigned char>(bytes[offset]);
        ++offset;
        phrases[std::string(phrase)] = readPinyinReadings(bytes, offset, count, "phrases");
    }
    return phrases;
}

} // namespace halvenmoor
