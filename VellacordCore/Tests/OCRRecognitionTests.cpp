// Recognition with the real engine (Tesseract and Debian's English data) on pages drawn at test
// time, and the page loop's paths with page sources and recognisers made in code.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "Platform/Vision/TextRecognizer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRProcessor.hpp"

namespace {

using vellacord::OCRError;
using vellacord::OCRLine;
using vellacord::OCROptions;
using vellacord::OCRPage;
using vellacord::OCRPageSource;
using vellacord::OCRProcessor;

/// A document made in code: blank pages, some of which render to nothing; renders are counted.
class ScriptedPageSource : public OCRPageSource {
public:
    // The base takes its page count from the list before the list is moved into the member; bases
    // are initialised first, so the size is still right. The options passed on are the defaults,
    // since nothing here is rendered to scale.
    ScriptedPageSource(std::filesystem::path url, std::vector<bool> renders, std::shared_ptr<std::atomic<int>> renderCount)
        : OCRPageSource(std::move(url), static_cast<std::int64_t>(renders.size()), OCROptions()), renders_(std::move(renders)),
          renderCount_(std::move(renderCount)) {}

    // The count goes up before the page is looked at, so a page that renders to nothing is counted
    // as well. An index outside the list throws instead of passing for a blank page.
    std::optional<platform::Image> render(std::int64_t index, std::optional<std::int64_t>) const override {
        ++*renderCount_;
        if (!renders_.at(static_cast<std::size_t>(index))) return std::nullopt;
        // 20 pixels of 4 bytes make rows of 80 bytes; 10 rows make the 800 bytes, all 255 for
        // white.
        return platform::Image(20, 10, 80, std::vector<std::uint8_t>(800, 255));
    }

private:
    std::vector<bool> renders_;
    // Shared with the test, which reads the count after the processor has let go of the source.
    std::shared_ptr<std::atomic<int>> renderCount_;
};

// A real processor whose two ends are replaced: documents come from a list of flags and
// recognition returns an empty page. What remains under test is the page loop between them,
// without files or engine.
struct ScriptedRun {
    std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> recognitions = std::make_shared<std::atomic<int>>(0);
    OCRProcessor processor;

    explicit ScriptedRun(std::vector<bool> pages) {
        // The hooks hold their own copies of the shared counters, not a pointer to this struct. A
        // new source is made for each opening but counts into the same number, so renders add up
        // over several calls on one run.
        processor.pageSourceOpener = [pages, renders = renders](const std::filesystem::path& url, const OCROptions&) {
            return std::make_shared<ScriptedPageSource>(url, pages, renders);
        };
        processor.recognizer = [recognitions = recognitions](const platform::Image& image, const std::string& source, std::int64_t number) {
            ++*recognitions;
            return OCRPage{source, number, image.width(), image.height(), {}};
        };
    }
};

// Reduces pages to their numbers, so a failed comparison shows which were skipped or out of order.
std::vector<std::int64_t> pageNumbers(const std::vector<OCRPage>& pages) {
    std::vector<std::int64_t> numbers;
    for (const OCRPage& page : pages) numbers.push_back(page.pageNumber);
    return numbers;
}

TEST(OCRRecognitionTest, ReadsATwoColumnPageInOrderWithBoxesWhereTheWordsWere) {
    testsupport::TemporaryDirectory folder;
    const auto page = folder / "columns.png";
    const std::vector<std::string> left{"Apples ripened early", "in the warm autumn", "of this long year", "and the orchard",
                                        "filled with wasps",    "before the rain",    "came down hard",    "on the old wall"};
    // Left and right lines share their baselines, 55 pixels apart, so reading straight across
    // would be a plausible mistake; the wide space between the columns has to prevent it.
    const std::vector<std::string> right{"Pears stayed green", "until the first", "frost arrived late", "and the farmers",
                                         "picked them all",    "in a single day", "with tired hands",   "at the very end"};
    std::vector<testsupport::DrawnText> texts{{"Annual garden report", 60, 60, 44}};
    // The expected text is the heading, the whole left column, then the whole right one. The loop
    // draws both sides but adds the left alone; the right follows after it.
    std::string expected = "Annual garden report";
    for (std::size_t row = 0; row < left.size(); ++row) {
        texts.push_back({left[row], 60, 200 + 55 * static_cast<int>(row), 32});
        texts.push_back({right[row], 720, 200 + 55 * static_cast<int>(row), 32});
        expected += " " + left[row];
    }
    for (const std::string& line : right) expected += " " + line;
    testsupport::drawTextImage(page, 1400, 700, texts);

    const auto pages = OCRProcessor().recognize(page);
    ASSERT_EQ(pages.size(), 1u);
    const OCRPage& result = pages[0];
    EXPECT_EQ(result.source, "columns.png");
    EXPECT_EQ(result.pageNumber, 1);
    EXPECT_EQ(result.pixelWidth, 1400);
    EXPECT_EQ(result.pixelHeight, 700);
    // Measured 1.0 on Debian's English data; the floor leaves room for a few words.
    EXPECT_GE(testsupport::wordAccuracy(expected, result.text()), 0.85) << result.text();
    // One heading and two columns of eight lines make 17. Fewer would mean that neighbours from
    // both columns were merged into one line. It is an ASSERT because the first line is used next.
    ASSERT_GE(result.lines.size(), 17u);
    // The heading was drawn at the top left: its box starts near x 60/1400 and its top edge near
    // 60 px below the top of the page.
    const OCRLine& heading = result.lines.front();
    // Boxes are fractions of the page with y measured from the bottom, so the top edge is y plus
    // height: 1 − 60/700 is about 0.914. The tolerances amount to 28 pixels in both directions.
    EXPECT_NEAR(heading.x, 60.0 / 1400, 0.02);
    EXPECT_NEAR(heading.y + heading.height, 1 - 60.0 / 700, 0.04);
    EXPECT_GT(result.meanConfidence(), 0.6f);
}

TEST(OCRRecognitionTest, RecognisesEveryPageOfAPdfAndAnUprightPhoto) {
    testsupport::TemporaryDirectory folder;
    const auto pdf = folder.write("minutes.pdf", testsupport::makeTextPdf({
                                                     {612, 792, {{"Minutes of the spring meeting", 72, 700, 24}}},
                                                     {612, 792, {{"Budget approved without changes", 72, 700, 24}}},
                                                 }));
    // At the default 300 dpi a page of 612 by 792 points would be 3300 pixels high. The cap of
    // 1700 brings it down to about 155 dpi, where the 24-point text is still some 50 pixels tall.
    OCROptions options;
    options.maxPixels = 1700; // keeps the test quick; text stays large enough to read
    const auto pages = OCRProcessor(options).recognize(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pageNumbers(pages), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(pages[1].source, "minutes.pdf");
    EXPECT_GE(testsupport::wordAccuracy("Minutes of the spring meeting", pages[0].text()), 0.8) << pages[0].text();
    EXPECT_GE(testsupport::wordAccuracy("Budget approved without changes", pages[1].text()), 0.8) << pages[1].text();

    // A photo stored sideways with its camera orientation reads upright.
    const auto stored = folder / "stored.jpg";
    // The picture is stored a quarter turn counter-clockwise, 200 by 1000 pixels. Orientation 6
    // tells a reader to turn it clockwise for display, which restores 1000 by 200.
    testsupport::drawTextImage(stored, 1000, 200, {{"Turned photographs read upright", 40, 60, 40}}, {"-rotate", "-90"});
    // Opened as binary and read through stream buffer iterators, which do not skip whitespace
    // bytes as formatted reading would.
    std::ifstream in(stored, std::ios::binary);
    const auto photo = folder.write("photo.jpg", testsupport::withExifOrientation(
                                                     std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), 6));
    const auto upright = OCRProcessor().recognize(photo);
    ASSERT_EQ(upright.size(), 1u);
    // The width shows that the orientation was applied: ignoring it would give 200.
    EXPECT_EQ(upright[0].pixelWidth, 1000);
    EXPECT_GE(testsupport::wordAccuracy("Turned photographs read upright", upright[0].text()), 0.75) << upright[0].text();
}

TEST(OCRRecognitionTest, BlankPagesHaveNoLinesAndBlankReadingsAreDropped) {
    testsupport::TemporaryDirectory folder;
    const auto blank = folder / "blank.png";
    testsupport::drawTextImage(blank, 300, 200, {});
    // Pages are rendered by index from 0, while the number given to recognize is the one shown to
    // people. The 4 is passed on into the result unchanged, whichever page was rendered.
    const platform::Image image = OCRProcessor().renderPage(blank, 0);
    const OCRPage page = OCRProcessor().recognize(image, "blank.png", 4);
    EXPECT_EQ(page, (OCRPage{"blank.png", 4, 300, 200, {}}));

    // Spaces, tabs, no-break spaces and ideographic spaces do not make a reading visible, alone or
    // together. A newline does count as visible, and so does any reading with a letter after
    // leading blanks.
    for (const auto& [reading, visible] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"   ", false}, {" \t\u00a0\u3000", false}, {"\n", true}, {" word", true}, {"\u00a0x", true}}) {
        EXPECT_EQ(OCRProcessor::hasVisibleText(reading), visible) << reading;
    }
}

TEST(OCRRecognitionTest, TheRecognizerHookReplacesTheEngine) {
    testsupport::TemporaryDirectory folder;
    const auto png = folder / "any.png";
    testsupport::drawTextImage(png, 300, 100, {{"Ignored", 10, 10}});
    OCRProcessor processor;
    // Out of reading order and with no size: returned exactly as the hook made it.
    const OCRPage hooked{"elsewhere", 9, 0, 0, {OCRLine{"low", 1, 0.1, 0.1, 0.5, 0.02}, OCRLine{"high", 1, 0.1, 0.9, 0.5, 0.02}}};
    // The hook's page is used as it is, both when an image is given and when a file is: no
    // sorting, no correction of source, number or size. Whoever sets it answers for the whole
    // page.
    processor.recognizer = [&](const platform::Image&, const std::string&, std::int64_t) { return hooked; };
    EXPECT_EQ(processor.recognize(processor.renderPage(png, 0), "any.png", 1), hooked);
    EXPECT_EQ(processor.recognize(png), std::vector<OCRPage>{hooked});
}

// Page numbers are positions in the document, not a running count: with page 2 missing, the pages
// handled are 1 and 3, and the returned count is 2.
TEST(OCRRecognitionTest, PagesThatDoNotRenderAreSkippedAndCounted) {
    ScriptedRun threePages({true, false, true});
    std::vector<OCRPage> handled;
    // The path need not exist, because the scripted opener stands in for reading the file; its
    // last part still becomes the source name.
    const auto count = threePages.processor.recognizePages("/scans/report.pdf", [&](const platform::Image&, const OCRPage& page) { handled.push_back(page); });
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pageNumbers(handled), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(handled[0].source, "report.pdf");

    // A document of which no page renders is an error naming its path, not a successful run with a
    // count of 0. The handler must not have been called before that.
    ScriptedRun nonePage({false, false});
    bool called = false;
    try {
        nonePage.processor.recognizePages("/scans/empty.pdf", [&](const platform::Image&, const OCRPage&) { called = true; });
        // Reached when nothing was thrown; without it the test would pass silently. The try block
        // is used because the path inside the error is checked too.
        ADD_FAILURE() << "no error";
    } catch (const OCRError& error) {
        EXPECT_EQ(error.path(), "/scans/empty.pdf");
    }
    EXPECT_FALSE(called);
}

TEST(OCRRecognitionTest, CancellationAndFailuresStopTheLoop) {
    const auto cancelled = std::make_unique<platform::CancellationSource>();
    cancelled->cancel();
    ScriptedRun run({true, true});
    // The token is looked at before the first page is rendered, so a cancelled run does no page
    // work.
    EXPECT_THROW(run.processor.recognize("/scans/two.pdf", cancelled->token()), platform::CancellationError);
    EXPECT_EQ(run.renders->load(), 0);
    // The file is opened first: an unreadable one says so even when cancelled.
    EXPECT_THROW(OCRProcessor().recognize("/nonexistent/scan.png", cancelled->token()), OCRError);

    // Cancelled while page 1 is handled: page 1 is finished, page 2 never rendered.
    const auto midwaySource = std::make_unique<platform::CancellationSource>();
    platform::CancellationSource& midway = *midwaySource;
    int handledPages = 0;
    // Cancelling does not interrupt the handler or undo its page; the loop notices before it
    // starts the next one.
    EXPECT_THROW(run.processor.recognizePages("/scans/two.pdf", [&](const platform::Image&, const OCRPage&) { ++handledPages; midway.cancel(); },
                                              midway.token()),
                 platform::CancellationError);
    EXPECT_EQ(handledPages, 1);
    // The counter is shared with the cancelled run above, which left it at 0, so this 1 is the
    // first page of the second run.
    EXPECT_EQ(run.renders->load(), 1);

    ScriptedRun failing({true, true});
    // An exception from the handler reaches the caller with its own type and ends the loop. Pages
    // are rendered one at a time, as needed, so the second had not been rendered yet.
    EXPECT_THROW(failing.processor.recognizePages("/scans/two.pdf", [](const platform::Image&, const OCRPage&) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    EXPECT_EQ(failing.renders->load(), 1);

    ScriptedRun refusing({true, true});
    // A failure of the recogniser is passed on in the same way, not turned into an unreadable-file
    // error and not treated as a page to skip.
    refusing.processor.recognizer = [](const platform::Image&, const std::string&, std::int64_t) -> OCRPage { throw std::logic_error("engine broke"); };
    EXPECT_THROW(refusing.processor.recognize("/scans/two.pdf"), std::logic_error);
    EXPECT_EQ(refusing.renders->load(), 1);
}

TEST(OCRRecognitionTest, AMissingLanguageNamesItsPackage) {
    testsupport::TemporaryDirectory data;
    // The folder offers English alone, so German is missing even on a machine that has it
    // installed. The real data directory is looked up here, before the variable is pointed
    // elsewhere.
    std::filesystem::create_symlink(platform::tesseractDataDirectory() / "eng.traineddata", data / "eng.traineddata");
    // Declared after the folder and so destroyed before it, while the folder the variable names
    // still exists.
    testsupport::ScopedEnvironment environment;
    environment.set("TESSDATA_PREFIX", data.path().string());
    OCRProcessor processor(OCROptions({"de-DE"}, true, true));
    try {
        processor.recognize(platform::Image(20, 10, 80, std::vector<std::uint8_t>(800, 255)), "x.png", 1);
        ADD_FAILURE() << "no error";
    } catch (const platform::TextRecognitionError& error) {
        // The language tag de-DE has to be translated to the engine's own code, deu, for the
        // message to name the package that a user can install.
        EXPECT_NE(std::string(error.what()).find("tesseract-ocr-deu"), std::string::npos) << error.what();
    }
}

} // namespace
