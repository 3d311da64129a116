// The mix written when a two-hour call stops (or is recovered): WavFile::mix of two 2-hour
// 16 kHz tracks, beside "sox -m" on the same files in the same run. The counters give both times
// and their ratio (ours / sox); the goal is a ratio of at most 1.2, and stopping a recording at
// quit must finish well inside its 20-second limit.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Recording/WavFile.hpp"
#include "Platform/System/Uptime.hpp"

namespace vellacord {
namespace recording_mix_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t frames = 2LL * 3600 * 16000;

// Two tracks of seeded noise, written once per run.
struct Fixture {
    testsupport::TemporaryDirectory folder{"vellacord-mix-bench"};
    fs::path you = folder / "Call (you).wav";
    fs::path call = folder / "Call (call).wav";

    Fixture() {
        write(you, 1);
        write(call, 2);
    }

    static void write(const fs::path& path, std::uint32_t seed) {
        std::ofstream file(path, std::ios::binary);
        const auto header = WavFile::header(frames, 16000, 1);
        file.write(reinterpret_cast<const char*>(header.data()), header.size());
        std::vector<std::int16_t> block(1 << 20);
        std::uint32_t state = seed;
        for (std::int64_t done = 0; done < frames;) {
            const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), frames - done);
            for (std::int64_t i = 0; i < count; ++i) {
                state = state * 1664525u + 1013904223u;
                block[static_cast<size_t>(i)] = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768);
            }
            file.write(reinterpret_cast<const char*>(block.data()), count * 2);
            done += count;
        }
    }
};


void BM_WavFileMixBesideSox(benchmark::State& state) {
    static Fixture shared;
    const auto ours = shared.folder / "Call.wav";
    const auto theirs = shared.folder / "sox.wav";
    double oursTotal = 0;
    double soxTotal = 0;
    for (auto _ : state) {
        fs::remove(ours);
        fs::remove(theirs);
        auto start = Clock::now();
        const auto mixed = WavFile::mix({shared.you, shared.call}, ours, 16000);
        oursTotal += platform::secondsSince(start);

        start = Clock::now();
        const auto result = testsupport::runCommand({"sox", "-m", shared.you.string(), shared.call.string(), theirs.string()});
        soxTotal += platform::secondsSince(start);
        if (!result.succeeded() || mixed != frames) {
            state.SkipWithError(("mix failed: " + result.summary()).c_str());
            break;
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_s"] = oursTotal / runs;
    state.counters["sox_s"] = soxTotal / runs;
    state.counters["ratio"] = oursTotal / soxTotal;
    fs::remove(ours);
    fs::remove(theirs);
}
BENCHMARK(BM_WavFileMixBesideSox)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace recording_mix_bench
} // namespace vellacord
