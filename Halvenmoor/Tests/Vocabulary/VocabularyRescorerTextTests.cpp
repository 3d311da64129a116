// The rescorer's configuration and its text helpers: adaptive weights and environment values,
// words from token timings, normalised forms, capitalisation, and placing words in the text.

#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using halvenmoor::EnvironmentReader;
using halvenmoor::TokenTiming;
using halvenmoor::VocabularyRescorer;
using Config = VocabularyRescorer::Config;
using Range = VocabularyRescorer::IndexRange;
using OptionalRanges = std::vector<std::optional<Range>>;

// Up to the reference count of 3 the weight is unchanged, and beyond it grows by 0.3 for each
// doubling: 6 tokens give 1 + 0.3 × log2(2) = 1.3 and 12 give 1.6. Below the pivot it shrinks
// instead, to weight × (tokens / pivot)^exponent.
TEST(VocabularyRescorerConfig, AdaptiveWeightTapersAndGrows) {
    const Config defaults(true, 3, 1, 2.0f, 0, 0, true);
    for (const std::int64_t tokens : {0, 1, 2, 3}) EXPECT_FLOAT_EQ(defaults.adaptiveCbw(4.5f, tokens), 4.5f) << tokens;
    EXPECT_FLOAT_EQ(defaults.adaptiveCbw(1.0f, 6), 1.3f);
    EXPECT_FLOAT_EQ(defaults.adaptiveCbw(1.0f, 12), 1.6f);
    EXPECT_FLOAT_EQ(defaults.adaptiveCbw(1.0f, 4), 1.0f + 0.3f * std::log2(4.0f / 3.0f));

    // The pivot of 3 would cut one token's weight from 4.5 to 0.5 and twelve tokens would raise it
    // to 7.2, so this shows the switch disables both directions.
    const Config off(false, 3, 3, 2.0f, 0, 0, true);
    for (const std::int64_t tokens : {0, 1, 12}) EXPECT_FLOAT_EQ(off.adaptiveCbw(4.5f, tokens), 4.5f);

    // With pivot 3 and exponent 2, two tokens give 9 × (2/3)² = 4 and one gives 9 × (1/3)² = 1.
    // Zero tokens count as one, so the weight does not drop to 0.
    const Config tapered(true, 3, 3, 2.0f, 0, 0, true);
    EXPECT_FLOAT_EQ(tapered.adaptiveCbw(9.0f, 0), 1.0f);
    EXPECT_FLOAT_EQ(tapered.adaptiveCbw(9.0f, 1), 1.0f);
    EXPECT_FLOAT_EQ(tapered.adaptiveCbw(9.0f, 2), 4.0f);
    EXPECT_FLOAT_EQ(tapered.adaptiveCbw(9.0f, 3), 9.0f);
    // A pivot of 1 or less means no taper, so one token keeps the full weight and zero or a
    // negative pivot never becomes a divisor.
    for (const std::int64_t pivot : {1, 0, -4})
        EXPECT_FLOAT_EQ(Config(true, 3, pivot, 2.0f, 0, 0, true).adaptiveCbw(9.0f, 1), 9.0f) << pivot;

    // A reference count that the weight would divide by is refused when the configuration is made.
    for (const std::int64_t reference : {0, -1}) {
        try {
            Config(true, reference, 1, 2.0f, 0, 0, true);
            // Reached only if the constructor did not throw, so a configuration accepted by
            // mistake fails the test.
            ADD_FAILURE() << reference;
        } catch (const VocabularyRescorer::ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find("reference token count must be at least 1"), std::string::npos);
        }
    }
    // With adaptation off the reference count is never divided by, so 0 is accepted and the weight
    // passes through.
    EXPECT_FLOAT_EQ(Config(false, 0, 1, 2.0f, 0, 0, true).adaptiveCbw(2.0f, 9), 2.0f);
}

/// The configurations built from the environment: the rescorer's defaults (and, where the test
/// adds it, the unified recognizers' preset).
using ConfigBuilder = Config (*)(const EnvironmentReader&);

// Sets one variable per case and checks all three settings, which also proves that a variable
// leaves the others at their defaults. Builders are passed in so that the same table can cover
// several of them.
void checkEnvironmentValues(const std::vector<ConfigBuilder>& builders) {
    struct Case {
        const char* name;
        const char* value;
        std::int64_t pivot;
        float exponent;
        bool rescue;
    };
    // A value has to parse as a whole: "+4" counts, but "4.0", a leading space, a number too large
    // for 64 bits and "1.5x" leave the default in place without an error. "OFF" works in capitals,
    // and an unknown word such as "maybe" keeps the rescue on.
    for (const auto& c : std::vector<Case>{{"HALVEN_CBW_TAPER_PIVOT", "+4", 4, 2.0f, true},
                                           {"HALVEN_CBW_TAPER_PIVOT", "4.0", 1, 2.0f, true},
                                           {"HALVEN_CBW_TAPER_PIVOT", " 4", 1, 2.0f, true},
                                           {"HALVEN_CBW_TAPER_PIVOT", "99999999999999999999", 1, 2.0f, true},
                                           {"HALVEN_CBW_TAPER_EXP", "1.5", 1, 1.5f, true},
                                           {"HALVEN_CBW_TAPER_EXP", "1.5x", 1, 2.0f, true},
                                           {"HALVEN_SPOTTER_RESCUE", "OFF", 1, 2.0f, false},
                                           {"HALVEN_SPOTTER_RESCUE", "maybe", 1, 2.0f, true}}) {
        const auto reader = EnvironmentReader::fromValues({{c.name, c.value}});
        for (const auto builder : builders) {
            const auto made = builder(reader);
            EXPECT_EQ(made.shortTermCbwTaperPivot(), c.pivot) << c.name << "=" << c.value;
            EXPECT_EQ(made.shortTermCbwTaperExponent(), c.exponent) << c.name << "=" << c.value;
            EXPECT_EQ(made.spotterRescueEnabled(), c.rescue) << c.name << "=" << c.value;
        }
    }
}

TEST(VocabularyRescorerConfig, EnvironmentReplacesDefaults) {
    EXPECT_EQ(Config::fromEnvironment(EnvironmentReader::fromValues({})), Config(true, 3, 1, 2.0f, 0.0f, 0.0f, true));
    checkEnvironmentValues({&Config::fromEnvironment});
    // The two floors are independent, and −1 is taken as it stands, not clamped to 0.
    const auto floors = Config::fromEnvironment(
        EnvironmentReader::fromValues({{"HALVEN_SPOTTER_MIN_SIM", "0.25"}, {"HALVEN_SPOTTER_MIN_SIM_MULTI", "-1"}}));
    EXPECT_EQ(floors.spotterRescueMinSimilarity(), 0.25f);
    EXPECT_EQ(floors.spotterRescueMultiWordMinSimilarity(), -1.0f);

    // The process's values are read once.
    const auto first = Config::defaultConfig();
    testsupport::ScopedEnvironment environment;
    // Seven more than the current pivot differs from it whatever the process started with, so
    // equality below can only come from the stored value.
    environment.set("HALVEN_CBW_TAPER_PIVOT", std::to_string(first.shortTermCbwTaperPivot() + 7));
    EXPECT_EQ(Config::defaultConfig(), first);
}

// Raw values have to match letter for letter: a different capital gives no value instead of a near
// match. Renaming an enumerator's text would break the round trip checked here.
TEST(VocabularyRescorerConfig, RawValues) {
    using Origin = VocabularyRescorer::CandidateOrigin;
    using Outcome = VocabularyRescorer::LegacyApplicationOutcome;
    EXPECT_EQ(halvenmoor::fromRawValue<Origin>("spotterRescue"), Origin::spotterRescue);
    EXPECT_EQ(halvenmoor::fromRawValue<Origin>("SpotterRescue"), std::nullopt);
    EXPECT_EQ(halvenmoor::rawValue(Origin::termCentricMultiWord), "termCentricMultiWord");
    EXPECT_EQ(halvenmoor::fromRawValue<Outcome>("supersededByOverlap"), Outcome::supersededByOverlap);
    EXPECT_EQ(halvenmoor::rawValue(Outcome::rejectedByComparison), "rejectedByComparison");
    // The sizes pin the lists, so adding or removing a stopword has to update the number here; the
    // search guards depend on both sets.
    EXPECT_EQ(VocabularyRescorer::stopwords().size(), 122u);
    EXPECT_EQ(VocabularyRescorer::spanStopwords().size(), 83u);
    EXPECT_TRUE(VocabularyRescorer::spanStopwords().contains("of"));
    EXPECT_FALSE(VocabularyRescorer::spanStopwords().contains("great"));
}

// Token i runs from 0.1 × i to 0.05 s later. The gaps make it visible which token set a word's
// end: token 2 ends at 0.25, not at 0.3.
std::vector<TokenTiming> timings(const std::vector<std::string>& tokens) {
    std::vector<TokenTiming> result;
    for (std::size_t index = 0; index < tokens.size(); ++index)
        result.push_back({tokens[index], static_cast<std::int64_t>(index), 0.1 * static_cast<double>(index),
                          0.1 * static_cast<double>(index) + 0.05, 1.0f});
    return result;
}

TEST(VocabularyRescorerText, WordBoundariesAndWordTimings) {
    EXPECT_TRUE(halvenmoor::isWordBoundary("\u2581the"));
    EXPECT_TRUE(halvenmoor::isWordBoundary(" the"));
    EXPECT_FALSE(halvenmoor::isWordBoundary("the"));
    EXPECT_FALSE(halvenmoor::isWordBoundary(""));
    // One marker is removed, not the whole run of them.
    EXPECT_EQ(halvenmoor::stripWordBoundaryPrefix("\u2581\u2581x"), "\u2581x");

    using Word = VocabularyRescorer::WordTiming;
    struct Case {
        std::vector<std::string> tokens;
        std::vector<Word> words;
    };
    // A skipped special token inside a word, as in "Hel", blank, "lo", leaves the times intact but
    // removes the token range, because tokens 0 and 2 do not adjoin. Between words it does no
    // harm. " <unk>" is kept, since with its leading space it is not the bare special token. The
    // edge tab of "cd" is trimmed while the newline of "a" stays.
    const std::vector<Case> cases = {
        {{"\u2581Hel", "lo", "\u2581world"}, {{"Hello", 0.0, 0.15, Range{0, 2}}, {"world", 0.2, 0.25, Range{2, 3}}}},
        {{"\u2581Hel", "<blank>", "lo"}, {{"Hello", 0.0, 0.25, std::nullopt}}},
        {{"\u2581Hel", "lo", "<pad>", "\u2581world"}, {{"Hello", 0.0, 0.15, Range{0, 2}}, {"world", 0.3, 0.35, Range{3, 4}}}},
        {{" <unk>", "x"}, {{"<unk>x", 0.0, 0.15, Range{0, 2}}}},
        {{"<blank>", "<blank>"}, {}},
        // A lone marker starts an empty word, which the next piece starts afresh.
        {{"\u2581", "ab", "", " cd\t"}, {{"ab", 0.1, 0.15, Range{1, 2}}, {"cd", 0.3, 0.35, Range{3, 4}}}},
        {{"\u2581a\n"}, {{"a\n", 0.0, 0.05, Range{0, 1}}}},
    };
    for (const auto& c : cases) {
        const auto words = VocabularyRescorer::wordTimings(timings(c.tokens));
        // Stops before the loop below would index past the shorter list.
        ASSERT_EQ(words.size(), c.words.size()) << c.tokens.front();
        for (std::size_t index = 0; index < words.size(); ++index) {
            EXPECT_EQ(words[index].word, c.words[index].word);
            // Times come from multiplying 0.1 and are compared with a tolerance; words and ranges
            // are compared exactly.
            EXPECT_NEAR(words[index].startTime, c.words[index].startTime, 1e-9) << c.words[index].word;
            EXPECT_NEAR(words[index].endTime, c.words[index].endTime, 1e-9) << c.words[index].word;
            EXPECT_EQ(words[index].tokenRange, c.words[index].tokenRange) << c.words[index].word;
        }
    }
}

// The straight apostrophe and the hyphen survive, while other punctuation is dropped, the curly
// apostrophe included. Tabs and repeated spaces become one space, but a no-break space vanishes
// and joins its neighbours.
TEST(VocabularyRescorerText, NormalisedFormsAndCapitalisation) {
    for (const auto& [text, normalized] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"!!!", ""},
             {"   ", ""},
             {"New\tYork", "new york"},
             {"Hello,  World!", "hello world"},
             {"A+B", "ab"},
             {"I\u2019m", "im"},
             {"rock'n'roll", "rock'n'roll"},
             {"e-mail", "e-mail"},
             {"A.I.", "ai"},
             {"\tX\n", "x"},
             {"caf\u00C9\u00A0bar", "caf\u00E9bar"},
             {"a \u2581b", "a b"}})
        EXPECT_EQ(VocabularyRescorer::normalizeForMatching(text), normalized) << text;

    using Form = VocabularyRescorer::NormalizedForm;
    // The canonical form comes first and has no alias; an alias form carries its original spelling
    // and word count. "gpt-4" normalises to the canonical form and is dropped, while "G.P.T. 4"
    // becomes the two-word "gpt 4".
    EXPECT_EQ(VocabularyRescorer::normalizedForms("GPT-4", {"gpt-4", "G.P.T. 4"}),
              (std::vector<Form>{{"gpt-4", 1, std::nullopt}, {"gpt 4", 2, "G.P.T. 4"}}));
    EXPECT_EQ(VocabularyRescorer::normalizedForms("Orchid", {"ORCHID", "orchid!"}),
              (std::vector<Form>{{"orchid", 1, std::nullopt}}));
    // Text made of punctuation normalises to nothing and yields no form, so it cannot match an
    // empty phrase.
    EXPECT_TRUE(VocabularyRescorer::normalizedForms("...", {}).empty());

    // Only the first character is ever raised, and nothing is lowered. The result can grow, as the
    // capital of "ß" is "SS", and a first character without case, like the digit in "1st", changes
    // nothing.
    for (const auto& [original, replacement, result] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Andersen", "anderson", "Anderson"},
             {"andersen", "Anderson", "Anderson"},
             {"ebay", "eBay", "eBay"},
             {"Ebay", "eBay", "EBay"},
             {"", "orchid", "orchid"},
             {"Orkid", "", ""},
             {"\u00C9cole", "\u00E9cole", "\u00C9cole"},
             {"Strasse", "\u00DFtrasse", "SStrasse"},
             {"1st", "orchid", "orchid"}})
        EXPECT_EQ(VocabularyRescorer::preserveCapitalization(original, replacement), result) << original;
}

TEST(VocabularyRescorerText, WordsPlacedInTheText) {
    struct Case {
        std::vector<std::string> words;
        std::string text;
        OptionalRanges ranges;
    };
    // Placement is all or nothing: words are matched in order and with case, and one failure, or
    // leftover text other than spaces and punctuation, clears the ranges of all words. Ranges
    // count bytes and leave out outer punctuation: the opening curly quote takes 3 bytes, so
    // "quoted" lies at 3 to 9. Symbols such as "$" stay.
    const std::vector<Case> cases = {
        {{"hello", "world"}, "Hello, world!", {std::nullopt, std::nullopt}},
        {{"hello", "world"}, "hello, world!", {Range{0, 5}, Range{7, 12}}},
        {{"a", "a"}, "a a", {Range{0, 1}, Range{2, 3}}},
        {{"hello"}, "hello world", {std::nullopt}},
        {{"x", "-", "y"}, "x - - y", {std::nullopt, std::nullopt, std::nullopt}},
        {{"\u201Cquoted\u201D"}, "\u201Cquoted\u201D", {Range{3, 9}}},
        {{"\u2014"}, "\u2014", {std::nullopt}},
        {{"end.", "\u00ABoui\u00BB"}, "end. \u00ABoui\u00BB", {Range{0, 3}, Range{7, 10}}},
        {{"$5", "+"}, "$5 +", {Range{0, 2}, Range{3, 4}}},
        {{"caf\u00E9", "ok"}, "(caf\u00E9) ok", {Range{1, 6}, Range{8, 10}}},
        // A word that ends inside a character of the text is not placed there.
        {{"cafe"}, "cafe\u0301", {std::nullopt}},
        {{"a", ""}, "a b", {std::nullopt, std::nullopt}},
        {{}, "anything", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VocabularyRescorer::alignWords(c.words, c.text), c.ranges) << c.text;

    // The quote before and the quote and full stop after are cut, leaving bytes 1 to 3; if nothing
    // remains, there is no range at all.
    EXPECT_EQ(VocabularyRescorer::trimmedUTF8Range(0, 5, "\"ab\"."), (Range{1, 3}));
    EXPECT_EQ(VocabularyRescorer::trimmedUTF8Range(0, 2, "\"\""), std::nullopt);
    // The curly apostrophe counts as part of a word here, although `normalizeForMatching` drops
    // it.
    EXPECT_TRUE(VocabularyRescorer::isWordCharacter("\u2019"));
    EXPECT_TRUE(VocabularyRescorer::isWordCharacter("\u20AC"));
    EXPECT_TRUE(VocabularyRescorer::isWordCharacter("\u00BD"));
    EXPECT_FALSE(VocabularyRescorer::isWordCharacter("!"));

    const std::string text = "na\u00EFve caf\u00E9";  // ï and é take two bytes each
    EXPECT_EQ(VocabularyRescorer::substring(text, {0, 6}), std::optional<std::string_view>("na\u00EFve"));
    EXPECT_EQ(VocabularyRescorer::substring(text, {7, 12}), std::optional<std::string_view>("caf\u00E9"));
    // Byte 3 is the middle of "ï", so the cut is refused rather than returning broken UTF-8. Ends
    // past the text, negative starts and reversed ranges are refused too.
    EXPECT_EQ(VocabularyRescorer::substring(text, {0, 3}), std::nullopt);
    EXPECT_EQ(VocabularyRescorer::substring(text, {7, 13}), std::nullopt);
    EXPECT_EQ(VocabularyRescorer::substring(text, {-1, 2}), std::nullopt);
    EXPECT_EQ(VocabularyRescorer::substring(text, {4, 2}), std::nullopt);
    // An empty range at the very end is valid and gives an empty string, which is distinct from no
    // result.
    EXPECT_EQ(VocabularyRescorer::substring(text, {12, 12}), std::optional<std::string_view>(""));
}

} // namespace
