#pragma once
// Sentence segments as ICU's boundary rules report them: they cover the whole text, each with the
// white space and line breaks that follow it (NLTokenizer's sentence tokens leave those out).

#include <string_view>
#include <vector>

#include "Platform/Text/Utf16Text.hpp"

namespace platform {

/// The sentence segments of the text in order, as UTF-16 ranges; `language` (a BCP 47 code)
/// selects the rules, the root rules when empty.
std::vector<Utf16Range> sentenceSegments(const Utf16Text& text, std::string_view language = {});

} // namespace platform
