// The consent section offscreen: what it shows of a record and what typing stores.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Views/ConsentSection.hpp"
#include "VellacordCore/Review/LocalCalendar.hpp"

namespace vellacord::app::testing {
namespace {

// The fixture hangs a shown section on the model's signals before a test calls setDoc, so the
// tests cover how the section follows a document that arrives later. The record is read back
// through the model, not the widgets, which lets a test compare what was typed with what was
// stored.
class ConsentSectionTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        section = std::make_unique<ConsentSection>(*modelSignals, &window);
        // isVisible is false for a widget inside a hidden parent, so the section is opened and the
        // window shown before a test asks about the notice or the date field.
        section->header()->setChecked(true);
        window.show();
    }
    void TearDown() override {
        // The section was built on the model's signals, so it goes before the base fixture is torn
        // down.
        section.reset();
        ShellTest::TearDown();
    }
    // Dereferences the document and its consent record unchecked: call it only after a document is
    // set and a record has been stored.
    const ConsentRecord& stored() const { return *model->doc()->consent; }
    void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    QWidget window;
    std::unique_ptr<ConsentSection> section;
};

TEST_F(ConsentSectionTest, NewTranscriptShowsAnEmptyRecordAndTheEngine) {
    model->setDoc(wordsDocument({"hello"}));
    EXPECT_FALSE(section->consentToggle()->isChecked());
    EXPECT_FALSE(section->consentDate()->isVisible());
    EXPECT_EQ(section->method()->currentText(), "Not set");
    EXPECT_EQ(section->recordedBy()->text(), "");
    EXPECT_EQ(section->retention()->text(), "");
    EXPECT_FALSE(section->retentionNotice()->isVisible());
    EXPECT_EQ(section->logLines(),
              (QStringList{"Recorded by Vellacord", "Model: Parakeet TDT 0.6B (on device)", "Processed on this computer: Yes",
                           "Redacted copy: None made", "Exports: None yet"}));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("consentSectionExpanded"));
}

TEST_F(ConsentSectionTest, TypingRetentionStoresTheCleanedNumber) {
    model->setDoc(wordsDocument({"hello"}));
    // Digits are kept, at most six of them, and leading zeros go; text without a digit stores no
    // value and empties the field. The order matters: the last case leaves 30 days for the notice
    // checked below.
    const std::vector<std::pair<QString, std::optional<std::int64_t>>> cases = {
        {"1234567", 123456}, {"007", 7}, {"days", std::nullopt}, {"30 days", 30}};
    for (const auto& [text, days] : cases) {
        type(section->retention(), text);
        EXPECT_EQ(stored().retentionDays, days) << text.toStdString();
        EXPECT_EQ(section->retention()->text(), days ? QString::number(*days) : QString()) << text.toStdString();
    }
    EXPECT_TRUE(model->isDirty());
    EXPECT_TRUE(section->retentionNotice()->isVisible());
    EXPECT_EQ(section->retentionNotice()->text(), "Set the consent date to get a reminder date.");

    type(section->recordedBy(), "Dr. Rivera");
    EXPECT_EQ(stored().recordedBy, "Dr. Rivera");
    section->method()->setCurrentIndex(3);
    EXPECT_EQ(stored().method, ConsentRecord::Method::formOnFile);
    section->method()->setCurrentIndex(0);
    EXPECT_FALSE(stored().method);
}

TEST_F(ConsentSectionTest, ConsentOnStoresTodayAndShowsTheOverdueNotice) {
    auto document = wordsDocument({"hello"});
    ConsentRecord record;
    // Transcribed 40 days ago and kept for 30, the period ended about ten days before the test
    // runs, with no consent date set.
    record.transcribedAt = platform::Date::now().addingSeconds(-40 * 86400.0);
    record.retentionDays = 30;
    record.exports = {{"docx", platform::Date{100}}, {"json-redacted", platform::Date{200}}, {"pdf-archive", platform::Date{300}}};
    document.consent = record;
    model->setDoc(document);
    EXPECT_TRUE(section->retentionNotice()->property("overdue").toBool());
    EXPECT_TRUE(section->retentionNotice()->text().startsWith("The retention period ended on "));
    const QStringList lines = section->logLines();
    // Five fixed lines, the Exports heading and three exports make nine; the assertion stops the
    // test before an index past the end is read. A format without a label of its own, pdf-archive,
    // appears under its raw name.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[5], "Exports");
    EXPECT_TRUE(lines[6].startsWith("Word document, ")) << lines[6].toStdString();
    EXPECT_TRUE(lines[7].startsWith("Redacted copy (JSON), "));
    EXPECT_TRUE(lines[8].startsWith("pdf-archive, "));

    section->consentToggle()->setChecked(true);
    EXPECT_TRUE(section->consentDate()->isVisible());
    EXPECT_EQ(stored().consentDate, localcalendar::startOfDay(platform::Date::now()));
}

TEST_F(ConsentSectionTest, WithoutADocumentEditsChangeNothing) {
    section->consentToggle()->setChecked(true);
    type(section->retention(), "007");
    EXPECT_FALSE(model->doc());
    EXPECT_FALSE(section->consentToggle()->isChecked());
    // The field still cleans its text with no document to store it in, while the toggle falls back
    // to off.
    EXPECT_EQ(section->retention()->text(), "7");
    EXPECT_FALSE(model->isDirty());
}

} // namespace
} // namespace vellacord::app::testing
