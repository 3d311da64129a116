/*
 * Exercises the C entry points as a C caller would: results in both directions, null and invalid
 * input, options, the rule table and use from many threads. Each result string goes through take,
 * which copies and releases it and keeps null apart from an empty string. The rule table is shared
 * by the whole process, so the fixture empties it before and after each test. The death test goes
 * below the C interface and calls run_at_boundary with functions that throw.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Normavel/CBoundary.hpp"
#include "Normavel/Normavel.h"
#include "Normavel/custom_rules/CustomRules.hpp"

namespace {

// A result string, released when the test is done with it; absent for null.
std::optional<std::string> take(char* result) {
    if (result == nullptr) return std::nullopt;
    // The copy has to come before the release, after which the pointer may no longer be read.
    std::string text(result);
    nemo_free_string(result);
    return text;
}

class NormavelC : public ::testing::Test {
protected:
    void SetUp() override { nemo_clear_rules(); }
    void TearDown() override { nemo_clear_rules(); }
};

TEST_F(NormavelC, RewritesBothWays) {
    EXPECT_EQ(take(nemo_tn_normalize_sentence("I have 1,234 apples")),
              "I have one thousand two hundred and thirty four apples");
    EXPECT_EQ(take(nemo_normalize("three point one four")), "3.14");
    EXPECT_EQ(take(nemo_normalize_sentence("about three point one four metres")), "about 3.14 metres");
    EXPECT_EQ(take(nemo_tn_normalize(" 21st ")), "twenty first");
}

TEST_F(NormavelC, NullAndInvalidUtf8GiveNull) {
    // After null come a two-byte sequence cut short, a byte that UTF-8 never uses, an encoded
    // surrogate (U+D800) and an overlong "/". The "b" is a literal of its own because the hex
    // escape before it would otherwise take it in as a further digit.
    const char* invalid[] = {nullptr, "caf\xC3", "\xFF", "a\xED\xA0\x80" "b", "\xC0\xAF"};
    for (const char* text : invalid) {
        EXPECT_EQ(nemo_normalize(text), nullptr);
        EXPECT_EQ(nemo_normalize_sentence(text), nullptr);
        EXPECT_EQ(nemo_normalize_sentence_with_options(text, false, 0, false), nullptr);
        EXPECT_EQ(nemo_tn_normalize(text), nullptr);
        EXPECT_EQ(nemo_tn_normalize_sentence(text), nullptr);
        EXPECT_FALSE(nemo_remove_rule(text));
        // Adding a rule reports nothing, so the count after the loop is what shows that a bad
        // spoken form and a bad written form are both ignored.
        nemo_add_rule(text, "x");
        nemo_add_rule("x", text);
    }
    EXPECT_EQ(nemo_rule_count(), 0u);
}

TEST_F(NormavelC, WhiteSpaceAloneGivesAnEmptyString) {
    // The second text ends in the ideographic space U+3000, which is trimmed like ASCII white
    // space. The result is an empty string, not null, so callers can tell blank input from invalid
    // input.
    for (const char* text : {"", " \t\n\u3000"}) {
        EXPECT_EQ(take(nemo_normalize_sentence(text)), "");
        EXPECT_EQ(take(nemo_normalize_sentence_with_options(text, true, 3, true)), "");
        EXPECT_EQ(take(nemo_tn_normalize_sentence(text)), "");
        EXPECT_EQ(take(nemo_normalize(text)), "");
    }
}

TEST_F(NormavelC, AResultHoldingNulGivesNull) {
    // A written form can only carry a NUL when added from C++, never through the C entry points.
    normavel::custom_rules::add_rule("nul", std::string_view("a\0b", 3));
    // A C string would end at the NUL and show only "a", so the caller gets null instead of a
    // shortened result.
    EXPECT_EQ(nemo_normalize("nul"), nullptr);
    EXPECT_EQ(nemo_normalize_sentence("say nul"), nullptr);
    nemo_add_rule("nul", "ab");
    EXPECT_EQ(take(nemo_normalize("nul")), "ab");
}

TEST_F(NormavelC, ZeroMaxSpanMeansSixteen) {
    // With twenty-two words the sentence is longer than one span of sixteen, so the limit matters.
    // At a limit of 1 each word is read alone and no reading of several words can form, hence the
    // different result.
    const std::string sentence = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                                 "fifteen sixteen seventeen eighteen nineteen twenty point five";
    EXPECT_EQ(take(nemo_normalize_sentence_with_options(sentence.c_str(), false, 0, false)),
              take(nemo_normalize_sentence(sentence.c_str())));
    EXPECT_NE(take(nemo_normalize_sentence_with_options(sentence.c_str(), false, 1, false)),
              take(nemo_normalize_sentence(sentence.c_str())));
    EXPECT_EQ(take(nemo_normalize_sentence_with_options("wait a second", false, 0, true)), "wait a second");
    EXPECT_EQ(take(nemo_normalize_sentence_with_options("wait a second", false, 0, false)), "wait a 2nd");
}

TEST_F(NormavelC, RulesThroughTheCInterface) {
    // The two spoken forms differ only in case, so the second call replaces the written form of
    // the first and the count stays at 1.
    nemo_add_rule("Vella Cord", "Vellacord");
    nemo_add_rule("vella cord", "VellaCord");
    EXPECT_EQ(nemo_rule_count(), 1u);
    EXPECT_EQ(take(nemo_normalize_sentence("open vella cord now")), "open VellaCord now");
    EXPECT_FALSE(nemo_remove_rule("other"));
    EXPECT_TRUE(nemo_remove_rule("VELLA CORD"));
    EXPECT_EQ(nemo_rule_count(), 0u);
    nemo_add_rule("a", "b");
    nemo_clear_rules();
    EXPECT_EQ(nemo_rule_count(), 0u);
}

TEST_F(NormavelC, VersionAndRelease) {
    const char* first = nemo_version();
    EXPECT_STREQ(first, "0.3.0");
    // Compares addresses, not text: each call must return the same static string, which the caller
    // does not release.
    EXPECT_EQ(nemo_version(), first);
    nemo_free_string(nullptr);
}

TEST_F(NormavelC, RulesAddedOnOneThreadApplyOnOthers) {
    // Eight threads normalise while two add and remove rules; every result is a valid string, and
    // once a rule stands every thread sees it.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const auto spoken = take(nemo_normalize_sentence("say magic word then twenty one"));
                // The two writers fight over one spoken form, so a reader may meet either written
                // form or no rule at all. The "21" comes from a built-in rule and must appear in
                // all three cases.
                if (spoken != "say MAGIC then 21" && spoken != "say magic word then 21" && spoken != "say MW then 21") ++bad;
                if (take(nemo_tn_normalize("3/4")) != "three quarters") ++bad;
            }
        });
    }
    std::vector<std::thread> writers;
    for (const char* written : {"MAGIC", "MW"}) {
        writers.emplace_back([&, written] {
            for (int round = 0; round < 300; ++round) {
                nemo_add_rule("magic word", written);
                nemo_add_rule("other", "x");
                // Removal goes by spoken form without regard to case, so a writer may well remove
                // the rule that the other one has just added.
                nemo_remove_rule("Magic Word");
                nemo_remove_rule("other");
            }
        });
    }
    for (auto& writer : writers) writer.join();
    // Added only after both writers have been joined, so no removal can follow it and the readers
    // started below must all see it.
    nemo_add_rule("magic word", "MAGIC");
    std::atomic<int> seen{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            if (take(nemo_normalize_sentence("say magic word")) == "say MAGIC") ++seen;
        });
    for (auto& reader : readers) reader.join();
    // Set after the readers are done, so that they ran beside the eight busy threads; those
    // threads loop until they see it, so the joins below would hang without it.
    stop = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(seen.load(), 4);
    // Only "magic word" is left: each writer ends its rounds by removing "other", so the last
    // change to that rule is a removal.
    EXPECT_EQ(nemo_rule_count(), 1u);
}

TEST(NormavelCDeathTest, AFaultInsideEndsTheProcessInsteadOfUnwinding) {
    // This style runs the test program afresh for each death check instead of carrying on from a
    // bare fork, which suits a program that also starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern matches whatever the process prints, so only its death is checked. If the
    // exception came out of run_at_boundary as a normal throw, the check would fail.
    EXPECT_DEATH(normavel::run_at_boundary([]() -> char* { throw std::logic_error("broken invariant"); }), "");
    EXPECT_DEATH(normavel::run_at_boundary([]() -> char* { throw std::bad_alloc(); }), "");
}

} // namespace
