// The controller's state, its status line and the review state it derives from the document.

#include "AppModelTestSupport.hpp"

#include "VellacordCore/Review/ReviewDerived.hpp"

namespace vellacord {
namespace {

using namespace std::chrono_literals;
using Decision = ReviewDocument::Decision;
using Field = AppModel::Field;
using testing::ControllerRig;
using testing::namesDocument;
using testing::texts;

// Checks the controller through a rig whose main queue, clock and worker move only when the test
// pumps them, so states between a change and its result can be inspected. Opening a document
// derives its turns at once and posts detection to the worker; the findings arrive through the
// main queue, and settle() runs both until nothing is left. The document tests share
// namesDocument(), whose fifteen words in three turns hold anna, bob, bob, carl and anna at words
// 1, 3, 7, 9 and 12. Findings are compared by their texts, in the order the model holds them.
std::vector<std::string> findingTexts(const AppModel& model) {
    std::vector<std::string> result;
    for (const auto& finding : model.findings()) result.push_back(finding.text);
    return result;
}

TEST(AppModelStateTest, AFreshControllerHoldsNothingAndMakesTheQueueOnlyWhenAsked) {
    ControllerRig rig;
    AppModel& model = *rig.model;
    EXPECT_EQ(model.doc(), nullptr);
    EXPECT_FALSE(model.fileURL());
    EXPECT_FALSE(model.isDirty() || model.statusIsResult() || model.isPlaying() || model.isRechecking() ||
                 model.isProcessing() || model.isBatchRunning() || model.isRecording() || model.showExport());
    EXPECT_EQ(model.rate(), 1.0f);
    EXPECT_TRUE(model.turns().empty() && model.findings().empty() && model.wordKinds().empty());
    EXPECT_EQ(model.summary(), ReviewDocument::ReviewSummary{});
    EXPECT_TRUE(model.previewKey().codes.empty());
    EXPECT_EQ(model.player(), nullptr);
    EXPECT_EQ(model.clock().time(), 0);
    EXPECT_FALSE(model.playhead().currentWord());
    EXPECT_EQ(model.duration(), 0);

    EXPECT_FALSE(model.isBusy()) << "reading the busy rule makes an idle queue";
    EXPECT_FALSE(model.queue().isRunning());
    // The queue was just found idle, so this flag alone has to make the controller busy.
    model.setIsProcessing(true);
    EXPECT_TRUE(model.isBusy());
}

TEST(AppModelStateTest, EveryAssignmentNotifiesAndAnyNewStatusIsNoResult) {
    ControllerRig rig;
    AppModel& model = *rig.model;
    model.showResult("Saved");
    EXPECT_TRUE(model.statusIsResult());
    // Drops the fields announced by showResult, so the exact comparison below sees only what
    // setStatus announces, in its order.
    rig.changes.clear();
    model.setStatus(std::string("Saved"));
    EXPECT_FALSE(model.statusIsResult()) << "the same text again is a new status";
    EXPECT_EQ(rig.changes, (std::vector<Field>{Field::status, Field::statusIsResult}));
    rig.changes.clear();
    model.setShowExport(false);
    EXPECT_EQ(rig.changes, std::vector<Field>{Field::showExport}) << "an unchanged value is still announced";

    // Without a player, playing hands the clock's time to the playhead.
    model.setDoc(namesDocument());
    rig.settle();
    // Words start one second apart and last 0.8 s, so 3.2 s falls inside word 3, which runs from
    // 3.0 to 3.8 s.
    model.clock().setTime(3.2);
    model.setIsPlaying(true);
    EXPECT_EQ(model.playhead().currentWord(), 3u);
}

TEST(AppModelStateTest, AResultMessageClearsItselfOnlyWhenNoNewerStatusTookItsPlace) {
    // "first" is shown at 0 s and secondStep runs at 2 s. The status is then read at 4 s, when the
    // first result's time is up, and at 6 s, when that of a result shown in the second step is up;
    // nullopt means no status is left.
    struct Case {
        const char* name;
        std::function<void(AppModel&)> secondStep;
        std::optional<std::string> shownAt4s;
        std::optional<std::string> shownAt6s;
    };
    const std::vector<Case> cases = {
        {"alone", [](AppModel&) {}, std::nullopt, std::nullopt},
        {"another result after 2 s", [](AppModel& m) { m.showResult("second"); }, "second", std::nullopt},
        // Two equal results are two results: the first one's timer leaves the second its 4 s.
        {"the same result again after 2 s", [](AppModel& m) { m.showResult("first"); }, "first", std::nullopt},
        {"progress after 2 s", [](AppModel& m) { m.setStatus(std::string("Transcribing…")); }, "Transcribing…",
         "Transcribing…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts with its own clock and queue, so a timer left from one
        // case cannot clear the status of the next.
        ControllerRig rig;
        AppModel& model = *rig.model;
        model.showResult("first");
        rig.advance(2000ms);
        EXPECT_EQ(model.status(), "first");
        c.secondStep(model);
        rig.advance(2000ms);
        EXPECT_EQ(model.status(), c.shownAt4s);
        rig.advance(1999ms);
        rig.advance(1ms);
        EXPECT_EQ(model.status(), c.shownAt6s);
        // Holds for every case: a cleared result is no longer a result, and progress text never
        // was one.
        EXPECT_EQ(model.statusIsResult(), false);
    }
}

TEST(AppModelStateTest, OpeningDerivesTurnsAtOnceAndFindingsInTheBackground) {
    ControllerRig rig;
    AppModel& model = *rig.model;
    model.setDoc(namesDocument());
    EXPECT_EQ(model.turns().size(), 3u) << "turns come at once";
    EXPECT_TRUE(model.findings().empty());
    EXPECT_TRUE(model.isRechecking());
    // The task is already with the worker although the clock has not moved; a debounced one would
    // still be waiting as a delayed task on the main queue.
    EXPECT_EQ(rig.worker->tasks.size(), 1u) << "an opened document is not debounced";
    EXPECT_EQ(model.playhead().currentWord(), std::nullopt);

    rig.settle();
    EXPECT_FALSE(model.isRechecking());
    EXPECT_EQ(findingTexts(model), (std::vector<std::string>{"anna", "bob", "bob", "carl", "anna"}));
    EXPECT_EQ(model.summary().found, 5);
    EXPECT_EQ(model.summary().pending, 5);
    // Turn 1 is "then bob saw carl there", so its two findings are bob and carl.
    EXPECT_EQ(model.turnFindings().findings(1).size(), 2u);
    // The key is a word index: turn 0 takes words 0 to 5, turn 1 starts at 6, and carl is its
    // fourth word, 9.
    EXPECT_EQ(model.findingStarts().at(9).text, "carl");
    EXPECT_EQ(model.wordKinds().at(12), IdentifierKind::person);
    // Codes count different names, not findings: carl is the fourth finding but the third name
    // after anna and bob, whose repeats take no new number.
    EXPECT_EQ(model.previewKey().codes.at("person:carl"), "[PERSON 3]");
    // The derived fields are those of the document, computed in one piece.
    const ReviewDerived expected(*model.doc());
    EXPECT_EQ(model.turns(), expected.turns);
    EXPECT_EQ(model.findingByWord(), expected.findingByWord);
    EXPECT_EQ(model.misses(), expected.misses);
    // redacted() fills this key as it builds the copy; only the key matters here, so the text is
    // discarded.
    RedactionKey copyKey;
    (void)model.doc()->redacted(copyKey);
    EXPECT_EQ(model.previewKey(), copyKey) << "the preview shows the codes a copy would use";
}

TEST(AppModelStateTest, ADecisionUpdatesCountsAndCodesAtOnce) {
    ControllerRig rig;
    AppModel& model = *rig.model;
    model.setDoc(namesDocument());
    rig.settle();
    // Taken by value, because decide() changes the review state that the list belongs to.
    const Finding carl = model.findings()[3];
    model.decide(Decision::keep, carl, false);
    // Both places are checked, since a recheck could be posted to the worker at once or be waiting
    // as a delayed task.
    EXPECT_TRUE(rig.worker->tasks.empty() && rig.main->delayedCount() == 0) << "no recheck";
    EXPECT_FALSE(model.isRechecking());
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(model.summary().keep, 1);
    EXPECT_EQ(model.summary().pending, 4);
    EXPECT_FALSE(model.previewKey().codes.contains("person:carl")) << "a kept name takes no code";
}

TEST(AppModelStateTest, TypingKeepsFindingsOnTheirTurnsAndDetectsAfterAQuietTime) {
    ControllerRig rig;
    AppModel& model = *rig.model;
    model.setDoc(namesDocument());
    rig.settle();
    // This copy from before the edits names the turn in all three replacements. The first two
    // texts keep its five words, so it still fits when the third is applied.
    const auto turn = model.turns()[1];
    const auto firstRun = model.findings();

    // Same number of words: the old findings stay while detection waits.
    model.edit([&](ReviewDocument& d) { d.replaceText(turn, "then bob saw dave there"); });
    EXPECT_TRUE(model.isRechecking());
    // These findings are knowingly out of date: carl is still listed although the text now says
    // dave.
    EXPECT_EQ(model.findings(), firstRun);
    EXPECT_EQ(model.turnFindings().findings(1).size(), 2u);
    EXPECT_TRUE(rig.worker->tasks.empty());
    rig.advance(349ms);
    EXPECT_TRUE(rig.worker->tasks.empty()) << "detection waits 0.35 s after the last keystroke";
    // The next keystroke restarts the wait; only its document is detected.
    model.edit([&](ReviewDocument& d) { d.replaceText(turn, "then bob saw them there"); });
    rig.advance(349ms);
    EXPECT_TRUE(rig.worker->tasks.empty());
    // Completes 350 ms since the second edit, and 699 ms since the first. advance() also settles,
    // so the wait ends, detection runs and its result is applied within this call.
    rig.advance(1ms);
    EXPECT_FALSE(model.isRechecking());
    EXPECT_EQ(findingTexts(model), (std::vector<std::string>{"anna", "bob", "bob", "anna"}));

    // A different number of words: findings disappear until detection is done.
    model.edit([&](ReviewDocument& d) { d.replaceText(turn, "carl"); });
    // Findings are tied to word indexes, and five words became one: the last anna moved from word
    // 12 to word 8, so the old positions would point at wrong words.
    EXPECT_TRUE(model.findings().empty());
    EXPECT_EQ(model.summary(), ReviewDocument::ReviewSummary{});
    rig.advance(350ms);
    // The marks belong to the document and not to a position, so carl is found again in the newly
    // typed text.
    EXPECT_EQ(findingTexts(model), (std::vector<std::string>{"anna", "bob", "carl", "anna"}));
}

TEST(AppModelStateTest, OnlyTheNewestDerivationIsApplied) {
    ControllerRig rig;
    AppModel& model = *rig.model;
    model.setDoc(namesDocument());
    // The first document's detection finishes while the second one is opened.
    rig.worker->runPending();
    auto second = namesDocument();
    // The extra mark makes the two results differ, six findings against five, so a late first
    // result could not pass for the second.
    second.markForRemoval("town", IdentifierKind::place);
    model.setDoc(second);
    rig.main->runPending();
    EXPECT_TRUE(model.findings().empty()) << "the first document's result came too late";
    EXPECT_TRUE(model.isRechecking());
    rig.settle();
    EXPECT_EQ(findingTexts(model), (std::vector<std::string>{"anna", "bob", "town", "bob", "carl", "anna"}));
}

TEST(AppModelStateTest, ConsentEditsAndClosingTheDocument) {
    ControllerRig rig;
    AppModel& model = *rig.model;
    model.setDoc(namesDocument());
    rig.settle();
    const auto findings = model.findings();
    const auto revision = model.deriveRevision();
    rig.changes.clear();
    model.editConsent([](ConsentRecord& record) { record.protocolReference = "P-07"; });
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(model.doc()->consent->protocolReference, "P-07");
    EXPECT_EQ(model.deriveRevision(), revision) << "no recheck for the consent record";
    EXPECT_FALSE(model.isRechecking());
    EXPECT_EQ(model.findings(), findings);
    // Setters announce unchanged values too, as showExport does above, so this also catches a
    // reassignment of equal findings that the comparison would miss.
    EXPECT_FALSE(rig.changed(Field::findings));

    // Nothing is pumped after this, so the derived state has to be emptied by the call itself.
    model.setDoc(std::nullopt);
    EXPECT_TRUE(model.turns().empty() && model.findings().empty() && model.findingByWord().empty());
    EXPECT_TRUE(model.previewKey().codes.empty());
    EXPECT_EQ(model.summary(), ReviewDocument::ReviewSummary{});
    EXPECT_FALSE(model.isRechecking());
    // Reopening the same document detects again from scratch.
    model.setDoc(namesDocument());
    EXPECT_TRUE(model.isRechecking());
}

} // namespace
} // namespace vellacord
