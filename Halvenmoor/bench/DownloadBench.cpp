// A 500 MB model file from the loopback test server, fetched by the library's resumable
// download and by the curl command in the same run. The counters give both times and their
// ratio (ours / curl); the goal is a ratio of at most 1.1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Halvenmoor/Download/ResumableDownload.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "Platform/System/Uptime.hpp"

namespace download_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Has to stay a multiple of 8, because Fixture fills the body in 8-byte steps and the last copy
// must end exactly at the end.
constexpr std::size_t fileSize = 500u * 1024 * 1024;
constexpr const char* repoId = "Dravenholt/bench-coreml";
constexpr const char* filePath = "weights/model.bin";

struct Fixture {
    testsupport::HttpTestServer server;
    testsupport::TemporaryDirectory folder{"halvenmoor-download-bench"};
    std::string url;

    Fixture() {
        std::string body(fileSize, '\0');
        // The xorshift state must not start at zero: zero maps to itself, and the whole body would
        // be zero bytes.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::size_t index = 0; index < fileSize; index += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(body.data() + index, &state, 8);
        }
        const auto path = std::string("/") + repoId + "/resolve/main/" + filePath;
        server.setFile(path, std::move(body));
        url = server.url(path);
        // Has to happen before downloadRepoFile runs, since that call is given a repository and a
        // file path but no server address.
        halvenmoor::ModelRegistry::setBaseURL(server.baseUrl());
    }
};

Fixture& fixture() {
    // Built on the first call, which BM_DownloadBesideCurl makes before its loop, so generating
    // the body is not timed.
    static Fixture shared;
    return shared;
}


void BM_DownloadBesideCurl(benchmark::State& state) {
    auto& shared = fixture();
    const auto ours = shared.folder / "ours" / filePath;
    const auto theirs = shared.folder / "curl.bin";
    const halvenmoor::DownloadConfig config(1800, 1048576, 120, 4);
    double oursTotal = 0;
    double curlTotal = 0;
    for (auto _ : state) {
        // Clears the previous round's results so that neither transfer starts beside a finished
        // file. On the first round there is nothing to remove, which fs::remove accepts without an
        // error.
        fs::remove(ours);
        fs::remove(theirs);
        auto start = Clock::now();
        halvenmoor::downloadRepoFile(filePath, static_cast<std::int64_t>(fileSize), repoId, ours, "main", config);
        oursTotal += platform::secondsSince(start);

        start = Clock::now();
        // The measured time includes starting the curl process. --fail turns an HTTP error status
        // into a failed exit, which succeeded() can then report.
        const auto result = testsupport::runCommand({"curl", "--silent", "--show-error", "--fail", "--noproxy", "*",
                                                     "--output", theirs.string(), shared.url});
        curlTotal += platform::secondsSince(start);
        // The exit status is tested first, so after a failed curl the size of a possibly absent
        // file is not asked for.
        if (!result.succeeded() || fs::file_size(theirs) != fileSize || fs::file_size(ours) != fileSize) {
            state.SkipWithError(("transfer failed: " + result.summary()).c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_s"] = oursTotal / runs;
    state.counters["curl_s"] = curlTotal / runs;
    // The number of runs cancels out, so totals suffice: 27.5 s against 25 s gives 1.1.
    state.counters["ratio"] = oursTotal / curlTotal;
    state.counters["ours_MBps"] = fileSize / 1048576.0 / (oursTotal / runs);
    state.counters["curl_MBps"] = fileSize / 1048576.0 / (curlTotal / runs);
    fs::remove(ours);
    fs::remove(theirs);
}
// Wall-clock time is needed because curl works in a child process, outside this process's CPU
// time. The reported time spans both transfers of a round; only the counters separate them.
BENCHMARK(BM_DownloadBesideCurl)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace download_bench
