/*
 * Exercises text normalisation in both directions, from spoken to written form and back, along
 * with the guard that keeps punctuation words from being turned into symbols. The guard swaps such
 * a word for a placeholder character and returns a map from placeholder to word, so that the word
 * can be put back afterwards. Whole recognition results pass through the same normaliser and lose
 * their performance metrics when the text changes. Most tests use one shared normaliser whose
 * custom rules outlive a single test, so the rule test has to leave it without rules.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Halvenmoor/ASR/TextNormalizer/TextNormalizer.hpp"
#include "TestSupport/ProjectPaths.hpp"

namespace halvenmoor {
namespace {

// Drops empty lines, and gives an empty list for a file that cannot be opened instead of reporting
// an error. Callers have to check for that themselves.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Private-use characters serve as placeholders because ordinary text has no use for them. Each
// takes three bytes in UTF-8.
const std::string pua0 = "\xEE\x80\x80"; // U+E000
const std::string pua1 = "\xEE\x80\x81"; // U+E001

TEST(TextNormalizerGuard, PunctuationWordsUsedAsWordsAreKept) {
    // Texts without any of the nine words pass untouched, spacing and all.
    EXPECT_EQ(TextNormalizer::protectSymbolWords("  two   dollars ").text, "  two   dollars ");
    // A word alone is never guarded.
    EXPECT_EQ(TextNormalizer::protectSymbolWords("Plus").text, "Plus");
    const auto bigPlus = TextNormalizer::protectSymbolWords("that's a big plus");
    EXPECT_EQ(bigPlus.text, "that's a big " + pua0);
    EXPECT_EQ(bigPlus.placeholders.at(pua0), "plus");
    // As a conjunction between numbers the word is left for the normaliser.
    const auto sum = TextNormalizer::protectSymbolWords("two plus three");
    EXPECT_EQ(sum.text, "two plus three");
    EXPECT_TRUE(sum.placeholders.empty());
    // Two guarded words take U+E000 and U+E001 in order; spacing is made single.
    const auto two = TextNormalizer::protectSymbolWords("  the period was a big plus ");
    EXPECT_EQ(two.text, "the " + pua0 + " was a big " + pua1);
    EXPECT_EQ(two.placeholders.at(pua0), "period");
    EXPECT_EQ(two.placeholders.at(pua1), "plus");
}

TEST(TextNormalizerBridge, SentencesComeBackWrittenOrUnchanged) {
    const TextNormalizer& normalizer = TextNormalizer::shared();
    EXPECT_EQ(normalizer.normalizeSentence("that's a big plus"), "that's a big plus");
    // Outer spaces are removed and inner runs become one space. The leading "Plus" stays a word
    // while "one" becomes a digit.
    EXPECT_EQ(normalizer.normalizeSentence("  Plus   one  "), "Plus 1");
    // A second argument of 0 is accepted and gives the same answer as 16 for this sentence.
    EXPECT_EQ(normalizer.normalizeSentence("it cost five dollars", 0), normalizer.normalizeSentence("it cost five dollars", 16));
    EXPECT_EQ(normalizer.normalize("twenty five"), "25");
    // The tn methods go the other way, from written to spoken form: one takes the whole text as a
    // single expression, the other finds it inside a sentence.
    EXPECT_EQ(normalizer.tnNormalize("$5"), "five dollars");
    EXPECT_EQ(normalizer.tnNormalizeSentence("I paid $5"), "I paid five dollars");
    // A text holding NUL would be cut short by the C interface: it comes back as it stands.
    const std::string withNul("five\0dollars", 12);
    EXPECT_EQ(normalizer.normalizeSentence(withNul), withNul);
    EXPECT_EQ(normalizer.normalize(withNul), withNul);
    // Invalid UTF-8 makes the normaliser answer nothing, so the input comes back.
    EXPECT_EQ(normalizer.normalizeSentence("five \xFF dollars"), "five \xFF dollars");
    EXPECT_EQ(normalizer.version(), "0.3.0");
    EXPECT_TRUE(normalizer.isNativeAvailable);
}

TEST(TextNormalizerBridge, RecognizedSentencesMatchTheirWrittenForm) {
    const auto fixtures = testsupport::sourceDirectory() / "Halvenmoor/Tests/ASR/Fixtures";
    const auto spoken = readLines(fixtures / "recognized-sentences.txt");
    const auto written = readLines(fixtures / "recognized-sentences.written.txt");
    // Lines are paired by index after readLines has dropped the blank ones, so both files need the
    // same number of non-empty lines.
    ASSERT_EQ(spoken.size(), written.size());
    // Two missing files would give two empty lists of equal size, and the loop would then pass
    // without checking anything.
    ASSERT_FALSE(spoken.empty());
    for (std::size_t i = 0; i < spoken.size(); ++i)
        EXPECT_EQ(TextNormalizer::shared().normalizeSentence(spoken[i]), written[i]) << spoken[i];
}

TEST(TextNormalizerBridge, ResultsKeepTheirMetricsOnlyWhenUnchanged) {
    ASRResult result;
    result.text = "hello there";
    result.confidence = 0.9f;
    result.duration = 2;
    result.processingTime = 0.5;
    result.tokenTimings = std::vector<TokenTiming>{{" hello", 7, 0, 0.5, 0.9f}};
    result.performanceMetrics = ASRPerformanceMetrics{};
    result.ctcDetectedTerms = std::vector<std::string>{"hello"};
    result.ctcAppliedTerms = std::vector<std::string>{};
    // The text is already in written form, so the whole result comes back equal, metrics included.
    EXPECT_EQ(TextNormalizer::shared().normalize(result), result);

    result.text = "it cost five dollars";
    const ASRResult changed = TextNormalizer::shared().normalize(result);
    EXPECT_EQ(changed.text, "it cost $5");
    EXPECT_FALSE(changed.performanceMetrics.has_value());
    // Text and metrics are the two differences. The token timings and term lists stay as they
    // were, so they still describe the spoken words.
    ASRResult expected = result;
    expected.text = "it cost $5";
    expected.performanceMetrics.reset();
    EXPECT_EQ(changed, expected);
}

TEST(TextNormalizerBridge, CustomRules) {
    const TextNormalizer& normalizer = TextNormalizer::shared();
    // The rules belong to the shared normaliser and can be changed through a const reference.
    // Clearing them first makes the counts below independent of earlier tests, and clearing them
    // last keeps these rules out of later ones.
    normalizer.clearRules();
    normalizer.addRule("vella cord", "Vellacord");
    normalizer.addRule("halven moor", "Halvenmoor");
    EXPECT_EQ(normalizer.ruleCount(), 2);
    EXPECT_EQ(normalizer.normalizeSentence("i use vella cord daily"), "i use Vellacord daily");
    // The return value tells whether there was such a rule to remove; an unknown one is no error.
    EXPECT_FALSE(normalizer.removeRule("never added"));
    EXPECT_TRUE(normalizer.removeRule("halven moor"));
    EXPECT_EQ(normalizer.ruleCount(), 1);
    normalizer.clearRules();
    EXPECT_EQ(normalizer.ruleCount(), 0);
}

} // namespace
} // namespace halvenmoor
