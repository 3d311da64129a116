// The draft-summary panel offscreen on a real document controller and a summary controller whose
// runs wait until the test lets them: rows, the stale notice, the preview toggle, the buttons,
// copying, an unavailable model, jumps, and stopping a run when another transcript opens.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <deque>

#include "AppTestSupport.hpp"
#include "Screenshots.hpp"
#include "VellacordApp/Views/SummaryPanel.hpp"
#include "VellacordCore/Summary/SummaryController.hpp"
#include "VellacordCore/Summary/SummarySource.hpp"

namespace vellacord::app::testing {
namespace {

/// Work that runs only when the test says so.
class HeldWork : public platform::Executor {
public:
    // Queues the task and returns, so nothing runs on the caller's stack. A test can therefore
    // look at the controller after a run has started and before any of its work is done.
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    // The queue is checked again after each task, so work that a running task posts is done in the
    // same call. On return the queue is empty.
    void runAll() {
        while (!tasks.empty()) {
            // The task leaves the queue before it runs, so a task that posts more work or calls
            // runAll again does not meet itself at the front.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    std::deque<std::function<void()>> tasks;
};

/// Answers with one topic at the first line it is shown.
class OneTopicModel : public SummaryTextModel {
public:
    // Both arguments are ignored: the answer is the same whatever the text, and a cancelled token
    // does not cut the call short. Dropping the result of a stopped run is thus left to the
    // controller.
    RawNotes sectionNotes(const std::string&, const platform::CancellationToken&) override {
        return RawNotes{{{"Meeting", 1, ""}}, {}};
    }
    // Empty notes do no harm here, because finalSummary returns fixed texts and does not depend on
    // what was merged.
    RawNotes mergeNotes(const std::string&, const platform::CancellationToken&) override { return {}; }
    RawSummary finalSummary(const std::string&, const platform::CancellationToken&) override {
        // This overview differs from the one in summarizedDocument, "They met in town and
        // walked.", so a label with this text can only come from a run.
        return RawSummary{"They met in town.", {{"Meeting", 1, ""}}};
    }
};

class SummaryPanelTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SummaryControllerSeams seams;
        seams.background = held;
        // The field is read when the seam is called, not when it is set up. A test can assign
        // availability later and have the controller ask again.
        seams.availability = [this](const platform::CancellationToken&) { return availability; };
        seams.makeModel = [] { return std::make_shared<OneTopicModel>(); };
        controller = SummaryController::make(std::move(seams), mainQueue);
    }
    void TearDown() override {
        // The controller goes before the base is torn down. Left to the fixture's destructor, it
        // would outlive the base's teardown while still built on mainQueue.
        controller.reset();
        ShellTest::TearDown();
    }
    /// Six words by A, then six by B; its summary's fingerprint is the document's.
    ReviewDocument summarizedDocument() {
        ReviewDocument document = wordsDocument({"so", "we", "met", "in", "the", "town", "and", "then", "we", "walked",
                                                 "a", "lot"});
        // Words 6 to 11, "and then we walked a lot", go to B. The change of speaker starts a
        // second turn at word 6, which is where the "Walking" topic points.
        for (std::size_t i = 6; i < document.transcript.words.size(); ++i) document.transcript.words[i].speaker = "B";
        // Copied after the speakers are set, or the segments would keep the old ones. It also has
        // to come before the fingerprint below, which is taken from the finished transcript.
        document.transcript.segments = document.transcript.words;
        // The positions 0, 6, 1 and 10 come out in the rows as 0:00, 0:06, 0:01 and 0:10. The
        // second topic has no note and the second quote no speaker, so the shorter form of both
        // rows is covered too.
        DraftSummary summary("They met in town and walked.",
                             {{"Meeting", 0, "Where they met."}, {"Walking", 6, ""}},
                             {DraftSummary::Quote("we met in the town", 1, std::string("Speaker A")),
                              DraftSummary::Quote("a lot", 10)},
                             true, std::nullopt, SummarySource::fingerprint(document),
                             std::vector<std::string>{"Section 2 is not covered."});
        document.draftSummary = summary;
        return document;
    }
    // Gives one string per row with that object name, its labels joined by "|". An empty label
    // after the first would leave a bare "|", so a comparison also shows that no empty line was
    // made. Unlike child and hasLabel it does not process events, so call one of those first after
    // a change.
    std::vector<QString> texts(SummaryPanel& panel, const char* name) {
        std::vector<QString> found;
        for (QWidget* row : panel.content()->findChildren<QWidget*>(QString::fromUtf8(name))) {
            QString joined;
            for (QLabel* label : row->findChildren<QLabel*>()) joined += (joined.isEmpty() ? "" : "|") + label->text();
            found.push_back(joined);
        }
        return found;
    }
    // Pending events run first so that the labels reflect the latest change. Hidden labels are
    // searched as well, since findChildren does not look at visibility.
    bool hasLabel(SummaryPanel& panel, const std::function<bool(const QString&)>& matches) {
        processPendingEvents();
        const auto labels = panel.content()->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* label) { return matches(label->text()); });
    }
    template <class T>
    T* child(SummaryPanel& panel, const char* name) {
        // Lets a queued update of the panel finish before the search. The result is null when
        // there is no such widget, which the EXPECT_FALSE checks rely on. Look a widget up again
        // after a change instead of keeping the pointer.
        processPendingEvents();
        return panel.content()->findChild<T*>(QString::fromUtf8(name));
    }

    // Made with the fixture, so it exists when SetUp hands it to the seams. The test and the
    // controller share the same queue.
    std::shared_ptr<HeldWork> held = std::make_shared<HeldWork>();
    SummaryAvailability availability = SummaryAvailability::available();
    std::shared_ptr<SummaryController> controller;
};

TEST_F(SummaryPanelTest, ShowsTheSummaryRowsAndFollowsEdits) {
    // The document is set before the panel exists, so the panel has to build its rows from the
    // present state and not from a change signal.
    model->setDoc(summarizedDocument());
    controller->setIsShown(true);
    SummaryPanel panel(*modelSignals, *controller);
    panel.resize(SummaryPanel::idealPanelWidth, 700);
    panel.show();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.sizeHint().width(), 340);
    EXPECT_EQ(panel.minimumWidth(), 280);
    EXPECT_EQ(panel.maximumWidth(), 520);

    EXPECT_EQ(child<QLabel>(panel, "summaryOverview")->text(), "They met in town and walked.");
    EXPECT_FALSE(child<QLabel>(panel, "summaryStale"));
    const auto topics = texts(panel, "summaryTopic");
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0], "0:00|Meeting|Where they met.");
    EXPECT_EQ(topics[1], "0:06|Walking") << "an empty note has no line";
    const auto quotes = texts(panel, "summaryQuote");
    ASSERT_EQ(quotes.size(), 2u);
    EXPECT_EQ(quotes[0], "“we met in the town”|Speaker A, 0:01");
    EXPECT_EQ(quotes[1], "“a lot”|0:10");
    EXPECT_EQ(child<QPushButton>(panel, "summaryMake")->text(), "Regenerate");
    EXPECT_TRUE(child<QPushButton>(panel, "summaryRemove"));
    saveScreenshot(panel.grab().toImage(), "summary-panel-offscreen.png");

    // One word edited: the stale notice shows at once.
    model->edit([](ReviewDocument& document) { document.transcript.words[2].text = "meet"; });
    // An ASSERT, because the next check dereferences the label. Changing "met" to "meet" gives the
    // document another fingerprint than the one stored in the summary.
    ASSERT_TRUE(child<QLabel>(panel, "summaryStale"));
    EXPECT_EQ(child<QLabel>(panel, "summaryStale")->text(),
              "The transcript has changed since this was made. Regenerate it to match.");

    // Without a stored fingerprint never stale.
    model->edit([](ReviewDocument& document) { document.draftSummary->transcriptFingerprint.reset(); });
    EXPECT_FALSE(child<QLabel>(panel, "summaryStale"));

    // A topic row jumps to its turn.
    QTest::mouseClick(panel.content()->findChildren<QPushButton*>("summaryTopic")[1], Qt::LeftButton);
    EXPECT_EQ(model->scrollToTurn(), 1u);

    // Remove: at once, unsaved.
    model->setIsDirty(false);
    QTest::mouseClick(child<QPushButton>(panel, "summaryRemove"), Qt::LeftButton);
    EXPECT_FALSE(model->doc()->draftSummary);
    EXPECT_TRUE(model->isDirty());
    EXPECT_EQ(child<QPushButton>(panel, "summaryMake")->text(), "Make draft summary");
    EXPECT_FALSE(child<QPushButton>(panel, "summaryRemove"));
}

TEST_F(SummaryPanelTest, ThePreviewDecidesTheToggle) {
    model->setDoc(summarizedDocument());
    SummaryPanel panel(*modelSignals, *controller);
    controller->setIsShown(true);
    model->setShowRedactedPreview(true);
    auto* toggle = child<QCheckBox>(panel, "summaryUseRedacted");
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(hasLabel(panel, [](const QString& text) { return text.startsWith("Preview removal is on"); }));
    model->setShowRedactedPreview(false);
    toggle = child<QCheckBox>(panel, "summaryUseRedacted");
    // The box goes back to unchecked once the preview is off, so the forced tick did not stay
    // behind as the user's choice.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(toggle->isEnabled());
    toggle->setChecked(true);
    EXPECT_TRUE(controller->useRedacted());
}

TEST_F(SummaryPanelTest, CopyPutsExactlyTheMarkdownSectionOnTheClipboard) {
    model->setDoc(summarizedDocument());
    controller->setIsShown(true);
    SummaryPanel panel(*modelSignals, *controller);
    panel.show();
    // The clipboard is shared by the whole application. A known other text makes sure that an
    // earlier copy cannot satisfy the comparison.
    QApplication::clipboard()->setText("something else");
    QTest::mouseClick(child<QPushButton>(panel, "summaryCopy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), model->doc()->draftSummary->markdownSection());
    EXPECT_EQ(child<QPushButton>(panel, "summaryCopy")->text(), "Copied");
    // The button's text goes back by itself after a while. The wait ends as soon as copied() is
    // false, so the 20 seconds are only a limit for a slow machine.
    ASSERT_TRUE(processEventsUntil([&] { return !panel.copied(); }, std::chrono::seconds(20)));
    EXPECT_EQ(child<QPushButton>(panel, "summaryCopy")->text(), "Copy as Markdown");
}

// The summary comes from the language-model server or a shared document: each of its texts is
// shown as it is, a tag in it as text.
TEST_F(SummaryPanelTest, SummaryTextsShowTagsAsText) {
    const HostileMarkup markup;
    ReviewDocument document = summarizedDocument();
    DraftSummary& summary = *document.draftSummary;
    // Five texts get the markup, and the count at the end must match. The second topic and second
    // quote stay plain. Everything is changed before setDoc hands the document to the model.
    summary.overview = markup.text();
    summary.topics[0].title = markup.text();
    summary.topics[0].note = markup.text();
    summary.quotes[0].text = markup.text();
    summary.warnings = std::vector<std::string>{markup.text()};
    model->setDoc(document);
    controller->setIsShown(true);
    SummaryPanel panel(*modelSignals, *controller);
    panel.resize(SummaryPanel::idealPanelWidth, 700);
    panel.show();
    processPendingEvents();
    EXPECT_EQ(markup.expectShownAsText(panel.content()), 5) << "overview, topic, note, quote and warning";
}

TEST_F(SummaryPanelTest, AnUnavailableModelLeavesTheSummaryReadable) {
    model->setDoc(summarizedDocument());
    // Changing the field alone does nothing. The refresh asks the seam again, runAll does the held
    // background work, and processing events lets the answer arrive before the panel is built.
    availability = SummaryAvailability::unavailable(SummaryUnavailableReason::appleIntelligenceNotEnabled);
    controller->refreshAvailability();
    held->runAll();
    processPendingEvents();
    SummaryPanel panel(*modelSignals, *controller);
    // This form of fromUtf8 reads up to a terminating zero, so the sentence's data must end with
    // one.
    const QString reason = QString::fromUtf8(sentence(SummaryUnavailableReason::appleIntelligenceNotEnabled).data());
    EXPECT_TRUE(hasLabel(panel, [&](const QString& text) { return text == reason; }));
    EXPECT_FALSE(child<QPushButton>(panel, "summaryMake"));
    EXPECT_FALSE(child<QCheckBox>(panel, "summaryUseRedacted"));
    EXPECT_TRUE(child<QPushButton>(panel, "summaryCopy")) << "a stored summary can still be copied";
    EXPECT_TRUE(child<QLabel>(panel, "summaryOverview"));
}

TEST_F(SummaryPanelTest, ARunShowsProgressAndStopsWhenAnotherTranscriptOpens) {
    ReviewDocument document = summarizedDocument();
    document.draftSummary.reset();
    model->setDoc(document);
    controller->setIsShown(true);
    SummaryPanel panel(*modelSignals, *controller);
    panel.show();
    // The click marks the run as started at once, but its work is still in the held queue. The
    // panel therefore stays on "Preparing" for as long as the checks and the screenshot need.
    QTest::mouseClick(child<QPushButton>(panel, "summaryMake"), Qt::LeftButton);
    EXPECT_TRUE(controller->running());
    EXPECT_EQ(child<QLabel>(panel, "summaryProgress")->text(), "Preparing");
    EXPECT_TRUE(child<QPushButton>(panel, "summaryStop"));
    saveScreenshot(panel.grab().toImage(), "summary-panel-running-offscreen.png");

    // The window opens another transcript: the run ends without a message.
    ReviewDocument other = wordsDocument({"another", "one"});
    other.transcript.source = "other.m4a";
    model->setDoc(other);
    // The run has ended as soon as setDoc returns, with no events processed and no held work done.
    EXPECT_FALSE(controller->running());
    // Only now does the stopped run's work get its turn. Whatever it produces must be dropped: no
    // error text, and no summary in a document it was not made from.
    held->runAll();
    processPendingEvents();
    EXPECT_FALSE(controller->errorText());
    EXPECT_FALSE(model->doc()->draftSummary);

    // A run to its end stores the summary; the panel shows it.
    QTest::mouseClick(child<QPushButton>(panel, "summaryMake"), Qt::LeftButton);
    held->runAll();
    // The held work is done, but its result still has to come back through the main thread's
    // events, hence the wait.
    ASSERT_TRUE(processEventsUntil([&] { return !controller->running(); }));
    ASSERT_TRUE(model->doc()->draftSummary);
    EXPECT_EQ(child<QLabel>(panel, "summaryOverview")->text(), "They met in town.");

    // The close button and the toolbar button share the controller's flag.
    SummaryToolbarButton button(*controller);
    // The button is made while the panel is shown, so it must read the flag at construction and
    // not wait for the next change.
    EXPECT_TRUE(button.isChecked());
    QTest::mouseClick(child<QToolButton>(panel, "summaryClose"), Qt::LeftButton);
    EXPECT_FALSE(controller->isShown());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(button.isChecked());
    button.click();
    EXPECT_TRUE(controller->isShown());
    EXPECT_TRUE(panel.isVisible());
}

} // namespace
} // namespace vellacord::app::testing
