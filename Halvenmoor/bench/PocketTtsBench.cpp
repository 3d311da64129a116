// PocketTTS work outside the model calls, with a SentencePiece model spm_train makes from a
// small corpus (Debian's sentencepiece):
//
// - MakeTextChunks: the chunking of a 10,000-word text at the default limits (511 tokens, 50
//   preferred, voice at position 125). Counter: words_per_s.
// - KVCacheStep: what one 80 ms step costs the cache around its flow-LM prediction (reading and
//   checking the position, binding the six layers' inputs, taking the outputs back, copying the
//   transformer output for the flow decoder), with the outputs made once beforehand.
//   Counters: step_us and fraction_of_frame (that time over 80 ms).
// - SessionStateless / SessionStateful: a session speaking a fourteen-word text with the tiny
//   stage models or the tiny stateful pair. The tiny models cost next to nothing, so the time is
//   an upper bound of the engine's own work around the model calls. Counter:
//   fraction_of_real_time (time over the audio's duration, frames × 80 ms).
// - WholeTextOutsideModels: whole-text synthesis of 2,000 words with the tiny stage models, de-essing
//   and the WAV image included; the same model calls timed alone are taken off. Counter:
//   outside_models_rtf (that time over the audio's duration).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsStateTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsSynthesisFixtures.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestModels.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsTestPack.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSession.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSynthesizer.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsKVCache.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelKeys.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTextChunker.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pocket_tts_bench {

namespace synth = halvenmoor::PocketTtsSynthesizer;
namespace pack = halvenmoor::testing::pockettts;
namespace models = halvenmoor::testing::pockettts;

/// Sentences of the test corpus's words repeated until `wordCount` words.
std::string passageOfWords(int wordCount) {
    const std::vector<std::string> sentences{
        "The quick brown fox jumps over the lazy dog near the station.",
        "She sells sea shells by the sea shore, and the weather is fine today!",
        "Doctor Smith met mister Jones at 3.5 past noon; nobody knew why.",
        "It was the best of times, it was the worst of times, it was the age of wisdom and of foolishness.",
        "Hello there?"};
    std::string text;
    int words = 0;
    for (std::size_t i = 0; words < wordCount; ++i) {
        const auto& sentence = sentences[i % sentences.size()];
        text += sentence + " ";
        words += static_cast<int>(std::count(sentence.begin(), sentence.end(), ' ')) + 1;
    }
    return text;
}

void BM_MakeTextChunks(benchmark::State& state) {
    testsupport::TemporaryDirectory folder;
    const auto model = pack::trainTinyTokenizer(folder.path());
    if (model.empty()) {
        state.SkipWithError("spm_train failed");
        return;
    }
    const halvenmoor::SentencePieceTokenizer tokenizer(platform::readFileContents(model));
    const auto text = passageOfWords(10000);
    std::size_t chunks = 0;
    for (auto _ : state) {
        const auto list = synth::makeTextChunks(text, tokenizer, 386, 50, 125, halvenmoor::PocketTtsLanguage::english);
        chunks = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["words_per_s"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_MakeTextChunks)->Unit(benchmark::kMillisecond);

void BM_KVCacheStep(benchmark::State& state) {
    constexpr int layers = 6;
    const auto keys = halvenmoor::PocketTtsLayerKeys::neuralEngineKeys(layers, true);
    auto cache = synth::makeEmptyKVCache(layers, false);
    halvenmoor::PocketTtsLayerKeys combined = keys;
    combined.vCacheKeys.reset();
    platform::MLDictionaryFeatureProvider outputs;
    for (int i = 0; i < layers; ++i) {
        outputs.set(combined.cacheKeys[static_cast<std::size_t>(i)],
                    platform::MLFeatureValue(synth::makeZeroedArray({2, 1, 512, 16, 64})));
        outputs.set(combined.positionKeys[static_cast<std::size_t>(i)],
                    platform::MLFeatureValue(synth::makeZeroedArray({1})));
    }
    const auto transformer = synth::makeZeroedArray({1, 1, 1024});
    const auto sequence = synth::makeZeroedArray({1, 1, 32});
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        synth::checkKVCapacity(synth::kvCachePosition(cache.positions), 1);
        platform::MLDictionaryFeatureProvider inputs;
        inputs.set("sequence", platform::MLFeatureValue(sequence));
        synth::addKVCacheInputs(inputs, cache, layers);
        synth::applyKVCacheOutputs(outputs, cache, combined, "flowlm_step");
        const auto leading = synth::copyLeadingFloats(*transformer, 1024);
        benchmark::DoNotOptimize(leading.get());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perStep = seconds / static_cast<double>(state.iterations());
    state.counters["step_us"] = perStep * 1e6;
    state.counters["fraction_of_frame"] = perStep / 0.080;
}
BENCHMARK(BM_KVCacheStep);


/// Generation of a few hundred frames with the tiny stage models (stateless path) or the tiny
/// stateful pair (ane-state), through a session. The tiny models do almost nothing, so the time
/// is an upper bound of the engine's own work around the model calls; it is reported per second
/// of audio produced (frames × 80 ms).
void runSessionBench(benchmark::State& state, halvenmoor::PocketTtsModelPlacement placement) {
    testsupport::TemporaryDirectory folder;
    const auto loaded = models::makeTinyStore(folder.path(), {.eosPosition = 100000, .withCondPrefill = false,
                                                              .placement = placement});
    if (!loaded) {
        state.SkipWithError("spm_train failed");
        return;
    }
    const auto& store = *loaded;
    double seconds = 0;
    double audioSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto session = synth::makeSession(&store, halvenmoor::PocketTtsVoiceData{}, 1,
                                                halvenmoor::PocketTtsLanguage::english, 0.7F);
        session->enqueue("one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
        session->finish();
        std::size_t frames = 0;
        while (session->frames().nextOrThrow()) ++frames;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        audioSeconds += static_cast<double>(frames) * 0.080;
    }
    state.counters["fraction_of_real_time"] = seconds / audioSeconds;
    state.counters["audio_s_per_iteration"] = audioSeconds / static_cast<double>(state.iterations());
}

void BM_SessionStateless(benchmark::State& state) { runSessionBench(state, halvenmoor::PocketTtsModelPlacement::gpu); }
void BM_SessionStateful(benchmark::State& state) { runSessionBench(state, halvenmoor::PocketTtsModelPlacement::aneState); }
BENCHMARK(BM_SessionStateless)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SessionStateful)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The per-call time of `model` on zero inputs of its declared shapes, over `calls` calls.
double bareCallSeconds(const platform::MLModel& model, int calls) {
    platform::MLDictionaryFeatureProvider inputs;
    for (const auto& input : model.modelDescription().inputs) {
        auto shape = input.multiArrayConstraint->shape;
        for (auto& dimension : shape) dimension = std::max<std::int64_t>(dimension, 1);
        inputs.set(input.name, platform::MLFeatureValue(synth::makeZeroedArray(shape)));
    }
    model.prediction(inputs);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        auto outputs = model.prediction(inputs);
        benchmark::DoNotOptimize(outputs);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

/// Whole-text synthesis of a 2,000-word text with the tiny stage models (batched conditioning, a
/// cloned voice of four frames, end of speech at cache position 100). The same model calls made
/// alone (per chunk two conditioning calls, voice and text; per frame the flow-LM step, the flow
/// decoder and the Mimi decoder) are taken off the time, so what remains is the engine's own
/// work: chunking, embeddings, cache handling, noise, frame joins, de-essing and the WAV image.
/// Counter: outside_models_rtf, that time as a fraction of the audio's duration.
void BM_WholeTextOutsideModels(benchmark::State& state) {
    testsupport::TemporaryDirectory folder;
    const auto loaded = models::makeTinyStore(folder.path(), {.eosPosition = 100});
    if (!loaded) {
        state.SkipWithError("spm_train failed");
        return;
    }
    const auto& store = *loaded;
    const auto text = passageOfWords(2000);
    const halvenmoor::PocketTtsVoiceData voice{pack::rampValues(4 * 1024, 0, 0.001F), 4, std::nullopt};
    constexpr auto english = halvenmoor::PocketTtsLanguage::english;
    const int position = synth::estimateVoiceCachePosition(voice);
    const int limit = synth::effectiveMaxTokensPerChunk(512, position);
    const auto chunks = synth::makeTextChunks(text, *store.constantsBundle->tokenizer, limit, std::min(limit, 50),
                                              position, english);

    const double conditioning = bareCallSeconds(*store.condPrefillModel, 20);
    const double perFrame = bareCallSeconds(*store.flowlmStepModel, 50) + bareCallSeconds(*store.flowDecoderModel, 50) +
                            bareCallSeconds(*store.mimiDecoderModel, 50);
    double outside = 0;
    double audio = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = synth::synthesize(&store, text, voice, 0.7F, 7, true, 512, english);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double modelSeconds =
            2.0 * static_cast<double>(chunks.size()) * conditioning + static_cast<double>(result.frameCount) * perFrame;
        total += seconds;
        outside += std::max(0.0, seconds - modelSeconds);
        audio += static_cast<double>(result.samples.size()) / 24000.0;
    }
    const auto words = std::count(text.begin(), text.end(), ' ');
    state.counters["words"] = static_cast<double>(words);
    state.counters["chunks"] = static_cast<double>(chunks.size());
    state.counters["audio_s_per_iteration"] = audio / static_cast<double>(state.iterations());
    state.counters["total_rtf"] = total / audio;
    state.counters["outside_models_rtf"] = outside / audio;
}
BENCHMARK(BM_WholeTextOutsideModels)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace pocket_tts_bench
