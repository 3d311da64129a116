// The assembled review window offscreen on a real controller: the toolbar's items and their
// states, find from the toolbar, the Find and Replace All sheet with its undo step in the Edit
// menu, the language menu, notice and confirmation, and the plug-in point of the export sheet
// and the summary panel.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QScrollBar>

#include <fstream>

#include "AppTestSupport.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/QtUndoManager.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Views/EmptyStateView.hpp"
#include "VellacordApp/Views/FindBar.hpp"
#include "VellacordApp/Views/LanguageViews.hpp"
#include "VellacordApp/Views/ReplaceAllSheet.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordApp/Views/SidebarView.hpp"
#include "VellacordCore/AppModel/FindModel.hpp"
#include "VellacordCore/Review/ReplaceAll.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"
#include "VellacordCore/Tests/AppModelRoadSupport.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

/// Words one a second, all by speaker A, split on spaces.
ReviewDocument sentenceDocument(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The appended space ends the last word through the same branch as the others. Without it
    // "hello there" would give only "hello".
    for (char c : text + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            // A word is stored only when letters have been gathered, so leading or doubled spaces
            // make no empty words.
            words.push_back(word);
            word.clear();
        }
    }
    return wordsDocument(words);
}

// Reads the transcript back as one line, the reverse of sentenceDocument for single-spaced text,
// so a test can compare all the words at once. It dereferences doc(), so a document must be open.
std::string wordsOf(const AppModel& model) {
    std::string text;
    // The space goes in front of a word, and only once the text has something in it, so the line
    // has no space at either end.
    for (const auto& word : model.doc()->transcript.words) text += (text.empty() ? "" : " ") + word.text;
    return text;
}

// Puts a real ReviewWindow and AppCommands on the model and signals of ShellTest. Tests drive it
// from both sides, through widgets and through the model's setters, and check that the other side
// follows. Since the model works partly through queued events, the helpers run the event loop
// before a test reads the result.
class ReviewWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Language names and percentages are compared as English text below, so the locale is
        // fixed before the window is built rather than taken from the machine.
        environment.set("LC_ALL", "en_US.UTF-8");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        registry.registerSheet("replaceAll");
        commands = std::make_unique<AppCommands>(*modelSignals, registry, AppCommands::Hooks{}, &owner);
        window = std::make_unique<ReviewWindow>(*modelSignals, *commands, ReviewWindow::Services{});
        window->show();
        window->activateWindow();
        // The find test sends keys to QApplication::focusWidget(), which is null unless one of the
        // application's windows is active. A fatal failure here also keeps the test body from
        // running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // A fatal assertion in a helper only leaves that helper. The macro checks for it
        // afterwards and leaves SetUp as well, which is why calls to open() are wrapped the same
        // way.
        ASSERT_NO_FATAL_FAILURE(waitForTheFirstCapabilities());
    }
    /// The window reads the engine's languages as it first shows; the tests set their own after.
    void waitForTheFirstCapabilities() {
        // Setting capabilities before this first answer has arrived would let the late answer
        // overwrite them in the middle of a test.
        ASSERT_TRUE(processEventsUntil([&] { return model->languageCapabilities().has_value(); }));
        processPendingEvents();
    }
    void TearDown() override {
        // The window holds on to the commands, and both were built on the signals, so they are
        // taken down in the reverse order of SetUp and before the base class clears up its own
        // part.
        window.reset();
        commands.reset();
        ShellTest::TearDown();
    }
    // Makes the document the open one and leaves it as if just saved. The words must yield at
    // least one turn, or the wait below runs out and the test fails.
    void open(ReviewDocument document) {
        model->setDoc(std::move(document));
        // Cleared after setDoc, so that tests of Save and of the modified mark start from an
        // unchanged document.
        model->setIsDirty(false);
        // Findings come from a recheck that goes on after setDoc has returned. Waiting for it
        // keeps a test from reading findings or turns that are still about to change.
        ASSERT_TRUE(processEventsUntil([&] { return !model->isRechecking() && !model->turns().empty(); }));
        processPendingEvents();
    }
    QLineEdit* searchField() const { return window->findBar()->field(); }
    // Replaces the whole query at once and runs the pending events, so the status label can be
    // read straight after the call.
    void search(const QString& text) {
        searchField()->setText(text);
        processPendingEvents();
    }
    /// The toolbar places of the find status and the step buttons are visible.
    bool stepsShown() const {
        // A widget in a QToolBar is shown and hidden through the action that holds it, so the
        // answer is read from that action, found by its widget. A next button that is in no
        // toolbar place counts as not shown.
        for (QAction* item : window->toolbar()->actions())
            if (window->toolbar()->widgetForAction(item) == window->findBar()->nextButton()) return item->isVisible();
        return false;
    }

    testsupport::ScopedEnvironment environment;
    QObject owner;
    WindowRegistry registry;
    // Declared after the registry and the owner they are given, so that plain member destruction,
    // which runs in reverse, would also end these two first.
    std::unique_ptr<AppCommands> commands;
    std::unique_ptr<ReviewWindow> window;
};

TEST_F(ReviewWindowTest, ToolbarFollowsTheController) {
    // No document: Record and Open only, the empty state, the application's name.
    EXPECT_EQ(window->windowTitle(), "Vellacord");
    EXPECT_TRUE(window->emptyState()->isVisible());
    EXPECT_TRUE(window->recordMenu()->isEnabled());
    EXPECT_TRUE(window->openItem()->isVisible());
    for (QAction* item : {window->previewItem(), window->saveItem(), window->summaryItem(), window->exportItem(),
                          window->languageItem()})
        EXPECT_FALSE(item->isVisible()) << item->text().toStdString();
    EXPECT_FALSE(searchField()->isVisible());
    QStringList recordItems;
    // The menu is compared as a whole list, so an added, missing or reordered entry fails the
    // test.
    for (QAction* item : window->recordMenu()->menu()->actions()) recordItems << item->text();
    EXPECT_EQ(recordItems, QStringList({"Record microphone", "Record a call"}));

    // Any status line, or a recording, disables Record; Open stays.
    struct Case {
        const char* name;
        std::optional<std::string> status;
        bool result;
        bool recording;
        bool recordEnabled;
    };
    for (const Case& c : std::initializer_list<Case>{{"idle", std::nullopt, false, false, true},
                                                     {"progress", "Transcribing on this computer…", false, false, false},
                                                     {"result", "Saved interview.vellacord.json", true, false, false},
                                                     {"recording", std::nullopt, false, true, false}}) {
        // Each row sets all three values, so none inherits a state from the row before. The
        // "result" row shows that a finished message blocks Record just as progress does, until
        // the status is cleared.
        model->setStatus(c.status);
        model->setStatusIsResult(c.result);
        model->setIsRecording(c.recording);
        EXPECT_EQ(window->recordMenu()->isEnabled(), c.recordEnabled) << c.name;
        EXPECT_TRUE(window->openItem()->isEnabled()) << c.name;
    }
    // Back to idle, so that the checks on the opened document do not run under the last row's
    // recording.
    model->setIsRecording(false);
    model->setStatus(std::nullopt);

    // A saved document: everything of a document shows, Save waits for the first change, and the
    // summary and Export stay hidden until they are plugged in.
    ASSERT_NO_FATAL_FAILURE(open(sentenceDocument("we met Maria Lopez in Leeds")));
    // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it unexpanded, and
    // whether the mark is drawn depends on isWindowModified(), which is checked separately.
    EXPECT_EQ(window->windowTitle(), "interview.m4a[*]");
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_TRUE(window->splitView()->isVisible());
    EXPECT_TRUE(window->previewItem()->isVisible());
    EXPECT_TRUE(window->saveItem()->isVisible());
    EXPECT_FALSE(window->saveItem()->isEnabled());
    EXPECT_FALSE(window->summaryItem()->isVisible());
    EXPECT_FALSE(window->exportItem()->isVisible());
    EXPECT_TRUE(searchField()->isVisible());
    EXPECT_FALSE(stepsShown()) << "no query, no status and no steps";
    // The document stays open while the capabilities are taken away and given back, so the menu's
    // visibility is shown to depend on both.
    model->setLanguageCapabilities(std::nullopt);
    EXPECT_FALSE(window->languageItem()->isVisible()) << "no capabilities, no menu";
    model->setLanguageCapabilities(LanguageCapabilities::whisper(true));
    EXPECT_TRUE(window->languageItem()->isVisible());

    // Fatal because front() on an empty list is undefined. The sentence contains a name and a
    // place so that the recheck has something to find.
    ASSERT_FALSE(model->findings().empty());
    model->decide(ReviewDocument::Decision::redact, model->findings().front(), false);
    EXPECT_TRUE(window->saveItem()->isEnabled()) << "the first decision enables Save";
    EXPECT_TRUE(window->isWindowModified());

    // The preview is switched on through the toolbar item and off through the model, which covers
    // both directions of the link between them.
    window->previewItem()->trigger();
    EXPECT_TRUE(model->showRedactedPreview());
    model->setShowRedactedPreview(false);
    EXPECT_FALSE(window->previewItem()->isChecked());

    // The sidebar starts at its 300 plus room for its scroll bar, at the window's least width.
    window->resize(ReviewWindow::minimumWindowWidth, ReviewWindow::minimumWindowHeight);
    processPendingEvents();
    // The viewport's width leaves out the scroll bar, so this asks for the full column width
    // beside the bar, not merely for a sidebar that wide.
    EXPECT_GE(window->sidebar()->viewport()->width(), SidebarView::idealColumnWidth);
}

TEST_F(ReviewWindowTest, FindFromTheToolbarStepsAndFollowsEdits) {
    ASSERT_NO_FATAL_FAILURE(open(sentenceDocument("the river and the boat and the river again")));
    QLabel* status = window->findBar()->statusLabel();

    // Covers three kinds of query: blank text hides the status and the steps, text without a match
    // shows them with the buttons disabled, and text with matches starts at the first one.
    search("   ");
    EXPECT_FALSE(stepsShown()) << "white space alone is no query";
    search("harbour");
    EXPECT_TRUE(stepsShown());
    EXPECT_EQ(status->text().toStdString(), "No matches");
    EXPECT_FALSE(window->findBar()->nextButton()->isEnabled());
    EXPECT_FALSE(window->findBar()->previousButton()->isEnabled());

    search("river");
    EXPECT_EQ(status->text().toStdString(), "1 of 2");
    // Return in the field, Ctrl+G and Shift+Ctrl+G.
    QTest::keyClick(searchField(), Qt::Key_Return);
    EXPECT_EQ(status->text().toStdString(), "2 of 2");
    // The key goes to whichever widget has the focus, not to the search field by name, so the
    // shortcut is tried as the window would receive it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(status->text().toStdString(), "1 of 2") << "next wraps around";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(status->text().toStdString(), "2 of 2");

    // An edit elsewhere searches again without scrolling.
    model->setScrollToTurn(std::nullopt);
    // "river" stood at words 1 and 7, with the second match current. Turning word 2 from "and"
    // into "river" makes the matches 1, 2 and 7.
    model->edit([](ReviewDocument& document) { document.transcript.words[2].text = "river"; });
    // The new search arrives through the event loop. Both positions are accepted: "2 of 3" keeps
    // the number of the current match, while "3 of 3" keeps its place at word 7.
    ASSERT_TRUE(processEventsUntil([&] { return status->text() == "2 of 3" || status->text() == "3 of 3"; }))
        << status->text().toStdString();
    EXPECT_EQ(model->scrollToTurn(), std::nullopt);
}

// Covers the rules behind the sheet first, through its static functions, and then the sheet itself
// with a replacement that those rules refuse.
TEST_F(ReviewWindowTest, ReplaceAllRules) {
    ASSERT_NO_FATAL_FAILURE(open(sentenceDocument("Jose said Jose and José came")));
    // This spelling and "é" as a single character are canonically equal in Unicode. The table
    // expects such a replacement to be refused, as it would change nothing a reader can see.
    const std::string decomposed = "Jose\xcc\x81";  // e + combining acute
    struct Case {
        const char* find;
        std::string replacement;
        bool allowed;
    };
    // A pair is allowed when the find text occurs and the replacement is not blank and differs
    // from it. Spaces at the ends do not count as a difference, so "Jose " is refused, but case
    // does. "jose" to "Jose" is allowed even though both matching words already read "Jose", so
    // the two texts are compared with each other and not with the transcript.
    for (const Case& c : std::initializer_list<Case>{{"Jose", "José", true},
                                                     {"Jose", "Jose ", false},
                                                     {"José", decomposed, false},
                                                     {"Jose", "", false},
                                                     {"Jose", "   ", false},
                                                     {"jose", "Jose", true},
                                                     {"  ", "Joe", false},
                                                     {"Joseph", "Joe", false}})
        EXPECT_EQ(ReplaceAllSheet::isAllowed(*model, c.find, c.replacement), c.allowed)
            << c.find << " → " << c.replacement;
    // A blank query gives a single space, which is neither an empty text nor the "No matches" of a
    // real query.
    EXPECT_EQ(ReplaceAllSheet::countText(*model, "  "), " ");
    EXPECT_EQ(ReplaceAllSheet::countText(*model, "Joseph"), "No matches");
    // Matching ignores case but not accents: "jose" finds the two "Jose" and leaves out "José",
    // while "José" finds only the third name.
    EXPECT_EQ(ReplaceAllSheet::countText(*model, "jose"), "2 matches");
    EXPECT_EQ(ReplaceAllSheet::countText(*model, "José"), "1 matches");

    // The sheet: Return does nothing while Replace All may not run.
    model->setShowReplaceAll(true);
    // Setting the flag on the model opens the sheet before the setter returns, so the sheet can be
    // fetched without running events.
    ReplaceAllSheet* sheet = window->replaceAllSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->findField()->setText("Joseph");
    sheet->replacementField()->setText("Joe");
    EXPECT_EQ(sheet->countLabel()->text(), "No matches");
    EXPECT_FALSE(sheet->replaceButton()->isEnabled());
    // Return is pressed in the field, where it would normally run the sheet's action. With the
    // button disabled the sheet has to stay open and the words have to stay as they are.
    QTest::keyClick(sheet->replacementField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(wordsOf(*model), "Jose said Jose and José came");
    // Escape changes nothing and clears the flag.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(model->showReplaceAll());
    // The flag is clear as soon as the key has been handled, but the sheet is checked for being
    // gone only after the pending events have run.
    processPendingEvents();
    EXPECT_EQ(window->replaceAllSheet(), nullptr);
    EXPECT_EQ(wordsOf(*model), "Jose said Jose and José came");
    EXPECT_FALSE(model->isDirty());
}

// Goes the whole way from the search field through the command and the sheet to the undo stack.
// The two matches differ in case, "Jose" at word 2 and "jose" at word 5, which makes a wrong undo
// visible.
TEST_F(ReviewWindowTest, ReplaceAllFromTheSearchWordIsOneUndoStep) {
    ASSERT_NO_FATAL_FAILURE(open(sentenceDocument("I met Jose and then jose left")));
    search("Jose");
    ASSERT_TRUE(commands->action("Find and Replace All…")->isEnabled());
    commands->action("Find and Replace All…")->trigger();
    ReplaceAllSheet* sheet = window->replaceAllSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findField()->text(), "Jose") << "pre-filled from the search field";
    EXPECT_EQ(sheet->replacementField()->text(), "");
    EXPECT_EQ(sheet->countLabel()->text(), "2 matches");
    EXPECT_FALSE(sheet->addToWordListSwitch()->isChecked());
    sheet->addToWordListSwitch()->setChecked(true);
    // Read back before anything is replaced, so the switch stores its value when it is flipped and
    // not when the sheet is confirmed.
    EXPECT_TRUE(ReplaceAll::addsToWordList(platform::UserDefaults::standard())) << "the switch's value is stored";
    // Switched off again so that the replacement below runs without adding to the word list.
    sheet->addToWordListSwitch()->setChecked(false);

    sheet->replacementField()->setText("José");
    ASSERT_TRUE(sheet->replaceButton()->isEnabled());
    QTest::keyClick(sheet->replacementField(), Qt::Key_Return);
    EXPECT_FALSE(model->showReplaceAll());
    EXPECT_EQ(wordsOf(*model), "I met José and then José left");
    EXPECT_EQ(model->status(), "Replaced 2 matches.");

    // One step in the Edit menu, named for what it undoes.
    QAction* undo = commands->action("Undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "Undo Replace All");
    undo->trigger();
    // Each word gets its own former spelling back, "Jose" and "jose". Replacing "José" by the
    // search word again would have made both the same.
    EXPECT_EQ(wordsOf(*model), "I met Jose and then jose left");
    EXPECT_EQ(commands->action("Redo")->text(), "Redo Replace All");
    commands->action("Redo")->trigger();
    EXPECT_EQ(wordsOf(*model), "I met José and then José left");
    undo->trigger();
    EXPECT_EQ(wordsOf(*model), "I met Jose and then jose left");
    // count() includes steps that have been undone. It is still 1 after undo, redo and undo, so
    // moving back and forth pushes nothing new.
    EXPECT_EQ(window->undoStack().count(), 1);

    // Reopened, the sheet counts again from the restored words.
    commands->action("Find and Replace All…")->trigger();
    ASSERT_NE(window->replaceAllSheet(), nullptr);
    EXPECT_EQ(window->replaceAllSheet()->countLabel()->text(), "2 matches");
    window->replaceAllSheet()->cancelButton()->click();
    EXPECT_FALSE(model->showReplaceAll());
}

TEST_F(ReviewWindowTest, AnUndoTheControllerRefusesLeavesTheStack) {
    ASSERT_NO_FATAL_FAILURE(open(sentenceDocument("I met Jose and then Jose left")));
    // Called on the model with the window's undo manager, leaving out the sheet, since only the
    // way the step is undone matters here.
    model->replaceAll("Jose", "José", false, window->undoManager());
    ASSERT_EQ(window->undoStack().count(), 1);
    // The replaced word is edited afterwards: the undo is refused and there is nothing to redo.
    model->edit([](ReviewDocument& document) { document.transcript.words[2].text = "Joseph"; });
    commands->action("Undo")->trigger();
    EXPECT_EQ(model->status(), "The transcript changed after Replace All, so it was not undone.");
    // The refusal covers the whole step: "José" at word 5 is untouched and could have been
    // restored, yet it stays as it is.
    EXPECT_EQ(wordsOf(*model), "I met Joseph and then José left");
    // The refused step is in neither direction of the stack. Left for undo it would only be
    // refused again, and as a redo it would claim an undo that never took place.
    EXPECT_FALSE(window->undoStack().canUndo());
    EXPECT_FALSE(window->undoStack().canRedo());
}

TEST_F(ReviewWindowTest, LanguageMenuShowsTheEnginesChoiceAndTheSetting) {
    ASSERT_NO_FATAL_FAILURE(open(sentenceDocument("hello there")));
    auto& settings = platform::UserDefaults::standard();
    // Turns the menu into comparable text, with a dash for a separator and a star after a checked
    // item. The menu is refreshed first because a test may have just changed the stored setting.
    const auto menuTexts = [&] {
        window->languageMenu()->refresh();
        QStringList texts;
        for (QAction* item : window->languageMenu()->menu()->actions())
            texts << (item->isSeparator() ? QStringLiteral("—") : item->text() + (item->isChecked() ? "*" : ""));
        return texts;
    };

    // An English-only engine: the note alone, and the note as help.
    model->setLanguageCapabilities(LanguageCapabilities::englishOnly);
    // The expected note is taken from LanguagePicker, so this checks where the note appears and
    // not how it is worded.
    const QString englishNote = QString::fromStdString(LanguagePicker(LanguageCapabilities::englishOnly).noteText());
    EXPECT_EQ(menuTexts(), QStringList({englishNote}));
    EXPECT_EQ(window->languageMenu()->toolTip(), englishNote);

    // A multilingual engine: the picker under its title, then the note.
    LanguageCapabilities three{{"de", "en", "fr"}, true, true, true, std::nullopt};
    model->setLanguageCapabilities(three);
    struct Case {
        const char* stored;
        const char* checked;
        const char* help;
    };
    // A stored region falls back to its language, so "fr-CA" checks French, while the unknown "xx"
    // is shown as Automatic. Both are only ways of showing the setting, and the stored text has to
    // survive them.
    for (const Case& c : std::initializer_list<Case>{{"", "Automatic", "Automatic"},
                                                     {"fr-CA", "French", "French"},
                                                     {"xx", "Automatic", "Automatic"},
                                                     {"de", "German", "German"}}) {
        settings.set(settingsKeys::transcriptionLanguage, c.stored);
        const QStringList texts = menuTexts();
        ASSERT_GE(texts.size(), 7) << texts.join('|').toStdString();
        // filter() with a string looks for it as a substring and not as a wildcard, so "*" picks
        // out the checked items. Comparing the whole result proves that exactly one is checked.
        EXPECT_EQ(texts.filter("*"), QStringList({QString(c.checked) + "*"})) << c.stored;
        EXPECT_EQ(window->languageMenu()->toolTip(), QString("Language of the next recording or file: ") + c.help);
        EXPECT_EQ(settings.stringForKey(settingsKeys::transcriptionLanguage).value_or(""), c.stored)
            << "reading never rewrites the setting";
    }
    // Choosing stores the option's tag as it stands.
    const auto choose = [&](const QString& name) {
        window->languageMenu()->refresh();
        // Returns with the first item of that name, so getting past the loop means that there was
        // none, and the test is marked as failed.
        for (QAction* item : window->languageMenu()->menu()->actions())
            if (item->text() == name) return item->trigger();
        ADD_FAILURE() << "no item " << name.toStdString();
    };
    // Starts from a value that is not Automatic, so that choosing Automatic has something to
    // change.
    settings.set(settingsKeys::transcriptionLanguage, "fr-CA");
    choose("Automatic");
    // The fallback "?" tells an empty value that was stored from a key that is absent. Automatic
    // is stored as the empty text.
    EXPECT_EQ(settings.stringForKey(settingsKeys::transcriptionLanguage).value_or("?"), "");
    choose("German");
    EXPECT_EQ(settings.stringForKey(settingsKeys::transcriptionLanguage), "de");
    processPendingEvents();
    EXPECT_EQ(window->languageMenu()->toolTip(), "Language of the next recording or file: German");
}

TEST_F(ReviewWindowTest, InstallingAModelReReadsTheEnginesLanguages) {
    testsupport::TemporaryDirectory downloads("vellacord-window-models");
    testsupport::TemporaryDirectory preinstalled("vellacord-window-preinstalled");
    // Both model folders are pointed at empty temporary directories, so a model that happens to be
    // installed on the machine cannot add languages.
    environment.set("VELLACORD_MODELS_DIR", preinstalled.path().string());
    ModelStore::setDownloadRootOverride(downloads.path());
    auto models = ModelManager::make({}, mainQueue);
    window->observeModels(models);
    ASSERT_TRUE(model->languageCapabilities().has_value());
    ASSERT_EQ(model->languageCapabilities()->languages.size(), 1u) << "the built-in engine alone";

    // The language setting is no part of the key; the speech choice and an installed model are.
    EXPECT_EQ(LanguageCapabilitiesRefresher::currentKey(models.get()).substr(0, 9), "automatic");
    platform::UserDefaults::standard().set(settingsKeys::speechChoice, "whisperLarge");
    const std::string before = LanguageCapabilitiesRefresher::currentKey(models.get());
    EXPECT_EQ(before.substr(0, 12), "whisperLarge");
    // If the language setting were part of the key, choosing a language in the menu would set off
    // another reading of the engine's languages.
    platform::UserDefaults::standard().set(settingsKeys::transcriptionLanguage, "de");
    EXPECT_EQ(LanguageCapabilitiesRefresher::currentKey(models.get()), before);
    vellacord::testing::installSpeechModel(ModelID::whisperLargeTurbo);
    // The manager has to look at the folder again before the key can show the new model.
    models->refresh();
    EXPECT_NE(LanguageCapabilitiesRefresher::currentKey(models.get()), before);
    // The changed key makes the window read the languages again, which finishes through the event
    // loop. More than one language shows that the new model is being asked.
    EXPECT_TRUE(processEventsUntil([&] {
        return model->languageCapabilities() && model->languageCapabilities()->languages.size() > 1;
    })) << "the multilingual model's languages";
    // The override is set on the class and not on an object of this test, so it is cleared before
    // the temporary directory goes.
    ModelStore::setDownloadRootOverride(std::nullopt);
}

TEST_F(ReviewWindowTest, LanguageNoticeTextsAndLine) {
    using Reason = LanguageCheck::Notice::Reason;
    // Builds a notice with English as the language heard. Only the "differs" kind carries a second
    // language, the German that was used.
    const auto notice = [](Reason::Kind kind, std::optional<double> confidence) {
        LanguageCheck::Notice made;
        made.detected = "en";
        made.confidence = confidence;
        made.reason = Reason{kind, kind == Reason::Kind::differs ? "de" : ""};
        return made;
    };
    EXPECT_EQ(LanguageNoticeView::noticeText(notice(Reason::Kind::differs, 0.93)),
              "This was transcribed as German, but the model heard English, 93% sure.");
    // Without a confidence the percentage is dropped together with its comma, and the sentence
    // still reads as a whole.
    EXPECT_EQ(LanguageNoticeView::noticeText(notice(Reason::Kind::differs, std::nullopt)),
              "This was transcribed as German, but the model heard English.");
    EXPECT_EQ(LanguageNoticeView::noticeText(notice(Reason::Kind::unsure, 0.42)),
              "The model was unsure of the language. It heard English, 42% sure. If that is wrong, transcribe it "
              "again with the right language.");
    EXPECT_EQ(LanguageNoticeView::noticeText(notice(Reason::Kind::unsure, std::nullopt)),
              "The model was unsure of the language. It heard English. If that is wrong, transcribe it again with "
              "the right language.");

    using L = TranscriptLanguage;
    // No language at all and a record with nothing in it both give an empty line.
    EXPECT_EQ(LanguageNoticeView::languageLine(std::nullopt), "");
    EXPECT_EQ(LanguageNoticeView::languageLine(L{}), "");
    // A chosen language comes first: the line names "en" and ignores both the detected "en-GB" and
    // the 0.9. The percentage appears only for a detected language, as with 0.8 becoming 80%.
    EXPECT_EQ(LanguageNoticeView::languageLine(L{"en", "en-GB", 0.9}), "Language: English, chosen before transcribing.");
    EXPECT_EQ(LanguageNoticeView::languageLine(L{std::nullopt, "en", std::nullopt}), "Language: English, detected.");
    EXPECT_EQ(LanguageNoticeView::languageLine(L{std::nullopt, "en", 0.8}), "Language: English, detected (80% sure).");
    // A code without a known name is shown as it stands, so the line is not left blank.
    EXPECT_EQ(LanguageNoticeView::languageLine(L{std::nullopt, "xx", std::nullopt}), "Language: xx, detected.");

    LanguageCheck::Notice listed = notice(Reason::Kind::differs, 0.9);
    listed.retranscribeLanguages = {"fr", "en", "de", "ja"};
    listed.suggested = "en";
    // Only the suggestion "en" is taken out, and the order of the rest is kept. "de" remains
    // although it is the language that was used, so leaving that one out is up to whoever fills
    // the list.
    EXPECT_EQ(LanguageNoticeView::otherLanguages(listed), (std::vector<std::string>{"fr", "de", "ja"}));
}

TEST_F(ReviewWindowTest, LanguageNoticeOffersTranscribingAgainAndAsksFirst) {
    testsupport::TemporaryDirectory folder("vellacord-language-notice");
    const fs::path audio = folder.path() / "interview.wav";
    // The file only has to exist for the notice to offer transcribing again. Nothing here decodes
    // it.
    std::ofstream(audio) << "RIFF";
    ReviewDocument document = sentenceDocument("guten tag und danke");
    document.transcript.language = TranscriptLanguage{"de", "en", 0.93};
    document.audioPath = audio.string();
    std::vector<std::pair<fs::path, std::optional<std::string>>> transcribed;
    // The controller's transcription is swapped for a note of what it was asked.
    mainQueue.reset();
    window.reset();
    commands.reset();
    modelSignals.reset();
    mainQueue = std::make_shared<QtMainQueue>();
    AppModelSeams seams;
    // The seam notes its calls in a local of this test, so no transcription may start after the
    // body has returned.
    seams.transcribe = [&](AppModel&, const fs::path& file, const std::optional<std::string>& language,
                           const std::vector<double>&) { transcribed.emplace_back(file, language); };
    model = AppModel::make(std::move(seams), mainQueue);
    modelSignals = std::make_unique<ModelSignals>(*model);
    commands = std::make_unique<AppCommands>(*modelSignals, registry, AppCommands::Hooks{}, &owner);
    window = std::make_unique<ReviewWindow>(*modelSignals, *commands, ReviewWindow::Services{});
    window->show();
    ASSERT_NO_FATAL_FAILURE(waitForTheFirstCapabilities());
    model->setLanguageCapabilities(LanguageCapabilities{{"de", "en-US", "en-GB", "fr", "ja"}, true, true, true, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(open(std::move(document)));

    LanguageNoticeView* view = window->languageNotice();
    ASSERT_TRUE(view->showsNotice());
    EXPECT_EQ(view->text()->text(), "This was transcribed as German, but the model heard English, 93% sure.");
    QToolButton* again = view->transcribeAgainMenu();
    ASSERT_TRUE(again->isVisibleTo(view));
    EXPECT_TRUE(again->isEnabled());
    // Of the five languages, "en" as heard matches "en-US", which comes first in the list, and
    // "de" was already used. That leaves three for the submenu at index 2.
    const QList<QAction*> entries = again->menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), "English (United States)") << "the engine's match for English first";
    EXPECT_TRUE(entries[1]->isSeparator());
    QStringList others;
    for (QAction* item : entries[2]->menu()->actions()) others << item->text();
    EXPECT_EQ(others, QStringList({"English (United Kingdom)", "French", "Japanese"}))
        << "neither the suggestion nor German";
    model->setIsProcessing(true);
    EXPECT_FALSE(again->isEnabled()) << "disabled while a transcription runs";
    model->setIsProcessing(false);

    // Choosing only asks; Escape keeps the transcript and clears the question. (The menu is made
    // afresh when the model's state changes, so its entries are fetched again after each change.)
    again->menu()->actions()[0]->trigger();
    EXPECT_EQ(model->pendingRetranscribe(), "en-US");
    QMessageBox* question = window->retranscribeConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Transcribe again as English (United States)?");
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_EQ(model->pendingRetranscribe(), std::nullopt);
    EXPECT_TRUE(transcribed.empty());
    // Lets the closed question and the changed state settle before the menu's entries are fetched
    // again.
    processPendingEvents();

    // Entry 2 is the submenu and its item 1 is French, after English (United Kingdom) at 0.
    again->menu()->actions()[2]->menu()->actions()[1]->trigger();
    question = window->retranscribeConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Transcribe again as French?");
    // The button is found by its text, so this also checks the label. If none carried it, nothing
    // would be clicked and the count below would fail.
    for (QAbstractButton* button : question->buttons())
        if (button->text() == "Transcribe Again") button->click();
    ASSERT_EQ(transcribed.size(), 1u);
    EXPECT_EQ(transcribed.front(), std::make_pair(audio, std::optional<std::string>("fr")));
    EXPECT_EQ(model->pendingRetranscribe(), std::nullopt);

    // Without the audio, no menu: the sentence says why.
    fs::remove(audio);
    // Removing the file sends the view no signal. It looks for the audio again when it is
    // refreshed.
    view->refresh();
    // isVisibleTo asks whether the menu would show if the view did, so the answer does not depend
    // on the view itself being on screen.
    EXPECT_FALSE(again->isVisibleTo(view));
    EXPECT_EQ(view->footnote()->text(),
              "The recording is no longer where it was, so it cannot be transcribed again from here.");
}

TEST_F(ReviewWindowTest, ExportAndSummaryPlugIntoTheirToolbarPlaces) {
    ASSERT_NO_FATAL_FAILURE(open(sentenceDocument("hello there")));
    int made = 0;
    // The window gets a function that makes the sheet and calls it on demand with the parent to
    // use. Counting the calls shows when a new sheet is built.
    window->connectExport([&made](QWidget* parent) {
        ++made;
        return new QDialog(parent);
    });
    EXPECT_TRUE(window->exportItem()->isVisible());
    window->exportItem()->trigger();
    EXPECT_TRUE(model->showExport());
    ASSERT_NE(window->exportSheet(), nullptr);
    EXPECT_EQ(made, 1);
    // The first sheet is still open, so a second request must not call the function again.
    window->showExport();
    EXPECT_EQ(made, 1) << "one sheet at a time";
    window->exportSheet()->reject();
    EXPECT_FALSE(model->showExport()) << "closing the sheet clears the flag";

    // Neither widget is deleted here. The toolbar and the splitter take them in as children, and
    // Qt deletes children with their parent.
    auto* summary = new QToolButton;
    summary->setText("Summary");
    auto* inspector = new QWidget;
    window->connectSummary(summary, inspector);
    EXPECT_TRUE(window->summaryItem()->isVisible());
    EXPECT_EQ(window->toolbar()->widgetForAction(window->summaryItem()), summary);
    const QList<QAction*> items = window->toolbar()->actions();
    // The summary is connected after the export but stands in front of it, so the places in the
    // toolbar are fixed and do not follow the order of connecting.
    EXPECT_EQ(items.indexOf(window->summaryItem()) + 1, items.indexOf(window->exportItem())) << "item 9, then 10";
    // Index 2 makes the inspector the third pane, behind the two that are already there.
    EXPECT_EQ(window->splitView()->indexOf(inspector), 2);
    // With the document gone both items hide again even though they are still connected, so their
    // visibility needs a connection and a document.
    model->setDoc(std::nullopt);
    EXPECT_FALSE(window->summaryItem()->isVisible());
    EXPECT_FALSE(window->exportItem()->isVisible());
}

} // namespace
} // namespace vellacord::app::testing
