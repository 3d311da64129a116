// The segmentation-and-embedding diarizer's own work over one hour of 16 kHz audio, apart from
// the models: tiny scripted segmentation and embedding models (the test stand-ins), audio in
// which three voices take turns and overlap in every 10 s chunk, timed against the same number
// of bare predictions of those models on inputs of the same shapes.
//
// Counters: audio_seconds, total_seconds (the whole diarization), model_seconds (the bare
// predictions), own_seconds (their difference: chunk copies, powerset decoding, masks, embedding
// buffers, speaker matching and segment building) and own_fraction_of_realtime
// (own_seconds / audio_seconds).

#include "Halvenmoor/Diarizer/Core/DiarizerManager.hpp"
#include "Halvenmoor/Tests/Diarizer/TinyDiarizerModels.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace diarizer_bench {

namespace tiny = halvenmoor::testing;
using Clock = std::chrono::steady_clock;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

constexpr std::size_t kChunks = 360; // one hour
constexpr int kEmbeddingRunsPerChunk = 3;

/// Every chunk: voice A alone, A with B, B alone, B with C, C alone, a pause. The voices of
/// the three slots rotate from chunk to chunk, so matching has work to do.
const std::vector<float>& hourOfAudio() {
    static const std::vector<float> samples = [] {
        tiny::ScriptedAudio audio(kChunks * tiny::chunkSamples);
        for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
            const int first = static_cast<int>(chunk % 3);
            audio.frames(chunk, 0, 150, 1, first)
                .frames(chunk, 150, 200, 4, -1)
                .frames(chunk, 200, 350, 2, (first + 1) % 3)
                .frames(chunk, 350, 400, 6, -1)
                .frames(chunk, 400, 540, 3, (first + 2) % 3);
        }
        return audio.samples();
    }();
    return samples;
}

double barePredictionSeconds(const halvenmoor::DiarizerModels& models) {
    auto audio = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 1, 160000}, MLMultiArrayDataType::float32);
    auto waveform = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{3, 160000}, MLMultiArrayDataType::float32);
    auto mask = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{3, 589}, MLMultiArrayDataType::float32);
    mask->fill(1.0);
    platform::MLDictionaryFeatureProvider segmentationInput({{"audio", MLFeatureValue(audio)}});
    platform::MLDictionaryFeatureProvider embeddingInput(
        {{"waveform", MLFeatureValue(waveform)}, {"mask", MLFeatureValue(mask)}});
    const auto start = Clock::now();
    for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
        benchmark::DoNotOptimize(models.segmentationModel->prediction(segmentationInput));
        for (int run = 0; run < kEmbeddingRunsPerChunk; ++run)
            benchmark::DoNotOptimize(models.embeddingModel->prediction(embeddingInput));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DiarizerOwnWorkPerHour(benchmark::State& state) {
    testsupport::TemporaryDirectory folder;
    const auto models = tiny::loadTinyDiarizerModels(folder.path());
    const auto& audio = hourOfAudio();
    double total = 0;
    double model = 0;
    std::size_t segments = 0;
    for (auto _ : state) {
        halvenmoor::DiarizerManager diarizer;
        diarizer.initialize(models);
        const auto start = Clock::now();
        const auto result = diarizer.performCompleteDiarization(audio);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        segments = result.segments.size();
        state.PauseTiming();
        model += barePredictionSeconds(models);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    const double audioSeconds = static_cast<double>(audio.size()) / 16000.0;
    state.counters["audio_seconds"] = audioSeconds;
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["total_seconds"] = total / runs;
    state.counters["model_seconds"] = model / runs;
    state.counters["own_seconds"] = (total - model) / runs;
    state.counters["own_fraction_of_realtime"] = (total - model) / runs / audioSeconds;
}
BENCHMARK(BM_DiarizerOwnWorkPerHour)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace diarizer_bench
