// The draft-summary controller with a scripted model on a hand-pumped main queue: which text the
// summary is made from, the staleness check, Stop, a second Make, and the errors it shows; and the
// panel's actions (staleness, jumps, removal).

#include "AppModelTestSupport.hpp"

#include <regex>

#include "VellacordCore/Summary/SummaryController.hpp"
#include "VellacordCore/Summary/SummarySource.hpp"

namespace vellacord {
namespace summary_controller_tests {

using testing::ControllerRig;

/// Notes and a final summary naming the first line it was shown; every prompt is kept.
class NotingSummaryModel : public SummaryTextModel {
public:
    // The three calls all append here before they answer, in the order they are made. An empty
    // vector therefore shows that a run ended before it asked the model anything.
    std::vector<std::string> prompts;
    /// Thrown by the first section call when set.
    std::function<void()> failSection;

    // The prompt is stored before failSection runs, so a failing call still leaves its prompt. The
    // returned topic points at a line label taken from that same prompt, which keeps it inside the
    // section being read.
    RawNotes sectionNotes(const std::string& prompt, const platform::CancellationToken&) override {
        prompts.push_back(prompt);
        if (failSection) failSection();
        return RawNotes{{{"Meeting", firstLine(prompt), "They met."}}, {}};
    }
    RawNotes mergeNotes(const std::string& prompt, const platform::CancellationToken&) override {
        prompts.push_back(prompt);
        return RawNotes{};
    }
    RawSummary finalSummary(const std::string& prompt, const platform::CancellationToken&) override {
        prompts.push_back(prompt);
        return RawSummary{"Anna and Bob met in town.", {{"Meeting", firstLine(prompt), ""}}};
    }
    // Takes the first label in the prompt: "[L12 0:40] ..." gives 12. A prompt without a label
    // gives 1 instead of throwing.
    static std::int64_t firstLine(const std::string& prompt) {
        static const std::regex label(R"(\[L(\d+) )");
        std::smatch match;
        return std::regex_search(prompt, match, label) ? std::stoll(match[1]) : 1;
    }
};

// The seams capture this, so a rig must stay where it was built for as long as its controller can
// call them. Both seams read the rig's fields at call time, so a test can change availability or
// failSection between two runs on one rig.
struct SummaryRig : ControllerRig {
    std::shared_ptr<NotingSummaryModel> textModel = std::make_shared<NotingSummaryModel>();
    SummaryAvailability availability = SummaryAvailability::available();
    int availabilityChecks = 0;
    std::shared_ptr<SummaryController> controller;

    SummaryRig() {
        SummaryController::Seams seams;
        // Hands out the same model for every run, so prompts from several runs on one rig add up.
        seams.makeModel = [this] { return textModel; };
        seams.availability = [this](const platform::CancellationToken&) {
            ++availabilityChecks;
            return availability;
        };
        // Work given to this worker waits in worker->tasks until a test runs it. That gap between
        // make() and settle() is where the tests edit, close, stop or start again.
        seams.background = worker;
        controller = SummaryController::make(std::move(seams), main);
        model->setDoc(testing::namesDocument());
        // Drains whatever loading the document queued. StopAndASecondMake counts worker tasks and
        // expects exactly one after make(), so the queue has to be empty before a test begins.
        settle();
    }
    // Joins only what the model was sent, not what it answered, so the names in the canned
    // overview cannot affect a search for names.
    std::string allPrompts() const {
        std::string all;
        for (const auto& prompt : textModel->prompts) all += prompt;
        return all;
    }
};

TEST(SummaryControllerTest, ThePreviewOrTheChoiceDecidesTheTextAndTheStoredFlag) {
    struct Case {
        bool preview;
        bool useRedacted;
        bool redacted;
    };
    // A new rig per case keeps the prompts and the stored summary of one case out of the next.
    for (const Case& c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "preview " << c.preview << " useRedacted " << c.useRedacted);
        SummaryRig rig;
        rig.model->setShowRedactedPreview(c.preview);
        rig.controller->setUseRedacted(c.useRedacted);
        // Taken before the run and from the document as it stands. The stored fingerprint must
        // equal it in the redacted cases too, so redaction must not leak into the staleness check.
        const std::string fingerprint = SummarySource::fingerprint(*rig.model->doc());
        rig.controller->make(*rig.model);
        // Both values are set inside make() itself, since no queued work has been run yet.
        EXPECT_TRUE(rig.controller->running());
        EXPECT_EQ(rig.controller->progress(), "Preparing");
        rig.settle();

        EXPECT_FALSE(rig.controller->running());
        EXPECT_EQ(rig.controller->progress(), "");
        EXPECT_FALSE(rig.controller->errorText());
        const auto& stored = rig.model->doc()->draftSummary;
        // Has to be an ASSERT: the lines below dereference the optional.
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->overview, "Anna and Bob met in town.");
        EXPECT_EQ(stored->usedRedactedText, c.redacted);
        EXPECT_EQ(stored->transcriptFingerprint, fingerprint) << "taken of the document itself";
        // The search is case-sensitive and looks for the transcript's lower-case "anna". A
        // redacted run must show the placeholder and not the name, a plain run the reverse, so a
        // prompt that mixed the two texts would fail one of the checks.
        EXPECT_EQ(rig.allPrompts().find("anna") != std::string::npos, !c.redacted);
        EXPECT_EQ(rig.allPrompts().find("[PERSON 1]") != std::string::npos, c.redacted);
        EXPECT_TRUE(rig.model->isDirty());
    }
}

TEST(SummaryControllerTest, ProgressSentencesFollowPreparing) {
    SummaryRig rig;
    std::vector<std::string> shown;
    // The observer is told only which field changed, so it reads the value from the controller at
    // that moment. That records the sentences in the order a view would show them.
    rig.controller->addChangeObserver([&](SummaryController::Field field) {
        if (field == SummaryController::Field::progress) shown.push_back(rig.controller->progress());
    });
    rig.controller->make(*rig.model);
    rig.settle();
    // Three is the least a run can show: "Preparing", one sentence from the summarizer and the
    // final empty text. The index below relies on it.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), "Preparing");
    EXPECT_NE(shown[1], "Preparing") << "the summarizer's sentences come next";
    EXPECT_EQ(shown.back(), "") << "cleared when the run ends";
}

TEST(SummaryControllerTest, AnEditDuringTheRunDropsTheSummary) {
    SummaryRig rig;
    // A summary is already stored, so the test can tell "the old one was kept" from "nothing was
    // stored".
    DraftSummary earlier("Before.", {}, {});
    rig.model->setDraftSummary(earlier);
    rig.settle();
    rig.controller->make(*rig.model);
    // One word changes while the run waits off the main queue.
    rig.model->edit([](ReviewDocument& document) { document.transcript.words[0].text = "So"; });
    rig.settle();
    EXPECT_FALSE(rig.controller->running());
    EXPECT_EQ(rig.controller->errorText(),
              "The transcript changed while the summary was being made, so it was not kept. Make it again.");
    EXPECT_EQ(rig.model->doc()->draftSummary, earlier);

    // Closing the document during a run ends the same way.
    rig.controller->make(*rig.model);
    // The document must go after make(), because a make() without a document starts no run and
    // would leave no message to check.
    rig.model->setDoc(std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.controller->errorText(), std::string(SummaryController::changedDuringRunText));
}

TEST(SummaryControllerTest, StopAndASecondMake) {
    SummaryRig rig;
    rig.controller->make(*rig.model);
    // The first run is still waiting in the worker queue, so this call must be ignored and not
    // queued behind it.
    rig.controller->make(*rig.model);
    EXPECT_EQ(rig.worker->tasks.size(), 1u) << "one run only";
    // Stop takes effect at once: running and progress are checked before anything is pumped. The
    // task itself stays queued and still executes in settle(), where it must notice the
    // cancellation before its first prompt.
    rig.controller->stop();
    EXPECT_FALSE(rig.controller->running());
    EXPECT_EQ(rig.controller->progress(), "");
    rig.settle();
    EXPECT_FALSE(rig.controller->errorText()) << "a stopped run shows no message";
    EXPECT_FALSE(rig.model->doc()->draftSummary);
    EXPECT_TRUE(rig.textModel->prompts.empty()) << "the cancelled run asked the model nothing";

    // A stop just before a new run: the new run is not ended by the old one's last word.
    rig.controller->make(*rig.model);
    // Takes the first run's task out of the queue so that it can be run by hand later, after the
    // second run has begun.
    auto oldRun = std::move(rig.worker->tasks.front());
    rig.worker->tasks.clear();
    rig.controller->stop();
    rig.controller->make(*rig.model);
    oldRun();
    // Delivers what the old task posted to the main queue. The new run's task is still waiting in
    // the worker, so running() can be true here only if the old run's ending was not taken for the
    // new one's.
    rig.main->runPending();
    EXPECT_TRUE(rig.controller->running());
    rig.settle();
    EXPECT_TRUE(rig.model->doc()->draftSummary);

    // Without a document nothing starts and nothing is said.
    rig.model->setDoc(std::nullopt);
    rig.controller->make(*rig.model);
    EXPECT_FALSE(rig.controller->running());
    EXPECT_TRUE(rig.worker->tasks.empty());
}

TEST(SummaryControllerTest, FailuresAreShownAndClearedByTheNextRun) {
    SummaryRig rig;
    rig.availability = SummaryAvailability::unavailable(SummaryUnavailableReason::appleIntelligenceNotEnabled);
    rig.controller->make(*rig.model);
    rig.settle();
    EXPECT_EQ(rig.controller->errorText(), std::string(sentence(SummaryUnavailableReason::appleIntelligenceNotEnabled)));
    EXPECT_EQ(rig.controller->availability(), rig.availability);
    // The availability check comes before the first prompt, so an unavailable model is not asked.
    EXPECT_TRUE(rig.textModel->prompts.empty());

    rig.availability = SummaryAvailability::available();
    struct Case {
        std::function<void()> fail;
        std::string shown;
    };
    // One error of the summary's own kind and one ordinary exception: in both cases the text of
    // what() is shown unchanged.
    const std::vector<Case> cases = {
        {[] { throw SummaryError::contextTooLong(); }, SummaryError::contextTooLong().what()},
        {[] { throw std::runtime_error("The connection was reset."); }, "The connection was reset."},
    };
    for (const Case& c : cases) {
        rig.textModel->failSection = c.fail;
        rig.controller->make(*rig.model);
        // Checked before settle(), so the old message must go in make() itself and not when the
        // run finishes.
        EXPECT_FALSE(rig.controller->errorText()) << "cleared when the run starts";
        rig.settle();
        EXPECT_EQ(rig.controller->errorText(), c.shown);
        EXPECT_FALSE(rig.controller->running());
        EXPECT_FALSE(rig.model->doc()->draftSummary) << "a failed run changes nothing";
    }
    EXPECT_EQ(rig.controller->availability(), SummaryAvailability::available());
}

TEST(SummaryPanelActionsTest, StalenessJumpsAndRemoval) {
    DraftSummary summary("x", {}, {});
    EXPECT_FALSE(SummaryPanelActions::isStale(&summary, std::nullopt)) << "no stored fingerprint, never stale";
    summary.transcriptFingerprint = "abc";
    EXPECT_FALSE(SummaryPanelActions::isStale(&summary, std::string("abc")));
    EXPECT_TRUE(SummaryPanelActions::isStale(&summary, std::string("abd")));
    EXPECT_TRUE(SummaryPanelActions::isStale(&summary, std::nullopt));
    EXPECT_FALSE(SummaryPanelActions::isStale(nullptr, std::string("abc")));

    std::vector<ReviewTurn> turns(3);
    // Ids equal positions here, so the expected turn numbers below read the same either way.
    for (std::size_t i = 0; i < turns.size(); ++i) turns[i].id = i;
    turns[0].start = 2;
    // The start lies just past 10 s to exercise the tolerance: 10.0 is 0.005 s early and counts as
    // this turn, while 9.99 is 0.015 s early and still belongs to the turn before.
    turns[1].start = 10.005;
    turns[2].start = 20;
    EXPECT_EQ(SummaryPanelActions::turnAt(turns, 0), 0u) << "before the first turn";
    EXPECT_EQ(SummaryPanelActions::turnAt(turns, 10.0), 1u) << "within 0.01 s";
    EXPECT_EQ(SummaryPanelActions::turnAt(turns, 9.99), 0u);
    EXPECT_EQ(SummaryPanelActions::turnAt(turns, 99), 2u);
    // Only an empty list gives no turn; a time before the first start gives the first turn.
    EXPECT_FALSE(SummaryPanelActions::turnAt({}, 3));

    EXPECT_EQ(SummaryPanelActions::quoteAttribution(DraftSummary::Quote("Hi", 65, "Anna")), "Anna, 1:05");
    EXPECT_EQ(SummaryPanelActions::quoteAttribution(DraftSummary::Quote("Hi", 65)), "1:05");

    // On a controller: the jump seeks (paused stays paused) and scrolls to the turn.
    ControllerRig rig;
    rig.model->setDoc(testing::namesDocument());
    rig.settle();
    testsupport::TemporaryDirectory folder;
    rig.model->attachAudio(folder.write("audio.m4a", "not really sound"));
    // The checks below call back() on this list, which is undefined when it is empty.
    ASSERT_FALSE(rig.players.empty());
    SummaryPanelActions::jump(*rig.model, 7.5);
    // The seek goes to the requested 7.5 s, not to the turn's start at 6 s; only the scrolling is
    // rounded to a turn.
    EXPECT_EQ(rig.players.back()->seeks.back(), 7.5);
    EXPECT_TRUE(rig.players.back()->rates.empty() || rig.players.back()->rates.back() == 0) << "still paused";
    EXPECT_EQ(rig.model->scrollToTurn(), 1u) << "the second turn starts at 6 s";

    rig.model->setDraftSummary(summary);
    // Clears the mark left by the setup, so the dirty flag at the end can come only from the
    // removal.
    rig.model->setIsDirty(false);
    SummaryPanelActions::removeSummary(*rig.model);
    EXPECT_FALSE(rig.model->doc()->draftSummary);
    EXPECT_TRUE(rig.model->isDirty());
}

} // namespace summary_controller_tests
} // namespace vellacord
