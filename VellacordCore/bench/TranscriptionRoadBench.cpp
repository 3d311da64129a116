// The controller's transcription road on a ten-minute espeak-ng interview of two voices
// (PocketSphinx, the silence guard, the online diarizer on tiny level-telling models, the word
// list, segments and notes), beside PocketSphinx alone on the same file in the same run. The
// "realtime" counter is wall time over audio length: below 1 keeps up with the recording.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Tests/LevelDiarizerModels.hpp"
#include "VellacordCore/Transcription/Engines/AppleTranscriberEngine.hpp"

namespace transcription_road_bench {

namespace fs = std::filesystem;
constexpr double roadSeconds = 600;

const std::vector<std::string> roadTurns = {
    "Thank you for coming in today. Could you tell me about the place where you grew up and what your days "
    "were like when you were young?",
    "I grew up in a small town near the river. My father worked at the mill and my mother taught at the school "
    "on the hill. We walked everywhere and knew every family on our street.",
};

// A private home, the tiny speaker models and the ten-minute interview, made once.
struct RoadBenchSetup {
    testsupport::TemporaryDirectory home;
    fs::path audio;

    RoadBenchSetup() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            ::setenv(name, (home.path() / name).c_str(), 1);
        fs::create_directories(home.path() / "models" / "speakers");
        vellacord::testing::writeLevelDiarizerBundles(home.path() / "models" / "speakers");
        ::setenv("VELLACORD_MODELS_DIR", (home.path() / "models").c_str(), 1);
        vellacord::ModelStore::setDownloadRootOverride(home.path() / "downloads");
        halvenmoor::ModelHub::setOfflineMode(true);

        std::vector<std::vector<float>> turns;
        for (std::size_t i = 0; i < roadTurns.size(); ++i) {
            const auto wav = home.path() / "turn.wav";
            const auto resampled = home.path() / "turn16k.wav";
            testsupport::runCommand({"espeak-ng", "-v", i == 0 ? "en-us+f2" : "en-us", "-s", "140", "-w",
                                     wav.string(), roadTurns[i]});
            testsupport::runCommand({"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-ar", "16000", "-ac", "1",
                                     resampled.string()});
            auto samples = testsupport::readWav(resampled).samples;
            const float gain = i == 0 ? 1.0f : 0.25f;
            for (auto& sample : samples) sample *= gain;
            samples.resize(samples.size() + 16000, 0.0f);
            turns.push_back(std::move(samples));
        }
        std::vector<float> all;
        const auto total = static_cast<std::size_t>(roadSeconds * 16000);
        for (std::size_t turn = 0; all.size() < total; ++turn) {
            const auto& next = turns[turn % turns.size()];
            all.insert(all.end(), next.begin(), next.end());
        }
        all.resize(total);
        audio = home.path() / "interview.wav";
        testsupport::writeWav(audio, {all}, 16000, testsupport::WavSampleFormat::pcm16);
    }
};

RoadBenchSetup& roadBenchSetup() {
    static RoadBenchSetup setup;
    return setup;
}

void BM_TranscriptionRoad(benchmark::State& state) {
    const auto& setup = roadBenchSetup();
    auto main = std::make_shared<platform::ManualMainQueue>();
    const auto model = vellacord::AppModel::make({}, main);
    std::size_t words = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = model->makeDocument(setup.audio, std::nullopt, vellacord::PowerPolicy{}, {}, {});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        words = outcome.document.transcript.words.size();
        benchmark::DoNotOptimize(words);
    }
    main->runPending();
    state.counters["realtime"] = seconds / static_cast<double>(state.iterations()) / roadSeconds;
    state.counters["words"] = static_cast<double>(words);
}

void BM_PocketSphinxAlone(benchmark::State& state) {
    const auto& setup = roadBenchSetup();
    std::size_t words = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto transcript = vellacord::AppleTranscriberEngine(std::nullopt, {}).transcribe(setup.audio);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        words = transcript.words.size();
        benchmark::DoNotOptimize(words);
    }
    state.counters["realtime"] = seconds / static_cast<double>(state.iterations()) / roadSeconds;
    state.counters["words"] = static_cast<double>(words);
}

BENCHMARK(BM_TranscriptionRoad)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PocketSphinxAlone)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace transcription_road_bench
