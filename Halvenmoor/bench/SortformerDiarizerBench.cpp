// The streaming Sortformer diarizer's own work on one hour of audio, apart from the model: the
// default geometry with the tiny stand-in model (its slots listening to bands far apart) on a
// scripted conversation of three voices and pauses, fed in 60-second blocks (each appended and
// processed, so every update reaches the timeline), then the session finalized.
//
// Counters: total_seconds (the whole stream), model_seconds (the model steps alone),
// own_work_seconds (their difference: log-mel front end, chunk slicing, cache and FIFO updates,
// timeline), own_work_realtime_fraction (own work over the hour of audio), frames and segments.
// On a loaded machine wall times stretch; thread_cpu_seconds is the calling thread's processor
// time for the whole stream (the diarizer's work and the model's share on that thread), so
// thread_cpu_realtime_fraction bounds the own work from above whatever the load.

#include "Halvenmoor/Diarizer/Sortformer/SortformerDiarizer.hpp"
#include "Halvenmoor/Tests/Sortformer/SortformerTestModels.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace sortformer_diarizer_bench {

using namespace halvenmoor;
namespace fs = std::filesystem;

constexpr int kSortformerBlockSeconds = 60;
constexpr int kSortformerBlocks = 60;

double sortformerThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_SortformerOneHourStream(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("sortformer-bench-" + std::to_string(::getpid()));
    const auto& config = SortformerConfig::defaultPreset();
    auto spec = testing::sortformerModelSpec(config);
    spec.logitStride = testing::sortformerSlotBandStride;
    const auto bundle = testing::writeTinyCacheModel(folder / "Sortformer.mlmodelc", spec);
    SortformerDiarizer diarizer(config);
    diarizer.initialize(bundle, platform::MLComputeUnits::cpuOnly);
    // One minute: turns of 2 to 5 seconds with pauses.
    const auto block = testing::slotConversation({{1, 4}, {0, 1}, {2, 5}, {3, 3}, {0, 0.5}, {1, 2}, {2, 4.5},
                                                  {0, 2}, {3, 5}, {1, 3}, {2, 2}, {0, 1}, {1, 5}, {3, 4},
                                                  {2, 3}, {0, 1.5}, {1, 4}, {3, 4.5}, {2, 5}});

    double total = 0, model = 0, cpu = 0;
    std::size_t segments = 0;
    for (auto _ : state) {
        diarizer.reset();
        segments = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = sortformerThreadCpuSeconds();
        for (int b = 0; b < kSortformerBlocks; ++b)
            if (const auto update = diarizer.process(block))
                segments += update->finalizedSegments.size();
        if (const auto update = diarizer.finalizeSession()) segments += update->finalizedSegments.size();
        total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = sortformerThreadCpuSeconds() - cpuStart;
        model = diarizer.modelSeconds();
    }
    state.counters["total_seconds"] = total;
    state.counters["model_seconds"] = model;
    state.counters["own_work_seconds"] = total - model;
    state.counters["own_work_realtime_fraction"] = (total - model) / (kSortformerBlocks * kSortformerBlockSeconds);
    state.counters["thread_cpu_seconds"] = cpu;
    state.counters["thread_cpu_realtime_fraction"] = cpu / (kSortformerBlocks * kSortformerBlockSeconds);
    state.counters["frames"] = static_cast<double>(diarizer.numFramesProcessed());
    state.counters["segments"] = static_cast<double>(segments);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_SortformerOneHourStream)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace sortformer_diarizer_bench
