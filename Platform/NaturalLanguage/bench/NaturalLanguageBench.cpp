// Tagging names and detecting data over an interview-length transcript (about 9000 words, an
// hour of speech), built from the test sentences with their name marks taken out.

#include <benchmark/benchmark.h>

#include <fstream>
#include <regex>
#include <string>

#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/Text/DataDetector.hpp"

namespace {

const std::string& transcript() {
    static const std::string text = [] {
        std::string sentences;
        for (const char* name : {"interview-names.txt", "interview-names-second.txt", "interview-names-blind.txt"}) {
            std::ifstream in(std::string(VELLACORD_BENCH_FIXTURES_DIR) + "/" + name);
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#') continue;
                sentences += std::regex_replace(line, std::regex(R"(\[[POL] ([^\]]*)\])"), "$1") + " ";
            }
        }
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
        tagger.setString(transcript());
        auto tokens = tagger.tags(platform::NLTokenUnit::word, platform::NLTagScheme::nameType,
                                  {.omitPunctuation = true, .omitWhitespace = true, .omitOther = true});
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(tagNames)->Unit(benchmark::kMillisecond);

void loadWordLists(benchmark::State& state) {
    for (auto _ : state) {
        auto gazetteer = platform::NameGazetteer::load(platform::NameGazetteerSources::standard());
        benchmark::DoNotOptimize(gazetteer);
    }
}
BENCHMARK(loadWordLists)->Unit(benchmark::kMillisecond);

void detectData(benchmark::State& state) {
    using platform::DataDetectorType;
    const platform::DataDetector detector(
        {DataDetectorType::date, DataDetectorType::address, DataDetectorType::link, DataDetectorType::phoneNumber});
    const platform::Utf16Text text(transcript());
    for (auto _ : state) {
        auto results = detector.matches(text);
        benchmark::DoNotOptimize(results);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(detectData)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
