#include <gtest/gtest.h>

#include "Platform/Text/Utf16Text.hpp"

using platform::Utf16Range;
using platform::Utf16Text;

TEST(Utf16Text, OffsetsAgreeBetweenUtf8AndUtf16) {
    // "é" is 2 bytes and 1 unit, "😀" 4 bytes and 2 units, "中" 3 bytes and 1 unit.
    const Utf16Text text("aé😀中b");
    EXPECT_EQ(text.length(), 6u);
    struct Case {
        std::size_t byte;
        std::size_t unit;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{7, 4}, Case{10, 5}, Case{11, 6}}) {
        EXPECT_EQ(text.utf16Offset(c.byte), c.unit) << "byte " << c.byte;
        EXPECT_EQ(text.utf8Offset(c.unit), c.byte) << "unit " << c.unit;
    }
    // Inside a character: the character's own start.
    EXPECT_EQ(text.utf16Offset(2), 1u);
    EXPECT_EQ(text.utf16Offset(5), 2u);
    EXPECT_EQ(text.utf8Offset(3), 3u);  // between the surrogates of 😀
    // Past the end.
    EXPECT_EQ(text.utf16Offset(99), 6u);
    EXPECT_EQ(text.utf8Offset(99), 11u);

    EXPECT_EQ(text.substring({2, 2}), "😀");
    EXPECT_EQ(text.substring({4, 10}), "中b");
    EXPECT_EQ(text.utf16Range(3, 7), (Utf16Range{2, 3}));
    EXPECT_EQ(platform::utf16Length("😀😀"), 4u);
}

TEST(Utf16Text, IllFormedUtf8ReadsAsReplacementCharacters) {
    const Utf16Text text(std::string("a\xC3(b\xF0\x9F\x98", 7));
    // The lone lead byte and the truncated four-byte sequence each become one U+FFFD.
    EXPECT_EQ(text.utf16(), std::u16string(u"a\uFFFD(b\uFFFD"));
    EXPECT_EQ(text.utf8Offset(4), 4u);
    EXPECT_EQ(text.utf16Offset(6), 4u);
}

TEST(Utf16Text, LengthCountsTheUnitsOfTheConvertedText) {
    // Each maximal ill-formed sequence counts as the one U+FFFD it becomes; characters beyond the
    // Basic Multilingual Plane as two units.
    struct Case {
        std::string utf8;
        std::size_t units;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"plain words", 11},
        {"aé😀中b", 6},
        {std::string("a\xC3(b\xF0\x9F\x98", 7), 5},
        {"\xED\xA0\x80z", 4},        // an encoded surrogate: three ill-formed bytes
        {"\xF4\x90\x80\x80", 4},     // past U+10FFFF
        {"\xC0\xAF", 2},             // an overlong form
        {"\xF0\x9F\x98\x80\x80", 3},  // a stray continuation byte after 😀
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::utf16Length(c.utf8), c.units) << c.utf8;
        EXPECT_EQ(platform::utf16Length(c.utf8), Utf16Text(c.utf8).length()) << c.utf8;
    }
}
