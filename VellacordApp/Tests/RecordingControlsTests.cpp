// The recording and transcription controls of the review window bound to the controller: the
// empty state's buttons and the consent sheet start a recording, the panel pauses and stops it,
// the stopped recording goes to transcription, the banner stops a transcription and offers the
// recommended model, and the empty state's language picker follows the engine and the setting.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "AppTestSupport.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Views/Banner.hpp"
#include "VellacordApp/Views/CallConsentSheet.hpp"
#include "VellacordApp/Views/EmptyStateView.hpp"
#include "VellacordApp/Views/LanguagePickerView.hpp"
#include "VellacordApp/Views/RecordingPanel.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

/// A recorder that notes what it is asked and finishes as the test says.
struct NotingRecorder : RecorderControl {
    // The kind, the journal and the output are filled in by the fixture's makeRecorder before the
    // model gets the recorder.
    Kind recorderKind = Kind::microphone;
    RecordingJournal recorderJournal;
    RecordingOutput output;
    int starts = 0;
    int pauses = 0;
    int resumes = 0;
    // Empty until stop() is called, so a test can tell a stop with false from no stop at all.
    std::optional<bool> stoppedWithMarkFinished;

    void start() override { ++starts; }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void stop(bool markFinished, std::function<void(StopResult)> completion) override {
        stoppedWithMarkFinished = markFinished;
        // Completes inside stop(), before it returns, so the model must cope with a result that
        // arrives at once.
        completion(StopResult(output));
    }
    Snapshot snapshot() const override { return {}; }
    Kind kind() const override { return recorderKind; }
    RecordingJournal journal() const override { return recorderJournal; }
};

// Runs the real Application and its review windows on a model with two seams replaced:
// makeRecorder returns a NotingRecorder, and transcribe writes down what it is given. Tests click
// real buttons and read the recorders and transcribed lists.
class RecordingControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        seams.makeRecorder = [this](RecordingJournal::Kind kind, const fs::path& where, const std::string& name,
                                    const RecordingJournalStore&) -> RecorderHandle {
            auto recorder = std::make_shared<NotingRecorder>();
            recorder->recorderKind = kind;
            // Numbered by the recorders made so far, so the first journal is J0 and the next J1.
            recorder->recorderJournal = RecordingJournal("J" + std::to_string(recorders.size()), kind, where,
                                                         name + ".wav", {name + ".wav"}, platform::Date::now(), 16000, 1);
            // The first value is the mix, the file that later goes to transcription, and 4.0 is
            // the one pause. The microphone test follows both to the far end.
            recorder->output = {where / (name + ".wav"), std::nullopt, std::nullopt, 12.5, {4.0}};
            // Keeps a share of each recorder, so tests can read its counts after the model has let
            // go of it.
            recorders.push_back(recorder);
            return {recorder, nullptr};
        };
        // No speech engine runs. The file and its pauses are noted, and a test waits for this list
        // to fill to know that the handover happened.
        seams.transcribe = [this](AppModel&, const fs::path& file, const std::optional<std::string>&,
                                  const std::vector<double>& pauses) { transcribed.emplace_back(file, pauses); };
        model = AppModel::make(std::move(seams), mainQueue);
        Application::Options options;
        options.tray = false;
        options.unixSignals = false;
        options.arguments = {"vellacord"};
        // Keeps the journals in the test's own folder, away from those of a real installation.
        options.launchSteps.journalRoot = folder.path() / "journal";
        app = std::make_unique<Application>(model, mainQueue, std::move(options));
    }
    void TearDown() override {
        // The application goes first, as its windows are bound to the model. The model must also
        // go here: its seams write to recorders and transcribed, which are declared after it and
        // so would be destroyed before it.
        app.reset();
        model.reset();
        processPendingEvents();
        mainQueue.reset();
    }

    testsupport::TemporaryDirectory folder{"vellacord-recording-controls"};
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<Application> app;
    std::vector<std::shared_ptr<NotingRecorder>> recorders;
    std::vector<std::pair<fs::path, std::vector<double>>> transcribed;
};

TEST_F(RecordingControlsTest, MicrophoneRecordingRunsFromTheEmptyStateToTranscription) {
    ReviewWindow* window = app->openReviewWindow();
    QPushButton* record = window->emptyState()->recordMicrophoneButton();
    ASSERT_TRUE(record->isEnabled());
    // Starting is not finished when click() returns, so the second click arrives in between. It
    // must not make a second recorder.
    record->click();
    record->click();
    ASSERT_TRUE(processEventsUntil([&] { return model->isRecording(); })) << model->errorMessage().value_or("");
    ASSERT_EQ(recorders.size(), 1u) << "a second click while starting starts nothing";
    // Taken after the size check, since front() on an empty list is undefined.
    const auto recorder = recorders.front();
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_FALSE(model->isCallRecording());
    EXPECT_TRUE(window->recordingPanel()->isVisible());
    EXPECT_TRUE(model->meterTimerRunning());

    // The panel's button and the menu command drive the same recorder.
    window->recordingPanel()->pauseButton()->click();
    EXPECT_EQ(recorder->pauses, 1);
    EXPECT_TRUE(model->isRecordingPaused());
    // Paused from the panel and resumed from the menu, so both have to follow the model's one
    // paused state.
    app->commands().action("Resume Recording")->trigger();
    EXPECT_EQ(recorder->resumes, 1);
    EXPECT_FALSE(model->isRecordingPaused());

    QPushButton* stop = window->recordingPanel()->stopButton();
    ASSERT_TRUE(stop->isEnabled());
    stop->click();
    EXPECT_FALSE(model->isRecording());
    EXPECT_FALSE(window->recordingPanel()->isVisible());
    // Read before any events run, because this status lasts only until the recording is handed on.
    EXPECT_EQ(model->status(), "Saving the recording…");
    // The member is an optional, so this fails both for true and for a stop that never reached the
    // recorder.
    EXPECT_EQ(recorder->stoppedWithMarkFinished, false);
    ASSERT_TRUE(processEventsUntil([&] { return !transcribed.empty(); }));
    // The path the recorder gave as its mix must arrive unchanged.
    EXPECT_EQ(transcribed.front().first, recorder->output.mix);
    EXPECT_EQ(transcribed.front().second, std::vector<double>{4.0}) << "the pause reaches the transcript";
}

TEST_F(RecordingControlsTest, ConsentSheetStartsACallRecording) {
    ReviewWindow* window = app->openReviewWindow();
    window->emptyState()->recordCallButton()->click();
    // The button opens the sheet and nothing more; a recorder is made once the consent is given.
    ASSERT_TRUE(model->showCallConsent());
    CallConsentSheet* sheet = window->consentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->startButton()->isEnabled());
    // Consent is what unlocks the start button, which was disabled one line earlier.
    sheet->agreedToggle()->setChecked(true);
    ASSERT_TRUE(sheet->startButton()->isEnabled());
    sheet->startButton()->click();
    // The sheet's flag falls during the click, while the recording itself starts later on the
    // event loop.
    EXPECT_FALSE(model->showCallConsent());
    ASSERT_TRUE(processEventsUntil([&] { return model->isRecording(); })) << model->errorMessage().value_or("");
    EXPECT_TRUE(model->isCallRecording());
    ASSERT_EQ(recorders.size(), 1u);
    // Shows that the kind went through the model to makeRecorder, not just that the model calls
    // itself a call recording.
    EXPECT_EQ(recorders.front()->recorderKind, RecordingJournal::Kind::call);

    window->recordingPanel()->stopButton()->click();
    EXPECT_EQ(model->status(), "Saving the call recording…");
    // Lets the handover finish before TearDown() takes the application and the model apart.
    ASSERT_TRUE(processEventsUntil([&] { return !transcribed.empty(); }));
}

TEST_F(RecordingControlsTest, BannerStopsTheTranscriptionAndOffersTheRecommendedModel) {
    ReviewWindow* window = app->openReviewWindow();
    window->show();
    Banner* banner = window->banner();
    model->setStatus("Transcribing interview.m4a…");
    // The state is set by hand and no transcription is running, so nothing finishes afterwards to
    // replace the Stopping… status.
    model->setIsProcessing(true);
    ASSERT_TRUE(banner->stopButton()->isVisible());
    banner->stopButton()->click();
    EXPECT_EQ(model->status(), "Stopping…");

    // These defaults outlive a test. A value left behind could hide the suggestion row, and the
    // last check needs the key to be absent.
    platform::UserDefaults::standard().removeObject("hideModelSuggestion");
    // The suggestion, the note and the error are set together so that all four rows show at once
    // and their order can be compared.
    model->setSuggestBetterModel(true);
    model->setModelNote(ModelRecommendation::Choice::parakeet);
    model->setErrorMessage("The file could not be read.");
    // Lets the layout place the rows before their y values are read.
    processPendingEvents();
    ASSERT_TRUE(banner->recommendationRow()->isVisible());
    EXPECT_EQ(banner->recommendationText()->text().toStdString(), model->modelSuggestionText());
    EXPECT_TRUE(banner->recommendationText()->text().startsWith("This file is over 10 minutes long. Parakeet"));
    EXPECT_FALSE(banner->openModelSettingsButton()->isEnabled()) << "no settings window to open yet";
    // From top to bottom: status, recommendation, suggestion, error.
    EXPECT_LT(banner->statusRow()->y(), banner->recommendationRow()->y());
    EXPECT_LT(banner->recommendationRow()->y(), banner->suggestionRow()->y());
    EXPECT_LT(banner->suggestionRow()->y(), banner->errorRow()->y());

    banner->dismissRecommendationButton()->click();
    EXPECT_FALSE(model->modelNote());
    EXPECT_FALSE(banner->recommendationRow()->isVisible());
    EXPECT_TRUE(model->suggestBetterModel()) << "the download suggestion is a separate row";
    // A missing key reads as false, so this holds as long as dismissing the note has not written
    // the setting.
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("hideModelSuggestion")) << "Dismiss stores nothing";
}

TEST(LanguageSelectionTest, ShowsTheMatchingLanguageOrAutomatic) {
    LanguageCapabilities multilingual;
    multilingual.languages = {"de", "en", "fr"};
    multilingual.acceptsHint = true;
    LanguageCapabilities noHint = multilingual;
    noHint.acceptsHint = false;
    struct Case {
        const LanguageCapabilities* capabilities;
        const char* stored;
        const char* shown;
    };
    // A regional code falls back to its base language, so fr-CA shows fr. A language the model
    // does not list shows automatic, and so does a listed one when the model takes no hint, as
    // with de on noHint.
    const Case cases[] = {{&multilingual, "", ""},     {&multilingual, "de", "de"}, {&multilingual, "fr-CA", "fr"},
                          {&multilingual, "xx", ""},   {&noHint, "de", ""},         {&LanguageCapabilities::englishOnly, "en", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(LanguagePickerView::selection(*c.capabilities, c.stored), c.shown) << c.stored;
}

TEST_F(ShellTest, EmptyStateLanguagePickerFollowsTheEngineAndStoresTheChoice) {
    auto& defaults = platform::UserDefaults::standard();
    // Stored before the view is built, to see that a regional code is matched on reading and not
    // replaced.
    defaults.set(settingsKeys::transcriptionLanguage, "fr-CA");
    EmptyStateView empty(*modelSignals, {});
    empty.resize(900, 600);
    empty.show();
    LanguagePickerView* picker = empty.languagePicker();
    EXPECT_FALSE(picker->isVisible()) << "nothing before the capabilities are known";

    // The view is already open, so the picker must follow the model's signal and not just what it
    // read when it was made.
    model->setLanguageCapabilities(LanguageCapabilities::englishOnly);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_FALSE(picker->pickerRow()->isVisible()) << "one language: the note alone";
    EXPECT_TRUE(picker->note()->text().startsWith("This model transcribes English only."));

    LanguageCapabilities multilingual;
    multilingual.languages = {"de", "en", "fr"};
    multilingual.acceptsHint = true;
    multilingual.detectsLanguage = true;
    model->setLanguageCapabilities(multilingual);
    QComboBox* choices = picker->picker();
    ASSERT_TRUE(picker->pickerRow()->isVisible());
    // Three languages and the Automatic entry in front of them.
    ASSERT_EQ(choices->count(), 4);
    EXPECT_EQ(choices->itemText(0), "Automatic");
    EXPECT_EQ(choices->currentData().toString(), "fr") << "matched by base language";
    // Filling the list and selecting fr happens in code, so it must not count as the user's
    // choice; otherwise the region would be lost.
    EXPECT_EQ(defaults.stringForKey(settingsKeys::transcriptionLanguage), "fr-CA") << "reading rewrites nothing";

    const int german = choices->findData(QStringLiteral("de"));
    ASSERT_GE(german, 0);
    choices->setCurrentIndex(german);
    // Qt emits activated() for a choice by the user and not for setCurrentIndex(), so the test
    // emits it itself.
    Q_EMIT choices->activated(german);
    EXPECT_EQ(defaults.stringForKey(settingsKeys::transcriptionLanguage), "de");
    // The current index still stands on German, so the emitted index has to decide what is stored.
    Q_EMIT choices->activated(0);
    EXPECT_EQ(defaults.stringForKey(settingsKeys::transcriptionLanguage), "");
    // The defaults are shared by the whole process, so the setting is removed before other tests
    // read it.
    defaults.removeObject(settingsKeys::transcriptionLanguage);
}

} // namespace
} // namespace vellacord::app::testing
