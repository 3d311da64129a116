#pragma once
// The sixteen grammars linked into the library: classify and verbalize for seven languages,
// postprocess for English and Hindi. Each is decoded on its first use, once, and then shared.

#include <cstddef>
#include <span>
#include <string_view>

#include "Normavel/fst/driver/Grammar.hpp"

namespace normavel::fst {

enum class BundledGrammar {
    de_classify, de_verbalize,
    en_classify, en_verbalize, en_postprocess,
    es_classify, es_verbalize,
    fr_classify, fr_verbalize,
    hi_classify, hi_verbalize, hi_postprocess,
    ja_classify, ja_verbalize,
    zh_classify, zh_verbalize,
};
inline constexpr std::size_t bundled_grammar_count = 16;

/// The grammar's name as stored ("en_classify").
std::string_view bundled_grammar_name(BundledGrammar grammar);
/// The stored gzip member (linked into the library by the build).
std::span<const unsigned char> stored_grammar(BundledGrammar grammar);
/// The loaded grammar; the first call from any thread decodes it, concurrent first callers wait.
const driver::Grammar& bundled_grammar(BundledGrammar grammar);
/// How many times the grammar has been decoded in this process (0 or 1).
std::size_t bundled_grammar_decodes(BundledGrammar grammar);

} // namespace normavel::fst
