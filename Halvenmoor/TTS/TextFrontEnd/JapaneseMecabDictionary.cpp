/*
 * Loads the compiled dictionary files into memory and answers lookups straight from their bytes.
 * Sizes and header numbers are checked before offsets are derived from them, and the later reads
 * rely on those checks. A lookup walks the double array of a lexicon to find keys, turns each hit
 * into a range of token records, and returns entries whose feature offset can then be passed to
 * features. The context ids in the entries index the matrix through connectionCost, so the
 * constructor insists that both lexicons and the matrix agree on the context counts.
 */
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseMecabDictionary.hpp"

#include <cstring>
#include <optional>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

// The double array starts right after this header; the default of dartsOffset_ in the class must
// stay equal to it.
constexpr std::size_t mecabHeaderSize = 72;
// One entry for each code point from U+0000 to U+FFFE; characterInfo keeps its index below this
// count.
constexpr std::size_t mecabCharTableEntries = 65535;

// Little-endian readers; callers have checked the bounds.
std::uint32_t mecabU32(std::string_view data, std::size_t at) {
    std::uint32_t value = 0;
    // Builds the value from the highest byte down, so it depends on neither the byte order nor the
    // alignment rules of the machine: the bytes 66 00 00 00 give 102.
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(k)]);
    return value;
}

std::uint16_t mecabU16(std::string_view data, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                      (static_cast<unsigned char>(data[at + 1]) << 8));
}

// Costs are signed: the stored value 0xFFFF reads as -1.
std::int16_t mecabI16(std::string_view data, std::size_t at) { return static_cast<std::int16_t>(mecabU16(data, at)); }

std::string mecabTimes() { return "\u00D7"; }

void checkMecabLexicon(std::string_view data, std::string_view name) {
    const std::string prefix = "MeCab dictionary " + std::string(name);
    // Must come first, since the header fields below are read without a bounds check of their own.
    if (data.size() < mecabHeaderSize) throw KokoroAneError::modelNotLoaded(prefix + " is truncated");
    const std::uint32_t version = mecabU32(data, 4);
    if (version != 102)
        throw KokoroAneError::modelNotLoaded(prefix + " has version " + std::to_string(version) + ", expected 102");
    for (const std::size_t at : {12, 16, 20, 24, 28, 32})
        if (mecabU32(data, at) == 0) throw KokoroAneError::modelNotLoaded(prefix + " has an empty section");
    const std::uint64_t d = mecabU32(data, 24), t = mecabU32(data, 28), f = mecabU32(data, 32);
    // The double array is made of 8-byte units and the token section of 16-byte records. A
    // remainder would mean a cut record; together with the zero test above, this ensures at least
    // one of each.
    if (d % 8 != 0 || t % 16 != 0) throw KokoroAneError::modelNotLoaded(prefix + " has an empty section");
    // Summed in 64 bits, because three 32-bit sizes can exceed 32 bits and wrap to a plausible
    // total. Sections of 80, 160 and 50 bytes must make a file of 362 bytes.
    const std::uint64_t implied = mecabHeaderSize + d + t + f;
    if (data.size() != implied)
        throw KokoroAneError::modelNotLoaded(prefix + " is " + std::to_string(data.size()) + " bytes, header implies " +
                                             std::to_string(implied));
}

void checkMecabCharFile(std::string_view data) {
    if (data.size() < 4) throw KokoroAneError::modelNotLoaded("MeCab char.bin is truncated");
    const std::uint64_t n = mecabU32(data, 0);
    // Layout: a 4-byte count, 32 bytes for each category name, then 4 bytes for each table entry.
    // Ten categories need 4 + 320 + 262140 = 262464 bytes.
    if (n == 0 || data.size() != 32 * n + 4 + 4 * mecabCharTableEntries)
        throw KokoroAneError::modelNotLoaded("MeCab char.bin is " + std::to_string(data.size()) + " bytes with " +
                                             std::to_string(n) + " categories");
}

void checkMecabMatrix(std::string_view data) {
    if (data.size() < 4) throw KokoroAneError::modelNotLoaded("MeCab matrix.bin is truncated");
    const std::uint64_t l = mecabU16(data, 0), r = mecabU16(data, 2);
    // Two 16-bit counts are followed by one 16-bit cost for each pair of contexts, so 3 by 3
    // contexts need 4 + 18 = 22 bytes.
    if (l == 0 || r == 0 || data.size() != 4 + 2 * l * r)
        throw KokoroAneError::modelNotLoaded("MeCab matrix.bin is " + std::to_string(data.size()) + " bytes for " +
                                             std::to_string(l) + mecabTimes() + std::to_string(r) + " contexts");
}

} // namespace

JapaneseMecabDictionary::Lexicon::Lexicon(const std::filesystem::path& url) : data_(platform::readFileContents(url)) {
    // The check has to precede the header reads below, and a throw here means no lexicon with
    // unusable offsets exists. With sections of 80 and 160 bytes there are 10 units, the 10 tokens
    // start at byte 152 and the features at 312.
    checkMecabLexicon(data_, url.filename().string());
    const std::size_t d = mecabU32(data_, 24), t = mecabU32(data_, 28), f = mecabU32(data_, 32);
    leftSize_ = mecabU32(data_, 16);
    rightSize_ = mecabU32(data_, 20);
    dartsUnits_ = d / 8;
    tokensOffset_ = mecabHeaderSize + d;
    tokenCount_ = t / 16;
    featuresOffset_ = mecabHeaderSize + d + t;
    featuresLength_ = f;
}

// Follows the key bytes through the double array. A unit holds a signed base and a check; from
// state b, a byte leads to unit b + byte + 1, and the step is valid only if that unit's check
// equals b. The added 1 keeps unit b itself free to mark the end of a key.
std::vector<JapaneseMecabDictionary::Entry> JapaneseMecabDictionary::Lexicon::lookup(std::string_view bytes,
                                                                                   std::size_t from) const {
    std::vector<Entry> entries;
    if (dartsUnits_ < 1 || from > bytes.size()) return entries;
    const auto units = static_cast<std::int64_t>(dartsUnits_);
    const auto base = [&](std::int64_t i) {
        return static_cast<std::int32_t>(mecabU32(data_, dartsOffset_ + 8 * static_cast<std::size_t>(i)));
    };
    const auto check = [&](std::int64_t i) { return mecabU32(data_, dartsOffset_ + 8 * static_cast<std::size_t>(i) + 4); };
    std::vector<std::pair<std::uint32_t, std::size_t>> found;
    const auto recordTerminal = [&](std::int64_t b, std::size_t length) {
        // The range test must stand before the reads. A negative base marks a key's end and holds
        // its value as -value - 1; it is widened to 64 bits before negation so that the smallest
        // 32-bit number cannot overflow.
        if (b >= 0 && b < units && check(b) == static_cast<std::uint32_t>(b) && base(b) < 0)
            found.emplace_back(static_cast<std::uint32_t>(-static_cast<std::int64_t>(base(b)) - 1), length);
    };
    std::int64_t b = base(0);
    bool completed = true;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        // Recorded before the step, so a key that ends just before this byte is found even when
        // the step fails.
        recordTerminal(b, i - from);
        const std::int64_t p = b + static_cast<unsigned char>(bytes[i]) + 1;
        if (p < 0 || p >= units || check(p) != static_cast<std::uint32_t>(b)) {
            completed = false;
            break;
        }
        b = base(p);
    }
    // The full length is a match candidate only if no step failed. After a failed step the state
    // was already recorded above with its true, shorter length.
    if (completed) recordTerminal(b, bytes.size() - from);

    for (const auto& [value, length] : found) {
        // The low 8 bits of the value count the tokens and the rest is the index of the first:
        // 0x0503 means three tokens, 5, 6 and 7. Indices beyond the token section are skipped.
        const std::size_t count = value & 0xFF;
        const std::size_t first = value >> 8;
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t index = first + j;
            if (index >= tokenCount_) continue;
            // The record holds the left id at byte 0, the right id at 2, the signed cost at 6 and
            // the feature offset at 8. That offset is not checked here; features does so.
            const std::size_t at = tokensOffset_ + 16 * index;
            entries.push_back(Entry{static_cast<std::int64_t>(length), mecabU16(data_, at), mecabU16(data_, at + 2),
                                    mecabI16(data_, at + 6), mecabU32(data_, at + 8)});
        }
    }
    return entries;
}

std::vector<JapaneseMecabDictionary::Entry> JapaneseMecabDictionary::Lexicon::exactLookup(std::string_view bytes) const {
    std::vector<Entry> exact;
    for (const auto& entry : lookup(bytes, 0))
        if (entry.byteLength == static_cast<std::int64_t>(bytes.size())) exact.push_back(entry);
    return exact;
}

std::array<std::string, 3> JapaneseMecabDictionary::Lexicon::features(std::int64_t offset) const {
    std::array<std::string, 3> fields;
    // An offset outside the section gives three empty fields instead of an error.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= featuresLength_) return fields;
    const std::string_view section(data_.data() + featuresOffset_, featuresLength_);
    std::string_view text = section.substr(static_cast<std::size_t>(offset));
    // The text ends at its NUL byte or, without one, at the end of the section.
    text = text.substr(0, text.find('\0'));
    const std::string decoded = platform::validUtf8(text);
    std::size_t start = 0;
    for (std::size_t field = 0; field < fields.size(); ++field) {
        const std::size_t comma = decoded.find(',', start);
        const std::string piece = decoded.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        fields[field] = piece == "*" ? std::string() : piece;
        // Missing fields stay empty. "A,*,B,C" gives "A", an empty field and "B", and the fourth
        // is not read.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

JapaneseMecabDictionary::JapaneseMecabDictionary(const std::filesystem::path& directory)
    : system_(directory / "sys.dic"), unknown_(directory / "unk.dic") {
    charData_ = platform::readFileContents(directory / "char.bin");
    checkMecabCharFile(charData_);
    const std::size_t n = mecabU32(charData_, 0);
    for (std::size_t k = 0; k < n; ++k) {
        std::string_view slot(charData_.data() + 4 + 32 * k, 32);
        slot = slot.substr(0, slot.find('\0'));
        categoryNames_.push_back(platform::validUtf8(slot));
    }
    charMapOffset_ = 4 + 32 * n;
    matrix_ = platform::readFileContents(directory / "matrix.bin");
    checkMecabMatrix(matrix_);
    leftSize_ = mecabU16(matrix_, 0);
    rightSize_ = mecabU16(matrix_, 2);
    for (const Lexicon* lexicon : {&system_, &unknown_}) {
        // Word ids are used as matrix coordinates, so with different counts they would pick the
        // costs of other context pairs.
        if (lexicon->leftSize() != leftSize_ || lexicon->rightSize() != rightSize_)
            throw KokoroAneError::modelNotLoaded("MeCab dictionary contexts " + std::to_string(lexicon->leftSize()) +
                                                 mecabTimes() + std::to_string(lexicon->rightSize()) +
                                                 " do not match matrix.bin " + std::to_string(leftSize_) +
                                                 mecabTimes() + std::to_string(rightSize_));
    }
}

std::uint32_t JapaneseMecabDictionary::characterInfo(char32_t codePoint) const {
    // The largest index used is 0xFFFE, whose four bytes are the last ones in the file.
    const std::size_t c = codePoint < 0xFFFF ? codePoint : 0;
    return mecabU32(charData_, charMapOffset_ + 4 * c);
}

std::int64_t JapaneseMecabDictionary::connectionCost(std::int64_t rightID, std::int64_t leftID) const {
    if (rightID < 0 || leftID < 0 || rightID >= leftSize_ || leftID >= rightSize_) return 0;
    // The right id of the earlier word varies fastest and is bounded by the matrix's first count.
    // With a first count of 3, right id 2 and left id 1 give cell 2 + 3 * 1 = 5, at byte 14.
    return mecabI16(matrix_, 4 + 2 * static_cast<std::size_t>(rightID + static_cast<std::int64_t>(leftSize_) * leftID));
}

// Looks at one file by itself, so it cannot tell whether the context counts of the lexicons and
// the matrix agree; the dictionary constructor tests that. Names other than the four dictionary
// files only need to have content.
void validateJapaneseG2PAsset(std::string_view name, const std::filesystem::path& url) {
    const std::string data = platform::readFileContents(url);
    if (name == "sys.dic" || name == "unk.dic") {
        checkMecabLexicon(data, name);
    } else if (name == "char.bin") {
        checkMecabCharFile(data);
    } else if (name == "matrix.bin") {
        checkMecabMatrix(data);
    } else if (data.empty()) {
        throw KokoroAneError::modelNotLoaded("Japanese G2P asset " + std::string(name) + " is empty");
    }
}

} // namespace halvenmoor
