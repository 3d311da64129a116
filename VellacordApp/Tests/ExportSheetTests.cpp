// The export sheet offscreen on a real document controller: its first state, which rows each of
// the nine formats enables, its notes, the subtitle limits of a Japanese transcript, marking the
// remaining identifiers, and what "Export…" does with the save dialog's answer.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "AnsweredPanels.hpp"
#include "AppTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Screenshots.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Views/ExportSheet.hpp"

namespace vellacord::app::testing {
namespace {

// Drives the export sheet offscreen against a real AppModel, with the save dialog replaced by
// panels whose answer a test sets. The fixture builds the main queue, the model and the signals
// object in that order; a test then opens a sheet on the signals and reads its widgets, the
// model's summary and the recorded save requests. Clicks in the sheet change the model, and model
// changes come back to the open sheet, so tests run the event loop where a result arrives later.
class ExportSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        // The fixture keeps the same object, so a saveAnswer set in the middle of a test reaches
        // the model, and the requests it makes can be read back.
        seams.panels = panels;
        model = AppModel::make(std::move(seams), mainQueue);
        modelSignals = std::make_unique<ModelSignals>(*model);
    }
    // Undoes SetUp in reverse. The signals object was built on a reference to the model, so it
    // goes first; events still pending are run before the fixture lets go of the queue.
    void TearDown() override {
        modelSignals.reset();
        model.reset();
        processPendingEvents();
        mainQueue.reset();
    }
    /// "anna" and "bob" marked as names, neither decided; detection has run.
    void openNamesDocument() {
        ReviewDocument document = wordsDocument({"so", "anna", "met", "bob", "in", "town"});
        document.markForRemoval("anna", IdentifierKind::person);
        document.markForRemoval("bob", IdentifierKind::person);
        model->setDoc(std::move(document));
        // Detection finishes after setDoc has returned, so the count is awaited. A failed ASSERT
        // leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(processEventsUntil([&] { return model->summary().found == 2; }));
    }
    /// The format picker set to `format`, as the user picks it.
    static void choose(ExportSheet& sheet, ExportFormat format) {
        // The enumerator's value serves as the picker's index, so ExportFormat and the picker's
        // entries must keep the same order.
        sheet.formatPicker()->setCurrentIndex(static_cast<int>(format));
    }

    std::shared_ptr<AnsweredPanels> panels = std::make_shared<AnsweredPanels>();
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<ModelSignals> modelSignals;
};

TEST_F(ExportSheetTest, OpensWithTheSameChoicesEveryTime) {
    openNamesDocument();
    for (int showing = 0; showing < 2; ++showing) {
        ExportSheet sheet(*modelSignals);
        // isVisible() is true only when the parents are shown too, so the note and error checks
        // need the sheet on screen first.
        sheet.show();
        EXPECT_EQ(sheet.width(), 460);
        EXPECT_EQ(sheet.formatPicker()->currentText(), "Web page (HTML)");
        EXPECT_EQ(sheet.formatPicker()->count(), 9);
        EXPECT_EQ(sheet.formatPicker()->itemText(6), "NVivo (tab-separated text)");
        EXPECT_EQ(sheet.lookPicker()->currentText(), "Paper (light, serif)");
        EXPECT_EQ(sheet.titleField()->text(), "");
        EXPECT_EQ(sheet.titleField()->placeholderText(), "Redacted transcript");
        EXPECT_TRUE(sheet.timestampsToggle()->isChecked());
        EXPECT_TRUE(sheet.noticeToggle()->isChecked());
        EXPECT_FALSE(sheet.maxqdaToggle()->isChecked());
        EXPECT_EQ(sheet.captionPicker()->currentText(), "Two lines, up to 42 characters");
        EXPECT_TRUE(sheet.removeIdentifiersToggle()->isChecked());
        EXPECT_FALSE(sheet.consentToggle()->isChecked());
        // HTML is selected, and neither the MAXQDA nor the subtitle row applies to it: digits six
        // and seven of "111110011" in the table of the next test.
        EXPECT_FALSE(sheet.maxqdaToggle()->isEnabled());
        EXPECT_FALSE(sheet.captionPicker()->isEnabled());
        EXPECT_TRUE(sheet.identifierNote()->isVisible());
        EXPECT_FALSE(sheet.importNote()->isVisible());
        EXPECT_FALSE(sheet.errorLine()->isVisible());
        EXPECT_TRUE(sheet.exportButton()->isDefault());
        EXPECT_EQ(sheet.exportButton()->text(), "Export…");
        if (showing == 0) {
            // Changed in the first showing; the second starts afresh.
            choose(sheet, ExportFormat::srt);
            // The MAXQDA box is disabled for SRT, but setChecked works on a disabled box, so there
            // is a changed value that the second showing could wrongly inherit.
            sheet.maxqdaToggle()->setChecked(true);
        }
    }
    // Without identifiers replaced, the placeholder is the source as stored.
    ExportSheet sheet(*modelSignals);
    sheet.show();
    sheet.removeIdentifiersToggle()->setChecked(false);
    EXPECT_EQ(sheet.titleField()->placeholderText(), "interview.m4a");
    EXPECT_FALSE(sheet.identifierNote()->isVisible());
}

TEST_F(ExportSheetTest, EachFormatEnablesItsRows) {
    // Rows: Format, Look, Title, timestamps, notice, MAXQDA, subtitle lines, identifiers, appendix.
    const std::vector<std::pair<ExportFormat, std::string>> table = {
        {ExportFormat::html, "111110011"},  {ExportFormat::docx, "111111011"},  {ExportFormat::md, "111110011"},
        {ExportFormat::txt, "101111011"},   {ExportFormat::vtt, "101110110"},   {ExportFormat::srt, "101110110"},
        {ExportFormat::nvivo, "100000010"}, {ExportFormat::atlasti, "100000010"}, {ExportFormat::dedoose, "111110011"},
    };
    // Must list the rows in the order of the table's digits, because the loop below appends one
    // digit per entry and compares the whole string.
    const ExportSheetRow rows[] = {ExportSheetRow::format,   ExportSheetRow::look,          ExportSheetRow::title,
                                   ExportSheetRow::timestamps, ExportSheetRow::notice,      ExportSheetRow::maxqda,
                                   ExportSheetRow::subtitleLines, ExportSheetRow::removeIdentifiers,
                                   ExportSheetRow::includeConsent};
    ExportSheet sheet(*modelSignals);
    sheet.show();
    for (const auto& [format, expected] : table) {
        SCOPED_TRACE(std::string(rawValue(format)));
        choose(sheet, format);
        std::string enabled;
        for (ExportSheetRow row : rows) enabled += sheet.row(row)->isEnabled() ? '1' : '0';
        EXPECT_EQ(enabled, expected);
        // Checked against importInstructions instead of a tenth digit, so the note has to show for
        // exactly the formats that have instructions.
        EXPECT_EQ(sheet.importNote()->isVisible(), importInstructions(format).has_value());
    }
    choose(sheet, ExportFormat::nvivo);
    EXPECT_TRUE(sheet.importNote()->text().startsWith("In NVivo for Windows"));
    EXPECT_TRUE(sheet.importNote()->text().contains("Clear \"File includes header row\""));
}

TEST_F(ExportSheetTest, TheAppendixToggleStaysOnButDisabledForSubtitles) {
    ExportSheet sheet(*modelSignals);
    sheet.show();
    sheet.consentToggle()->setChecked(true);
    EXPECT_TRUE(sheet.appendixNote()->isVisible());
    EXPECT_TRUE(sheet.appendixNote()->text().startsWith("The appendix lists whether consent was recorded"));
    choose(sheet, ExportFormat::srt);
    EXPECT_TRUE(sheet.consentToggle()->isChecked());
    EXPECT_FALSE(sheet.consentToggle()->isEnabled());
    // These are the formats whose last digit is 0 in the table above: vtt, srt, nvivo and atlasti.
    EXPECT_EQ(sheet.appendixNote()->text(), "Subtitles, NVivo and ATLAS.ti files take no appendix.");
    // state() reports the box as it stands, even when disabled, so includeConsent can be true
    // together with a subtitle format; whoever acts on the state has to drop it.
    EXPECT_TRUE(sheet.state().includeConsent) << "the value is kept for the action to filter";
}

TEST_F(ExportSheetTest, SubtitleLimitsFollowTheTranscriptsScript) {
    Transcript japanese;
    japanese.source = "会議.m4a";
    japanese.locale = "ja-JP";
    japanese.words = {Segment{0, 1, "今日は", std::string("A")}, Segment{1, 2, "いい天気ですね", std::string("A")}};
    japanese.segments = japanese.words;
    model->setDoc(ReviewDocument(japanese));
    ExportSheet sheet(*modelSignals);
    EXPECT_EQ(sheet.captionPicker()->itemText(0), "Two lines, up to 16 characters");
    EXPECT_EQ(sheet.captionPicker()->itemText(1), "One line, up to 16 characters");
    EXPECT_EQ(sheet.captionPicker()->itemText(2), "One cue per segment");
    // The sheet is still open and no events are run before the next checks, so the entries must be
    // relabelled by the time setDoc returns. Without a document the limits are 42 and 32.
    model->setDoc(std::nullopt);
    EXPECT_EQ(sheet.captionPicker()->itemText(0), "Two lines, up to 42 characters");
    EXPECT_EQ(sheet.captionPicker()->itemText(1), "One line, up to 32 characters");
}

TEST_F(ExportSheetTest, MarkingTheRemainingIdentifiersUpdatesTheNote) {
    openNamesDocument();
    ExportSheet sheet(*modelSignals);
    sheet.show();
    EXPECT_TRUE(sheet.identifierNote()->text().startsWith("0 replaced, 0 left in, 2 not yet reviewed"));
    ASSERT_TRUE(sheet.markRemainingButton()->isVisible());
    EXPECT_EQ(sheet.markRemainingButton()->text(), "Mark the 2 remaining as replace");
    saveScreenshot(sheet.grab().toImage(), "export-sheet-offscreen.png");
    QTest::mouseClick(sheet.markRemainingButton(), Qt::LeftButton);
    // The note and the button are read only once the model counts both names as replaced; with
    // none left to decide, the button goes away.
    ASSERT_TRUE(processEventsUntil([&] { return model->summary().redact == 2; }));
    EXPECT_TRUE(sheet.identifierNote()->text().startsWith("2 replaced, 0 left in, 0 not yet reviewed"));
    EXPECT_FALSE(sheet.markRemainingButton()->isVisible());
    EXPECT_TRUE(sheet.isVisible()) << "marking does not close the sheet";
}

// For this summary the toggle needs two things at once: Markdown, and identifiers not being
// replaced. In Markdown with replacing on, the note stands in for the toggle; in the initial HTML
// neither shows.
TEST_F(ExportSheetTest, TheDraftSummaryRowFollowsItsSource) {
    openNamesDocument();
    model->setDraftSummary(DraftSummary("They met.", {}, {}, false));
    ExportSheet sheet(*modelSignals);
    sheet.show();
    EXPECT_FALSE(sheet.summaryToggle()->isVisible()) << "only for Markdown";
    EXPECT_FALSE(sheet.summaryNote()->isVisible());
    choose(sheet, ExportFormat::md);
    EXPECT_FALSE(sheet.summaryToggle()->isVisible());
    EXPECT_TRUE(sheet.summaryNote()->isVisible()) << "made from the original text while identifiers are replaced";
    EXPECT_TRUE(sheet.summaryNote()->text().startsWith("The draft summary is left out"));
    sheet.removeIdentifiersToggle()->setChecked(false);
    EXPECT_TRUE(sheet.summaryToggle()->isVisible());
    EXPECT_FALSE(sheet.summaryNote()->isVisible());
}

TEST_F(ExportSheetTest, ExportWritesAndClosesOrStaysOpenWithTheReason) {
    openNamesDocument();
    testsupport::TemporaryDirectory folder;
    ExportSheet sheet(*modelSignals);
    sheet.show();
    choose(sheet, ExportFormat::txt);

    // Cancelled: nothing written, still open, no message.
    QTest::mouseClick(sheet.exportButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.errorLine()->isVisible());
    ASSERT_EQ(panels->saveRequests.size(), 1u);
    // The title was left empty, so the name is built from the placeholder title and the extension
    // of the chosen format.
    EXPECT_EQ(panels->saveRequests[0].proposedName, "Redacted transcript.txt");

    // Under a regular file: the reason in red, the sheet stays.
    panels->saveAnswer = folder.write("plain file", "x") / "out.txt";
    QTest::mouseClick(sheet.exportButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(sheet.errorLine()->isVisible());
    EXPECT_TRUE(sheet.errorLine()->text().startsWith("Could not export. Check that the folder is writable"));
    // The export log is part of consent, so a failed export must not create that record.
    EXPECT_FALSE(model->doc()->consent) << "no log entry";

    // The same sheet is used again after the failure, so a failed attempt must not prevent a later
    // one.
    panels->saveAnswer = folder / "out.txt";
    QTest::mouseClick(sheet.exportButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // Neither name was decided, yet a placeholder is expected in the text: undecided identifiers
    // are replaced too, not just those marked.
    EXPECT_NE(platform::readFileContents(folder / "out.txt").find("[PERSON 1]"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "out.key.json"));
    // consent was empty after the failed attempt, so the successful export has to create it before
    // this line can dereference it.
    EXPECT_EQ(model->doc()->consent->exports.back().format, "txt");
}

} // namespace
} // namespace vellacord::app::testing
