// The work around every decoded token, outside the model itself: the logits filters and the
// sampler over a full multilingual vocabulary, and copying one step's cache columns.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Ostrivox/Decoder/LogitsFilters.hpp"
#include "Ostrivox/Decoder/TextDecoding.hpp"
#include "Ostrivox/Decoder/TokenSampler.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"

namespace decoder_step_bench {

using platform::MLMultiArrayDataType;
// With timeTokenBegin at 50364 below, this leaves the ids 50364 to 51864, 1,501 of them, for
// timestamps.
constexpr std::int64_t fullVocabulary = 51865;

// Ids below 50257 count as ordinary text here: endToken and specialTokenBegin share that id, and
// the filters are built from this same set.
ostrivox::SpecialTokens multilingualSpecialTokens() {
    ostrivox::SpecialTokens tokens;
    tokens.endToken = 50257;
    tokens.startOfTranscriptToken = 50258;
    tokens.englishToken = 50259;
    tokens.translateToken = 50358;
    tokens.transcribeToken = 50359;
    tokens.startOfPreviousToken = 50361;
    tokens.noTimestampsToken = 50363;
    tokens.timeTokenBegin = 50364;
    tokens.specialTokenBegin = 50257;
    tokens.whitespaceToken = 220;
    return tokens;
}

// Values run from 0.00 to 9.99 in steps of 0.01 before rounding to half precision. Id 1 gives 7919
// % 1000 = 919, so 9.19. The pattern repeats every 1,000 ids, so the highest value is shared by
// many ids.
ostrivox::MultiArrayRef spreadLogits() {
    auto logits = quorbel::makeMultiArray({1, 1, fullVocabulary}, MLMultiArrayDataType::float16, quorbel::Float16{});
    for (std::int64_t id = 0; id < fullVocabulary; ++id) logits->setValue(static_cast<std::size_t>(id), (id * 7919 % 1000) / 100.0);
    return logits;
}

void filtersOfOneStep(benchmark::State& state) {
    std::vector<std::int64_t> suppressed;
    // Gives 89 ids, from 97 to 8633, spread over the text part of the vocabulary.
    for (std::int64_t id = 1; id < 90; ++id) suppressed.push_back(id * 97);
    ostrivox::SuppressTokensFilter suppress(suppressed);
    ostrivox::SuppressBlankFilter blank(multilingualSpecialTokens(), 4);
    ostrivox::TimestampRulesFilter timestamps(multilingualSpecialTokens(), 4, 50, true);
    // Start, language and task tokens, then the first timestamp and two text tokens: a window that
    // has already begun its first segment.
    const std::vector<std::int64_t> tokens{50258, 50259, 50359, 50364, 1000, 2000};
    const auto source = spreadLogits();
    auto logits = spreadLogits();
    for (auto _ : state) {
        // The filters write into the logits they are given, so each pass starts from a fresh copy.
        // Without it, later passes would filter values that are already masked. The copy is part
        // of the measured time.
        logits->copyValues(*source);
        suppress.filterLogits(logits, tokens);
        blank.filterLogits(logits, tokens);
        timestamps.filterLogits(logits, tokens);
        benchmark::DoNotOptimize(logits->dataPointer());
    }
}
BENCHMARK(filtersOfOneStep)->Unit(benchmark::kMicrosecond);

void samplerOfOneStep(benchmark::State& state) {
    const auto logits = spreadLogits();
    ostrivox::DecodingOptions options;
    options.topK = 5;
    // The benchmark argument picks the sampler's first value, 0.0 for 0 and 0.6 for 1, while
    // options.topK stays 5 in both runs. The callable returns 0.5 each time, which keeps runs
    // comparable.
    ostrivox::GreedyTokenSampler sampler(quorbel::Float16::fromFloat(state.range(0) == 0 ? 0.0f : 0.6f), 50257, options,
                                         [] { return 0.5; });
    const std::vector<std::int64_t> tokens{50258};
    for (auto _ : state) benchmark::DoNotOptimize(sampler.update(tokens, *logits, {}));
}
BENCHMARK(samplerOfOneStep)->Arg(0)->Arg(1)->ArgName("topK")->Unit(benchmark::kMicrosecond);

void cacheCopyOfOneStep(benchmark::State& state) {
    // Whisper base: 6 layers × 512 wide per cache column, 224 positions.
    const std::int64_t width = 3072;
    const std::int64_t positions = 224;
    auto key = quorbel::makeMultiArray({1, width, 1, positions}, MLMultiArrayDataType::float16, quorbel::Float16{});
    auto value = quorbel::makeMultiArray({1, width, 1, positions}, MLMultiArrayDataType::float16, quorbel::Float16{});
    // One column of 3,072 half-precision values, 6,144 bytes, is handed over for the key and
    // another for the value in each step.
    auto keySlice = quorbel::makeMultiArray({1, width, 1, 1}, MLMultiArrayDataType::float16, quorbel::Float16::fromFloat(1));
    auto valueSlice = quorbel::makeMultiArray({1, width, 1, 1}, MLMultiArrayDataType::float16, quorbel::Float16::fromFloat(2));
    std::int64_t position = 0;
    for (auto _ : state) {
        ostrivox::TextDecoding::updateKVCache(*key, *keySlice, *value, *valueSlice, position);
        // Wraps from 223 back to 0, so the position stays inside the cache however many iterations
        // the library chooses to run.
        position = (position + 1) % positions;
    }
}
BENCHMARK(cacheCopyOfOneStep)->Unit(benchmark::kMicrosecond);

} // namespace decoder_step_bench
