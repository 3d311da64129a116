// The controller's transcription road piece by piece: the speech choice and the settings beside
// it, the word list, the model suggestion, the speaker engine, the one job (busy, stop,
// failures, cancellation, unsaved changes, speakers that could not be told apart), the "You"
// track of a call, and the queue's saved documents.

#include "AppModelRoadSupport.hpp"

#include <nlohmann/json.hpp>

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Models.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "VellacordCore/Dictation/Vocabulary.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/NemotronModelStore.hpp"
#include "VellacordCore/Speakers/SpeakerCount.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::RoadRig;

/// A short spoken file in `folder`.
fs::path speechFile(RoadRig& rig, const fs::path& folder, const std::string& name,
                    const std::string& text = "Hello there, thank you for coming.") {
    // The folder is created on demand, so callers may name one that does not exist yet, such as
    // "Audio" or "A".
    fs::create_directories(folder);
    const auto file = folder / name;
    // The speech is synthesised through scratch files in the root of the rig's home, which are
    // overwritten on each call, so `name` must not be one of theirs (utterance.wav,
    // utterance16k.wav). The samples arrive at 16 kHz, and the rate given here has to match or the
    // file would play at the wrong speed.
    testsupport::writeWav(file, {testing::spokenSamples(rig.home.path(), "en-us+f2", text, 1.0f)}, 16000,
                          testsupport::WavSampleFormat::pcm16);
    return file;
}

// ----- Settings -----

TEST(AppModelRoadSettings, speechChoiceResolvesToInstalledEngines) {
    struct Case {
        std::optional<std::string> stored;
        std::vector<ModelID> installed;
        SpeechChoice resolved;
        SpeechEngine engine;
    };
    // A missing or unknown setting picks the best installed model, Parakeet ahead of Whisper base.
    // A named model that is not installed does not always fall back the same way: "parakeet" moves
    // on to an installed Whisper base, while "whisperBase" goes straight to the built-in engine
    // even though Parakeet is there. "apple" is kept whatever is installed.
    const std::vector<Case> cases = {
        {std::nullopt, {}, SpeechChoice::apple, SpeechEngine::apple},
        {"automatic", {ModelID::whisperBaseEnglish}, SpeechChoice::whisperBase, SpeechEngine::whisperBase},
        {"something else", {ModelID::parakeetV2, ModelID::whisperBaseEnglish}, SpeechChoice::parakeet,
         SpeechEngine::parakeetV2},
        {"parakeet", {ModelID::whisperBaseEnglish}, SpeechChoice::whisperBase, SpeechEngine::whisperBase},
        {"whisperBase", {ModelID::parakeetV2}, SpeechChoice::apple, SpeechEngine::apple},
        {"whisperLarge", {ModelID::whisperBaseEnglish}, SpeechChoice::apple, SpeechEngine::apple},
        {"whisperLarge", {ModelID::whisperLargeTurbo}, SpeechChoice::whisperLarge, SpeechEngine::whisperLarge},
        {"apple", {ModelID::parakeetV2, ModelID::whisperLargeTurbo}, SpeechChoice::apple, SpeechEngine::apple},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(missing)"));
        // Each case builds its own rig and so gets an empty download folder; with a shared one, a
        // model installed for one case would change what the next case resolves to.
        RoadRig rig;
        if (c.stored) rig.settings().set(settingsKeys::speechChoice, *c.stored);
        for (const auto id : c.installed) testing::installSpeechModel(id);
        EXPECT_EQ(resolveSpeechChoice(storedSpeechChoice()), c.resolved);
        EXPECT_EQ(speechEngine(storedSpeechChoice()), c.engine);
    }
    RoadRig rig;
    EXPECT_EQ(storedTranscriptionLanguage(), std::nullopt);
    // An empty stored language counts as no language at all, the same as a missing key, so callers
    // need only test for nullopt.
    rig.settings().set(settingsKeys::transcriptionLanguage, "");
    EXPECT_EQ(storedTranscriptionLanguage(), std::nullopt);
    rig.settings().set(settingsKeys::transcriptionLanguage, "de-DE");
    EXPECT_EQ(storedTranscriptionLanguage(), "de-DE");
    EXPECT_TRUE(dictionaryForTranscriptionSetting()) << "on when missing";
    rig.settings().set(settingsKeys::dictionaryForTranscription, false);
    EXPECT_FALSE(dictionaryForTranscriptionSetting());
    // Counts outside the accepted range are ignored, not clamped: 7 gives no count instead of 6,
    // and 1 gives none instead of 2. Both ends of the range, 2 and 6, are accepted.
    for (const long long stored : {0LL, 1LL, 7LL, -3LL}) EXPECT_EQ(SpeakerCount::setting(stored), std::nullopt) << stored;
    for (const long long stored : {2LL, 6LL}) EXPECT_EQ(SpeakerCount::setting(stored), static_cast<int>(stored));
}

TEST(AppModelRoadSettings, wordListHintsAndReplacements) {
    const auto entry = [](std::string heard, std::string replacement) {
        return DictionaryEntry(platform::UUID(), std::move(heard), std::move(replacement));
    };
    // Four entries give two hints. The first counts although its heard text is empty, since hints
    // come from the replacement; " Acme " is trimmed and dropped as a duplicate; "ACME" stays
    // because duplicates are compared with their case; the blank one trims to nothing.
    EXPECT_EQ(Vocabulary::hints({entry("", "Acme"), entry("a", " Acme "), entry("b", "ACME"), entry("c", " ")}),
              (std::vector<std::string>{"Acme", "ACME"}));

    struct Case {
        const char* name;
        std::vector<DictionaryEntry> entries;
        std::vector<Segment> words;
        std::vector<Segment> expected;
    };
    // Matching ignores case and surrounding punctuation but respects accents and speakers. "new,"
    // and "York." match "new york"; the result runs from 0 to 2, keeps the full stop at its outer
    // edge and loses the comma that stood between the words. In the six-word case the shorter rule
    // applies at 0 because "state" follows, while at 3 the longer rule wins and NYC spans 3 to 6.
    const std::vector<Case> cases = {
        {"edges kept, case folded", {entry("acme", "ACME")}, {{0, 1, "(acme),", "A"}}, {{0, 1, "(ACME),", "A"}}},
        {"two words become one", {entry("new york", "New York")}, {{0, 1, "new,", "A"}, {1, 2, "York.", "A"}},
         {{0, 2, "New York.", "A"}}},
        {"longest first",
         {entry("new york", "New York"), entry("new york city", "NYC")},
         {{0, 1, "new"}, {1, 2, "york"}, {2, 3, "state"}, {3, 4, "new"}, {4, 5, "york"}, {5, 6, "city"}},
         {{0, 2, "New York"}, {2, 3, "state"}, {3, 6, "NYC"}}},
        {"speakers are not joined", {entry("new york", "New York")}, {{0, 1, "new", "A"}, {1, 2, "york", "B"}},
         {{0, 1, "new", "A"}, {1, 2, "york", "B"}}},
        {"diacritics count", {entry("cafe", "Café!"), entry("CAFÉ", "Coffee")}, {{0, 1, "café"}}, {{0, 1, "Coffee"}}},
        {"no usable rule", {entry("", "Acme"), entry("A - B", "x")}, {{0, 1, "acme"}}, {{0, 1, "acme"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Vocabulary::applyReplacements(c.entries, c.words), c.expected);
    }

    // The single segment is written by hand and not built by merge. Getting an equal transcript
    // back therefore shows that a word list without a match leaves the segments alone, while one
    // changed word has them all rebuilt from the new words.
    Transcript transcript;
    transcript.words = {{0, 0.5, "acme"}, {3, 3.5, "went"}};
    transcript.segments = {{0, 3.5, "acme went"}};
    EXPECT_EQ(transcript.applyingVocabulary({entry("zeta", "Zeta")}), transcript) << "unchanged, segments too";
    const auto changed = transcript.applyingVocabulary({entry("acme", "ACME")});
    EXPECT_EQ(changed.segments, AppleTranscriber::merge(changed.words, 0.8, 12)) << "every segment rebuilt";
    EXPECT_EQ(changed.words.front().text, "ACME");

    // The store is given a folder that does not exist, so an empty result covers the first-run
    // case, and the check after it would catch a read that creates the folder as a side effect.
    testsupport::TemporaryDirectory empty;
    EXPECT_TRUE(Vocabulary::current(DictationStore(empty.path() / "Dictation")).empty());
    EXPECT_FALSE(fs::exists(empty.path() / "Dictation")) << "reading creates nothing";
}

// ----- Model suggestion -----

TEST(AppModelRoadSuggestion, longFilesWithTheBuiltInEngineSuggestOnce) {
    using Choice = ModelRecommendation::Choice;
    struct Case {
        double duration;
        SpeechEngine engine;
        std::set<ModelID> installed;
        std::optional<std::string> language;
        std::optional<Choice> expected;
    };
    // The limit is strict: exactly 600 seconds suggests nothing, 600.5 does. German leads to
    // Whisper turbo, English or an empty language to Parakeet. An installed Parakeet silences the
    // suggestion even for German, whereas an installed Nemotron, which serves the speaker step,
    // does not. Any suggestion needs the built-in engine to be the one in use.
    const std::vector<Case> cases = {
        {600, SpeechEngine::apple, {}, "de-DE", std::nullopt},
        {600.5, SpeechEngine::apple, {}, "de-DE", Choice::whisperTurbo},
        {600.5, SpeechEngine::apple, {}, "en-GB", Choice::parakeet},
        {600.5, SpeechEngine::apple, {}, "", Choice::parakeet},
        {600.5, SpeechEngine::apple, {ModelID::parakeetV2}, "de-DE", std::nullopt},
        {600.5, SpeechEngine::apple, {ModelID::nemotron3}, "de", Choice::whisperTurbo},
        {600.5, SpeechEngine::whisperBase, {}, "de-DE", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelRecommendation::decide(c.duration, c.engine, c.installed, c.language, false), c.expected)
            << c.duration << " " << c.language.value_or("-");
    // The last argument says that a suggestion was already shown. These inputs would otherwise
    // give Whisper turbo, since 700 is over the limit and the language is German, so the flag
    // alone accounts for the empty result.
    EXPECT_EQ(ModelRecommendation::decide(700, SpeechEngine::apple, {}, "de", true), std::nullopt);

    // The controller reads the file's length; quiet 1 kHz files keep the fixtures small.
    RoadRig rig;
    // Pinned because the checks below pass no language and the choice then follows the locale; on
    // a machine set to German the expected Parakeet would not come out.
    rig.environment.set("LC_ALL", "en_US.UTF-8");
    const auto quiet = [&](const std::string& name, double seconds) {
        const auto file = rig.home.path() / name;
        // The factor 1000 and the rate 1000 belong together: 600.5 seconds become 600,500 samples,
        // which the header turns back into 600.5 seconds. Changing only one of them would move the
        // file to the other side of the limit.
        testsupport::writeWav(file, {std::vector<float>(static_cast<std::size_t>(seconds * 1000), 0.0f)}, 1000,
                              testsupport::WavSampleFormat::pcm16);
        return file;
    };
    // Two inputs that must stay silent share one settle: a file of exactly ten minutes, and a file
    // that is not there and so has no length to read.
    rig.model->checkModelSuggestion(quiet("ten.wav", 600), SpeechEngine::apple, std::nullopt);
    rig.model->checkModelSuggestion(rig.home.path() / "missing.m4a", SpeechEngine::apple, std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.model->modelNote(), std::nullopt);
    EXPECT_EQ(rig.model->modelSuggestionText(), "");
    const auto longer = quiet("longer.wav", 600.5);
    rig.model->checkModelSuggestion(longer, SpeechEngine::apple, std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.model->modelNote(), Choice::parakeet) << "no language: the English locale";
    EXPECT_TRUE(rig.settings().boolForKey(ModelRecommendation::shownKey));
    EXPECT_NE(rig.model->modelSuggestionText().find("Parakeet is a one-time download"), std::string::npos);
    // The note from the first suggestion is cleared so that an empty note afterwards can only mean
    // that no second one was made. The stored flag is still set, and it holds back the Whisper
    // turbo suggestion that "de-DE" would otherwise bring.
    rig.model->setModelNote(std::nullopt);
    rig.model->checkModelSuggestion(longer, SpeechEngine::apple, "de-DE");
    rig.settle();
    EXPECT_EQ(rig.model->modelNote(), std::nullopt) << "made once per user";
}

// ----- Speaker engine -----

TEST(AppModelRoadSpeakers, speakerEngineSettingValues) {
    const auto online = DiarizerEngine::online(0.6f, std::nullopt, 10, 0);
    const auto nemotron = DiarizerEngine::nemotron("fast128", 0.6f);
    struct Case {
        std::optional<std::string> stored;
        bool installed;
        DiarizerEngine expected;
    };
    // Nemotron is used only when its model is installed and the setting is missing, "automatic" or
    // "nemotron". Without the model even an explicit "nemotron" falls back to the online engine,
    // and the other values listed give the online engine although the model is there.
    const std::vector<Case> cases = {
        {std::nullopt, false, online}, {"automatic", false, online}, {"nemotron", false, online},
        {std::nullopt, true, nemotron}, {"automatic", true, nemotron}, {"nemotron", true, nemotron},
        {"online", true, online},       {"offline", true, online},    {"pyannote", true, online},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(missing)") + (c.installed ? ", installed" : ""));
        RoadRig rig;
        if (c.stored) rig.settings().set("speakerEngine", *c.stored);
        if (c.installed) {
            namespace tiny = halvenmoor::testing;
            // An installation needs three parts in the store's folder: the model bundle, the
            // silence embedding and the weights marker. The store is asked for problems before the
            // choice is tested, so an incomplete fixture fails there and is not mistaken for a
            // wrong engine choice.
            const auto folder = NemotronModelStore::folder();
            const auto& config = halvenmoor::Nemotron3Config::fast128();
            tiny::writeTinyNemotron3Bundle(NemotronModelStore::modelURL(config, folder), config);
            std::ofstream(folder / "learnable_sil_emb.bin", std::ios::binary)
                << tiny::floatBytes(tiny::tinySilenceEmbedding());
            std::ofstream(folder / ".halvenmoor-nemotron3-weights") << "ga-2026-09-23\n";
            ASSERT_EQ(NemotronModelStore::problem("fast128"), std::nullopt);
        }
        EXPECT_EQ(AppModel::speakerEngineChoice(), c.expected);
    }
}

// ----- The one job -----

TEST(AppModelRoadJob, busyRefusalsStopAndLateProgress) {
    RoadRig rig;
    const auto first = speechFile(rig, rig.home.path(), "first.wav");
    // This file is never created. The refusal comes before the file is looked at, so the message
    // is about the running job and not about a missing file.
    const auto second = rig.home.path() / "second.mp3";
    rig.model->setDoc(testing::documentFromText("an open document"));
    // The job is marked as running before the call returns, but its work waits for settle. That
    // gives the steps below a fixed moment in which the controller is busy.
    rig.model->transcribe(first);
    EXPECT_TRUE(rig.model->isProcessing());
    EXPECT_FALSE(rig.model->suggestBetterModel());
    rig.model->transcribe(second);
    EXPECT_EQ(rig.model->errorMessage(), "Vellacord is still working on another file. Stop it or wait for it to "
                                         "finish, then open second.mp3 again.");
    EXPECT_EQ(rig.model->status(), "Transcribing on this computer…") << "the running job is undisturbed";

    // Stopping is only a request: the status changes at once, and the job ends when the queued
    // work runs and notices the cancellation. The final text appears only after settle.
    rig.model->stopProcessing();
    EXPECT_EQ(rig.model->status(), "Stopping…");
    rig.settle();
    EXPECT_FALSE(rig.model->isProcessing());
    EXPECT_EQ(rig.model->status(), "Stopped. Nothing was kept from first.wav.");
    EXPECT_TRUE(rig.model->statusIsResult());
    EXPECT_EQ(rig.model->doc()->transcript.words.size(), 3u) << "the open document stays";

    // Progress texts travel through the main queue and can arrive after their job has ended.
    // Without a running job they must not overwrite the result that is on show.
    rig.model->reportProgress("Finding who is speaking…");
    rig.settle();
    EXPECT_EQ(rig.model->status(), "Stopped. Nothing was kept from first.wav.") << "a late progress text is dropped";
    rig.model->stopProcessing();
    EXPECT_EQ(rig.model->status(), "Stopped. Nothing was kept from first.wav.") << "nothing to stop";

    // A batch running in the queue refuses the window's job the same way.
    AppModelSeams batch;
    batch.queueJob = [](const fs::path&, const TranscriptionQueue::ProgressReporter&,
                        const platform::CancellationToken& token) -> fs::path {
        token.checkCancellation();
        return {};
    };
    RoadRig busy(batch);
    busy.model->enqueue({first});
    // The queue counts as running as soon as the files are accepted, before the main queue has
    // been pumped, so the refusal below does not depend on timing.
    ASSERT_TRUE(busy.model->queue().isRunning());
    busy.model->transcribe(second);
    EXPECT_FALSE(busy.model->isProcessing());
    EXPECT_EQ(busy.model->errorMessage(), "Vellacord is still working on another file. Stop it or wait for it to "
                                          "finish, then open second.mp3 again.");
    busy.model->queue().cancelAll();
    busy.model->queue().waitUntilIdle([] {});
    // Pumps the main queue until the queue reports that it has stopped, for at most 2000 rounds of
    // 5 ms, or about ten seconds. The pause leaves time for work that the rig does not run by
    // hand.
    for (int round = 0; round < 2000 && busy.model->queue().isRunning(); ++round) {
        busy.main->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(AppModelRoadJob, failuresLeaveTheOpenDocument) {
    RoadRig rig;
    rig.model->setDoc(testing::documentFromText("an open document"));
    const auto damaged = rig.home.path() / "damaged.wav";
    std::ofstream(damaged) << "not audio";
    rig.model->transcribe(damaged);
    rig.settle();
    const auto message = rig.model->errorMessage().value_or("");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The detail after the prefix comes from whatever failed to read the file and is deliberately
    // left open.
    EXPECT_EQ(message.rfind("Could not process damaged.wav. Check that the file is not in use or damaged, then try "
                            "again. Detail: ", 0),
              0u)
        << message;
    // A failure clears the status and speaks through the error message, unlike a stop, which
    // leaves its result in the status.
    EXPECT_EQ(rig.model->status(), std::nullopt);
    EXPECT_FALSE(rig.model->isProcessing());
    EXPECT_EQ(rig.model->doc()->transcript.words.size(), 3u);
}

TEST(AppModelRoadJob, cancellationAtEachCheckReturnsNothing) {
    RoadRig rig;
    const auto file = speechFile(rig, rig.home.path(), "short.wav");
    // Cancelled before the run, when the speaker step announces itself, and while the speaker
    // models load.
    for (const std::optional<std::string>& trigger :
         {std::optional<std::string>(), std::optional<std::string>("Finding who is speaking…"),
          std::optional<std::string>(LocalDiarizer::loadingMessage)}) {
        SCOPED_TRACE(trigger.value_or("before the start"));
        // Each round needs a fresh source, because the one before it has been cancelled. Where a
        // trigger is set, the progress callback itself cancels when that text arrives, which
        // places the cancellation at a known step without relying on time.
        platform::CancellationSource source;
        if (!trigger) source.cancel();
        std::vector<std::string> heard;
        EXPECT_THROW(rig.model->makeDocument(file, std::nullopt, PowerPolicy{},
                                             [&](const std::string& text) {
                                                 heard.push_back(text);
                                                 if (trigger && text == *trigger) source.cancel();
                                             },
                                             source.token()),
                     platform::CancellationError);
        if (trigger) {
            // If the text never came, nothing would be cancelled and the missing exception alone
            // would not say why. This tells a step that was not reached from a step that ignored
            // the cancellation.
            EXPECT_NE(std::find(heard.begin(), heard.end(), *trigger), heard.end()) << "the run got there";
        }
    }
}

TEST(AppModelRoadJob, progressRisesThroughRecognitionBeforeTheSpeakerStep) {
    RoadRig rig;
    const auto file = speechFile(rig, rig.home.path(), "progress.wav",
                                 "We talked about the new project and the budget for next year.");
    std::vector<std::string> heard;
    const auto outcome = rig.model->makeDocument(file, std::nullopt, PowerPolicy{},
                                                 [&](const std::string& text) { heard.push_back(text); }, {});
    // The speaker models load beside the recognizer, so their text may come at any point.
    std::erase(heard, std::string(LocalDiarizer::loadingMessage));
    // Three is the least that can show a rise: two percentages and the speaker step, which has to
    // be the last text once the loading message is taken out.
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard.back(), "Finding who is speaking…");
    heard.pop_back();
    // Starting below zero lets the first text report 0 percent while the comparison stays strict;
    // a repeated percentage fails as much as a falling one.
    int last = -1;
    for (const auto& text : heard) {
        const std::string prefix = "Transcribing on this computer… ";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        // The prefix size is in bytes, which is also how substr counts, so the multi-byte ellipsis
        // does no harm. stoi stops at the first character that is not a digit, so whatever follows
        // the number is ignored.
        const int percent = std::stoi(text.substr(prefix.size()));
        EXPECT_GT(percent, last) << text;
        last = percent;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(outcome.speakerProblem, std::nullopt);
    ASSERT_FALSE(outcome.document.transcript.words.empty());
    for (const auto& word : outcome.document.transcript.words) EXPECT_TRUE(word.speaker.has_value()) << word.text;
}

TEST(AppModelRoadJob, aRecognizerFailureEndsTheSpeakerRunBesideIt) {
    RoadRig rig;
    const auto file = speechFile(rig, rig.home.path(), "nomodel.wav");
    // No speech model at all: the recognizer refuses once the audio is decoded, while the
    // speakers are being found.
    testsupport::TemporaryDirectory noModels;
    // Points the recognizer at an empty folder for this rig only; the speaker models in the
    // preinstalled folder stay in place, so that step can still start.
    rig.environment.set("VELLACORD_SPEECH_MODELS", noModels.path().string());
    // The error is caught by hand because its kind matters as well as its type. That the call
    // comes back at all is part of the test, since the speaker run beside it must not hold it up.
    try {
        rig.model->makeDocument(file, std::nullopt, PowerPolicy{}, nullptr, {});
        ADD_FAILURE() << "no error";
    } catch (const TranscriberError& error) {
        EXPECT_EQ(error.kind(), TranscriberError::Kind::unsupportedLocale);
    }
}

TEST(AppModelRoadJob, speakersThatCannotBeToldApartLeaveTheWords) {
    RoadRig rig;
    // No speaker models anywhere and no network: the online diarizer cannot run.
    fs::remove_all(rig.preinstalled.path() / "speakers");
    const auto file = speechFile(rig, rig.home.path() / "Audio", "plain.wav");
    rig.model->transcribe(file);
    rig.settle();
    // A failed speaker step does not fail the job. The words are opened as an unsaved document and
    // the error message is set as well, whereas an unreadable recording opens nothing.
    ASSERT_NE(rig.model->doc(), nullptr);
    const auto& transcript = rig.model->doc()->transcript;
    EXPECT_FALSE(transcript.words.empty());
    for (const auto& word : transcript.words) EXPECT_EQ(word.speaker, std::nullopt);
    EXPECT_EQ(transcript.engine, "PocketSphinx (on device); no speaker labels (the speaker step failed)");
    const auto message = rig.model->errorMessage().value_or("");
    EXPECT_EQ(message.rfind("Could not tell the speakers apart in plain.wav, so the transcript has no speaker labels. "
                            "Detail: ",
                            0),
              0u)
        << message;
    EXPECT_TRUE(rig.model->isDirty());
}

TEST(AppModelRoadJob, aFinishedTranscriptionAsksBeforeReplacingUnsavedChanges) {
    RoadRig rig;
    const auto file = speechFile(rig, rig.home.path() / "Audio", "talk.wav");
    rig.model->setDoc(testing::documentFromText("unsaved work here"));
    rig.model->setIsDirty(true);
    // One answer is scripted for each question: the first finished transcription is told to
    // cancel, the second to go on without saving. Turning the order round would replace the
    // document in the first half.
    rig.panels->unsavedAnswers = {UnsavedChangesAnswer::cancel, UnsavedChangesAnswer::dontSave};
    rig.model->transcribe(file);
    rig.settle();
    EXPECT_EQ(rig.panels->unsavedQuestions.size(), 1u);
    EXPECT_EQ(rig.model->doc()->transcript.words.size(), 3u) << "kept";
    EXPECT_EQ(rig.model->status(), "Kept your unsaved changes. The new transcription of talk.wav was not opened.");
    EXPECT_FALSE(rig.model->isProcessing());

    // The pauses are passed out of order and come back sorted, 0.2 before 0.5. This run draws the
    // second scripted answer, so the new transcript takes the place of the unsaved one.
    rig.model->transcribe(file, std::nullopt, {0.5, 0.2});
    rig.settle();
    ASSERT_EQ(rig.panels->unsavedQuestions.size(), 2u);
    EXPECT_EQ(rig.model->doc()->transcript.source, "talk.wav");
    EXPECT_EQ(rig.model->doc()->pauses(), (std::vector<double>{0.2, 0.5}));
    EXPECT_EQ(rig.model->fileURL(), file.parent_path() / "talk.vellacord.json");
    ASSERT_FALSE(rig.players.empty());
    EXPECT_EQ(rig.players.back()->file, file);

    // Transcribing again starts without the pauses; a moved file cannot be.
    rig.model->setIsDirty(false);
    // The pending request is cleared as soon as the new run starts, before any queued work. The
    // document was marked clean just above, so no third question comes up, for which no answer is
    // scripted.
    rig.model->setPendingRetranscribe("en-US");
    rig.model->retranscribe(std::string("en-US"));
    EXPECT_EQ(rig.model->pendingRetranscribe(), std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.model->doc()->pauses(), std::vector<double>{});
    EXPECT_EQ(rig.model->doc()->transcript.language->requested, "en-US");
    // Once the file has moved, the request is refused on the spot with a message; no job starts,
    // which is why no settle is needed before the checks.
    fs::rename(file, file.parent_path() / "moved.wav");
    EXPECT_FALSE(rig.model->audioAvailable());
    rig.model->retranscribe(std::nullopt);
    EXPECT_EQ(rig.model->errorMessage(), "The recording is no longer where it was, so it cannot be transcribed again. "
                                         "Attach it with “Attach audio…”, then try again.");
    EXPECT_FALSE(rig.model->isProcessing());
}

// ----- A call's two tracks -----

TEST(AppModelRoadCall, theMicrophoneTrackNamesYou) {
    RoadRig rig;
    const auto folder = rig.home.path() / "Calls";
    fs::create_directories(folder);
    // The user speaks first, the other side answers; the mix holds both.
    const auto you = testing::spokenSamples(rig.home.path(), "en-us+f2", "Thank you for coming in today.", 1.0f);
    const auto them = testing::spokenSamples(rig.home.path(), "en-us", "I have lived there for ten years.", 1.0f);
    // Both tracks must end up equally long, because the mixing loop indexes them together. With
    // 40,000 samples for the user and 48,000 for the other side, each has 40,000 + 16,000 + 48,000
    // = 104,000, and the answer starts at sample 56,000.
    std::vector<float> micTrack = you, callTrack(you.size(), 0.0f);
    micTrack.resize(you.size() + 16000 + them.size(), 0.0f);
    callTrack.resize(you.size() + 16000, 0.0f);
    callTrack.insert(callTrack.end(), them.begin(), them.end());
    std::vector<float> mix(micTrack.size());
    // Halving the sum keeps the mix within the range of its inputs, so it cannot clip when written
    // as 16-bit samples.
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = 0.5f * (micTrack[i] + callTrack[i]);
    const auto write = [&](const std::string& name, const std::vector<float>& samples) {
        testsupport::writeWav(folder / name, {samples}, 16000, testsupport::WavSampleFormat::pcm16);
    };
    // Only the mix is handed to the controller. It finds the microphone track by its name, the
    // same stem followed by " (you)", so these names are part of what is tested.
    write("Call 1.wav", mix);
    write("Call 1 (you).wav", micTrack);
    write("Call 1 (call).wav", callTrack);

    rig.model->transcribe(folder / "Call 1.wav");
    rig.settle();
    ASSERT_NE(rig.model->doc(), nullptr) << rig.model->errorMessage().value_or("");
    const auto& document = *rig.model->doc();
    EXPECT_EQ(document.transcript.engine, "PocketSphinx (on device); “You” taken from the separate microphone track; "
                                          "speakers by Halvenmoor (on device)");
    // The split lies in the middle of the second of silence: a first turn of 2.5 seconds puts it
    // at 3.0, and the answer starts at 3.5. A word that reaches across the split is not judged by
    // either branch.
    const double split = static_cast<double>(you.size()) / 16000 + 0.5;
    std::size_t yours = 0;
    for (const auto& word : document.transcript.words) {
        if (word.end <= split) {
            EXPECT_EQ(word.speaker, "You") << word.text;
            ++yours;
        } else if (word.start > split) {
            EXPECT_NE(word.speaker, "You") << word.text;
        }
    }
    // Guards against a loop that checked nothing, for example if no word ended before the split.
    EXPECT_GT(yours, 0u);
    EXPECT_EQ(document.speakerNames.at("You"), "You");

    // A plain recording beside it gets no "You".
    write("Recording 1.wav", mix);
    rig.model->setIsDirty(false);
    rig.model->transcribe(folder / "Recording 1.wav");
    rig.settle();
    // The document is fetched again from the controller, because the reference taken above belongs
    // to the first transcription.
    EXPECT_EQ(rig.model->doc()->transcript.engine, "PocketSphinx (on device); speakers by Halvenmoor (on device)");
    EXPECT_TRUE(rig.model->doc()->speakerNames.empty());
}

// ----- The queue -----

TEST(AppModelRoadQueue, queuedFilesAreSavedIntoRecordingsUnderFreeNames) {
    // Declared before the rig because the export callback keeps a reference to it; the controller
    // is then destroyed first and cannot call into a list that is gone.
    std::vector<std::pair<fs::path, std::string>> exported;
    AppModelSeams seams;
    seams.watchedFolderExport = [&](const ReviewDocument& document, const fs::path& source, platform::Date) {
        exported.emplace_back(source, document.transcript.source);
    };
    RoadRig rig(seams);
    // Two folders hold files of the same name, so their documents compete for one name in the
    // shared recordings folder.
    const auto a = speechFile(rig, rig.home.path() / "A", "talk.wav");
    const auto b = speechFile(rig, rig.home.path() / "B", "talk.wav");

    // Busy with the window's job: nothing is queued.
    rig.model->transcribe(a);
    rig.model->enqueue({b, a});
    EXPECT_EQ(rig.model->errorMessage(), "Vellacord is still working on another file. Stop it or wait for it to "
                                         "finish, then open talk.wav again.");
    EXPECT_TRUE(rig.model->queue().items().empty());
    rig.model->stopProcessing();
    rig.settle();

    // The source is marked as watched before it is queued, and only marked files reach the export
    // callback. The mark is used up once the file is done, as the last check shows.
    rig.model->noteWatchedSources({b});
    rig.model->enqueue({a, b, a});
    EXPECT_EQ(rig.model->queue().items().size(), 2u) << "a file waiting is queued once";
    EXPECT_TRUE(rig.model->isBusy());
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // The batch does not run on the rig's hand-driven queues alone, so settling once is not
    // enough. The loop alternates between settling and waiting, and the five-minute limit turns a
    // hang into a failed assertion.
    while (rig.model->queue().isRunning() && std::chrono::steady_clock::now() < until) {
        rig.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    rig.settle();
    ASSERT_FALSE(rig.model->queue().isRunning());
    EXPECT_FALSE(rig.model->isBatchRunning());
    const auto recordings = LibraryConfig::defaultRecordingsFolder();
    const auto& items = rig.model->queue().items();
    ASSERT_EQ(items.size(), 2u);
    // The free name goes to the file queued first, and the second gets "-2" instead of overwriting
    // it. Documents are saved in the recordings folder, while their audio path still points to the
    // original file, here the one in B.
    EXPECT_EQ(items[0].state, TranscriptionQueue::State::done(recordings / "talk.vellacord.json"))
        << items[0].state.message;
    EXPECT_EQ(items[1].state, TranscriptionQueue::State::done(recordings / "talk-2.vellacord.json"))
        << items[1].state.message;
    EXPECT_EQ(ReviewDocument::load(recordings / "talk-2.vellacord.json").audioPath, b.string());
    EXPECT_EQ(rig.model->doc(), nullptr) << "nothing opens";
    ASSERT_EQ(exported.size(), 1u) << "only the watched file is exported";
    EXPECT_EQ(exported[0].first, b);
    EXPECT_TRUE(rig.model->watchedSources.empty());
}

} // namespace
} // namespace vellacord
