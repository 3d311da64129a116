/*
 * Checks slicing of UTF-8 text by byte offsets, splitting at spaces, and the lowercase property of
 * single scalars. Slices and pieces come back as string views, and a slice that would cut a
 * character, or whose offsets do not fit the text, is refused with nullopt.
 */
#include "Platform/Text/TextSlices.hpp"
#include "Platform/Text/UnicodeProperties.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TextSlices, SubstringOnlyBetweenCharacters) {
    const std::string text = "e\u0301t\u00E9";  // e + combining acute (3 bytes), t, é (2 bytes)
    EXPECT_EQ(platform::substringAtUtf8Offsets(text, 0, 3), std::optional<std::string_view>("e\u0301"));
    EXPECT_EQ(platform::substringAtUtf8Offsets(text, 3, 6), std::optional<std::string_view>("t\u00E9"));
    EXPECT_EQ(platform::substringAtUtf8Offsets(text, 0, 1), std::nullopt);  // inside the first character
    EXPECT_EQ(platform::substringAtUtf8Offsets(text, 3, 5), std::nullopt);  // inside é
    // The text is six bytes long, so an end of 7 is out of range. A reversed pair and a negative
    // start are refused in the same way, without clamping.
    EXPECT_EQ(platform::substringAtUtf8Offsets(text, 0, 7), std::nullopt);
    EXPECT_EQ(platform::substringAtUtf8Offsets(text, 4, 3), std::nullopt);
    EXPECT_EQ(platform::substringAtUtf8Offsets(text, -1, 3), std::nullopt);
    EXPECT_EQ(platform::substringAtUtf8Offsets("", 0, 0), std::optional<std::string_view>(""));
}

TEST(TextSlices, SplitAtSpacesOnly) {
    using Pieces = std::vector<std::string_view>;
    // Runs of spaces and spaces at the ends yield no empty pieces, and the tab stays inside its
    // piece.
    EXPECT_EQ(platform::splitAtSpaces("  new  york\tcity "), (Pieces{"new", "york\tcity"}));
    EXPECT_EQ(platform::splitAtSpaces(""), Pieces{});
    EXPECT_EQ(platform::splitAtSpaces("   "), Pieces{});
    EXPECT_EQ(platform::splitAtSpaces("a"), Pieces{"a"});
}

TEST(TextSlices, LowercaseProperty) {
    EXPECT_TRUE(platform::isLowercaseScalar(U'a'));
    EXPECT_TRUE(platform::isLowercaseScalar(U'\u00DF'));
    EXPECT_FALSE(platform::isLowercaseScalar(U'A'));
    EXPECT_FALSE(platform::isLowercaseScalar(U'1'));
    // A Chinese character has no case, so it is not lowercase either.
    EXPECT_FALSE(platform::isLowercaseScalar(U'\u4E2D'));
}

} // namespace
