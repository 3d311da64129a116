// The OCR values: derived page figures, JSON round trips with every key required, the error
// sentence, and the reading order of the recogniser's lines.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/OCR/OCRTypes.hpp"
#include "VellacordCore/OCR/ReadingOrder.hpp"

namespace {

using vellacord::OCRError;
using vellacord::OCRLine;
using vellacord::OCROptions;
using vellacord::OCRPage;
using vellacord::ReadingOrder;

// The box is all zeros because the tests built on this helper look at text, confidence and counts;
// geometry tests use boxLine instead.
OCRLine textLine(std::string text, float confidence = 0.9f) { return OCRLine{std::move(text), confidence, 0, 0, 0, 0}; }
// Coordinates are fractions of the page, with y measured from the bottom, so a larger y stands
// higher on the page. The default height of 0.02 makes the line unit 0.02 in the ordering tests,
// which is the scale their gaps are chosen against.
OCRLine boxLine(std::string text, double x, double y, double width, double height = 0.02) {
    return OCRLine{std::move(text), 1, x, y, width, height};
}
OCRPage pageOf(std::vector<OCRLine> lines) { return OCRPage{"scan.png", 1, 100, 100, std::move(lines)}; }

std::vector<std::string> textsOf(const std::vector<OCRLine>& lines) {
    std::vector<std::string> texts;
    for (const OCRLine& line : lines) texts.push_back(line.text);
    return texts;
}

// The mean confidence is weighted by character count, so a page with no characters has no weight
// to divide by and must give 0 instead of NaN. That holds for a page without lines and for one
// whose single line is empty, whatever confidence that line carries.
TEST(OCRModelTest, PageTextWordsAndMeanConfidence) {
    EXPECT_EQ(pageOf({}).text(), "");
    EXPECT_EQ(pageOf({}).wordCount(), 0);
    EXPECT_EQ(pageOf({}).meanConfidence(), 0.0f);
    EXPECT_EQ(pageOf({textLine("", 0.8f)}).meanConfidence(), 0.0f);
    // Weighted: (10 × 0.9 + 30 × 0.5) / 40 = 0.6. A plain mean of the two lines would give 0.7.
    EXPECT_FLOAT_EQ(pageOf({textLine(std::string(10, 'a'), 0.9f), textLine(std::string(30, 'b'), 0.5f)}).meanConfidence(), 0.6f);
    // Characters are user-perceived: "é" written as e + combining accent weighs one.
    EXPECT_FLOAT_EQ(pageOf({textLine("e\u0301", 1.0f), textLine("ab", 0.4f)}).meanConfidence(), 0.6f);
    // The empty second line still takes its place in the join, hence the trailing newline.
    EXPECT_EQ(pageOf({textLine("x"), textLine("")}).text(), "x\n");

    // Words are separated by the space character alone: a tab or a newline inside a line joins its
    // neighbours into one word, while runs of spaces and spaces at the ends add no empty words.
    const std::vector<std::pair<std::string, std::int64_t>> words{
        {"a  b", 2}, {" a b ", 2}, {"a\tb", 1}, {"a\nb", 1}, {"   ", 0}, {"one two three", 3}};
    for (const auto& [text, count] : words) EXPECT_EQ(pageOf({textLine(text)}).wordCount(), count) << text;
    // Words are counted line by line and summed. Counting over the joined text "a b\nc" would give
    // 2, because a newline does not separate words.
    EXPECT_EQ(pageOf({textLine("a b"), textLine("c")}).wordCount(), 3);
}

// An accented letter equals its base letter plus combining accent, so the spelling of a text in
// Unicode must not make two lines differ, while a missing accent or another confidence does.
TEST(OCRModelTest, EqualityComparesTextsCanonically) {
    EXPECT_EQ(textLine("caf\u00e9"), textLine("cafe\u0301"));
    EXPECT_NE(textLine("cafe"), textLine("caf\u00e9"));
    EXPECT_NE(textLine("a", 0.5f), textLine("a", 0.6f));
    EXPECT_EQ(OCROptions(), OCROptions({}, true, true));
    EXPECT_EQ(OCROptions().pdfDPI, 300);
    EXPECT_EQ(OCROptions().maxPixels, 5000);
}

TEST(OCRModelTest, JsonRoundTripsAndRequiresEveryKey) {
    // The leading space in the heading and the page's non-square size show up trimming or swapped
    // dimensions. Passing through dump and parse also checks that the printed numbers read back to
    // the same values.
    const OCRPage page{"scan 1.pdf", 3, 2550, 3300, {OCRLine{" Heading", 0.75f, 0.1, 0.8, 0.5, 0.02}, textLine("body")}};
    EXPECT_EQ(OCRPage::fromJson(nlohmann::json::parse(page.toJson().dump())), page);
    // Each of the five values differs from its default, so a key that was not written or not read
    // would leave the default behind and break the equality.
    OCROptions options({"en-US", "de-DE"}, false, false);
    options.pdfDPI = 150.5;
    options.maxPixels = 1600;
    const nlohmann::json encoded = options.toJson();
    EXPECT_EQ(OCROptions::fromJson(encoded), options);
    // Ties the encoded object to the five keys of the loop below: a new option fails here until
    // the count, and with it the list, is brought up to date.
    EXPECT_EQ(encoded.size(), 5u);

    for (const std::string key : {"languages", "accurate", "languageCorrection", "pdfDPI", "maxPixels"}) {
        nlohmann::json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(OCROptions::fromJson(missing), platform::JsonError) << key;
    }
    // A number given as a string is refused, not converted.
    nlohmann::json wrongType = encoded;
    wrongType["maxPixels"] = "5000";
    EXPECT_THROW(OCROptions::fromJson(wrongType), platform::JsonError);
    // Unknown keys are ignored, so settings holding an additional key still load.
    nlohmann::json extra = encoded;
    extra["later"] = true;
    EXPECT_EQ(OCROptions::fromJson(extra), options);
    // The strictness reaches into nested lines: one missing box value in the second line rejects
    // the whole page.
    nlohmann::json badLine = page.toJson();
    badLine["lines"][1].erase("height");
    EXPECT_THROW(OCRPage::fromJson(badLine), platform::JsonError);
}

TEST(OCRModelTest, UnreadableErrorNamesThePath) {
    const OCRError error = OCRError::unreadable("/tmp/scan.png");
    EXPECT_EQ(std::string(error.what()), "Cannot read an image or PDF from /tmp/scan.png.");
    EXPECT_EQ(error.kind(), OCRError::Kind::unreadable);
    EXPECT_EQ(error.path(), "/tmp/scan.png");
}

// Sorted, the heights are 0.01, 0.02, 0.03 and 0.04; with an even count the upper of the two
// middle values is taken, so 0.03 and not the average 0.025. Two heights of 0.001 give a median
// below the floor, and 0.005 is returned.
TEST(ReadingOrderTest, LineUnitIsTheUpperMedianWithAFloor) {
    EXPECT_DOUBLE_EQ(ReadingOrder::lineUnit({boxLine("", 0, 0, 0, 0.04), boxLine("", 0, 0, 0, 0.01), boxLine("", 0, 0, 0, 0.03),
                                             boxLine("", 0, 0, 0, 0.02)}),
                     0.03);
    EXPECT_DOUBLE_EQ(ReadingOrder::lineUnit({boxLine("", 0, 0, 0, 0.001), boxLine("", 0, 0, 0, 0.001)}), 0.005);
}

TEST(ReadingOrderTest, OrdersPageGeometries) {
    const std::vector<OCRLine> columns{
        boxLine("R2", 0.55, 0.77, 0.35), boxLine("L1", 0.1, 0.80, 0.35), boxLine("R3", 0.55, 0.74, 0.35),
        boxLine("L3", 0.1, 0.74, 0.35),  boxLine("R1", 0.55, 0.80, 0.35), boxLine("L2", 0.1, 0.77, 0.35),
    };
    // The heading spans x 0.1 to 0.9 and so bridges the gap between the columns. It has to be cut
    // off above them before the left and right sides can be separated.
    std::vector<OCRLine> headed = columns;
    headed.push_back(boxLine("H", 0.1, 0.9, 0.8));
    const auto pairs = [](double gap) {
        // Two pairs, 0.03 apart vertically, each side by side with `gap` between them.
        return std::vector<OCRLine>{boxLine("RB", 0.3 + gap, 0.77, 0.2), boxLine("LT", 0.1, 0.80, 0.2),
                                    boxLine("RT", 0.3 + gap, 0.80, 0.2), boxLine("LB", 0.1, 0.77, 0.2)};
    };
    struct Case {
        const char* name;
        std::vector<OCRLine> lines;
        std::vector<std::string> expected;
    };
    // Inputs are listed out of reading order where order matters. In "words of one line" the right
    // word sits 0.005 higher than the left, so sorting by height alone would put it first; being
    // in one row, the two are ordered by x. Lines with identical boxes must keep their input
    // order.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"single", {boxLine("only", 0.5, 0.5, 0.1)}, {"only"}},
        {"two columns", columns, {"L1", "L2", "L3", "R1", "R2", "R3"}},
        {"heading over columns", headed, {"H", "L1", "L2", "L3", "R1", "R2", "R3"}},
        {"narrow gap reads rows", pairs(0.03), {"LT", "RT", "LB", "RB"}},
        {"wide gap reads columns", pairs(0.04), {"LT", "LB", "RT", "RB"}},
        {"words of one line", {boxLine("right", 0.31, 0.505, 0.2), boxLine("left", 0.1, 0.5, 0.2)}, {"left", "right"}},
        {"identical boxes keep order", {boxLine("first", 0.1, 0.5, 0.2), boxLine("second", 0.1, 0.5, 0.2)}, {"first", "second"}},
    };
    for (const Case& test : cases) EXPECT_EQ(textsOf(ReadingOrder::sort(test.lines)), test.expected) << test.name;
}

// The first line reaches 0.25 and the second starts at 0.5, a gap of exactly 0.25. Asking for that
// gap splits them; asking for a hair more gives no split, reported as an empty optional and not as
// a single group.
TEST(ReadingOrderTest, ThresholdsAreInclusiveForGapsAndExclusiveForRows) {
    // Starts exactly one gap past the reach: a new group. Binary fractions keep the sums exact.
    const auto groups = ReadingOrder::split({boxLine("a", 0.0, 0.5, 0.25), boxLine("b", 0.5, 0.5, 0.25)}, true, 0.25);
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->size(), 2u);
    EXPECT_FALSE(ReadingOrder::split({boxLine("a", 0.0, 0.5, 0.25), boxLine("b", 0.5, 0.5, 0.25)}, true, 0.25 + 1e-9));
    // A centre exactly the tolerance from the row's mean opens a new row (flat lines: the centre
    // is y; the differences below are exact in binary).
    const double unit = 0.5;
    // Taken from the constant itself, so the test follows the boundary if the tolerance is
    // changed.
    const double tolerance = ReadingOrder::rowTolerance * unit;
    // The lower line lies further left, which makes the outcome tell the cases apart: two rows
    // give upper then lower, one shared row is sorted by x and gives lower then upper.
    const auto rows = ReadingOrder::orderRows({boxLine("upper", 0.5, 0.5, 0.1, 0), boxLine("lower", 0.0, 0.5 - tolerance, 0.1, 0)}, unit);
    EXPECT_EQ(textsOf(rows), (std::vector<std::string>{"upper", "lower"}));
    const auto joined = ReadingOrder::orderRows({boxLine("upper", 0.5, 0.5, 0.1, 0), boxLine("lower", 0.0, 0.5 - tolerance + 0.01, 0.1, 0)}, unit);
    EXPECT_EQ(textsOf(joined), (std::vector<std::string>{"lower", "upper"}));
}

} // namespace
