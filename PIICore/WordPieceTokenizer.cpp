/*
 * Splits text into vocabulary pieces while remembering where each piece lies in the original
 * UTF-16 text. encode first folds the text to lower-case scalars without accents, each tagged with
 * its source range, then groups them into words at spaces, punctuation and ideographs. wordPieces
 * cuts each word into the longest known entries, or reports it as one unknown token. The
 * vocabulary is filled once while the object is being built, and the encoding methods are const
 * and only read it.
 */
#include "PIICore/WordPieceTokenizer.hpp"

#include <algorithm>
#include <cerrno>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "PIICore/Utf16.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace pii {

namespace {

// Runs the conversion without an output buffer, just to learn its status. Valid text that is not
// empty ends in a buffer overflow, which therefore counts as success, while malformed bytes give a
// different error.
bool isValidUtf8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

// Writes one scalar as one to four bytes. U+4F60, for example, takes the three-byte branch and
// becomes E4 BD A0.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isMark(UChar32 c) {
    const int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isCjkIdeograph(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0x2A700 && c <= 0x2CEAF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool isSplitCharacter(char32_t c) {
    // These ranges cover ASCII symbols such as "$" and "+" as well as punctuation. Beyond ASCII
    // the Unicode category decides, so "$" splits a word but the euro sign does not.
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) return true;
    if (c < 0x80) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return isCjkIdeograph(c);
    }
}

} // namespace

WordPieceTokenizer::WordPieceTokenizer(const std::filesystem::path& vocabURL) {
    const std::string contents = platform::readFileContents(vocabURL);
    // Checked before loading, so a file in another encoding fails at once instead of producing
    // entries that could not match the UTF-8 candidates.
    if (!isValidUtf8(contents)) throw platform::FileError(vocabURL, EILSEQ, "read");
    loadVocabulary(contents);
}

WordPieceTokenizer WordPieceTokenizer::fromVocabularyText(std::string_view contents) {
    WordPieceTokenizer tokenizer;
    tokenizer.loadVocabulary(contents);
    return tokenizer;
}

void WordPieceTokenizer::loadVocabulary(std::string_view contents) {
    // Lines end at a line feed; a carriage return followed by a line feed is one character that
    // stays inside the line.
    int lineNumber = 0;
    size_t lineStart = 0;
    // Closes the line that ends before `end`. An empty line still advances the number, since the
    // ids of later entries depend on their position in the file.
    auto enter = [&](size_t end) {
        if (end > lineStart) {
            const std::string_view entry = contents.substr(lineStart, end - lineStart);
            vocab_.insert_or_assign(std::string(entry), lineNumber);
            largestId_ = std::max(largestId_, lineNumber);
            // Measured in bytes, the same unit wordPieces uses when it skips candidates that are
            // too long.
            longestEntry_ = std::max(longestEntry_, entry.size());
        }
        ++lineNumber;
    };
    for (size_t i = 0; i < contents.size(); ++i) {
        // Because "\r\n" does not end a line, "a\r\nb" is entered as a single entry.
        if (contents[i] != '\n' || (i > 0 && contents[i - 1] == '\r')) continue;
        enter(i);
        lineStart = i + 1;
    }
    // Enters a last line that has no line feed. If the text ends in one, the line is empty and
    // nothing is added.
    enter(contents.size());
}

std::optional<int> WordPieceTokenizer::idOf(std::string_view entry) const {
    const auto it = vocab_.find(entry);
    if (it == vocab_.end()) return std::nullopt;
    return it->second;
}

// Gives one element for each resulting scalar, with the range of the character it came from. One
// character can yield several elements with the same range, or none at all.
std::vector<WordPieceTokenizer::Folded> WordPieceTokenizer::foldText(std::u16string_view text) {
    std::vector<Folded> out;
    out.reserve(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const int32_t length = static_cast<int32_t>(text.size());
    char16_t lowered[16];
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 c;
        // Reads a surrogate pair as one scalar and advances `offset` by one or two units, so
        // `start` and `end` span the whole character.
        U16_NEXT(text.data(), offset, length, c);
        const int end = offset;
        // Dropped characters do not separate words: "d", U+0001, "r" folds to "dr", and the
        // token's range of 0 to 3 still covers the dropped unit.
        if (c == 0 || c == 0xFFFD) continue;
        // Has to come before the control-character test below, since tab and line breaks are
        // control characters too and would vanish instead of separating words.
        if (c == '\t' || c == '\n' || c == '\r' || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            out.push_back({U' ', start, end});
            continue;
        }
        if (u_charType(c) == U_CONTROL_CHAR) continue;
        if (c < 0x80) {
            out.push_back({static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c), start, end});
            continue;
        }
        // Full lower-case mapping of this one scalar, without context, then NFKD.
        char16_t single[2];
        int32_t singleLength = 0;
        U16_APPEND_UNSAFE(single, singleLength, c);
        UErrorCode caseStatus = U_ZERO_ERROR;
        const int32_t loweredLength = u_strToLower(lowered, 16, single, singleLength, "", &caseStatus);
        // If lower-casing fails, for instance because the result does not fit the 16 units, the
        // character goes on unchanged.
        icu::UnicodeString source = U_SUCCESS(caseStatus) ? icu::UnicodeString(lowered, loweredLength)
                                                          : icu::UnicodeString(single, singleLength);
        icu::UnicodeString decomposed;
        UErrorCode normalStatus = U_ZERO_ERROR;
        if (nfkd) nfkd->normalize(source, decomposed, normalStatus);
        if (!nfkd || U_FAILURE(normalStatus)) decomposed = source;
        for (int32_t i = 0; i < decomposed.length();) {
            const UChar32 d = decomposed.char32At(i);
            i += U16_LENGTH(d);
            // "É" becomes "é", then "e" plus a combining accent, and only the "e" is kept. A
            // decomposition can also contain a space, as that of U+00A8 does, and encode then
            // splits there as at any other space.
            if (!isMark(d)) out.push_back({static_cast<char32_t>(d), start, end});
        }
    }
    return out;
}

void WordPieceTokenizer::wordPieces(const std::vector<Folded>& word, int wordIndex, std::vector<Token>& out) const {
    const size_t n = word.size();
    if (n == 0) return;
    auto unknown = [&] {
        out.push_back({unknownId, std::string(unknownPiece), word.front().start, word.back().end, wordIndex});
    };
    // The limit applies to folded scalars, so a ligature that unfolds to two letters counts as
    // two.
    if (n > maxWordLength) {
        unknown();
        return;
    }
    // The word in UTF-8 with the byte offset of every scalar, so candidates are plain substrings.
    std::string utf8;
    std::vector<size_t> offsets;
    offsets.reserve(n + 1);
    for (const Folded& folded : word) {
        offsets.push_back(utf8.size());
        appendUtf8(utf8, folded.scalar);
    }
    // The extra end offset makes offsets[e] valid for e == n, when the candidate reaches the end
    // of the word.
    offsets.push_back(utf8.size());

    const size_t firstToken = out.size();
    std::string candidate;
    size_t s = 0;
    while (s < n) {
        bool found = false;
        // Tries the longest remaining stretch first and shortens it by one scalar at a time. The
        // first hit is taken for good; there is no going back to a shorter piece if the rest
        // fails.
        for (size_t e = n; e > s; --e) {
            // Pieces after the first carry the "##" prefix, whose two bytes count towards the
            // entry's length. A candidate that is too long is skipped before any string is built,
            // and shorter ones may still fit.
            const size_t bytes = offsets[e] - offsets[s] + (s > 0 ? 2 : 0);
            if (bytes > longestEntry_) continue;
            candidate.assign(s > 0 ? "##" : "");
            candidate.append(utf8, offsets[s], offsets[e] - offsets[s]);
            const auto it = vocab_.find(std::string_view(candidate));
            if (it == vocab_.end()) continue;
            out.push_back({it->second, candidate, word[s].start, word[e - 1].end, wordIndex});
            s = e;
            found = true;
            break;
        }
        if (!found) {
            // `out` already holds the tokens of earlier words, so it is cut back to where this
            // word began. With "un" known but not "##x", "unx" loses its "un" and becomes one
            // unknown token over 0 to 3.
            out.resize(firstToken);
            unknown();
            return;
        }
    }
}

std::vector<Token> WordPieceTokenizer::encode(std::u16string_view text) const {
    std::vector<Token> tokens;
    const std::vector<Folded> folded = foldText(text);
    std::vector<Folded> buffer;
    int counter = 0;
    auto flush = [&] {
        // An empty buffer uses up no word number, so runs of spaces leave no gaps in the word
        // indexes.
        if (buffer.empty()) return;
        wordPieces(buffer, counter, tokens);
        ++counter;
        buffer.clear();
    };
    for (const Folded& scalar : folded) {
        if (scalar.scalar == U' ') {
            flush();
        } else if (isSplitCharacter(scalar.scalar)) {
            // The first flush ends the word before the split character and the second makes that
            // character a word of its own, so "dr." gives words 0 and 1.
            flush();
            buffer.push_back(scalar);
            flush();
        } else {
            buffer.push_back(scalar);
        }
    }
    // Text that does not end in a space or split character leaves its last word in the buffer.
    flush();
    return tokens;
}

std::vector<Token> WordPieceTokenizer::encode(std::string_view utf8) const {
    // Token ranges count UTF-16 units of the converted text, not bytes of `utf8`. The converted
    // string is a temporary that lives until the call returns, and the tokens hold their own
    // copies of the pieces.
    return encode(std::u16string_view(toUtf16(utf8)));
}

} // namespace pii
