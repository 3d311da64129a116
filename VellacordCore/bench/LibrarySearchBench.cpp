// Library search over a generated library of 1,000 transcripts (about 10 million words), side by
// side with ripgrep searching the same files for the same words. Each benchmark reports the
// median and the 95th percentile of its repetitions. The library is prepared once (with
// identifiers kept, so preparation does not run detection over 10 million words); searches run
// against the warm prepared cache, as repeated MCP tool calls do, and ripgrep runs against the
// warm page cache.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BenchVocabulary.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Library/TranscriptLibrary.hpp"

extern char** environ;

namespace library_search_bench {

namespace fs = std::filesystem;

constexpr int transcriptCount = 1000;
constexpr int wordsPerTranscript = 10000;

// What is searched: a word found nowhere, a two-word phrase met a few times, and a word of middling
// frequency with accents in the text.
const std::vector<std::string> queries = {"quixotically", "consent form", "zebrafish"};

struct GeneratedLibrary {
    fs::path folder;
    std::unique_ptr<vellacord::TranscriptLibrary> library;

    GeneratedLibrary() {
        char pattern[] = "/tmp/vellacord-library-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::mt19937 random(20261216);
        vellacord::bench::BenchVocabulary vocabulary({"the", "and", "we", "i", "you", "so", "interview", "research",
                                                      "family", "school", "work", "doctor", "café", "naïve", "résumé",
                                                      "consent", "form"},
                                                     6000, random);
        for (int t = 0; t < transcriptCount; ++t) {
            nlohmann::json words = nlohmann::json::array();
            nlohmann::json segments = nlohmann::json::array();
            double time = 0;
            std::string turnText;
            std::string speaker = "A";
            for (int w = 0; w < wordsPerTranscript; ++w) {
                std::string word = vocabulary.next(random);
                if (random() % 20000 == 0) word = "zebrafish";
                if (w % 40 == 0 && w > 0) {
                    segments.push_back({{"start", time - 20}, {"end", time}, {"text", turnText}, {"speaker", speaker}});
                    turnText.clear();
                    speaker = speaker == "A" ? "B" : "A";
                    time += 7; // a pause long enough to start a new turn
                }
                words.push_back({{"start", time}, {"end", time + 0.4}, {"text", word}, {"speaker", speaker}});
                turnText += (turnText.empty() ? "" : " ") + word;
                time += 0.5;
            }
            segments.push_back({{"start", time - 20}, {"end", time}, {"text", turnText}, {"speaker", speaker}});
            const nlohmann::json transcript = {{"source", "interview-" + std::to_string(t) + ".m4a"},
                                               {"locale", "en-US"},
                                               {"engine", "Parakeet TDT 0.6B (on device)"},
                                               {"segments", segments},
                                               {"words", words}};
            platform::writeFileAtomically(folder / ("interview-" + std::to_string(t) + ".vellacord.json"),
                                          nlohmann::json{{"transcript", transcript}}.dump());
        }
        library = std::make_unique<vellacord::TranscriptLibrary>(vellacord::LibraryConfig({{folder.string()}}, true));
        const auto prepared = library->entries();
        std::size_t total = 0;
        for (const auto& transcript : prepared) total += transcript->summary.wordCount;
        std::fprintf(stderr, "Library: %zu transcripts, %zu words, in %s\n", prepared.size(), total, folder.c_str());
    }
    ~GeneratedLibrary() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

GeneratedLibrary& generated() {
    static GeneratedLibrary instance;
    return instance;
}

double percentile95(const std::vector<double>& values) {
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return 0;
    const auto index = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

void librarySearch(benchmark::State& state) {
    auto& library = *generated().library;
    const std::string& query = queries[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(query);
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto result = library.search(query, 50);
        hits = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void ripgrep(benchmark::State& state) {
    const fs::path folder = generated().folder;
    const std::string& query = queries[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(query);
    for (auto _ : state) {
        std::vector<std::string> arguments = {"rg", "--ignore-case", "--fixed-strings", "--count-matches", "--", query,
                                              folder.string()};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("ripgrep (Debian package ripgrep) is not installed");
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

// Every query, 40 single searches each, median and 95th percentile of the wall-clock times.
void configure(benchmark::internal::Benchmark* benchmark) {
    benchmark->DenseRange(0, static_cast<int>(queries.size()) - 1)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(40)
        ->ComputeStatistics("p95", percentile95)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

BENCHMARK(librarySearch)->Apply(configure);
BENCHMARK(ripgrep)->Apply(configure);

} // namespace library_search_bench
