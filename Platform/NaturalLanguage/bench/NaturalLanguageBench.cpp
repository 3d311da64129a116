// Tagging names and detecting data over an interview-length transcript (about 9000 words, an
// hour of speech), built from the test sentences with their name marks taken out. After the runs,
// the name tagger and npm compromise (people, places, organisations; run as a black box by
// compromise-names.js in Node, from .deps/node_modules) side by side on the held-out sentences:
// precision and recall word by word, and words per second.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/NaturalLanguage/Tests/MarkedSentences.hpp"
#include "Platform/Text/DataDetector.hpp"
#include "TestSupport/ProjectPaths.hpp"
#include "TestSupport/RunCommand.hpp"

namespace {

// Built on the first call and kept for the life of the process, so the benchmarks share one text
// and later calls cost nothing.
const std::string& transcript() {
    static const std::string text = [] {
        std::string sentences;
        for (const char* name : {"interview-names.txt", "interview-names-second.txt", "interview-names-blind.txt"}) {
            std::ifstream in(std::string(VELLACORD_BENCH_FIXTURES_DIR) + "/" + name);
            std::string line;
            while (std::getline(in, line)) {
                // Blank lines and lines starting with '#' hold no sentence and would only distort
                // the text.
                if (line.empty() || line[0] == '#') continue;
                // Keeps the words inside a mark and drops the mark itself: "[P Anna] left [L
                // Oslo]" becomes "Anna left Oslo". The added space keeps neighbouring sentences
                // apart.
                sentences += std::regex_replace(line, std::regex(R"(\[[POL] ([^\]]*)\])"), "$1") + " ";
            }
        }
        // Whole copies are appended until at least 48000 bytes are reached, so the text ends on a
        // full sentence and may run over: 20000 bytes of sentences give 60000.
        std::string result;
        while (result.size() < 48000) result += sentences;
        return result;
    }();
    return text;
}

void tagNames(benchmark::State& state) {
    platform::NameGazetteer::shared();  // loaded once per process, outside the timing
    platform::NLTagger tagger({platform::NLTagScheme::nameType});
    for (auto _ : state) {
        // Setting the string belongs to the timed work, so whatever the tagger prepares for a new
        // text is counted.
        tagger.setString(transcript());
        auto tokens = tagger.tags(platform::NLTokenUnit::word, platform::NLTagScheme::nameType,
                                  {.omitPunctuation = true, .omitWhitespace = true, .omitOther = true});
        benchmark::DoNotOptimize(tokens);
    }
    // The rate counts the UTF-8 bytes of the transcript, not UTF-16 units, and so compares
    // directly with the one from `detectData`.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(tagNames)->Unit(benchmark::kMillisecond);

void loadWordLists(benchmark::State& state) {
    std::size_t entries = 0;
    for (auto _ : state) {
        // Calls `load` instead of `shared`, because the shared lists are loaded once and would
        // leave nothing to time in later iterations.
        auto gazetteer = platform::NameGazetteer::load(platform::NameGazetteerSources::standard());
        entries = gazetteer->size();
        benchmark::DoNotOptimize(gazetteer);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(loadWordLists)->Unit(benchmark::kMillisecond);

void detectData(benchmark::State& state) {
    using platform::DataDetectorType;
    const platform::DataDetector detector(
        {DataDetectorType::date, DataDetectorType::address, DataDetectorType::link, DataDetectorType::phoneNumber});
    // The conversion to UTF-16 and the detector's construction stay outside the loop, so the time
    // is that of `matches` alone.
    const platform::Utf16Text text(transcript());
    for (auto _ : state) {
        auto results = detector.matches(text);
        benchmark::DoNotOptimize(results);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(detectData)->Unit(benchmark::kMillisecond);

// Used by both passes of `scoreOurs`, so the word count taken in the first also holds for each
// round of the second.
constexpr platform::NLTaggerOptions wordsOnly{.omitPunctuation = true, .omitWhitespace = true, .omitOther = true};

struct SideScore {
    nltest::NameScores scores;
    double wordsPerSecond = 0;
};

// Our tagger, sentence by sentence, as each sentence were a short transcript.
SideScore scoreOurs(const std::vector<nltest::MarkedSentence>& sentences, int rounds) {
    SideScore side;
    platform::NLTagger tagger({platform::NLTagScheme::nameType});
    std::size_t words = 0;
    // An untimed first pass collects the scores and the word count, which keeps the bookkeeping
    // out of the speed figure.
    for (const auto& sentence : sentences) {
        tagger.setString(sentence.text);
        const auto tokens = tagger.tags(platform::NLTokenUnit::word, platform::NLTagScheme::nameType, wordsOnly);
        words += tokens.size();
        side.scores.add(sentence, tagger.string(), tokens);
    }
    // The timed pass repeats the same tagging without scoring. The steady clock is unaffected by
    // changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const auto& sentence : sentences) {
            tagger.setString(sentence.text);
            auto tokens = tagger.tags(platform::NLTokenUnit::word, platform::NLTagScheme::nameType, wordsOnly);
            benchmark::DoNotOptimize(tokens);
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // `words` covers one pass, so it is multiplied by the rounds: 2000 words in 5 rounds over 4
    // seconds give 2500 words per second.
    side.wordsPerSecond = static_cast<double>(words) * rounds / seconds.count();
    return side;
}

// compromise's names mapped onto the same words: a word is tagged with the kind of the
// compromise term it starts in.
std::optional<SideScore> scoreCompromise(const std::vector<nltest::MarkedSentence>& sentences, int rounds,
                                         std::string& version) {
    const auto modules = testsupport::depsDirectory() / "node_modules";
    const auto script = std::filesystem::path(VELLACORD_BENCH_SCRIPTS_DIR) / "compromise-names.js";
    testsupport::CommandOptions options;
    // One sentence per line goes in, and one JSON line per sentence is read back in the same
    // order, followed by a line with the timing.
    for (const auto& sentence : sentences) options.standardInput += sentence.text + "\n";
    testsupport::CommandResult result;
    try {
        result = testsupport::runCommand({"node", script.string(), modules.string(), std::to_string(rounds)}, options);
    } catch (const std::exception& error) {
        // An exception from starting the command and an unsuccessful result are reported apart,
        // but both end in an empty optional.
        std::fprintf(stderr, "Node could not be started (%s); run scripts/setup.\n", error.what());
        return std::nullopt;
    }
    if (!result.succeeded()) {
        std::fprintf(stderr, "compromise could not be run (%s); run scripts/setup to fetch it into %s\n",
                     result.summary().c_str(), modules.c_str());
        return std::nullopt;
    }
    std::istringstream lines(result.standardOutput);
    std::string line;
    SideScore side;
    std::size_t words = 0;
    for (const auto& sentence : sentences) {
        // Sentences and answers are paired by position alone, so output that ends early gives no
        // score at all instead of a partial one.
        if (!std::getline(lines, line)) return std::nullopt;
        const auto tagged = nlohmann::json::parse(line);
        const platform::Utf16Text text(sentence.text);
        // The words come from the platform's tokenizer, not from compromise, whose terms may span
        // several words.
        platform::NLTokenizer tokenizer(platform::NLTokenUnit::word);
        tokenizer.setString(sentence.text);
        std::vector<platform::NLTaggedToken> tokens;
        for (const auto& range : tokenizer.tokens()) {
            // A word that starts in none of the terms keeps this tag.
            platform::NLTag tag = platform::NLTag::otherWord;
            for (const auto& word : tagged) {
                const auto start = word.at(0).get<std::size_t>();
                const auto length = word.at(1).get<std::size_t>();
                // Start and length are compared with UTF-16 positions, so the script must count in
                // the same units. A term at 5 with length 8 covers words starting at 5 to 12; one
                // starting at 13 is outside. Without a break, the last matching term wins.
                if (range.location >= start && range.location < start + length) {
                    const auto kind = word.at(2).get<std::string>();
                    // Any kind other than "P" or "L" counts as an organisation.
                    tag = kind == "P"   ? platform::NLTag::personalName
                          : kind == "L" ? platform::NLTag::placeName
                                        : platform::NLTag::organizationName;
                }
            }
            tokens.push_back({tag, range});
        }
        words += tokens.size();
        side.scores.add(sentence, text, tokens);
    }
    // The line after the last sentence carries the version, the rounds and the seconds.
    if (!std::getline(lines, line)) return std::nullopt;
    const auto timing = nlohmann::json::parse(line);
    version = timing.at("version").get<std::string>();
    // Takes the rounds and seconds the script reports, so starting Node is left out only as far as
    // the script leaves it out of its own timing.
    side.wordsPerSecond = static_cast<double>(words) * timing.at("rounds").get<int>() / timing.at("seconds").get<double>();
    return side;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Stops on a mistyped option before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto sentences =
        nltest::readMarkedSentences(std::string(VELLACORD_BENCH_FIXTURES_DIR) + "/interview-names-held-out.txt");
    // Both sides get the same number of rounds over the same sentences.
    constexpr int rounds = 5;
    platform::NameGazetteer::shared();  // loaded before the timing
    const auto ours = scoreOurs(sentences, rounds);
    std::string version;
    const auto theirs = scoreCompromise(sentences, rounds, version);
    // Without the second side no table is printed and the exit code is 1, although the benchmark
    // results are already out.
    if (!theirs) return 1;

    std::printf("\nSide by side on %zu held-out interview sentences, word by word (compromise %s)\n",
                sentences.size(), version.c_str());
    std::printf("%-14s %22s %22s\n", "", "Platform/NaturalLanguage", "compromise");
    std::printf("%-14s %11s %10s %11s %10s\n", "", "precision", "recall", "precision", "recall");
    auto ourScores = ours.scores;
    auto theirScores = theirs->scores;
    // Prints one kind of name with our figures on the left and compromise's on the right.
    const auto row = [&](const char* label, const nltest::NameCounts& a, const nltest::NameCounts& b) {
        std::printf("%-14s %11.3f %10.3f %11.3f %10.3f\n", label, a.precision(), a.recall(), b.precision(), b.recall());
    };
    row("personal", ourScores.byType[platform::NLTag::personalName], theirScores.byType[platform::NLTag::personalName]);
    row("place", ourScores.byType[platform::NLTag::placeName], theirScores.byType[platform::NLTag::placeName]);
    row("organisation", ourScores.byType[platform::NLTag::organizationName],
        theirScores.byType[platform::NLTag::organizationName]);
    row("any name", ourScores.anyName, theirScores.anyName);
    // A width of 22 spans a precision and a recall column with the space between them (11 + 1 +
    // 10), so single figures line up with the table.
    std::printf("%-14s %22d %22d\n", "changed *", ourScores.changedSentencesWithoutNames,
                theirScores.changedSentencesWithoutNames);
    std::printf("%-14s %22.0f %22.0f\n", "words/second", ours.wordsPerSecond, theirs->wordsPerSecond);
    std::printf("* sentences without a name in which a word was tagged as one\n");
    return 0;
}
