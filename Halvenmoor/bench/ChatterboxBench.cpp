// The Chatterbox engines' own work, without the models:
//
// - Tokenizers: the multilingual grapheme tokenizer and the Nano byte-level tokenizer over a
//   passage of interview prose, each with a vocabulary of single symbols and the merges of every
//   adjacent pair of the passage's most frequent symbols. Counter: chars_per_s (clean-up
//   included).
// - DecodeStep: what one multilingual decode step does around the two model calls at production
//   sizes: reading 2 × 8194 logits, guidance, the alignment analyzer over a 60-token text, the
//   sampling chain with the default settings (top-p 0.9 as well, which sorts), and the next
//   step's embedding row. Counter: fraction_of_real_time, the step's time over the 40 ms of
//   speech one token stands for (25 tokens a second); Nano's step is a subset of this work.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxAlignmentAnalyzer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxConstants.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoTokenizer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSampling.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTokenizer.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace chatterbox_bench {

namespace fs = std::filesystem;

// Builds synthetic inputs before each timed loop, so loading and set-up stay out of the figures.
// The tokenizer benchmarks cut chatterboxText into symbols, let benchTables derive a vocabulary
// and merges, write these to a temporary folder as the files their tokenizer loads, and then time
// punctuation clean-up with encoding. The decode benchmark feeds random logits and constant
// attention and embeddings from fixed seeds and values, while its history, analyzer, random
// generator and step counter carry over from one iteration to the next.
constexpr const char* chatterboxPassage =
    "She said the recordings were kept in a locked cabinet for years, and nobody listened to them again until the "
    "archive asked for copies. When we finally played the first tape, the voices sounded younger than we expected: "
    "people laughing, correcting each other's dates, arguing gently about who had moved away first. It's strange "
    "how a street can hold so many versions of one summer. ";

std::string chatterboxText() {
    std::string text;
    // The passage ends in a space, so the copies join as separate sentences.
    for (int index = 0; index < 8; ++index) text += chatterboxPassage;
    return text;
}

void writeBenchFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is written out
    // before a tokenizer opens it.
    std::ofstream(path, std::ios::binary) << content;
}

/// Symbols and the merges of their most frequent adjacent pairs.
struct BenchTables {
    std::map<std::string, int> vocab;
    std::vector<std::string> merges;
};

BenchTables benchTables(const std::vector<std::string>& symbols) {
    BenchTables tables;
    std::map<std::string, int> pairs;
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        // Ids are dense and follow first appearance: a, b, a gives a = 0 and b = 1, and the repeat
        // changes nothing because emplace keeps the existing entry.
        tables.vocab.emplace(symbols[index], static_cast<int>(tables.vocab.size()));
        // The space separates the two halves and is searched for below, so a symbol must not
        // contain one; the grapheme benchmark passes [SPACE] instead.
        if (index + 1 < symbols.size()) ++pairs[symbols[index] + " " + symbols[index + 1]];
    }
    std::vector<std::pair<int, std::string>> ranked;
    // Negated counts make the ascending sort put the most frequent pair first. Equal counts fall
    // back to text order, which keeps the merge order repeatable.
    for (const auto& [pair, count] : pairs) ranked.emplace_back(-count, pair);
    std::sort(ranked.begin(), ranked.end());
    for (std::size_t index = 0; index < std::min<std::size_t>(ranked.size(), 200); ++index) {
        const auto& pair = ranked[index].second;
        tables.merges.push_back(pair);
        // The pair "t h" becomes the token th, numbered after the single symbols. Merges join two
        // original symbols, never the result of an earlier merge.
        const auto joined = pair.substr(0, pair.find(' ')) + pair.substr(pair.find(' ') + 1);
        tables.vocab.emplace(joined, static_cast<int>(tables.vocab.size()));
    }
    return tables;
}

void BM_GraphemeTokenizer(benchmark::State& state) {
    testsupport::TemporaryDirectory folder;
    const auto text = chatterboxText();
    std::vector<std::string> symbols;
    for (const auto scalar : platform::scalars(platform::lowercased(text))) {
        std::string symbol;
        platform::appendUtf8(symbol, scalar);
        symbols.push_back(symbol == " " ? "[SPACE]" : symbol);
    }
    const auto tables = benchTables(symbols);
    // 5000 and 5001 lie clear of the ids from benchTables, which number a few dozen symbols and at
    // most 200 merges.
    const nlohmann::json json{{"model", {{"vocab", tables.vocab}, {"merges", tables.merges}}},
                              {"added_tokens", {{{"content", "[en]"}, {"id", 5000}}, {{"content", "[SPACE]"}, {"id", 5001}}}}};
    writeBenchFile(folder.path() / "tokenizer.json", json.dump());
    const halvenmoor::ChatterboxTokenizer tokenizer(folder.path() / "tokenizer.json");
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenizer.encode(halvenmoor::ChatterboxTokenizer::normalizePunctuation(text), "en"));
    // The size is in bytes, which equals characters here because the passage is plain ASCII. The
    // flag multiplies it by the iterations and divides by the time.
    state.counters["chars_per_s"] =
        benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GraphemeTokenizer)->Unit(benchmark::kMillisecond);

void BM_NanoTokenizer(benchmark::State& state) {
    testsupport::TemporaryDirectory folder;
    const auto text = chatterboxText();
    const auto& byteChars = halvenmoor::ChatterboxNanoTokenizer::byteChars();
    std::vector<std::string> symbols;
    // Reading the text as unsigned char keeps the table index from going negative.
    for (const unsigned char byte : text) symbols.push_back(byteChars[byte]);
    auto tables = benchTables(symbols);
    // Adds the byte symbols the passage does not use, so each byte has an id; those already
    // numbered keep theirs.
    for (const auto& symbol : byteChars) tables.vocab.emplace(symbol, static_cast<int>(tables.vocab.size()));
    std::string merges = "#version: 0.2\n";
    // Line order sets merge priority in this format, so the most frequent pair has to come first.
    for (const auto& merge : tables.merges) merges += merge + "\n";
    writeBenchFile(folder.path() / "vocab.json", nlohmann::json(tables.vocab).dump());
    writeBenchFile(folder.path() / "merges.txt", merges);
    writeBenchFile(folder.path() / "added_tokens.json", "{}");
    const halvenmoor::ChatterboxNanoTokenizer tokenizer(folder.path() / "vocab.json", folder.path() / "merges.txt",
                                                        folder.path() / "added_tokens.json");
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenizer.encode(halvenmoor::ChatterboxNanoTokenizer::normalizePunctuation(text)));
    state.counters["chars_per_s"] =
        benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NanoTokenizer)->Unit(benchmark::kMillisecond);

void BM_DecodeStep(benchmark::State& state) {
    namespace C = halvenmoor::ChatterboxConstants;
    const float topP = state.range(0) == 0 ? C::topP : 0.9f;
    const auto vocab = static_cast<std::size_t>(C::outputVocabSize);
    const auto hidden = static_cast<std::size_t>(C::hiddenSize);
    std::mt19937 generator(5);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    platform::MLMultiArray logitsArray({2, C::outputVocabSize}, platform::MLMultiArrayDataType::float16);
    std::vector<float> source(2 * vocab);
    for (auto& value : source) value = normal(generator);
    // Stored as half floats, so that each timed step includes reading them back as floats.
    platform::dsp::convertToHalf(source.data(), logitsArray.data<std::uint16_t>(), source.size());
    std::vector<float> speechEmb(16 * hidden, 0.01f);
    std::vector<float> speechPos(16 * hidden, 0.02f);
    std::vector<float> embeds(2 * hidden);
    constexpr std::int64_t conditioning = 34;
    constexpr std::int64_t textTokens = 60;
    // 34 + 60 + 2 + 200 = 296 attention keys, of which 34 to 93 are the text span given to the
    // analyzer.
    const std::int64_t keys = conditioning + textTokens + 2 + 200;
    std::vector<float> attention(static_cast<std::size_t>(3 * C::maxContext), 0.001f);
    halvenmoor::ChatterboxAlignmentAnalyzer analyzer(conditioning, conditioning + textTokens, C::stopSpeechToken);
    halvenmoor::ChatterboxRandom random{11};
    // Starts with one token so that history.back() is valid in the first step.
    std::vector<std::int64_t> history{C::startSpeechToken};
    std::vector<float> guided(vocab);
    double seconds = 0;
    std::int64_t step = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto logits = halvenmoor::chatterboxReadFloats(logitsArray);
        const auto align = std::vector<float>(attention);
        // Pushes the first row of logits away from the second: with a weight of 0.5, values 2 and
        // 1 would give 2.5.
        for (std::size_t index = 0; index < vocab; ++index)
            guided[index] = logits[index] + C::cfgWeight * (logits[index] - logits[vocab + index]);
        std::vector<float> row(static_cast<std::size_t>(keys));
        for (std::size_t key = 0; key < row.size(); ++key)
            row[key] = (align[key] + align[static_cast<std::size_t>(C::maxContext) + key] +
                        align[2 * static_cast<std::size_t>(C::maxContext) + key]) / 3.0f;
        // Moves the attention peak on by one text token every three steps: step 7 gives 7 / 3 = 2,
        // so key 36. From step 177 on it rests on key 93, the last text token.
        row[static_cast<std::size_t>(conditioning + std::min<std::int64_t>(step / 3, textTokens - 1))] = 1.0f;
        // Has to run before the push below, as it takes the token of the previous step.
        analyzer.step(guided, {row}, history.back());
        const auto token = halvenmoor::chatterboxSampleMultilingual(guided, history, random, C::temperature,
                                                                    C::repetitionPenalty, C::minP, topP);
        history.push_back(token % 16 == 0 ? 17 : token);
        // Keeps the start token, so sampling sees histories of 1 to 600 entries and back() stays
        // valid.
        if (history.size() > 600) history.resize(1);
        // Both batch rows receive the same sum. The remainders keep the offsets inside the 16 rows
        // of each table.
        for (std::size_t batch = 0; batch < 2; ++batch)
            platform::dsp::add(speechEmb.data() + (token % 16) * hidden, speechPos.data() + (step % 16) * hidden,
                               embeds.data() + batch * hidden, hidden);
        benchmark::DoNotOptimize(embeds.data());
        // Taken before the analyzer is replaced, so fraction_of_real_time leaves that out, whereas
        // the benchmark library's own timing includes it.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++step;
        if (step % 900 == 0) analyzer = halvenmoor::ChatterboxAlignmentAnalyzer(conditioning, conditioning + textTokens, C::stopSpeechToken);
    }
    // Seconds per step times 25 tokens a second: a step of 2 ms gives 0.05.
    state.counters["fraction_of_real_time"] = seconds / static_cast<double>(state.iterations()) * 25.0;
}
BENCHMARK(BM_DecodeStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace chatterbox_bench
