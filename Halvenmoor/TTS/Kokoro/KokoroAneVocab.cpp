/*
 * Turns phoneme text into token ids and picks the style vectors that go with a text of that
 * length. The vocabulary fills two maps together: one keyed by symbol text, the other by single
 * scalar, and encoding looks up only the second. A voice pack comes from JSON rows or from raw
 * floats, and both routes end in the constructor that checks the size, so slicing can index rows
 * without further checks. phonemeLength counts in the same unit that encode limits and slice
 * takes.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneVocab.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

/// The value of a vocabulary member when it is an integral number inside 32 bits.
std::optional<std::int32_t> vocabTokenId(const nlohmann::json& value) {
    // A double holds both 32-bit limits exactly, so one pair of bounds serves the integer and the
    // floating-point branches.
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            // The parser stores non-negative integers as unsigned 64-bit values. Read as signed,
            // 18446744073709551615 would become −1 and pass the range check, so this case is
            // compared unsigned.
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(high)) return std::nullopt;
            return static_cast<std::int32_t>(number);
        }
        const auto number = value.get<std::int64_t>();
        if (number < low || number > high) return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    if (value.is_number_float()) {
        const auto number = value.get<double>();
        // A whole number written as a float counts: 12.0 gives 12, while 12.5 gives nothing. The
        // range must be checked before the cast, because converting an out-of-range double to an
        // integer is undefined.
        if (!std::isfinite(number) || std::trunc(number) != number || number < low || number > high) return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    return std::nullopt;
}

/// The one scalar of a text, if it is exactly one.
std::optional<char32_t> onlyScalar(std::string_view text) {
    const auto scalars = platform::u32FromUtf8(text);
    if (scalars.size() != 1) return std::nullopt;
    return scalars.front();
}

} // namespace

// ASCII is unchanged by canonical composition, so it skips that step. A key that is still several
// scalars after composition goes into map_ alone, where encode does not look. The scalar is taken
// before the key is moved into map_.
KokoroAneVocab::KokoroAneVocab(Map map) {
    for (auto& [symbol, id] : map) {
        auto key = platform::isAscii(symbol) ? symbol : platform::canonicalComposition(symbol);
        if (const auto scalar = onlyScalar(key)) scalarIds_[*scalar] = id;
        map_.insert_or_assign(std::move(key), id);
    }
}

KokoroAneVocab KokoroAneVocab::load(const std::filesystem::path& url) {
    std::error_code error;
    // With the error_code overload, a path that cannot be examined also counts as missing instead
    // of throwing a filesystem error.
    if (!std::filesystem::exists(url, error)) throw KokoroAneError::vocabMissing(url);
    const auto text = platform::readFileContents(url);
    const auto json = nlohmann::json::parse(text);
    if (!json.is_object()) throw KokoroAneError::vocabParseFailed(url, "expected top-level JSON object");
    Map map;
    for (const auto& [name, value] : json.items()) {
        // Characters are counted here, not scalars, so a letter with a combining mark passes as
        // one symbol.
        if (name.empty() || platform::characterCount(name) != 1) continue;
        if (const auto id = vocabTokenId(value)) map[name] = *id;
    }
    return KokoroAneVocab(std::move(map));
}

int KokoroAneVocab::phonemeLength(std::string_view text) {
    // In ASCII each byte is one scalar, so the byte count is the answer without decoding.
    if (platform::isAscii(text)) return static_cast<int>(text.size());
    return static_cast<int>(platform::u32FromUtf8(text).size());
}

std::vector<std::int32_t> KokoroAneVocab::encode(std::string_view phonemes) const {
    const auto scalars = platform::u32FromUtf8(phonemes);
    const auto length = static_cast<int>(scalars.size());
    // The limit applies to the scalars of the input, before unknown ones are dropped, so a text
    // can be too long even if few of its scalars have ids.
    if (length > KokoroAneConstants::maxPhonemeLength) throw KokoroAneError::phonemeSequenceTooLong(length);
    std::vector<std::int32_t> ids;
    // The two extra places are for the start and end ids; an empty text yields just those two.
    ids.reserve(scalars.size() + 2);
    ids.push_back(KokoroAneConstants::bosTokenId);
    for (const auto scalar : scalars) {
        if (const auto found = scalarIds_.find(scalar); found != scalarIds_.end()) {
            ids.push_back(found->second);
            continue;
        }
        // A scalar whose canonical form is another single scalar (U+212B for Å) is the same character.
        if (scalar < 0x80) continue;
        // U+212B composes to U+00C5, which is then looked up in its place. ASCII was skipped above
        // because it has no other canonical form, and an unchanged scalar is not looked up twice.
        // A scalar that fails here too is dropped silently.
        const auto composed = platform::canonicalComposition(platform::utf8FromU32(std::u32string(1, scalar)));
        if (const auto other = onlyScalar(composed); other && *other != scalar)
            if (const auto found = scalarIds_.find(*other); found != scalarIds_.end()) ids.push_back(found->second);
    }
    ids.push_back(KokoroAneConstants::eosTokenId);
    return ids;
}

// Every pack passes this check, and slice relies on it for its bounds.
KokoroAneVoicePack::KokoroAneVoicePack(std::vector<float> storage) : storage_(std::move(storage)) {
    if (storage_.size() != elementCount)
        throw KokoroAneError::invalidVoicePack("expected " + std::to_string(elementCount) + " fp32 elements, got " +
                                               std::to_string(storage_.size()));
}

KokoroAneVoicePack KokoroAneVoicePack::loadFromJSON(std::string_view json) {
    const auto parsed = nlohmann::json::parse(json);
    if (!parsed.is_object()) throw KokoroAneError::invalidVoicePack("JSON voice pack is not an object");
    constexpr auto columns = static_cast<std::size_t>(KokoroAneConstants::voicePackCols);
    std::vector<float> storage;
    storage.reserve(elementCount);
    // Rows are fetched by name in numeric order, since the parsed object's own order would put
    // "10" before "2". Row "1" lands at offset 0, and members with other names are ignored.
    for (int row = 1; row <= KokoroAneConstants::voicePackRows; ++row) {
        const auto member = parsed.find(std::to_string(row));
        const bool valid = member != parsed.end() && member->is_array() && member->size() == columns &&
                           std::all_of(member->begin(), member->end(), [](const auto& item) { return item.is_number(); });
        if (!valid)
            throw KokoroAneError::invalidVoicePack("JSON voice pack row " + std::to_string(row) + " missing or not " +
                                                   std::to_string(columns) + " numbers");
        for (const auto& item : *member) storage.push_back(static_cast<float>(item.template get<double>()));
    }
    return KokoroAneVoicePack(std::move(storage));
}

KokoroAneVoicePack KokoroAneVoicePack::load(const std::filesystem::path& url) {
    std::error_code error;
    if (!std::filesystem::exists(url, error)) throw KokoroAneError::voicePackMissing(url);
    const auto bytes = platform::readFileContents(url);
    if (bytes.size() % sizeof(float) != 0)
        throw KokoroAneError::invalidVoicePack("file size " + std::to_string(bytes.size()) +
                                               " is not a multiple of sizeof(Float)=" + std::to_string(sizeof(float)));
    std::vector<float> storage(bytes.size() / sizeof(float));
    // The bytes are copied because a string's buffer need not be aligned for floats. An empty file
    // gets past the multiple-of-four test and is then rejected by the constructor.
    if (!bytes.empty()) std::memcpy(storage.data(), bytes.data(), bytes.size());
    return KokoroAneVoicePack(std::move(storage));
}

std::string KokoroAneVoicePack::binaryData() const {
    std::string bytes(storage_.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), storage_.data(), bytes.size());
    return bytes;
}

std::pair<std::vector<float>, std::vector<float>> KokoroAneVoicePack::slice(int phonemeCount) const {
    // A count of 42 selects row 41, which starts at element 10496: timbre is 10496 to 10623 and
    // styleS 10624 to 10751. Counts of 0 and 1 both give row 0, and 600 gives row 509.
    const int row = std::clamp(phonemeCount - 1, 0, KokoroAneConstants::voicePackRows - 1);
    const auto begin = storage_.begin() + static_cast<std::ptrdiff_t>(row) * KokoroAneConstants::voicePackCols;
    const auto half = KokoroAneConstants::voicePackCols / 2;
    std::vector<float> styleTimbre(begin, begin + half);
    std::vector<float> styleS(begin + half, begin + 2 * half);
    // The halves are returned in the opposite order to their storage, matching the parameter order
    // of synthesize. Both have the same length, so a size check would not catch a swap.
    return {std::move(styleS), std::move(styleTimbre)};
}

} // namespace halvenmoor
