// The Mandarin front end, on about 1 MB of Chinese made from the words of python3-jieba's own
// dictionary (seeded random picks, a comma every few words, a full stop every few commas):
//
// - JiebaHmmSegmentation: our jieba HMM over the Han runs of the text against jieba's own
//   finalseg.cut on the same runs, with the tables converted from its probabilities. jieba runs
//   once per iteration in one python3 process that times only its cut. Counters: ours_MB_per_s,
//   jieba_MB_per_s and ratio (ours over jieba).
// - MandarinG2P: the whole pipeline without g2pW, with the HMM, a single-character table for
//   every character the HMM knows and a phrase table of jieba's dictionary words (readings made
//   up: the cost is in the matching, not in the spelling). Counter: chars_per_s.
//
// Both need Debian's python3-jieba (scripts/setup installs it).

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinJiebaHmm.hpp"
#include "Halvenmoor/Tests/TTS/JiebaReference.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace mandarin_front_end_bench {

constexpr const char* jiebaDictionary = "/usr/lib/python3/dist-packages/jieba/dict.txt";

std::vector<std::string> jiebaWords() {
    std::ifstream file(jiebaDictionary);
    std::vector<std::string> words;
    std::string line;
    while (std::getline(file, line)) {
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        if (halvenmoor::MandarinG2P::looksLikeHanzi(word) && platform::characterCount(word) <= 4) words.push_back(word);
    }
    return words;
}

struct BenchCorpus {
    std::string text;                // with punctuation
    std::vector<std::string> hanRuns; // the text between punctuation marks
};

const BenchCorpus& benchCorpus() {
    static const BenchCorpus corpus = [] {
        const auto words = jiebaWords();
        BenchCorpus made;
        if (words.empty()) return made;
        std::mt19937 random(83);
        std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
        std::string run;
        int commas = 0;
        while (made.text.size() < 1'000'000) {
            for (int word = 0; word < 6; ++word) run += words[pick(random)];
            made.text += run;
            made.hanRuns.push_back(run);
            run.clear();
            made.text += (++commas % 4 == 0) ? "。" : "，";
        }
        return made;
    }();
    return corpus;
}

struct BenchTables {
    testsupport::TemporaryDirectory folder;
    halvenmoor::MandarinJiebaHmmTables tables;
    BenchTables() : tables(load(folder)) {}
    static halvenmoor::MandarinJiebaHmmTables load(const testsupport::TemporaryDirectory& folder) {
        halvenmoor::testing::writeJiebaTables(folder.path());
        return halvenmoor::MandarinJiebaHmmTables::load(folder.path());
    }
};

const halvenmoor::MandarinJiebaHmmTables& benchTables() {
    static const BenchTables tables;
    return tables.tables;
}

void BM_JiebaHmmSegmentation(benchmark::State& state) {
    const auto& corpus = benchCorpus();
    if (corpus.hanRuns.empty()) {
        state.SkipWithError("python3-jieba's dictionary is missing (scripts/setup)");
        return;
    }
    const halvenmoor::MandarinJiebaHmm hmm(benchTables());
    std::string lines;
    std::size_t bytes = 0;
    for (const auto& run : corpus.hanRuns) {
        lines += run + "\n";
        bytes += run.size();
    }
    lines.pop_back();
    double oursSeconds = 0;
    double jiebaSeconds = 0;
    std::size_t words = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& run : corpus.hanRuns) words += hmm.segment(run).size();
        oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        jiebaSeconds += std::stod(halvenmoor::testing::runJiebaReference({"time"}, lines).standardOutput);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(words);
    const double megabytes = static_cast<double>(bytes) / 1e6 * static_cast<double>(state.iterations());
    state.counters["ours_MB_per_s"] = megabytes / oursSeconds;
    state.counters["jieba_MB_per_s"] = megabytes / jiebaSeconds;
    state.counters["ratio"] = jiebaSeconds / oursSeconds;
}
BENCHMARK(BM_JiebaHmmSegmentation)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::vector<std::string> benchSyllables = {"zhōng", "guó", "rén", "mín", "yī", "bù", "hǎo", "shì",
                                                 "xíng", "háng", "le", "de", "nǐ", "wǒ", "tā", "èr"};

void BM_MandarinG2P(benchmark::State& state) {
    const auto& corpus = benchCorpus();
    if (corpus.hanRuns.empty()) {
        state.SkipWithError("python3-jieba's dictionary is missing (scripts/setup)");
        return;
    }
    const auto& tables = benchTables();
    halvenmoor::MandarinPinyinDict::SingleTable singles;
    std::size_t next = 0;
    for (const auto& [character, row] : tables.emit()) {
        auto& readings = singles[static_cast<std::uint32_t>(*platform::firstScalar(character))];
        readings.push_back(benchSyllables[next++ % benchSyllables.size()]);
        if (next % 10 == 0) readings.push_back(benchSyllables[next % benchSyllables.size()]);
    }
    halvenmoor::MandarinPinyinDict::PhraseTable phrases;
    for (const auto& word : jiebaWords()) {
        const std::size_t count = platform::characterCount(word);
        if (count < 2) continue;
        std::vector<std::string> readings;
        for (std::size_t index = 0; index < count; ++index) readings.push_back(benchSyllables[next++ % benchSyllables.size()]);
        phrases.emplace(word, std::move(readings));
    }
    const halvenmoor::MandarinG2P g2p(halvenmoor::MandarinPinyinDict(std::move(phrases), std::move(singles)),
                                      halvenmoor::MandarinJiebaHmm(tables), nullptr);
    const std::size_t characters = platform::characterCount(corpus.text);
    std::size_t produced = 0;
    for (auto _ : state) produced += g2p.phonemize(corpus.text).size();
    benchmark::DoNotOptimize(produced);
    state.counters["chars_per_s"] =
        benchmark::Counter(static_cast<double>(characters) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MandarinG2P)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace mandarin_front_end_bench
