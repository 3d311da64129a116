#pragma once
// The vocabularies of CTC and transducer models as their "vocab.json" files hold them, and the
// text of a list of CTC token ids.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvenmoor {

using CtcVocabulary = std::unordered_map<int, std::string>;

/// Reads a vocabulary from JSON text: an array of pieces whose positions are the ids (tried
/// first), or an object whose keys are decimal ids (an optional leading "+" or "-") and whose
/// values are the pieces; keys that are not such numbers are skipped. None for anything else:
/// text that is not JSON, another top-level value, or a value that is not a string.
std::optional<CtcVocabulary> parseVocabularyJson(std::string_view json);

/// The pieces of the ids joined with nothing between them (ids the vocabulary lacks are
/// skipped), every "▁" (U+2581) turned into a space, and the spaces and tabs at both ends
/// trimmed; line breaks stay.
std::string decodeCtcTokenIds(const std::vector<int>& ids, const CtcVocabulary& vocabulary);

/// The text without the space separators and tabs at both ends (line breaks stay).
std::string trimmingSpacesAndTabs(std::string_view text);

} // namespace halvenmoor
