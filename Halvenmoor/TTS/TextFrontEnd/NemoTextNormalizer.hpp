#pragma once
// Written text to its spoken form for one of seven languages, through the normaliser's
// grammars. Stateless: when the normaliser has no result, the text comes back unchanged.

#include <optional>
#include <string>
#include <string_view>

namespace halvenmoor {

struct NemoTextNormalizer {
    enum class Language { english, mandarin, japanese, french, spanish, german, hindi };

    /// "en", "zh", "ja", "fr", "es", "de", "hi".
    static std::string_view rawValue(Language language);
    /// Exactly the seven codes above ("EN" and "en-US" give none).
    static std::optional<Language> languageFromRawValue(std::string_view raw);

    static constexpr bool isAvailable = true;

    static std::string normalize(std::string_view text, Language language);
};

} // namespace halvenmoor
