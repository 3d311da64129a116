// The transcript offscreen on a real controller: the flow layout's numbers, the colours, turn
// rows (editing, speakers, chips and the card), find, and the lazy list's scrolling.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <cstdlib>
#include <sstream>

#include "AppTestSupport.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/FindBar.hpp"
#include "VellacordApp/Views/FindingChip.hpp"
#include "VellacordApp/Views/FlowLayout.hpp"
#include "VellacordApp/Views/ReviewColors.hpp"
#include "VellacordApp/Views/TranscriptList.hpp"
#include "VellacordApp/Views/TurnRow.hpp"
#include "VellacordCore/AppModel/FindModel.hpp"

namespace vellacord::app::testing {
namespace {

using Decision = ReviewDocument::Decision;

// ----- Flow layout and colours -----

TEST(FlowLayoutTest, SizesAndPlacesChildrenAsDocumented) {
    // An empty width stands for an open one, which wraps at 600 in the third case.
    struct Case {
        const char* name;
        std::vector<QSize> children;
        std::optional<int> width;
        QSize expected;
    };
    // With a spacing of 6 after each child, one line measures 100+6+50+6+30+6 = 198. In the open
    // width two children take 512 and the third would not fit in 600, so the height is 20+6+22 =
    // 48. The over-wide child gives 700+6 = 706 and 20+6+30+6+20 = 82. In the last case 300+6+300
    // = 606 just fits: the trailing 6 does not count for wrapping but does for the size, 612.
    const std::vector<Case> cases = {
        {"no children", {}, std::nullopt, {0, 0}},
        {"one line counts the spacing after the last chip", {{100, 20}, {50, 24}, {30, 20}}, 400, {198, 24}},
        {"an open width wraps at 600", {{250, 20}, {250, 20}, {250, 22}}, std::nullopt, {512, 48}},
        {"an over-wide child stands alone", {{40, 20}, {700, 30}, {40, 20}}, 600, {706, 82}},
        {"exactly full stays on one line", {{300, 20}, {300, 20}}, 606, {612, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FlowLayout::measure(c.children, 6, c.width), c.expected);
    }
    // Places are in the coordinates of the given rectangle, which starts at (10, 5). The tops
    // follow from the line heights and the spacing: 5, then 5+20+6 = 31, then 31+30+6 = 67.
    const auto places = FlowLayout::place({{40, 20}, {700, 30}, {40, 20}}, 6, QRect(10, 5, 600, 200));
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], QRect(10, 5, 40, 20));
    EXPECT_EQ(places[1], QRect(10, 31, 700, 30)) << "wrapped, at the left edge, never shrunk";
    EXPECT_EQ(places[2], QRect(10, 67, 40, 20));
    // Wrapping applies only when the line already holds a child. Without that condition this one
    // would be pushed down below an empty first line.
    const auto first = FlowLayout::place({{700, 30}}, 6, QRect(0, 0, 600, 100));
    EXPECT_EQ(first.front(), QRect(0, 0, 700, 30)) << "nothing goes before an over-wide first child";
}

TEST(ReviewColorsTest, SpeakersTakeThePaletteInOrderOfFirstSpeech) {
    // The position in this list picks the colour, not the name: S2 spoke first and so gets colour
    // 0.
    const std::vector<std::string> s2First = {"S2", "S1"};
    EXPECT_EQ(speakerColor("S2", s2First), speakerPaletteColor(0));
    EXPECT_EQ(speakerColor("S1", s2First), speakerPaletteColor(1));
    EXPECT_EQ(speakerPaletteColor(0), namedColor(NamedColor::brandAccent));
    const std::vector<std::string> five = {"A", "B", "C", "D", "E"};
    // E is at index 4 and gets A's colour from index 0, so a longer list reuses the palette from
    // its start and speakers can share a colour. D, at index 3, still differs from A.
    EXPECT_EQ(speakerColor("E", five), speakerColor("A", five));
    EXPECT_NE(speakerColor("D", five), speakerColor("A", five));
    // Words without a speaker and speakers not in the list both fall back to the secondary colour,
    // so an unknown name does not take a palette place.
    EXPECT_EQ(speakerColor(std::nullopt, five), namedColor(NamedColor::secondary));
    EXPECT_EQ(speakerColor("Z", five), namedColor(NamedColor::secondary));
    EXPECT_EQ(kindColor(IdentifierKind::email), kindColor(IdentifierKind::link));
    EXPECT_EQ(kindLabelText(IdentifierKind::idNumber), QStringLiteral("ID number"));
}

// ----- The transcript on a real controller -----

/// Turns of the given texts, speakers A and B taking turns, one word a second.
ReviewDocument turnsDocument(const std::vector<std::string>& turns) {
    Transcript transcript;
    transcript.source = "interview.m4a";
    transcript.locale = "en-US";
    // The clock runs on across turns, so the word at index k of the whole document starts at
    // second k and ends at k + 0.8. Tests can work out times from word counts.
    double t = 0;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        // Splits on white space. A text with no words adds none, yet the next text still gets the
        // other speaker, as that follows the index.
        std::istringstream words(turns[i]);
        std::string word;
        while (words >> word) {
            transcript.words.push_back(Segment{t, t + 0.8, word, std::string(i % 2 ? "B" : "A")});
            t += 1;
        }
    }
    // Copied once the words are complete, so that both lists hold the same entries.
    transcript.segments = transcript.words;
    ReviewDocument document(std::move(transcript));
    // Nothing to detect unless a test asks for it: the derivation stays quick under load.
    document.kinds.clear();
    return document;
}

/// Names the user marked, lower-case so that only they are found.
ReviewDocument namesFixture() {
    // Five findings come out of this: anna and bob in the first turn, bob and carl in the second,
    // anna in the third. Tests pass that 5 to open and count on bob being in two turns.
    auto document = turnsDocument({"so anna met bob in town", "then bob saw carl there", "and anna left early"});
    // turnsDocument cleared the kinds, so the one needed here is switched on again before the
    // names are marked.
    document.kinds = {IdentifierKind::person};
    for (const char* name : {"anna", "bob", "carl"}) document.markForRemoval(name, IdentifierKind::person);
    return document;
}

class TranscriptViewTest : public ShellTest {
protected:
    // Detection runs on the controller's worker; under heavy load it can take long.
    static constexpr std::chrono::seconds derivationLimit{240};

    // Loads the document, waits for its findings and only then builds the pane, so the rows start
    // out with their final chips. A failed ASSERT leaves just this function, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void open(ReviewDocument document, std::size_t expectedFindings = 0) {
        model->setDoc(std::move(document));
        ASSERT_TRUE(processEventsUntil([&] { return !model->isRechecking(); }, derivationLimit));
        ASSERT_EQ(model->findings().size(), expectedFindings);
        pane = std::make_unique<TranscriptPane>(*modelSignals);
        pane->resize(900, 640);
        pane->show();
        processPendingEvents();
    }
    void TearDown() override {
        // The pane was built on modelSignals, so it goes before the base is torn down.
        pane.reset();
        ShellTest::TearDown();
    }
    TranscriptList& list() const { return *pane->list(); }
    // The turn must be near enough to the view for the list to have made its row; for others
    // list().row gives null. Scroll to a far turn before asking for it.
    TurnRow& row(std::size_t id) const {
        TurnRow* built = list().row(id);
        EXPECT_NE(built, nullptr) << "turn " << id << " has no row";
        return *built;
    }
    std::vector<std::string> wordTexts() const {
        std::vector<std::string> texts;
        for (const auto& word : model->doc()->transcript.words) texts.push_back(word.text);
        return texts;
    }
    // The first pass lets queued work from the last action run, the wait covers the detection it
    // may have started, and the second pass brings the rows up to date with the result. Like open,
    // it needs ASSERT_NO_FATAL_FAILURE around it.
    void settle() {
        processPendingEvents();
        ASSERT_TRUE(processEventsUntil([&] { return !model->isRechecking(); }, derivationLimit));
        processPendingEvents();
    }
    // Does nothing unless VELLACORD_SCREENSHOTS names a folder. The folder must exist already, as
    // saving does not create it, and a failed save does not fail the test.
    void grab(QWidget& widget, const char* name) const {
        if (const char* folder = std::getenv("VELLACORD_SCREENSHOTS"))
            widget.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
    }

    std::unique_ptr<TranscriptPane> pane;
};

TEST_F(TranscriptViewTest, EditingCommitsOnlyARealChangeAndKeepsTimingsForTheSameWordCount) {
    ASSERT_NO_FATAL_FAILURE(open(turnsDocument({"one two three four", "five six seven"})));
    TurnRow& first = row(0);
    // A copy, so the times from before the edit are still there to compare after the document has
    // changed.
    const auto times = model->doc()->transcript.words;

    // Escape, Cancel and a blank or unchanged draft change nothing.
    struct Way {
        const char* name;
        QString draft;
        std::function<void(TurnRow&)> end;
    };
    // Escape and Cancel drop a draft that really differs. The other two go through the committing
    // path: a blank draft does not delete the turn, and the extra white space around the same
    // words does not count as a change.
    const std::vector<Way> noChange = {
        {"Escape", QStringLiteral("uno dos"), [](TurnRow& r) { QTest::keyClick(r.editor(), Qt::Key_Escape); }},
        {"Cancel", QStringLiteral("uno dos"), [](TurnRow& r) { r.cancelButton()->click(); }},
        {"white space", QStringLiteral("  \n\t "), [](TurnRow& r) { QTest::keyClick(r.editor(), Qt::Key_Return); }},
        {"unchanged", QStringLiteral(" one two three four \n"), [](TurnRow& r) { r.doneButton()->click(); }},
    };
    for (const auto& way : noChange) {
        SCOPED_TRACE(way.name);
        // All four ways use the same row, so each must leave it closed for the next. The editor is
        // filled from the turn again, which shows that the draft dropped before has not stayed in
        // it.
        first.editButton()->click();
        ASSERT_TRUE(first.isEditing());
        EXPECT_EQ(first.editor()->toPlainText(), QStringLiteral("one two three four"));
        // Focus arrives through the event loop after the editor opens, so it is waited for and not
        // read at once.
        EXPECT_TRUE(processEventsUntil([&] { return first.editor()->hasFocus(); })) << "focused after one pass";
        first.editor()->setPlainText(way.draft);
        way.end(first);
        EXPECT_EQ(model->editingTurn(), std::nullopt);
        EXPECT_FALSE(first.isEditing());
        EXPECT_FALSE(model->isDirty());
        EXPECT_EQ(wordTexts().front(), "one");
    }

    // Return commits; four words for four keep every time.
    first.startEditing();
    first.editor()->setPlainText(QStringLiteral("uno dos tres cuatro"));
    QTest::keyClick(first.editor(), Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(model->isDirty());
    const auto words = model->doc()->transcript.words;
    ASSERT_EQ(words.size(), 7u);
    // With equal word counts the new word i takes the times of the old word i, so "dos" keeps
    // those of "two".
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(words[i].start, times[i].start);
        EXPECT_DOUBLE_EQ(words[i].end, times[i].end);
    }
    EXPECT_EQ(wordTexts(), (std::vector<std::string>{"uno", "dos", "tres", "cuatro", "five", "six", "seven"}));

    // Ctrl+Return commits as Done does; five words for three spread over the turn.
    TurnRow& second = row(1);
    second.startEditing();
    second.editor()->setPlainText(QStringLiteral("cinco seis siete ocho nueve"));
    QTest::keyClick(second.editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(settle());
    // Four words in the first turn and five in the second, where there were three before.
    EXPECT_EQ(model->doc()->transcript.words.size(), 9u);
    EXPECT_EQ(model->doc()->transcript.words.back().text, "nueve");
}

TEST_F(TranscriptViewTest, OneEditorAtATimeAndTheDropIsNotSaved) {
    ASSERT_NO_FATAL_FAILURE(open(turnsDocument({"one two", "three four", "five six"})));
    row(0).startEditing();
    row(0).editor()->setPlainText(QStringLiteral("never saved"));
    // The model holds a single editing turn. Opening turn 2 replaces turn 0 there, which closes
    // the first editor and drops its draft instead of committing it.
    row(2).editButton()->click();
    EXPECT_FALSE(row(0).isEditing());
    EXPECT_TRUE(row(2).isEditing());
    EXPECT_EQ(model->editingTurn(), 2u);
    row(2).cancelEdit();
    EXPECT_EQ(wordTexts().front(), "one");
    EXPECT_FALSE(model->isDirty());
}

TEST_F(TranscriptViewTest, TheSpeakerMenuOffersTheDocumentsSpeakersAndNoSpeaker) {
    auto document = turnsDocument({"one two", "three four", "five six"});
    // Gives B a display name; the words themselves still carry "B". A has none and shows as
    // "Speaker A".
    document.speakerNames["B"] = "Dr Rivera";
    ASSERT_NO_FATAL_FAILURE(open(std::move(document)));
    EXPECT_EQ(row(0).speakerButton()->text(), QStringLiteral("Speaker A"));
    EXPECT_EQ(row(1).speakerButton()->text(), QStringLiteral("Dr Rivera"));
    QMenu* menu = row(0).speakerMenu();
    QStringList titles;
    // Separators are written as "-" so that the comparison covers their place too.
    for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Speaker A", "Dr Rivera", "-", "No speaker"}));

    // Giving the first turn B's voice merges it with the second.
    menu->actions().at(1)->trigger();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(model->isDirty());
    ASSERT_EQ(model->turns().size(), 2u);
    EXPECT_EQ(row(0).speakerButton()->text(), QStringLiteral("Dr Rivera"));

    // After the merge, row 1 is what was the third turn, "five six". The last entry, "No speaker",
    // clears the speaker of its words instead of storing a name.
    row(1).speakerMenu()->actions().back()->trigger();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(model->doc()->transcript.words.back().speaker, std::nullopt);
    EXPECT_EQ(row(1).speakerButton()->text(), QStringLiteral("Unknown"));
    grab(list(), "speaker-changed.png");
}

TEST_F(TranscriptViewTest, WithoutADocumentTheRowChangesNothing) {
    model->setDoc(turnsDocument({"one two"}));
    processPendingEvents();
    // Copied while the document is still there, because the row below needs a turn and the model's
    // own turns go with the document.
    const ReviewTurn turn = model->turns().front();
    model->setDoc(std::nullopt);
    FindModel find;
    TurnRow orphan(*model, find, turn);
    EXPECT_EQ(orphan.speakerButton()->text(), QStringLiteral("Unknown"));
    EXPECT_TRUE(orphan.runs().empty());
    QStringList titles;
    // Separators are left out, so this checks the entries alone and not whether a line stands
    // above them.
    for (QAction* action : orphan.speakerMenu()->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles, QStringList{"No speaker"});
    // Takes the row through both of its ways of changing the document, a speaker choice and a
    // committed edit. With no document, neither may create one or set the dirty flag.
    orphan.speakerMenu()->actions().back()->trigger();
    orphan.startEditing();
    orphan.editor()->setPlainText(QStringLiteral("other words"));
    orphan.commitEdit();
    EXPECT_EQ(model->doc(), nullptr);
    EXPECT_FALSE(model->isDirty());
}

TEST_F(TranscriptViewTest, ChipsSelectAndTheCardDecides) {
    ASSERT_NO_FATAL_FAILURE(open(namesFixture(), 5));
    TurnRow& first = row(0);
    ASSERT_EQ(first.chips().size(), 2u);
    EXPECT_EQ(row(1).chips().size(), 2u);
    EXPECT_EQ(first.card(), nullptr);
    // Chips stand in the order of the text, so index 0 is anna and index 1 is bob.
    FindingChip* bob = first.chips()[1];
    EXPECT_EQ(bob->toolTip(), QStringLiteral("Not reviewed yet: it will be replaced unless you leave it in"));

    bob->click();
    processPendingEvents();
    EXPECT_TRUE(bob->isSelectedChip());
    EXPECT_FALSE(first.chips()[0]->isSelectedChip());
    // The second turn has a "bob" too. Selection goes by the single finding and not by its text,
    // so that chip must stay unselected.
    for (FindingChip* chip : row(1).chips()) EXPECT_FALSE(chip->isSelectedChip()) << "one outline in the window";
    ASSERT_NE(first.card(), nullptr);
    EXPECT_EQ(row(1).card(), nullptr);
    FindingCard* card = first.card();
    EXPECT_EQ(card->codeLabel()->text(),
              QStringLiteral("Name \u2192 ") + QString::fromStdString(model->previewCode(bob->finding())));
    EXPECT_EQ(card->statusLabel()->text(), QStringLiteral("Not reviewed"));
    grab(list(), "chip-selected-card.png");
    // The card takes extra height inside the row. If the row kept its old height, the card would
    // be squeezed, which the next check on its size hint would also show.
    EXPECT_EQ(first.height(), first.heightForWidth(first.width())) << "the row grew to hold its card";
    EXPECT_GE(first.card()->height(), first.card()->sizeHint().height());

    // An undecided finding's menu ends with Treat as; its kinds are the seven.
    QStringList items;
    for (QAction* action : card->moreMenu()->actions()) items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // "Never flag" is at index 3, counting the separator. The last step of this test picks it by
    // that number, so a new entry above it means changing both.
    EXPECT_EQ(items, (QStringList{"Replace every \u201Cbob\u201D", "Leave in every \u201Cbob\u201D", "-",
                                  "Never flag \u201Cbob\u201D", "Treat as"}));
    QStringList kinds;
    for (QAction* action : card->moreMenu()->actions().back()->menu()->actions()) kinds << action->text();
    EXPECT_EQ(kinds, (QStringList{"Name", "Place", "Organization", "Email", "Phone", "Address", "ID number"}));

    // Leave in: the selection moves on to the next undecided finding, in the next turn.
    card->leaveInButton()->click();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(model->doc()->decision(bob->finding()), Decision::keep);
    EXPECT_EQ(bob->toolTip(), QStringLiteral("Left in the text"));
    EXPECT_EQ(first.card(), nullptr);
    ASSERT_NE(row(1).card(), nullptr);
    EXPECT_EQ(row(1).card()->finding().text, "bob");

    // Back on the kept one, the menu offers to undo the decision.
    bob->click();
    processPendingEvents();
    ASSERT_NE(first.card(), nullptr);
    EXPECT_EQ(first.card()->statusLabel()->text(), QStringLiteral("Left in"));
    // For a decided finding the last entry is the undo, where an undecided one has "Treat as".
    QAction* back = first.card()->moreMenu()->actions().back();
    EXPECT_EQ(back->text(), QStringLiteral("Back to not reviewed"));
    back->trigger();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(model->doc()->decision(bob->finding()), std::nullopt);
    EXPECT_TRUE(bob->isSelectedChip()) << "going back keeps the selection";

    // Never flag: the text joins the keep list and its chips go.
    first.card()->moreMenu()->actions().at(3)->trigger();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(model->isDirty());
    EXPECT_EQ(model->findings().size(), 3u);
    EXPECT_EQ(row(0).chips().size(), 1u);
}

TEST_F(TranscriptViewTest, StyledRowsShowFindingsAndTheFindBarStepsThroughMatches) {
    ASSERT_NO_FATAL_FAILURE(open(namesFixture(), 5));
    // Finding 0 is the "anna" of the first turn, so the result is looked for in row 0.
    model->decide(Decision::keep, model->findings()[0], false);
    ASSERT_NO_FATAL_FAILURE(settle());
    // The kept "anna" is drawn with a dotted underline.
    const QTextBlock block = row(0).textView()->document()->firstBlock();
    bool dotted = false;
    // A fragment is a stretch of text in one character format. "anna" is a fragment of its own
    // only if it is drawn differently from its neighbours, so without a style the flag stays false
    // and the check fails.
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().text() == QStringLiteral("anna"))
            dotted = it.fragment().charFormat().underlineStyle() == QTextCharFormat::DotLine;
    EXPECT_TRUE(dotted);

    FindBar& bar = *pane->findBar();
    // isVisibleTo asks whether the label would show if the bar did, so the answer does not depend
    // on the state of the window.
    EXPECT_FALSE(bar.statusLabel()->isVisibleTo(&bar));
    // "bob" occurs once in each of the first two turns, hence two matches, and the first becomes
    // the current one.
    QTest::keyClicks(bar.field(), QStringLiteral("bob"));
    processPendingEvents();
    EXPECT_EQ(bar.statusLabel()->text(), QStringLiteral("1 of 2"));
    QTest::keyClick(bar.field(), Qt::Key_Return);
    EXPECT_EQ(bar.statusLabel()->text(), QStringLiteral("2 of 2"));
    processPendingEvents();
    bool current = false;
    // The second turn has one run with the text "bob". Orange at 0.7 marks the current match, so
    // the comparison is true only if the step moved the highlight into this turn.
    for (const auto& run : row(1).runs())
        if (run.text == "bob") current = run.background == StyleColor::of(StyleColor::Role::orange, 0.7);
    EXPECT_TRUE(current) << "the second turn shows the current match";
    bar.previousButton()->click();
    EXPECT_EQ(bar.statusLabel()->text(), QStringLiteral("1 of 2"));
    bar.field()->setText(QStringLiteral("zebra"));
    EXPECT_EQ(bar.statusLabel()->text(), QStringLiteral("No matches"));
    EXPECT_FALSE(bar.nextButton()->isEnabled());
    // The status text changes at once, but the rows are redrawn with the pending events. Without
    // this pass the loop would look at the old runs.
    processPendingEvents();
    for (const auto& run : row(1).runs()) EXPECT_NE(run.background, StyleColor::of(StyleColor::Role::orange, 0.7)) << "no stale highlight";
    grab(*pane, "find-no-matches.png");
}

TEST_F(TranscriptViewTest, ARowsTextKeepsItsHeightAsTheWindowNarrows) {
    // Seven findings: anna, bob, bob, carl and anna in the long first turn, bob and carl in the
    // second.
    auto document = turnsDocument({"so anna met bob in town and we talked about the long years in the north and the boats "
                                   "and the harbour where bob and carl worked with anna every summer",
                                   "then bob saw carl there"});
    document.kinds = {IdentifierKind::person};
    for (const char* name : {"anna", "bob", "carl"}) document.markForRemoval(name, IdentifierKind::person);
    ASSERT_NO_FATAL_FAILURE(open(std::move(document), 7));
    // Narrowing wraps the text onto more lines: the row must grow with it, never keep the text
    // at the height it had when it was wider (the chips would then cover its last line).
    for (int width = 1000; width >= 480; width -= 9) {
        pane->resize(width, 640);
        processPendingEvents();
        TurnTextView* text = row(0).textView();
        // Compares the height with what the text needs at its present width. Being taller is
        // allowed, being shorter would cut off a line.
        ASSERT_GE(text->height(), text->heightForWidth(text->width())) << "at a pane width of " << width;
    }
}

TEST_F(TranscriptViewTest, ThousandsOfTurnsOpenLazilyAndScrollRequestsReachTheLast) {
    std::vector<std::string> texts;
    // Each turn has seven words, "turn number 0 says a few words", so turn n starts at word 7n and
    // at second 7n.
    for (int i = 0; i < 3000; ++i) texts.push_back("turn number " + std::to_string(i) + " says a few words");
    ASSERT_NO_FATAL_FAILURE(open(turnsDocument(texts)));
    ASSERT_EQ(model->turns().size(), 3000u);
    EXPECT_LT(list().builtRowCount(), 60u) << "rows are made near the view only";
    EXPECT_NE(list().row(0), nullptr);
    EXPECT_EQ(list().row(2999), nullptr);

    const QRect view = list().viewport()->rect();
    // In the first round the end of the list has not been visited yet. The second asks for the
    // same turn again after going back to the top, when rows near the end have already been made
    // once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        list().verticalScrollBar()->setValue(0);
        model->setScrollToTurn(2999);
        // Clearing the request at once is what lets the second round's request for the same turn
        // count as a new one.
        EXPECT_EQ(model->scrollToTurn(), std::nullopt) << "the request is consumed";
        const auto rect = list().rowRect(2999);
        ASSERT_TRUE(rect.has_value());
        EXPECT_TRUE(view.contains(*rect)) << "the last turn is in view";
        // A jump over nearly 3000 turns must not build the rows it passes, and the rows left from
        // the earlier position must not pile up.
        EXPECT_LT(list().builtRowCount(), 80u);
    }

    // A turn in the middle comes to the middle of the view.
    model->setScrollToTurn(1500);
    const auto middle = list().rowRect(1500);
    ASSERT_TRUE(middle.has_value());
    // The two pixels leave room for rounding when the centres are halved.
    EXPECT_LE(std::abs(middle->center().y() - view.center().y()), 2);
    grab(list(), "scrolled-to-turn-1500.png");

    // While paused, the playhead moving elsewhere does not scroll; playing does.
    const int before = list().verticalScrollBar()->value();
    // Turn 100 starts at word 700, so this is second 700.1, inside its first word and far from the
    // turn in view.
    const double far = model->doc()->transcript.words[model->turns()[100].words.lowerBound].start + 0.1;
    model->playhead().update(far, false);
    EXPECT_EQ(list().verticalScrollBar()->value(), before);
    model->setIsPlaying(true);
    // One second on, 701.1 is in the second word of turn 100, which ends with word 706. The
    // playhead has moved, but the row expected is still 100.
    model->playhead().update(far + 1, true);
    const auto played = list().rowRect(100);
    ASSERT_TRUE(played.has_value());
    EXPECT_TRUE(row(100).isPlayingTurn());
    EXPECT_LE(std::abs(played->center().y() - view.center().y()), 2);
    model->setIsPlaying(false);
}

} // namespace
} // namespace vellacord::app::testing
