/*
 * Turns written text into spoken text by choosing which bundled grammars and which separator go
 * with a language. Each language's function is a fixed set of arguments to one shared helper,
 * which fetches the grammars and hands them to the driver's pipeline. Callers who hold a language
 * code go through a small table of function pointers instead of naming the function.
 */
#include "Normavel/fst/Languages.hpp"

#include "Normavel/fst/BundledGrammars.hpp"
#include "Normavel/fst/driver/Pipeline.hpp"

namespace normavel::fst {
namespace {

std::string normalize_with_bundled(BundledGrammar classify, BundledGrammar verbalize,
                                   std::optional<BundledGrammar> postprocess, std::string_view text,
                                   std::string_view separator) {
    const driver::Grammar& classifier = bundled_grammar(classify);
    const driver::Grammar& verbalizer = bundled_grammar(verbalize);
    // Null tells the pipeline to skip the last pass. The address stays valid because bundled
    // grammars are never destroyed.
    const driver::Grammar* postprocessor = postprocess ? &bundled_grammar(*postprocess) : nullptr;
    return driver::normalize_with_grammars(classifier, verbalizer, postprocessor, text, separator);
}

} // namespace

namespace de {
std::string normalize(std::string_view text) {
    return normalize_with_bundled(BundledGrammar::de_classify, BundledGrammar::de_verbalize, std::nullopt, text, " ");
}
} // namespace de
namespace en {
std::string normalize(std::string_view text) {
    return normalize_with_bundled(BundledGrammar::en_classify, BundledGrammar::en_verbalize,
                                  BundledGrammar::en_postprocess, text, " ");
}
} // namespace en
namespace es {
std::string normalize(std::string_view text) {
    return normalize_with_bundled(BundledGrammar::es_classify, BundledGrammar::es_verbalize, std::nullopt, text, " ");
}
} // namespace es
namespace fr {
std::string normalize(std::string_view text) {
    return normalize_with_bundled(BundledGrammar::fr_classify, BundledGrammar::fr_verbalize, std::nullopt, text, " ");
}
} // namespace fr
namespace hi {
std::string normalize(std::string_view text) {
    return normalize_with_bundled(BundledGrammar::hi_classify, BundledGrammar::hi_verbalize,
                                  BundledGrammar::hi_postprocess, text, " ");
}
} // namespace hi
namespace ja {
std::string normalize(std::string_view text) {
    // The empty separator joins spoken tokens directly: A and B become AB, where a language with a
    // space separator would give A B.
    return normalize_with_bundled(BundledGrammar::ja_classify, BundledGrammar::ja_verbalize, std::nullopt, text, "");
}
} // namespace ja
namespace zh {
std::string normalize(std::string_view text) {
    return normalize_with_bundled(BundledGrammar::zh_classify, BundledGrammar::zh_verbalize, std::nullopt, text, "");
}
} // namespace zh

std::optional<std::string> normalize_language(std::string_view code, std::string_view text) {
    using Normalizer = std::string (*)(std::string_view);
    static constexpr std::pair<std::string_view, Normalizer> languages[] = {
        {"en", en::normalize}, {"zh", zh::normalize}, {"ja", ja::normalize}, {"fr", fr::normalize},
        {"es", es::normalize}, {"de", de::normalize}, {"hi", hi::normalize}};
    // The match is exact and case-sensitive, so "EN" or "en-US" falls through to the absent result
    // without any grammar being decoded.
    for (const auto& [language, normalizer] : languages)
        if (language == code) return normalizer(text);
    return std::nullopt;
}

} // namespace normavel::fst
