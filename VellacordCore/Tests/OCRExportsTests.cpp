// The OCR export formats made from pages built in code: plain text, Markdown, the page index,
// JSON read back by the page decoder, and Word documents unzipped and parsed by libxml2.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "VellacordCore/OCR/OCRExports.hpp"
#include "VellacordCore/Tests/WordTestSupport.hpp"

namespace vellacord {
namespace {

// Builds small pages in memory and compares each export with its exact expected text, or reads it
// back where the format has a parser. Lines default to a confidence of 0.9, so a test sets one
// only where the threshold, the mean or the round trip depends on it. The expected strings fix
// every blank line and trailing space, so a change in an exporter's spacing shows up here.
OCRLine ocrLine(std::string text, float confidence = 0.9f) { return OCRLine{std::move(text), confidence, 0.1, 0.1, 0.5, 0.05}; }

OCRPage ocrPage(std::string source, std::int64_t number, std::vector<OCRLine> lines) {
    return OCRPage{std::move(source), number, 100, 200, std::move(lines)};
}

TEST(OCRExportsTest, FormatsHaveTheirRawValuesInOrder) {
    std::vector<std::string> names;
    for (OCRFormat format : OCRFormats::allCases) {
        names.emplace_back(rawValue(format));
        // Each name must lead back to its own format, and the lookup is exact: "PDF" in capitals
        // is not found.
        EXPECT_EQ(fromRawValue<OCRFormat>(names.back()), format);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"txt", "md", "json", "csv", "docx", "pdf"}));
    EXPECT_FALSE(fromRawValue<OCRFormat>("PDF"));
    EXPECT_FALSE(fromRawValue<OCRFormat>("html"));
}

TEST(OCRExportsTest, PlainText) {
    EXPECT_EQ(OCRExports::text({}), "\n");
    EXPECT_EQ(OCRExports::text({ocrPage("scan.png", 1, {ocrLine("First line"), ocrLine("Second line")})}),
              "[scan.png, page 1]\nFirst line\nSecond line\n");
    // A page without lines keeps its heading and an empty body. One blank line separates it from
    // the page before.
    EXPECT_EQ(OCRExports::text({ocrPage("a.pdf", 1, {ocrLine("one")}), ocrPage("a.pdf", 2, {})}), "[a.pdf, page 1]\none\n\n[a.pdf, page 2]\n\n");
}

TEST(OCRExportsTest, Markdown) {
    struct Case {
        const char* name;
        std::vector<OCRPage> pages;
        std::string title;
        float lowConfidence;
        std::string expected;
    };
    // The two spaces after "Hello" are a Markdown line break. The note appears only below the
    // threshold, so 0.5 against 0.5 gives none, and 0.876 is cut to 87% instead of rounded to 88%.
    // Page headings belong to a source with several page numbers: doc.pdf has pages 1 and 2, while
    // the two scan.png inputs are both page 1 and get none.
    const std::vector<Case> cases = {
        {"a single page at exactly the threshold has no heading and no note",
         {ocrPage("scan.png", 1, {ocrLine("Hello", 0.5f), ocrLine("World", 0.5f)})},
         "scan.png",
         0.5f,
         "# scan.png\n\n## scan.png\n\nHello  \nWorld\n"},
        {"pages of a PDF get page headings, the image after it none",
         {ocrPage("doc.pdf", 1, {ocrLine("p1")}), ocrPage("doc.pdf", 2, {ocrLine("p2")}), ocrPage("photo.jpg", 1, {ocrLine("img")})},
         "Batch",
         0.5f,
         "# Batch\n\n## doc.pdf\n\n### Page 1\n\np1\n\n### Page 2\n\np2\n\n## photo.jpg\n\nimg\n"},
        {"two inputs of one name in a row share a heading",
         {ocrPage("scan.png", 1, {ocrLine("a")}), ocrPage("scan.png", 1, {ocrLine("b")})},
         "Batch",
         0.5f,
         "# Batch\n\n## scan.png\n\na\n\nb\n"},
        {"a low page carries the truncated percentage",
         {ocrPage("low.png", 1, {ocrLine("blurry", 0.876f)})},
         "T",
         0.9f,
         "# T\n\n## low.png\n\n> Low confidence (87%). Check this page against the image.\n\nblurry\n"},
        {"a title of spaces and no pages leaves a lone number sign", {}, "   ", 0.5f, "#\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(OCRExports::markdown(c.pages, c.title, c.lowConfidence), c.expected) << c.name;
}

TEST(OCRExportsTest, PageIndex) {
    const std::string header = "file,page,words,characters,mean_confidence,needs_check,first_line\n";
    EXPECT_EQ(OCRExports::csvIndex({}, 0.5f), header);

    std::string longLine;
    // 79 letters and then "é" make 80 characters but 81 bytes, so cutting by bytes would split the
    // last character.
    for (int index = 0; index < 79; ++index) longLine += 'x';
    longLine += "é and more";  // the 80th character is two bytes long
    struct Case {
        const char* name;
        OCRPage page;
        float lowConfidence;
        std::string row;
    };
    // In the first row 12 + 0 + 4 characters and two line feeds make 18. The empty line's 0.2 does
    // not pull the mean down: it stays 0.88, where a plain average of the three would be 0.65. A
    // page without lines needs a check even at a threshold of 0. The long line counts in full, 79
    // + 10 characters, though only 80 are shown. The apostrophe is added after counting, so
    // "+SUM(A1)" stays at 8, and before quoting, so "-1,5" has it inside the quotes.
    const std::vector<Case> cases = {
        {"words, characters with the line feed, confidence",
         ocrPage("scan.png", 1, {ocrLine("Hello  world", 0.876f), ocrLine("", 0.2f), ocrLine("solo", 0.876f)}),
         0.5f,
         "scan.png,1,3,18,0.88,no,Hello  world\n"},
        {"no lines", ocrPage("blank.png", 3, {}), 0.0f, "blank.png,3,0,0,0.00,yes,\n"},
        {"a comma and a quote are quoted", ocrPage("a,b.png", 1, {ocrLine("He said \"hi\", then left", 0.4f)}), 0.5f,
         "\"a,b.png\",1,5,23,0.40,yes,\"He said \"\"hi\"\", then left\"\n"},
        {"a long first line is cut at 80 characters", ocrPage("long.png", 1, {ocrLine(longLine)}), 0.5f,
         "long.png,1,3," + std::to_string(79 + 10) + ",0.90,no," + longLine.substr(0, 81) + "\n"},
        {"a carriage return is quoted", ocrPage("cr\r.png", 1, {ocrLine("x")}), 0.5f, "\"cr\r.png\",1,1,1,0.90,no,x\n"},
        {"formulas are defused", ocrPage("=cmd.png", 1, {ocrLine("+SUM(A1)", 0.9f)}), 0.5f, "'=cmd.png,1,1,8,0.90,no,'+SUM(A1)\n"},
        {"a leading minus, at sign or tab too", ocrPage("@x.png", 1, {ocrLine("-1,5")}), 0.5f, "'@x.png,1,1,4,0.90,no,\"'-1,5\"\n"},
        {"a leading tab", ocrPage("t.png", 1, {ocrLine("\tindent")}), 0.5f, "t.png,1,1,7,0.90,no,'\tindent\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(OCRExports::csvIndex({c.page}, c.lowConfidence), header + c.row) << c.name;
}

TEST(OCRExportsTest, JsonReadsBackAsThePages) {
    EXPECT_EQ(nlohmann::json::parse(OCRExports::json({})), nlohmann::json::array());
    const std::vector<OCRPage> pages = {ocrPage("a.pdf", 1, {ocrLine("one", 0.75f)}), ocrPage("a.pdf", 2, {})};
    const std::string text = OCRExports::json(pages);
    const auto array = nlohmann::json::parse(text);
    ASSERT_EQ(array.size(), 2u);
    // 0.75 has an exact binary form, so the confidence compares equal after its trip through
    // decimal text.
    EXPECT_EQ(OCRPage::fromJson(array[0]), pages[0]);
    EXPECT_EQ(OCRPage::fromJson(array[1]), pages[1]);
    // Pretty-printed with sorted keys.
    EXPECT_LT(text.find("\"lines\""), text.find("\"pageNumber\""));
    // Array elements are indented by two spaces.
    EXPECT_NE(text.find("\n  {"), std::string::npos);
}

TEST(OCRExportsTest, WordDocumentHasTitleHeadingsAndLines) {
    // The title and lines contain "&" and "<", which must be escaped in the XML and come back
    // unchanged when it is parsed.
    const Bytes docx = OCRExports::docx({ocrPage("scan.png", 1, {ocrLine("First <line>"), ocrLine(""), ocrLine("Third & last")}),
                                         ocrPage("scan.png", 2, {})},
                                        "Scans & more");
    // An empty line keeps its own paragraph, and a page without lines gets one empty paragraph
    // after its heading.
    EXPECT_EQ(testing::wordParagraphs(docx),
              (std::vector<std::string>{"Scans & more", "scan.png, page 1", "First <line>", "", "Third & last", "scan.png, page 2", ""}));
    const std::string document = testing::entryData(testing::readZip(docx), "word/document.xml");
    // Paragraph text alone would not show the formatting, so the raw markup is searched. Word
    // measures w:sz in half points, which makes 28 a 14 point heading.
    EXPECT_NE(document.find("<w:b/><w:color w:val=\"5b3e8f\"/><w:sz w:val=\"28\"/></w:rPr><w:t xml:space=\"preserve\">scan.png, page 1"),
              std::string::npos);
}

} // namespace
} // namespace vellacord
