// The researcher's whole road in the real window, offscreen, with nothing stood in but the file
// panels (answered by the test) and the player: espeak-ng speaks a two-voice interview, which is
// the launch file; the banner shows the transcription's progress, then the turns and the chips
// appear; a chip's card replaces one finding, Replace All corrects a misheard word and is undone
// from the Edit menu; Save writes beside the audio, the redacted copy holds no identifier and its
// key is owner-only; the saved document opens again with the same speakers and decisions.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <iostream>

#include "AnsweredPanels.hpp"
#include "AppTestSupport.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/FileMode.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Views/Banner.hpp"
#include "VellacordApp/Views/FindBar.hpp"
#include "VellacordApp/Views/FindingChip.hpp"
#include "VellacordApp/Views/IdentifiersSection.hpp"
#include "VellacordApp/Views/ReplaceAllSheet.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordApp/Views/SidebarView.hpp"
#include "VellacordApp/Views/TranscriptList.hpp"
#include "VellacordApp/Views/TurnRow.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Tests/AppModelRoadSupport.hpp"

namespace vellacord::app::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<vellacord::testing::InterviewTurn> interview = {
    {0, "Thank you for coming in today. Please tell me your name."},
    {1, "My name is Robert and I live in Chicago."},
    {0, "Thank you. How long have you lived there?"},
    {1, "I have lived in Chicago for ten years."},
};

std::string spokenWords(const ReviewDocument& document) {
    std::string text;
    for (const auto& word : document.transcript.words) text += (text.empty() ? "" : " ") + word.text;
    return text;
}

class ReviewRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No downloadable speech model: "automatic" runs PocketSphinx; the speaker models are the
        // tiny ones that tell a loud voice from a quiet one.
        environment.set("VELLACORD_MODELS_DIR", preinstalled.path().string());
        ModelStore::setDownloadRootOverride(downloads.path());
        halvenmoor::ModelHub::setOfflineMode(true);
        fs::create_directories(preinstalled.path() / "speakers");
        vellacord::testing::writeLevelDiarizerBundles(preinstalled.path() / "speakers");

        audio = folder.path() / "Interviews" / "interview.wav";
        fs::create_directories(audio.parent_path());
        testsupport::writeWav(audio, {vellacord::testing::interviewSamples(folder.path(), interview)}, 16000,
                              testsupport::WavSampleFormat::pcm16);
        // The word list spells the names the recognizer hears in lower case.
        DictationStore words(DictationStore::defaultRoot());
        ASSERT_TRUE(words.addToWordList("robert", "Robert"));
        ASSERT_TRUE(words.addToWordList("chicago", "Chicago"));

        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        seams.panels = panels;
        seams.makePlayer = [seeks = std::make_shared<std::vector<double>>()](const fs::path&) {
            return std::unique_ptr<platform::MediaPlayer>(std::make_unique<NotingPlayer>(seeks));
        };
        model = AppModel::make(std::move(seams), mainQueue);
        Application::Options options;
        options.tray = false;
        options.unixSignals = false;
        options.arguments = {"vellacord"};
        options.openVariable = audio.string();
        options.launchSteps.journalRoot = folder.path() / "journal";
        app = std::make_unique<Application>(model, mainQueue, std::move(options));
    }
    void TearDown() override {
        app.reset();
        model.reset();
        processPendingEvents();
        mainQueue.reset();
        halvenmoor::ModelHub::setOfflineMode(false);
        ModelStore::setDownloadRootOverride(std::nullopt);
    }
    /// Waits until the derivation of the newest document has been applied.
    bool settled() {
        return processEventsUntil([&] { return !model->isRechecking(); }, std::chrono::seconds(240));
    }

    testsupport::TemporaryDirectory folder{"vellacord-review-road"};
    testsupport::TemporaryDirectory downloads{"vellacord-review-road-downloads"};
    testsupport::TemporaryDirectory preinstalled{"vellacord-review-road-models"};
    testsupport::ScopedEnvironment environment;
    fs::path audio;
    std::shared_ptr<AnsweredPanels> panels = std::make_shared<AnsweredPanels>();
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<Application> app;
};

TEST_F(ReviewRoadTest, AnInterviewGoesFromTheLaunchFileToASharedRedactedCopy) {
    app->start();
    ReviewWindow* window = app->openReviewWindow();
    ASSERT_NE(window, nullptr);

    // The launch file is transcribed, with its progress in the banner.
    ASSERT_TRUE(processEventsUntil([&] { return model->isProcessing(); }));
    EXPECT_TRUE(window->banner()->statusRow()->isVisible());
    EXPECT_FALSE(window->banner()->statusText()->text().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return !model->isProcessing(); }, std::chrono::seconds(600)));
    ASSERT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_NE(model->doc(), nullptr);
    ASSERT_TRUE(settled());
    const std::string heard = spokenWords(*model->doc());
    std::cout << "recognised: " << heard << std::endl;
    EXPECT_EQ(window->windowTitle(), "interview.wav[*]");
    EXPECT_TRUE(window->isWindowModified());

    // Turns and chips.
    TranscriptList* list = window->transcriptPane()->list();
    ASSERT_TRUE(processEventsUntil([&] { return list->builtRowCount() > 0; }));
    // The chips of the rows as they stand (rows rebuilt meanwhile delete their old chips later).
    const auto chipNamed = [&](const std::string& text) -> FindingChip* {
        for (std::size_t turn = 0; turn < model->turns().size(); ++turn)
            if (TurnRow* row = list->row(model->turns()[turn].id))
                for (FindingChip* chip : row->chips())
                    if (chip->finding().text == text) return chip;
        return nullptr;
    };
    FindingChip* robert = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (robert = chipNamed("Robert")) && chipNamed("Chicago"); })) << heard;
    ASSERT_NE(robert, nullptr) << heard;

    // A chip's card replaces that one finding.
    robert->click();
    processPendingEvents();
    FindingCard* card = nullptr;
    for (const auto& turn : model->turns())
        if (TurnRow* row = list->row(turn.id); row && row->card() && row->card()->finding().text == "Robert")
            card = row->card();
    ASSERT_NE(card, nullptr);
    card->replaceButton()->click();
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->doc()->decisions.size(), 1u);
    EXPECT_EQ(model->doc()->decisions.begin()->second, ReviewDocument::Decision::redact);
    EXPECT_TRUE(window->saveItem()->isEnabled());

    // Replace All corrects the misheard "humid" ("I live in"), from the search word, and is undone.
    ASSERT_NE(heard.find("humid"), std::string::npos) << heard;
    window->findBar()->field()->setText("humid");
    app->commands().action("Find and Replace All…")->trigger();
    ReplaceAllSheet* sheet = window->replaceAllSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findField()->text(), "humid");
    EXPECT_EQ(sheet->countLabel()->text(), "1 matches");
    sheet->replacementField()->setText("I live in");
    sheet->replaceButton()->click();
    ASSERT_TRUE(settled());
    EXPECT_NE(spokenWords(*model->doc()).find("and I live in Chicago"), std::string::npos)
        << spokenWords(*model->doc());
    QAction* undo = app->commands().action("Undo");
    EXPECT_EQ(undo->text(), "Undo Replace All");
    undo->trigger();
    ASSERT_TRUE(settled());
    EXPECT_EQ(spokenWords(*model->doc()), heard);
    EXPECT_EQ(model->doc()->decisions.size(), 1u) << "the card's decision stays";

    // Save writes beside the audio, without a panel.
    window->saveItem()->trigger();
    const fs::path saved = audio.parent_path() / "interview.vellacord.json";
    ASSERT_TRUE(fs::exists(saved)) << model->errorMessage().value_or("");
    EXPECT_TRUE(panels->saveRequests.empty());
    EXPECT_FALSE(window->saveItem()->isEnabled());

    // Everything left is replaced; the copy with identifiers removed goes where the panel says.
    window->sidebar()->identifiers()->replaceAllButton()->click();
    ASSERT_TRUE(settled());
    window->saveItem()->trigger();
    const fs::path shared = folder.path() / "Shared" / "Shared.json";
    fs::create_directories(shared.parent_path());
    panels->saveAnswer = shared;
    window->sidebar()->saveRedactedCopyButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return fs::exists(shared); }));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    const std::string copy = platform::readFileContents(shared);
    for (const char* identifier : {"Robert", "Chicago"})
        EXPECT_EQ(copy.find(identifier), std::string::npos) << identifier << " in " << copy;
    const fs::path key = shared.parent_path() / "Shared.key.json";
    EXPECT_EQ(testsupport::permissionBits(key), 0600u);

    // Opened again: the same speakers and decisions.
    const ReviewDocument before = *model->doc();
    ASSERT_TRUE(settled());
    model->setDoc(std::nullopt);
    panels->openAnswer = saved;
    window->openItem()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return model->doc() != nullptr; }));
    ASSERT_TRUE(settled());
    std::vector<std::optional<std::string>> speakersBefore;
    std::vector<std::optional<std::string>> speakersAfter;
    for (const auto& word : before.transcript.words) speakersBefore.push_back(word.speaker);
    for (const auto& word : model->doc()->transcript.words) speakersAfter.push_back(word.speaker);
    EXPECT_EQ(speakersAfter, speakersBefore);
    EXPECT_EQ(model->doc()->decisions, before.decisions);
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(window->windowTitle(), "interview.wav[*]");
}

} // namespace
} // namespace vellacord::app::testing
