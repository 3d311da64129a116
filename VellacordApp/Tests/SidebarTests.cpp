// The review sidebar offscreen on a real controller (detection runs on its worker): speakers,
// identifiers, possible misses, the redacted copy, and the order of the sections.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QHBoxLayout>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "AnsweredPanels.hpp"
#include "AppTestSupport.hpp"
#include "Screenshots.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ConsentSection.hpp"
#include "VellacordApp/Views/IdentifiersSection.hpp"
#include "VellacordApp/Views/MissesSection.hpp"
#include "VellacordApp/Views/PlaybackBar.hpp"
#include "VellacordApp/Views/ReviewColors.hpp"
#include "VellacordApp/Views/SidebarSection.hpp"
#include "VellacordApp/Views/SidebarView.hpp"
#include "VellacordApp/Views/SpeakersSection.hpp"

namespace vellacord::app::testing {
namespace {

/// One word a second (0.8 s long) for each (text, speaker) pair; an empty speaker is none.
ReviewDocument spokenDocument(const std::vector<std::pair<std::string, std::string>>& words) {
    // The source, locale and engine are fixed values that the tests here don't check. What varies
    // is the word list and the speaker of each word.
    Transcript transcript;
    transcript.source = "interview.m4a";
    transcript.locale = "en-US";
    transcript.engine = "Parakeet TDT 0.6B (on device)";
    // Start times are whole seconds, so a word's position is also its start time: the word at
    // index 4 starts at 0:04. The row times expected further down rest on this.
    double t = 0;
    for (const auto& [text, speaker] : words) {
        // An empty speaker becomes nullopt and not an empty label, so the word counts for nobody.
        // The 0.8 s length sets the speaking times: 30 words give 24 s, although they spread over
        // 30 s of recording.
        transcript.words.push_back(Segment{t, t + 0.8, text,
                                           speaker.empty() ? std::nullopt : std::optional<std::string>(speaker)});
        t += 1;
    }
    // Each word is its own segment as well, so segments and words agree on times and speakers. An
    // empty list gives an empty transcript.
    transcript.segments = transcript.words;
    return ReviewDocument(std::move(transcript));
}

/// `counts` words of each speaker in turn, all lower-case filler.
ReviewDocument speakersDocument(const std::vector<std::pair<std::string, int>>& counts) {
    std::vector<std::pair<std::string, std::string>> words;
    // The words come in blocks, speaker after speaker, so the order of the pairs is the order of
    // first appearance, and the last pair owns the last word. The merge and colour tests depend on
    // both.
    for (const auto& [speaker, count] : counts)
        for (int i = 0; i < count; ++i) words.emplace_back("so", speaker);
    return spokenDocument(words);
}

/// Words from a text, one a second, all by speaker "A".
ReviewDocument textDocument(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> words;
    std::istringstream stream(text);
    // Extraction splits on whitespace, so runs of blanks or a trailing one, as in the ten-findings
    // text, add no empty words. Punctuation would stay attached to its word.
    std::string word;
    while (stream >> word) words.emplace_back(word, "A");
    return spokenDocument(words);
}

std::vector<std::string> labelsOf(const std::vector<std::string>& labels) { return labels; }

// Puts the sidebar in a shown window on a model whose file panels and media player are test
// doubles. A test opens a document, waits until its findings are applied, works the widgets and
// then checks both the widgets and the model. The waiting helpers are needed because findings
// arrive later than the call that caused them.
class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made first because the model is built on it. It is also released last in TearDown.
        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        seams.panels = panels;
        // The init-capture copies the shared pointer, so the factory holds the list itself and
        // doesn't reach through the fixture.
        seams.makePlayer = [seeks = seeks](const std::filesystem::path&) -> std::unique_ptr<platform::MediaPlayer> {
            return std::make_unique<NotingPlayer>(seeks);
        };
        model = AppModel::make(std::move(seams), mainQueue);
        modelSignals = std::make_unique<ModelSignals>(*model);
        // The view works on *modelSignals and is a child of the window. The first means that it
        // has to go before modelSignals does; the second means that Qt would delete it only
        // together with the window.
        sidebar = new SidebarView(*modelSignals, &window);
        auto* row = new QHBoxLayout(&window);
        // Without margins the sidebar gets the full width of the window, so it is laid out at its
        // ideal column width.
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(sidebar);
        window.resize(SidebarView::idealColumnWidth, 900);
        // isVisible() is true only when the ancestors are shown too, so without this the
        // visibility checks in the tests would fail.
        window.show();
    }
    // Goes from user to used: the view, then the signals it refers to, then the model. The window
    // is a member and outlives this function, so leaving the view to it would keep the view alive
    // past its signals. Deleting a child also takes it off its parent's list, so the window
    // doesn't delete it again. Pending events are handled while the queue still exists.
    void TearDown() override {
        delete sidebar;
        modelSignals.reset();
        model.reset();
        processPendingEvents();
        mainQueue.reset();
    }
    /// Opens the document and waits until detection has reported on it.
    void open(ReviewDocument document) {
        // Read before setDoc, because a revision read afterwards might already include the new
        // document's derivation, and the wait would then be for one that doesn't come.
        const auto revision = model->deriveRevision();
        model->setDoc(std::move(document));
        settle(revision);
    }
    /// Waits for the derivations started after `revision` to be applied.
    void settle(std::uint64_t revision) {
        // A higher revision alone isn't enough, since a recheck may still be running; both
        // conditions must hold in the same check. A failed ASSERT leaves just this helper, so the
        // calling test goes on and reports its own failures too.
        ASSERT_TRUE(processEventsUntil([&] { return model->deriveRevision() > revision && !model->isRechecking(); }));
        processPendingEvents();
    }
    /// Runs an action that edits the document and waits for the new findings.
    template <class Action>
    void editAndSettle(Action action) {
        // The action must lead to a new derivation, or the wait runs into its timeout and fails.
        // Changes that derive nothing, such as selecting a row, are therefore made without this
        // helper.
        const auto revision = model->deriveRevision();
        action();
        ASSERT_TRUE(processEventsUntil([&] { return model->deriveRevision() > revision; }));
        settle(revision);
    }
    SpeakersSection& speakers() const { return *sidebar->speakers(); }
    IdentifiersSection& identifiers() const { return *sidebar->identifiers(); }
    MissesSection& misses() const { return *sidebar->misses(); }

    testsupport::TemporaryDirectory folder;
    // Shared with the model through the seams, so a test can set the panel's answer beforehand and
    // read the recorded requests afterwards.
    std::shared_ptr<AnsweredPanels> panels = std::make_shared<AnsweredPanels>();
    std::shared_ptr<std::vector<double>> seeks = std::make_shared<std::vector<double>>();
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<ModelSignals> modelSignals;
    QWidget window;
    // Not an owning pointer: the window is the parent, and TearDown deletes the view early.
    SidebarView* sidebar = nullptr;
};

// ----- Sections -----

TEST_F(SidebarTest, SectionsKeepTheirOrderAndShowTheirEmptyStates) {
    // One lower-case word without a speaker gives nothing to list as a speaker, an identifier or a
    // possible miss, so the three empty states show at once.
    open(spokenDocument({{"hello", ""}}));
    EXPECT_EQ(sidebar->sections().size(), 5);
    EXPECT_EQ(sidebar->sections()[0], sidebar->speakers());
    EXPECT_EQ(sidebar->sections()[1], sidebar->consent());
    EXPECT_EQ(sidebar->sections()[2], sidebar->identifiers());
    EXPECT_EQ(sidebar->sections()[3], sidebar->misses());
    // Starts below zero so that a first section at y = 0 passes. From there each section must lie
    // strictly lower than the one before, which ties the order on screen to the order of the list.
    int lastY = -1;
    for (QWidget* section : sidebar->sections()) {
        EXPECT_TRUE(section->isVisible());
        EXPECT_GT(section->y(), lastY);
        lastY = section->y();
    }
    EXPECT_TRUE(speakers().emptyLabel()->isVisible());
    EXPECT_FALSE(speakers().footnote()->isVisible());
    EXPECT_TRUE(identifiers().noneFoundLabel()->isVisible());
    EXPECT_FALSE(identifiers().summary()->isVisible());
    EXPECT_EQ(identifiers().section()->title(), "Identifiers (0)");
    EXPECT_TRUE(misses().emptyLabel()->isVisible());
    EXPECT_EQ(misses().emptyLabel()->text(), "No other capitalised words.");
    EXPECT_EQ(misses().section()->title(), "Check these too (0)");
    EXPECT_TRUE(sidebar->saveRedactedCopyButton()->isEnabled());
    EXPECT_EQ(sidebar->minimumWidth(), 260);
    EXPECT_EQ(sidebar->maximumWidth(), 380);
    // The scroll bar's width depends on the style, so it is asked for and not written as a number.
    // The hint has to include it, or the bar would take its room from the 300 pixels of the rows.
    EXPECT_EQ(sidebar->sizeHint().width(), 300 + sidebar->style()->pixelMetric(QStyle::PM_ScrollBarExtent))
        << "300 for the rows beside the scroll bar";
}

// ----- Speakers -----

TEST_F(SidebarTest, MinorVoicesStandApartAndMergeIntoMajorSpeakers) {
    // 60 %, 38 % and 2 % of 50 words.
    open(speakersDocument({{"A", 30}, {"B", 19}, {"C", 1}}));
    // C's 2 % lies below the 3 % at which a speaker counts as major; the next test pins that limit
    // with exactly 3 %.
    EXPECT_EQ(speakers().majorLabels(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(speakers().minorLabels(), (std::vector<std::string>{"C"}));
    EXPECT_EQ(speakers().minorGroup()->title(), "Minor voices (1)");
    EXPECT_FALSE(speakers().minorGroup()->isExpanded());
    EXPECT_TRUE(speakers().footnote()->isVisible());
    // The targets are the major speakers without the row's own label. C may go into either of
    // them, while A and B aren't offered C.
    EXPECT_EQ(speakers().row("C")->mergeTitles(), (QStringList{"Merge into Speaker A", "Merge into Speaker B"}));
    EXPECT_EQ(speakers().row("A")->mergeTitles(), (QStringList{"Merge into Speaker B"}));
    EXPECT_EQ(speakers().row("B")->mergeTitles(), (QStringList{"Merge into Speaker A"}));
    EXPECT_EQ(speakers().row("A")->nameField()->placeholderText(), "Speaker A");
    // 30 words of 0.8 s make 24 s. C's single word lasts 0.8 s, which rounds up to 1 s.
    EXPECT_EQ(speakers().row("A")->statsLabel()->text(), "60% of the words, 24s speaking");
    EXPECT_EQ(speakers().row("C")->statsLabel()->text(), "2% of the words, 1s speaking");
    EXPECT_EQ(speakers().row("A")->mergeButton()->accessibleName(), "Merge with another speaker");
    // An icon-only button without an icon would be invisible.
    EXPECT_FALSE(speakers().row("A")->mergeButton()->icon().isNull());
    speakers().minorGroup()->setExpanded(true);
    processPendingEvents();
    saveScreenshot(sidebar->grab().toImage(), "sidebar-speakers.png");

    // The minor voice merged into B: its words are B's and its row goes.
    speakers().row("C")->mergeButton()->menu()->actions()[1]->trigger();
    // The row lookup gives null once the label has no row. The loop waits for that because the
    // list is updated after the menu action, not necessarily within it.
    ASSERT_TRUE(processEventsUntil([&] { return speakers().row("C") == nullptr; }));
    // C spoke the last word of the document, so the last word shows whether its speaker was
    // rewritten.
    EXPECT_EQ(model->doc()->transcript.words.back().speaker, "B");
    EXPECT_TRUE(model->isDirty());
    // isHidden() tells that the group itself was hidden. A negated isVisible() would also hold if
    // merely a parent were hidden.
    EXPECT_TRUE(speakers().minorGroup()->isHidden());
}

TEST_F(SidebarTest, MajorAndSingleSpeakersMergeMenus) {
    // Exactly 3 % is a major speaker.
    open(speakersDocument({{"A", 97}, {"B", 3}}));
    EXPECT_EQ(speakers().majorLabels(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(speakers().minorLabels().empty());
    EXPECT_TRUE(speakers().minorGroup()->isHidden());
    EXPECT_EQ(speakers().row("B")->mergeTitles(), (QStringList{"Merge into Speaker A"}));

    open(speakersDocument({{"A", 5}}));
    // A lone speaker has nobody to merge into, so the button goes away instead of opening an empty
    // menu.
    EXPECT_TRUE(speakers().row("A")->mergeButton()->isHidden());

    // When nobody is major every label is offered, in order of first appearance.
    EXPECT_EQ(SpeakersSection::mergeCandidates("B", {}, {"C", "A", "B"}), (std::vector<std::string>{"C", "A"}));

    // Words without speakers: nothing but the empty text.
    open(spokenDocument({{"so", ""}, {"we", ""}}));
    EXPECT_TRUE(speakers().emptyLabel()->isVisible());
    EXPECT_TRUE(speakers().majorLabels().empty());
    EXPECT_TRUE(speakers().minorGroup()->isHidden());
}

TEST_F(SidebarTest, TypingANameTrimsItAndClearingGivesThePromptBack) {
    open(speakersDocument({{"A", 6}, {"B", 4}}));
    // The same pointer is used to the end of the test, across several edits and a refresh, so the
    // row must keep its field. Replacing the widget would take the focus from someone typing.
    QLineEdit* field = speakers().row("A")->nameField();
    field->setFocus();
    QTest::keyClicks(field, "  Ann Lee  ");
    // While the field has focus its text stays as typed, and just the stored name is trimmed.
    // Writing the trimmed name back after each key would drop the blank after "Ann" and turn the
    // input into "AnnLee".
    EXPECT_EQ(field->text(), "  Ann Lee  ");
    EXPECT_EQ(model->doc()->speakerNames.at("A"), "Ann Lee");
    EXPECT_TRUE(model->isDirty());
    EXPECT_EQ(speakers().row("B")->mergeTitles(), (QStringList{"Merge into Ann Lee"}));

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // Blanks alone trim to nothing. The entry is then erased and not stored as an empty name, so
    // the other rows' menus return to "Speaker A".
    QTest::keyClicks(field, "   ");
    EXPECT_EQ(model->doc()->speakerNames.count("A"), 0u);
    EXPECT_EQ(speakers().row("B")->mergeTitles(), (QStringList{"Merge into Speaker A"}));

    // Away from the field it shows the stored name.
    speakers().row("B")->nameField()->setFocus();
    // With the focus on another row, the refresh may overwrite the text: the three leftover blanks
    // give way to the stored name, which is empty, and the placeholder shows again.
    speakers().refresh();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholderText(), "Speaker A");
}

TEST_F(SidebarTest, ANameYouOnAnotherLabelIsNotShownAsYou) {
    open(speakersDocument({{"A", 6}, {"B", 4}}));
    QLineEdit* field = speakers().row("B")->nameField();
    field->setFocus();
    QTest::keyClicks(field, "You");
    EXPECT_EQ(model->doc()->speakerNames.at("B"), "You");
    // The typed name is stored as it is, but the menu falls back to the label's default title.
    // Otherwise B would look the same as a speaker whose label really is "You", the case checked
    // below.
    EXPECT_EQ(speakers().row("A")->mergeTitles(), (QStringList{"Merge into Speaker B"}));

    // The call's own label is "You".
    open(speakersDocument({{"You", 6}, {"B", 4}}));
    EXPECT_EQ(speakers().row("B")->mergeTitles(), (QStringList{"Merge into You"}));
}

TEST_F(SidebarTest, MergingANamedLabelDropsItsNameAndColoursFollowFirstAppearance) {
    auto document = speakersDocument({{"A", 10}, {"B", 10}, {"C", 10}, {"D", 10}, {"E", 10}});
    // Named before opening, because the document is moved into the model and can't be changed
    // through this variable afterwards.
    document.renameSpeaker("C", "Carl");
    open(std::move(document));
    // Colours go by position in order of first appearance and repeat: E, at index 4, gets the
    // colour of A at index 0. A colour alone therefore doesn't identify a speaker.
    EXPECT_EQ(speakers().row("A")->dotColor(), speakers().row("E")->dotColor());
    EXPECT_EQ(speakers().row("A")->dotColor(), speakerPaletteColor(0));
    EXPECT_EQ(speakers().row("B")->dotColor(), speakerPaletteColor(1));
    EXPECT_EQ(speakers().row("C")->nameField()->text(), "Carl");

    // "C" into "A": "A" stays unnamed and "Carl" is gone.
    QMenu* menu = speakers().row("C")->mergeButton()->menu();
    EXPECT_EQ(menu->actions()[0]->text(), "Merge into Speaker A");
    menu->actions()[0]->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return speakers().row("C") == nullptr; }));
    // "Carl" was the sole stored name, so an empty map shows both that the merged label's entry
    // was removed and that it wasn't handed on to A.
    EXPECT_TRUE(model->doc()->speakerNames.empty());
    EXPECT_EQ(speakers().row("A")->nameField()->text(), "");

    // "A" into "B": the remaining labels move up one colour each.
    speakers().row("A")->mergeButton()->menu()->actions()[0]->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return speakers().row("A") == nullptr; }));
    // A's words open the document and now belong to B, so B appears first. D has moved from index
    // 3 to 2 with the first merge and to 1 with this one.
    EXPECT_EQ(labelsOf(model->doc()->speakerLabels()), (std::vector<std::string>{"B", "D", "E"}));
    EXPECT_EQ(speakers().row("B")->dotColor(), speakerPaletteColor(0));
    EXPECT_EQ(speakers().row("D")->dotColor(), speakerPaletteColor(1));
}

TEST_F(SidebarTest, SpaceTypesInTheNameFieldWhileTheBarIsShown) {
    auto* bar = new PlaybackBar(*modelSignals, &window);
    window.layout()->addWidget(bar);
    auto document = speakersDocument({{"A", 6}, {"B", 4}});
    // Four bytes are no playable recording, but the player comes from the fixture's seam, so a
    // file that exists is enough here.
    const auto audio = folder.write("interview.wav", "RIFF");
    open(std::move(document));
    editAndSettle([&] { model->attachAudio(audio); });
    ASSERT_TRUE(bar->playButton()->isVisible());
    window.activateWindow();
    // Key focus needs an active window; without one, the focusWidget() call below could return
    // null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* field = speakers().row("A")->nameField();
    field->setFocus();
    QTest::keyClicks(field, "Ann Lee");
    EXPECT_EQ(model->doc()->speakerNames.at("A"), "Ann Lee");
    EXPECT_FALSE(model->isPlaying());
    // Outside a text field the same key plays.
    identifiers().section()->header()->setFocus();
    // The key goes to whichever widget has the focus, here a section header, which takes no text.
    // Together with the check above this shows that the focus decides between typing a blank and
    // starting playback.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(model->isPlaying());
    // The bar uses *modelSignals just as the sidebar does, so it is deleted before TearDown
    // releases them.
    delete bar;
}

// ----- Identifiers -----

/// Ten findings of one marked name, each the fourth word of a line of filler.
ReviewDocument tenFindingsDocument() {
    std::string text;
    // The name falls on word indexes 3, 7, 11 and so on, so finding i starts at 4i + 3 seconds:
    // finding 3 at 0:15, finding 5 at 0:23.
    for (int i = 0; i < 10; ++i) text += "so then with zorvik ";
    auto document = textDocument(text);
    // One call marks the text wherever it occurs, which gives ten findings that share a single
    // code, [PERSON 1].
    document.markForRemoval("zorvik", IdentifierKind::person);
    return document;
}

TEST_F(SidebarTest, IdentifiersSummaryRowsAndDecisions) {
    open(tenFindingsDocument());
    ASSERT_EQ(model->findings().size(), 10u);
    // A copy, since each decision leads to a new derivation and the model's own list may change
    // while these findings are still needed.
    const auto findings = model->findings();
    editAndSettle([&] {
        for (int i = 0; i < 3; ++i) model->decide(ReviewDocument::Decision::redact, findings[i], false);
        for (int i = 3; i < 5; ++i) model->decide(ReviewDocument::Decision::keep, findings[i], false);
    });
    EXPECT_EQ(identifiers().section()->title(), "Identifiers (10)");
    // Progress counts decisions of either kind: 3 replaced and 2 left in make 5 of 10.
    EXPECT_EQ(identifiers().progress()->value(), 5);
    EXPECT_EQ(identifiers().progress()->maximum(), 10);
    EXPECT_EQ(identifiers().countsLabel()->text(), "3 to replace, 2 left in, 5 not reviewed");
    EXPECT_TRUE(identifiers().reviewNextButton()->isEnabled());
    EXPECT_TRUE(identifiers().replaceAllButton()->isEnabled());
    EXPECT_TRUE(identifiers().exportNote()->isVisible());
    EXPECT_TRUE(identifiers().startOverButton()->isVisible());
    EXPECT_FALSE(identifiers().noneFoundLabel()->isVisible());

    // Fetched after the edit has settled. Later checks that follow a change ask for the rows
    // again, so they don't depend on the row widgets surviving an update.
    const auto rows = identifiers().rows();
    ASSERT_EQ(rows.size(), 10u);
    // Replaced: the accent's filled check and the code.
    EXPECT_EQ(rows[0]->detailLabel()->text(), "0:03  [PERSON 1]");
    EXPECT_EQ(rows[0]->replaceSymbol(), "checkmark.circle.fill");
    EXPECT_EQ(rows[0]->leaveInSymbol(), "xmark.circle");
    EXPECT_EQ(rows[0]->symbolColor(), kindColor(IdentifierKind::person));
    EXPECT_FALSE(rows[0]->textLabel()->font().strikeOut());
    // Left in: grey symbol, struck through, "left in".
    EXPECT_EQ(rows[3]->detailLabel()->text(), "0:15  left in");
    EXPECT_TRUE(rows[3]->textLabel()->font().strikeOut());
    EXPECT_EQ(rows[3]->symbolColor(), namedColor(NamedColor::secondary));
    EXPECT_EQ(rows[3]->leaveInSymbol(), "xmark.circle.fill");
    // Undecided: the code and both open symbols.
    EXPECT_EQ(rows[5]->detailLabel()->text(), "0:23  [PERSON 1]");
    EXPECT_EQ(rows[5]->replaceSymbol(), "checkmark.circle");
    EXPECT_EQ(rows[5]->leaveInSymbol(), "xmark.circle");
    EXPECT_EQ(rows[5]->replaceButton()->accessibleName(), "Replace zorvik");
    EXPECT_EQ(rows[5]->leaveInButton()->accessibleName(), "Leave zorvik in");
    EXPECT_EQ(rows[5]->replaceButton()->toolTip(), "Replace this one");
    saveScreenshot(sidebar->grab().toImage(), "sidebar-identifiers.png");

    // A click beside the buttons selects without deciding; the buttons decide without selecting.
    QTest::mouseClick(rows[6], Qt::LeftButton, {}, QPoint(rows[6]->width() / 2, rows[6]->height() / 2));
    // The selection is held as a key of the occurrence, which tells this "zorvik" from the nine
    // others with the same text.
    EXPECT_EQ(model->selectedKey(), model->occurrenceKey(findings[6]));
    EXPECT_TRUE(identifiers().rows()[6]->isSelected());
    EXPECT_FALSE(model->doc()->decision(findings[6]).has_value());
    editAndSettle([&] { QTest::mouseClick(identifiers().rows()[7]->replaceButton(), Qt::LeftButton); });
    EXPECT_EQ(model->doc()->decision(findings[7]), ReviewDocument::Decision::redact);
    EXPECT_EQ(model->selectedKey(), model->occurrenceKey(findings[6]));
    EXPECT_EQ(identifiers().countsLabel()->text(), "4 to replace, 2 left in, 4 not reviewed");

    // Replace all remaining: everything decided.
    editAndSettle([&] { QTest::mouseClick(identifiers().replaceAllButton(), Qt::LeftButton); });
    // The four still open join the four already replaced. The two left in keep their decision, so
    // the button doesn't override an earlier choice.
    EXPECT_EQ(identifiers().countsLabel()->text(), "8 to replace, 2 left in, 0 not reviewed");
    EXPECT_FALSE(identifiers().reviewNextButton()->isEnabled());
    EXPECT_FALSE(identifiers().replaceAllButton()->isEnabled());
    EXPECT_FALSE(identifiers().exportNote()->isVisible());
    EXPECT_TRUE(identifiers().startOverButton()->isVisible());

    // Start over: nothing decided.
    editAndSettle([&] { QTest::mouseClick(identifiers().startOverButton(), Qt::LeftButton); });
    // Both kinds of decision are cleared, but the marks stay: there are still ten identifiers.
    EXPECT_EQ(identifiers().countsLabel()->text(), "0 to replace, 0 left in, 10 not reviewed");
    EXPECT_FALSE(identifiers().startOverButton()->isVisible());
    EXPECT_EQ(identifiers().progress()->value(), 0);
}

TEST_F(SidebarTest, AnUndecidedNameShowsItsCodeAsSoonAsTheDocumentIsDerived) {
    // Nothing is decided and nothing edited: the rows come from the first derivation alone.
    auto document = textDocument("so when i met maria lopez at the clinic");
    document.markForRemoval("maria lopez", IdentifierKind::person);
    open(std::move(document));
    const auto rows = identifiers().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->textLabel()->text(), "maria lopez");
    // "maria" is the word at index 4, hence 0:04. A finding of two words takes its time from the
    // first.
    EXPECT_EQ(rows[0]->detailLabel()->text(), "0:04  [PERSON 1]");
}

TEST_F(SidebarTest, ReviewNextStepsToTheNextOpenIdentifier) {
    open(tenFindingsDocument());
    const auto findings = model->findings();
    editAndSettle([&] { model->decide(ReviewDocument::Decision::redact, findings[0], false); });
    QTest::mouseClick(identifiers().reviewNextButton(), Qt::LeftButton);
    // Nothing was selected before, and the first finding is already decided, so the step skips it
    // and lands on the second.
    EXPECT_EQ(model->selectedKey(), model->occurrenceKey(findings[1]));
    EXPECT_TRUE(identifiers().rows()[1]->isSelected());
    EXPECT_FALSE(identifiers().rows()[0]->isSelected());
}

TEST_F(SidebarTest, TextsLeftInEverywhereCanBeFlaggedAgain) {
    auto document = textDocument("so then ann lee said that ann lee left");
    document.markForRemoval("ann lee", IdentifierKind::person);
    open(std::move(document));
    ASSERT_EQ(model->findings().size(), 2u);
    EXPECT_TRUE(identifiers().leftInGroup()->isHidden());
    // The finding is copied into the closure before the edit starts, so it doesn't refer to a list
    // that the edit causes to be replaced. Leaving in this one occurrence takes both out of the
    // findings.
    editAndSettle([&] { model->edit([f = model->findings()[0]](ReviewDocument& d) { d.leaveIn(f); }); });
    EXPECT_TRUE(model->findings().empty());
    EXPECT_TRUE(identifiers().noneFoundLabel()->isVisible());
    EXPECT_TRUE(identifiers().leftInGroup()->isVisible());
    EXPECT_FALSE(identifiers().leftInGroup()->isExpanded());
    EXPECT_EQ(identifiers().leftInGroup()->title(), "Left in everywhere (1)");
    EXPECT_EQ(identifiers().leftInTexts(), (QStringList{"ann lee"}));
    EXPECT_EQ(IdentifiersSection::leftInText("bare"), "");

    identifiers().leftInGroup()->setExpanded(true);
    QPushButton* flagAgain = identifiers().flagAgainButton(0);
    ASSERT_NE(flagAgain, nullptr);
    EXPECT_EQ(flagAgain->text(), "Flag again");
    // Read before the click for the same reason as in open(): the derivation that the click starts
    // must count as newer.
    const auto revision = model->deriveRevision();
    QTest::mouseClick(flagAgain, Qt::LeftButton);
    settle(revision);
    EXPECT_EQ(model->findings().size(), 2u);
    EXPECT_TRUE(identifiers().leftInGroup()->isHidden());
    EXPECT_TRUE(model->isDirty());
}

// ----- Possible misses -----

TEST_F(SidebarTest, PossibleMissesCountAndMoveIntoTheFindings) {
    // Words the taggers never take for names, so only the possible-miss rule sees them.
    open(textDocument("so the Covid thing and the Covid view with the Covid form and the Covid plan on the COVID "
                      "side by the Covid rules near the Brexit vote"));
    // The six spellings of the first word, "COVID" among them, fall into one row, so the count
    // ignores case. A word found once, such as "Brexit", gets a row but no count.
    ASSERT_EQ(misses().rowCount(), 2);
    EXPECT_EQ(misses().section()->title(), "Check these too (2)");
    EXPECT_EQ(misses().rowText(0), "Covid");
    EXPECT_EQ(misses().rowCountText(0), QString::fromUtf8("×6"));
    EXPECT_EQ(misses().rowText(1), "Brexit");
    EXPECT_EQ(misses().rowCountText(1), "");
    EXPECT_TRUE(misses().footnote()->isVisible());
    saveScreenshot(sidebar->grab().toImage(), "sidebar-misses.png");

    QMenu* menu = misses().removeAsButton(0)->menu();
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Name", "Place", "Organization"}));
    const auto revision = model->deriveRevision();
    // The second entry is "Place", and the kind of the findings below confirms that the menu's
    // order matches the kinds it assigns.
    menu->actions()[1]->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return model->deriveRevision() > revision; }));
    settle(revision);
    ASSERT_EQ(misses().rowCount(), 1);
    EXPECT_EQ(misses().rowText(0), "Brexit");
    // All six occurrences become findings, including the one in capitals, and the word leaves this
    // list, so that "Brexit" moves up to row 0.
    ASSERT_EQ(model->findings().size(), 6u);
    EXPECT_EQ(model->findings()[0].kind, IdentifierKind::place);
    EXPECT_TRUE(model->isDirty());
}

// ----- Redacted copy -----

TEST_F(SidebarTest, SavesTheRedactedCopyAndItsKeyWhereThePanelSays) {
    open(tenFindingsDocument());
    // Cancelled: nothing written.
    QTest::mouseClick(sidebar->saveRedactedCopyButton(), Qt::LeftButton);
    // No answer has been set yet, which stands for a cancelled panel. The request is recorded all
    // the same, so the proposed name can be checked.
    ASSERT_EQ(panels->saveRequests.size(), 1u);
    EXPECT_EQ(panels->saveRequests[0].proposedName, "Redacted transcript.json");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    const auto copy = folder / "Shared.json";
    // Set before the click, because the panel is answered while the click is handled. The files
    // are looked for straight afterwards, without waiting, so saving has to finish within the
    // click as well.
    panels->saveAnswer = copy;
    QTest::mouseClick(sidebar->saveRedactedCopyButton(), Qt::LeftButton);
    // The key's name comes from the chosen one: "Shared.json" gives "Shared.key.json" in the same
    // folder. The panel asks for one place, not two.
    const auto key = folder / "Shared.key.json";
    ASSERT_TRUE(std::filesystem::exists(copy));
    ASSERT_TRUE(std::filesystem::exists(key));
    std::ifstream copyStream(copy);
    const std::string copyText((std::istreambuf_iterator<char>(copyStream)), std::istreambuf_iterator<char>());
    // None of the ten findings has been decided, and still the name must be absent: in the copy an
    // open finding counts as one to replace.
    EXPECT_EQ(copyText.find("zorvik"), std::string::npos) << "an undecided identifier stayed in the copy";
    EXPECT_NE(copyText.find("[PERSON 1]"), std::string::npos);
    std::ifstream keyStream(key);
    const std::string keyText((std::istreambuf_iterator<char>(keyStream)), std::istreambuf_iterator<char>());
    // The key has to hold the original text, as it links the codes back to what they replaced.
    EXPECT_NE(keyText.find("zorvik"), std::string::npos);
    struct stat keyMode {};
    ASSERT_EQ(::stat(key.c_str(), &keyMode), 0);
    // The mask drops the file type bits and leaves the permissions. 0600 lets the owner alone read
    // and write, which matters because the key undoes the redaction.
    EXPECT_EQ(keyMode.st_mode & 0777, 0600u);
    ASSERT_TRUE(model->status().has_value());
    EXPECT_EQ(*model->status(), "Saved Shared.json and Shared.key.json");
}

} // namespace
} // namespace vellacord::app::testing
