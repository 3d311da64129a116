// Identifier replacement on recognised pages with the real detector: names found by the name
// tagger, and phrases marked for removal where a case needs a finding at an exact place.

#include <gtest/gtest.h>

#include "VellacordCore/OCR/OCRRedaction.hpp"

namespace vellacord {
namespace {

// Only the text and y differ between lines, so a changed confidence or box value in the output
// shows up in a plain comparison.
OCRLine boxedLine(std::string text, double y) { return OCRLine{std::move(text), 0.8f, 0.1, y, 0.7, 0.04}; }

std::vector<std::string> lineTexts(const OCRPage& page) {
    std::vector<std::string> texts;
    for (const OCRLine& line : page.lines) texts.push_back(line.text);
    return texts;
}

TEST(OCRRedactionTest, ANameBecomesItsCodeAndTheLineKeepsItsBox) {
    const Redactor redactor(IdentifierKinds::defaults(), Detection::both);
    RedactionKey key;
    // The double space, the comma and the trailing space are deliberate: words are rejoined with
    // single spaces, and the comma touching the name stays outside the code.
    const OCRPage page{"letter.png", 1, 1000, 800, {boxedLine("Call  John Smith, today ", 0.6)}};
    DetectionReport report;
    const OCRPage redacted = OCRRedaction::redact(page, redactor, key, report);
    ASSERT_EQ(redacted.lines.size(), 1u);
    EXPECT_EQ(redacted.lines[0].text, "Call [PERSON 1], today");
    EXPECT_EQ(key.codes.size(), 1u);
    // Asking the key again for the same name returns the code it already gave, not a second one.
    EXPECT_EQ(key.code("John Smith", IdentifierKind::person), "[PERSON 1]");
    EXPECT_TRUE(report.ran(IdentifierDetector::nameTagger));
    // Only the text changed.
    OCRLine expected = page.lines[0];
    // Copying the input line and swapping in the new text lets one comparison cover the remaining
    // fields together.
    expected.text = redacted.lines[0].text;
    EXPECT_EQ(redacted.lines[0], expected);
    EXPECT_EQ(redacted.source, page.source);
    EXPECT_EQ(redacted.pixelWidth, 1000);

    // The same name on another page, with the same key, keeps its code.
    const OCRPage later = OCRRedaction::redact(OCRPage{"letter.png", 2, 1000, 800, {boxedLine("John Smith replied.", 0.5)}}, redactor, key);
    EXPECT_EQ(later.lines[0].text, "[PERSON 1] replied.");
    EXPECT_EQ(key.codes.size(), 1u);
}

TEST(OCRRedactionTest, FindingsAcrossLinesPunctuationAndEmptyLines) {
    // No identifier kinds are chosen here, so the findings come from the three marked phrases.
    const Redactor redactor({}, Detection::apple, {},
                            {{"Anna Berg", IdentifierKind::person}, {"Oslo", IdentifierKind::place}, {"Pia Holm", IdentifierKind::person}});
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a single word ending in a full stop keeps it", {"We met in Oslo."}, {"We met in [PLACE 1]."}},
        {"a title line stays, the name line becomes the code", {"Dr.", "Anna Berg"}, {"Dr.", "[PERSON 1]"}},
        {"a name over two lines stays on the first", {"ask Anna", "Berg today"}, {"ask [PERSON 1]", "today"}},
        {"a line whose words all go stays empty", {"with Pia", "Holm", "done"}, {"with [PERSON 2]", "", "done"}},
        {"lines without findings are single-spaced", {"  many   spaces  ", "", "   "}, {"many spaces", "", ""}},
    };
    // One key serves all the cases, so their order matters: Anna Berg becomes [PERSON 1] in the
    // second case and keeps it in the third, which makes Pia Holm [PERSON 2] in the fourth.
    RedactionKey key;
    for (const Case& c : cases) {
        OCRPage page{"scan.png", 1, 10, 10, {}};
        double y = 0.9;
        for (const std::string& text : c.lines) page.lines.push_back(boxedLine(text, y -= 0.1));
        const OCRPage redacted = OCRRedaction::redact(page, redactor, key);
        EXPECT_EQ(lineTexts(redacted), c.expected) << c.name;
        // Lines are paired by index, which works because an emptied line still holds its place.
        for (std::size_t index = 0; index < page.lines.size(); ++index) EXPECT_EQ(redacted.lines[index].y, page.lines[index].y) << c.name;
    }
    // Oslo, Anna Berg and Pia Holm. Numbers run separately for each kind, while the key counts
    // them together.
    EXPECT_EQ(key.codes.size(), 3u);

    // No words: the detector sees nothing and reports that nothing ran.
    DetectionReport report;
    EXPECT_TRUE(OCRRedaction::redact(OCRPage{"blank.png", 1, 10, 10, {}}, redactor, key, report).lines.empty());
    EXPECT_TRUE(report.detectorsRun.empty());
}

} // namespace
} // namespace vellacord
