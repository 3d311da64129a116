// The Nemotron 3 diarizer's own work on one hour of audio, apart from the model: the "fast128"
// geometry with the tiny stand-in model, fed as the application feeds it (60-second blocks,
// each appended and processed, then the stream finished).
//
// Counters: total_seconds (the whole stream), model_seconds (the predictions alone) and
// own_work_seconds (their difference: log-mel front end, input filling, readback, cache and
// FIFO updates), and own_work_realtime_fraction (own work over the hour of audio).

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Diarizer.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace nemotron3_diarizer_bench {

using namespace halvenmoor;
namespace fs = std::filesystem;

constexpr int kBlockSeconds = 60;
constexpr int kBlocks = 60;


void BM_Nemotron3OneHourStream(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("nemotron3-bench-" + std::to_string(::getpid()));
    const auto config = Nemotron3Config::fast128();
    testing::writeTinyNemotron3Bundle(folder / config.modelFileName, config);
    std::ofstream(folder / "learnable_sil_emb.bin", std::ios::binary) << testing::floatBytes(testing::tinySilenceEmbedding());
    Nemotron3Diarizer diarizer(config, Nemotron3Models::load(config, folder, platform::MLComputeUnits::cpuOnly));
    std::vector<std::vector<float>> blocks;
    for (std::uint32_t b = 0; b < 3; ++b) blocks.push_back(testing::alternatingTone(kBlockSeconds * 16000, b + 1));

    double total = 0, model = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        diarizer.reset();
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocks; ++b) {
            diarizer.appendAudio(blocks[static_cast<std::size_t>(b % 3)]);
            for (const auto& result : diarizer.processBufferedAudio()) frames += result.frameCount;
        }
        for (const auto& result : diarizer.finishStream()) frames += result.frameCount;
        total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        model = diarizer.streamProfile().predictSeconds;
    }
    benchmark::DoNotOptimize(frames);
    state.counters["total_seconds"] = total;
    state.counters["model_seconds"] = model;
    state.counters["own_work_seconds"] = total - model;
    state.counters["own_work_realtime_fraction"] = (total - model) / (kBlocks * kBlockSeconds);
    state.counters["chunks"] = static_cast<double>(diarizer.streamProfile().chunkCount);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_Nemotron3OneHourStream)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace nemotron3_diarizer_bench
