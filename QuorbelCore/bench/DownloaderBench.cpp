// A 500 MB file from the loopback test server, moved into place by the hub client's resumable
// downloader and fetched by the curl command in the same run. The counters give both times and
// their ratio (ours / curl); the goal is a ratio of at most 1.1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "QuorbelCore/Hub/Downloader.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace downloader_bench {

namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

// Decimal megabytes, matching the division by 1e6 in the MBps counters.
constexpr std::int64_t benchFileSize = 500ll * 1000 * 1000;

/// The file lives on disk (in the page cache after the first read), served as the hub would.
struct LoopbackHubFile {
    testsupport::TemporaryDirectory folder{"quorbel-downloader-bench"};
    testsupport::HttpTestServer server;
    std::string url;

    LoopbackHubFile() {
        const auto served = folder / "served";
        fs::create_directories(served);
        std::ofstream out(served / "model.safetensors", std::ios::binary);
        // The fixed seed yields the same file contents in each run, so runs stay comparable.
        std::mt19937_64 random(44);
        std::string block(1 << 20, '\0');
        // The 1 MiB block is refilled on each pass. The size is no multiple of it: after 476 full
        // blocks the 477th write is cut to 877,824 bytes.
        for (std::int64_t written = 0; written < benchFileSize;) {
            for (std::size_t index = 0; index + 8 <= block.size(); index += 8) {
                const auto value = random();
                block.replace(index, 8, reinterpret_cast<const char*>(&value), 8);
            }
            const auto count = std::min<std::int64_t>(benchFileSize - written, static_cast<std::int64_t>(block.size()));
            out.write(block.data(), count);
            written += count;
        }
        // Closing flushes the buffered tail, so the file is complete before the server offers it.
        out.close();
        server.serveDirectory(served, "/owner/name/resolve/main/");
        url = server.url("/owner/name/resolve/main/model.safetensors");
    }
};

double elapsedSeconds(BenchClock::time_point start) { return std::chrono::duration<double>(BenchClock::now() - start).count(); }

void BM_DownloaderBesideCurl(benchmark::State& state) {
    // Static, so the file is written and the server set up once, before the timed loop starts.
    static LoopbackHubFile hub;
    const auto ours = hub.folder / "mirror" / "model.safetensors";
    const auto partial = hub.folder / "model.safetensors.incomplete";
    const auto theirs = hub.folder / "curl.bin";
    double oursTotal = 0;
    double curlTotal = 0;
    for (auto _ : state) {
        // Both results of the previous round go, and opening the partial file truncates it, so no
        // round starts with bytes already fetched.
        fs::remove(ours);
        fs::remove(theirs);
        std::ofstream(partial).close();
        auto start = BenchClock::now();
        auto downloader = quorbel::Downloader::create(ours, partial);
        auto states = downloader->startDownload(hub.url, std::nullopt, benchFileSize);
        // States are drained until one is final; a failure also ends the wait and is sorted out
        // after curl has run.
        auto last = states->next();
        while (last.kind != quorbel::Downloader::DownloadState::Kind::completed &&
               last.kind != quorbel::Downloader::DownloadState::Kind::failed)
            last = states->next();
        oursTotal += elapsedSeconds(start);

        // Curl's time includes starting its process. "--fail" turns an HTTP error into a failed
        // command, and "--noproxy *" keeps proxy settings from diverting the loopback request.
        start = BenchClock::now();
        const auto result = testsupport::runCommand({"curl", "--silent", "--show-error", "--fail", "--noproxy", "*",
                                                     "--output", theirs.string(), hub.url});
        curlTotal += elapsedSeconds(start);
        // The sizes are read only when both transfers report success, because file_size throws for
        // a missing file.
        if (last.kind != quorbel::Downloader::DownloadState::Kind::completed || !result.succeeded() ||
            fs::file_size(theirs) != static_cast<std::uintmax_t>(benchFileSize) ||
            fs::file_size(ours) != static_cast<std::uintmax_t>(benchFileSize)) {
            state.SkipWithError(("transfer failed: " + result.summary()).c_str());
            break;
        }
    }
    // The benchmark's own time covers both transfers together, so the separate figures come from
    // these counters. The ratio needs no division by runs, as both totals span the same rounds.
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_s"] = oursTotal / runs;
    state.counters["curl_s"] = curlTotal / runs;
    state.counters["ratio"] = oursTotal / curlTotal;
    state.counters["ours_MBps"] = static_cast<double>(benchFileSize) / 1e6 / (oursTotal / runs);
    state.counters["curl_MBps"] = static_cast<double>(benchFileSize) / 1e6 / (curlTotal / runs);
    fs::remove(ours);
    fs::remove(theirs);
}
// Wall time is what counts here, since curl works in another process whose CPU time would not
// show.
BENCHMARK(BM_DownloaderBesideCurl)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace downloader_bench
