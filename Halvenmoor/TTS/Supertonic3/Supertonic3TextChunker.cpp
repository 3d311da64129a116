/*
 * Splits text from the largest unit to the smallest: a paragraph within the limit stays whole,
 * otherwise its sentences are packed, an oversized sentence by its comma parts and an oversized
 * part by its words. One packing routine serves the three levels, each handing it the next as a
 * callback. They append to the same list, so the chunks come out in reading order. Lengths count
 * characters, while cuts are UTF-8 byte offsets converted from the UTF-16 ranges of the regular
 * expressions.
 */
#include "Halvenmoor/TTS/Supertonic3/Supertonic3TextChunker.hpp"

#include <array>
#include <functional>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "Platform/Text/Utf16Text.hpp"

namespace halvenmoor {
namespace {

// The array size must equal the number of entries. A spare slot would be an empty view, which
// every string ends with, and splitSentences would then never cut.
constexpr std::array<std::string_view, 21> supertonic3Abbreviations{
    "Dr.", "Mr.", "Mrs.", "Ms.", "Prof.", "Sr.", "Jr.", "St.", "Ave.", "Rd.", "Blvd.",
    "Dept.", "Inc.", "Ltd.", "Co.", "Corp.", "etc.", "vs.", "i.e.", "e.g.", "Ph.D."};

std::string trimmedPiece(std::string_view text) { return platform::trimmingWhitespaceAndNewlines(text); }

std::size_t characterLength(const std::string& text) { return platform::characterCount(text); }

// Packs trimmed pieces into chunks joined by `joiner` up to `limit` characters; a piece longer
// than the limit goes to `packLong` when given (the chunk so far is closed first).
void packChunkPieces(const std::vector<std::string>& pieces, std::size_t limit, std::string_view joiner,
                     const std::function<void(const std::string&)>& packLong, std::vector<std::string>& chunks) {
    const std::size_t joinerLength = platform::characterCount(joiner);
    std::string current;
    std::size_t currentLength = 0;
    for (const auto& raw : pieces) {
        const auto piece = trimmedPiece(raw);
        if (piece.empty()) continue;
        const auto length = characterLength(piece);
        // The open chunk is closed before the long piece is packed, because packLong appends to
        // the same list and the order would break otherwise. Without a callback a long piece falls
        // through and ends up as a chunk above the limit.
        if (packLong && length > limit) {
            if (const auto closed = trimmedPiece(current); !closed.empty()) chunks.push_back(closed);
            packLong(piece);
            current.clear();
            currentLength = 0;
            continue;
        }
        // With limit 10 and a one-space joiner, "Hello" and "there" need 5 + 1 + 5 = 11, so
        // "Hello" is closed and "there" starts the next chunk.
        if (!current.empty() && currentLength + joinerLength + length > limit) {
            chunks.push_back(current);
            current.clear();
            currentLength = 0;
        }
        if (current.empty()) {
            current = piece;
            currentLength = length;
        } else {
            current += std::string(joiner) + piece;
            // Measured again rather than summed, since a piece that starts with a combining mark
            // can merge with the joiner's space into one character.
            currentLength = characterLength(current);
        }
    }
    if (const auto closed = trimmedPiece(current); !closed.empty()) chunks.push_back(closed);
}

std::vector<std::string> splitParagraphs(const std::string& text) {
    static const platform::RegularExpression paragraphBreak("\\n\\s*\\n");
    const platform::Utf16Text utf16(text);
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    for (const auto& match : paragraphBreak.matches(utf16)) {
        const auto from = utf16.utf8Offset(match.range().location);
        paragraphs.push_back(text.substr(start, from - start));
        start = utf16.utf8Offset(match.range().end());
    }
    // A break at the very end adds no empty paragraph, and an empty text still gives one element.
    if (start < text.size() || paragraphs.empty()) paragraphs.push_back(text.substr(start));
    return paragraphs;
}

std::vector<std::string> splitSentences(const std::string& paragraph) {
    static const platform::RegularExpression sentenceEnd("([.!?])\\s+");
    const platform::Utf16Text utf16(paragraph);
    std::vector<std::string> sentences;
    std::size_t cut = 0;
    for (const auto& match : sentenceEnd.matches(utf16)) {
        const auto from = utf16.utf8Offset(match.range().location);
        const auto to = utf16.utf8Offset(match.range().end());
        const auto mark = utf16.substring(*match.rangeAt(1));
        // The match starts at the mark, so the mark is appended for the comparison with the
        // abbreviations, which carry their own full stop.
        const auto candidate = platform::trimmingHorizontalWhitespace(std::string_view(paragraph).substr(cut, from - cut)) + mark;
        bool abbreviation = false;
        for (const auto ending : supertonic3Abbreviations)
            if (candidate.ends_with(ending)) abbreviation = true;
        // The cut stays where it was, so the sentence runs on: "Dr. Smith left. He ran." is not
        // cut after "Dr." but after "left. ".
        if (abbreviation) continue;
        sentences.push_back(paragraph.substr(cut, to - cut));
        cut = to;
    }
    if (cut < paragraph.size()) sentences.push_back(paragraph.substr(cut));
    return sentences;
}

std::vector<std::string> splitAtCommas(const std::string& sentence) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        // The byte of an ASCII comma cannot occur inside a multi-byte UTF-8 sequence, so the
        // search never splits a scalar.
        const auto comma = sentence.find(',', start);
        parts.push_back(sentence.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

} // namespace

std::vector<std::string> supertonic3Chunks(std::string_view input, std::size_t limit) {
    const auto text = trimmedPiece(input);
    std::vector<std::string> chunks;
    if (text.empty()) return chunks;
    // Words are the last level, so no further callback is passed.
    const auto packWords = [&](const std::string& part) {
        packChunkPieces(platform::splitAtWhitespaceAndNewlines(part), limit, " ", nullptr, chunks);
    };
    const auto packCommaParts = [&](const std::string& sentence) {
        packChunkPieces(splitAtCommas(sentence), limit, ", ", packWords, chunks);
    };
    for (const auto& raw : splitParagraphs(text)) {
        const auto paragraph = trimmedPiece(raw);
        if (paragraph.empty()) continue;
        // Each paragraph is packed on its own, so a chunk never spans two of them, even when both
        // would fit.
        if (characterLength(paragraph) <= limit) {
            chunks.push_back(paragraph);
            continue;
        }
        packChunkPieces(splitSentences(paragraph), limit, " ", packCommaParts, chunks);
    }
    return chunks;
}

} // namespace halvenmoor
