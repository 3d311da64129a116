// The decoding loop's own cost per token, beside the tiny decoder's prediction time in the same
// run: filters with the timestamp rules, sampling, cache copies and the progress record (the
// decoder's non-prediction time), and word timings over the window's tokens, at export sizes
// (vocabularies of 51,864 and 51,866, 448 cache positions of 3,072 values, 1,500 frames).

#include <benchmark/benchmark.h>

#include "Ostrivox/Decoder/SegmentSeeker.hpp"
#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "Ostrivox/Models/Constants.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "TestSupport/Onnx/WhisperModelSet.hpp"

namespace decoding_loop_bench {

// Writes a scripted decoder model to a temporary folder and loads it before the timed loop, then
// decodes the same window in each iteration. The sums gathered across iterations become per-token
// counters at the end.
void decodingLoopPerToken(benchmark::State& state) {
    const auto words = ostrivox::testing::makeWhisperTokenizer();
    const auto& special = words->specialTokens();
    testsupport::TemporaryDirectory folder("ostrivox-loop-bench");
    testsupport::WhisperModelSetOptions sizes;
    sizes.vocabularySize = state.range(0);
    sizes.kvCacheMaxSequenceLength = 448;
    sizes.kvCacheEmbedDim = 3072;
    sizes.encoderFrames = 1500;
    // Only the first token of each encoding is kept, so both words must encode to at least one
    // token.
    const auto hello = words->encode(" Hello").front();
    const auto world = words->encode(" world").front();
    sizes.scriptedTokens = {7};
    // After the leading 7, even steps add the first word and odd steps the second. That makes 301
    // scripted tokens, fewer than the 448 cache positions.
    for (int i = 0; i < 300; ++i) sizes.scriptedTokens.push_back(i % 2 == 0 ? hello : world);
    testsupport::writeWhisperDecoderModel(folder / "TextDecoder.mlmodelc", sizes);
    ostrivox::TextDecoder decoder;
    decoder.setTokenizer(words);
    decoder.loadModel(folder / "TextDecoder.mlmodelc", platform::MLComputeUnits::cpuOnly, false);
    const auto embeds = quorbel::makeMultiArray({1, sizes.embedSize, 1, sizes.encoderFrames},
                                                platform::MLMultiArrayDataType::float16, quorbel::Float16::fromFloat(1.0f));
    ostrivox::DecodingOptions options;
    // Two words repeated over and over compress extremely well, so no threshold is left for the
    // script to trip.
    options.compressionRatioThreshold.reset();
    ostrivox::SegmentSeeker seeker;
    const std::string prepend(ostrivox::Constants::defaultPrependPunctuations);
    const std::string append(ostrivox::Constants::defaultAppendPunctuations);

    double tokens = 0, prediction = 0, outside = 0, wordTimings = 0;
    for (auto _ : state) {
        // Inputs and sampler are made anew for each window, so no tokens or cache contents carry
        // over from the previous iteration. Prefilling has to come before decodeText, which reads
        // the same inputs.
        const auto inputs = decoder.prepareDecoderInputs({special.startOfTranscriptToken});
        decoder.prefillDecoderInputs(inputs, options);
        ostrivox::GreedyTokenSampler sampler(quorbel::Float16{}, special.endToken, options);
        const auto result = decoder.decodeText(embeds, inputs, sampler, options);
        const auto loops = result.timings->totalDecodingLoops;
        tokens += loops;
        prediction += result.timings->decodingPredictions;
        // What remains of the loop's time once the model's predictions are taken out: filtering,
        // sampling, cache copies and bookkeeping.
        outside += result.timings->decodingLoop - result.timings->decodingPredictions;
        // Started after decoding has finished, so this clock covers only finding the segments and
        // adding their word times.
        const auto start = std::chrono::steady_clock::now();
        // 480000 samples at 16000 per second make a window of 30 seconds.
        auto [seek, segments] = seeker.findSeekPointAndSegments(result, options, 0, 0, 480000, 16000, special.timeTokenBegin,
                                                                special.specialTokenBegin, *words);
        // Word times need both segments and alignment weights. Without either, the measured time
        // holds the segment search alone.
        if (segments && result.cache && result.cache->alignmentWeights) {
            benchmark::DoNotOptimize(seeker.addWordTimestamps(*segments, *result.cache->alignmentWeights, *words, 0, 480000, prepend,
                                                              append, 0, options, {}));
        }
        wordTimings += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(seek);
    }
    // Windows are averaged over the iterations, but the times below are divided by the total token
    // count, so a longer window weighs more. The factor 1000 turns seconds into milliseconds.
    state.counters["tokens_per_window"] = tokens / static_cast<double>(state.iterations());
    state.counters["prediction_ms_per_token"] = 1000 * prediction / tokens;
    state.counters["loop_outside_model_ms_per_token"] = 1000 * outside / tokens;
    state.counters["word_timings_ms_per_token"] = 1000 * wordTimings / tokens;
}
// One run for each of the two vocabulary sizes, with three windows each. Fixing the count keeps
// the library from choosing its own.
BENCHMARK(decodingLoopPerToken)->Arg(51864)->Arg(51866)->ArgName("V")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace decoding_loop_bench
