// The offline diarizer over one hour of 16 kHz audio with the tiny test models (served from a
// folder, loaded as the manager loads them): `process(url)` from a WAV file, and the clustering
// half alone on that hour's prepared embeddings.
//
// Counters of the whole run: audio_seconds, wall_seconds, wall_fraction_of_realtime; the model
// calls as the stages time them (segmentation predictions, FBANK, embedding and PLDA runs) in
// model_seconds; own_seconds, the pipeline's own work besides them (file decoding, window
// filling and decoding, masks and resampling, clustering, reconstruction) and
// own_fraction_of_realtime; stream_peak_windows, the most windows the chunk stream held at once.

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerManager.hpp"
#include "Halvenmoor/Tests/OfflineDiarizer/TinyOfflineModels.hpp"
#include "Platform/Log/Logger.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <regex>

namespace offline_diarizer_bench {

namespace offline = halvenmoor::testing::offline;
using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 3600;

/// Three voices take 20 s turns, the third always over a pause of 2 s.
std::vector<float> hourOfAudio() {
    offline::ScriptedOfflineAudio audio(kSeconds);
    for (int turn = 0; turn < static_cast<int>(kSeconds / 20); ++turn) {
        const int voice = turn % 3;
        audio.span(turn * 20.0, turn * 20.0 + 18.0, 1 + voice, voice);
    }
    return audio.samples();
}

/// Sums the milliseconds the stages report in their timing lines, and the stream's peak.
class StageTimes {
public:
    StageTimes() {
        platform::setMinimumLogLevel(platform::LogLevel::debug);
        platform::setLogSink([this](const platform::LogEntry& entry) { take(entry.message); });
    }
    ~StageTimes() { platform::setLogSink({}); }

    double value(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        return found == values_.end() ? 0 : found->second;
    }

private:
    void take(const std::string& line) {
        static const std::regex number(R"((\w+)=([0-9.]+)ms)");
        static const std::regex peak(R"(held at most (\d+) windows)");
        std::lock_guard lock(mutex_);
        std::smatch match;
        if (line.starts_with("Segmentation timings") || line.starts_with("Embedding timings")) {
            for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
                values_[(*it)[1]] += std::stod((*it)[2]) / 1000.0;
        } else if (std::regex_search(line, match, peak)) {
            values_["streamPeak"] = std::stod(match[1]);
        }
    }

    mutable std::mutex mutex_;
    std::map<std::string, double> values_;
};

struct Fixture {
    testsupport::TemporaryDirectory folder;
    std::filesystem::path wav = folder / "hour.wav";
    halvenmoor::OfflineDiarizerModels models;

    Fixture() {
        offline::writeTinyOfflineRepository(folder.path());
        const auto load = [&](const char* name) { return platform::MLModel::load(folder / name); };
        models = {load("Segmentation.mlmodelc"), load("FBank.mlmodelc"), load("Embedding.mlmodelc"),
                  load("PldaRho.mlmodelc"), std::vector<double>(128, 1.0), 0};
        testsupport::writeWav(wav, hourOfAudio(), {16000, 1, testsupport::WavSampleFormat::pcm16});
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void BM_OfflineDiarizationOfAnHour(benchmark::State& state) {
    auto& f = fixture();
    halvenmoor::OfflineDiarizerManager manager({});
    manager.initialize(f.models);
    for (auto _ : state) {
        StageTimes times;
        const auto start = Clock::now();
        const auto result = manager.process(f.wav);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(result.segments.data());
        const auto& t = *result.timings;
        const double model = times.value("predictionTotal") + times.value("fbankTotal") +
                             times.value("embeddingTotal") + times.value("pldaTotal");
        const double own = t.audioLoadingSeconds + (t.segmentationSeconds - times.value("predictionTotal")) +
                           times.value("maskPrepTotal") + times.value("resampleTotal") + t.speakerClusteringSeconds +
                           t.postProcessingSeconds;
        state.counters["audio_seconds"] = kSeconds;
        state.counters["wall_seconds"] = wall;
        state.counters["wall_fraction_of_realtime"] = wall / kSeconds;
        state.counters["model_seconds"] = model;
        state.counters["own_seconds"] = own;
        state.counters["own_fraction_of_realtime"] = own / kSeconds;
        state.counters["stream_peak_windows"] = times.value("streamPeak");
        state.counters["segments"] = static_cast<double>(result.segments.size());
    }
}
BENCHMARK(BM_OfflineDiarizationOfAnHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_OfflineClusteringOfAnHour(benchmark::State& state) {
    auto& f = fixture();
    halvenmoor::OfflineDiarizerManager manager({});
    manager.initialize(f.models);
    const auto audio = hourOfAudio();
    const auto prepared = manager.prepare(std::vector<float>(audio));
    for (auto _ : state) benchmark::DoNotOptimize(manager.cluster(prepared).segments.size());
    state.counters["embeddings"] = static_cast<double>(prepared.embeddingCount());
}
BENCHMARK(BM_OfflineClusteringOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace offline_diarizer_bench
