// The whole long-audio road over a 3-hour recording: window plan, parallel window decoding on a
// pool of recognizers, seam merging, seam-gap repair and the result, with the tiny Parakeet-shaped
// models of the long-audio tests. The recording is synthetic speech (one word every 0.4 s at
// varying levels over low noise, a pause every 10 s) in a memory-mapped sample file, as a
// disk-backed request reads it.
//
// Runs the road on 1 worker and on one worker per hardware thread, for the v2 models (mel
// context, fixed grid) and the v3 models (quiet-moment starts, trimming), and for the v2 models
// once more with one onnxruntime thread per prediction (the default gives every prediction a
// pool of its own size, which parallel windows then share). Counters:
//   realtime_x     audio seconds per wall-clock second;
//   speedup        the 1-worker wall time over this run's (on the all-workers runs);
//   overhead_rt    CPU seconds of the calling thread per audio second: the road's own work
//                  outside the window decodes, which run on the worker threads (planning reads,
//                  window reads, merging, the seam-gap scan and its repairs, the result);
//   anon_peak_mb   peak anonymous resident memory during the run (the mapped recording is page
//                  cache, not counted); vm_hwm_mb the process's peak resident set, mapping included.

#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"
#include "Halvenmoor/ASR/Parakeet/LongAudio/ChunkProcessor.hpp"
#include "Halvenmoor/Tests/LongAudio/LongAudioTestModels.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace long_audio_bench {

using Clock = std::chrono::steady_clock;
using namespace halvenmoor;

constexpr std::int64_t kSeconds = 3 * 3600;
constexpr std::int64_t kSamples = kSeconds * 16000;

/// Kilobytes of a "Key:" line of /proc/self/status.
long statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return 0;
}

/// Samples the anonymous resident memory while it lives.
class AnonymousPeak {
public:
    AnonymousPeak() : thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), statusKilobytes("RssAnon:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    ~AnonymousPeak() {
        stop_ = true;
        thread_.join();
    }
    long peakKilobytes() const { return peak_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

struct Fixture {
    std::filesystem::path folder;
    std::filesystem::path recording;
    std::map<AsrModelVersion, AsrModels> models;
    /// The v2 set with one intra-op thread per prediction.
    std::optional<AsrModels> singleThreaded;
    std::unique_ptr<DiskBackedAudioSampleSource> source;

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("halvenmoor-longaudio-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "scratch");
        for (const auto version : {AsrModelVersion::v2, AsrModelVersion::v3})
            models.emplace(version, longaudiotest::loadLevelModels(version, folder / std::string(caseName(version)),
                                                                   folder / "scratch"));
        auto configuration = AsrModels::defaultConfiguration();
        configuration.intraOpThreads = 1;
        singleThreaded = longaudiotest::loadLevelModels(AsrModelVersion::v2, folder / "v2-single", folder / "scratch", {},
                                                        parakeettest::EncoderMode::respectsLength, configuration);
        recording = folder / "recording.raw";
        writeRecording();
        source = std::make_unique<DiskBackedAudioSampleSource>(MappedData::map(recording), recording);
    }
    ~Fixture() {
        source.reset();
        std::filesystem::remove_all(folder);
    }

    void writeRecording() const {
        std::ofstream out(recording, std::ios::binary);
        std::vector<float> block(1280);
        std::uint32_t noise = 12345;
        for (std::int64_t frame = 0; frame < kSamples / 1280; ++frame) {
            const bool pause = frame % 125 >= 112;
            const bool word = !pause && frame % 5 == 0;
            const float level = word ? 0.06f + 0.01f * static_cast<float>((frame / 5) % 80) : 0.0f;
            for (std::size_t index = 0; index < block.size(); ++index) {
                noise = noise * 1664525u + 1013904223u;
                const float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.02f;
                block[index] = word ? (index % 2 ? level : -level) : hiss;
            }
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
        }
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

/// Wall seconds on one worker, by version and intra-op thread setting.
std::map<std::pair<AsrModelVersion, bool>, double> oneWorkerSeconds;

ASRConfig configWith(std::int64_t workers) {
    return ASRConfig(16000, TdtConfig::defaultConfig(), 1024, workers, true, 480000, std::nullopt, false, true, 1.5);
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_LongAudioRoad(benchmark::State& state) {
    auto& shared = fixture();
    const auto version = state.range(0) == 2 ? AsrModelVersion::v2 : AsrModelVersion::v3;
    const std::int64_t workers = state.range(1) == 0 ? std::thread::hardware_concurrency() : state.range(1);
    const bool single = state.range(2) == 1;
    auto manager = std::make_shared<AsrManager>(configWith(workers), single ? *shared.singleThreaded
                                                                            : shared.models.at(version));
    const ChunkProcessor processor(*shared.source, shared.source->sampleCount());

    double seconds = 0;
    double ownCpu = 0;
    std::size_t tokens = 0;
    long anonPeak = 0;
    std::int64_t reports = 0;
    for (auto _ : state) {
        AnonymousPeak peak;
        const auto begin = Clock::now();
        const double cpuBegin = threadCpuSeconds();
        const auto result = processor.process(*manager, begin, [&](double) { ++reports; }, std::nullopt);
        ownCpu = threadCpuSeconds() - cpuBegin;
        seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        tokens = result.tokenTimings ? result.tokenTimings->size() : 0;
        anonPeak = peak.peakKilobytes();
        state.SetIterationTime(seconds);
    }
    state.counters["workers"] = static_cast<double>(workers);
    state.counters["realtime_x"] = static_cast<double>(kSeconds) / seconds;
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["progress_reports"] = static_cast<double>(reports);
    state.counters["anon_peak_mb"] = static_cast<double>(anonPeak) / 1024.0;
    state.counters["vm_hwm_mb"] = static_cast<double>(statusKilobytes("VmHWM:")) / 1024.0;
    state.counters["overhead_rt"] = ownCpu / static_cast<double>(kSeconds);
    state.counters["intra_op_threads"] = single ? 1 : 0;
    const auto key = std::make_pair(version, single);
    if (workers == 1) {
        oneWorkerSeconds[key] = seconds;
    } else if (oneWorkerSeconds.count(key)) {
        state.counters["speedup"] = oneWorkerSeconds[key] / seconds;
    }
}

// Arguments: model version (2 or 3), workers (0: one per hardware thread), onnxruntime threads per
// prediction (0: its default, 1: one). One iteration each: a run takes seconds to tens of seconds.
BENCHMARK(BM_LongAudioRoad)
    ->Args({2, 1, 0})
    ->Args({2, 0, 0})
    ->Args({3, 1, 0})
    ->Args({3, 0, 0})
    ->Args({2, 1, 1})
    ->Args({2, 0, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace long_audio_bench
