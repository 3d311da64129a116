/*
 * Keeps decoded tokens in the script of the expected language. A language maps to a script, a
 * script to ranges of Unicode scalars, and a vocabulary piece fits when each of its scalars lies
 * in one of them. When the chosen token does not fit, applyScriptFilter replaces it with the best
 * fitting entry of the top-k list, and applyFrenchBlockList does the same for a fixed set of token
 * ids. Both change the token and its probability in place, and leave both alone when they find no
 * replacement.
 */
#include "Halvenmoor/ASR/Languages/Language.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace halvenmoor {

namespace {

struct LanguageInfo {
    Language language;
    std::string_view code;
    Script script;
};

// The rows must stand in the order of the enum, because rawValue and script use the enumerator's
// value as an index. A row out of place would silently give a language another one's code and
// script.
constexpr std::array<LanguageInfo, 28> languageTable{{
    {Language::english, "en", Script::latin},     {Language::spanish, "es", Script::latin},
    {Language::french, "fr", Script::latin},      {Language::german, "de", Script::latin},
    {Language::italian, "it", Script::latin},     {Language::portuguese, "pt", Script::latin},
    {Language::romanian, "ro", Script::latin},    {Language::dutch, "nl", Script::latin},
    {Language::danish, "da", Script::latin},      {Language::swedish, "sv", Script::latin},
    {Language::finnish, "fi", Script::latin},     {Language::hungarian, "hu", Script::latin},
    {Language::estonian, "et", Script::latin},    {Language::latvian, "lv", Script::latin},
    {Language::lithuanian, "lt", Script::latin},  {Language::maltese, "mt", Script::latin},
    {Language::polish, "pl", Script::latin},      {Language::czech, "cs", Script::latin},
    {Language::slovak, "sk", Script::latin},      {Language::slovenian, "sl", Script::latin},
    {Language::croatian, "hr", Script::latin},    {Language::bosnian, "bs", Script::latin},
    {Language::russian, "ru", Script::cyrillic},  {Language::ukrainian, "uk", Script::cyrillic},
    {Language::belarusian, "be", Script::cyrillic}, {Language::bulgarian, "bg", Script::cyrillic},
    {Language::serbian, "sr", Script::cyrillic},  {Language::greek, "el", Script::greek},
}};

// Derived from the table on first use, so the list of cases cannot differ from it in content or
// order.
const std::array<Language, 28>& languageCases() {
    static const std::array<Language, 28> cases = [] {
        std::array<Language, 28> list{};
        for (std::size_t i = 0; i < languageTable.size(); ++i) {
            list[i] = languageTable[i].language;
        }
        return list;
    }();
    return cases;
}

struct ScalarRange {
    char32_t first;
    char32_t last;
};

// Both ends of a range are included. Latin takes printable ASCII whole, then accented letters and
// the combining marks from 0x300 to 0x36F.
constexpr std::array<ScalarRange, 5> latinRanges{{{0x20, 0x7F}, {0xA0, 0xFF}, {0x100, 0x24F}, {0x300, 0x36F},
                                                  {0x1E00, 0x1EFF}}};
// The first three ranges are ASCII without its letters: 0x41 to 0x5A and 0x61 to 0x7A are left
// out. Digits, spaces and punctuation therefore fit Cyrillic, while a piece with a Latin "a" does
// not. The Greek table does the same.
constexpr std::array<ScalarRange, 4> cyrillicRanges{{{0x20, 0x40}, {0x5B, 0x60}, {0x7B, 0x7F}, {0x400, 0x4FF}}};
constexpr std::array<ScalarRange, 5> greekRanges{{{0x20, 0x40}, {0x5B, 0x60}, {0x7B, 0x7F}, {0x300, 0x3FF},
                                                  {0x1F00, 0x1FFF}}};

std::span<const ScalarRange> rangesOf(Script script) {
    switch (script) {
    case Script::latin:
        return latinRanges;
    case Script::cyrillic:
        return cyrillicRanges;
    case Script::greek:
        return greekRanges;
    }
    // A value outside the enum gets no ranges, so no piece with any text would match it.
    return {};
}

/// The next scalar of UTF-8 text, or none for a malformed sequence.
std::optional<char32_t> nextScalar(std::string_view text, std::size_t& position) {
    // The position must lie inside the text. It moves only on success, so a caller has to stop at
    // a failure or it would read the same byte again.
    const auto lead = static_cast<unsigned char>(text[position]);
    std::size_t length = 0;
    char32_t scalar = 0;
    if (lead < 0x80) {
        ++position;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        scalar = lead & 0x07;
    } else {
        // A continuation byte in lead position, 0x80 to 0xBF, ends up here.
        return std::nullopt;
    }
    if (position + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto continuation = static_cast<unsigned char>(text[position + i]);
        if ((continuation & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each further byte adds six bits: 0xCE 0xB1 starts as 0x0E and becomes 0x380 | 0x31 =
        // 0x3B1, the Greek alpha.
        scalar = (scalar << 6) | (continuation & 0x3F);
    }
    position += length;
    return scalar;
}

// The pointer refers into the caller's map and holds only while that entry exists.
const std::string* pieceOf(const std::unordered_map<int, std::string>& vocabulary, int id) {
    const auto found = vocabulary.find(id);
    return found == vocabulary.end() ? nullptr : &found->second;
}

/// Softmax probability of `best` over all logits; 0 when the sum is not positive.
float softmaxProbability(std::span<const float> logits, std::size_t best, bool requireFiniteMaximum) {
    // The logits must not be empty, as the maximum is dereferenced at once. Subtracting it keeps
    // each exponent at or below 0, so large logits cannot overflow exp.
    const float maximum = *std::max_element(logits.begin(), logits.end());
    if (requireFiniteMaximum && !std::isfinite(maximum)) {
        return 0;
    }
    float sum = 0;
    for (const float logit : logits) {
        sum += std::exp(logit - maximum);
    }
    // Negated so that a NaN sum is caught too. An infinite maximum that was let through ends here
    // as well, because infinity minus itself is NaN.
    if (!(sum > 0)) {
        return 0;
    }
    return std::exp(logits[best] - maximum) / sum;
}

} // namespace

std::string_view rawValue(Language language) { return languageTable[static_cast<std::size_t>(language)].code; }

// The match is exact and case-sensitive: "fr" is found, "FR" is not.
std::optional<Language> caseForRawValue(std::type_identity<Language>, std::string_view text) {
    for (const auto& info : languageTable) {
        if (info.code == text) {
            return info.language;
        }
    }
    return std::nullopt;
}

template <> std::span<const Language> allCases<Language>() { return languageCases(); }

Script script(Language language) { return languageTable[static_cast<std::size_t>(language)].script; }

// Removes the word mark wherever it occurs, not only in front: "▁a▁b" becomes "ab". Copying byte
// by byte is enough, since the mark's UTF-8 bytes cannot match in the middle of another character.
std::string strippedPiece(std::string_view piece) {
    std::string stripped;
    stripped.reserve(piece.size());
    constexpr std::string_view mark = "\u2581";
    std::size_t position = 0;
    while (position < piece.size()) {
        if (piece.substr(position, mark.size()) == mark) {
            position += mark.size();
        } else {
            stripped.push_back(piece[position++]);
        }
    }
    return stripped;
}

// Expects a piece already stripped, because the word mark U+2581 lies outside all the ranges and
// would fail any script. An empty piece matches, and malformed UTF-8 does not.
bool pieceMatchesScript(std::string_view piece, Script script) {
    const auto ranges = rangesOf(script);
    std::size_t position = 0;
    while (position < piece.size()) {
        const auto scalar = nextScalar(piece, position);
        if (!scalar) {
            return false;
        }
        const bool inside = std::any_of(ranges.begin(), ranges.end(), [&](const ScalarRange& range) {
            return *scalar >= range.first && *scalar <= range.last;
        });
        if (!inside) {
            return false;
        }
    }
    return true;
}

// The ids mean something only with the vocabulary they were picked from; with another one they
// would block unrelated pieces.
const std::unordered_set<int>& frenchBlockedTokenIds() {
    static const std::unordered_set<int> ids{506,  1502, 575,  1976, 2530, 1180, 3247, 1868, 1050, 7603, 1974,
                                             5831, 1647, 3109, 924,  4020, 4250, 1714, 4908, 4223, 6167, 2783,
                                             4396, 3357, 4611, 3470, 6843, 4333, 4980, 1491, 3592, 2681, 1960,
                                             547,  2336, 750,  1842, 3285, 3629, 1103, 4384, 1535, 4421, 5726};
    return ids;
}

std::optional<std::pair<int, float>> bestScriptCandidate(std::span<const int> topKIds,
                                                         std::span<const float> topKLogits,
                                                         const std::unordered_map<int, std::string>& vocabulary,
                                                         Script script) {
    // Ids and logits are read as pairs, so whatever the longer list has beyond the shorter is
    // ignored.
    const std::size_t n = std::min(topKIds.size(), topKLogits.size());
    if (vocabulary.empty() || n == 0) {
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < n; ++j) {
        const std::string* piece = pieceOf(vocabulary, topKIds[j]);
        if (piece == nullptr) {
            continue;
        }
        const std::string stripped = strippedPiece(*piece);
        // A piece made only of word marks has no script and is accepted as a candidate.
        if (!stripped.empty() && !pieceMatchesScript(stripped, script)) {
            continue;
        }
        // The list need not be sorted, since the logits are compared here; on equal logits the
        // earlier entry stays.
        if (!best || topKLogits[j] > topKLogits[*best]) {
            best = j;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    // Rejected entries still count in the sum, so the result tells how strong the replacement was
    // among all the candidates. With a rejected logit of 3 and an accepted one of 2 it is 0.37 /
    // 1.37, about 0.27.
    float probability = softmaxProbability(topKLogits.first(n), *best, true);
    probability = std::min(probability, 1.0f);
    // Also true for NaN, which becomes 0 here.
    if (!(probability >= 0)) {
        probability = 0;
    }
    return std::make_pair(topKIds[*best], probability);
}

void applyScriptFilter(int& tokenId, float& probability, const std::optional<std::vector<int>>& topKIds,
                       const std::optional<std::vector<float>>& topKLogits, std::optional<Language> language,
                       const std::unordered_map<int, std::string>* vocabulary, int blankId) {
    // A blank is left as it is, and without a language, a vocabulary or top-k data there is
    // nothing to judge or choose from.
    if (tokenId == blankId || !language || vocabulary == nullptr || !topKIds || !topKLogits || topKIds->empty() ||
        vocabulary->empty()) {
        return;
    }
    const std::string* piece = pieceOf(*vocabulary, tokenId);
    if (piece == nullptr) {
        return;
    }
    const std::string stripped = strippedPiece(*piece);
    const Script wanted = script(*language);
    // A token that already fits is kept even if the list holds a fitting one with a higher logit;
    // only a misfit, such as a Latin word while Russian is expected, leads to a search.
    if (stripped.empty() || pieceMatchesScript(stripped, wanted)) {
        return;
    }
    const auto candidate = bestScriptCandidate(*topKIds, *topKLogits, *vocabulary, wanted);
    if (!candidate) {
        return;
    }
    float replaced = candidate->second;
    if (!std::isfinite(replaced)) {
        replaced = 0;
    }
    tokenId = candidate->first;
    probability = std::max(std::min(replaced, 1.0f), 0.0f);
}

// Takes no language, so the caller decides when the list applies.
void applyFrenchBlockList(int& tokenId, float& probability, std::span<const int> topKIds,
                          std::span<const float> topKLogits, const std::unordered_map<int, std::string>& vocabulary,
                          int blankId) {
    const auto& blocked = frenchBlockedTokenIds();
    const std::size_t n = std::min(topKIds.size(), topKLogits.size());
    // The test for an empty list also protects the softmax below, which needs at least one logit.
    if (tokenId == blankId || !blocked.contains(tokenId) || n == 0) {
        return;
    }
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < n; ++j) {
        const int id = topKIds[j];
        // Neither the blank nor another blocked id may step in, or the swap would drop the token
        // or bring back what the list keeps out.
        if (id == blankId || blocked.contains(id)) {
            continue;
        }
        const std::string* piece = pieceOf(vocabulary, id);
        if (piece == nullptr) {
            continue;
        }
        const std::string stripped = strippedPiece(*piece);
        if (!stripped.empty() && !pieceMatchesScript(stripped, Script::latin)) {
            continue;
        }
        if (!best || topKLogits[j] > topKLogits[*best]) {
            best = j;
        }
    }
    // With no acceptable alternative the blocked token stays, together with its probability.
    if (!best) {
        return;
    }
    tokenId = topKIds[*best];
    // Uses the whole logit list, not just the part paired with ids; the index is still valid
    // because it is below the shorter length.
    probability = softmaxProbability(topKLogits, *best, false);
}

} // namespace halvenmoor
