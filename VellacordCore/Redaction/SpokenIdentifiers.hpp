#pragma once
// Identifiers as people say them and recognisers write them: numbers read out word by word
// ("oh four one two, double five …"), letters spelled out, "dash", "slash", "dot" and "at" between
// the pieces, with or without capitals and punctuation. Phone and ID numbers, dates of birth,
// e-mail addresses, links, street addresses and postcodes are read from the words themselves, so
// that each finding covers whole words, from the first piece of an identifier to its last.

#include <cstddef>
#include <string_view>
#include <vector>

#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

/// One identifier read from the words: words [first, last] and its kind.
struct SpokenIdentifier {
    std::size_t first = 0;
    std::size_t last = 0;
    IdentifierKind kind = IdentifierKind::phone;
    bool operator==(const SpokenIdentifier&) const = default;
};

/// "arroba", "arobase", "chiocciola": the at-sign by its name in another language (lower case).
bool namesAtSign(std::string_view plain);

/// Every spoken identifier in the words, in order of their first word; none overlap.
std::vector<SpokenIdentifier> spokenIdentifiers(const std::vector<Segment>& words);

} // namespace vellacord
