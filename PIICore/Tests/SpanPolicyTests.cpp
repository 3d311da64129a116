#include "PIICore/SpanPolicy.hpp"

#include <gtest/gtest.h>

namespace pii {
namespace {

Span span(int start, int end, PiiLabel label, double score, SpanSource source, std::string text = "") {
    return Span{start, end, label, score, source, std::move(text)};
}

TEST(ScanText, FormatCharactersAreSetAsideAndMappedBack) {
    const ScanText plain(u"plain text");
    EXPECT_TRUE(plain.isIdentity);
    EXPECT_EQ(plain.text, u"plain text");
    EXPECT_EQ(plain.projectToRaw(2, 5), (TextRange{2, 5}));
    EXPECT_EQ(plain.projectToRaw(5, 5), std::nullopt);

    const ScanText zeroWidth(u"a\u200Bb");
    EXPECT_FALSE(zeroWidth.isIdentity);
    EXPECT_EQ(zeroWidth.text, u"ab");
    EXPECT_EQ(zeroWidth.rawStart, (std::vector<int>{0, 2}));
    EXPECT_EQ(zeroWidth.rawEnd, (std::vector<int>{1, 3}));
    EXPECT_EQ(zeroWidth.projectToRaw(0, 2), (TextRange{0, 3}));
    EXPECT_EQ(zeroWidth.projectToRaw(1, 2), (TextRange{2, 3}));
    EXPECT_EQ(zeroWidth.projectToRaw(0, 3), std::nullopt);
    EXPECT_EQ(zeroWidth.projectToRaw(-1, 1), std::nullopt);

    // Both units of a surrogate pair carry the pair's range; soft hyphen and BOM go too.
    const ScanText astral(u"\uFEFF\U0001F600\u00ADx");
    EXPECT_EQ(astral.text, u"\U0001F600x");
    EXPECT_EQ(astral.rawStart, (std::vector<int>{1, 1, 4}));
    EXPECT_EQ(astral.rawEnd, (std::vector<int>{3, 3, 5}));

    // ASCII and other characters side by side keep their own offsets.
    const ScanText mixed(u"ab\u00ADc\u00E9d");
    EXPECT_FALSE(mixed.isIdentity);
    EXPECT_EQ(mixed.text, u"abc\u00E9d");
    EXPECT_EQ(mixed.rawStart, (std::vector<int>{0, 1, 3, 4, 5}));
    EXPECT_EQ(mixed.rawEnd, (std::vector<int>{1, 2, 4, 5, 6}));

    const ScanText empty(u"");
    EXPECT_TRUE(empty.isIdentity);
    EXPECT_TRUE(empty.rawStart.empty());
}

TEST(Premask, SentinelsReplaceRuleHitsAndModelSpansMapBack) {
    const std::u16string raw = u"SSN 123-45-6789 ok";
    const auto map = premask(raw, {span(4, 15, PiiLabel::ssn, 1, SpanSource::heuristic, "123-45-6789")});
    EXPECT_EQ(map.masked, u"SSN [SSN] ok");
    for (int i = 4; i < 9; ++i) {
        EXPECT_EQ(map.rawStart[static_cast<size_t>(i)], 4);
        EXPECT_EQ(map.rawEnd[static_cast<size_t>(i)], 15);
    }
    EXPECT_EQ(map.rawStart[10], 16);

    struct Case {
        int start, end;
        std::optional<TextRange> expected;
    };
    for (const Case& c : {Case{4, 9, TextRange{4, 15}}, Case{5, 8, TextRange{4, 15}}, Case{3, 4, TextRange{3, 4}},
                          Case{0, 12, TextRange{0, 18}}, Case{2, 2, std::nullopt}, Case{10, 13, std::nullopt}}) {
        const auto projected =
            projectMaskedSpan(span(c.start, c.end, PiiLabel::givenName, 0.8, SpanSource::ner, "?"), raw, map);
        ASSERT_EQ(projected.has_value(), c.expected.has_value()) << c.start << ".." << c.end;
        if (!projected) continue;
        EXPECT_EQ((TextRange{projected->start, projected->end}), *c.expected);
        EXPECT_EQ(projected->label, PiiLabel::givenName);
        EXPECT_EQ(projected->score, 0.8);
        EXPECT_EQ(projected->source, SpanSource::ner);
    }
    EXPECT_EQ(projectMaskedSpan(span(5, 8, PiiLabel::ssn, 1, SpanSource::ner), raw, map)->text, "123-45-6789");
}

TEST(Premask, OverlappingRuleHitsAreMaskedOnce) {
    const auto map = premask(u"abcdefghijklmnop", {span(2, 8, PiiLabel::url, 1, SpanSource::heuristic),
                                                   span(5, 12, PiiLabel::email, 1, SpanSource::heuristic)});
    EXPECT_EQ(map.masked, u"ab[EMAIL]mnop");
    EXPECT_EQ(map.rawStart[2], 2);
    EXPECT_EQ(map.rawEnd[2], 12);
    EXPECT_EQ(sentinel(PiiLabel::creditCard), "[CREDIT_CARD]");
}

TEST(MergeSpans, ChoosesByScoreLengthAndSource) {
    using S = SpanSource;
    using L = PiiLabel;
    struct Case {
        const char* name;
        std::vector<Span> input;
        std::vector<Span> expected;
    };
    const std::vector<Case> cases{
        {"EqualSpansRuleFirst",
         {span(0, 5, L::ssn, 1, S::heuristic, "a"), span(0, 5, L::ssn, 1, S::ner, "a")},
         {span(0, 5, L::ssn, 1, S::heuristic, "a")}},
        {"EqualSpansModelFirst",
         {span(0, 5, L::ssn, 1, S::ner, "a"), span(0, 5, L::ssn, 1, S::heuristic, "a")},
         {span(0, 5, L::ssn, 1, S::heuristic, "a")}},
        {"LongerWinsOnEqualScores",
         {span(8, 25, L::url, 1, S::heuristic, "inner"), span(0, 30, L::url, 1, S::heuristic, "outer")},
         {span(0, 30, L::url, 1, S::heuristic, "outer")}},
        {"RightOverhangKeepsTheUnion",
         {span(0, 10, L::givenName, 0.6, S::ner, "first"), span(5, 20, L::surname, 0.9, S::ner, "second")},
         {span(0, 20, L::surname, 0.9, S::ner, "second")}},
        {"NestedHigherScoreReplacesTheOuterRange",
         {span(0, 20, L::streetName, 0.5, S::ner, "outer"), span(5, 10, L::city, 0.9, S::ner, "inner")},
         {span(5, 10, L::city, 0.9, S::ner, "inner")}},
        {"TouchingSpansStaySeparate",
         {span(5, 10, L::city, 0.9, S::ner), span(0, 5, L::city, 0.9, S::ner)},
         {span(0, 5, L::city, 0.9, S::ner), span(5, 10, L::city, 0.9, S::ner)}},
        {"ChainsCollapse",
         {span(0, 4, L::city, 0.5, S::ner), span(2, 6, L::city, 0.7, S::ner), span(5, 9, L::city, 0.6, S::ner)},
         {span(0, 9, L::city, 0.7, S::ner)}},
    };
    for (const Case& c : cases) EXPECT_EQ(mergeSpans(c.input), c.expected) << c.name;
}

TEST(KeepPolicy, DropsOnlyKeptLabelsAfterMerging) {
    std::vector<Span> spans;
    for (size_t i = 0; i < allPiiLabels.size(); ++i)
        spans.push_back(span(static_cast<int>(i) * 2, static_cast<int>(i) * 2 + 1, allPiiLabels[i], 0.9, SpanSource::ner));
    const auto kept = applyPolicy(spans, defaultKeepLabels());
    EXPECT_EQ(kept.size(), allPiiLabels.size() - 3);
    for (const Span& s : kept) EXPECT_EQ(defaultKeepLabels().count(s.label), 0u);
    EXPECT_EQ(applyPolicy(spans, {}).size(), allPiiLabels.size());
}

TEST(KeepPolicy, LowRiskLinks) {
    struct Case {
        const char* link;
        bool lowRisk;
    };
    for (const Case& c : {
             Case{"https://example.com", true},
             Case{"https://example.com/", true},
             Case{"www.example.org/about/our-team", true},
             Case{"https://example.com/docs/getting_started#install", true},
             Case{"https://user@example.com/", false},
             Case{"https://jane:secret@example.com", false},
             Case{"https://example.com/search?q=jane", false},
             Case{"https://example.com?x", false},
             Case{"https://docs.example.com/d/1aB2cD3eF4gH5iJ6kL7m/edit", false},
             Case{"https://example.com/s/ab_cd-ef123456789012", false},
             Case{"https://example.com/n/12345678901234567890", true},
             Case{"https://example.com/n/abcdefghijklmnopqrstuvwxyz", true},
             Case{"https://example.com/n/a1b2c3d4e5f6g7h8i9j", true}, // 19 characters
         })
        EXPECT_EQ(isLowRiskURL(c.link), c.lowRisk) << c.link;
}

} // namespace
} // namespace pii
