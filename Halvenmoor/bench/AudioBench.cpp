// Decoding and conversion of an hour of audio to the models' format, side by side with the
// ffmpeg command doing the same work, and mel features of an hour of audio.
//
// The hour-long fixtures are made with ffmpeg when the benchmark starts, in a temporary folder
// that is removed at the end. With VELLACORD_BENCH_FIXTURES set they are kept in that folder
// instead and reused by later runs, so that runs of two builds side by side read the same files.

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace audio_bench {

constexpr int kSeconds = 3600;

int run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Fixtures {
public:
    static Fixtures& shared() {
        static Fixtures fixtures;
        return fixtures;
    }
    ~Fixtures() {
        if (kept_) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    /// A 60-minute stereo 44.1 kHz file of the given kind ("mp3" or "m4a"), made on first use.
    std::filesystem::path file(const std::string& kind) {
        const auto path = folder_ / ("hour." + kind);
        if (std::filesystem::exists(path)) return path;
        // Made under another name first, so an interrupted run leaves no partial fixture to reuse.
        const auto partial = folder_ / ("partial." + kind);
        const std::string duration = std::to_string(kSeconds);
        std::vector<std::string> command{
            "ffmpeg", "-nostdin", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=" + duration,
            "-f", "lavfi", "-i", "anoisesrc=sample_rate=44100:amplitude=0.05:duration=" + duration,
            "-filter_complex", "[0][1]amerge=inputs=2", "-ar", "44100", "-ac", "2"};
        if (kind == "mp3") {
            command.insert(command.end(), {"-c:a", "libmp3lame", "-b:a", "192k"});
        } else {
            command.insert(command.end(), {"-c:a", "aac", "-b:a", "192k"});
        }
        command.push_back(partial.string());
        if (run(command) != 0) throw std::runtime_error("could not make the " + kind + " fixture");
        std::filesystem::rename(partial, path);
        return path;
    }

private:
    Fixtures() {
        const char* kept = std::getenv("VELLACORD_BENCH_FIXTURES");
        kept_ = kept && *kept;
        if (kept_) {
            folder_ = kept;
        } else {
            const char* tmp = std::getenv("TMPDIR");
            folder_ = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                      ("halvenmoor-bench-" + std::to_string(std::random_device{}()));
        }
        std::filesystem::create_directories(folder_);
    }
    std::filesystem::path folder_;
    bool kept_ = false;
};

/// CPU seconds (user + system) of this process, every thread of it, or of its waited-for children.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// One iteration decodes the file with ffmpeg (first channel, same resampler settings, raw float
/// to /dev/null) and with the library; the reported time is the library's, the ratio ours/ffmpeg.
/// CPU time counts every thread of each side (ffmpeg's as a waited-for child process), so work
/// moved to a second thread shows.
void convertHour(benchmark::State& state, const std::string& kind) {
    const auto path = Fixtures::shared().file(kind);
    const halvenmoor::AudioConverter converter;
    double ours = 0, theirs = 0, ourCpu = 0, theirCpu = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        auto start = std::chrono::steady_clock::now();
        const int status = run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", path.string(), "-af",
                                "pan=mono|c0=c0,aresample=16000:filter_size=64:phase_shift=10:cutoff=0.97", "-f",
                                "f32le", "/dev/null"});
        const double ffmpegSeconds = secondsSince(start);
        theirCpu += cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        if (status != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double selfBefore = cpuSeconds(RUSAGE_SELF);
        start = std::chrono::steady_clock::now();
        const auto converted = converter.resampleAudioFile(path);
        const double ourSeconds = secondsSince(start);
        ourCpu += cpuSeconds(RUSAGE_SELF) - selfBefore;
        benchmark::DoNotOptimize(converted.data());
        samples = converted.size();
        state.SetIterationTime(ourSeconds);
        ours += ourSeconds;
        theirs += ffmpegSeconds;
    }
    state.counters["ffmpeg_s"] = theirs / static_cast<double>(state.iterations());
    state.counters["ratio_vs_ffmpeg"] = ours / theirs;
    state.counters["cpu_s"] = ourCpu / static_cast<double>(state.iterations());
    state.counters["ffmpeg_cpu_s"] = theirCpu / static_cast<double>(state.iterations());
    state.counters["cpu_ratio_vs_ffmpeg"] = ourCpu / theirCpu;
    state.counters["output_minutes"] = static_cast<double>(samples) / 16000 / 60;
}

void BM_ConvertHourMp3(benchmark::State& state) { convertHour(state, "mp3"); }
void BM_ConvertHourM4a(benchmark::State& state) { convertHour(state, "m4a"); }
BENCHMARK(BM_ConvertHourMp3)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ConvertHourM4a)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

/// Mel features of an hour of 16 kHz audio in one call on one thread.
void BM_MelSpectrogramHour(benchmark::State& state) {
    std::vector<float> audio(static_cast<std::size_t>(kSeconds) * 16000);
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(6.2831853f * 220.0f * static_cast<float>(i % 16000) / 16000.0f) + noise(generator);
    halvenmoor::AudioMelSpectrogram mel;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto features = mel.computeFlatTransposed(audio);
        total += secondsSince(start);
        benchmark::DoNotOptimize(features.mel.data());
    }
    state.counters["real_time_factor"] = total / static_cast<double>(state.iterations()) / kSeconds;
}
BENCHMARK(BM_MelSpectrogramHour)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace audio_bench

BENCHMARK_MAIN();
