// LuxTTS work that is ours, beside what the reference tool or the models cost:
//
// - G2pWords: our lexicon G2P (normaliser included) over a 600-word passage against
//   `espeak-ng -q --ipa` reading the same passage in the same run (one process per iteration,
//   its start-up included). Counters: ours_words_per_s, espeak_words_per_s, ratio (ours over
//   espeak-ng).
// - OutsideModels: one text request through the manager with the tiny stage models of the tests;
//   the time of the same model calls made alone (one text encoder, four decoder steps, one
//   vocoder per pass) is taken off, so what remains is G2P, prompt decoding, mel features,
//   noise, solver updates, pause analysis and joins. Counter: outside_models_rtf, that time as a
//   fraction of the audio's duration.
//
// Needs Debian's espeak-ng and the generated lexicon beside the program (the build makes it).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "Halvenmoor/Tests/TTS/LuxTtsTinyModels.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2p.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsManager.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsModelStore.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsSynthesizer.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace luxtts_bench {

using Clock = std::chrono::steady_clock;

constexpr const char* passage =
    "The interview began late in the afternoon, when the light in the small office had turned amber and the "
    "traffic outside had thinned to a murmur. She described how the project started: three volunteers, a borrowed "
    "recorder and a list of neighbours who had lived on the street for more than 40 years. Each conversation "
    "lasted about an hour, sometimes longer, and every recording was transcribed twice before anyone compared the "
    "versions. Names were replaced by codes, places were checked against old maps, and the dates people remembered "
    "were matched with newspaper reports from 1987. ";

std::string passageText(int copies) {
    std::string text;
    for (int index = 0; index < copies; ++index) text += passage;
    return text;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_LuxTtsG2pWords(benchmark::State& state) {
    const auto text = passageText(6);
    const double words = static_cast<double>(platform::splitAtWhitespace(text).size());
    const halvenmoor::LuxTtsG2p g2p;
    double ours = 0, espeak = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(g2p.phonemize(text));
        ours += secondsSince(start);
        testsupport::CommandOptions options;
        options.standardInput = text;
        start = Clock::now();
        const auto result = testsupport::runCommand(testsupport::espeakCommand({"-q", "--ipa", "-v", "en-us", "--stdin"}), options);
        espeak += secondsSince(start);
        if (!result.succeeded()) state.SkipWithError("espeak-ng failed");
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_words_per_s"] = words * iterations / ours;
    state.counters["espeak_words_per_s"] = words * iterations / espeak;
    state.counters["ratio"] = espeak / ours;
}
BENCHMARK(BM_LuxTtsG2pWords)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LuxTtsOutsideModels(benchmark::State& state) {
    namespace tiny = halvenmoor::testing::luxtiny;
    testsupport::TemporaryDirectory folder;
    tiny::writeRepository(folder.path() / "luxtts", "gpu",
                          tiny::tokensText({"a", "b", "d", "e", "f", "h", "i", "k", "l", "m", "n", "o", "p", "s", "t",
                                            "u", "v", "w", "z", "æ", "ð", "ɐ", "ɑ", "ɔ", "ə", "ɚ", "ɛ", "ɜ", "ɪ", "ɹ",
                                            "ʃ", "ʊ", "ʌ", "θ", "ː", "ˈ", "ˌ", "ɾ", "ʒ", "ᵻ", "ŋ", "ɡ"}));
    std::vector<float> voice(48000);
    for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<float>(0.3 * std::sin(0.05 * i) * (0.7 + 0.3 * std::sin(0.0004 * i)));
    const auto prompt = folder.path() / "prompt.wav";
    testsupport::writeWav(prompt, voice, {24000, 1, testsupport::WavSampleFormat::pcm16});
    halvenmoor::LuxTtsManager manager(folder.path(), "gpu");
    manager.initialize();
    manager.englishG2p();

    // The model calls of one pass, made alone with zero inputs of the real shapes.
    halvenmoor::LuxTtsModelStore store(folder.path(), "gpu");
    store.loadIfNeeded();
    using halvenmoor::LuxTtsSynthesizer;
    using platform::MLMultiArrayDataType;
    const auto zeros = [](std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
        return platform::MLFeatureValue(LuxTtsSynthesizer::makeZeroedArray(std::move(shape), type));
    };
    const auto frames = zeros({1, 1024, 100}, MLMultiArrayDataType::float32);
    const auto modelCalls = [&](int bucket) {
        const auto start = Clock::now();
        LuxTtsSynthesizer::predict("TextEncoder", *store.textEncoder(),
                                   {{"tokens", zeros({1, 256}, MLMultiArrayDataType::int32)},
                                    {"padding_mask", zeros({1, 256}, MLMultiArrayDataType::float32)}});
        for (int step = 0; step < 4; ++step)
            LuxTtsSynthesizer::predict("FmDecoder", *store.fmDecoder(),
                                       {{"t", zeros({1}, MLMultiArrayDataType::float32)},
                                        {"x", frames},
                                        {"text_condition", frames},
                                        {"speech_condition", frames},
                                        {"guidance_scale", zeros({1}, MLMultiArrayDataType::float32)},
                                        {"padding_mask", zeros({1, 1024}, MLMultiArrayDataType::float32)}});
        LuxTtsSynthesizer::predict("Vocoder", *store.vocoder(bucket), {{"mel", zeros({1, 100, bucket}, MLMultiArrayDataType::float32)}});
        return secondsSince(start);
    };

    const std::string text = "She described how the project started, with three volunteers and a borrowed recorder.";
    double outside = 0, audio = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto result = manager.synthesize(text, prompt, "the light in the small office had turned amber", 1.0f, 42, 0);
        const double total = secondsSince(start);
        const int bucket = result.generatedFrames <= 282 ? 282 : 555;
        outside += std::max(0.0, total - modelCalls(bucket));
        audio += static_cast<double>(result.samples.size()) / result.sampleRate;
    }
    state.counters["outside_models_rtf"] = outside / audio;
}
BENCHMARK(BM_LuxTtsOutsideModels)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace luxtts_bench
