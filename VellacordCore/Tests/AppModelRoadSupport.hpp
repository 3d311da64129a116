#pragma once
// The document controller on its own transcription road: a private home, no downloadable speech
// model (so "automatic" runs PocketSphinx), the online diarizer on tiny speaker models that tell
// a loud voice from a quiet one (LevelDiarizerModels.hpp), and background work that runs when
// the test says so.

#include <cmath>
#include <fstream>

#include "AppModelTestSupport.hpp"
#include "LevelDiarizerModels.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord::testing {

/// Speaks `text` with espeak-ng into 16 kHz mono samples at `gain`.
inline std::vector<float> spokenSamples(const std::filesystem::path& scratch, const std::string& voice,
                                        const std::string& text, float gain) {
    const auto wav = scratch / "utterance.wav";
    const auto spoken = testsupport::runCommand(testsupport::espeakCommand({"-v", voice, "-s", "140", "-w", wav.string(), text}));
    EXPECT_TRUE(spoken.succeeded()) << spoken.summary();
    const auto resampled = scratch / "utterance16k.wav";
    const auto converted = testsupport::runCommand(
        {"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-ar", "16000", "-ac", "1", resampled.string()});
    EXPECT_TRUE(converted.succeeded()) << converted.summary();
    auto samples = testsupport::readWav(resampled).samples;
    for (auto& sample : samples) sample *= gain;
    return samples;
}

/// One turn of an interview: who speaks (0 loud, 1 quiet) and what.
struct InterviewTurn {
    int voice;
    std::string text;
};

/// The turns one after another, a second apart.
inline std::vector<float> interviewSamples(const std::filesystem::path& scratch, const std::vector<InterviewTurn>& turns) {
    std::vector<float> all;
    for (const auto& turn : turns) {
        auto samples = turn.voice == 0 ? spokenSamples(scratch, "en-us+f2", turn.text, 1.0f)
                                       : spokenSamples(scratch, "en-us", turn.text, 0.25f);
        // A second of silence after each turn.
        samples.resize(samples.size() + 16000, 0.0f);
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return all;
}

/// A controller on the real road, with everything private to the test.
struct RoadRig {
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryDirectory downloads;
    testsupport::TemporaryDirectory preinstalled;
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<HandWorker> worker = std::make_shared<HandWorker>();
    std::shared_ptr<HandWorker> background = std::make_shared<HandWorker>();
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    std::vector<std::shared_ptr<PlayerLog>> players;
    std::shared_ptr<AppModel> model;

    explicit RoadRig(AppModelSeams seams = {}) {
        environment.set("VELLACORD_MODELS_DIR", preinstalled.path().string());
        ModelStore::setDownloadRootOverride(downloads.path());
        halvenmoor::ModelHub::setOfflineMode(true);
        std::filesystem::create_directories(preinstalled.path() / "speakers");
        writeLevelDiarizerBundles(preinstalled.path() / "speakers");
        seams.panels = panels;
        seams.background = background;
        seams.makePlayer = [this](const std::filesystem::path& file) -> std::unique_ptr<platform::MediaPlayer> {
            auto log = std::make_shared<PlayerLog>();
            log->file = file;
            players.push_back(log);
            return std::make_unique<TestPlayer>(log);
        };
        model = AppModel::make(std::move(seams), main, worker);
    }
    ~RoadRig() {
        halvenmoor::ModelHub::setOfflineMode(false);
        ModelStore::setDownloadRootOverride(std::nullopt);
    }

    /// Runs the main queue, the derivation worker and the background until all are idle.
    void settle() {
        for (int round = 0; round < 1000; ++round) {
            const std::size_t ran = main->runPending() + worker->runPending() + background->runPending();
            if (ran == 0) return;
        }
        FAIL() << "the controller kept posting work";
    }
    platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }
};

/// Makes the model store see a speech model as installed.
inline void installSpeechModel(ModelID id) {
    const auto root = ModelStore::downloadRoot();
    const auto whisper = [&](const char* model, const char* tokenizer) {
        std::filesystem::create_directories(root / "models/quorbelinc/ostrivox-coreml" / model / "AudioEncoder.mlmodelc");
        std::filesystem::create_directories(root / "models/openai" / tokenizer);
        std::ofstream(root / "models/openai" / tokenizer / "tokenizer.json") << "{}";
    };
    switch (id) {
    case ModelID::whisperBaseEnglish: whisper("openai_whisper-base.en", "whisper-base.en"); break;
    case ModelID::whisperLargeTurbo: whisper("openai_whisper-large-v3-v20240930_turbo_632MB", "whisper-large-v3"); break;
    case ModelID::parakeetV2:
        std::filesystem::create_directories(ModelStore::parakeetFolder() / "Encoder.mlmodelc");
        break;
    default: break;
    }
}

} // namespace vellacord::testing
