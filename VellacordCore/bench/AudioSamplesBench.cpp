// Decoding an hour-long 44.1 kHz stereo MP3 to 16 kHz mono samples with AudioSamples, beside the
// ffmpeg command doing the same with its soxr resampler at the same precision, in one run. The
// counters give both times and their ratio (ours / ffmpeg); the goal is a ratio of at most 1.2.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "Platform/System/Uptime.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Speakers/AudioSamples.hpp"

namespace vellacord {
namespace audio_samples_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int hourSeconds = 3600;

testsupport::CommandOptions longCommand() {
    testsupport::CommandOptions options;
    options.timeout = std::chrono::minutes(10);
    return options;
}

// Speech-like noise in both channels, encoded once per run.
struct DecodeFixture {
    testsupport::TemporaryDirectory folder{"vellacord-decode-bench"};
    fs::path mp3 = folder / "interview.mp3";
    bool ready = false;

    DecodeFixture() {
        const auto result = testsupport::runCommand(
            {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "anoisesrc=color=pink:sample_rate=44100:amplitude=0.3:duration=" + std::to_string(hourSeconds), "-f",
             "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=" + std::to_string(hourSeconds),
             "-filter_complex", "[0][1]join=inputs=2:channel_layout=stereo", "-c:a", "libmp3lame", "-b:a", "128k",
             mp3.string()},
            longCommand());
        ready = result.succeeded();
    }
};

void BM_AudioSamplesDecodeBesideFfmpeg(benchmark::State& state) {
    static DecodeFixture shared;
    if (!shared.ready) {
        state.SkipWithError("ffmpeg could not make the hour-long MP3");
        return;
    }
    double oursTotal = 0, ffmpegTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto samples = AudioSamples::decode(shared.mp3);
        oursTotal += platform::secondsSince(start);
        benchmark::DoNotOptimize(samples.data());

        start = Clock::now();
        const auto result = testsupport::runCommand(
            {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-threads", "1", "-i",
             shared.mp3.string(), "-af", "pan=mono|c0=0.5*c0+0.5*c1,aresample=16000:resampler=soxr:precision=28:cheby=1",
             "-f", "f32le", "-c:a", "pcm_f32le", (shared.folder / "ffmpeg.raw").string()},
            longCommand());
        ffmpegTotal += platform::secondsSince(start);
        const auto expected = static_cast<double>(hourSeconds) * AudioSamples::sampleRate;
        if (!result.succeeded() || static_cast<double>(samples.size()) < expected * 0.999) {
            state.SkipWithError(("decoding failed: " + result.summary()).c_str());
            break;
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_s"] = oursTotal / runs;
    state.counters["ffmpeg_s"] = ffmpegTotal / runs;
    state.counters["ratio"] = oursTotal / ffmpegTotal;
}
BENCHMARK(BM_AudioSamplesDecodeBesideFfmpeg)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace audio_samples_bench
} // namespace vellacord
