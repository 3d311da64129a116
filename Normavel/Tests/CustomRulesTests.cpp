/*
 * Checks the custom spoken-to-written rules, both directly through parse and through the
 * normalisers that ask them first. The rules sit in one table shared by the process, which
 * add_rule, remove_rule and clear_rules change. The fixture therefore clears it on both sides of
 * each test, so that no test sees the rules of another.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Normavel/Cascades.hpp"
#include "Normavel/custom_rules/CustomRules.hpp"

namespace normavel::custom_rules {
namespace {

class CustomRules : public ::testing::Test {
protected:
    void SetUp() override { clear_rules(); }
    void TearDown() override { clear_rules(); }
};

TEST_F(CustomRules, MatchesTheWholeTextAsideFromCaseAndOuterWhiteSpace) {
    add_rule("Hello World", "HelloWorld");
    for (const char* text : {"hello world", "HELLO WORLD", "  hello world  "}) EXPECT_EQ(parse(text), "HelloWorld") << text;
    EXPECT_EQ(parse("hello"), std::nullopt);
    EXPECT_EQ(parse("hello world again"), std::nullopt);
    // Inside a sentence a rule must match a whole span, and here the two tokens "hello world" form
    // one.
    EXPECT_EQ(itn_normalize_sentence("say hello world now", 16, false, false), "say HelloWorld now");
}

TEST_F(CustomRules, OneRulePerSpokenFormAndTheLaterWrittenFormWins) {
    add_rule("vella", "Vella");
    add_rule("VELLA", "VellaCord");
    EXPECT_EQ(rule_count(), 1u);
    EXPECT_EQ(parse("vella"), "VellaCord");
}

TEST_F(CustomRules, RemovesByCaseInsensitiveSpokenForm) {
    add_rule("alpha", "A");
    add_rule("beta", "B");
    EXPECT_FALSE(remove_rule("gamma"));
    EXPECT_EQ(rule_count(), 2u);
    EXPECT_TRUE(remove_rule("ALPHA"));
    EXPECT_EQ(rule_count(), 1u);
    EXPECT_EQ(parse("alpha"), std::nullopt);
    EXPECT_EQ(parse("beta"), "B");
}

TEST_F(CustomRules, KeysKeepTheirOuterSpacesAndSoNeverMatch) {
    // The input of parse is trimmed but the key is stored as given, so " hello " is looked up as
    // "hello" and misses. Removal does not trim either and needs the same spaces.
    add_rule(" hello ", "X");
    EXPECT_EQ(parse("hello"), std::nullopt);
    EXPECT_EQ(parse(" hello "), std::nullopt);
    EXPECT_FALSE(remove_rule("hello"));
    EXPECT_TRUE(remove_rule(" hello "));
}

TEST_F(CustomRules, EmptyFormsReachTheSingleItemButNotTheSentence) {
    add_rule("um", "");
    EXPECT_EQ(itn_normalize("um"), "");
    // The sentence search takes an empty rewrite as a refusal, so "um" stays in the text.
    EXPECT_EQ(itn_normalize_sentence("um yes", 16, false, false), "um yes");
    add_rule("", "nothing");
    // White space trims down to the empty text, which matches the empty key.
    EXPECT_EQ(itn_normalize("   "), "nothing");
    clear_rules();
    EXPECT_EQ(rule_count(), 0u);
}

TEST_F(CustomRules, ComeBeforeEveryBuiltInClass) {
    add_rule("twenty one", "XXI");
    EXPECT_EQ(itn_normalize("Twenty One"), "XXI");
    EXPECT_EQ(itn_normalize_sentence("page twenty one", 16, false, false), "page XXI");
    EXPECT_EQ(tn_normalize("twenty one"), "twenty one");  // the written-to-spoken side ignores them
}

// Spans that begin with "and" or end with "and" or "a" are kept from the number readings only:
// a custom rule may still name such words.
TEST_F(CustomRules, NameSpansThatNumbersMayNotEndOn) {
    // In the last case no rule applies: the number stops at "a hundred", giving 100, and "and a"
    // is left as text.
    add_rule("plan a", "Plan A");
    add_rule("and co", "& Co.");
    const std::pair<const char*, const char*> cases[] = {
        {"we go with plan a today", "we go with Plan A today"},
        {"smith and co ltd", "smith & Co. ltd"},
        {"born nineteen ninety five and moved", "born 1995 and moved"},
        {"a hundred and a", "100 and a"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(itn_normalize_sentence(text, 16, false, false), expected) << text;
}

} // namespace
} // namespace normavel::custom_rules
