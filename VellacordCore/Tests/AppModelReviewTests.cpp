// Decisions, the selected finding, preview codes and Replace All with undo.

#include "AppModelTestSupport.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"

namespace vellacord {
namespace {

using namespace std::chrono_literals;
using Decision = ReviewDocument::Decision;
using testing::ControllerRig;
using testing::documentFromText;
using testing::namesDocument;
using testing::texts;

// A controller with namesDocument() open and derived: findings anna(1), bob(3), bob(7),
// carl(9), anna(12), one word a second.
struct ReviewRig : ControllerRig {
    // Findings are derived after setDoc() returns; without settling, finding() would index an
    // empty list.
    ReviewRig() {
        model->setDoc(namesDocument());
        settle();
    }
    // Refers into the model's own list, so do not hold the result across a new derivation. An
    // index outside the list throws.
    const Finding& finding(std::size_t index) const { return model->findings().at(index); }
    // The key names one occurrence, not a text: the two "bob"s have different keys.
    std::string key(std::size_t index) const { return model->occurrenceKey(finding(index)); }
    /// The index of the selected finding, -1 for none.
    int selected() const {
        // Compares keys, so a selection whose finding is no longer in the list also gives -1.
        for (std::size_t i = 0; i < model->findings().size(); ++i)
            if (model->selectedKey() == key(i)) return static_cast<int>(i);
        return -1;
    }
    // Redacts every finding whose index is not listed. The advance flag is false, so the selection
    // does not move while a case is being set up.
    void decideAllBut(std::vector<std::size_t> undecided) {
        for (std::size_t i = 0; i < model->findings().size(); ++i)
            if (std::find(undecided.begin(), undecided.end(), i) == undecided.end())
                model->decide(Decision::redact, finding(i), false);
    }
};

TEST(AppModelReviewTest, NextAndPreviousToReviewWrapAroundAndSkipDecidedFindings) {
    struct Case {
        const char* name;
        std::vector<std::size_t> undecided;
        int selectedBefore;
        bool backward;
        int expected;
    };
    // Each row lists the undecided findings, the selection before, the direction and the expected
    // selection. With 0 and 2 open and 0 selected, going forward passes the decided 1 and stops at
    // 2; from 2 it runs past the end and comes back to 0.
    const std::vector<Case> cases = {
        {"A to C past decided B", {0, 2}, 0, false, 2},
        {"C wraps to A", {0, 2}, 2, false, 0},
        {"backward from A wraps to C", {0, 2}, 0, true, 2},
        {"only the selected one is left", {3}, 3, false, 3},
        {"everything decided clears", {}, 1, false, -1},
        {"nothing selected starts at the first", {0, 1, 2, 3, 4}, -1, false, 0},
        {"nothing selected goes back from the last", {0, 1, 2, 3, 4}, -1, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReviewRig rig;
        rig.decideAllBut(c.undecided);
        // A value of -1 skips the selecting, which leaves the model with nothing selected.
        if (c.selectedBefore >= 0) rig.model->select(rig.finding(static_cast<std::size_t>(c.selectedBefore)));
        rig.model->selectUndecidedFinding(std::nullopt, c.backward);
        EXPECT_EQ(rig.selected(), c.expected);
    }
}

TEST(AppModelReviewTest, DecidingWithAdvanceMovesOnOnlyForADecision) {
    ReviewRig rig;
    AppModel& model = *rig.model;
    model.select(rig.finding(1));
    // Finding 1 is decided and nothing else is, so the next one open is 2.
    model.decide(Decision::keep, rig.finding(1), true);
    EXPECT_EQ(rig.selected(), 2);
    EXPECT_EQ(model.summary().keep, 1);
    // No decision means clearing the one made. The advance flag is true here as well, but it has
    // no effect without a decision.
    model.decide(std::nullopt, rig.finding(1), true);
    EXPECT_EQ(rig.selected(), 2) << "clearing a decision stays put";
    EXPECT_EQ(model.summary().keep, 0);

    // The two "bob"s are two occurrences; deciding all like them decides both.
    EXPECT_NE(rig.key(1), rig.key(2));
    // Decides this one occurrence; the other "bob" stays open until decideAllLike() below, which
    // also overwrites the redact set here.
    model.decide(Decision::redact, rig.finding(1), false);
    EXPECT_FALSE(model.doc()->decision(rig.finding(2)));
    model.decideAllLike(Decision::keep, rig.finding(2));
    EXPECT_EQ(model.doc()->decision(rig.finding(1)), Decision::keep);
    EXPECT_EQ(model.doc()->decision(rig.finding(2)), Decision::keep);

    // Fills in open findings and leaves decisions alone: both "bob"s stay kept, so the two "anna"s
    // and "carl" make the 3 redacted.
    model.redactAllRemaining();
    EXPECT_FALSE(model.selectedKey());
    EXPECT_EQ(model.summary().pending, 0);
    EXPECT_EQ(model.summary().redact, 3);
    // Clears kept and redacted findings alike, so all 5 are pending again.
    model.resetDecisions();
    EXPECT_EQ(model.summary().pending, 5);
    EXPECT_TRUE(model.isDirty());
}

TEST(AppModelReviewTest, SelectingScrollsAndMovesOnlyAPausedPlayer) {
    testsupport::TemporaryDirectory folder;
    const auto audio = folder.write("talk.wav", "RIFF");
    ReviewRig rig;
    AppModel& model = *rig.model;

    // Selected before any player is loaded, to show that scrolling does not depend on one.
    model.select(rig.finding(3));
    EXPECT_EQ(model.scrollToTurn(), 1u);
    EXPECT_EQ(model.selectedFinding()->text, "carl");

    model.loadPlayer(audio);
    auto& player = *rig.players.back();
    // The same finding again: choosing it a second time still moves the player. Playback is placed
    // 0.8 s before the word, so "carl" at 9 gives 8.2.
    model.select(rig.finding(3));
    EXPECT_EQ(player.seeks, std::vector<double>{9 - 0.8});
    EXPECT_DOUBLE_EQ(model.clock().time(), 8.2);
    model.select(rig.finding(0));
    // "anna" starts at 1, and 1 - 0.8 is not exactly 0.2 in floating point, hence the tolerant
    // comparison.
    EXPECT_DOUBLE_EQ(player.seeks.back(), 0.2);
    model.seek(-3, false);
    EXPECT_EQ(player.seeks.back(), 0) << "never before the start";

    model.togglePlayback();
    // Cleared so that the turn read at the end must come from the selection that follows.
    model.setScrollToTurn(std::nullopt);
    model.select(rig.finding(4));
    // The three seeks are those to 8.2, 0.2 and 0, all made before playback began.
    EXPECT_EQ(player.seeks.size(), 3u) << "a playing player is not moved";
    EXPECT_EQ(model.scrollToTurn(), 2u);
}

TEST(AppModelReviewTest, PreviewCodesAndEditTurnFollowTheReview) {
    ReviewRig rig;
    AppModel& model = *rig.model;
    // Codes number the people in order of appearance: anna is 1, bob is 2 and carl is 3.
    EXPECT_EQ(model.previewCode(rig.finding(1)), "[PERSON 2]");
    model.decide(Decision::keep, rig.finding(3), false);
    EXPECT_EQ(model.previewCode(rig.finding(3)), "[…]") << "carl is left in and has no code";

    // Edit Turn: the played word's turn, else the selected finding's, else the first.
    model.editCurrentTurn();
    EXPECT_EQ(model.editingTurn(), 0u);
    model.select(rig.finding(4));
    model.editCurrentTurn();
    EXPECT_EQ(model.editingTurn(), 2u);
    // 7.1 falls in the second "bob", in turn 1, while the finding still selected lies in turn 2.
    // The result tells which of the two wins while playing.
    model.clock().setTime(7.1);
    // Set directly, since this rig has loaded no player that could be started.
    model.setIsPlaying(true);
    model.editCurrentTurn();
    EXPECT_EQ(model.editingTurn(), 1u);
    EXPECT_EQ(model.scrollToTurn(), 1u);
}

TEST(AppModelReviewTest, ObserversOfADerivationReadItsCodesAndCounts) {
    // A view that redraws when `findings` or `summary` changes reads the codes of the same
    // derivation, never those of the one before (or none at all, on the first one).
    std::vector<std::string> carlCodes;
    std::vector<int> keepCounts;
    ControllerRig rig;
    AppModel& model = *rig.model;
    // Registered before the document is set, so that the very first derivation is observed too.
    model.addChangeObserver([&](AppModel::Field field) {
        if (field != AppModel::Field::findings && field != AppModel::Field::summary) return;
        // Skips changes announced while the list does not hold the five findings, where index 3
        // might not exist.
        if (model.findings().size() != 5) return;
        carlCodes.push_back(model.previewCode(model.findings()[3]));
        keepCounts.push_back(model.summary().keep);
    });
    model.setDoc(namesDocument());
    rig.settle();
    // Without this, the loops below would pass even if the observer had recorded nothing.
    ASSERT_FALSE(carlCodes.empty());
    for (const auto& code : carlCodes) EXPECT_EQ(code, "[PERSON 3]");
    for (const int keep : keepCounts) EXPECT_EQ(keep, 0);

    // Leaving both "bob"s in moves carl up to the second code.
    carlCodes.clear();
    keepCounts.clear();
    // Both lists were emptied first, so they now hold values from this derivation alone: two kept,
    // and codes counted without "bob".
    model.decideAllLike(Decision::keep, model.findings()[1]);
    rig.settle();
    ASSERT_FALSE(carlCodes.empty());
    for (const auto& code : carlCodes) EXPECT_EQ(code, "[PERSON 2]");
    for (const int keep : keepCounts) EXPECT_EQ(keep, 2);
}

TEST(AppModelReviewTest, ReplaceAllUndoRestoresExactlyAndRedoNeverAddsToTheWordListAgain) {
    ControllerRig rig;
    AppModel& model = *rig.model;
    auto document = documentFromText("we met jon smyth| and jon smyth said hello| bye jon");
    // Segments carry their own copy of the text, so a full undo has to bring back both them and
    // the words.
    document.transcript.segments = {Segment(0, 3.8, "we met jon smyth", "A"), Segment(4, 9.8, "and jon smyth said hello", "B"),
                                    Segment(10, 11.8, "bye jon", "C")};
    model.setDoc(document);
    rig.settle();
    // A copy of the whole document, compared with the result of the undo.
    const ReviewDocument before = *model.doc();
    auto undo = std::make_shared<testing::UndoStack>();

    // Capitals and the double space make no difference to the match. The lone "jon" in the last
    // turn is not counted, as both words must be there.
    EXPECT_EQ(model.replaceAllMatchCount("Jon  Smyth"), 2);
    // Without a match there is no undo step, no status text and no unsaved change, although adding
    // to the word list was asked for.
    model.replaceAll("nobody", "x", true, undo);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(model.status());
    EXPECT_FALSE(model.isDirty());

    model.replaceAll("jon smyth", "John Smith", true, undo);
    EXPECT_EQ(texts(model.doc()->transcript.words)[2], "John");
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(model.status(), "Replaced 2 matches and added the spelling to the word list.");
    EXPECT_EQ(undo->actionNames, std::vector<std::string>{"Replace All"});
    // Loads the library afresh on each call, so the checks see what has been stored.
    const auto wordList = [] { return DictationStore(DictationStore::defaultRoot()).loadLibrary().dictionary; };
    // The size after the first replacement, compared again after the redo.
    const std::size_t listed = wordList().size();
    ASSERT_GE(listed, 1u);
    const auto entries = wordList();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const DictionaryEntry& entry) {
        return entry.heard == "jon smyth" && entry.replacement == "John Smith";
    }));

    undo->undo();
    EXPECT_EQ(model.doc()->transcript.words, before.transcript.words);
    EXPECT_EQ(model.doc()->transcript.segments, before.transcript.segments);
    EXPECT_TRUE(undo->canRedo());

    undo->redo();
    // Word 6 is the second half of the second match, so the redo has reached both places.
    EXPECT_EQ(texts(model.doc()->transcript.words)[6], "Smith");
    // The status no longer mentions the word list, because the redo repeats the replacement alone.
    EXPECT_EQ(model.status(), "Replaced 2 matches.");
    EXPECT_EQ(wordList().size(), listed);
    EXPECT_TRUE(undo->canUndo());

    // A second Replace All of the same pair finds the word list already holds it.
    undo->undo();
    // The undo above took back the words but not the word list entry, so there is nothing to add
    // even though the flag is true.
    model.replaceAll("jon smyth", "John Smith", true, undo);
    EXPECT_EQ(model.status(), "Replaced 2 matches.");
}

TEST(AppModelReviewTest, UndoOfReplaceAllIsRefusedWhenTheTranscriptChanged) {
    struct Case {
        const char* name;
        std::function<void(AppModel&)> change;
    };
    // The first change touches the last turn, away from the replaced words; the second changes
    // word 2, one of the replaced ones. Either is enough to refuse the undo.
    const std::vector<Case> cases = {
        {"a word deleted elsewhere",
         [](AppModel& m) { m.edit([](ReviewDocument& d) { d.replaceText(d.turns(6).back(), "bye"); }); }},
        {"the replaced words edited again",
         [](AppModel& m) { m.edit([](ReviewDocument& d) { d.transcript.words[2].text = "Johnny"; }); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        AppModel& model = *rig.model;
        model.setDoc(documentFromText("we met jon smyth| and jon smyth said hello| bye jon"));
        rig.settle();
        auto undo = std::make_shared<testing::UndoStack>();
        model.replaceAll("jon smyth", "John Smith", false, undo);
        c.change(model);
        // Taken after the later edit, so the comparison below shows that the refused undo alters
        // nothing at all.
        const ReviewDocument changed = *model.doc();
        undo->undo();
        EXPECT_EQ(model.status(), "The transcript changed after Replace All, so it was not undone.");
        EXPECT_EQ(*model.doc(), changed);
        // A refused undo leaves no redo step; one would replay a change that was not taken back.
        EXPECT_FALSE(undo->canRedo());
    }
}

// The steps belong to the document they were made in: once another takes its place (opened,
// transcribed or closed), neither undo nor redo is offered, so the first document's word change
// never reaches the second.
TEST(AppModelReviewTest, AnotherDocumentTakesTheUndoAndRedoStepsAway) {
    // Runs once with the step waiting to be undone and once with it already undone, so both stacks
    // have something to lose.
    for (const bool undoneFirst : {false, true}) {
        SCOPED_TRACE(undoneFirst ? "redo pending" : "undo pending");
        ControllerRig rig;
        AppModel& model = *rig.model;
        model.setDoc(documentFromText("we met jon smyth| and jon smyth said hello| bye jon"));
        rig.settle();
        auto undo = std::make_shared<testing::UndoStack>();
        model.replaceAll("jon smyth", "John Smith", false, undo);
        if (undoneFirst) undo->undo();
        ASSERT_TRUE(undo->canUndo() || undo->canRedo());

        // Holds the same "jon smyth" as the first document, so a step left over from there would
        // find words to change here.
        auto other = documentFromText("and jon smyth came too| bye jon");
        other.transcript.source = "other.m4a";
        model.setDoc(other);
        EXPECT_FALSE(undo->canUndo());
        EXPECT_FALSE(undo->canRedo());
        EXPECT_EQ(*model.doc(), other);

        // Edits of the open document keep the steps made in it.
        model.replaceAll("jon", "John", false, undo);
        // Such an edit leaves the step on offer. Whether it can still be applied is decided when
        // it is used, as the refusal test above shows.
        model.edit([](ReviewDocument& d) { d.transcript.words[0].text = "And"; });
        EXPECT_TRUE(undo->canUndo());
    }
}

} // namespace
} // namespace vellacord
