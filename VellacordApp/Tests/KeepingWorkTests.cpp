// The review road keeps the researcher's work, in the real window offscreen: quitting with unsaved
// changes asks first (the real question, answered by clicking its buttons), the undo steps of one
// document never reach another, an edited turn keeps the decisions on its identifiers, and
// quitting cancels and joins the transcription or recovery still running.

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <cmath>
#include <deque>

#include "AppTestSupport.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "Screenshots.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Shell/QtPanels.hpp"
#include "VellacordApp/Shell/QtUndoManager.hpp"
#include "VellacordApp/Views/FindingChip.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordApp/Views/TranscriptList.hpp"
#include "VellacordApp/Views/FindBar.hpp"
#include "VellacordApp/Views/TurnRow.hpp"
#include "VellacordCore/AppModel/BackgroundWork.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"
#include "VellacordCore/Recording/RecordingJournal.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

/// The real question about unsaved changes (a Qt message box), with the file panels answered by
/// the test.
class QuestionPanels : public Panels {
public:
    std::optional<fs::path> runSavePanel(const SavePanelRequest& request) override {
        saveRequests.push_back(request);
        return saveAnswer;
    }
    std::vector<fs::path> runOpenPanel(const OpenPanelRequest&) override {
        return openAnswer ? std::vector<fs::path>{*openAnswer} : std::vector<fs::path>{};
    }
    UnsavedChangesAnswer askToSaveChanges(const std::string& name, UnsavedChangesMoment moment) override {
        return question.askToSaveChanges(name, moment);
    }

    QtPanels question;
    std::optional<fs::path> saveAnswer;
    std::optional<fs::path> openAnswer;
    std::vector<SavePanelRequest> saveRequests;
};

/// Clicks a button of the next modal message box as soon as it shows, after noting its text and,
/// when asked, saving its picture.
class Answerer {
public:
    void answerNext(const QString& button, const char* screenshot = nullptr) {
        auto* timer = new QTimer(&owner_);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, button, screenshot] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            timer->stop();
            asked.push_back(box->text().toStdString());
            if (screenshot) saveScreenshot(box->grab().toImage(), screenshot);
            for (QAbstractButton* candidate : box->buttons())
                if (candidate->text() == button) {
                    candidate->click();
                    return;
                }
            ADD_FAILURE() << "no button " << button.toStdString();
            box->reject();
        });
        timer->start(5);
    }
    std::vector<std::string> asked;

private:
    QObject owner_;
};

ReviewDocument interviewDocument(const std::string& text, const std::string& source) {
    std::vector<std::string> words;
    for (const auto& piece : splitAtWhitespace(text)) words.push_back(piece);
    ReviewDocument document = wordsDocument(words);
    document.transcript.source = source;
    return document;
}

class KeepingWorkTest : public ShellTest {
protected:
    void SetUp() override {
        answerer.asked.clear();
        terminations = 0;
        recorderStops = 0;
        statusWhileStopping.clear();
        panels->saveRequests.clear();
        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        seams.panels = panels;
        seams.makePlayer = [seeks = seeks](const fs::path&) -> std::unique_ptr<platform::MediaPlayer> {
            return std::make_unique<NotingPlayer>(seeks);
        };
        model = AppModel::make(std::move(seams), mainQueue);
        Application::Options options;
        options.tray = false;
        options.unixSignals = false;
        options.arguments = {"vellacord"};
        options.launchSteps.journalRoot = folder.path() / "journal";
        options.quit.terminate = [this] { ++terminations; };
        options.quit.stopRecorder = [this](const std::shared_ptr<CallRecorder>&, std::function<void()> done) {
            statusWhileStopping = model->status().value_or("");
            ++recorderStops;
            done();
        };
        app = std::make_unique<Application>(model, mainQueue, std::move(options));
        app->start();
        window = app->openReviewWindow();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Only this window is left open.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != window && dynamic_cast<ReviewWindow*>(widget)) widget->hide();
        processPendingEvents();
    }
    void TearDown() override {
        app.reset();
        ShellTest::TearDown();
    }
    bool settled() {
        return processEventsUntil([&] { return !model->isRechecking(); }, std::chrono::seconds(120));
    }
    /// A document saved in the test's folder and opened from there.
    fs::path openSaved(const std::string& name, const std::string& text) {
        const fs::path file = folder.path() / name;
        interviewDocument(text, name + ".m4a").save(file);
        model->open(file);
        return file;
    }

    testsupport::TemporaryDirectory folder{"vellacord-keeping-work"};
    std::shared_ptr<QuestionPanels> panels = std::make_shared<QuestionPanels>();
    std::unique_ptr<Application> app;
    ReviewWindow* window = nullptr;
    Answerer answerer;
    int terminations = 0;
    int recorderStops = 0;
    std::string statusWhileStopping;
};

TEST_F(KeepingWorkTest, QuittingWithUnsavedChangesAsksFirst) {
    enum class Way { quitCommand, controlQ, closeLastWindow, signal };
    struct Case {
        const char* name;
        Way way;
        /// The document comes from a file (else it has none yet) and is changed.
        bool fromFile;
        bool changed;
        /// The button clicked; empty where no question may come.
        QString answer;
        /// What the save panel answers, when it is asked.
        bool panelNamesFile;
        bool recording;
        bool quits;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"Quit command, Cancel", Way::quitCommand, true, true, "Cancel", false, false, false, false},
        {"Ctrl+Q, Don't Save", Way::controlQ, true, true, "Don't Save", false, false, true, false},
        {"closing the last window, Save", Way::closeLastWindow, true, true, "Save", false, false, true, true},
        {"closing the last window, Cancel", Way::closeLastWindow, true, true, "Cancel", false, false, false, false},
        {"no file yet, Save, the panel names one", Way::quitCommand, false, true, "Save", true, false, true, true},
        {"no file yet, Save, the panel is cancelled", Way::quitCommand, false, true, "Save", false, false, false, false},
        {"recording, Don't Save", Way::quitCommand, true, true, "Don't Save", false, true, true, false},
        {"nothing changed", Way::controlQ, true, false, "", false, false, true, false},
        {"a signal cannot ask", Way::signal, true, true, "", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const fs::path chosen = folder.path() / "Chosen.vellacord.json";
        panels->saveAnswer = c.panelNamesFile ? std::optional(chosen) : std::nullopt;
        fs::path file;
        if (c.fromFile) {
            file = openSaved("Interview.vellacord.json", "My name is Robert and I live in Chicago");
        } else {
            model->setDoc(interviewDocument("My name is Robert and I live in Chicago", "interview.m4a"));
        }
        ASSERT_TRUE(settled());
        // A speaker renamed in the sidebar's way.
        if (c.changed) model->edit([](ReviewDocument& document) { document.renameSpeaker("A", "Anna"); });
        if (c.recording) {
            model->setCallRecorder(CallRecorder::make(CallRecorder::Kind::microphone, folder.path(), "Recording",
                                                      RecordingJournalStore(folder.path() / "journal"), nullptr));
            model->setIsRecording(true);
        }
        if (!c.answer.isEmpty()) answerer.answerNext(c.answer, c.way == Way::closeLastWindow ? "quit-question.png" : nullptr);

        switch (c.way) {
        case Way::quitCommand: app->commands().action("Quit")->trigger(); break;
        case Way::controlQ: QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); break;
        case Way::closeLastWindow: window->close(); break;
        case Way::signal: app->quitController().requestQuitWithoutAsking(); break;
        }
        processPendingEvents();

        if (c.answer.isEmpty()) {
            EXPECT_TRUE(answerer.asked.empty());
        } else {
            ASSERT_EQ(answerer.asked.size(), 1u);
            const std::string name = c.fromFile ? "Interview.vellacord.json" : "interview.m4a";
            EXPECT_EQ(answerer.asked[0], "Save changes to " + name + " before quitting?");
        }
        EXPECT_EQ(terminations, c.quits ? 1 : 0);
        EXPECT_EQ(app->quitController().isQuitting(), c.quits);
        // Cancel keeps the program, its window and the changes; a later quit asks again.
        if (!c.quits) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(model->isDirty());
        }
        if (c.saved) {
            const fs::path written = c.fromFile ? file : chosen;
            EXPECT_FALSE(model->isDirty());
            EXPECT_EQ(ReviewDocument::load(written).speakerNames.at("A"), "Anna");
        } else if (c.fromFile) {
            EXPECT_EQ(ReviewDocument::load(file).speakerNames.count("A"), 0u);
        }
        EXPECT_EQ(panels->saveRequests.size(), !c.fromFile && c.answer == "Save" ? 1u : 0u);
        // A recording is finished after the question, as any quit during one.
        EXPECT_EQ(recorderStops, c.recording ? 1 : 0);
        EXPECT_EQ(statusWhileStopping, c.recording ? "Saving the recording before quitting…" : "");
    }
}

// After a Replace All in one document and its undo, opening another document leaves no redo (nor
// undo) in the Edit menu: the first document's word change never reaches the second.
TEST_F(KeepingWorkTest, UndoAndRedoStayWithTheirDocument) {
    openSaved("First.vellacord.json", "we met jon smyth and jon smyth said hello");
    ASSERT_TRUE(settled());
    model->replaceAll("jon smyth", "John Smith", false, window->undoManager());
    processPendingEvents();
    QAction* undo = app->commands().action("Undo");
    QAction* redo = app->commands().action("Redo");
    ASSERT_EQ(undo->text(), "Undo Replace All");
    undo->trigger();
    ASSERT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), "Redo Replace All");

    const fs::path second = folder.path() / "Second.vellacord.json";
    interviewDocument("and jon smyth came too", "second.m4a").save(second);
    panels->openAnswer = second;
    answerer.answerNext("Don't Save");
    window->openItem()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return model->fileURL() == second; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(answerer.asked, std::vector<std::string>{"Save the changes to \"First.vellacord.json\"?"});
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(window->undoManager()->stack().count(), 0);
    redo->trigger();
    processPendingEvents();
    EXPECT_EQ(*model->doc(), ReviewDocument::load(second));
    EXPECT_FALSE(model->isDirty());
}

// Replace one identifier of a turn and leave another in, then add a word at the turn's end: both
// decisions stay, on the chips and in the counts.
TEST_F(KeepingWorkTest, EditingATurnKeepsItsDecisions) {
    openSaved("Decided.vellacord.json", "My name is Robert and I live in Chicago");
    ASSERT_TRUE(settled());
    TranscriptList* list = window->transcriptPane()->list();
    const auto chipNamed = [&](const std::string& text) -> FindingChip* {
        for (const auto& turn : model->turns())
            if (TurnRow* row = list->row(turn.id))
                for (FindingChip* chip : row->chips())
                    if (chip->finding().text == text) return chip;
        return nullptr;
    };
    const auto decide = [&](const std::string& text, bool replace) {
        FindingChip* chip = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (chip = chipNamed(text)) != nullptr; })) << text;
        chip->click();
        processPendingEvents();
        TurnRow* row = list->row(model->turns().at(0).id);
        ASSERT_TRUE(row && row->card() && row->card()->finding().text == text) << text;
        (replace ? row->card()->replaceButton() : row->card()->leaveInButton())->click();
        ASSERT_TRUE(settled());
    };
    ASSERT_NO_FATAL_FAILURE(decide("Robert", true));
    ASSERT_NO_FATAL_FAILURE(decide("Chicago", false));
    ASSERT_EQ(model->summary().redact, 1);
    ASSERT_EQ(model->summary().keep, 1);

    TurnRow* row = list->row(model->turns().at(0).id);
    ASSERT_NE(row, nullptr);
    row->startEditing();
    row->editor()->setPlainText(row->editor()->toPlainText() + " today");
    row->commitEdit();
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->doc()->transcript.words.size(), 10u);
    EXPECT_EQ(model->summary().redact, 1);
    EXPECT_EQ(model->summary().keep, 1);
    EXPECT_EQ(model->summary().pending, model->summary().found - 2);
    for (const auto& [text, decision] : {std::pair{"Robert", ReviewDocument::Decision::redact},
                                         std::pair{"Chicago", ReviewDocument::Decision::keep}}) {
        FindingChip* chip = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (chip = chipNamed(text)) != nullptr; })) << text;
        EXPECT_EQ(model->doc()->decision(chip->finding()), decision) << text;
    }
}

// Quitting while the controller works in the background: the application's end cancels the work
// and waits for it, so nothing of it runs while the services and static objects go. A recovery cut
// short keeps its journal entry, so the next launch offers the recording again.
TEST(QuitWithWorkTest, QuittingCancelsAndJoinsTheTranscriptionAndTheRecovery) {
    for (const bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery" : "transcription");
        testsupport::TemporaryDirectory folder{"vellacord-quit-work"};
        auto mainQueue = std::make_shared<QtMainQueue>();
        auto background = std::make_shared<BackgroundWork>();
        AppModelSeams seams;
        seams.background = background;
        seams.panels = std::make_shared<QuestionPanels>();
        auto model = AppModel::make(std::move(seams), mainQueue);
        Application::Options options;
        options.tray = false;
        options.unixSignals = false;
        options.arguments = {"vellacord"};
        options.launchSteps.journalRoot = folder.path() / "journal";
        options.background = background;
        auto app = std::make_unique<Application>(model, mainQueue, std::move(options));
        app->start();

        // Half a minute of a quiet hum: long enough to be cut short.
        std::vector<float> hum(16000 * 30);
        for (std::size_t i = 0; i < hum.size(); ++i)
            hum[i] = 0.05f * static_cast<float>(std::sin(static_cast<double>(i) * 0.07));
        const RecordingJournalStore store(folder.path() / "journal");
        if (recovery) {
            const fs::path where = AppModel::recordingsFolder();
            fs::create_directories(where);
            testsupport::writeWav(where / "cut-short.wav", {hum}, 16000, testsupport::WavSampleFormat::pcm16);
            RecordingJournal journal("cut-short", RecordingJournal::Kind::microphone, where, "cut-short.wav",
                                     {"cut-short.wav"}, platform::Date::now(), 16000, 1);
            store.save(journal);
            model->recover(journal, store);
            ASSERT_TRUE(model->isRecovering());
        } else {
            const fs::path audio = folder.path() / "hum.wav";
            testsupport::writeWav(audio, {hum}, 16000, testsupport::WavSampleFormat::pcm16);
            model->transcribe(audio);
            // The job runs: its progress reaches the status line.
            ASSERT_TRUE(processEventsUntil([&] { return model->status() != "Transcribing on this computer…"; },
                                           std::chrono::seconds(120)));
            ASSERT_TRUE(model->isProcessing());
        }
        ASSERT_GE(background->runningCount(), 1u);
        QTimer::singleShot(0, [&] { app->quitController().requestQuit(); });
        EXPECT_EQ(QApplication::exec(), 0);
        app.reset();
        EXPECT_EQ(background->runningCount(), 0u);
        if (recovery) {
            EXPECT_EQ(store.load().size(), 1u) << "the journal entry stays for the next launch";
        } else {
            EXPECT_EQ(model->doc(), nullptr) << "a cancelled transcription opens nothing";
        }
        model.reset();
        processPendingEvents();
    }
}

} // namespace
} // namespace vellacord::app::testing
