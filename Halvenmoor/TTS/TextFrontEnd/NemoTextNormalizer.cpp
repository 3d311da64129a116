#include "Halvenmoor/TTS/TextFrontEnd/NemoTextNormalizer.hpp"

#include <array>
#include <utility>

#include "Normavel/Normavel.h"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

constexpr std::array<std::pair<NemoTextNormalizer::Language, std::string_view>, 7> nemoLanguageCodes = {{
    {NemoTextNormalizer::Language::english, "en"},
    {NemoTextNormalizer::Language::mandarin, "zh"},
    {NemoTextNormalizer::Language::japanese, "ja"},
    {NemoTextNormalizer::Language::french, "fr"},
    {NemoTextNormalizer::Language::spanish, "es"},
    {NemoTextNormalizer::Language::german, "de"},
    {NemoTextNormalizer::Language::hindi, "hi"},
}};

} // namespace

std::string_view NemoTextNormalizer::rawValue(Language language) {
    for (const auto& [candidate, code] : nemoLanguageCodes)
        if (candidate == language) return code;
    return "en";
}

std::optional<NemoTextNormalizer::Language> NemoTextNormalizer::languageFromRawValue(std::string_view raw) {
    for (const auto& [language, code] : nemoLanguageCodes)
        if (code == raw) return language;
    return std::nullopt;
}

std::string NemoTextNormalizer::normalize(std::string_view text, Language language) {
    // A C string ends at the first NUL: a text holding one would be replaced by the spoken form
    // of its first part only, so it comes back as it is.
    if (text.find('\0') != std::string_view::npos) return std::string(text);
    const std::string input(text);
    const std::string code(rawValue(language));
    char* result = nemo_tn_fst(input.c_str(), code.c_str());
    if (result == nullptr) return input;
    std::string spoken = platform::validUtf8(result);
    nemo_free_string(result);
    return spoken;
}

} // namespace halvenmoor
