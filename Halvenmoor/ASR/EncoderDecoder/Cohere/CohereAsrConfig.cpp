/*
 * Holds the facts about each supported language in one table and builds the decoder prompt from
 * them. The name, code and token lookups index that table by enumerator value, while the lookup
 * from text and allCases use a list of languages derived from it.
 */
#include "Halvenmoor/ASR/EncoderDecoder/Cohere/CohereAsrConfig.hpp"

#include <array>

namespace halvenmoor::CohereAsrConfig {

namespace {

struct CohereLanguageFacts {
    Language language;
    std::string_view code;
    std::string_view name;
    int token;
};

// Rows must stand in the order of the enumerator values, because factsOf uses the value as the
// index: value 3 reads the Spanish row, token 169.
constexpr std::array<CohereLanguageFacts, 14> cohereLanguages = {{
    {Language::english, "en", "English", 62},     {Language::french, "fr", "French", 69},
    {Language::german, "de", "German", 76},       {Language::spanish, "es", "Spanish", 169},
    {Language::italian, "it", "Italian", 97},     {Language::portuguese, "pt", "Portuguese", 149},
    {Language::dutch, "nl", "Dutch", 60},         {Language::polish, "pl", "Polish", 148},
    {Language::greek, "el", "Greek", 77},         {Language::arabic, "ar", "Arabic", 28},
    {Language::japanese, "ja", "Japanese", 98},   {Language::chinese, "zh", "Chinese", 50},
    {Language::vietnamese, "vi", "Vietnamese", 194}, {Language::korean, "ko", "Korean", 110},
}};

// Derived at compile time, so a change to the table's order carries over here.
constexpr std::array<Language, 14> cohereLanguageCases = [] {
    std::array<Language, 14> cases{};
    for (std::size_t index = 0; index < cohereLanguages.size(); ++index) cases[index] = cohereLanguages[index].language;
    return cases;
}();

// There is no range check; the value must match one of the 14 rows.
const CohereLanguageFacts& factsOf(Language language) { return cohereLanguages[static_cast<std::size_t>(language)]; }

} // namespace

std::string_view englishName(Language language) { return factsOf(language).name; }
int tokenId(Language language) { return factsOf(language).token; }
std::string_view rawValue(Language language) { return factsOf(language).code; }

std::array<int, 10> promptSequence(Language language) {
    using namespace SpecialTokens;
    const int id = tokenId(language);
    // Only the fifth and sixth entries depend on the language, and both hold the same id: 69 twice
    // for French.
    return {wordBoundary, startOfContext, startToken, emoUndefined, id, id, pnc, noitn, notimestamp, nodiarize};
}

std::optional<Language> caseForRawValue(std::type_identity<Language>, std::string_view text) {
    return caseWithRawValue(cohereLanguageCases, text);
}

} // namespace halvenmoor::CohereAsrConfig

namespace halvenmoor {
template <> std::span<const CohereAsrConfig::Language> allCases<CohereAsrConfig::Language>() {
    return CohereAsrConfig::cohereLanguageCases;
}
} // namespace halvenmoor
