// The batch OCR window offscreen, over a model of the test's own whose files are read by a
// scripted recogniser: the line frame and the colours as pure functions, the sidebar following the
// workflow, the results pane (counts, page picker, line fields and the frame on the preview), a
// file drop routed by the ring service, and the window registered with the application.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Views/OCR/OCRPagePreview.hpp"
#include "VellacordApp/Views/OCR/OCRResultsPane.hpp"
#include "VellacordApp/Views/OCR/OCRSidebar.hpp"
#include "VellacordApp/Views/OCR/OCRViewFormat.hpp"
#include "VellacordApp/Views/OCR/OCRWindow.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"
#include "Screenshots.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

// ----- Pure functions -----

TEST(OCRViewFormatTest, TheFrameTurnsTheBoxIntoViewCoordinates) {
    // The box is given as fractions of the page with y measured up from the bottom, while the view
    // counts down from the top. Here the centre is (0.1 + 0.25) * 400 = 140 across and (1 - 0.85)
    // * 600 = 90 down.
    const QRectF frame = ocrview::lineFrame(OCRLine{"x", 1, 0.1, 0.8, 0.5, 0.1}, 400, 600);
    EXPECT_DOUBLE_EQ(frame.width(), 200);
    EXPECT_DOUBLE_EQ(frame.height(), 60);
    EXPECT_DOUBLE_EQ(frame.center().x(), 140);
    EXPECT_DOUBLE_EQ(frame.center().y(), 90);
    // A line 2% of a 200-point image high is framed 6 points high, not 4, around the same centre.
    const QRectF thin = ocrview::lineFrame(OCRLine{"x", 1, 0, 0.49, 1, 0.02}, 300, 200);
    // 0.02 * 200 is 4, so the least height of 6 applies, whereas the 60 points above stay as they
    // are. The box's middle is at 0.49 + 0.01 = 0.5, which puts the centre at 100.
    EXPECT_DOUBLE_EQ(thin.height(), 6);
    EXPECT_DOUBLE_EQ(thin.center().y(), 100);
}

TEST(OCRViewFormatTest, ColoursCountsAndLanguages) {
    // One sample of each colour serves as the reference below, so the cases test where the bands
    // begin and not the exact shades.
    const QColor green = ocrview::confidenceColor(1, 0.5f);
    const QColor yellow = ocrview::confidenceColor(0.6f, 0.5f);
    const QColor orange = ocrview::confidenceColor(0, 0.5f);
    EXPECT_NE(green, yellow);
    EXPECT_NE(yellow, orange);
    struct Case {
        float confidence;
        float threshold;
        QColor colour;
    };
    // Green starts at 0.8 whatever the threshold: 0.85 is green even with a threshold of 0.9.
    // Below 0.8, a value that reaches the threshold is yellow and anything lower is orange, so
    // both limits belong to the better band.
    for (const Case& c : {Case{0.8f, 0.5f, green}, Case{0.79f, 0.5f, yellow}, Case{0.5f, 0.5f, yellow}, Case{0.49f, 0.5f, orange},
                          Case{0.85f, 0.9f, green}, Case{0.75f, 0.9f, orange}})
        EXPECT_EQ(ocrview::confidenceColor(c.confidence, c.threshold), c.colour) << c.confidence << " / " << c.threshold;

    // A file without pages has a mean of 0 and must not lead to a division by zero.
    OCRFileResult result;
    EXPECT_EQ(ocrview::fileMean(result), 0.0f);
    // The first page averages 1 and the page without lines counts as 0, so the mean is (1 + 0) / 2
    // = 0.5. Averaging over lines would give 1.
    result.pages = {OCRPage{"a", 1, 1, 1, {OCRLine{"aaaa", 1.0f, 0, 0, 1, 1}}}, OCRPage{"a", 2, 1, 1, {}}};
    EXPECT_FLOAT_EQ(ocrview::fileMean(result), 0.5f) << "every page weighs the same";
    // Pins the default locale so that the texts do not depend on the computer's language. The
    // setting holds for the whole process.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(ocrview::countsText(1, 3), QStringLiteral("1 files, 3 pages"));
    EXPECT_EQ(ocrview::percentText(0.873), QStringLiteral("87%"));

    // Commas and spaces separate, and empty pieces are dropped. A tab does not separate, and
    // neither case nor repeats are tidied: "EN en en" stays three entries.
    const std::vector<std::pair<QString, std::vector<std::string>>> languages = {
        {"en-US, fr-FR", {"en-US", "fr-FR"}}, {"en-US,,fr-FR", {"en-US", "fr-FR"}}, {"en-US, fr-FR ", {"en-US", "fr-FR"}},
        {"", {}},  {"de\tDE", {"de\tDE"}}, {"EN en en", {"EN", "en", "en"}}};
    for (const auto& [text, expected] : languages) EXPECT_EQ(ocrLanguagesFromText(text), expected) << text.toStdString();
}

// ----- The window over a scripted model -----

/// A document of blank pages; its file holds "pages:lines" (how many pages, how many lines each).
class BlankScan : public OCRPageSource {
public:
    BlankScan(fs::path url, std::int64_t pages) : OCRPageSource(std::move(url), pages, OCROptions()) {}
    // Ignores which page and size are asked for and returns the same white image each time: 200 by
    // 300 pixels, with 800 bytes a row at 4 bytes a pixel.
    std::optional<platform::Image> render(std::int64_t, std::optional<std::int64_t>) const override {
        return platform::Image(200, 300, 800, std::vector<std::uint8_t>(800 * 300, 255));
    }
};

// Runs the batch window over an OCRModel of its own, apart from the shell's model. A test calls
// scan() to create files, opens the window and starts the run; the page count is then read from
// the file itself and the line count from sourceTexts().
class OCRWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        OCRModelSeams seams;
        // A fixed answer keeps the run from depending on the power and heat state of the computer.
        seams.policy = [] { return PowerPolicy{false, platform::ThermalState::nominal, 64'000'000'000ull}; };
        seams.pageSourceOpener = [](const fs::path& url, const OCROptions&) -> std::shared_ptr<OCRPageSource> {
            // Takes the number before the colon, so "3:4" opens as three pages.
            const std::string text = platform::readFileContents(url);
            return std::make_shared<BlankScan>(url, std::stoi(text.substr(0, text.find(':'))));
        };
        // Lines carry the confidences 0.9, 0.79, 0.5 and 0.49 in turn.
        seams.recognizer = [](const platform::Image& image, const std::string& source, std::int64_t page) {
            const fs::path file = source;
            OCRPage result{source, page, image.width(), image.height(), {}};
            // The lookup throws for a name that did not go through scan(), so files meant to be
            // read have to be made there. The number after the colon is the line count, the same
            // for each page of the file.
            const std::string text = sourceTexts().at(source);
            const int lines = std::stoi(text.substr(text.find(':') + 1));
            const float confidences[4] = {0.9f, 0.79f, 0.5f, 0.49f};
            // Each line sits 0.1 lower than the one before, starting at 0.85 from the bottom. Up
            // to nine lines stay on the page; a tenth would start at -0.05.
            for (int index = 0; index < lines; ++index)
                result.lines.push_back(OCRLine{"Line " + std::to_string(index + 1) + " of page " + std::to_string(page),
                                               confidences[index % 4], 0.1, 0.85 - 0.1 * index, 0.6, 0.05});
            return result;
        };
        // Made after the base class has set up, because it needs the main queue from there.
        ocr = OCRModel::make(std::move(seams), mainQueue);
    }
    // The order matters: the window refers to the model, so it goes first, then the model, and the
    // shell's own parts last.
    void TearDown() override {
        window.reset();
        ocr.reset();
        ShellTest::TearDown();
    }

    /// The file texts by name, read by the recogniser (which sees only the name).
    static std::map<std::string, std::string>& sourceTexts() {
        // Shared by the tests in this process and never emptied. Scanning the same name again
        // replaces its text.
        static std::map<std::string, std::string> texts;
        return texts;
    }
    // Records the text under the bare file name and writes the same text to disk, because the
    // opener reads the file while the recogniser looks up the name.
    fs::path scan(const std::string& name, const std::string& pagesAndLines) {
        sourceTexts()[name] = pagesAndLines;
        return folder.write("in/" + name, pagesAndLines);
    }
    void openWindow() {
        OCRWindow::Services services;
        // Dropped files go through the ring service, together with the shell's model, and not
        // straight into the OCR model.
        services.plainDrop = [this](const std::vector<fs::path>& files) { RingService::handlePlainDrop(*model, files); };
        window = std::make_unique<OCRWindow>(*ocr, std::move(services));
        // The unique_ptr owns the window. If closing it also deleted it, the later reset would
        // delete it a second time.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
    }
    // Starts a run and keeps the event loop going until it ends or two minutes pass. A failed wait
    // ends only this helper, not the test that called it.
    void runToEnd() {
        ocr->run();
        ASSERT_TRUE(processEventsUntil([&] { return !ocr->running(); }, std::chrono::seconds(120)));
    }

    testsupport::TemporaryDirectory folder{"vellacord-ocr-window"};
    std::shared_ptr<OCRModel> ocr;
    std::unique_ptr<OCRWindow> window;
};

TEST_F(OCRWindowTest, TheSidebarWritesIntoTheWorkflow) {
    openWindow();
    OCRSidebar& sidebar = *window->sidebar();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Batch OCR"));
    EXPECT_EQ(window->size(), QSize(1240, 780));
    EXPECT_TRUE(sidebar.dropZone()->isVisible());
    EXPECT_FALSE(sidebar.runButton()->isEnabled());
    // The count arrives later than the other labels, so it needs a wait even when it is zero.
    ASSERT_TRUE(processEventsUntil([&] { return sidebar.fileCountLabel()->text() == QStringLiteral("0 files"); }));
    EXPECT_EQ(window->placeholderTitle()->text(), QStringLiteral("Set up a batch on the left"));
    ASSERT_EQ(sidebar.savedMenu()->actions().size(), 1);
    EXPECT_EQ(sidebar.savedMenu()->actions()[0]->text(), QStringLiteral("No saved workflows"));
    EXPECT_FALSE(sidebar.savedMenu()->actions()[0]->isEnabled());

    scan("a.png", "1:2");
    scan("b.png", "1:2");
    // A path that does not exist is still listed as an input, so the user can see and remove it,
    // but it adds nothing to the count: the two files both come from the folder.
    ocr->addInputs({folder / "in", folder / "missing"});
    EXPECT_FALSE(sidebar.dropZone()->isVisible());
    EXPECT_TRUE(sidebar.runButton()->isEnabled());
    ASSERT_EQ(sidebar.removeButtons().size(), 2u);
    EXPECT_EQ(sidebar.removeButtons()[1]->accessibleName(), QStringLiteral("Remove missing"));
    ASSERT_TRUE(processEventsUntil([&] { return sidebar.fileCountLabel()->text() == QStringLiteral("2 files"); }));
    QTest::mouseClick(sidebar.removeButtons()[1], Qt::LeftButton);
    EXPECT_EQ(ocr->workflow().inputs, std::vector<std::string>{(folder / "in").string()});

    // Typing: the name on every keystroke, the languages split at commas and spaces.
    sidebar.nameField()->setFocus();
    // The keys are added after the default name, "OCR batch", which is why the two run together.
    QTest::keyClicks(sidebar.nameField(), QStringLiteral("Letters"));
    EXPECT_EQ(ocr->workflow().name, "OCR batchLetters");
    sidebar.languagesField()->setFocus();
    QTest::keyClicks(sidebar.languagesField(), QStringLiteral("en-US,, fr-FR "));
    EXPECT_EQ(ocr->workflow().options.languages, (std::vector<std::string>{"en-US", "fr-FR"}));
    EXPECT_EQ(sidebar.languagesField()->text(), QStringLiteral("en-US,, fr-FR ")) << "what is typed stays while typing";
    // Return ends the editing and replaces the typed text with the parsed list, joined by a comma
    // and a space.
    QTest::keyClick(sidebar.languagesField(), Qt::Key_Return);
    EXPECT_EQ(sidebar.languagesField()->text(), QStringLiteral("en-US, fr-FR"));

    // Formats: a toggle changes only its format; CSV is not offered and stays.
    ASSERT_EQ(sidebar.formatToggles().size(), 5u);
    EXPECT_EQ(sidebar.formatToggles()[3]->accessibleName(), QStringLiteral("Searchable PDF (original image, text underneath)"));
    EXPECT_TRUE(sidebar.formatToggles()[0]->isChecked());
    // Switching the first format off and the searchable PDF on must leave CSV in the set, even
    // though none of the five toggles stands for it.
    sidebar.formatToggles()[0]->click();
    sidebar.formatToggles()[3]->click();
    EXPECT_EQ(ocr->workflow().formats, (std::set<OCRFormat>{OCRFormat::csv, OCRFormat::pdf}));
    EXPECT_FALSE(sidebar.identifiersNote()->isVisible());
    sidebar.identifiersToggle()->click();
    EXPECT_TRUE(ocr->workflow().replaceIdentifiers);
    EXPECT_TRUE(sidebar.identifiersNote()->isVisible());
    sidebar.recursiveToggle()->click();
    EXPECT_FALSE(ocr->workflow().recursive);

    // An opened workflow shows at once.
    OCRWorkflow other("Other", {});
    other.options.languages = {"de-DE"};
    // Replacing the workflow has to reset each control, including those just changed: this one has
    // no inputs, so the drop zone returns, and it has the default options for subfolders and
    // identifiers.
    ocr->setWorkflow(other);
    EXPECT_EQ(sidebar.languagesField()->text(), QStringLiteral("de-DE"));
    EXPECT_TRUE(sidebar.dropZone()->isVisible());
    EXPECT_TRUE(sidebar.recursiveToggle()->isChecked());
    EXPECT_FALSE(sidebar.identifiersNote()->isVisible());
}

TEST_F(OCRWindowTest, RunningShowsStopAndProgressThenTheResults) {
    openWindow();
    OCRSidebar& sidebar = *window->sidebar();
    scan("one.png", "3:4");
    scan("two.png", "1:2");
    scan("zero.png", "1:0");
    ocr->addInputs({folder / "in"});
    // The run only starts here. The checks that follow see the busy state because the event loop
    // has not been run since.
    ocr->run();
    EXPECT_FALSE(sidebar.runButton()->isVisible());
    EXPECT_TRUE(sidebar.stopButton()->isVisible());
    EXPECT_EQ(window->placeholderTitle()->text(), QStringLiteral("Reading\u2026"));
    // Stopping is a request: the button stays visible but disabled until the run has really ended,
    // which the wait below allows for.
    ocr->stop();
    EXPECT_EQ(sidebar.stopButton()->text(), QStringLiteral("Stopping\u2026"));
    EXPECT_FALSE(sidebar.stopButton()->isEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return !ocr->running(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(sidebar.runButton()->isVisible());

    // A second run after the stopped one has to read the whole batch: 3 + 1 + 1 = 5 pages from
    // three files.
    runToEnd();
    OCRResultsPane* pane = window->results();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->countsLabel()->text(), QStringLiteral("3 files, 5 pages"));
    // zero.png's page has no lines; one.png's pages are at 0.67 (with 0.49 and 0.5 lines).
    EXPECT_EQ(pane->checkLabel()->text(), QStringLiteral("%1 to check").arg(ocr->needCheckCount()));
    // isVisibleTo asks whether the widget would show if the pane did, so the answer does not
    // depend on the pane itself being on screen.
    EXPECT_TRUE(pane->checkLabel()->parentWidget()->isVisibleTo(pane));
    EXPECT_FALSE(pane->failedLabel()->parentWidget()->isVisibleTo(pane));
    EXPECT_FALSE(pane->showButton()->isVisibleTo(pane)) << "no export yet";
    EXPECT_TRUE(pane->exportButton()->isEnabled());
    ASSERT_EQ(pane->fileList()->count(), 3);
    // The first file is selected without a click, and the rows follow the file names: one, two,
    // zero.
    EXPECT_EQ(pane->fileList()->currentRow(), 0);

    // The first file has three pages: a picker of three segments, page 1 shown.
    ASSERT_EQ(pane->pageButtons().size(), 3u);
    EXPECT_EQ(pane->pageButtons()[2]->text(), QStringLiteral("Page 3"));
    ASSERT_EQ(pane->lineFields().size(), 4u);
    EXPECT_EQ(pane->lineFields()[0]->text(), QStringLiteral("Line 1 of page 1"));
    EXPECT_EQ(pane->lineFields()[1]->accessibleName(), QStringLiteral("Line 2 text"));
    EXPECT_EQ(pane->lineDots()[1]->toolTip(), QStringLiteral("Confidence 79%"));
    // The page image arrives later than the text, and the frame is placed by the image's
    // rectangle, so the frame checks have to wait for it.
    ASSERT_TRUE(processEventsUntil([&] { return !pane->preview()->image().isNull(); }));

    // Clicking into line 3 frames it; typing corrects it in the results at once.
    QTest::mouseClick(pane->lineFields()[2], Qt::LeftButton);
    EXPECT_EQ(ocr->selectedLine(), 2);
    ASSERT_TRUE(pane->preview()->frameRect());
    const QRectF drawn = pane->preview()->imageRect();
    const QRectF expected = ocrview::lineFrame(ocr->results()[0].pages[0].lines[2], drawn.width(), drawn.height()).translated(drawn.topLeft());
    EXPECT_EQ(*pane->preview()->frameRect(), expected);
    // The click put the cursor where it landed, so End is needed for the mark to go after the last
    // character.
    QTest::keyClick(pane->lineFields()[2], Qt::Key_End);
    QTest::keyClicks(pane->lineFields()[2], QStringLiteral("!"));
    EXPECT_EQ(ocr->results()[0].pages[0].lines[2].text, "Line 3 of page 1!");
    EXPECT_EQ(pane->lineFields()[2]->text(), QStringLiteral("Line 3 of page 1!"));
    // The correction changes the model the pane is showing. Building the fields anew in answer
    // would take the focus away after one key.
    EXPECT_TRUE(pane->lineFields()[2]->hasFocus()) << "typing keeps the field";
    saveScreenshot(window->grab().toImage(), "ocr-results-offscreen.png");

    // Another page clears the frame; a one-page file has no picker; a file without lines says so.
    QTest::mouseClick(pane->pageButtons()[1], Qt::LeftButton);
    // Pages, files and lines are counted from 0 in the model, so the second button gives page 1.
    EXPECT_EQ(ocr->selectedPage(), 1);
    EXPECT_FALSE(ocr->selectedLine());
    EXPECT_FALSE(pane->preview()->frameRect());
    pane->fileList()->setCurrentRow(1);
    EXPECT_EQ(ocr->selectedFile(), 1);
    EXPECT_TRUE(pane->pageButtons().empty());
    EXPECT_EQ(pane->lineFields().size(), 2u);
    pane->fileList()->setCurrentRow(2);
    EXPECT_TRUE(pane->lineFields().empty());
    // A chosen file without lines is a different state from having no file chosen.
    EXPECT_FALSE(pane->showsChooseAFile());
    // There are only three files, so index 7 names none, and the pane must ask for a choice
    // instead of reading past the end.
    ocr->select(7, 0);
    EXPECT_TRUE(pane->showsChooseAFile());
}

TEST_F(OCRWindowTest, FilesDroppedOnTheInputAreaJoinTheInputs) {
    openWindow();
    std::vector<std::string> raised;
    // The ring service is shared by the whole process, so these hooks send its work to this test's
    // model and record which windows it asks for.
    RingService::shared().ocrModel = [this]() -> OCRModel& { return *ocr; };
    RingService::shared().openWindow = [&raised](const std::string& id) { raised.push_back(id); };
    const fs::path first = scan("first.png", "1:1");
    // Lies outside the "in" folder and skips scan(), which is enough because this test never
    // starts a run.
    const fs::path notes = folder.write("notes.pdf", "1:1");
    QWidget* area = window->sidebar()->inputArea();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())), QUrl::fromLocalFile(QString::fromStdString(notes.string()))});
    const QPoint at = area->rect().center();
    // A drop is offered before it is made, so the enter event goes first. Both are sent directly
    // and handled before sendEvent returns, so they can live on the stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The dropped files are added one by one in the order of the drop, and the service asks for
    // the "ocr" window once, not once for each file.
    EXPECT_EQ(ocr->workflow().inputs, (std::vector<std::string>{first.string(), notes.string()}));
    EXPECT_EQ(raised, std::vector<std::string>{"ocr"});
    EXPECT_EQ(window->sidebar()->removeButtons().size(), 2u);
    // Both hooks refer to this fixture or to a local list, so they have to be cleared before the
    // test ends, or a later drop would call into objects that are gone.
    RingService::shared().ocrModel = nullptr;
    RingService::shared().openWindow = nullptr;
}

class OCRApplicationTest : public ShellTest {};

TEST_F(OCRApplicationTest, TheApplicationRegistersTheWindowAndEnablesItsCommand) {
    Application::Options options;
    // The tray icon, the signal handling and the call detection are left out, so the test process
    // is not changed by them.
    options.tray = false;
    options.unixSignals = false;
    options.arguments = {"vellacord"};
    options.launchSteps.callDetection = [](bool) {};
    // The application is built but never started, so the window has to be registered by the
    // constructor.
    Application app(model, mainQueue, std::move(options));
    EXPECT_TRUE(app.windows().isRegistered("ocr"));
    app.commands().refresh();
    EXPECT_TRUE(app.commands().action("Batch OCR…")->isEnabled());
}

} // namespace
} // namespace vellacord::app::testing
