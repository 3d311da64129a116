// The NeuTTS engine's own work, apart from its models: tokenizer and prompt throughput over the
// test tokenizer (byte-level, one merge, so the split pattern and byte mapping dominate), the
// move of a production-size key-value cache (28 layers × 2^20 values, keys and values) into the
// decode state, and whole syntheses over the tiny test models with logits as wide as the test
// vocabulary (67,536 ids), top-k 50, running to the end of the context. The tiny predictions
// cost little, so the time is the engine's prompt building, sampling, array filling and state
// handling (an upper bound: the tiny model calls are in it). Counter own_fraction_of_real_time
// = time per synthesis / seconds of speech its codes stand for (480 samples of 24 kHz each).

#include "Halvenmoor/Tests/TTS/NeuTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/NeuTtsTestRepository.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsManager.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsSynthesizer.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace neu_tts_bench {

namespace fs = std::filesystem;
namespace tiny = halvenmoor::testing::neutts;

const std::string kSentence =
    "The committee met on Tuesday \u2014 after a long delay \u2014 to discuss the \u201Cnew\u201D plan for 2027.";

/// A fresh folder for one benchmark, removed when it ends.
struct BenchFolder {
    explicit BenchFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("neutts-bench-" + name + "-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void BM_NeuTtsTokenizer(benchmark::State& state) {
    BenchFolder folder("tokenizer");
    neutts_test::writeTextFiles(folder.path);
    const halvenmoor::NeuTtsBpeTokenizer tokenizer(folder.path / "tokenizer.json");
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer.encode(kSentence));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSentence.size()));
}
BENCHMARK(BM_NeuTtsTokenizer);

/// A prompt with a reference of 250 codes (5 s of speech) and its transcript.
void BM_NeuTtsPrompt(benchmark::State& state) {
    BenchFolder folder("prompt");
    neutts_test::writeTextFiles(folder.path);
    const halvenmoor::NeuTtsBpeTokenizer tokenizer(folder.path / "tokenizer.json");
    const std::vector<std::int64_t> codes(250, 4242);
    for (auto _ : state)
        benchmark::DoNotOptimize(halvenmoor::NeuTtsPrompt::build(tokenizer, kSentence, codes, kSentence, "happy"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NeuTtsPrompt);

void BM_NeuTtsCacheTransfer(benchmark::State& state) {
    BenchFolder folder("cache");
    tiny::NeuTtsTinyModels models;
    models.dimensions = halvenmoor::NeuTtsDimensions::production();
    tiny::writeNeuTtsTinyDecode(folder.path / "decode.mlmodelc", models);
    const auto decode = platform::MLModel::load(folder.path / "decode.mlmodelc");
    const auto count = models.dimensions.layerCount * models.dimensions.kvBufferElements;
    platform::MLMultiArray keys({count}, platform::MLMultiArrayDataType::float32);
    platform::MLMultiArray values({count}, platform::MLMultiArrayDataType::float32);
    auto* key = static_cast<float*>(keys.dataPointer());
    auto* value = static_cast<float*>(values.dataPointer());
    for (std::int64_t i = 0; i < count; ++i) {
        key[i] = static_cast<float>(i % 1000) / 1000.0f;
        value[i] = -key[i];
    }
    for (auto _ : state) {
        const auto decodeState = decode->makeState();
        halvenmoor::NeuTtsSynthesizer::loadPrefillCache(*decodeState, keys, values, models.dimensions);
        benchmark::DoNotOptimize(decodeState.get());
    }
    state.SetItemsProcessed(state.iterations() * 2 * count);
}
BENCHMARK(BM_NeuTtsCacheTransfer)->Unit(benchmark::kMillisecond);

void BM_NeuTtsSynthesisOwnWork(benchmark::State& state) {
    BenchFolder folder("synthesis");
    tiny::NeuTtsTinyModels models;
    models.vocabularySize = neutts_test::vocabularySize;
    tiny::writeNeuTtsTinyModels(folder.path / "neutts-2e", models);
    neutts_test::writeTextFiles(folder.path / "neutts-2e");
    halvenmoor::NeuTtsManager manager(folder.path, models.dimensions);
    manager.initialize();
    double spoken = 0;
    std::uint64_t seed = 0;
    for (auto _ : state) {
        const auto audio = manager.synthesize(kSentence, "amber", "neutral", halvenmoor::NeuTtsConstants::temperature,
                                              halvenmoor::NeuTtsConstants::topK, ++seed);
        spoken += static_cast<double>(audio.samples.size()) * halvenmoor::NeuTtsConstants::hopLength /
                  halvenmoor::NeuTtsConstants::sampleRate;
        benchmark::DoNotOptimize(audio.samples.data());
    }
    state.counters["own_fraction_of_real_time"] =
        benchmark::Counter(spoken, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["seconds_spoken_per_synthesis"] = spoken / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NeuTtsSynthesisOwnWork)->Unit(benchmark::kMillisecond);

} // namespace neu_tts_bench
