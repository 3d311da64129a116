/*
 * Checks identifiers in three ways: the shape of random ones, which texts parse, and how values
 * sort. Random values go out as text and back through the parser, so formatting and parsing are
 * checked against each other as well as against fixed strings. The fixed byte checks then pin the
 * order in which digits map to bytes.
 */
#include "Platform/Foundation/UUID.hpp"

#include <gtest/gtest.h>
#include <set>
#include <unordered_set>

namespace {

TEST(UUID, RandomValuesAreVersion4InUpperCaseStandardForm) {
    std::unordered_set<platform::UUID> seen;
    for (int index = 0; index < 200; ++index) {
        const platform::UUID uuid;
        const auto text = uuid.uuidString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[8], '-');
        EXPECT_EQ(text[13], '-');
        EXPECT_EQ(text[18], '-');
        EXPECT_EQ(text[23], '-');
        // Character 14 is the high digit of byte 6, which holds the version; character 19 is the
        // high digit of byte 8, whose top bits 10 leave only 8, 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(uuid).second) << "repeated " << text;
        EXPECT_EQ(platform::UUID::fromString(text), uuid);
    }
}

TEST(UUID, ParsingAcceptsEitherCaseAndRefusesOtherShapes) {
    const auto upper = platform::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto lower = platform::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(upper->bytes()[0], 0xE6);
    EXPECT_EQ(upper->bytes()[15], 0x5F);

    // The refused texts include 35 and 37 characters, a hyphen shifted by one place, and a G among
    // the digits.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
                            "E621E1F-8C36C-495A-93FC-0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8 C36C 495A 93FC 0C247A3E6E5F"})
        EXPECT_FALSE(platform::UUID::fromString(bad)) << bad;
}

TEST(UUID, OrderingFollowsTheBytes) {
    // The first byte decides: 0x01 there outranks 0xFF in the last byte.
    const auto low = *platform::UUID::fromString("00000000-0000-0000-0000-0000000000FF");
    const auto high = *platform::UUID::fromString("01000000-0000-0000-0000-000000000000");
    EXPECT_LT(low, high);
    EXPECT_LT(platform::UUID::nil(), low);
    EXPECT_EQ(platform::UUID::nil().uuidString(), "00000000-0000-0000-0000-000000000000");
    const std::set<platform::UUID> ordered{high, low, platform::UUID::nil()};
    EXPECT_EQ(*ordered.begin(), platform::UUID::nil());
    EXPECT_EQ(*ordered.rbegin(), high);
}

} // namespace
