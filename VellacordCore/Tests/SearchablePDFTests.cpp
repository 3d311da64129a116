// Searchable PDF pages: their size from the image, each line's invisible text placed in its box
// (read back with pdftotext -bbox), and the writer's life.

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/PDF/PdfDocument.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/OCR/SearchablePDF.hpp"

namespace vellacord {
namespace {

// Checks searchable PDF output at three levels. The first test calls the placement arithmetic
// directly on a 720 by 360 point page, including its limits for tiny boxes. The second writes a
// real page, opens it for its media box, then has pdftotext report where each word landed. OCR
// boxes are fractions of the page measured from the bottom left, while pdftotext measures from the
// top left, so the vertical axis is flipped before comparing. The last covers a document with no
// pages and a target that cannot be written.
platform::Image whitePage(int width, int height) {
    return platform::Image(width, height, static_cast<std::size_t>(width) * 4,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255));
}

struct WordBox {
    std::string word;
    double xMin, yMin, xMax, yMax;
};

/// The words pdftotext finds on the first page, with their boxes (from the page's top left).
std::vector<WordBox> wordBoxes(const std::filesystem::path& pdf) {
    // The final "-" sends the result to standard output. A failed run is noted with EXPECT because
    // ASSERT macros return without a value and cannot be used in a function that returns one.
    const auto result = testsupport::runCommand({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"});
    EXPECT_TRUE(result.succeeded()) << result.summary();
    static const std::regex pattern(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<WordBox> boxes;
    // The iterator points into result.standardOutput, so result must stay alive for the whole
    // loop. Group 5 is the word and comes first in WordBox; groups 1 to 4 follow in field order.
    for (std::sregex_iterator match(result.standardOutput.begin(), result.standardOutput.end(), pattern), end; match != end; ++match)
        boxes.push_back({(*match)[5], std::stod((*match)[1]), std::stod((*match)[2]), std::stod((*match)[3]), std::stod((*match)[4])});
    return boxes;
}

TEST(SearchablePDFTest, TextLinesFillTheirBoxes) {
    const OCRLine line{"Measured words", 0.9f, 0.1, 0.2, 0.5, 0.05};
    const platform::PdfTextLine placed = SearchablePDF::textLine(line, 720, 360);
    // The box is 0.05 * 360 = 18 points high and the font takes 0.8 of that, 14.4. The baseline
    // sits 3.6 points above the box's lower edge: 0.2 * 360 + 3.6 = 75.6.
    EXPECT_DOUBLE_EQ(placed.fontSize, 14.4);
    EXPECT_DOUBLE_EQ(placed.x, 72);
    EXPECT_DOUBLE_EQ(placed.y, 75.6);
    EXPECT_NEAR(placed.horizontalScale * platform::PdfWriter::helveticaWidth(line.text, 14.4), 360, 1e-9);

    struct Case {
        const char* name;
        OCRLine line;
        double fontSize;
        double scale;
    };
    // First case: the box is 1.8 points high, which would give 1.44, so the 2-point floor applies;
    // two letters cannot fill 360 points, so the scale stops at 10. Second case: the box is 0.72
    // points wide, so the scale stops at 0.1.
    const std::vector<Case> cases = {
        {"a box under 2.5 points gets a 2-point font", {"ab", 1, 0, 0, 0.5, 0.005}, 2, 10},
        {"a very narrow box is narrowed at most ten times", {"a long line of text", 1, 0, 0, 0.001, 0.05}, 14.4, 0.1},
    };
    for (const Case& c : cases) {
        const auto text = SearchablePDF::textLine(c.line, 720, 360);
        EXPECT_DOUBLE_EQ(text.fontSize, c.fontSize) << c.name;
        EXPECT_DOUBLE_EQ(text.horizontalScale, c.scale) << c.name;
    }
}

TEST(SearchablePDFTest, SearchingFindsEachWordInsideItsBox) {
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "page.pdf";
    const OCRPage page{"page.png", 1, 2000, 1000,
                       {OCRLine{"Alpha beta gamma", 0.9f, 0.1, 0.2, 0.5, 0.05}, OCRLine{"", 0.9f, 0.1, 0.5, 0.5, 0.05},
                        OCRLine{"Delta epsilon", 0.8f, 0.55, 0.7, 0.3, 0.04}}};
    SearchablePDF::write({{whitePage(2000, 1000), page}}, path);

    const auto document = platform::PdfDocument::open(path);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->mediaBox(0), (platform::PdfBox{0, 0, 720, 360}));

    const auto words = wordBoxes(path);
    // Three words from the first line and two from the third; the empty line between them must add
    // nothing.
    ASSERT_EQ(words.size(), 5u);
    std::map<std::string, WordBox> found;
    for (const WordBox& word : words) found.emplace(word.word, word);
    const std::map<std::string, std::size_t> lineOf = {{"Alpha", 0}, {"beta", 0}, {"gamma", 0}, {"Delta", 2}, {"epsilon", 2}};
    for (const auto& [text, lineIndex] : lineOf) {
        ASSERT_TRUE(found.contains(text)) << text;
        const WordBox& word = found.at(text);
        const OCRLine& line = page.lines[lineIndex];
        // The box in points from the top of the page.
        const double left = line.x * 720, right = (line.x + line.width) * 720;
        // For the first line this gives 270 to 288 points from the top. Only the middle of each
        // word is held to that range, so a reported word box may be taller than the line's box.
        const double top = 360 - (line.y + line.height) * 360, bottom = 360 - line.y * 360;
        EXPECT_GE(word.xMin, left - 0.5) << word.word;
        EXPECT_LE(word.xMax, right + 0.5) << word.word;
        const double middle = (word.yMin + word.yMax) / 2;
        EXPECT_GT(middle, top) << word.word;
        EXPECT_LT(middle, bottom) << word.word;
    }
    // Each line spans its box from edge to edge.
    EXPECT_NEAR(found.at("Alpha").xMin, 72, 0.5);
    EXPECT_NEAR(found.at("gamma").xMax, 432, 0.5);
    EXPECT_NEAR(found.at("Delta").xMin, 0.55 * 720, 0.5);
    EXPECT_NEAR(found.at("epsilon").xMax, 0.85 * 720, 0.5);
}

TEST(SearchablePDFTest, AnEmptyListWritesADocumentWithoutPages) {
    testsupport::TemporaryDirectory folder;
    SearchablePDF::write({}, folder / "empty.pdf");
    const auto document = platform::PdfDocument::open(folder / "empty.pdf");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 0);
    // The parent folder does not exist, and the writer must report that rather than create it.
    EXPECT_THROW(SearchablePDF::write({}, folder / "missing" / "x.pdf"), platform::FileError);
}

} // namespace
} // namespace vellacord
