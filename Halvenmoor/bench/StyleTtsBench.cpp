// The StyleTTS2 and Morvane engines' own work, outside the model calls:
//
// - StyleTTS2Glue: one 128-token request at the real model widths (512 text channels, 640
//   duration channels, about 5 frames a token): the reference mel of a 5-second recording, the
//   sampler noise, durations from logits, the alignment, both expansions, the frame shifts and
//   the style blend. Counter fraction_of_real_time: that time over the audio's duration.
// - MorvaneChunk: one 401-token chunk of the micro variant (192 latent channels, 4 frames a
//   token) through tiny stand-in models, which do next to nothing, so the time is the engine's
//   own (the latent sampling, durations, fades) plus a small model share: an upper bound.
//   Counter fraction_of_real_time likewise.
// - Phonemizer: English text through the shared phonemizer with a lexicon holding most words and
//   a scripted word model for the rest. Counter words_per_s.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/TinyStyleTtsModels.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneModelStore.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneSynthesizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2GlueOps.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MelExtractor.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MultiArray.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2NoiseSource.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Phonemizer.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace style_tts_bench {

using BenchClock = std::chrono::steady_clock;
namespace Glue = halvenmoor::StyleTTS2GlueOps;

std::vector<float> benchSignal(std::size_t count, std::uint64_t seed) {
    halvenmoor::StyleTTS2NoiseSource source(seed);
    return source.nextGaussianArray(static_cast<int>(count));
}

void BM_StyleTTS2Glue(benchmark::State& state) {
    constexpr int tokens = 128, textChannels = 512, durationChannels = 640, logitsPerToken = 50;
    const auto extractor = halvenmoor::StyleTTS2MelExtractor::makeDefault();
    const auto reference = benchSignal(5 * 24000, 1);
    // Logits that sum to about 5 frames a token.
    std::vector<float> logits(static_cast<std::size_t>(tokens * logitsPerToken), -3.0f);
    for (int t = 0; t < tokens; ++t)
        for (int k = 0; k < 5; ++k) logits[static_cast<std::size_t>(t * logitsPerToken + k)] = 6.0f;
    const auto logitArray = halvenmoor::StyleTTS2MultiArray::makeFloat32(logits, {1, tokens, logitsPerToken});
    const auto textFeatures = benchSignal(static_cast<std::size_t>(textChannels * tokens), 2);
    const auto durationFeatures = benchSignal(static_cast<std::size_t>(tokens * durationChannels), 3);
    const auto style = benchSignal(256, 4);
    double seconds = 0, audioSeconds = 0;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const auto mel = extractor->compute(reference);
        const auto noise = halvenmoor::StyleTTS2SamplerNoise::draw(9);
        const auto blended = Glue::blendStyle(style, noise.initial, 0.3f, 0.7f);
        const auto durations = Glue::roundDurations(*logitArray);
        const auto alignment = Glue::buildAlignmentMatrix(durations);
        const int frames = alignment.totalFrames;
        auto en = Glue::matmulAligned(Glue::transposeLast2D(durationFeatures, tokens, durationChannels), durationChannels,
                                      tokens, alignment.matrix, frames);
        auto asr = Glue::matmulAligned(textFeatures, textChannels, tokens, alignment.matrix, frames);
        en = Glue::hifiganShift(en, durationChannels, frames);
        asr = Glue::hifiganShift(asr, textChannels, frames);
        seconds += std::chrono::duration<double>(BenchClock::now() - start).count();
        audioSeconds += frames * 300.0 / 24000.0;
        benchmark::DoNotOptimize(mel.mel.data());
        benchmark::DoNotOptimize(blended.s128.data());
        benchmark::DoNotOptimize(en.data());
        benchmark::DoNotOptimize(asr.data());
    }
    state.counters["fraction_of_real_time"] = seconds / audioSeconds;
}
BENCHMARK(BM_StyleTTS2Glue)->Unit(benchmark::kMillisecond);

void BM_MorvaneChunk(benchmark::State& state) {
    testsupport::TemporaryDirectory root;
    const auto folder = root / "morvane-v2-coreml" / "micro";
    halvenmoor::testing::writeTinyMorvaneModels(folder, 192, 3.5);
    auto store = std::make_shared<halvenmoor::MorvaneModelStore>(halvenmoor::MorvaneVariant::micro, root.path(),
                                                                 platform::MLComputeUnits::cpuOnly);
    store->loadIfNeeded();
    const halvenmoor::MorvaneSynthesizer synthesizer(store, halvenmoor::MorvaneVariant::micro);
    const auto ids = halvenmoor::intersperseBlanks(std::vector<std::int32_t>(200, 60));
    double seconds = 0, audioSeconds = 0;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const auto audio = synthesizer.synthesize(ids, 7, 0.667f, 1.0f);
        seconds += std::chrono::duration<double>(BenchClock::now() - start).count();
        audioSeconds += static_cast<double>(audio.size()) / 24000.0;
        benchmark::DoNotOptimize(audio.data());
    }
    state.counters["fraction_of_real_time"] = seconds / audioSeconds;
}
BENCHMARK(BM_MorvaneChunk)->Unit(benchmark::kMillisecond);

constexpr const char* phonemizerPassage =
    "She described how the project started: three volunteers, a borrowed recorder and a list of neighbours who had "
    "lived on the street for more than forty years. Each conversation lasted about an hour, sometimes longer, and "
    "every recording was transcribed twice before anyone compared the versions. Names were replaced by codes. ";

void BM_StyleTTS2Phonemizer(benchmark::State& state) {
    std::string text;
    for (int copy = 0; copy < 20; ++copy) text += phonemizerPassage;
    // Four words in five are in the lexicon; the rest reach the word model.
    auto lower = std::make_shared<halvenmoor::LexiconTokenMap>();
    int index = 0;
    for (const auto& token : halvenmoor::StyleTTS2Phonemizer::tokenize(text)) {
        const auto key = halvenmoor::StyleTTS2Phonemizer::lexiconKey(token);
        if (!key.empty() && !lower->contains(key) && index++ % 5 != 4) (*lower)[key] = {"h", "ə", "l", "O"};
    }
    const halvenmoor::StyleTTS2Phonemizer phonemizer(
        lower, nullptr, [](const std::string& word) { return std::optional<std::vector<std::string>>({"w", "ɜ", word}); });
    const auto words = platform::splitAtWhitespace(text).size();
    for (auto _ : state) benchmark::DoNotOptimize(phonemizer.phonemize(text));
    state.counters["words_per_s"] =
        benchmark::Counter(static_cast<double>(words) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StyleTTS2Phonemizer)->Unit(benchmark::kMillisecond);

} // namespace style_tts_bench
