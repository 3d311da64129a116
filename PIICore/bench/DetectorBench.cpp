// Identifier detection over the text of a three-hour interview (about 30,000 words): the rules
// alone, tokenization alone, the windowed model (tokenization + inference + repair) with a tiny
// token-classification network, and the whole detector. Each reports words per second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PIICore/Heuristics/Heuristics.hpp"
#include "PIICore/NerDetector.hpp"
#include "PIICore/NerModel.hpp"
#include "PIICore/OutboundShadrelDetector.hpp"
#include "PIICore/Tests/TinyTokenClassifier.hpp"
#include "PIICore/Utf16.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

constexpr int interviewWords = 30000;

// These words are also added to the model's vocabulary in BenchModel, so a word put in here
// changes both the transcript and the tokenizer it is measured with.
const std::vector<std::string>& commonWords() {
    static const std::vector<std::string> words{
        "i", "you", "we", "they", "the", "a", "and", "so", "but", "then", "really", "think", "know", "was",
        "were", "had", "have", "went", "said", "told", "my", "our", "their", "mother", "father", "school",
        "work", "time", "years", "when", "where", "there", "it", "that", "this", "very", "just", "like",
        "yeah", "okay", "well", "because", "about", "after", "before", "house", "street", "moved", "to",
        "from", "in", "on", "at", "with", "remember", "family", "friend", "doctor", "hospital", "called",
        "number", "wrote", "letter", "city", "town", "back", "again", "never", "always", "sometimes"};
    return words;
}

const std::vector<std::string>& names() {
    static const std::vector<std::string> list{"Mary", "Jane", "Smith", "Paris", "Ann", "Lee"};
    return list;
}

// A deterministic transcript: mostly ordinary words, a name now and then, and a few identifiers
// that the rules find.
struct Interview {
    std::string utf8;
    std::u16string utf16;
    int words = 0;

    Interview() {
        // The fixed seed and the plain remainders below give the same transcript with each
        // standard library; the standard distributions may differ between implementations, which
        // would make timings hard to compare.
        std::mt19937 random(20261216);
        const auto& common = commonWords();
        for (int i = 0; i < interviewWords; ++i) {
            // No separator comes before the first word, and every seventeenth word starts a new
            // sentence: word 17 follows ". ", word 18 a blank.
            if (i) utf8 += (i % 17 == 0) ? ". " : " ";
            const unsigned pick = random() % 1000;
            // Out of 1000 equally likely picks, 30 give a name and one each gives a card number, a
            // mail address and a birth date. Over 30,000 words that is about 900 names and 30 of
            // each identifier.
            if (pick < 30)
                utf8 += names()[random() % names().size()];
            else if (pick == 30)
                utf8 += "4111 1111 1111 1111";
            else if (pick == 31)
                utf8 += "jane.doe@example.org";
            else if (pick == 32)
                utf8 += "DOB: 01/02/1990";
            else
                utf8 += common[random() % common.size()];
            // Counts picks, not blank-separated pieces: the card number with its four groups adds
            // one.
            ++words;
        }
        // Converted once here, so the conversion stays out of the timings.
        utf16 = pii::toUtf16(utf8);
    }
};

const Interview& interview() {
    static const Interview text;
    return text;
}

// The tiny model over the standard fixture vocabulary plus the interview's words (which read as
// "O"), written once for the whole run.
struct BenchModel {
    // Declared first and so destroyed last: the model files outlive the detectors that were loaded
    // from them.
    testsupport::TemporaryDirectory folder{"pii-bench"};
    std::unique_ptr<pii::NerDetector> ner;
    std::unique_ptr<pii::OutboundShadrelDetector> detector;

    BenchModel() {
        auto spec = pii::testing::standardSpec();
        for (const auto& word : commonWords()) spec.vocabulary.push_back(word);
        // The folder has to be written before the lines below, which load the model, the
        // configuration and the vocabulary from it.
        pii::testing::writeModelFolder(folder.path(), spec);
        auto model = std::make_shared<pii::NerModel>(folder / "model_q4.onnx", folder / "config.json");
        ner = std::make_unique<pii::NerDetector>(pii::WordPieceTokenizer(folder / "vocab.txt"), model, 0.5);
        detector = std::make_unique<pii::OutboundShadrelDetector>(folder.path(), 0.5);
    }
};

const BenchModel& benchModel() {
    static const BenchModel model;
    return model;
}

// The counter is multiplied by the iterations and divided by the elapsed time: 10 passes over
// 30,000 words in 2 seconds report 150,000 words per second.
void reportWords(benchmark::State& state) {
    state.counters["words_per_second"] =
        benchmark::Counter(static_cast<double>(interview().words), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RuleDetection(benchmark::State& state) {
    // Fetching the text before the loop keeps its construction, on the first use, out of the
    // measured time.
    const std::u16string_view text = interview().utf16;
    for (auto _ : state) benchmark::DoNotOptimize(pii::detectHeuristics(text));
    reportWords(state);
}
BENCHMARK(BM_RuleDetection)->Unit(benchmark::kMillisecond);

void BM_Tokenization(benchmark::State& state) {
    // Builds the model on first use, again ahead of the timed loop.
    const auto& tokenizer = benchModel().ner->tokenizer();
    const std::u16string_view text = interview().utf16;
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer.encode(text));
    reportWords(state);
}
BENCHMARK(BM_Tokenization)->Unit(benchmark::kMillisecond);

void BM_WindowedModel(benchmark::State& state) {
    const auto& ner = *benchModel().ner;
    const std::u16string_view text = interview().utf16;
    for (auto _ : state) benchmark::DoNotOptimize(ner.detect(text));
    reportWords(state);
}
BENCHMARK(BM_WindowedModel)->Unit(benchmark::kMillisecond);

void BM_WholeDetector(benchmark::State& state) {
    const auto& detector = *benchModel().detector;
    const std::u16string_view text = interview().utf16;
    // The default labels are fetched within the loop, so their cost is part of this figure.
    for (auto _ : state) benchmark::DoNotOptimize(detector.findings(text, pii::defaultKeepLabels()));
    reportWords(state);
}
BENCHMARK(BM_WholeDetector)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
