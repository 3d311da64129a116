#pragma once
// The English grammars, worded by the English rule classes so that both paths agree.

#include "Normavel/Grammars/FstBuilder.hpp"

namespace normavel::grammars {

struct LanguageGrammars {
    Fst classify;
    Fst verbalize;
    bool has_postprocess = false;
    Fst postprocess;
};

LanguageGrammars english_grammars();

/// Reads a whole sentence and writes it with no space before , . ! ? ; and : (and, with
/// `extra_mark`, before that mark too).
Fst attach_punctuation_grammar(const std::string& extra_mark);

} // namespace normavel::grammars
