#pragma once
// The languages a recognizer can be told to expect, their scripts, and the token filters that
// keep a decoder's output inside the language's script.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include "Platform/Foundation/RawValue.hpp"

namespace halvenmoor {

enum class Language {
    english,
    spanish,
    french,
    german,
    italian,
    portuguese,
    romanian,
    dutch,
    danish,
    swedish,
    finnish,
    hungarian,
    estonian,
    latvian,
    lithuanian,
    maltese,
    polish,
    czech,
    slovak,
    slovenian,
    croatian,
    bosnian,
    russian,
    ukrainian,
    belarusian,
    bulgarian,
    serbian,
    greek,
};

enum class Script { latin, cyrillic, greek };

/// The two-letter code, such as "en".
std::string_view rawValue(Language language);
using platform::fromRawValue;
/// The case whose code equals `text` exactly (case-sensitive).
std::optional<Language> caseForRawValue(std::type_identity<Language>, std::string_view text);
template <typename T> std::span<const T> allCases();
/// Every language in declaration order.
template <> std::span<const Language> allCases<Language>();
Script script(Language language);

/// True when every Unicode scalar of the UTF-8 piece lies in the script's ranges (true for the
/// empty piece; malformed UTF-8 matches no script).
bool pieceMatchesScript(std::string_view piece, Script script);

/// The piece without its word-boundary marks ("▁").
std::string strippedPiece(std::string_view piece);

/// The 44 token ids of the multilingual vocabulary that French decoding never keeps.
const std::unordered_set<int>& frenchBlockedTokenIds();

/// The first highest-logit top-K id whose piece is in the script (or empty once stripped), with
/// its softmax probability over the top-K logits; none when no id qualifies.
std::optional<std::pair<int, float>> bestScriptCandidate(std::span<const int> topKIds,
                                                         std::span<const float> topKLogits,
                                                         const std::unordered_map<int, std::string>& vocabulary,
                                                         Script script);

/// Replaces a non-blank token whose piece lies outside the language's script by the best top-K
/// candidate inside it; leaves everything as it is when something it needs is missing.
void applyScriptFilter(int& tokenId, float& probability, const std::optional<std::vector<int>>& topKIds,
                       const std::optional<std::vector<float>>& topKLogits, std::optional<Language> language,
                       const std::unordered_map<int, std::string>* vocabulary, int blankId);

/// Replaces a token of the French block list by the best top-K token that is neither blank nor
/// blocked and whose piece is Latin.
void applyFrenchBlockList(int& tokenId, float& probability, std::span<const int> topKIds,
                          std::span<const float> topKLogits, const std::unordered_map<int, std::string>& vocabulary,
                          int blankId);

} // namespace halvenmoor
