/*
 * Exercises the small core helpers: glob matching, batching, trimming, rounding, path resolution,
 * text boundaries, processor facts, errors and half floats. Several tests walk a table of inputs
 * and expected results and stream the input or a case name into the failure message, so a new rule
 * is pinned by adding a row. The path and processor tests compare with values read from the
 * running host rather than with constants.
 */
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "QuorbelCore/Utilities/Float16.hpp"
#include "QuorbelCore/Utilities/QuorbelCoreError.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/System/HostInfo.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace quorbel {
namespace {

TEST(Extensions, MatchesGlobsAgainstWholeNames) {
    const std::vector<std::string> names = {"config.json", "sub/dir/config.json", "CONFIG.JSON", ".hidden", "a1.bin", "ab.bin", "x*y"};
    struct Case {
        std::string glob;
        std::vector<std::string> kept;
    };
    // A glob has to cover the whole name, so "config" keeps nothing although two names contain it.
    // A star also crosses slashes and takes names with a leading dot, and case counts: "*.json"
    // leaves CONFIG.JSON out.
    const std::vector<Case> cases = {
        {"*.json", {"config.json", "sub/dir/config.json"}},
        {"*", names},
        {"a?.bin", {"a1.bin", "ab.bin"}},
        {"a[0-9].bin", {"a1.bin"}},
        {"a[!0-9].bin", {"ab.bin"}},
        {"x\\*y", {"x*y"}},
        {"config", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(matching(names, c.glob), c.kept) << c.glob;
}

TEST(Extensions, BatchesOrdersAndTrims) {
    // Seven elements in batches of three leave a last batch of one; it is kept short, neither
    // padded nor dropped.
    EXPECT_EQ(batched(std::vector<int>{1, 2, 3, 4, 5, 6, 7}, 3), (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5, 6}, {7}}));
    EXPECT_TRUE(batched(std::vector<int>{}, 2).empty());
    // Each value stays at its first occurrence, so 3, 1, 3, 2, 1 becomes 3, 1, 2 and not a sorted
    // list.
    EXPECT_EQ(orderedSet(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));

    struct Case {
        std::string text;
        std::string character;
        std::int64_t upto;
        std::string result;
    };
    // The count is an upper bound: three of five spaces go and two stay, while nine against "aaa"
    // just empties the text. Zero or a negative count removes nothing.
    const std::vector<Case> cases = {
        {"word     ", " ", 3, "word  "},
        {"word     ", " ", 0, "word     "},
        {"word  ", " ", -2, "word  "},
        {"aaa", "a", 9, ""},
        {"xe\u0301e\u0301", "e\u0301", 1, "xe\u0301"},
        {"xe\u0301", "e", 1, "xe\u0301"},  // "e" is not the last character, "é" is
    };
    for (const auto& c : cases) EXPECT_EQ(trimmingFromEnd(c.text, c.character, c.upto), c.result) << c.text;
}

TEST(Extensions, RoundsInThirtyTwoBits) {
    struct Case {
        float value;
        std::int64_t places;
        float result;
    };
    // Halves go away from zero: 2.5 gives 3, where rounding to even would give 2, and -1.25 gives
    // -1.3. Negative places round left of the decimal point, so 1234.5 at -2 becomes 1200.
    for (const Case c : {Case{1.25f, 1, 1.3f}, Case{-1.25f, 1, -1.3f}, Case{1234.5f, -2, 1200.0f}, Case{2.5f, 0, 3.0f},
                         Case{0.123456f, 2, 0.12f}})
        EXPECT_EQ(rounded(c.value, c.places), c.result) << c.value << " to " << c.places;
}

TEST(Extensions, ResolvesAbsolutePaths) {
    EXPECT_EQ(resolveAbsolutePath("/models/tiny"), "/models/tiny");
    EXPECT_EQ(resolveAbsolutePath("models/tiny"), (std::filesystem::current_path() / "models/tiny").string());
    const char* home = std::getenv("HOME");
    // Stops the test here, because building a std::string from a null pointer below is undefined
    // behaviour.
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(resolveAbsolutePath("~/models"), std::string(home) + "/models");
}

// Encodes by counting words, so the tests can tell which candidate was accepted.
std::vector<std::int64_t> wordEncoder(const std::string& text) {
    return std::vector<std::int64_t>(platform::splitAtWhitespace(text).size(), 1);
}

TEST(Extensions, FindsTheLastNaturalBoundaryInThreeStages) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t minTokens;
        std::optional<std::string> result;
    };
    // A cut counts only if the encoder gives it at least minTokens. In "Hi. One two, three four"
    // the first sentence has one word, below three, so the clause mark is tried and "Hi. One two,"
    // passes. In "Hi one,two three" the comma has no space after it, so the cut falls at the end
    // of a word instead.
    const std::vector<Case> cases = {
        {"both sentences complete", "One two three. Four five six.", 3, "One two three. Four five six."},
        {"second cut mid-clause", "One two three. Four five", 3, "One two three. "},
        {"quote after the ender", "He said \"stop.\"  ", 2, "He said \"stop.\"  "},
        {"line feed ends the last sentence", "One two three\n", 3, "One two three\n"},
        {"first sentence too short: clause mark", "Hi. One two, three four", 3, "Hi. One two,"},
        {"mark at the very end", "Hi. One two three,", 4, "Hi. One two three,"},
        {"mark not followed by space", "Hi one,two three", 2, "Hi one,two"},
        {"no candidate", "Short", 2, std::nullopt},
        {"empty text", "", 1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lastNaturalBoundary(c.text, c.minTokens, wordEncoder), c.result) << c.name;
}

TEST(Extensions, NamesTheMachineUnderTheKernelsValueNames) {
    const auto facts = platform::processorFacts();
    EXPECT_EQ(ProcessInfo::processor(), facts.brandString);
    EXPECT_EQ(ProcessInfo::vendor(), facts.vendor);
    EXPECT_EQ(ProcessInfo::family(), facts.family);
    // A count of zero reads as an empty string, not "0", the same answer an unknown value name
    // gets below.
    EXPECT_EQ(ProcessInfo::threads(), facts.threads > 0 ? std::to_string(facts.threads) : "");
    EXPECT_EQ(ProcessInfo::cores(), facts.cores > 0 ? std::to_string(facts.cores) : "");
    EXPECT_EQ(ProcessInfo::hwModel(), platform::hardwareModel());
    EXPECT_EQ(ProcessInfo::stringFromSysctl("kern.unknown"), "");
}

TEST(Extensions, CarriesTheErrorTextAndHalfFloatFacts) {
    const auto error = QuorbelCoreError::invalidConfiguration("Model folder not set");
    EXPECT_STREQ(error.what(), "Model folder not set");
    EXPECT_EQ(error.errorDescription(), "Model folder not set");
    EXPECT_EQ(Float16::fromFloat(1.5f).toFloat(), 1.5f);
    // Sign bit set, exponent field 10000 and an empty fraction make -2 in binary16, hence 0xC000.
    EXPECT_EQ(Float16::fromFloat(-2.0f).bits, 0xC000);
    static_assert(ScalarFacts<Float16>::multiArrayDataType == platform::MLMultiArrayDataType::float16);
    static_assert(ScalarFacts<Float16>::bnnsDataType == BNNSDataType::float16);
}

} // namespace
} // namespace quorbel
