// The Supertonic 3 engine's own work, apart from its models: text processing throughput, and
// whole syntheses of 70-character chunks (8 steps, dynamic vector estimator) with the default
// configuration over the tiny test models, whose predictions cost next to nothing, so the time
// is the engine's chunking, normalisation, tensor building, noise and copying. Counter
// own_fraction_of_real_time = time per synthesis / seconds of speech it produced.

#include "Halvenmoor/Tests/TTS/Supertonic3TestModels.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Config.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Manager.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3UnicodeProcessor.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace supertonic3_bench {

namespace fs = std::filesystem;

const std::string kSentence = "The committee met on Tuesday \u2014 after a long delay \u2014 to discuss the \u201Cnew\u201D plan.";

void BM_Supertonic3TextProcessing(benchmark::State& state) {
    halvenmoor::Supertonic3UnicodeProcessor processor;
    for (std::int64_t v = 0; v < 0x3000; ++v) processor.indexer.push_back(v);
    for (auto _ : state) benchmark::DoNotOptimize(processor.process({kSentence}, {"en"}));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSentence.size()));
}
BENCHMARK(BM_Supertonic3TextProcessing);

void BM_Supertonic3SynthesisOwnWork(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("supertonic3-bench-" + std::to_string(::getpid()));
    supertonic3test::writeSupertonic3Repository(folder / "supertonic-3", halvenmoor::Supertonic3Config::defaults().encode(),
                                                static_cast<int>(halvenmoor::Supertonic3Config::defaults().latentChannels()));
    {
        halvenmoor::Supertonic3Manager manager(folder, platform::MLComputeUnits::cpuOnly,
                                               halvenmoor::Supertonic3VectorEstimator::dynamic(
                                                   halvenmoor::Supertonic3Quantization::int8));
        manager.initialize();
        const auto style = halvenmoor::Supertonic3VoiceStyle::load(folder / "supertonic-3" / "voice_styles" / "M1.json");
        double spoken = 0;
        for (auto _ : state) {
            const auto result = manager.synthesize(kSentence + " " + kSentence, "en", style);
            spoken += result.duration;
            benchmark::DoNotOptimize(result.samples.data());
        }
        // Elapsed time over the seconds spoken.
        state.counters["own_fraction_of_real_time"] =
            benchmark::Counter(spoken, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["seconds_spoken_per_synthesis"] = spoken / static_cast<double>(state.iterations());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_Supertonic3SynthesisOwnWork)->Unit(benchmark::kMillisecond);

} // namespace supertonic3_bench
