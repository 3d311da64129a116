#pragma once
// The GPT-2 pre-tokenization pattern
//   's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
// matched by a hand-written scanner that gives exactly the matches of ICU's regular expression
// (whose \s is the Unicode White_Space property), far faster on long texts. Its alternatives cover every
// character, so the matches tile the text.

#include <string_view>
#include <vector>

#include "QuorbelCore/Tokenizers/TextSplitting.hpp"

namespace quorbel {

/// The pattern's text, for the regular-expression engine.
inline constexpr const char* gpt2Pattern = R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

/// The pattern's matches in the text, as UTF-8 byte ranges (ill-formed bytes read as U+FFFD).
std::vector<TextRange> gpt2PatternMatches(std::string_view text);

} // namespace quorbel
