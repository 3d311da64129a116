// The dictation window, its five tabs and the Dictation settings page offscreen, over the real
// dictation service with its library and history in a temporary folder and a desktop and engine
// of the test's own: what each control shows in each phase, what it stores or calls, and the
// word-list files.

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <fstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "AnsweredPanels.hpp"
#include "AppTestSupport.hpp"
#include "DictationTestRig.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Screenshots.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Views/Dictation/DictationFormat.hpp"
#include "VellacordApp/Views/Dictation/DictationSettingsTab.hpp"
#include "VellacordApp/Views/Dictation/DictationView.hpp"
#include "VellacordApp/Views/Dictation/DictationWidgets.hpp"
#include "VellacordApp/Views/Dictation/DictionaryTab.hpp"
#include "VellacordApp/Views/Dictation/InsightsTab.hpp"
#include "VellacordApp/Views/Dictation/SnippetsTab.hpp"
#include "VellacordApp/Views/Dictation/StylesTab.hpp"
#include "VellacordApp/Views/LevelBar.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;
using Phase = DictationPort::Phase;

// Joins `count` copies of "word" with single spaces, so the text holds exactly that many words and
// a test can predict every word total: 3 gives "word word word". A count of 0 gives an empty text.
std::string repeatedWords(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i ? " word" : "word";
    return text;
}

// The parsed result is dereferenced unchecked, so `iso` must be a well-formed ISO 8601 time. The
// literals in these tests end in Z, which makes them UTC; the local day they fall on depends on
// the time zone in force.
platform::Date at(const char* iso) { return *platform::Date::fromISO8601(iso); }

// Builds a history entry directly, without going through a recording, so date, word count and
// length can be set independently of each other. `app` may be `std::nullopt` for a dictation whose
// application is not known. The id is not set here: entries made with equal arguments are told
// apart by the id they are created with.
DictationEntry dictation(const char* date, int words, double seconds, std::optional<std::string> app,
                         std::string style = "Clean") {
    DictationEntry entry;
    entry.date = at(date);
    entry.text = repeatedWords(words);
    entry.seconds = seconds;
    entry.style = std::move(style);
    entry.engine = "PocketSphinx (on device)";
    entry.app = std::move(app);
    return entry;
}

// Collects the texts of all labels below `parent`, at any depth. The filter is `isHidden()`, not
// `!isVisible()`: a label counts unless it was itself hidden, even while one of its ancestors,
// such as a tab page in the background, is not on screen.
QStringList labelTexts(QWidget* parent) {
    QStringList texts;
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (!label->isHidden() && !label->text().isEmpty()) texts << label->text();
    return texts;
}

// Each test gets its own home folder, rig and panels. A test first saves or adds what the service
// should start with, then calls `open()`, reaches a page through `tab()` and acts on its controls
// with `click()`. Results are read from the controls, from `service`, and from what `rig` stored.
class DictationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts contain English month names and grouped digits such as "12,345". A
        // default locale reaches only `QLocale` objects made afterwards, so it has to be set
        // before any widget or formatter exists.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        panels = std::make_shared<AnsweredPanels>();
    }
    void TearDown() override {
        // The window goes first, while the service, panels and rig it uses still exist, because
        // its callbacks capture this fixture. Events that its destruction leaves behind are then
        // handled before the members are destroyed.
        window.reset();
        processPendingEvents();
    }
    /// Saves a history for the service to load when it is made.
    void saveHistory(const DictationHistory& history) { rig.store().save(history); }

    // Shows the window over the rig's service and returns it. A test that needs the service
    // earlier calls `rig.make()` itself, and the service is then kept, not made a second time. A
    // saved history has to be written before that point, since the service loads it when it is
    // made.
    DictationView& open() {
        if (!rig.dictation) rig.make();
        service = rig.port;
        DictationView::Services services;
        services.panels = panels;
        services.defaults = &rig.defaults;
        // The window reads the time from the rig at each call, so a test can move `rig.now` and
        // decide which day counts as today.
        services.clock = [this] { return rig.now; };
        // Stands in for the confirmation box: it records title, message and button text as one
        // string joined by " | " and answers at once with the current value of `answer`. No modal
        // dialog opens, so a test never waits for one.
        services.confirm = [this](QWidget*, const QString& title, const QString& message, const QString& action) {
            questions.push_back((title + " | " + message + " | " + action).toStdString());
            return answer;
        };
        window = std::make_unique<DictationView>(service, std::move(services));
        window->show();
        processPendingEvents();
        return *window;
    }
    // Brings the page at `index` to the front and lets it lay itself out before it is used, since
    // visibility checks and mouse clicks need a page that is showing. The cast gives null when the
    // page at that index is not a `T`.
    template <class T>
    T* tab(int index) {
        window->tabs()->setCurrentIndex(index);
        processPendingEvents();
        return dynamic_cast<T*>(window->tabs()->widget(index));
    }
    // Sends a real mouse click and then handles the events it caused, so a caller can check the
    // result on the next line. A disabled button would swallow the click silently, hence the check
    // first. A failed `ASSERT` here leaves only this helper; the calling test continues.
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        // A switch takes clicks on its box and its label only, which sit at its leading edge.
        const QPoint point = qobject_cast<QCheckBox*>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, point);
        processPendingEvents();
    }
    // Finds a button in one row by its object name, because each row repeats the same buttons. A
    // missing row or button gives null, which `click()` reports as a failure.
    static QAbstractButton* rowButton(dictationui::RowList* list, int row, const char* name) {
        QWidget* widget = list->row(row);
        return widget ? widget->findChild<QPushButton*>(QString::fromUtf8(name)) : nullptr;
    }
    // Handles pending events first so that the picture shows the latest state. Nothing is saved
    // when no window is open, which is the case for a page shown on its own.
    void shoot(const char* name) {
        processPendingEvents();
        if (window) saveScreenshot(window->grab().toImage(), name);
    }

    // The order of these members matters. The folder is made first, then HOME points to it, and
    // only then is the rig built in it. Destruction runs in reverse, so the rig is gone before the
    // folder is removed.
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    DictationTestRig rig{home.path()};
    // Another name for the rig's own defaults, so a value a control writes can be read here
    // directly.
    platform::UserDefaults& defaults = rig.defaults;
    std::shared_ptr<DictationPort> service;
    std::shared_ptr<AnsweredPanels> panels;
    std::unique_ptr<DictationView> window;
    // One entry for each confirmation asked, in order. Its size shows whether a question was asked
    // at all.
    std::vector<std::string> questions;
    // What the next confirmation returns: true for the destructive button, false for backing out.
    // It is read at the moment of the question, so a test may change it between clicks.
    bool answer = true;
};

// --- Status bar ----------------------------------------------------------------------------------

TEST_F(DictationWindowTest, StatusBarFollowsThePhaseAndActsOnThePhaseOfThePress) {
    open();
    StatusBar* bar = window->statusBar();
    EXPECT_EQ(window->tabs()->count(), 5);
    const QStringList titles = {"History", "Insights", "Dictionary", "Snippets", "Styles"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(window->tabs()->tabText(i), titles[i]);
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_EQ(bar->hint()->text(), "or press Ctrl+Alt+Space in any app");

    // One step of the walk through the phases: the state the bar must show on entry, and the phase
    // a press leads to.
    struct Case {
        Phase phase;
        const char* label;
        bool enabled;
        bool meter;
        bool cancel;
        /// The phase after a press of the main button.
        Phase afterPress;
    };
    const Case cases[] = {
        {Phase::idle, "Start dictating", true, false, false, Phase::recording},
        {Phase::recording, "Stop and type", true, true, true, Phase::transcribing},
        {Phase::transcribing, "Transcribing…", false, false, true, Phase::transcribing},
    };
    // The rows depend on their order. Each press leaves the service in the phase the next row
    // starts from: idle to recording, recording to transcribing, and transcribing stays as it is.
    // The `ASSERT` at the top of the loop stops the test if that chain breaks, since later rows
    // would then mean nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(service->phase(), c.phase);
        EXPECT_EQ(bar->mainButton()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(bar->mainButton()->isEnabled(), c.enabled);
        EXPECT_EQ(bar->levelMeter()->isVisible(), c.meter);
        EXPECT_EQ(bar->cancelButton()->isVisible(), c.cancel);
        // The meter follows the level ticks: -25 dB is half way.
        if (c.meter) {
            // The level arrives with a timed tick and not with the press, so the test waits for
            // it. The exact comparison works because 0.5 has an exact floating-point form.
            EXPECT_TRUE(processEventsUntil([&] { return bar->levelMeter()->level() == 0.5f; }));
            shoot("dictation-recording-offscreen.png");
        }
        // A press acts on the phase at that moment: while transcribing it does nothing.
        bar->mainButton()->click();
        processPendingEvents();
        EXPECT_EQ(service->phase(), c.afterPress);
    }
    EXPECT_FALSE(bar->message()->isVisible());
    // The service is still transcribing here, because the rig runs the background job only when
    // `runBackground()` is called. The cancel therefore comes before the job, and the job's late
    // result must not reach the history.
    click(bar->cancelButton());
    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_TRUE(bar->message()->isVisible());
    EXPECT_EQ(bar->message()->text(), "Dictation cancelled.");
    rig.runBackground();
    EXPECT_TRUE(service->history().entries.empty()) << "the cancelled job's text is dropped";

    // A new recording clears the message; Cancel while recording leaves none.
    click(bar->mainButton());
    EXPECT_FALSE(bar->message()->isVisible());
    click(bar->cancelButton());
    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_FALSE(bar->message()->isVisible());
    rig.desktop->seconds = 0.3;
    // The first press starts and the second stops a recording of 0.3 seconds. The message is there
    // without `runBackground()`, so the length is judged when the recording stops and not by the
    // transcription job.
    click(bar->mainButton());
    click(bar->mainButton());
    EXPECT_EQ(bar->message()->text(), "That was too short to transcribe.");
}

// The custom style is added between `rig.make()` and `open()`, so the picker has to find it while
// it is being built. The count of 6 is the five built-in styles and this one, which comes last at
// index 5.
TEST_F(DictationWindowTest, StylePickerListsCustomStylesAfterTheBuiltInsAndWritesTheChoice) {
    DictationStyle mine = StyleEditor::newStyle();
    mine.name = "Standup notes";
    rig.make();
    rig.port->addStyle(mine);
    open();
    QComboBox* picker = window->statusBar()->stylePicker();
    ASSERT_EQ(picker->count(), 6);
    EXPECT_EQ(picker->itemText(0), "Clean");
    EXPECT_EQ(picker->itemText(5), "Standup notes");
    EXPECT_EQ(picker->currentText(), "Clean");
    picker->setCurrentIndex(5);
    // The choice has to reach both the running service and the stored defaults. The id is what is
    // kept, not the name shown in the picker.
    EXPECT_EQ(service->styleID(), mine.id);
    EXPECT_EQ(defaults.stringForKey("dictationStyle"), mine.id);
    // A stored id that names no style shows the clean style dictation falls back to.
    service->setStyleID("gone");
    EXPECT_EQ(picker->currentText(), "Clean");
}

// --- History -----------------------------------------------------------------------------------

TEST_F(DictationWindowTest, HistoryNoticeSearchAndDeleteAllFollowTheHistory) {
    open();
    auto* history = tab<HistoryTab>(0);
    ASSERT_NE(history, nullptr);
    const QString nothingYet = "Nothing here yet. Dictations you make appear here, on this computer only.";
    const QString noMatch = "No dictation matches.";
    const QString off = "History is off. Turn it on in Settings, Dictation. Nothing you dictate is saved while it is off.";

    EXPECT_EQ(history->notice()->text(), nothingYet);
    EXPECT_FALSE(history->deleteAllButton()->isEnabled());
    // With no history at all, three spaces still switch the notice from "nothing here yet" to "no
    // match": the notice looks at the raw query. The table further down shows that the same query
    // filters out nothing once there are entries.
    history->searchField()->setText("   ");
    EXPECT_EQ(history->notice()->text(), noMatch) << "a query of spaces is not empty";
    history->searchField()->clear();

    rig.now = at("2026-03-29T09:00:00Z");
    // The two dictations differ in every field that is checked later: the first has an application
    // and the default style, the second has no application and uses the message style. The second
    // is made a day later, so it becomes `entries[0]`.
    rig.dictate("send the draft to Ana", 2, std::string("Mail"));
    rig.now = at("2026-03-30T09:00:00Z");
    service->setStyleID(DictationStyle::message().id);
    rig.dictate("lunch at noon", 2, std::nullopt);
    const auto entries = service->history().entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(history->list()->rowCount(), 2) << "a finished dictation shows at once";

    // A query with the rows it must leave and the notice it must show. A null `notice` means that
    // the notice is hidden.
    struct Case {
        const char* query;
        int rows;
        QString notice;
    };
    // Both texts and applications are searched, ignoring case: "ANA" finds "Ana" in the first
    // text, and "mail" finds only the application "Mail". A query of spaces keeps both rows, just
    // like an empty one.
    const Case cases[] = {{"", 2, {}}, {"   ", 2, {}}, {"ANA", 1, {}}, {"mail", 1, {}}, {"zebra", 0, noMatch}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        history->searchField()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(history->list()->rowCount(), c.rows);
        // The label may keep its old text while it is hidden, so a hidden notice is read as empty
        // before it is compared.
        EXPECT_EQ(history->notice()->isHidden() ? QString() : history->notice()->text(), c.notice);
        // The button depends on the stored history and not on the filtered rows: it stays enabled
        // for "zebra", where no row is left.
        EXPECT_TRUE(history->deleteAllButton()->isEnabled());
    }
    history->searchField()->clear();

    // Newest first; an entry without app shows only the date and the style before its buttons.
    QWidget* first = history->list()->row(0);
    EXPECT_TRUE(labelTexts(first).contains(QString::fromStdString(entries[0].text)));
    EXPECT_TRUE(labelTexts(first).contains("Message"));
    EXPECT_EQ(labelTexts(first).size(), 3) << labelTexts(first).join(" | ").toStdString();
    EXPECT_TRUE(labelTexts(history->list()->row(1)).contains("Mail"));
    EXPECT_TRUE(labelTexts(history->list()->row(1)).contains("Clean"));
    shoot("dictation-history-offscreen.png");
    EXPECT_EQ(rowButton(history->list(), 0, "copyDictation")->accessibleName(),
              "Copy dictation from " + dictationformat::dateTimeText(entries[0].date));
    EXPECT_EQ(rowButton(history->list(), 0, "deleteDictation")->accessibleName(),
              "Delete dictation from " + dictationformat::dateTimeText(entries[0].date));

    // History off: the saved history goes, and nothing new is kept while it is off.
    service->setKeepHistory(false);
    EXPECT_EQ(history->notice()->text(), off);
    EXPECT_EQ(history->list()->rowCount(), 0);
    EXPECT_FALSE(fs::exists(home.path() / "Dictation/history.json"));
    // This dictation is made only to show that it leaves no trace, so the list must stay empty and
    // the notice must still say that history is off.
    rig.dictate("not kept");
    EXPECT_EQ(history->list()->rowCount(), 0);
    EXPECT_EQ(history->notice()->text(), off);
    service->setKeepHistory(true);
    // Two new entries, because switching history off removed the earlier ones. The refused
    // deletion below has to leave exactly these two.
    rig.dictate("first");
    rig.dictate("second");

    // "Delete all…" asks first; only the destructive answer empties the history and its file.
    answer = false;
    click(history->deleteAllButton());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Delete all dictation history? | This removes every saved dictation from this computer. Your "
                            "dictionary, snippets and styles are kept. | Delete all");
    EXPECT_EQ(service->history().entries.size(), 2u);
    EXPECT_TRUE(fs::exists(home.path() / "Dictation/history.json"));
    answer = true;
    click(history->deleteAllButton());
    EXPECT_TRUE(service->history().entries.empty());
    EXPECT_FALSE(fs::exists(home.path() / "Dictation/history.json"));
    EXPECT_EQ(history->notice()->text(), nothingYet);
    EXPECT_FALSE(history->deleteAllButton()->isEnabled());
}

// What the user dictated and taught (or imported from a shared list) is shown as it is: a tag in
// it is text in every row.
TEST_F(DictationWindowTest, StoredTextsShowTagsAsText) {
    // Supplies one text with markup, used in every field below, and counts the places on a page
    // that show it literally. The exact counts matter: a field that was left out, or that rendered
    // the tag, would change the number.
    const HostileMarkup markup;
    // The two kinds of data take different routes. The history is written to disk before
    // `rig.make()` so that the service loads it, while the dictionary and the snippets are added
    // to the running service through `updateLibrary()`.
    DictationHistory saved;
    DictationEntry entry = dictation("2026-03-30T08:00:00Z", 2, 2, markup.text(), markup.text());
    entry.text = markup.text();
    saved.add(entry);
    saveHistory(saved);
    rig.make();
    rig.port->updateLibrary([&](DictationLibrary& library) {
        library.dictionary.emplace_back(platform::UUID(), markup.text(), markup.text());
        // An entry with an empty heard form is a plain word, and its row shows only the written
        // form. That is why the dictionary page counts three texts for two entries.
        library.dictionary.emplace_back(platform::UUID(), "", markup.text());
        library.snippets.push_back(Snippet{platform::UUID(), markup.text(), markup.text()});
    });
    open();
    EXPECT_EQ(markup.expectShownAsText(tab<HistoryTab>(0)), 3) << "the text, the application and the style";
    EXPECT_EQ(markup.expectShownAsText(tab<InsightsTab>(1)), 2) << "the application and the style by words";
    EXPECT_EQ(markup.expectShownAsText(tab<DictionaryTab>(2)), 3) << "both forms, and a plain word";
    EXPECT_EQ(markup.expectShownAsText(tab<SnippetsTab>(3)), 2) << "the trigger and the expansion";
}

// The three entries share date, application and at first also their text, so only the id can tell
// which one a button belongs to. Acting on the middle row would expose a button that always takes
// the first or the last entry.
TEST_F(DictationWindowTest, HistoryRowsCopyTheWholeTextAndDeleteOnlyTheirEntry) {
    DictationHistory saved;
    for (int i = 0; i < 3; ++i) saved.add(dictation("2026-03-30T08:00:00Z", 2, 2, std::string("Notes")));
    std::string longText;
    // Twelve lines are twice what a row has room for, so the check on the label's height and the
    // check on the copied text cannot both pass by chance.
    for (int line = 1; line <= 12; ++line) longText += "Line " + std::to_string(line) + "\n";
    saved.entries[1].text = longText;
    saveHistory(saved);
    open();
    auto* history = tab<HistoryTab>(0);
    auto* text = history->list()->row(1)->findChild<QLabel*>("dictationText");
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->maximumHeight(), QFontMetrics(text->font()).lineSpacing() * 6) << "cut at the sixth line";
    click(rowButton(history->list(), 1, "copyDictation"));
    // The clipboard must hold all twelve lines, including the final line break: the copy comes
    // from the entry and not from the shortened label.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), longText);

    click(rowButton(history->list(), 1, "deleteDictation"));
    ASSERT_EQ(service->history().entries.size(), 2u);
    EXPECT_EQ(service->history().entries[0].id, saved.entries[0].id);
    EXPECT_EQ(service->history().entries[1].id, saved.entries[2].id);
    // Reading the file again through the store, and comparing it with the service, shows that the
    // deletion is on disk before anything is closed.
    EXPECT_EQ(rig.store().loadHistory(), service->history()) << "saved at once";
    EXPECT_EQ(history->list()->rowCount(), 2);
}

// --- Insights ----------------------------------------------------------------------------------

TEST(DictationFormatTest, SavedTimeUsesFullUnitNamesAndAtMostTwoUnits) {
    // This test has no fixture to set the locale, so it does so itself; the unit names and the
    // comma in "12,345" depend on it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Seconds are rounded to the nearest minute: 89 s is 1.48 minutes and gives 1, while 90 s is
    // 1.5 and gives 2. A part that is zero is left out, as in "1 hour" for 3600 s, except that 0 s
    // still reads "0 minutes".
    const std::pair<double, const char*> cases[] = {{3900, "1 hour, 5 minutes"}, {1200, "20 minutes"},
                                                    {3600, "1 hour"},            {0, "0 minutes"},
                                                    {89, "1 minute"},            {90, "2 minutes"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(dictationformat::hoursAndMinutesText(seconds), text) << seconds;
    EXPECT_EQ(dictationformat::groupedNumber(12345), "12,345");
}

// The entries have two jobs. The five on 10 March lie outside the 14 days of the chart but still
// count in the totals, and the last four fall on four consecutive local days, two of them only
// because of the Berlin offset. Counted in UTC, both dictations of the 27th would land in one bar.
TEST_F(DictationWindowTest, InsightsCountTheHistoryAcrossMidnightAndTheClockChange) {
    // Berlin moved its clocks forward in the night to 29 March.
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    DictationHistory saved;
    saved.add(dictation("2026-03-10T10:00:00Z", 1, 1, std::string("Alpha"), "Verbatim"));
    saved.add(dictation("2026-03-10T10:00:00Z", 1, 1, std::string("Beta"), "Verbatim"));
    saved.add(dictation("2026-03-10T10:00:00Z", 1, 1, std::string("Gamma"), "Verbatim"));
    saved.add(dictation("2026-03-10T10:00:00Z", 1, 1, std::string("Delta"), "Verbatim"));
    saved.add(dictation("2026-03-10T10:00:00Z", 1, 1, std::string("Epsilon"), "Verbatim"));
    saved.add(dictation("2026-03-27T22:50:00Z", 5, 5, std::string("Slack"), "Notes"));  // 23:50 on the 27th
    saved.add(dictation("2026-03-27T23:10:00Z", 10, 5, std::string("Slack"), "Notes")); // 00:10 on the 28th
    saved.add(dictation("2026-03-29T21:30:00Z", 30, 1, std::string("Notes")));          // 23:30 on the 29th
    saved.add(dictation("2026-03-30T08:00:00Z", 120, 60, std::string("Mail")));
    saveHistory(saved);
    open();
    auto* insights = tab<InsightsTab>(1);
    ASSERT_NE(insights, nullptr);
    EXPECT_FALSE(insights->introduction()->isVisible());
    // Nine dictations hold 5 × 1 + 5 + 10 + 30 + 120 = 170 words. The last tile is 4 and not 5,
    // although five different days have entries: it counts the unbroken run from 27 to 30 March,
    // and 10 March is not part of it.
    const QStringList tiles = {insights->tileValue(0)->text(), insights->tileValue(1)->text(),
                               insights->tileValue(2)->text(), insights->tileValue(3)->text()};
    // 135 words over 70 s of dictations of 2 s or more.
    EXPECT_EQ(tiles, (QStringList{"9", "170", "116 wpm", "4"}));

    ASSERT_EQ(insights->bars()->count(), 14);
    ASSERT_EQ(insights->dayAxis()->count(), 14);
    // The newest day is the last bar, at index 13, so index 0 is 13 days earlier: 30 March less 13
    // is 17 March.
    EXPECT_EQ(insights->dayAxis()->at(13), "Mar 30");
    EXPECT_EQ(insights->dayAxis()->at(0), "Mar 17");
    // Indexes 10 to 13 stand for 27 to 30 March. The values 5 and 10 show that the dictations at
    // 23:50 and 00:10 fall on separate days, and 30 stays on the 29th although that day has only
    // 23 hours in Berlin.
    const qreal expectedTail[] = {5, 10, 30, 120};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(insights->bars()->at(10 + i), expectedTail[i]) << i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(insights->bars()->at(i), 0) << i;

    // Reads a column as "name count" strings from top to bottom. Rows and labels are found by
    // object name, so the column's heading does not get into the list.
    const auto column = [](QWidget* parent) {
        QStringList rows;
        for (QWidget* row : parent->findChildren<QWidget*>("namedCount"))
            rows << row->findChild<QLabel*>("name")->text() + " " + row->findChild<QLabel*>("count")->text();
        return rows;
    };
    // Eight applications were used but six rows are shown, largest word count first. Equal counts
    // are ordered by name: of the five with one word, Alpha, Beta and Delta fit, while Epsilon and
    // Gamma drop out, although Gamma was added before Delta.
    EXPECT_EQ(column(insights->byAppColumn()),
              (QStringList{"Mail 120 words", "Notes 30 words", "Slack 15 words", "Alpha 1 words", "Beta 1 words",
                           "Delta 1 words"}));
    EXPECT_EQ(column(insights->byStyleColumn()), (QStringList{"Clean 150 words", "Notes 15 words", "Verbatim 5 words"}));

    // 170 words at 40 wpm is 4.25 minutes, less 76 s of speaking.
    EXPECT_EQ(insights->typingSpeedField()->text(), "40");
    // Typing takes 170 / 40 = 4.25 minutes, or 255 s. Speaking took 5 × 1 + 5 + 5 + 1 + 60 = 76 s,
    // which leaves 179 s, rounded to 3 minutes.
    EXPECT_EQ(insights->savedHeadline()->text(), "About 3 minutes saved");
    // A speed of 0 is accepted and stored, and the headline then shows no time saved instead of
    // dividing by zero.
    insights->typingSpeedField()->setText("0");
    // `setText()` does not emit `editingFinished`, the signal on which the field takes over its
    // value, so the test emits it after each change.
    Q_EMIT insights->typingSpeedField()->editingFinished();
    EXPECT_EQ(defaults.doubleForKey("dictationTypingWPM"), 0.0);
    EXPECT_EQ(insights->savedHeadline()->text(), "About 0 minutes saved");
    insights->typingSpeedField()->setText("fast");
    Q_EMIT insights->typingSpeedField()->editingFinished();
    EXPECT_EQ(insights->typingSpeedField()->text(), "0") << "text that is not a number goes back";
    // Fractions are kept: the stored value is 12.5 and not a rounded number.
    insights->typingSpeedField()->setText("12.5");
    Q_EMIT insights->typingSpeedField()->editingFinished();
    EXPECT_EQ(defaults.doubleForKey("dictationTypingWPM"), 12.5);
    shoot("dictation-insights-offscreen.png");
}

TEST_F(DictationWindowTest, InsightsOfAnEmptyHistoryShowTheIntroductionAndZeros) {
    open();
    auto* insights = tab<InsightsTab>(1);
    EXPECT_TRUE(insights->introduction()->isVisible());
    EXPECT_EQ(insights->tileValue(0)->text(), "0");
    EXPECT_EQ(insights->tileValue(1)->text(), "0");
    // No dictation is long enough to measure a pace, so the tile says this in words and shows no
    // "0 wpm".
    EXPECT_EQ(insights->tileValue(2)->text(), "none yet");
    EXPECT_EQ(insights->tileValue(3)->text(), "0");
    ASSERT_EQ(insights->bars()->count(), 14);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(insights->bars()->at(i), 0);
    EXPECT_TRUE(labelTexts(insights->byAppColumn()).contains("None yet"));
    EXPECT_TRUE(labelTexts(insights->byStyleColumn()).contains("None yet"));
    EXPECT_EQ(insights->savedHeadline()->text(), "About 0 minutes saved");

    // Short dictations only: words count, the pace does not.
    rig.dictate("one two three four", 1.5);
    // 1.5 s is below the 2 s from which a dictation counts towards the pace, so its four words
    // reach the total alone. The tab was already open, so it also has to refresh when the history
    // changes.
    EXPECT_EQ(insights->tileValue(1)->text(), "4");
    EXPECT_EQ(insights->tileValue(2)->text(), "none yet");
}

// --- Dictionary and snippets -------------------------------------------------------------------

TEST_F(DictationWindowTest, AddingAnEntryReplacesTheSameKeyIgnoringCase) {
    open();
    auto* dictionary = tab<DictionaryTab>(2);
    // Fills both fields and presses the button as a user would. `click()` fails if the entry is
    // not accepted, because the button is then disabled.
    const auto add = [&](const char* heard, const char* written) {
        dictionary->heardField()->setText(QString::fromUtf8(heard));
        dictionary->replacementField()->setText(QString::fromUtf8(written));
        click(dictionary->addButton());
    };
    EXPECT_FALSE(dictionary->exportButton()->isEnabled());
    // Blanks and tabs count as empty, so both ways of adding, the button and the Return key, must
    // refuse them.
    dictionary->replacementField()->setText("  \t ");
    EXPECT_FALSE(dictionary->addButton()->isEnabled());
    QTest::keyClick(dictionary->replacementField(), Qt::Key_Return);
    EXPECT_TRUE(service->library().dictionary.empty()) << "the submit key does nothing on a blank field";

    // The key is the heard form, or the written form when nothing is heard. The blank heard form
    // before "Kestravine " counts as none, and the space after the word is trimmed. A repeated key
    // removes the old entry and appends the new one, so the fifth and sixth calls leave four
    // entries, not six.
    add("vella cord", "Vellacord");
    add("", "Ana");
    add("ana", "Anna");
    add("  ", "Kestravine ");
    add("VELLA CORD", "VellaCord");
    add("", "ANA");
    // Writes each entry as "heard=written", so a plain word starts with "=". Comparing the whole
    // list checks order and content at once.
    const auto shown = [&] {
        std::vector<std::string> rows;
        for (const auto& e : service->library().dictionary) rows.push_back(e.heard + "=" + e.replacement);
        return rows;
    };
    // The heard entry for "vella cord" is replaced and goes to the end; the plain word "Ana"
    // is replaced by "ANA", while the entry heard as "ana" stays.
    EXPECT_EQ(shown(), (std::vector<std::string>{"ana=Anna", "=Kestravine", "VELLA CORD=VellaCord", "=ANA"}));
    EXPECT_EQ(rig.store().loadLibrary().dictionary, service->library().dictionary) << "saved at once";
    EXPECT_TRUE(dictionary->heardField()->text().isEmpty());
    EXPECT_TRUE(dictionary->replacementField()->text().isEmpty());
    EXPECT_TRUE(dictionary->exportButton()->isEnabled());
    // Row 1 is the plain word "Kestravine". With no heard form to show, its row carries this label
    // instead.
    EXPECT_TRUE(labelTexts(dictionary->list()->row(1)).contains("word hint"));

    // Submitting the second field adds too.
    dictionary->replacementField()->setText("Halvenmoor");
    QTest::keyClick(dictionary->replacementField(), Qt::Key_Return);
    processPendingEvents();
    EXPECT_EQ(service->library().dictionary.back().replacement, "Halvenmoor");

    // Row 0 is "ana=Anna". Removing it takes the five entries, with "Halvenmoor" included, down to
    // four and brings "Kestravine" to the front.
    click(rowButton(dictionary->list(), 0, "removeEntry"));
    EXPECT_EQ(service->library().dictionary.front().replacement, "Kestravine");
    EXPECT_EQ(dictionary->list()->rowCount(), 4);
}

// Runs a sequence of imports on one library, so each step builds on what the one before left. The
// 10 entries after the first file are the state that the failed imports must not change and that
// the export has to bring back.
TEST_F(DictationWindowTest, ImportSaysWhatHappenedAndExportImportsBackUnchanged) {
    // The user's list: two entries the file repeats, five it writes differently.
    rig.make();
    rig.port->updateLibrary([](DictationLibrary& library) {
        for (int i = 1; i <= 7; ++i)
            library.dictionary.emplace_back(platform::UUID(), "w" + std::to_string(i), "W" + std::to_string(i));
    });
    open();
    auto* dictionary = tab<DictionaryTab>(2);
    // Sets the file the panel will return, presses Import and gives back the message shown
    // afterwards.
    const auto importFile = [&](const fs::path& file) {
        panels->openAnswer = file;
        click(dictionary->importButton());
        return dictionary->shareMessage()->text().toStdString();
    };
    const fs::path csv = home.path() / "team.csv";
    {
        std::ofstream out(csv);
        // Of these lines, n1 to n3 are new and w1 and w2 repeat the user's list; the heading line
        // is not counted as a word. The five lines for w3 to w7 differ from the user's entries,
        // and the last two have a blank written form. The message names three differing words and
        // sums up the rest as "and others".
        out << "heard,written\nn1,N1\nn2,N2\nn3,N3\nw1,W1\nw2,W2\n";
        for (int i = 3; i <= 7; ++i) out << "w" << i << ",other" << i << "\n";
        out << "empty,\nlonely,   \n";
    }
    EXPECT_EQ(importFile(csv), "Added 3 words. Already in your list: 2. Kept your version where the file writes a word "
                               "differently: w3, w4, w5, and others. Lines left out because they were empty, too long "
                               "or past the limit: 2.");
    ASSERT_EQ(panels->openRequests.size(), 1u);
    EXPECT_EQ(panels->openRequests[0].message, "Choose a word list: a Vellacord word list, a CSV file or tab-separated "
                                               "text with heard, written on each line.");
    // Seven entries of the user and three new ones. The five conflicts add nothing.
    EXPECT_EQ(service->library().dictionary.size(), 10u);
    EXPECT_EQ(service->library().dictionary[2].replacement, "W3") << "the user's entries never change";
    shoot("dictation-dictionary-offscreen.png");

    const fs::path tsv = home.path() / "three.tsv";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is imported. Its three conflicts are all named, and so "and others" is absent here.
    std::ofstream(tsv) << "w1\tX\nw2\tY\nw3\tZ\n";
    EXPECT_EQ(importFile(tsv), "Added 0 words. Kept your version where the file writes a word differently: w1, w2, w3.");

    // Files that cannot be imported leave the dictionary alone.
    const std::size_t before = service->library().dictionary.size();
    const fs::path large = home.path() / "large.csv";
    {
        std::ofstream out(large);
        // The line break makes the file exactly one byte larger than the limit, the smallest size
        // that must be refused.
        out << std::string(WordListFile::maxBytes, 'a') << "\n";
    }
    const fs::path fifo = home.path() / "pipe.csv";
    // A plain open for reading on a named pipe waits until someone writes to it. Nobody does here,
    // so the import has to look at the kind of file first or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path empty = home.path() / "empty.json";
    std::ofstream(empty) << "";
    const std::pair<fs::path, std::string> failures[] = {
        {large, "Could not import the word list. The file is larger than 1 MB, which is too large for a word list."},
        {fifo, "Could not import the word list. \"pipe.csv\" is not a regular file, so it cannot be read as a word "
               "list."},
        {home.path() / "missing.csv", "Could not import the word list. Could not read \"" +
                                          (home.path() / "missing.csv").string() + "\": No such file or directory."},
    };
    for (const auto& [file, message] : failures) EXPECT_EQ(importFile(file), message) << file;
    // Only the start of the message is compared, since the rest is the reason the parser gives for
    // an empty file.
    EXPECT_EQ(importFile(empty).rfind("Could not import the word list. ", 0), 0u);
    EXPECT_EQ(service->library().dictionary.size(), before);

    // Cancelling the panel leaves the last message.
    const QString last = dictionary->shareMessage()->text();
    // An empty answer stands for a cancelled panel. Nothing was imported, so the last failure
    // message has to stay.
    panels->openAnswer.reset();
    click(dictionary->importButton());
    EXPECT_EQ(dictionary->shareMessage()->text(), last);

    // Export, then import into an empty dictionary: the same words come back.
    panels->saveAnswer = home.path() / "Word list.json";
    click(dictionary->exportButton());
    EXPECT_EQ(panels->saveRequests.at(0).proposedName, "Word list.json");
    EXPECT_EQ(dictionary->shareMessage()->text(), "Saved the word list to Word list.json.");
    // A copy, taken before the library is cleared. Without the clearing, the import would find all
    // ten words in the list already and prove nothing about the file.
    const auto exported = service->library().dictionary;
    service->updateLibrary([](DictationLibrary& library) { library.dictionary.clear(); });
    EXPECT_EQ(importFile(home.path() / "Word list.json"), "Added 10 words.");
    ASSERT_EQ(service->library().dictionary.size(), exported.size());
    // Compares both forms position by position, so the file must keep the order as well. Ids are
    // left out of the comparison.
    for (std::size_t i = 0; i < exported.size(); ++i) {
        EXPECT_EQ(service->library().dictionary[i].heard, exported[i].heard);
        EXPECT_EQ(service->library().dictionary[i].replacement, exported[i].replacement);
    }

    // The parent folder does not exist, so the write fails. The check stops at "Detail: " because
    // what follows describes the particular error.
    panels->saveAnswer = home.path() / "no such folder" / "list.json";
    click(dictionary->exportButton());
    EXPECT_TRUE(dictionary->shareMessage()->text().startsWith(
        "Could not save the word list. Check that the folder is writable and the disk has free space, then try again. "
        "Detail: "))
        << dictionary->shareMessage()->text().toStdString();
}

// A file of exactly `maxBytes` is still read whole, so the limit itself is allowed. `/dev/zero`
// has no end, and a reader that went on until the end of the file would never return.
TEST(DictionaryFileTest, ReadingStopsOneBytePastTheLimit) {
    testsupport::TemporaryDirectory folder;
    const fs::path exact = folder.path() / "exact.csv";
    std::ofstream(exact) << std::string(WordListFile::maxBytes, 'x');
    EXPECT_EQ(DictionaryTab::readWordListFile(exact).size(), WordListFile::maxBytes);
    EXPECT_THROW(DictionaryTab::readWordListFile("/dev/zero"), std::runtime_error) << "a device is not read";
}

// Follows one snippet from entry to replacement, then removes the other one, so the last check
// shows that the row's button acts on its own entry.
TEST_F(DictationWindowTest, SnippetsReplaceTheSameTriggerAndKeepInnerLineBreaks) {
    open();
    auto* snippets = tab<SnippetsTab>(3);
    EXPECT_FALSE(snippets->addButton()->isEnabled());
    snippets->triggerField()->setText("my address");
    snippets->expansionEditor()->setPlainText("   ");
    EXPECT_FALSE(snippets->addButton()->isEnabled()) << "an expansion of spaces only";
    // The empty lines before and after the text are dropped, but the two spaces at the start and
    // end of the remaining lines stay, as does the break between them. An expansion is typed as it
    // stands, so its indentation matters.
    snippets->expansionEditor()->setPlainText("\n\n  12 Harbour Road\nKestrel Bay  \n\n");
    click(snippets->addButton());
    ASSERT_EQ(service->library().snippets.size(), 1u);
    EXPECT_EQ(service->library().snippets[0].expansion, "  12 Harbour Road\nKestrel Bay  ");
    EXPECT_TRUE(snippets->triggerField()->text().isEmpty());
    EXPECT_TRUE(snippets->expansionEditor()->toPlainText().isEmpty());

    snippets->triggerField()->setText("sign off");
    snippets->expansionEditor()->setPlainText("Best, Ana");
    click(snippets->addButton());
    // This is the same trigger as "my address": case, repeated spaces and the exclamation mark are
    // ignored in the comparison. The stored trigger keeps its own spelling and loses only the
    // outer spaces. As in the dictionary, the replacement goes to the end, behind "sign off".
    snippets->triggerField()->setText("  My  Address! ");
    snippets->expansionEditor()->setPlainText("PO Box 7");
    click(snippets->addButton());
    ASSERT_EQ(service->library().snippets.size(), 2u);
    EXPECT_EQ(service->library().snippets[0].trigger, "sign off");
    EXPECT_EQ(service->library().snippets[1].trigger, "My  Address!");
    EXPECT_EQ(service->library().snippets[1].expansion, "PO Box 7");
    EXPECT_EQ(rig.store().loadLibrary().snippets, service->library().snippets);
    shoot("dictation-snippets-offscreen.png");

    click(rowButton(snippets->list(), 0, "removeSnippet"));
    ASSERT_EQ(service->library().snippets.size(), 1u);
    EXPECT_EQ(service->library().snippets[0].expansion, "PO Box 7");
}

// --- Styles ------------------------------------------------------------------------------------

TEST_F(DictationWindowTest, NewStylesAreEditedAtOnceAndBuiltInsStayReadOnly) {
    open();
    auto* styles = tab<StylesTab>(4);
    // Nothing is selected when the tab opens, so there is no editor and the hint takes its place.
    EXPECT_FALSE(styles->editor());
    EXPECT_TRUE(styles->emptyDetail()->isVisible());

    // A built-in style: its switches show its values and cannot change; no name, texts or delete.
    styles->select(DictationStyle::notes().id);
    processPendingEvents();
    ASSERT_NE(styles->editor(), nullptr);
    EXPECT_EQ(styles->editor()->nameField(), nullptr);
    EXPECT_EQ(styles->editor()->prefixField(), nullptr);
    EXPECT_EQ(styles->editor()->deleteButton(), nullptr);
    // Switch 3 is the one for bullets, as the next check and the later click on a custom style
    // both show.
    EXPECT_FALSE(styles->editor()->ruleSwitch(3)->isEnabled());
    EXPECT_EQ(styles->editor()->ruleSwitch(3)->isChecked(), DictationStyle::notes().bullets);

    // Two presses in a row give two styles with the same starting name. They differ only by id,
    // which is why selection and choice work with ids.
    click(styles->newStyleButton());
    click(styles->newStyleButton());
    // A copy, so the ids stay at hand after the library changes, also for the style that is
    // deleted at the end.
    const auto custom = service->library().customStyles;
    ASSERT_EQ(custom.size(), 2u);
    EXPECT_NE(custom[0].id, custom[1].id);
    EXPECT_EQ(custom[0].id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(custom[0].id), QString::fromStdString(custom[0].id).toUpper());
    EXPECT_EQ(custom[1].name, "My style");
    EXPECT_TRUE(custom[1].removeFillers && custom[1].capitalizeSentences);
    EXPECT_FALSE(custom[1].spokenPunctuation || custom[1].endWithPeriod || custom[1].bullets || custom[1].builtIn);
    EXPECT_EQ(styles->selection(), custom[1].id) << "the new style is selected";
    EXPECT_EQ(service->styleID(), DictationStyle::clean().id) << "making a style does not choose it";
    // "Built in", five styles, "Yours", two styles.
    ASSERT_EQ(styles->list()->count(), 9);
    EXPECT_EQ(styles->list()->item(6)->text(), "Yours");
    // Row 0 is the "Built in" heading, rows 1 to 5 its styles, row 6 "Yours", and rows 7 and 8 the
    // new styles. The selected row is therefore the second one made.
    EXPECT_EQ(styles->list()->currentRow(), 8);

    // The pointer is kept to compare later. Each keystroke changes the library and so triggers an
    // update; rebuilding the editor on that update would take the field away while the user types.
    StyleEditor* editor = styles->editor();
    ASSERT_NE(editor, nullptr);
    click(editor->ruleSwitch(3));
    EXPECT_TRUE(service->library().customStyles[1].bullets);
    EXPECT_TRUE(rig.store().loadLibrary().customStyles[1].bullets) << "saved at once";
    editor->nameField()->setFocus();
    editor->nameField()->selectAll();
    QTest::keyClick(editor->nameField(), Qt::Key_Backspace);
    QTest::keyClicks(editor->nameField(), "Ward");
    EXPECT_EQ(service->library().customStyles[1].name, "Ward");
    EXPECT_EQ(styles->editor(), editor) << "typing keeps the editor and its field";
    // The offscreen platform may give focus to no widget at all, so the check fails only when
    // another widget has it.
    EXPECT_TRUE(editor->nameField()->hasFocus() || !QApplication::focusWidget());
    EXPECT_EQ(styles->list()->item(8)->text(), "Ward");
    // The space after the dash has to survive, because a prefix goes directly before the text.
    QTest::keyClicks(editor->prefixField(), "- ");
    EXPECT_EQ(service->library().customStyles[1].prefix, "- ");
    shoot("dictation-styles-offscreen.png");

    // Deleting the style in use falls back to Clean and leaves the hint.
    service->setStyleID(custom[1].id);
    EXPECT_EQ(window->statusBar()->stylePicker()->currentText(), "Ward");
    // The deleted style's editor goes with it, so `editor` must not be used after this point; the
    // checks below ask the tab again and expect null.
    click(editor->deleteButton());
    processPendingEvents();
    EXPECT_EQ(service->library().customStyles.size(), 1u);
    EXPECT_EQ(service->styleID(), DictationStyle::clean().id);
    EXPECT_EQ(window->statusBar()->stylePicker()->currentText(), "Clean");
    EXPECT_EQ(styles->editor(), nullptr);
    EXPECT_TRUE(styles->emptyDetail()->isVisible());
}

// --- Settings page -----------------------------------------------------------------------------

TEST_F(DictationWindowTest, SettingsPageFollowsTheServiceAndItsEnablingRules) {
    rig.make();
    service = rig.port;
    // The page is built directly on the service and the defaults, without the dictation window, so
    // `window` stays null in this test.
    DictationSettingsTab page(service, defaults);
    page.resize(600, 560);
    page.show();
    processPendingEvents();
    // A fresh installation: typing on, the dictionary for files, history on for 90 days.
    EXPECT_TRUE(page.autoTypeSwitch()->isChecked());
    EXPECT_TRUE(page.dictionarySwitch()->isChecked());
    EXPECT_TRUE(page.keepHistorySwitch()->isChecked());
    EXPECT_EQ(page.keepForPicker()->currentText(), "90 days");
    EXPECT_TRUE(page.accessibilityRow()->isVisible()) << "typing is on and not available";
    EXPECT_FALSE(page.passwordFieldNotice()->isVisible());

    // "Allow…" asks again and says why typing stays unavailable.
    {
        // The reason shown depends on the session's environment, so `DISPLAY` is removed for this
        // one click. The block ends right after it and restores the variable for the rest of the
        // test.
        testsupport::ScopedEnvironment noX11;
        noX11.unset("DISPLAY");
        click(page.allowButton());
    }
    EXPECT_TRUE(page.accessibilityRow()->isVisible());
    EXPECT_TRUE(page.accessibilityReason()->isVisible());
    EXPECT_EQ(page.accessibilityReason()->text(),
              "Typing into other apps needs an X11 session, and this desktop session has none (Wayland without X11). "
              "Dictated text is copied to the clipboard instead.");
    // Typing becomes available on the desktop, and the press that asks again has to notice it and
    // take away both the row and the reason.
    rig.desktop->typing = true;
    click(page.allowButton());
    EXPECT_FALSE(page.accessibilityRow()->isVisible());
    EXPECT_FALSE(page.accessibilityReason()->isVisible());
    rig.desktop->typing = false;
    // With the row hidden there is no button to press, so the service is told directly to check
    // again, and the page has to follow the service.
    rig.dictation->refreshAccessibility();
    EXPECT_TRUE(page.accessibilityRow()->isVisible());
    click(page.autoTypeSwitch());
    EXPECT_FALSE(service->autoType());
    EXPECT_FALSE(page.accessibilityRow()->isVisible()) << "hidden while typing is off";
    EXPECT_EQ(defaults.boolForKey("dictationAutoType"), false);

    click(page.dictionarySwitch());
    // The first check shows that a value was stored at all, the second that it is false. Together
    // they separate a switch turned off from one never touched.
    EXPECT_TRUE(defaults.objectForKey("dictionaryForTranscription").has_value());
    EXPECT_FALSE(defaults.boolForKey("dictionaryForTranscription"));

    // "Keep it for" is greyed out and keeps its value while history is off.
    page.keepForPicker()->setCurrentIndex(2);
    // `QComboBox` emits `activated` only when the user picks an item, not for `setCurrentIndex()`,
    // so the test emits it. Index 2 is "1 year" and stores 365 days.
    Q_EMIT page.keepForPicker()->activated(2);
    EXPECT_EQ(service->historyDays(), 365);
    click(page.keepHistorySwitch());
    EXPECT_FALSE(service->keepHistory());
    EXPECT_FALSE(page.keepForPicker()->isEnabled());
    EXPECT_EQ(page.keepForPicker()->currentText(), "1 year");
    click(page.keepHistorySwitch());
    EXPECT_TRUE(page.keepForPicker()->isEnabled());
    EXPECT_EQ(page.keepForPicker()->currentText(), "1 year");
    // Index 3 sets no limit, which is stored as 0 days.
    Q_EMIT page.keepForPicker()->activated(3);
    EXPECT_EQ(service->historyDays(), 0) << "Until I delete it";

    // Where no accessibility bus answers, the history section says password fields look like any other.
    rig.desktop->passwordKnown = false;
    // The notice was hidden when the page opened and is expected after a dictation has met a
    // desktop that cannot identify password fields.
    rig.dictate("hello");
    EXPECT_TRUE(page.passwordFieldNotice()->isVisible());
    EXPECT_TRUE(page.passwordFieldNotice()->text().startsWith("Password fields cannot be told apart on this desktop"));
    processPendingEvents();
    // `shoot()` takes pictures of the dictation window only, and none is open here, so the page is
    // grabbed directly.
    saveScreenshot(page.grab().toImage(), "dictation-settings-offscreen.png");
}

} // namespace
} // namespace vellacord::app::testing
