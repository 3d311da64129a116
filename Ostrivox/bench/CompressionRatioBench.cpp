// The compression ratio runs after every decoded window: over a full window of 224 token ids,
// and over the text of a window.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Ostrivox/Utilities/TextUtilities.hpp"

namespace compression_ratio_bench {

void compressionRatioOfAWindowOfTokens(benchmark::State& state) {
    std::vector<std::int64_t> tokens;
    for (std::int64_t index = 0; index < 224; ++index) tokens.push_back(50364 + (index * 7919) % 1500);
    for (auto _ : state) benchmark::DoNotOptimize(ostrivox::TextUtilities::compressionRatio(tokens));
}
BENCHMARK(compressionRatioOfAWindowOfTokens);

void compressionRatioOfAWindowOfText(benchmark::State& state) {
    std::string text;
    while (text.size() < 900) text += "So I went down to the market on Tuesday and the woman who sells the bread told me. ";
    for (auto _ : state) benchmark::DoNotOptimize(ostrivox::TextUtilities::compressionRatio(text));
}
BENCHMARK(compressionRatioOfAWindowOfText);

} // namespace compression_ratio_bench

BENCHMARK_MAIN();
