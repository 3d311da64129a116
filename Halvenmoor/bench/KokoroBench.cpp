// The Kokoro engine's own work around the stage models: front end, cutting, encoding, array
// repacking, joining pieces and the WAV image, per second of audio produced. The seven stages
// are the tiny stand-ins of the tests (three frames a token, 600 samples a frame, as the real
// models make), their prediction time is taken out through the result's stage timings, and what
// is left is reported as a fraction of real time (counter outside_fraction_of_realtime; 0.01
// means one second of engine work per hundred seconds of speech).
//
// Routes: English (2,000 words through the lexicon), Spanish (rules), French (lexicon words),
// Japanese (a dictionary compiled with Debian's mecab-dict-index; skipped without mecab-utils),
// Mandarin (Han text through the pinyin tables, the jieba HMM and g2pW for 行, 长 and 了; the
// tiny g2pW stand-in's predictions count as engine work, since the result's timings cover the
// seven stages only) and Mandarin pass-through (text without Han characters). Everything is read
// from a private cache; no network is used.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Halvenmoor/Audio/AudioWAV.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneManager.hpp"
#include "Halvenmoor/Tests/TTS/JapaneseDictionaryFixture.hpp"
#include "Halvenmoor/Tests/TTS/KokoroTinyStages.hpp"
#include "Halvenmoor/Tests/TTS/MandarinPinyinTables.hpp"
#include "Halvenmoor/Tests/TTS/TinyG2pwModel.hpp"
#include "Halvenmoor/Tests/TTS/TinyG2PModels.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace kokoro_bench {

namespace fs = std::filesystem;
using halvenmoor::KokoroAneManager;
using halvenmoor::KokoroAneVariant;

/// A private home whose synthesis cache holds every file the five routes read.
class KokoroBenchCache {
public:
    KokoroBenchCache() : home_(home.path().string()) {
        halvenmoor::testing::KokoroTinyStageOptions options;
        options.framesPerToken = 3;
        options.samplesPerFrame = 600;
        for (const auto* folder : {"ANE", "ANE-zh", "ANE-ja"}) {
            const auto repository = modelsRoot() / "kokoro-82m-coreml" / folder;
            halvenmoor::testing::writeKokoroTinyStages(repository, options);
            home.write(repository / "vocab.json", halvenmoor::testing::kokoroTinyVocabJson());
        }
        const auto pack = halvenmoor::testing::kokoroTinyVoicePack();
        home.write(modelsRoot() / "kokoro-82m-coreml" / "ANE" / "af_heart.bin", pack);
        for (const auto* voice : {"ef_dora.bin", "ff_siwis.bin"}) home.write(modelsRoot() / "kokoro-82m-coreml" / "ANE" / voice, pack);
        home.write(modelsRoot() / "kokoro-82m-coreml" / "ANE-zh" / "voices" / "zf_001.bin", pack);
        writeMandarinFrontEnd(modelsRoot() / "kokoro-82m-coreml" / "ANE-zh");
        home.write(modelsRoot() / "kokoro-82m-coreml" / "ANE-ja" / "voices" / "jf_alpha.bin", pack);

        const auto shared = modelsRoot() / "kokoro";
        halvenmoor::testing::writeTinyG2PEncoder(shared / "G2PEncoder.mlmodelc");
        halvenmoor::testing::writeTinyG2PDecoder(shared / "G2PDecoder.mlmodelc", {});
        home.write(shared / "g2p_vocab.json", R"({"grapheme_to_id": {"a": 4}, "id_to_phoneme": {"4": "a"}})");
        home.write(shared / "us_lexicon_cache.json",
                   R"({"lower": {"the": ["ð", "ə"], "interview": ["ˈ", "ɪ", "n", "t", "ə", "ɹ", "v", "j", "u"],
                                 "started": ["s", "t", "ˈ", "ɑ", "ɹ", "t", "ɪ", "d"], "late": ["l", "ˈ", "e", "ɪ", "t"],
                                 "in": ["ɪ", "n"], "afternoon": ["ˌ", "æ", "f", "t", "ə", "ɹ", "n", "ˈ", "u", "n"]},
                       "caseSensitive": {}})");
        home.write(shared / "fr_lexicon_cache.json",
                   R"({"lower": {"le": ["l", "ə"], "projet": ["p", "ʁ", "ɔ", "ʒ", "ɛ"], "a": ["a"],
                                 "commencé": ["k", "ɔ", "m", "ɑ̃", "s", "e"], "tard": ["t", "a", "ʁ"]}})");
        home.write(shared / "es_lexicon_cache.json", R"({"lower": {}})");
        halvenmoor::testing::writeTinyMultilingualEncoder(shared / "MultilingualG2PEncoder.mlmodelc");
        halvenmoor::testing::writeTinyMultilingualDecoder(shared / "MultilingualG2PDecoder.mlmodelc", {});

        testsupport::TemporaryDirectory dictionary;
        if (fs::exists(halvenmoor::testing::japaneseDictIndex) &&
            halvenmoor::testing::compileJapaneseFixture(dictionary, "に行く\n"))
            fs::copy(dictionary / "dic", modelsRoot() / "kokoro-82m-coreml" / "ANE-ja" / "g2p", fs::copy_options::recursive);
    }

    /// The pinyin tables of the Mandarin sentence, empty jieba tables (every character scored
    /// alike), the g2pW stand-in with its texts, and a vocabulary that knows the bopomofo symbols.
    void writeMandarinFrontEnd(const fs::path& repository) {
        using halvenmoor::testing::mandarinPhrasesTable;
        using halvenmoor::testing::mandarinSinglesTable;
        home.write(repository / "vocab.json", halvenmoor::testing::mandarinTinyVocabJson());
        home.write(repository / "g2p" / "pinyin_single.bin",
                   mandarinSinglesTable({{"访", {"fǎng"}}, {"谈", {"tán"}}, {"在", {"zài"}}, {"下", {"xià"}},
                                         {"午", {"wǔ"}}, {"晚", {"wǎn"}}, {"些", {"xiē"}}, {"时", {"shí"}},
                                         {"候", {"hòu"}}, {"开", {"kāi"}}, {"始", {"shǐ"}}, {"银", {"yín"}},
                                         {"行", {"xíng", "háng"}}, {"长", {"cháng", "zhǎng"}}, {"来", {"lái"}},
                                         {"了", {"le", "liǎo"}}}));
        home.write(repository / "g2p" / "pinyin_phrases.bin",
                   mandarinPhrasesTable({{"访谈", {"fǎng", "tán"}}, {"下午", {"xià", "wǔ"}}, {"时候", {"shí", "hou"}},
                                         {"开始", {"kāi", "shǐ"}}, {"银行", {"yín", "háng"}}}));
        home.write(repository / "g2p" / "jieba_hmm_start.bin", std::string(16, '\0'));
        home.write(repository / "g2p" / "jieba_hmm_trans.bin", std::string(64, '\0'));
        home.write(repository / "g2p" / "jieba_hmm_emit.bin", "");
        halvenmoor::testing::TinyG2pwModel().write(repository / "g2pw");
        home.write(repository / "g2pw" / "vocab.txt", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n行\n长\n了\n");
        home.write(repository / "g2pw" / "POLYPHONIC_CHARS.txt", "行 ㄒㄧㄥˊ\n行 ㄏㄤˊ\n长 ㄔㄤˊ\n长 ㄓㄤˇ\n了 ㄌㄜ˙\n了 ㄌㄧㄠˇ\n");
    }

    fs::path modelsRoot() const { return home.path() / ".cache" / "halvenmoor" / "Models"; }
    bool hasJapaneseDictionary() const { return fs::exists(modelsRoot() / "kokoro-82m-coreml" / "ANE-ja" / "g2p" / "sys.dic"); }

    testsupport::TemporaryDirectory home;

private:
    testsupport::ScopedHome home_;
};

KokoroBenchCache& benchCache() {
    static KokoroBenchCache cache;
    return cache;
}

std::string repeatedWords(const std::string& sentence, int words, int wordsPerSentence) {
    std::string text;
    for (int count = 0; count < words; count += wordsPerSentence) text += sentence;
    return text;
}

void runRoute(benchmark::State& state, KokoroAneVariant variant, const std::string& text) {
    auto& cache = benchCache();
    KokoroAneManager manager(variant, std::nullopt, cache.modelsRoot(), halvenmoor::KokoroAneComputeUnits::cpuOnly());
    manager.initialize();
    double outsideSeconds = 0;
    double audioSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = manager.synthesizeDetailed(text);
        const auto wav = halvenmoor::AudioWAV::data(result.samples, result.sampleRate, false);
        benchmark::DoNotOptimize(wav.data());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outsideSeconds += wall - result.timings.totalMs() / 1000.0;
        audioSeconds += result.durationSeconds();
    }
    state.counters["audio_seconds_per_run"] = audioSeconds / static_cast<double>(state.iterations());
    state.counters["outside_fraction_of_realtime"] = audioSeconds > 0 ? outsideSeconds / audioSeconds : 0;
}

void BM_KokoroEnglish(benchmark::State& state) {
    runRoute(state, KokoroAneVariant::english,
             repeatedWords("The interview started late in the afternoon, the interview started late. ", 2000, 10));
}
BENCHMARK(BM_KokoroEnglish)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KokoroSpanish(benchmark::State& state) {
    runRoute(state, KokoroAneVariant::spanish,
             repeatedWords("La entrevista empezó tarde, cuando la luz se había vuelto dorada. ", 500, 11));
}
BENCHMARK(BM_KokoroSpanish)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KokoroFrench(benchmark::State& state) {
    runRoute(state, KokoroAneVariant::french, repeatedWords("Le projet a commencé tard. ", 500, 5));
}
BENCHMARK(BM_KokoroFrench)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KokoroJapanese(benchmark::State& state) {
    if (!benchCache().hasJapaneseDictionary()) {
        state.SkipWithError("mecab-utils is not installed");
        return;
    }
    runRoute(state, KokoroAneVariant::japanese, repeatedWords("学校に行く。", 500, 3));
}
BENCHMARK(BM_KokoroJapanese)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KokoroMandarin(benchmark::State& state) {
    runRoute(state, KokoroAneVariant::mandarin, repeatedWords("访谈在下午晚些时候开始，银行行长来了。", 500, 8));
}
BENCHMARK(BM_KokoroMandarin)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KokoroMandarinPassThrough(benchmark::State& state) {
    runRoute(state, KokoroAneVariant::mandarin, repeatedWords("ni hao, shi jie. ", 500, 4));
}
BENCHMARK(BM_KokoroMandarinPassThrough)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace kokoro_bench
