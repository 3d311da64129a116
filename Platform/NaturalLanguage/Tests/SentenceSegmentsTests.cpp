/*
 * Checks that cutting a text into sentences loses nothing: each piece keeps the spaces or newline
 * after it, and an empty text gives no pieces.
 */
#include "Platform/NaturalLanguage/SentenceSegments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SentenceSegments, CoverTheTextWithTheirTrailingSpace) {
    struct Case {
        std::string text;
        std::vector<std::string> segments;
    };
    const std::vector<Case> cases = {
        {"One here. Two there!  Three", {"One here. ", "Two there!  ", "Three"}},
        {"Line one\nLine two", {"Line one\n", "Line two"}},
        {"\u00c9t\u00e9 fini. Puis \U0001F600 ok.", {"\u00c9t\u00e9 fini. ", "Puis \U0001F600 ok."}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const platform::Utf16Text text(c.text);
        std::vector<std::string> pieces;
        // Each range is applied to the Utf16Text it came from, since byte offsets in `c.text`
        // differ after an accented letter.
        for (const auto& range : platform::sentenceSegments(text)) pieces.push_back(text.substring(range));
        EXPECT_EQ(pieces, c.segments) << c.text;
    }
}

} // namespace
