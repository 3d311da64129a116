// Logits filters and token samplers on hand-made [1, 1, V] float16 logits.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "Ostrivox/Decoder/LogitsFilters.hpp"
#include "Ostrivox/Decoder/TokenSampler.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"

namespace ostrivox {
namespace {

using platform::MLMultiArrayDataType;
using quorbel::Float16;

constexpr std::int64_t vocabulary = 20;
constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

/// A small vocabulary: text 0 ..< 10, end 10, start of transcript 11, no timestamps 12, transcribe
/// 13, translate 14, timestamps 15 ..< 20.
SpecialTokens smallSpecialTokens() {
    SpecialTokens tokens;
    tokens.whitespaceToken = 2;
    tokens.specialTokenBegin = 10;
    tokens.endToken = 10;
    tokens.startOfTranscriptToken = 11;
    tokens.noTimestampsToken = 12;
    tokens.transcribeToken = 13;
    tokens.translateToken = 14;
    tokens.timeTokenBegin = 15;
    return tokens;
}
// Equals timeTokenBegin in smallSpecialTokens, and the two must change together: the expected sets
// below are built from it, as in idRange(T, T + 2), which is {15, 16}.
constexpr std::int64_t T = 15;

MultiArrayRef logitsOf(const std::vector<float>& values) {
    auto logits = quorbel::makeMultiArray({1, 1, static_cast<std::int64_t>(values.size())}, MLMultiArrayDataType::float16, Float16{});
    for (std::size_t i = 0; i < values.size(); ++i) logits->setValue(i, values[i]);
    return logits;
}

/// Text token 3 and the specials below the timestamps far ahead of the rest, so the timestamp
/// mass test stays false whatever the rules suppress.
MultiArrayRef textLeaning() {
    std::vector<float> values(vocabulary, 0.0f);
    values[3] = 8.0f;
    // Needed for the case that suppresses ids 0 to 9. Token 3 is gone there, but specials such as
    // the end token still hold 8 against the ln 5, about 1.61, that five timestamps at 0 add up
    // to.
    for (std::size_t id = 10; id < 15; ++id) values[id] = 8.0f;
    return logitsOf(values);
}

// Looks for exact negative infinity, the mark the filters leave. The input must hold none
// beforehand, as with textLeaning, or those ids would be reported as suppressed too.
std::set<std::int64_t> suppressedIds(const platform::MLMultiArray& logits) {
    std::set<std::int64_t> ids;
    for (std::size_t i = 0; i < logits.count(); ++i)
        if (logits.value<float>(i) == negativeInfinity) ids.insert(static_cast<std::int64_t>(i));
    return ids;
}

std::set<std::int64_t> idRange(std::int64_t from, std::int64_t to) {
    std::set<std::int64_t> ids;
    for (std::int64_t id = from; id < to; ++id) ids.insert(id);
    return ids;
}

std::set<std::int64_t> unite(std::set<std::int64_t> a, const std::set<std::int64_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST(LogitsFilters, SuppressionBlankAndLanguageFilters) {
    {
        testing::LoggedLines log;
        SuppressTokensFilter none({});
        auto logits = textLeaning();
        EXPECT_EQ(none.filterLogits(logits, {}), logits);
        EXPECT_TRUE(suppressedIds(*logits).empty());
        EXPECT_TRUE(log.lines().empty());
    }
    {
        testing::LoggedLines log;
        // Of the three ids only 5 can be suppressed: -1 is negative and 25 lies past the 20
        // logits. All three stay in suppressTokenIndexes, and the warning comes once, from the
        // constructor, not from filterLogits.
        SuppressTokensFilter filter({-1, 5, 25});
        EXPECT_EQ(log.lines(), std::vector<std::string>{"SuppressTokensFilter: ignoring negative ids in suppressTokens; the -1 "
                                                        "sentinel (suppress default non-speech tokens) is not supported"});
        EXPECT_EQ(filter.suppressTokenIndexes.size(), 3u);
        auto logits = textLeaning();
        filter.filterLogits(logits, {1, 2, 3});
        EXPECT_EQ(suppressedIds(*logits), std::set<std::int64_t>{5});
        EXPECT_EQ(log.lines().size(), 1u);
    }

    // The 3 is the token count at which sampling starts. With exactly three tokens, whitespace
    // token 2 and end token 10 are barred, so the first sampled token can't be either; with a
    // fourth token the filter does nothing.
    SuppressBlankFilter blank(smallSpecialTokens(), 3);
    auto first = textLeaning();
    blank.filterLogits(first, {11, 13, 15});
    EXPECT_EQ(suppressedIds(*first), (std::set<std::int64_t>{2, 10}));
    auto later = textLeaning();
    blank.filterLogits(later, {11, 13, 15, 4});
    EXPECT_TRUE(suppressedIds(*later).empty());

    LanguageLogitsFilter languages({5, 6}, vocabulary, 0);
    EXPECT_EQ(languages.nonLanguageTokenIndexes.size(), 18u);
    EXPECT_EQ(languages.nonLanguageTokenIndexes.front(), (std::vector<std::int64_t>{0, 0, 0}));
    auto all = textLeaning();
    languages.filterLogits(all, {11});
    EXPECT_EQ(suppressedIds(*all), unite(idRange(0, 5), idRange(7, vocabulary)));
    LanguageLogitsFilter notYet({5, 6}, vocabulary, 2);
    auto early = textLeaning();
    notYet.filterLogits(early, {11});
    EXPECT_TRUE(suppressedIds(*early).empty());
}

TEST(LogitsFilters, TimestampRulesFollowTheGrammarOfPairs) {
    const SpecialTokens special = smallSpecialTokens();
    const std::int64_t N = vocabulary;
    const std::set<std::int64_t> noTimestamps{12};
    struct Case {
        const char* name;
        bool multilingual;
        std::int64_t sampleBegin;
        std::vector<std::int64_t> tokens;
        std::set<std::int64_t> suppressed;
    };
    // The last four cases follow one segment. After {11, 16} every timestamp is barred, so text
    // comes next. After text 3, ids 15 and 16 are barred: the closing timestamp must be later than
    // the opening one. After 18, text 0 to 9 and timestamps 15 to 17 are barred, so 18 may repeat
    // or the end token may come. After the second 18 all timestamps are barred again and text can
    // follow.
    const std::vector<Case> cases{
        {"multilingual, effective start 3", true, 3, {11, 5, 13}, noTimestamps},
        {"multilingual, start after the task token", true, 1, {11, 13}, noTimestamps},
        {"multilingual, no task token yet", true, 1, {11}, {}},
        {"previous context hides the task token", true, 3, {16, 1, 2, 11, 5, 13}, {}},
        {"one timestamp sampled", false, 1, {11, T + 1}, unite(noTimestamps, idRange(T, N))},
        {"timestamp then text", false, 1, {11, T + 1, 3}, unite(noTimestamps, idRange(T, T + 2))},
        {"text then timestamp", false, 1, {11, T + 1, 3, T + 3},
         unite(unite(noTimestamps, idRange(0, special.endToken)), idRange(T, T + 3))},
        {"a pair closes", false, 1, {11, T + 1, 3, T + 3, T + 3}, unite(noTimestamps, idRange(T, N))},
    };
    for (const auto& c : cases) {
        TimestampRulesFilter filter(special, c.sampleBegin, 50, c.multilingual);
        auto logits = textLeaning();
        EXPECT_EQ(filter.filterLogits(logits, c.tokens), logits);
        EXPECT_EQ(suppressedIds(*logits), c.suppressed) << c.name;
    }

    // Timestamps that together outweigh the best text token force a timestamp.
    TimestampRulesFilter english(special, 1, std::nullopt, false);
    // Five timestamps at 0 add up to ln 5, about 1.61, against 0 for the best text token, so
    // everything below T is barred, ids 0 to 14.
    auto even = logitsOf(std::vector<float>(vocabulary, 0.0f));
    english.filterLogits(even, {11});
    EXPECT_EQ(suppressedIds(*even), unite(noTimestamps, idRange(0, T)));
}

TEST(LogitsFilters, TimestampMassTestNearEquality) {
    // Five timestamps at 0: their log-sum-exp is ln 5 = 1.60944. The best text logit, stored in
    // float16, lands just below (1.609375) or just above (1.610352) it.
    const auto massWins = [](float text) {
        std::vector<float> values(vocabulary, negativeInfinity);
        values[3] = text;
        for (std::int64_t id = T; id < vocabulary; ++id) values[static_cast<std::size_t>(id)] = 0.0f;
        return TimestampRulesFilter::timestampsOutweighText(*logitsOf(values), T);
    };
    // The two inputs are neighbouring float16 values, 1648/1024 and 1649/1024, with ln 5 between
    // them. The first lies only about 0.00006 below ln 5, so a sum that came out 0.0001 too low
    // would already flip this result.
    EXPECT_TRUE(massWins(1.609375f));
    EXPECT_FALSE(massWins(1.6103516f));

    // Every timestamp suppressed: negative infinity never wins, and no text is suppressed.
    std::vector<float> values(vocabulary, 1.0f);
    for (std::int64_t id = T; id < vocabulary; ++id) values[static_cast<std::size_t>(id)] = negativeInfinity;
    EXPECT_FALSE(TimestampRulesFilter::timestampsOutweighText(*logitsOf(values), T));
    values[4] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(TimestampRulesFilter::timestampsOutweighText(*logitsOf(values), T));

    testing::LoggedLines log(quorbel::Logging::LogLevel::error);
    EXPECT_FALSE(TimestampRulesFilter::timestampsOutweighText(*logitsOf(std::vector<float>(5, 0.0f)), T));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Cannot create `logSumExpInputDescriptor`"});
}

GreedyTokenSampler::RandomSource scripted(std::vector<double> draws) {
    // The position sits behind a shared pointer so that copies of the returned function continue
    // the same sequence. Draws repeat from the start when used up; the list must not be empty, as
    // the index is taken modulo its size.
    auto next = std::make_shared<std::size_t>(0);
    return [draws = std::move(draws), next] { return draws[(*next)++ % draws.size()]; };
}

DecodingOptions withTopK(std::int64_t k) {
    DecodingOptions options;
    options.topK = k;
    return options;
}

TEST(TokenSamplers, GreedyAndTopKChoices) {
    const std::vector<float> values{0.0f, 2.0f, 1.0f, -1.0f};
    const auto logits = logitsOf(values);
    double normaliser = 0;
    for (float v : values) normaliser += std::exp(v);

    GreedyTokenSampler greedy(Float16{}, 3, withTopK(5));
    const auto first = greedy.update({7}, *logits, {-0.5f});
    EXPECT_EQ(first.tokens, (std::vector<std::int64_t>{7, 1}));
    ASSERT_EQ(first.logProbs.size(), 2u);
    EXPECT_EQ(first.logProbs[0], -0.5f);
    EXPECT_NEAR(first.logProbs[1], 2.0 - std::log(normaliser), 1e-5);
    EXPECT_FALSE(first.completed);
    EXPECT_EQ(greedy.update({7}, *logits, {-0.5f}), first);

    // k = 1 at temperature 0.5: the most probable token, scored by the softmax of logits × 2.
    GreedyTokenSampler topOne(Float16::fromFloat(0.5f), 3, withTopK(1), scripted({0.99}));
    // Dividing by 0.5 doubles each logit, so token 1 scores 4 - ln 63.1, about -0.15. With k = 1
    // the draw of 0.99 has no other candidate to reach.
    double scaled = 0;
    for (float v : values) scaled += std::exp(2 * v);
    const auto best = topOne.update({}, *logits, {});
    EXPECT_EQ(best.tokens, std::vector<std::int64_t>{1});
    EXPECT_NEAR(best.logProbs[0], 4.0 - std::log(scaled), 1e-5);

    // Top 3 at temperature 1, by a seeded source: the running sum of the sorted probabilities
    // (token 1, 2, 0) first passes r × their sum.
    const std::vector<std::pair<double, std::int64_t>> draws{{0.0, 1}, {0.60, 1}, {0.80, 2}, {0.999, 0}};
    // The probabilities of tokens 1, 2 and 0 are about 0.644, 0.237 and 0.087, together 0.968. A
    // draw of 0.80 gives 0.774, past 0.644 but below the running sum 0.881, so token 2 is chosen.
    // The reported log-probability still divides by the sum over all four logits, not just the
    // three candidates.
    for (const auto& [draw, token] : draws) {
        GreedyTokenSampler sampler(Float16::fromFloat(1.0f), 3, withTopK(3), scripted({draw}));
        const auto result = sampler.update({}, *logits, {});
        EXPECT_EQ(result.tokens.back(), token) << draw;
        EXPECT_NEAR(result.logProbs.back(), values[static_cast<std::size_t>(token)] - std::log(normaliser), 1e-5);
    }

    // One finite logit: chosen at any temperature with log-probability 0; the end token completes.
    const auto single = logitsOf({negativeInfinity, negativeInfinity, negativeInfinity, 4.0f});
    // At 0.7 the top 2 include a token of probability zero, which the draw must not pick. The
    // remaining token has probability 1, so its log is exactly 0 and needs no tolerance.
    for (float temperature : {0.0f, 0.7f}) {
        GreedyTokenSampler sampler(Float16::fromFloat(temperature), 3, withTopK(2), scripted({0.5}));
        const auto result = sampler.update({1}, *single, {0});
        EXPECT_EQ(result.tokens.back(), 3);
        EXPECT_EQ(result.logProbs.back(), 0.0f);
        EXPECT_TRUE(result.completed);
    }
}

TEST(TokenSamplers, FinalizeAndThePlaceholder) {
    GreedyTokenSampler sampler(Float16{}, 9, DecodingOptions{});
    EXPECT_EQ(sampler.finalize({1, 9}, {-1, -2}), (SamplingResult{{1, 9}, {-1, -2}, true}));
    // A sequence without the end token gets it appended with log-probability 0, which leaves the
    // sum of the log-probabilities unchanged. One that already ends with it, as above, is returned
    // as it is.
    EXPECT_EQ(sampler.finalize({}, {}), (SamplingResult{{9}, {0}, true}));
    EXPECT_EQ(sampler.finalize({4}, {-3}), (SamplingResult{{4, 9}, {-3, 0}, true}));

    // No finite logit: the step ends the sequence instead of inventing a token.
    testing::LoggedLines log(quorbel::Logging::LogLevel::error);
    // The end token 9 is appended although the array has only 4 logits: it comes from the
    // sampler's constructor argument, not from a choice among the logits. The event is logged as
    // one error.
    const auto dead = logitsOf(std::vector<float>(4, negativeInfinity));
    EXPECT_EQ(sampler.update({4}, *dead, {-3}), (SamplingResult{{4, 9}, {-3, 0}, true}));
    EXPECT_EQ(log.lines().size(), 1u);

    try {
        // Beam size 2 and patience 0.4 multiply to 0.8, less than one whole candidate, and the
        // constructor refuses the pair; 5 and 1.0 below yield 5 candidates.
        BeamSearchTokenSampler(2, 9, 0.4f);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid beam size 2 or patience 0.4");
    }
    BeamSearchTokenSampler beam(5, 9, 1.0f);
    EXPECT_EQ(beam.maxCandidates, 5);
    EXPECT_THROW(beam.update({}, *dead, {}), std::logic_error);
    EXPECT_THROW(beam.finalize({}, {}), std::logic_error);
}

} // namespace
} // namespace ostrivox
