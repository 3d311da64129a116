#pragma once
// Cuts a text into chunks the Supertonic 3 models take: paragraphs, then sentences, comma parts
// and words packed up to a limit in characters (user-perceived characters).

#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

/// The non-empty chunks of the text in order; none for a text of white space only. A paragraph
/// of at most `limit` characters is one chunk; a word longer than the limit is a chunk of its own.
std::vector<std::string> supertonic3Chunks(std::string_view text, std::size_t limit);

} // namespace halvenmoor
