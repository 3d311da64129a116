// The first search of a new "vellacord --mcp" process over a large library, as an AI assistant
// meets it: the real executable is started, asked "initialize" and then one search_transcripts,
// with identifiers removed (the default). Two library shapes of 10 million words each are
// generated here as review documents with names, places, e-mail addresses, phone numbers and
// dates among ordinary speech: 1,000 documents of 10,000 words and 10,000 of 1,000.
//
// Each run starts two processes: one with an empty cache folder (the first time after the
// documents were written) and one with the cache the first left (nothing changed since). Counters:
//   init_ms            time from the start of the process to its "initialize" reply
//   first_s            time from the search request to its reply, empty cache
//   first_peak_MB      peak resident memory of that process
//   first_cpu_s        processor time of that process (all its threads), which a loaded machine
//                      does not inflate as it does wall time
//   unchanged_s        the same search in a new process, nothing changed since the first
//   unchanged_peak_MB  peak resident memory of that process
//   unchanged_cpu_s    processor time of that process
//   warm_ms            median of 20 further searches in the second process
//   first_exit_ms      time from the end of its input to the exit of the first process
//   unchanged_exit_ms  the same for the second process
//   rg_ms              median of 20 runs of ripgrep over the same files for the same words
// Run it under taskset to choose the cores, for example:
//   taskset -c 2-7 vellacord_core_bench --benchmark_filter=FirstSearch
// VELLACORD_BENCH_EXECUTABLE names another vellacord executable to measure.
// VELLACORD_BENCH_BASELINE names a second one (such as a build of the code before a change): each
// shape is then measured with it too, on the same documents in the same run, as ".../baseline".
// VELLACORD_BENCH_LIBRARY_SHARE (a number in (0, 1], default 1) keeps only that share of each
// shape's documents: a smaller library for profiling runs.
//
// McpStart measures the start alone: a new "vellacord --mcp" process until its "initialize"
// reply, with an empty library, for this build's executable and (when VELLACORD_BENCH_BASELINE
// names one) the baseline's, the two taking turns and each going first every other round.
//   init_ms / baseline_init_ms   median over the rounds
//   libs / baseline_libs         shared objects the process has mapped once it has answered
// Warm: the files are in the page cache (an untimed start of each goes first). Cold: before each
// start the executable and every file the process mapped are dropped from the page cache
// (POSIX_FADV_DONTNEED; pages other processes map stay), or, with VELLACORD_BENCH_DROP_CACHES=1
// and root, all of the machine's caches are dropped.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BenchVocabulary.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/System/Uptime.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/PreparedStore.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

extern char** environ;

namespace library_first_search_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The executable built beside the benchmark, or the one VELLACORD_BENCH_EXECUTABLE names (to
// measure another build, such as the one before a change).
const char* serverExecutable(bool baseline = false) {
    if (baseline) {
        const char* chosen = std::getenv("VELLACORD_BENCH_BASELINE");
        return chosen && *chosen ? chosen : nullptr;
    }
    if (const char* chosen = std::getenv("VELLACORD_BENCH_EXECUTABLE"); chosen && *chosen) return chosen;
#ifdef VELLACORD_EXECUTABLE
    return VELLACORD_EXECUTABLE;
#else
    return nullptr;
#endif
}

struct LibraryShape {
    int documents;
    int wordsPerDocument;
};
const std::vector<LibraryShape> firstSearchShapes = {{1000, 10000}, {10000, 1000}};
constexpr const char* firstSearchQuery = "consent form";

// Speech-like text: common words and made-up ones in Zipf-like frequencies, sentences with a
// capital and a full stop, and now and then an identifier or the phrase that is searched for.
class SpeechMaker {
public:
    explicit SpeechMaker(unsigned seed) : random_(seed), vocabulary_(commonWords(), 4000, vocabularyRandom()) {}

    // The next one or more words of speech.
    std::vector<std::string> next() {
        static const std::vector<std::vector<std::string>> identifiers = {
            {"Maria"},           {"Maria", "Lopez"},       {"James", "Whitfield"}, {"Aisha"},
            {"Chicago"},         {"Leeds"},                {"Riverside", "Hospital"}, {"anna.smith@example.org"},
            {"555-0142"},        {"(312)", "555-0199"},    {"March", "3,", "2021"},   {"42", "Elm", "Street"},
            {"Dr.", "Okafor"},   {"Santiago"},             {"Tuesday"},             {"www.example.com"}};
        std::vector<std::string> words;
        const auto roll = random_() % 10000;
        if (roll < 60)
            words = identifiers[random_() % identifiers.size()];
        else if (roll < 62)
            words = {"consent", "form"};
        else
            words = {vocabulary_.next(random_)};
        if (sentenceStart_) {
            auto& first = words.front();
            if (!first.empty() && first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 32);
        }
        sentenceStart_ = random_() % 12 == 0;
        if (sentenceStart_) words.back() += ".";
        return words;
    }

private:
    static std::vector<std::string> commonWords() {
        return {"the",   "and",    "i",       "you",     "that",   "it",      "to",     "a",      "of",
                "we",    "was",    "so",      "like",    "just",   "they",    "in",     "my",     "but",
                "know",  "is",     "with",    "had",     "really", "then",    "there",  "when",   "about",
                "think", "what",   "work",    "school",  "family", "doctor",  "time",   "because", "people",
                "would", "could",  "mother",  "father",  "house",  "money",   "years",  "friends", "church",
                "job",   "kids",   "morning", "hospital", "nurse", "teacher", "bus",    "city",   "street",
                "café",  "naïve",  "résumé",  "interview", "study", "research", "felt",  "remember", "started"};
    }
    // The same made-up words in every document.
    static std::mt19937& vocabularyRandom() {
        thread_local std::mt19937 random;
        random.seed(7);
        return random;
    }

    std::mt19937 random_;
    vellacord::bench::BenchVocabulary vocabulary_;
    bool sentenceStart_ = true;
};

std::string generatedDocument(int index, int wordCount) {
    SpeechMaker speech(static_cast<unsigned>(20261217 + index));
    std::mt19937 random(static_cast<unsigned>(index));
    std::vector<vellacord::Segment> words;
    words.reserve(static_cast<std::size_t>(wordCount) + 4);
    double time = 0;
    std::string speaker = "A";
    int turnLeft = 30 + static_cast<int>(random() % 40);
    while (static_cast<int>(words.size()) < wordCount) {
        for (auto& text : speech.next()) {
            words.push_back({time, time + 0.35, std::move(text), speaker});
            time += 0.45;
        }
        if (--turnLeft <= 0) {
            speaker = speaker == "A" ? "B" : "A";
            time += 7; // a pause long enough to start a new turn
            turnLeft = 30 + static_cast<int>(random() % 40);
        }
    }
    vellacord::Transcript transcript;
    transcript.source = "interview-" + std::to_string(index) + ".m4a";
    transcript.locale = "en-US";
    transcript.engine = "Parakeet TDT 0.6B (on device)";
    transcript.segments = vellacord::AppleTranscriber::merge(words, vellacord::AppleTranscriber::segmentMaxGap,
                                                              vellacord::AppleTranscriber::segmentMaxLength);
    transcript.words = std::move(words);
    vellacord::ReviewDocument document(std::move(transcript));
    document.speakerNames["A"] = "Interviewer";
    return document.encoded();
}

// The shape with only VELLACORD_BENCH_LIBRARY_SHARE of its documents (at least one).
LibraryShape sharedShape(LibraryShape shape) {
    const char* share = std::getenv("VELLACORD_BENCH_LIBRARY_SHARE");
    if (!share || !*share) return shape;
    const double value = std::strtod(share, nullptr);
    if (!(value > 0 && value <= 1)) throw std::runtime_error("VELLACORD_BENCH_LIBRARY_SHARE must lie in (0, 1]");
    shape.documents = std::max(1, static_cast<int>(shape.documents * value));
    return shape;
}

struct GeneratedShape {
    fs::path folder;
    std::uintmax_t bytes = 0;

    explicit GeneratedShape(const LibraryShape& wholeShape) {
        const auto shape = sharedShape(wholeShape);
        char pattern[] = "/tmp/vellacord-first-search-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::atomic<int> nextDocument{0};
        std::atomic<std::uintmax_t> written{0};
        std::vector<std::thread> writers;
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < threads; ++t)
            writers.emplace_back([&] {
                for (int i; (i = nextDocument++) < shape.documents;) {
                    const std::string bytes = generatedDocument(i, shape.wordsPerDocument);
                    platform::writeFileAtomically(folder / ("interview-" + std::to_string(i) + ".vellacord.json"), bytes);
                    written += bytes.size();
                }
            });
        for (auto& writer : writers) writer.join();
        bytes = written;
        // An archive's documents were written well before a server reads them: wait until the
        // prepared store counts them settled, so that "nothing changed" is measured as users meet
        // it and not only for documents written a moment ago.
        std::this_thread::sleep_for(std::chrono::nanoseconds(vellacord::PreparedStore::settleNanoseconds + 1'000'000'000));
        std::fprintf(stderr, "Library: %d documents of %d words, %.0f MB of JSON, in %s\n", shape.documents,
                     shape.wordsPerDocument, static_cast<double>(bytes) / 1e6, folder.c_str());
    }
    ~GeneratedShape() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

GeneratedShape& generatedShape(std::size_t index) {
    static std::vector<std::unique_ptr<GeneratedShape>> shapes(firstSearchShapes.size());
    if (!shapes[index]) shapes[index] = std::make_unique<GeneratedShape>(firstSearchShapes[index]);
    return *shapes[index];
}

// One running server with pipes on its standard input and output.
class ServerProcess {
public:
    explicit ServerProcess(const char* executable) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string program = executable, option = "--mcp";
        char* argv[] = {program.data(), option.data(), nullptr};
        started_ = Clock::now();
        const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        in_ = input[1];
        out_ = output[0];
        if (failed != 0) throw std::runtime_error("the server could not be started");
    }
    ~ServerProcess() {
        if (in_ >= 0) ::close(in_);
        ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    Clock::time_point started() const { return started_; }
    pid_t pid() const { return pid_; }

    nlohmann::json request(const nlohmann::json& message) {
        const std::string line = message.dump() + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the server stopped reading");
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                auto reply = nlohmann::json::parse(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                return reply;
            }
            pollfd descriptor{out_, POLLIN, 0};
            if (::poll(&descriptor, 1, 600000) <= 0) throw std::runtime_error("no reply within ten minutes");
            char chunk[65536];
            const ssize_t count = ::read(out_, chunk, sizeof chunk);
            if (count <= 0) throw std::runtime_error("the server ended");
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    struct Usage {
        double peakMegabytes = 0;
        /// User and system time of the whole process.
        double cpuSeconds = 0;
        /// From the end of its input to its exit.
        double exitMilliseconds = 0;
    };
    /// Ends input and waits for the process.
    Usage finish() {
        const auto closed = Clock::now();
        ::close(in_);
        in_ = -1;
        int status = 0;
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        const double exitMilliseconds = platform::secondsSince(closed) * 1000;
        pid_ = -1;
        const auto seconds = [](const timeval& time) {
            return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
        };
        return {static_cast<double>(usage.ru_maxrss) / 1024.0, seconds(usage.ru_utime) + seconds(usage.ru_stime),
                exitMilliseconds};
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    Clock::time_point started_;
};

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

nlohmann::json searchRequest(int id) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", "search_transcripts"}, {"arguments", {{"query", firstSearchQuery}, {"limit", 10}}}}}};
}

double ripgrepMilliseconds(const fs::path& folder) {
    std::vector<std::string> arguments = {"rg", "--ignore-case", "--fixed-strings", "--count-matches", "--",
                                          firstSearchQuery, folder.string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    ::waitpid(pid, nullptr, 0);
    return platform::secondsSince(start) * 1000;
}

void FirstSearch(benchmark::State& state) {
    const bool baseline = state.range(1) != 0;
    const char* executable = serverExecutable(baseline);
    if (!executable) {
        state.SkipWithError(baseline ? "no VELLACORD_BENCH_BASELINE" : "built without the vellacord executable");
        return;
    }
    const auto shapeIndex = static_cast<std::size_t>(state.range(0));
    const auto shape = sharedShape(firstSearchShapes[shapeIndex]);
    const auto& library = generatedShape(shapeIndex);
    state.SetLabel(std::to_string(shape.documents) + " x " + std::to_string(shape.wordsPerDocument) + " words" +
                   (baseline ? ", baseline" : ""));
    const nlohmann::json initialize = {{"jsonrpc", "2.0"},
                                       {"id", 0},
                                       {"method", "initialize"},
                                       {"params", {{"protocolVersion", "2025-06-18"}}}};
    for (auto _ : state) {
        char pattern[] = "/tmp/vellacord-first-search-home-XXXXXX";
        const fs::path home = ::mkdtemp(pattern);
        {
            testsupport::ScopedHome scopedHome(home.string());
            vellacord::LibraryConfig({{library.folder.string()}}, false).save(vellacord::LibraryConfig::defaultFileURL());

            ServerProcess first(executable);
            first.request(initialize);
            state.counters["init_ms"] = platform::secondsSince(first.started()) * 1000;
            auto start = Clock::now();
            const auto reply = first.request(searchRequest(1));
            state.counters["first_s"] = platform::secondsSince(start);
            if (!reply.contains("result")) state.SkipWithError("the search failed");
            const auto firstUsage = first.finish();
            state.counters["first_peak_MB"] = firstUsage.peakMegabytes;
            state.counters["first_cpu_s"] = firstUsage.cpuSeconds;
            state.counters["first_exit_ms"] = firstUsage.exitMilliseconds;

            ServerProcess second(executable);
            second.request(initialize);
            start = Clock::now();
            const auto again = second.request(searchRequest(1));
            state.counters["unchanged_s"] = platform::secondsSince(start);
            if (again != reply) state.SkipWithError("a new process answered the search differently");
            std::vector<double> warm;
            for (int i = 0; i < 20; ++i) {
                start = Clock::now();
                second.request(searchRequest(2 + i));
                warm.push_back(platform::secondsSince(start) * 1000);
            }
            state.counters["warm_ms"] = medianOf(warm);
            const auto secondUsage = second.finish();
            state.counters["unchanged_peak_MB"] = secondUsage.peakMegabytes;
            state.counters["unchanged_cpu_s"] = secondUsage.cpuSeconds;
            state.counters["unchanged_exit_ms"] = secondUsage.exitMilliseconds;
        }
        std::error_code error;
        fs::remove_all(home, error);
        std::vector<double> rg;
        for (int i = 0; i < 20; ++i) rg.push_back(ripgrepMilliseconds(library.folder));
        state.counters["rg_ms"] = medianOf(rg);
    }
}

// Each shape with this build's executable, then with the baseline's.
BENCHMARK(FirstSearch)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"shape", "baseline"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The files a running process has mapped: its executable and shared objects.
std::vector<std::string> mappedFiles(pid_t pid) {
    std::set<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (const auto slash = line.find('/'); slash != std::string::npos) files.insert(line.substr(slash));
    return {files.begin(), files.end()};
}

int sharedObjectCount(const std::vector<std::string>& files) {
    return static_cast<int>(std::count_if(files.begin(), files.end(), [](const std::string& file) {
        return fs::path(file).filename().string().find(".so") != std::string::npos;
    }));
}

// Drops the files' pages from the page cache, or all caches (see the top of the file).
void evictFromPageCache(const std::vector<std::string>& files) {
    if (const char* all = std::getenv("VELLACORD_BENCH_DROP_CACHES"); all && std::string(all) == "1") {
        ::sync();
        std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
        return;
    }
    for (const auto& file : files) {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) continue;
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        ::close(descriptor);
    }
}

nlohmann::json initializeRequest() {
    return {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}};
}

// One start until "initialize" is answered: milliseconds and the files then mapped.
std::pair<double, std::vector<std::string>> timedStart(const char* executable) {
    ServerProcess server(executable);
    const auto reply = server.request(initializeRequest());
    const double milliseconds = platform::secondsSince(server.started()) * 1000;
    if (!reply.contains("result")) throw std::runtime_error("initialize failed");
    auto files = mappedFiles(server.pid());
    server.finish();
    return {milliseconds, std::move(files)};
}

void McpStart(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    std::vector<const char*> executables;
    if (const char* executable = serverExecutable()) executables.push_back(executable);
    if (const char* baseline = serverExecutable(true)) executables.push_back(baseline);
    if (executables.empty()) {
        state.SkipWithError("built without the vellacord executable");
        return;
    }
    state.SetLabel(cold ? "cold" : "warm");
    const int rounds = cold ? 9 : 31;
    for (auto _ : state) {
        char pattern[] = "/tmp/vellacord-mcp-start-home-XXXXXX";
        const fs::path home = ::mkdtemp(pattern);
        {
            testsupport::ScopedHome scopedHome(home.string());
            std::vector<std::vector<std::string>> files;
            std::vector<std::vector<double>> times(executables.size());
            for (const char* executable : executables) files.push_back(timedStart(executable).second);
            for (int round = 0; round < rounds; ++round)
                for (std::size_t turn = 0; turn < executables.size(); ++turn) {
                    const std::size_t which = (turn + static_cast<std::size_t>(round)) % executables.size();
                    if (cold) evictFromPageCache(files[which]);
                    auto [milliseconds, mapped] = timedStart(executables[which]);
                    times[which].push_back(milliseconds);
                    files[which] = std::move(mapped);
                }
            state.counters["init_ms"] = medianOf(times[0]);
            state.counters["libs"] = sharedObjectCount(files[0]);
            if (executables.size() > 1) {
                state.counters["baseline_init_ms"] = medianOf(times[1]);
                state.counters["baseline_libs"] = sharedObjectCount(files[1]);
            }
        }
        std::error_code error;
        fs::remove_all(home, error);
    }
}

BENCHMARK(McpStart)->Arg(0)->Arg(1)->ArgName("cold")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace library_first_search_bench
