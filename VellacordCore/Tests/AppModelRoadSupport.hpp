#pragma once
// The document controller on its own transcription road: a private home, no downloadable speech
// model (so "automatic" runs PocketSphinx), the online diarizer on tiny speaker models that tell
// a loud voice from a quiet one, and background work that runs when the test says so.
//
// The tiny models tell voices by loudness. Segmentation averages each frame's level over a second:
// below about -46 dBFS is no one, up to about -30 dBFS the first voice of the chunk, louder the
// second; the embedding model points a voice print one way for loud speech and the orthogonal way
// for quiet speech. So an interview of a loud and a quiet speaker comes back as two speakers.

#include <cmath>
#include <fstream>

#include "AppModelTestSupport.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/Diarizer/TinyDiarizerModels.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord::testing {

/// Writes the level-telling segmentation and embedding bundles into `folder`.
inline void writeLevelDiarizerBundles(const std::filesystem::path& folder) {
    namespace tiny = halvenmoor::testing;
    using testsupport::OnnxElementType;
    using testsupport::OnnxModelBuilder;
    const auto frames = static_cast<std::int64_t>(tiny::framesPerChunk);
    const auto frameSamples = static_cast<std::int64_t>(tiny::frameSamples);
    {
        // Frame level r (RMS), averaged over a second so speech carries through the gaps between
        // sounds. Speech q = min(10 r, 0.1), loudness l = min(5 max(r - 0.02, 0), 0.1); the value
        // 2q - l is 0 for silence, 0.2 for quiet speech and 0.1 for loud speech, and the powerset
        // class nearest to it wins: none, the second slot alone, or the first slot alone.
        OnnxModelBuilder builder;
        builder.addInput("audio", OnnxElementType::float32, {1, 1, static_cast<std::int64_t>(tiny::chunkSamples)});
        tiny::tinymodels::addFraming(builder, "audio", "a_", {1, frames, frameSamples});
        std::vector<double> levels;
        for (int powersetClass = 0; powersetClass < 7; ++powersetClass) levels.push_back(powersetClass * 0.1);
        builder.addInitializer("levels", OnnxElementType::float32, {7}, levels)
            .addInitializer("rowShape", OnnxElementType::int64, {3}, {1, 1, static_cast<double>(frames)})
            .addInitializer("columnShape", OnnxElementType::int64, {3}, {1, static_cast<double>(frames), 1})
            .addInitializer("speechGain", OnnxElementType::float32, {1}, {10.0})
            .addInitializer("loudFloor", OnnxElementType::float32, {1}, {0.02})
            .addInitializer("loudGain", OnnxElementType::float32, {1}, {5.0})
            .addInitializer("zero", OnnxElementType::float32, {1}, {0.0})
            .addInitializer("top", OnnxElementType::float32, {1}, {0.1})
            .addInitializer("two", OnnxElementType::float32, {1}, {2.0})
            .addNode("Mul", {"a_frames", "a_frames"}, {"squares"})
            .addNode("ReduceMean", {"squares"}, {"power"}, tiny::tinymodels::meanOver(2))
            .addNode("Sqrt", {"power"}, {"rms"})
            .addNode("Reshape", {"rms", "rowShape"}, {"rmsRow"})
            .addNode("AveragePool", {"rmsRow"}, {"smoothRow"},
                     {{"kernel_shape", std::vector<std::int64_t>{61}}, {"pads", std::vector<std::int64_t>{30, 30}},
                      {"count_include_pad", std::int64_t{0}}})
            .addNode("Reshape", {"smoothRow", "columnShape"}, {"smooth"})
            .addNode("Mul", {"smooth", "speechGain"}, {"speechRaw"})
            .addNode("Min", {"speechRaw", "top"}, {"speech"})
            .addNode("Sub", {"smooth", "loudFloor"}, {"overFloor"})
            .addNode("Max", {"overFloor", "zero"}, {"overZero"})
            .addNode("Mul", {"overZero", "loudGain"}, {"loudRaw"})
            .addNode("Min", {"loudRaw", "top"}, {"loud"})
            .addNode("Mul", {"speech", "two"}, {"twiceSpeech"})
            .addNode("Sub", {"twiceSpeech", "loud"}, {"value"})
            .addNode("Sub", {"value", "levels"}, {"offset"})
            .addNode("Mul", {"offset", "offset"}, {"squared"})
            .addNode("Neg", {"squared"}, {"segments"})
            .addOutput("segments", OnnxElementType::float32, {1, frames, 7})
            .writeBundle(folder / "pyannote_segmentation.mlmodelc");
    }
    {
        // The mask-weighted mean frame level m of each row; w = sigmoid(400 (m - 0.035)) lights
        // the even values, 1 - w the odd ones (norm 5 either way).
        std::vector<double> spread(2 * 256, 0.0);
        for (std::size_t j = 0; j < 256; ++j) spread[(j % 2) * 256 + j] = 5.0 / std::sqrt(128.0);
        OnnxModelBuilder builder;
        builder.addInput("waveform", OnnxElementType::float32, {3, static_cast<std::int64_t>(tiny::chunkSamples)})
            .addInput("mask", OnnxElementType::float32, {3, frames});
        tiny::tinymodels::addFraming(builder, "waveform", "w_", {3, frames, frameSamples});
        builder.addInitializer("maskShape", OnnxElementType::int64, {3}, {3, static_cast<double>(frames), 1})
            .addInitializer("frameAxis", OnnxElementType::int64, {1}, {1})
            .addInitializer("epsilon", OnnxElementType::float32, {1}, {1e-6})
            .addInitializer("pivot", OnnxElementType::float32, {1}, {0.03})
            .addInitializer("steepness", OnnxElementType::float32, {1}, {400.0})
            .addInitializer("one", OnnxElementType::float32, {1}, {1.0})
            .addInitializer("spread", OnnxElementType::float32, {2, 256}, spread)
            .addNode("Mul", {"w_frames", "w_frames"}, {"squares"})
            .addNode("ReduceMean", {"squares"}, {"power"}, tiny::tinymodels::meanOver(2))
            .addNode("Sqrt", {"power"}, {"rms"})
            .addNode("Reshape", {"mask", "maskShape"}, {"maskColumn"})
            .addNode("Mul", {"rms", "maskColumn"}, {"weighted"})
            .addNode("ReduceSum", {"weighted", "frameAxis"}, {"levelSum"}, {{"keepdims", std::int64_t{0}}})
            .addNode("ReduceSum", {"mask", "frameAxis"}, {"maskSum"}, {{"keepdims", std::int64_t{1}}})
            .addNode("Add", {"maskSum", "epsilon"}, {"safeMaskSum"})
            .addNode("Div", {"levelSum", "safeMaskSum"}, {"level"})
            .addNode("Sub", {"level", "pivot"}, {"above"})
            .addNode("Mul", {"above", "steepness"}, {"steep"})
            .addNode("Sigmoid", {"steep"}, {"loud"})
            .addNode("Sub", {"one", "loud"}, {"quiet"})
            .addNode("Concat", {"loud", "quiet"}, {"weights"}, {{"axis", std::int64_t{1}}})
            .addNode("MatMul", {"weights", "spread"}, {"embedding"})
            .addOutput("embedding", OnnxElementType::float32, {3, 256})
            .writeBundle(folder / "wespeaker_v2.mlmodelc");
    }
}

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
