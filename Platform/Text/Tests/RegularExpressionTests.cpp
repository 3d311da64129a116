/*
 * Exercises a regular expression class with ICU syntax: matching, capture groups, searches limited
 * to a range, escaping, replacement by template, error reports, a time limit, and use from several
 * threads. A subject is first converted to a Utf16Text, an expression or its Scanner searches it,
 * and the ranges that come back are UTF-16 offsets used to cut text out of that same subject.
 * Failures surface either as an empty result from make or as a RegularExpressionError.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "Platform/Text/RegularExpression.hpp"

using platform::RegularExpression;
using platform::RegularExpressionError;
using platform::Utf16Range;
using platform::Utf16Text;

namespace {

// Match ranges are offsets into the converted subject, so one Utf16Text serves both for the search
// and for slicing. No match gives an empty vector.
std::vector<std::string> matchedTexts(const RegularExpression& expression, const std::string& subject) {
    const Utf16Text text(subject);
    std::vector<std::string> found;
    for (const auto& match : expression.matches(text)) found.push_back(text.substring(match.range()));
    return found;
}

} // namespace

TEST(RegularExpression, IcuSyntaxWithPropertyClassesLookBehindAndInlineOptions) {
    struct Case {
        const char* pattern;
        bool caseInsensitive;
        const char* subject;
        std::vector<std::string> expected;
    };
    // In the second row "5 main Road" drops out because [A-Z] stays case-sensitive, although the
    // inline group would accept "Road". In the first, "Anna" fails on the letter after "ann" and
    // "Joanne" on the letter before it.
    const std::vector<Case> cases = {
        // A phrase that must not stand inside a longer word, in any script.
        {R"((?<![\p{L}\p{M}\p{N}_])ann(?![\p{L}\p{M}\p{N}_]))", true, "Ann, Anna, Joanne, ANN and Ännie ann", {"Ann", "ANN", "ann"}},
        // Case-sensitive except for an inline group.
        {R"(\b\d{1,6}[A-Za-z]?\s+[A-Z]\w+\s+(?i:street|road)\b)", false, "221B Baker STREET, 5 main Road, 7 Elm road",
         {"221B Baker STREET", "7 Elm road"}},
        // \w and \b are Unicode-aware.
        {R"(\b\w+ë\w*\b)", false, "Zoë and Noël", {"Zoë", "Noël"}},
    };
    for (const auto& c : cases) {
        const RegularExpression expression(c.pattern, {.caseInsensitive = c.caseInsensitive});
        EXPECT_EQ(matchedTexts(expression, c.subject), c.expected) << c.pattern;
    }
}

TEST(RegularExpression, RangesAreUtf16OffsetsAndMissingGroupsAreAbsent) {
    // The alternatives number their groups in one sequence: "card" is group 1, "visa" group 2 and
    // the digits group 3. With the whole match as range 0 that makes four ranges.
    const RegularExpression expression(R"((card)|(visa)\s+(\d{4}))", {.caseInsensitive = true});
    const Utf16Text text("😀 é VISA 4242");
    const auto matches = expression.matches(text);
    ASSERT_EQ(matches.size(), 1u);
    const auto& match = matches[0];
    EXPECT_EQ(match.numberOfRanges(), 4u);
    // The emoji takes two UTF-16 units and the space, é and space one each, so the match starts at
    // 5; counted in bytes it would start at 8.
    EXPECT_EQ(match.range(), (Utf16Range{5, 9}));
    // A group in the alternative that was not taken has no range at all, which differs from a
    // group that matched empty text.
    EXPECT_FALSE(match.rangeAt(1).has_value());
    EXPECT_EQ(match.rangeAt(2), (Utf16Range{5, 4}));
    EXPECT_EQ(text.substring(*match.rangeAt(3)), "4242");
    // An index past the last group is answered like an unused group, with no range.
    EXPECT_FALSE(match.rangeAt(9).has_value());
    EXPECT_EQ(expression.numberOfCaptureGroups(), 3u);
}

TEST(RegularExpression, SearchWithinARangeStillSeesTheContextAround) {
    const RegularExpression expression(R"((?<![a-z])cat(?![a-z]))", {.caseInsensitive = true});
    const Utf16Text text("bobcat cat tomcat cat");
    // The range starts inside "bobcat": the look-behind sees the "b" before it and refuses.
    EXPECT_EQ(expression.numberOfMatches(text, Utf16Range{3, 18}), 2u);
    // Units 3 to 20 are searched. The "cat" at 7 and the one at 18 count; the one inside "tomcat"
    // follows a letter and does not.
    EXPECT_EQ(expression.firstMatch(text, Utf16Range{3, 18})->range(), (Utf16Range{7, 3}));
    // Units 0 to 5 hold just "bobcat", so nothing is left to find.
    EXPECT_FALSE(expression.firstMatch(text, Utf16Range{0, 6}).has_value());
    // A range that starts beyond the 21 units of the text counts zero matches instead of failing.
    EXPECT_EQ(expression.numberOfMatches(text, Utf16Range{100, 5}), 0u);
}

TEST(RegularExpression, EmptyMatchesAdvanceAndEveryMatchIsFound) {
    // On "axxb" the four matches are an empty one at 0, "xx" at 1, an empty one at 3 before the b,
    // and an empty one at 4, the end of the text.
    const RegularExpression expression("x*");
    // Empty matches between characters do not stall the search.
    EXPECT_EQ(expression.matches("axxb").size(), 4u);
}

TEST(RegularExpression, EscapedPatternMatchesItselfLiterally) {
    // Mixes pattern metacharacters with a slash, a hash, quotes, spaces and a non-ASCII letter.
    // The subject puts other text on both sides, so the escaped pattern must also work in the
    // middle of a string.
    const std::string tricky = R"(a.b*c+d?(e)[f]{g}^h$i|j\k/l-m#n o'p"q Zoë)";
    const RegularExpression expression(RegularExpression::escapedPattern(tricky));
    EXPECT_EQ(matchedTexts(expression, "xx " + tricky + " yy"), std::vector<std::string>{tricky});
    EXPECT_TRUE(expression.matches("a_b*c").empty());
}

TEST(RegularExpression, InvalidPatternsAreReported) {
    // ICU needs a look-behind of bounded length, so (?<=a+) is refused along with the unclosed
    // group, the reversed class range and the repeat whose minimum 2 exceeds its maximum 1.
    for (const char* pattern : {"(unclosed", "[z-a]", "a{2,1}", "(?<=a+)b"}) {
        EXPECT_FALSE(RegularExpression::make(pattern).has_value()) << pattern;
    }
    // The constructor throws where make returns an empty result, and the error carries the kind,
    // the pattern as given and a readable message.
    try {
        RegularExpression expression("(unclosed");
        FAIL() << "no error";
    } catch (const RegularExpressionError& error) {
        EXPECT_EQ(error.kind(), RegularExpressionError::Kind::invalidPattern);
        EXPECT_EQ(error.pattern(), "(unclosed");
        EXPECT_NE(std::string(error.what()).find("The regular expression \"(unclosed\" is not valid"), std::string::npos);
    }
}

TEST(RegularExpression, OneCompiledExpressionServesSeveralThreadsAtOnce) {
    const RegularExpression expression(R"((?<![\p{L}\p{N}_])anna(?![\p{L}\p{N}_]))", {.caseInsensitive = true});
    std::string subject;
    // Each repetition holds two matches, "Anna" and "ANNA", since "Joanne" does not contain the
    // word. 500 repetitions give 1000 matches, and five rounds give the 5000 each thread must
    // count.
    for (int i = 0; i < 500; ++i) subject += "Anna met Joanne and ANNA. ";
    const Utf16Text text(subject);
    // One slot per thread, sized before any thread starts, so that no two threads write the same
    // element and the vector does not reallocate under them.
    std::vector<std::size_t> counts(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // other locals are captured by reference, which holds because the threads are joined
        // before those locals go out of scope.
        threads.emplace_back([&, t] {
            const RegularExpression copy = expression;  // copies share the compiled pattern
            for (int round = 0; round < 5; ++round) counts[t] += copy.numberOfMatches(text);
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto count : counts) EXPECT_EQ(count, 5u * 1000u);
}

TEST(RegularExpression, ReplacesMatchesByTemplate) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* replacement;
        const char* result;
    };
    // In a template $1 and $2 insert groups and $0 the whole match. A backslash makes the next
    // character literal, so the second row yields the text "$1" and the third turns two
    // backslashes into one. Text without a match comes back unchanged.
    const std::vector<Case> cases = {
        {R"((\w+)@(\w+))", "mail anna@host now", "$2 at $1", "mail host at anna now"},
        {R"(\s+)", "a  b\tc", "\\$1", "a$1b$1c"},
        {R"(x)", "axbx", "\\\\", "a\\b\\"},
        {R"(\p{N}+)", "\u00e9t\u00e9 2024 \U0001F600 7", "<$0>", "\u00e9t\u00e9 <2024> \U0001F600 <7>"},
        {R"(z)", "abc", "y", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegularExpression(c.pattern).stringByReplacingMatches(c.text, c.replacement), c.result) << c.pattern;
    // The pattern has just one group, and a template naming group 2 throws instead of inserting
    // nothing.
    EXPECT_THROW(RegularExpression("(a)").stringByReplacingMatches("a", "$2"), RegularExpressionError);
    // An escaped template stands for itself.
    for (const std::string literal : {"$1 costs \\$0", "\\", "$", "plain \u00e9"})
        EXPECT_EQ(RegularExpression("(x)").stringByReplacingMatches("axb", RegularExpression::escapedTemplate(literal)),
                  "a" + literal + "b")
            << literal;
}

TEST(RegularExpression, ARunawayMatchEndsWithTheTimeLimitError) {
    // The final b keeps $ from matching after the letters, so the nested repeats try exponentially
    // many ways to divide the 64 a's before they could give up.
    const std::string subject = std::string(64, 'a') + "b";
    const RegularExpression runaway("(a+)+$", {.timeLimit = 20});
    try {
        (void)runaway.matches(subject);
        FAIL() << "the match ran to its end";
    } catch (const RegularExpressionError& error) {
        EXPECT_EQ(error.kind(), RegularExpressionError::Kind::timeLimitExceeded);
        EXPECT_STREQ(error.what(), "The regular expression \"(a+)+$\" ran past its time limit.");
    }
    // The limit belongs to the expression, so a scanner or a replacement that uses it throws as
    // well.
    const Utf16Text text(subject);
    RegularExpression::Scanner scanner(runaway, text);
    EXPECT_THROW(scanner.find(0), RegularExpressionError);
    EXPECT_THROW(runaway.stringByReplacingMatches(subject, "x"), RegularExpressionError);
    // A pattern that finishes well within the limit is unaffected.
    EXPECT_EQ(RegularExpression("a+b", {.timeLimit = 20}).matches(subject).size(), 1u);
}

TEST(RegularExpression, ScannerFindsFromAnyPositionWithLookBehindIntact) {
    const RegularExpression expression(R"((?<=a)b|c)");
    const Utf16Text text("abcab");
    RegularExpression::Scanner scanner(expression, text);
    struct Case {
        std::size_t from;
        std::optional<Utf16Range> match;
    };
    // The text has b at 1 and 4 and c at 2. Starting at 1 still finds the b there, because the
    // look-behind sees the a before the start, and it repeats the result of the search from 0, so
    // a search does not resume after the previous match. At the end of the text, 5, and beyond it,
    // nothing is found.
    for (const Case c : {Case{0, Utf16Range{1, 1}}, Case{1, Utf16Range{1, 1}}, Case{2, Utf16Range{2, 1}},
                         Case{4, Utf16Range{4, 1}}, Case{5, std::nullopt}, Case{9, std::nullopt}}) {
        const auto found = scanner.find(c.from);
        EXPECT_EQ(found ? std::optional<Utf16Range>(found->range()) : std::nullopt, c.match) << c.from;
    }
}
