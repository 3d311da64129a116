// Written-to-spoken sentence normalisation on a fixed corpus of 10,000 English sentences with
// numbers, money, dates, times, addresses, web addresses and phone numbers; after the Google
// Benchmark runs, the same sentences side by side with npm compromise
// (`nlp(s).numbers().toText()`, run as a black box by compromise-numbers.js in Node, from
// .deps/node_modules), in sentences per second. Then the other direction: the recogniser's
// TextNormalizer::normalizeSentence on 10,000 spoken sentences beside npm words-to-numbers
// (run by words-to-numbers.js from .deps/npm-words-to-numbers).
// nemo_normalize_sentence on the same spoken sentences, through the C entry point alone.
// The grammar path: nemo_tn_fst sentences per second for each of its seven languages, the
// time each language's first call takes (it decodes that language's grammars), and English
// beside compromise on the same 10,000 sentences.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Halvenmoor/ASR/TextNormalizer/TextNormalizer.hpp"
#include "Normavel/Normavel.h"
#include "TestSupport/ProjectPaths.hpp"
#include "TestSupport/RunCommand.hpp"

namespace {

// The corpus: templates filled from a fixed-seed generator, so every run reads the same text.
std::vector<std::string> corpus() {
    // The fixed seed repeats the same draws in each run of one build. The standard leaves the
    // method of uniform_int_distribution and the evaluation order of function arguments open, so
    // another compiler or library may give other numbers.
    std::mt19937 generator(20261217);
    // Both bounds are included, so the index draws below end at the array size minus one.
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator); };
    constexpr std::array<const char*, 12> months = {"Jan", "Feb", "March", "Apr", "May", "June",
                                                    "July", "Aug", "Sept.", "Oct", "Nov", "Dec"};
    constexpr std::array<const char*, 6> streets = {"Main St", "Oak Ave", "Harbor Blvd", "Elm Rd", "Pine Ln", "5th Ave"};
    constexpr std::array<const char*, 6> units = {"km", "kg", "mph", "%", "lbs", "GB"};
    std::vector<std::string> sentences;
    sentences.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        char buffer[256];
        // The eight templates take turns, which gives 1,250 sentences of each and mixes the kinds
        // evenly through the corpus.
        switch (i % 8) {
        case 0:
            // The second number is padded to three digits so that the comma is true grouping: 12
            // and 7 give 12,007.
            std::snprintf(buffer, sizeof buffer, "I have %d,%03d apples and %d.%d pounds of flour.", pick(1, 99),
                          pick(0, 999), pick(1, 9), pick(0, 9));
            break;
        case 1:
            std::snprintf(buffer, sizeof buffer, "It costs $%d.%02d, or about $%dK a year at $%d/hr.", pick(1, 999),
                          pick(0, 99), pick(1, 90), pick(10, 80));
            break;
        case 2:
            // Days stop at 28, so the date exists whichever month is drawn.
            std::snprintf(buffer, sizeof buffer, "We met on %s %d, %d and again on %02d/%02d/%d.",
                          months[static_cast<std::size_t>(pick(0, 11))], pick(1, 28), pick(1950, 2030), pick(1, 12),
                          pick(1, 28), pick(1990, 2029));
            break;
        case 3:
            // The first time is on the twelve-hour clock with "pm", the second on the
            // twenty-four-hour clock without a marker.
            std::snprintf(buffer, sizeof buffer, "The train leaves at %d:%02d pm and arrives by %d:%02d.", pick(1, 12),
                          pick(0, 59), pick(0, 23), pick(0, 59));
            break;
        case 4:
            // The decade is drawn without its last digit: 195 to 201 followed by "0s" gives the
            // 1950s to the 2010s.
            std::snprintf(buffer, sizeof buffer, "She moved to %d %s, Springfield, IL %05d in the %d0s.",
                          pick(1, 9999), streets[static_cast<std::size_t>(pick(0, 5))], pick(10000, 99999),
                          pick(195, 201));
            break;
        case 5:
            // The day stays between 4 and 20, where every number takes "th". The two year ranges
            // do not meet, so the span always runs forward.
            std::snprintf(buffer, sizeof buffer, "The run was %d %s long, from %d-%d on the %dth day.", pick(1, 500),
                          units[static_cast<std::size_t>(pick(0, 5))], pick(1990, 2000), pick(2001, 2020), pick(4, 20));
            break;
        case 6:
            std::snprintf(buffer, sizeof buffer, "Call (%03d) %03d-%04d or write to team%d@example.com today.",
                          pick(200, 999), pick(100, 999), pick(0, 9999), pick(1, 99));
            break;
        default:
            // The sum is drawn on its own and need not be right; only the written form matters.
            // The numerator is at most 3 and the denominator at least 4, so the fraction stays
            // below one.
            std::snprintf(buffer, sizeof buffer, "Chapter IV says %d+%d=%d and %d/%d of %d people agreed.",
                          pick(1, 9), pick(1, 9), pick(2, 18), pick(1, 3), pick(4, 9), pick(100, 900));
            break;
        }
        sentences.emplace_back(buffer);
    }
    return sentences;
}

// The corpus is built on the first call and then shared, so later passes time the normaliser and
// not the making of sentences.
const std::vector<std::string>& sentences() {
    static const auto fixed = corpus();
    return fixed;
}

// Spoken sentences as a recogniser writes them: number words, amounts, dates, times, measures.
std::vector<std::string> spokenCorpus() {
    std::mt19937 generator(20261218);
    // Draws an index below count, which must not be zero, or count - 1 would wrap around.
    const auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator); };
    constexpr std::array<const char*, 8> numbers = {"five", "twenty two", "one hundred and six", "forty",
                                                    "three thousand two hundred", "seventeen", "ninety nine",
                                                    "two million"};
    // Each template holds exactly one %s, matching the single argument passed to snprintf below. A
    // new template must keep to that and write a literal percent sign as %%.
    constexpr std::array<const char*, 8> templates = {
        "we counted %s birds near the lake",
        "it cost %s dollars at the market",
        "the flat is %s square meters",
        "she was born in nineteen ninety five and moved %s times",
        "we met at half past two p m with %s people",
        "the fifth of may twenty twenty brought %s letters",
        "we drove %s miles per hour for an hour",
        "about %s percent of them agreed",
    };
    std::vector<std::string> out;
    out.reserve(10'000);
    for (std::size_t i = 0; i < 10'000; ++i) {
        char buffer[256];
        // Templates go in turn while the number is random, so the first eight sentences show each
        // template once.
        std::snprintf(buffer, sizeof buffer, templates[i % templates.size()], numbers[pick(numbers.size())]);
        out.emplace_back(buffer);
    }
    return out;
}

const std::vector<std::string>& spokenSentences() {
    static const auto fixed = spokenCorpus();
    return fixed;
}

// One pass over all the spoken sentences, used both by the benchmark and by the timing in main, so
// the two measure the same work. DoNotOptimize keeps the compiler from dropping a call whose
// result is otherwise unused.
void normaliseSpokenCorpus() {
    for (const auto& sentence : spokenSentences())
        benchmark::DoNotOptimize(halvenmoor::TextNormalizer::shared().normalizeSentence(sentence));
}

void BM_NormalizeSpokenSentence(benchmark::State& state) {
    for (auto _ : state) normaliseSpokenCorpus();
    // One iteration covers the whole corpus, so counting sentences makes the reported item rate
    // sentences per second, while the time shown is for 10,000 of them.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * spokenSentences().size()));
}
BENCHMARK(BM_NormalizeSpokenSentence)->Unit(benchmark::kMillisecond);

// The same spoken sentences straight through the C entry point, without the bridge.
void BM_NemoNormalizeSentence(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& sentence : spokenSentences()) {
            // The returned string has to be given back through nemo_free_string, so the measured
            // time includes allocating and freeing it, as a caller of the C interface would pay.
            char* written = nemo_normalize_sentence(sentence.c_str());
            benchmark::DoNotOptimize(written);
            nemo_free_string(written);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * spokenSentences().size()));
}
BENCHMARK(BM_NemoNormalizeSentence)->Unit(benchmark::kMillisecond);

// Shared by the benchmark and the comparison with compromise in main, whose untimed first pass
// also builds the corpus.
void normaliseCorpus() {
    for (const auto& sentence : sentences()) {
        char* spoken = nemo_tn_normalize_sentence(sentence.c_str());
        benchmark::DoNotOptimize(spoken);
        nemo_free_string(spoken);
    }
}

void BM_TnNormalizeSentence(benchmark::State& state) {
    for (auto _ : state) normaliseCorpus();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sentences().size()));
}
BENCHMARK(BM_TnNormalizeSentence)->Unit(benchmark::kMillisecond);

// A few sentences per language with numbers, money, dates and times, repeated to 1,000.
std::vector<std::string> grammarSentences(const std::string& language) {
    static const std::map<std::string, std::vector<std::string>> seeds = {
        {"en", {"I have 12 apples and 3.5 pears.", "It costs $5.50, not $1,234.", "We met on May 5, 2020 at 5:30 PM."}},
        {"de", {"Ich habe 12 Äpfel und 3,5 Birnen.", "Es kostet 1999 €.", "Um 14:30 am 05.03.2020 kam der 3. Zug."}},
        {"fr", {"J'ai 21 pommes et 3,5 poires.", "Cela coûte 5 €.", "À 14:30 le 05/03/2020, le 3e jour."}},
        {"es", {"Tengo 21 manzanas y 3,5 peras.", "Cuesta 5 €.", "A las 14:30 del 05/03/2020, el 3º día."}},
        {"hi", {"मेरे पास 12 सेब हैं।", "यह ₹5 का है।", "14:30 बजे 05/03/2020 को 3.5 डिग्री था।"}},
        {"zh", {"我有12个苹果。", "价格是¥5。", "2020年5月4日14:30，气温3.5度。"}},
        {"ja", {"りんごが12個あります。", "値段は¥5です。", "2020年5月4日14:30、気温は3.5度。"}},
    };
    // at() throws for a language without seeds, so each entry of grammarLanguages needs a key in
    // the map.
    const auto& seed = seeds.at(language);
    std::vector<std::string> out;
    // With three seeds per language, 1,000 sentences hold the first one 334 times and the others
    // 333 times.
    for (std::size_t i = 0; i < 1000; ++i) out.push_back(seed[i % seed.size()]);
    return out;
}

// The position in this array is the benchmark's argument, so adding or removing a language also
// means changing the DenseRange on BM_TnFst.
constexpr std::array<const char*, 7> grammarLanguages = {"en", "zh", "ja", "fr", "es", "de", "hi"};

void runGrammar(const std::vector<std::string>& input, const char* language) {
    for (const auto& sentence : input) {
        char* spoken = nemo_tn_fst(sentence.c_str(), language);
        benchmark::DoNotOptimize(spoken);
        nemo_free_string(spoken);
    }
}

void BM_TnFst(benchmark::State& state) {
    const char* language = grammarLanguages[static_cast<std::size_t>(state.range(0))];
    // Built before the timed loop so that copying the sentences is not measured.
    const auto input = grammarSentences(language);
    state.SetLabel(language);
    for (auto _ : state) runGrammar(input, language);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
// Both ends of the range are included: 0 to 6 runs each of the seven languages as its own
// benchmark.
BENCHMARK(BM_TnFst)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// What one Node run gave: its speed, the package version for the table, and one result per input
// sentence in the same order.
struct PeerRun {
    double sentencesPerSecond = 0;
    std::string version;
    std::vector<std::string> texts;
};

// Runs a Node script over the sentences: it prints each result, then its timing as JSON.
std::optional<PeerRun> runPeer(const std::string& scriptName, const std::filesystem::path& modules,
                               const std::vector<std::string>& input, int rounds) {
    const auto script = std::filesystem::path(VELLACORD_BENCH_SCRIPTS_DIR) / scriptName;
    testsupport::CommandOptions options;
    options.timeout = std::chrono::minutes(30);  // a loaded machine slows the Node peers most
    // The script gets one sentence per line, so an input sentence must not contain a line break,
    // or the results would no longer line up with the inputs.
    for (const auto& sentence : input) options.standardInput += sentence + "\n";
    testsupport::CommandResult result;
    try {
        // A throw means the process could not be started; a script that starts but fails is
        // reported through the result and handled below. Both cases print a hint and give an empty
        // optional.
        result = testsupport::runCommand({"node", script.string(), modules.string(), std::to_string(rounds)}, options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Node could not be started (%s); run scripts/setup.\n", error.what());
        return std::nullopt;
    }
    if (!result.succeeded()) {
        std::fprintf(stderr, "%s could not be run (%s); run scripts/setup to fetch its package into %s\n",
                     scriptName.c_str(), result.summary().c_str(), modules.c_str());
        return std::nullopt;
    }
    std::istringstream lines(result.standardOutput);
    PeerRun run;
    std::string line;
    // Exactly one output line per sentence is read before the timing line. Output that ends too
    // early gives no result rather than a partial one.
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (!std::getline(lines, line)) return std::nullopt;
        run.texts.push_back(line);
    }
    if (!std::getline(lines, line)) return std::nullopt;
    const auto timing = nlohmann::json::parse(line);
    run.version = timing.at("version").get<std::string>();
    // The number of rounds comes from the script's own report. 10,000 sentences, 3 rounds and 2
    // seconds would give 15,000 sentences per second.
    run.sentencesPerSecond = static_cast<double>(input.size()) * timing.at("rounds").get<int>() /
                             timing.at("seconds").get<double>();
    return run;
}

} // namespace

// Runs in a fixed order: first calls, Google Benchmark, the comparison on spoken sentences, then
// the one on written sentences with the grammar path. A Node run that fails ends the program with
// 1, so the later tables are not printed.
int main(int argc, char** argv) {
    // First calls before anything else loads a grammar: each decodes its language's grammars.
    std::vector<std::pair<const char*, double>> firstCalls;
    for (const char* language : grammarLanguages) {
        const auto begin = std::chrono::steady_clock::now();
        // The input is a single short number, so little of the measured time goes into normalising
        // itself.
        runGrammar({"12"}, language);
        firstCalls.emplace_back(language, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    // Initialize takes its own flags out of argv, so whatever is left over is unknown and stops
    // the program before anything is measured by the library.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The same count is passed to the scripts, so both sides do equal work.
    constexpr int rounds = 3;
    // An untimed pass first, so that building the corpus and creating the shared normaliser stay
    // out of the measurement.
    normaliseSpokenCorpus();
    const auto spokenStart = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) normaliseSpokenCorpus();
    const std::chrono::duration<double> spokenSeconds = std::chrono::steady_clock::now() - spokenStart;
    const double oursSpoken = static_cast<double>(spokenSentences().size()) * rounds / spokenSeconds.count();
    // Node starts only after our own timing has ended, so the two do not compete for the
    // processor.
    const auto peer = runPeer("words-to-numbers.js", testsupport::depsDirectory() / "npm-words-to-numbers" / "node_modules",
                              spokenSentences(), rounds);
    if (!peer) return 1;
    std::printf("\nSide by side on %zu spoken sentences (number words, amounts, dates, times, measures)\n",
                spokenSentences().size());
    std::printf("%-44s %16s\n", "", "sentences/second");
    std::printf("%-44s %16.0f\n", "TextNormalizer::normalizeSentence", oursSpoken);
    std::printf("%-44s %16.0f\n", ("words-to-numbers " + peer->version).c_str(), peer->sentencesPerSecond);
    std::printf("%-44s %16.2f\n", "ratio (TextNormalizer / words-to-numbers)", oursSpoken / peer->sentencesPerSecond);
    // Eight sentences are enough to show every template once, because the corpus goes through them
    // in turn.
    for (std::size_t i = 0; i < 8; ++i)
        std::printf("\n  %s\n  TextNormalizer:   %s\n  words-to-numbers: %s\n", spokenSentences()[i].c_str(),
                    halvenmoor::TextNormalizer::shared().normalizeSentence(spokenSentences()[i]).c_str(),
                    peer->texts[i].c_str());

    normaliseCorpus();  // warms the tables up, as the script does for compromise
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) normaliseCorpus();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const double ours = static_cast<double>(sentences().size()) * rounds / seconds.count();
    // Gets the very sentences timed above, so the rates can be compared directly and texts[i]
    // belongs to sentence i.
    const auto theirs = runPeer("compromise-numbers.js", testsupport::depsDirectory() / "node_modules", sentences(), rounds);
    if (!theirs) return 1;

    std::printf("\nSide by side on %zu sentences with numbers, money, dates, times and addresses\n",
                sentences().size());
    std::printf("%-34s %16s\n", "", "sentences/second");
    std::printf("%-34s %16.0f\n", "Normavel nemo_tn_normalize_sentence", ours);
    std::printf("%-34s %16.0f\n", ("compromise " + theirs->version + " numbers().toText()").c_str(),
                theirs->sentencesPerSecond);
    std::printf("%-34s %16.2f\n", "ratio (Normavel / compromise)", ours / theirs->sentencesPerSecond);

    // Another untimed pass, this time for the grammar path, before its three measured rounds.
    runGrammar(sentences(), "en");
    const auto grammarStart = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) runGrammar(sentences(), "en");
    const std::chrono::duration<double> grammarSeconds = std::chrono::steady_clock::now() - grammarStart;
    const double grammar = static_cast<double>(sentences().size()) * rounds / grammarSeconds.count();
    std::printf("%-34s %16.0f\n", "Normavel nemo_tn_fst \"en\"", grammar);
    // The compromise rate measured above is used again, since the sentences are the same and a
    // second Node run would add nothing.
    std::printf("%-34s %16.2f\n", "ratio (nemo_tn_fst / compromise)", grammar / theirs->sentencesPerSecond);
    std::printf("\nFirst nemo_tn_fst call per language (decodes its grammars), milliseconds\n");
    for (const auto& [language, milliseconds] : firstCalls) std::printf("  %s %10.1f\n", language, milliseconds);
    for (std::size_t i = 0; i < 8; ++i) {
        // Both results are held until the line is printed, because printf reads them directly, and
        // only then freed.
        char* spoken = nemo_tn_normalize_sentence(sentences()[i].c_str());
        char* grammarSpoken = nemo_tn_fst(sentences()[i].c_str(), "en");
        std::printf("\n  %s\n  Normavel:   %s\n  grammars:   %s\n  compromise: %s\n", sentences()[i].c_str(), spoken,
                    grammarSpoken, theirs->texts[i].c_str());
        nemo_free_string(spoken);
        nemo_free_string(grammarSpoken);
    }
    return 0;
}
