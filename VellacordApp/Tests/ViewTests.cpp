// The review window's frame offscreen: the menus, the banner, the empty state, the recording
// panel with its meters, and the call consent sheet.

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "AppTestSupport.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/RecordingSession.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Views/CallConsentSheet.hpp"
#include "VellacordApp/Views/CallMeters.hpp"
#include "VellacordApp/Views/EmptyStateView.hpp"
#include "VellacordApp/Views/LevelBar.hpp"
#include "VellacordApp/Views/RecordingPanel.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"

namespace vellacord::app::testing {
namespace {

// Drives the shell's widgets and menu commands offscreen and checks that they follow the shared
// model. A test changes the model, clicks a widget or sends a key, then reads back text,
// visibility, colour or enablement. The fixture adds a window registry and a command table to what
// ShellTest provides, and the commands watch the same modelSignals that the widgets are given.
// Menu items are read straight after a model change, while meter levels and the banner's row
// positions are read only after processPendingEvents. Many callbacks just bump a counter, so a
// test can tell one run from none or two.
class ViewTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The base SetUp has to come first, because modelSignals is dereferenced here. The hooks
        // stay empty, so these tests check the state of the items and not what a hook would do.
        commands = std::make_unique<AppCommands>(*modelSignals, registry, AppCommands::Hooks{}, &owner);
    }
    void TearDown() override {
        // The commands were built on modelSignals, so they go before the base class tears down its
        // own state.
        commands.reset();
        ShellTest::TearDown();
    }
    // A title that matches no action fails the test here and then counts as disabled. A misspelt
    // title therefore cannot slip through an EXPECT_FALSE, and a loop over titles still goes on to
    // the next one.
    bool enabled(const std::string& title) const {
        QAction* action = commands->action(title);
        EXPECT_NE(action, nullptr) << title;
        return action && action->isEnabled();
    }

    // Declared before commands, so that owner and registry outlive it when the members are
    // destroyed in reverse order.
    QObject owner;
    WindowRegistry registry;
    std::unique_ptr<AppCommands> commands;
};

// Walks one command table through four states: no document, a document, processing, and newly
// registered windows. Each step builds on the one before, so the order matters.
TEST_F(ViewTest, MenuCommandsFollowTheController) {
    for (const char* title : {"Save", "Export…", "Attach audio…", "Find and Replace All…", "Edit Turn",
                              "Pause Recording", "Batch OCR…", "Dictation…", "Search Library…",
                              "Transcription Queue…", "Check for Updates…"})
        EXPECT_FALSE(enabled(title)) << title;
    // The review and playback items stay enabled even with no document and no audio loaded.
    for (const char* title : {"Open…", "Replace the Selected Identifier", "Leave the Selected Identifier In",
                              "Next to Review", "Previous to Review", "Replace All Remaining", "Play or Pause",
                              "Back 5 Seconds", "Forward 5 Seconds", "Quit"})
        EXPECT_TRUE(enabled(title)) << title;

    model->setDoc(wordsDocument({"hello", "there"}));
    EXPECT_TRUE(enabled("Save"));
    EXPECT_TRUE(enabled("Attach audio…"));
    EXPECT_FALSE(enabled("Export…")) << "no export sheet is registered yet";
    // Processing blocks attaching audio but not saving, so the two items that the document enabled
    // together now differ.
    model->setIsProcessing(true);
    EXPECT_FALSE(enabled("Attach audio…"));
    EXPECT_TRUE(enabled("Save"));

    // These registrations bypass the model, so refresh() is called before the items are read
    // again.
    registry.registerSheet("export");
    // The bare widget is enough, as the test reads only whether the item is enabled and never
    // opens the window.
    registry.registerWindow("queue", WindowRegistry::Kind::single, [] { return new QWidget; });
    commands->refresh();
    EXPECT_TRUE(enabled("Export…"));
    EXPECT_TRUE(enabled("Transcription Queue…"));
}

TEST_F(ViewTest, RecordingPauseItemFollowsTheRecording) {
    // Fetched once under its first title, and the pointer is then reused, because the visible text
    // changes to "Resume Recording" below.
    QAction* pause = commands->action("Pause Recording");
    model->setIsRecording(true);
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_EQ(pause->text(), "Pause Recording");
    EXPECT_EQ(pause->shortcut(), QKeySequence(AppCommands::pauseRecordingShortcut));
    model->setIsRecordingPaused(true);
    EXPECT_EQ(pause->text(), "Resume Recording");
    // The paused flag is still set at this point, which shows that the item is enabled by the
    // recording and not by the pause.
    model->setIsRecording(false);
    EXPECT_FALSE(pause->isEnabled());
}

// Checks the clamp at zero: 3 - 5 gives -2, which must become 0 both in the seek that is sent and
// on the model's clock.
TEST_F(ViewTest, SeekingBackFromThreeSecondsStopsAtTheStart) {
    testsupport::TemporaryDirectory folder("vellacord-seek");
    const auto audio = folder.path() / "a.wav";
    // The stream is a temporary, so the file is written and closed before loadPlayer sees the
    // path. Its four bytes hold no sound; positions are read from the recorded seeks and the
    // clock.
    std::ofstream(audio) << "RIFF";
    model->loadPlayer(audio);
    model->seek(3, false);
    commands->action("Back 5 Seconds")->trigger();
    EXPECT_EQ(seeks->back(), 0);
    EXPECT_EQ(model->clock().time(), 0);
    // Going forward from the clamped 0 gives 5. Had the position been kept as -2 the result would
    // be 3, and had the step back done nothing it would be 8.
    commands->action("Forward 5 Seconds")->trigger();
    EXPECT_EQ(seeks->back(), 5);
}

TEST_F(ViewTest, ShortcutsDesktopsKeepAreReplaced) {
    const QKeySequence taken[] = {QKeySequence(Qt::AltModifier | Qt::Key_Space),
                                  QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Up),
                                  QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Down),
                                  QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Space)};
    for (const char* title : {"Play or Pause", "Next to Review", "Previous to Review"}) {
        const QKeySequence shortcut = commands->action(title)->shortcut();
        // An empty shortcut differs from all four taken ones and would pass the loop below, so it
        // is ruled out first.
        EXPECT_FALSE(shortcut.isEmpty()) << title;
        for (const auto& key : taken) EXPECT_NE(shortcut, key) << title;
    }
}

TEST_F(ViewTest, ConsentSheetStartsOnlyOnceEveryoneAgreed) {
    // Declared before the sheets so that it is destroyed after the one built on the stack at the
    // end. That sheet has then left its parent before the parent deletes its remaining children.
    QWidget parent;
    int starts = 0;
    model->setShowCallConsent(true);
    auto* sheet = new CallConsentSheet(*modelSignals, [&] { ++starts; }, &parent);
    sheet->show();
    EXPECT_FALSE(sheet->agreedToggle()->isChecked());
    EXPECT_FALSE(sheet->startButton()->isEnabled());
    // Return must not get round the disabled Start button: no start is counted and the sheet stays
    // open.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(sheet->isVisible());

    sheet->agreedToggle()->setChecked(true);
    EXPECT_TRUE(sheet->startButton()->isEnabled());
    // Unticking takes the agreement back, so Start has to follow the box in both directions and
    // not just latch on.
    sheet->agreedToggle()->setChecked(false);
    EXPECT_FALSE(sheet->startButton()->isEnabled());
    sheet->agreedToggle()->setChecked(true);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(model->showCallConsent()) << "the sheet is dismissed first";
    EXPECT_FALSE(sheet->isVisible());

    // Escape is Cancel; a new sheet starts unticked.
    model->setShowCallConsent(true);
    auto* again = new CallConsentSheet(*modelSignals, [&] { ++starts; }, &parent);
    again->show();
    EXPECT_FALSE(again->agreedToggle()->isChecked());
    // The count stays at 1 from the first sheet, so Escape closes the request without starting a
    // recording.
    QTest::keyClick(again, Qt::Key_Escape);
    EXPECT_FALSE(model->showCallConsent());
    EXPECT_EQ(starts, 1);

    // Without a way to start a call recording, Start never enables.
    CallConsentSheet unbound(*modelSignals, {}, &parent);
    unbound.agreedToggle()->setChecked(true);
    EXPECT_FALSE(unbound.startButton()->isEnabled());
}

TEST_F(ViewTest, LevelBarsDrawAndAnnounceTheLevel) {
    // Installed before the first query below, which expects the bar to report its level as
    // accessible text.
    installLevelBarAccessibility();
    struct Case {
        float level;
        int width;
        bool red;
        const char* announced;
    };
    // With a 280 pixel bar, 0.91 gives 254.8 and so 255, and 0.996 gives 278.88 and so 279. Level
    // 0.004 would give about 1 pixel, but the drawn width never falls below 6, even at 0. Red
    // starts above 0.9, so 0.9 itself keeps the normal colour. The announced percentage is rounded
    // as well: 0.4 becomes "0%" and 99.6 becomes "100%".
    const Case cases[] = {{0, 6, false, "0%"},        {0.004f, 6, false, "0%"},     {0.9f, 252, false, "90%"},
                          {0.91f, 255, true, "91%"},  {0.996f, 279, true, "100%"}, {1, 280, true, "100%"}};
    // The last argument is the track's label, and the accessible name is that label followed by
    // "level".
    LevelBar bar(280, 8, namedColor(NamedColor::accentPurple), QStringLiteral("You"));
    for (const auto& c : cases) {
        bar.setLevel(c.level);
        EXPECT_EQ(bar.levelWidth(), c.width) << c.level;
        EXPECT_EQ(bar.levelColor(),
                  c.red ? namedColor(NamedColor::recordingRed) : namedColor(NamedColor::accentPurple))
            << c.level;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), "You level");
        EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), c.announced) << c.level;
    }
}

TEST_F(ViewTest, CallMetersShowBothTracksAndTheWarnings) {
    CallMeters meters(*modelSignals);
    // The arguments are the elapsed seconds, the level of the user's own track, the level of the
    // call and the current warnings. The call's 0.95 lies above the 0.9 limit, so its bar must
    // turn red.
    model->meter().update(1, 0.42f, 0.95f, {"No sound from the microphone.", "Some call audio was dropped."});
    processPendingEvents();
    EXPECT_FLOAT_EQ(meters.youBar()->level(), 0.42f);
    EXPECT_FLOAT_EQ(meters.callBar()->level(), 0.95f);
    EXPECT_EQ(meters.callBar()->levelColor(), namedColor(NamedColor::recordingRed));
    // An assertion and not an expectation, because the next line indexes the second label and must
    // not run on a shorter list.
    ASSERT_EQ(meters.warningLabels().size(), 2u);
    EXPECT_EQ(meters.warningLabels()[1]->text(), "Some call audio was dropped.");
    // Each update carries the full list of warnings, so an empty one must remove the labels that
    // the last update added.
    model->meter().update(1, 0.42f, 0.95f, {});
    processPendingEvents();
    EXPECT_TRUE(meters.warningLabels().empty());
}

TEST_F(ViewTest, RecordingPanelHasARecordingAndAPausedFace) {
    QWidget window;
    window.resize(1000, 700);
    int discards = 0, pauses = 0, stops = 0;
    // The callbacks are given in the order discard, pause, stop. They only count, so a click on
    // Pause here leaves the model's paused flag alone.
    RecordingPanel panel(*modelSignals, {[&] { ++discards; }, [&] { ++pauses; }, [&] { ++stops; }}, &window);
    // A child widget counts as visible only when its parents are shown, so the visibility checks
    // below need the window shown first.
    window.show();
    model->setIsRecording(true);
    // 65 seconds is one minute and five seconds; the panel must pad the seconds and show "1:05".
    model->meter().update(65, 0.3f, 0, {});
    processPendingEvents();
    EXPECT_EQ(panel.geometry(), window.rect()) << "the panel covers the window";

    EXPECT_EQ(panel.titleLabel()->text(), "Recording");
    EXPECT_EQ(panel.dot()->property("dotColor").value<QColor>(), namedColor(NamedColor::recordingRed));
    EXPECT_EQ(panel.pauseButton()->text(), "Pause");
    EXPECT_EQ(panel.pauseButton()->property("symbol").toString(), "pause.fill");
    EXPECT_TRUE(panel.pauseButton()->toolTip().startsWith("Pause recording ("));
    EXPECT_FALSE(panel.pausedNote()->isVisible());
    EXPECT_TRUE(panel.microphoneMeter()->isVisible());
    EXPECT_TRUE(panel.microphoneHint()->isVisible());
    EXPECT_FALSE(panel.callMeters()->isVisible());
    EXPECT_FLOAT_EQ(panel.microphoneMeter()->bar()->level(), 0.3f);
    EXPECT_EQ(panel.elapsedText()->text(), "1:05");

    model->setIsRecordingPaused(true);
    EXPECT_EQ(panel.titleLabel()->text(), "Paused");
    EXPECT_EQ(panel.dot()->property("dotColor").value<QColor>(), namedColor(NamedColor::secondary));
    EXPECT_EQ(panel.pauseButton()->text(), "Resume");
    EXPECT_EQ(panel.pauseButton()->property("symbol").toString(), "record.circle");
    EXPECT_TRUE(panel.pauseButton()->toolTip().startsWith("Resume recording ("));
    EXPECT_TRUE(panel.pausedNote()->isVisible());

    // Swaps the microphone meter and its hint for the call meters while the recording is still
    // paused, so the kind of recording and the pause are handled apart.
    model->setIsCallRecording(true);
    EXPECT_TRUE(panel.callMeters()->isVisible());
    EXPECT_FALSE(panel.microphoneMeter()->isVisible());
    EXPECT_FALSE(panel.microphoneHint()->isVisible());

    // Return on the panel itself means stop, and each of the three inputs must reach its own
    // callback exactly once.
    QTest::keyClick(&panel, Qt::Key_Return);
    panel.discardButton()->click();
    panel.pauseButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(discards, 1);
    EXPECT_EQ(pauses, 1);
}

TEST_F(ViewTest, ReviewWindowShowsThePanelWhileRecordingAndDiscardEndsIt) {
    ReviewWindow::Services services;
    // Uses the real discardRecording and not a counter, so one click on the button has to end the
    // recording in the model and hide the panel.
    services.discard = [this] { discardRecording(*model, nullptr, mainQueue); };
    ReviewWindow window(*modelSignals, *commands, services);
    window.show();
    EXPECT_GE(window.minimumWidth(), 980);
    EXPECT_GE(window.minimumHeight(), 640);
    EXPECT_TRUE(window.emptyState()->isVisible());
    EXPECT_FALSE(window.recordingPanel()->isVisible());
    EXPECT_EQ(window.menuBar()->actions().size(), 5);

    model->setIsRecording(true);
    // Discarding starts from a paused recording, so the test also sees that the paused flag is
    // cleared and cannot leak into the next recording.
    model->setIsRecordingPaused(true);
    EXPECT_TRUE(window.recordingPanel()->isVisible());
    window.recordingPanel()->discardButton()->click();
    EXPECT_FALSE(model->isRecording());
    EXPECT_FALSE(model->isRecordingPaused());
    EXPECT_FALSE(window.recordingPanel()->isVisible());

    model->setDoc(wordsDocument({"hello"}));
    EXPECT_FALSE(window.emptyState()->isVisible());
}

// Covers the three shapes of the message: nothing for an empty list, "file" and "is" for one path,
// "files" and "are" for two. File names are quoted and joined by commas, and the shared folder is
// named once at the end.
TEST(DiscardMessageTest, NamesTheFilesThatStayedAndWhere) {
    EXPECT_EQ(discardKeptMessage({}), "");
    EXPECT_EQ(discardKeptMessage({"/data/Recordings/Call 1.wav"}),
              "The discarded recording's file \"Call 1.wav\" could not be moved to the Trash and is still in "
              "/data/Recordings.");
    EXPECT_EQ(discardKeptMessage({"/r/Call (you).wav", "/r/Call (call).wav"}),
              "The discarded recording's files \"Call (you).wav\", \"Call (call).wav\" could not be moved to the Trash "
              "and are still in /r.");
}

TEST_F(ViewTest, BannerStacksStatusSuggestionAndError) {
    int stops = 0;
    QWidget window;
    window.resize(900, 400);
    // The second action, which opens the model settings, is left empty; the suggestion row must
    // appear all the same.
    Banner banner(*modelSignals, Banner::Actions{[&] { ++stops; }, {}}, &window);
    window.show();
    EXPECT_FALSE(banner.isVisible()) << "nothing to say";

    model->setStatus("Transcribing interview.m4a…");
    model->setIsProcessing(true);
    model->setSuggestBetterModel(true);
    model->setErrorMessage("The file could not be read.");
    // The rows need a layout pass before their y positions can be compared below.
    processPendingEvents();
    EXPECT_TRUE(banner.isVisible());
    EXPECT_TRUE(banner.progress()->isVisible());
    EXPECT_TRUE(banner.stopButton()->isVisible());
    // A smaller y is higher up, so the order from the top is status, suggestion, error.
    EXPECT_LT(banner.statusRow()->y(), banner.suggestionRow()->y());
    EXPECT_LT(banner.suggestionRow()->y(), banner.errorRow()->y());
    banner.stopButton()->click();
    EXPECT_EQ(stops, 1);

    // A result shows without progress or Stop.
    model->setIsProcessing(false);
    model->setStatus("Saved.");
    model->setStatusIsResult(true);
    EXPECT_FALSE(banner.progress()->isVisible());
    EXPECT_FALSE(banner.stopButton()->isVisible());

    // Declining has to do two things: clear the flag that shows the row, and store the choice in
    // the user defaults.
    banner.notNowButton()->click();
    EXPECT_FALSE(model->suggestBetterModel());
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("hideModelSuggestion"));
    EXPECT_FALSE(banner.suggestionRow()->isVisible());
    banner.dismissErrorButton()->click();
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(banner.errorRow()->isVisible());
}

TEST_F(ViewTest, EmptyStateRecordButtonsWaitForTheStatus) {
    int microphone = 0;
    EmptyStateView empty(*modelSignals, RecordingActions{[&] { ++microphone; }, [] {}, {}});
    EXPECT_TRUE(empty.recordMicrophoneButton()->isEnabled());
    EXPECT_TRUE(empty.recordCallButton()->isEnabled());
    empty.recordMicrophoneButton()->click();
    EXPECT_EQ(microphone, 1);
    // The old error is there to be cleared: asking for a call recording opens the consent sheet
    // and removes the stale message.
    model->setErrorMessage("old");
    empty.recordCallButton()->click();
    EXPECT_TRUE(model->showCallConsent());
    EXPECT_FALSE(model->errorMessage());

    model->setShowCallConsent(false);
    // A status text alone disables both record buttons, without isProcessing being set. Opening a
    // file stays possible.
    model->setStatus("Transcribing…");
    EXPECT_FALSE(empty.recordMicrophoneButton()->isEnabled());
    EXPECT_FALSE(empty.recordCallButton()->isEnabled());
    EXPECT_TRUE(empty.openButton()->isEnabled());
}

} // namespace
} // namespace vellacord::app::testing
