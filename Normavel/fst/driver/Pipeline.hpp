#pragma once
// The grammar normalisation shared by every language: classify, speak each token, join, clean
// up, post-process, and put the spacing around punctuation back as the writer had it.

#include <string>
#include <string_view>
#include <vector>

#include "Normavel/fst/driver/Grammar.hpp"

namespace normavel::fst::driver {

/// The spoken form of the text; the text itself, unchanged, when the classify grammar has no
/// path for it. `postprocess` may be null.
std::string normalize_with_grammars(const Grammar& classify, const Grammar& verbalize, const Grammar* postprocess,
                                    std::string_view text, std::string_view separator);

/// The marks outside ASCII that part words in spaced text as ASCII punctuation does (quotes,
/// dashes, the ellipsis, inverted marks, the danda) and the no-break spaces that keep a number
/// beside its unit. The grammars pass each through as a word of its own.
const std::vector<std::string>& wide_punctuation_marks();

/// The text with the spaces directly around each ASCII punctuation mark made to agree with those
/// around the matching mark of the input; runs of spaces become one. Wide marks are left as they
/// are.
std::string restore_punctuation_spacing(std::string_view input, std::string_view text);

} // namespace normavel::fst::driver
