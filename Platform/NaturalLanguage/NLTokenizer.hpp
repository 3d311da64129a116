#pragma once
// Splits text into words or sentences with ICU's boundary rules. Word tokens leave out white
// space and punctuation; "don't" and "Anna's" are one word each. Ranges are UTF-16 offsets.

#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/Utf16Text.hpp"

namespace platform {

enum class NLTokenUnit { word, sentence };

class NLTokenizer {
public:
    explicit NLTokenizer(NLTokenUnit unit) : unit_(unit) {}

    NLTokenUnit unit() const { return unit_; }
    void setString(std::string_view text) { text_ = Utf16Text(text); }
    void setString(Utf16Text text) { text_ = std::move(text); }
    const Utf16Text& string() const { return text_; }
    /// A BCP 47 language code ("ja", "zh-Hans") that selects the boundary rules; empty for the
    /// root rules, which already segment Chinese and Japanese with a dictionary.
    void setLanguage(std::string language) { language_ = std::move(language); }

    /// The tokens within `range` (the whole text when absent), in order. A token that crosses
    /// the range's ends is left out.
    std::vector<Utf16Range> tokens(std::optional<Utf16Range> range = {}) const;
    /// The same for a text held elsewhere, without copying it into a tokenizer.
    static std::vector<Utf16Range> tokens(NLTokenUnit unit, const Utf16Text& text, const std::string& language = {},
                                          std::optional<Utf16Range> range = {});

private:
    NLTokenUnit unit_;
    std::string language_;
    Utf16Text text_;
};

} // namespace platform
