#pragma once
// Recognises the dominant language of a text with CLD2. Language codes are BCP 47 as the
// platform's recogniser gives them: "en", "fr", "de", "zh-Hans", "zh-Hant", "he", "nb".

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class NLLanguageRecognizer {
public:
    /// Adds text to what has been processed so far.
    void processString(std::string_view text);
    /// Forgets everything processed.
    void reset() { text_.clear(); }
    /// The most likely language of the processed text; none when it cannot be told (no text,
    /// too little of it, or only digits and punctuation).
    std::optional<std::string> dominantLanguage() const;
    /// The dominant language only when the text leaves little doubt about it.
    std::optional<std::string> reliableDominantLanguage() const;

private:
    std::optional<std::string> recognize(bool reliableOnly) const;
    std::string text_;
};

} // namespace platform
