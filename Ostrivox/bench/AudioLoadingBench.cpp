// Loading an hour of stereo 44.1 kHz audio (MP3 and M4A, made with ffmpeg when the benchmark
// starts) as 16 kHz mono, side by side with the ffmpeg command doing the same conversion:
//   (a) AudioProcessor::loadAudioAsFloatArray,
//   (b) (a) and then VADAudioChunker::chunkAll with the default energy detector,
//   (c) ffmpeg writing raw 16 kHz mono float to a pipe that is read whole.
// Beside them, the share chunking adds to the load, measured in CPU time (user + system) of the
// two steps on their own, so that other work on the machine does not blur it: chunkPercent is
// chunkAll's CPU time (destroying its chunks included) over the load's, the loaded samples handed
// to it as a shared buffer that its chunks view; copyCpuS is what copying the chunks' samples
// into fresh memory would take on its own.
// The incremental road reports its peak resident memory (VmHWM after a reset) as a counter.
// Set VELLACORD_BENCH_MINUTES to use a shorter recording.

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Audio/IncrementalLoading.hpp"
#include "Ostrivox/Audio/VADAudioChunker.hpp"

namespace audio_loading_bench {

int benchMinutes() {
    const char* minutes = std::getenv("VELLACORD_BENCH_MINUTES");
    return minutes ? std::max(1, std::atoi(minutes)) : 60;
}

// The recordings, made once: a tone in one channel, quieter noise in the other, with a pause
// every 20 s so the chunker has somewhere to cut.
const std::string& recording(const std::string& extension) {
    static std::map<std::string, std::string> made;
    auto& path = made[extension];
    if (!path.empty()) return path;
    const auto folder = std::filesystem::temp_directory_path() / "ostrivox-bench";
    std::filesystem::create_directories(folder);
    path = (folder / ("hour-" + std::to_string(benchMinutes()) + "." + extension)).string();
    if (std::filesystem::exists(path)) return path;
    const std::string seconds = std::to_string(benchMinutes() * 60);
    const std::string codec = extension == "mp3" ? "-c:a libmp3lame -b:a 128k" : "-c:a aac -b:a 128k";
    // Written under a temporary name first, so an interrupted run leaves no partial recording.
    const std::string partial = path + ".partial." + extension;
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"sine=f=300:r=44100:d=" + seconds +
                                "\" -f lavfi -i \"anoisesrc=r=44100:a=0.1:d=" + seconds +
                                "\" -filter_complex \"[0][1]amerge=inputs=2,volume='if(lt(mod(t,20),1),0,1)':eval=frame\" -ac 2 " +
                                codec + " \"" + partial + "\"";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make " + path);
    std::filesystem::rename(partial, path);
    return path;
}

void loadAsFloatArray(benchmark::State& state, const std::string& extension) {
    const auto& path = recording(extension);
    for (auto _ : state) benchmark::DoNotOptimize(ostrivox::AudioProcessor::loadAudioAsFloatArray(path));
}

void loadAndChunk(benchmark::State& state, const std::string& extension) {
    const auto& path = recording(extension);
    const ostrivox::VADAudioChunker chunker;
    for (auto _ : state) {
        const auto samples = std::make_shared<const std::vector<float>>(ostrivox::AudioProcessor::loadAudioAsFloatArray(path));
        benchmark::DoNotOptimize(chunker.chunkAll(samples, 480000));
    }
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void chunkingShareOfLoad(benchmark::State& state, const std::string& extension) {
    const auto& path = recording(extension);
    const ostrivox::VADAudioChunker chunker;
    for (auto _ : state) {
        const double loadCpu = threadCpuSeconds();
        const double loadWall = wallSeconds();
        const auto loaded = std::make_shared<const std::vector<float>>(ostrivox::AudioProcessor::loadAudioAsFloatArray(path));
        const auto& samples = *loaded;
        const double chunkCpu = threadCpuSeconds();
        const double chunkWall = wallSeconds();
        std::vector<std::pair<std::int64_t, std::size_t>> spans;
        {
            const auto made = chunker.chunkAll(loaded, 480000);
            for (const auto& chunk : made) spans.emplace_back(chunk.seekOffsetIndex, chunk.audioSamples().size());
            benchmark::DoNotOptimize(made.data());
        }
        const double endCpu = threadCpuSeconds();
        const double endWall = wallSeconds();
        // What copying the chunks' samples alone would take.
        {
            std::vector<std::vector<float>> copies;
            for (const auto& [offset, size] : spans) copies.emplace_back(samples.begin() + offset, samples.begin() + offset + size);
            benchmark::DoNotOptimize(copies.data());
        }
        state.counters["copyCpuS"] = threadCpuSeconds() - endCpu;
        state.counters["loadCpuS"] = chunkCpu - loadCpu;
        state.counters["chunkCpuS"] = endCpu - chunkCpu;
        state.counters["loadWallS"] = chunkWall - loadWall;
        state.counters["chunkWallS"] = endWall - chunkWall;
        state.counters["chunkPercent"] = 100 * (endCpu - chunkCpu) / (chunkCpu - loadCpu);
        state.counters["chunks"] = static_cast<double>(spans.size());
    }
}

void ffmpegToPipe(benchmark::State& state, const std::string& extension) {
    const auto& path = recording(extension);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i \"" + path + "\" -f f32le -ac 1 -ar 16000 -";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        std::vector<float> samples;
        float block[8192];
        std::size_t read = 0;
        while ((read = std::fread(block, sizeof(float), 8192, pipe)) > 0) samples.insert(samples.end(), block, block + read);
        pclose(pipe);
        benchmark::DoNotOptimize(samples);
    }
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

void incrementalPeakMemory(benchmark::State& state, const std::string& extension) {
    const auto& path = recording(extension);
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
        const long before = statusKilobytes("VmRSS:");
        auto stream = ostrivox::AudioProcessor::incrementalChunkStream(
            path, ostrivox::AudioInputOptions::ChannelMode::sumChannels(), 120, 2, 480000);
        std::size_t chunks = 0;
        while (auto chunk = stream->next()) {
            ++chunks;
            chunk->completionSignal();
        }
        state.counters["peakMiB"] = static_cast<double>(statusKilobytes("VmHWM:") - before) / 1024;
        state.counters["chunks"] = static_cast<double>(chunks);
    }
}

BENCHMARK_CAPTURE(loadAsFloatArray, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(loadAndChunk, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(ffmpegToPipe, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(loadAsFloatArray, m4a, std::string("m4a"))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(loadAndChunk, m4a, std::string("m4a"))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(ffmpegToPipe, m4a, std::string("m4a"))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(chunkingShareOfLoad, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(chunkingShareOfLoad, m4a, std::string("m4a"))->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(incrementalPeakMemory, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1);

} // namespace audio_loading_bench
