/*
 * Pins down how repairSpans cleans up labelled spans: it drops or promotes weak ones, grows names
 * over short neighbours, joins spans of one label and sorts the result. Each test builds its input
 * with `over`, which turns a piece of text into a span with the right offsets, and most compare
 * label and text pairs through `repaired`. The last test checks the two character predicates for
 * gaps and initials on their own. Scores are chosen around the minimum of 0.4 that most calls use.
 */
#include "PIICore/SpanRepair/SpanRepair.hpp"

#include <gtest/gtest.h>

#include "PIICore/Utf16.hpp"

namespace pii {
namespace {

using L = PiiLabel;

// A model span over the first occurrence of `piece` in `text`.
Span over(const std::u16string& text, const std::u16string& piece, L label, double score, size_t from = 0) {
    // Offsets count UTF-16 units, so they index `text` directly, while the span's own text is
    // stored as UTF-8. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    const size_t at = text.find(piece, from);
    EXPECT_NE(at, std::u16string::npos);
    return Span{static_cast<int>(at), static_cast<int>(at + piece.size()), label, score, SpanSource::ner, toUtf8(piece)};
}

using Result = std::vector<std::pair<L, std::string>>;

// Reduces the repaired spans to label and text, so score and source are left to the tests that
// call repairSpans directly.
Result repaired(const std::u16string& text, const std::vector<Span>& spans, double minScore = 0.4) {
    Result out;
    for (const Span& s : repairSpans(text, spans, minScore)) {
        // A span that was grown or joined must carry the text of its new range, not the text it
        // came in with.
        EXPECT_EQ(s.text, substringUtf8(text, s.start, s.end));
        out.emplace_back(s.label, s.text);
    }
    return out;
}

TEST(SpanRepair, WeakSpansArePromotedOnlyNextToAStrongSpanOfTheirLabel) {
    const std::u16string text = u"Smith-Jones said";
    // With a minimum of 0.4, the 0.3 span is too weak alone, but only a hyphen parts it from a 0.9
    // span of the same label. The two become one span that keeps the 0.9.
    const auto spans = repairSpans(text, {over(text, u"Smith", L::surname, 0.9), over(text, u"Jones", L::surname, 0.3)}, 0.4);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "Smith-Jones");
    EXPECT_EQ(spans[0].score, 0.9);
    EXPECT_EQ(spans[0].source, SpanSource::ner);

    // Here the word "met" lies between the spans, so the 0.3 one gets no support and is dropped.
    const std::u16string apart = u"Smith met Jones";
    EXPECT_EQ(repaired(apart, {over(apart, u"Smith", L::surname, 0.9), over(apart, u"Jones", L::surname, 0.3)}),
              (Result{{L::surname, "Smith"}}));
    // The weak span touches the strong one but has another label, so it is not promoted. The
    // lower-case "j" also keeps "Smith" from growing over the hyphen.
    const std::u16string lower = u"Smith-jones said";
    EXPECT_EQ(repaired(lower, {over(lower, u"Smith", L::surname, 0.9), over(lower, u"jones", L::city, 0.3)}),
              (Result{{L::surname, "Smith"}}));
    EXPECT_EQ(repaired(text, {over(text, u"Jones", L::surname, 0.3)}), Result{});
    // Below the floor nothing survives, whatever the minimum score.
    EXPECT_EQ(repaired(text, {over(text, u"Smith", L::surname, 0.14)}, 0.1), Result{});
}

TEST(SpanRepair, NamesGrowOverAdjacentInitials) {
    struct Case {
        std::u16string text;
        std::u16string name;
        L label;
        std::string expected;
    };
    // Growth works in both directions but is limited to short capitalised words: "Anne" with four
    // letters is taken whole and "Annette" with seven is not. Going forward a longer word is cut,
    // so "Smithers" adds just "Smit". A period is crossed after an initial, as in "J.", but not
    // after "Mr" or "John", and a trailing period stays outside the span. The city row shows that
    // labels other than names do not grow.
    for (const Case& c : {
             Case{u"then J. Smith left", u"Smith", L::surname, "J. Smith"},
             Case{u"then Mr. Smith left", u"Smith", L::surname, "Smith"},
             Case{u"then Anne Smith left", u"Smith", L::surname, "Anne Smith"},
             Case{u"then Annette Smith left", u"Smith", L::surname, "Smith"},
             Case{u"ask O'Neil", u"Neil", L::surname, "O'Neil"},
             Case{u"John Li came", u"John", L::givenName, "John Li"},
             Case{u"John li came", u"John", L::givenName, "John"},
             Case{u"John Smithers came", u"John", L::givenName, "John Smit"},
             Case{u"John J. came", u"John", L::givenName, "John J"},
             Case{u"John. Li came", u"John", L::givenName, "John"},
             Case{u"in J. Paris", u"Paris", L::city, "Paris"},
         }) {
        const std::u16string& t = c.text;
        EXPECT_EQ(repaired(t, {over(t, c.name, c.label, 0.9)}), (Result{{c.label, c.expected}})) << toUtf8(t);
    }
}

TEST(SpanRepair, ExtensionStopsAtNeighbouringSpansOfAnyLabel) {
    const std::u16string text = u"John Li";
    // Alone, "John" would grow to "John Li", as in the cases above. A span already covering "Li"
    // stops it, even though the labels differ.
    EXPECT_EQ(repaired(text, {over(text, u"John", L::givenName, 0.9), over(text, u"Li", L::surname, 0.9)}),
              (Result{{L::givenName, "John"}, {L::surname, "Li"}}));
    const std::u16string city = u"Ann Bo Paris";
    // "Ann" takes in the free word "Bo" and ends before the city. The spans are passed in reverse
    // order, so the result must not depend on input order.
    EXPECT_EQ(repaired(city, {over(city, u"Paris", L::city, 0.9), over(city, u"Ann", L::givenName, 0.9)}),
              (Result{{L::givenName, "Ann Bo"}, {L::city, "Paris"}}));
}

TEST(SpanRepair, NeighboursJoinOnlyAcrossJoinerGaps) {
    const std::u16string comma = u"Paris, Texas";
    EXPECT_EQ(repaired(comma, {over(comma, u"Paris", L::city, 0.9), over(comma, u"Texas", L::city, 0.8)}),
              (Result{{L::city, "Paris"}, {L::city, "Texas"}}));
    const std::u16string blank = u"New York";
    // The parts score 0.8 and 0.9 and are given right to left; the joined span covers both and
    // takes the higher score.
    const auto joined = repairSpans(blank, {over(blank, u"York", L::city, 0.8), over(blank, u"New", L::city, 0.9)}, 0.4);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].text, "New York");
    EXPECT_EQ(joined[0].score, 0.9);

    // A period joins only after an initial.
    const std::u16string company = u"Co. Smith";
    // The letter before the period is the "o" of "Co", which is no lone capital, so the gap ". "
    // does not join.
    EXPECT_EQ(repaired(company, {over(company, u"Co", L::surname, 0.9), over(company, u"Smith", L::surname, 0.9)}),
              (Result{{L::surname, "Co"}, {L::surname, "Smith"}}));
    const std::u16string initial = u"J. Smith";
    EXPECT_EQ(repaired(initial, {over(initial, u"J", L::surname, 0.9), over(initial, u"Smith", L::surname, 0.9)}),
              (Result{{L::surname, "J. Smith"}}));
}

TEST(SpanRepair, OutputIsSortedByRange) {
    const std::u16string text = u"Paris, Lyon, Nice";
    // Commas keep the three cities from joining, so the order of the ranges is all that can
    // change. The size is asserted first because the lines after it index into the vector.
    const auto spans = repairSpans(
        text, {over(text, u"Nice", L::city, 0.9), over(text, u"Paris", L::city, 0.9), over(text, u"Lyon", L::city, 0.9)}, 0.4);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].text, "Paris");
    EXPECT_EQ(spans[1].text, "Lyon");
    EXPECT_EQ(spans[2].text, "Nice");
}

TEST(SpanRepair, JoinersAndLoneCapitals) {
    // An empty gap counts as a joiner, so touching spans can merge, and a gap may mix several
    // joiners. The plain hyphen joins while the en dash U+2013 does not.
    for (const std::u16string gap : {u"", u" ", u"-", u".", u"'", u"\u2019", u" .\u00A0\t"}) EXPECT_TRUE(isJoinerGap(gap));
    for (const std::u16string gap : {u",", u" ,", u"a", u"\u2013", u"_"}) EXPECT_FALSE(isJoinerGap(gap));

    // The second argument is an index into the text. A capital qualifies when no letter touches
    // it: "B" in "aB" fails because of the "a" before it. Indexes outside the text, such as 1 or
    // -1 for "J", must give false.
    EXPECT_TRUE(isLoneCapital(u"J. Smith", 0));
    EXPECT_TRUE(isLoneCapital(u"x J", 2));
    EXPECT_FALSE(isLoneCapital(u"Co", 1));
    EXPECT_FALSE(isLoneCapital(u"aB", 1));
    EXPECT_FALSE(isLoneCapital(u"j", 0));
    EXPECT_FALSE(isLoneCapital(u"J", 1));
    EXPECT_FALSE(isLoneCapital(u"J", -1));
}

} // namespace
} // namespace pii
