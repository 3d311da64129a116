// The French, Spanish and Japanese synthesis front ends beside the reference tools, on the same
// text in one run:
//
// - JapaneseTokenizer: our lattice tokenizer over about 1 MB of Japanese text with Debian's ipadic,
//   line by line, against `mecab -Owakati` with the same dictionary reading the same text (one
//   process per iteration, dictionary load included). Counters: ours_chars_per_s,
//   mecab_chars_per_s and ratio (ours over mecab).
// - FrenchG2P / SpanishG2P: our phonemisers over a passage against `espeak-ng -q --ipa -v fr` /
//   `-v es`. The French fallback spells the word back, so only our own rule work is timed.
//   Counters: ours_words_per_s, espeak_words_per_s and ratio (ours over espeak-ng).
//
// They need Debian's mecab, mecab-ipadic-utf8 and espeak-ng (scripts/setup installs them).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/FrenchG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseTokenizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SpanishG2P.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "TestSupport/RunCommand.hpp"

namespace multilingual_front_end_bench {

using Clock = std::chrono::steady_clock;

const std::filesystem::path ipadic = "/var/lib/mecab/dic/ipadic-utf8";

// Every sentence, the last included, ends in a newline. The line splitting in BM_JapaneseTokenizer
// depends on that final one.
constexpr const char* japanesePassage =
    "今日は朝から雨が降っていたので、私たちは駅の近くの喫茶店で話を聞くことにしました。\n"
    "彼女は三十年前にこの町に引っ越してきて、それからずっと同じ通りに住んでいると言いました。\n"
    "録音は二回に分けて行い、名前や地名はすべて記号に置き換えてから文字に起こしました。\n";

// The trailing space keeps the last word of one copy apart from the first word of the next when
// repeated() joins them.
constexpr const char* frenchPassage =
    "L'entretien a commencé tard dans l'après-midi, quand la lumière du petit bureau était devenue dorée. "
    "Elle a raconté comment le projet avait débuté : trois bénévoles, un enregistreur emprunté et une liste "
    "de voisins qui vivaient dans la rue depuis plus de quarante ans. Chaque conversation durait environ une "
    "heure, parfois davantage, et chaque enregistrement était transcrit deux fois avant toute comparaison. ";

constexpr const char* spanishPassage =
    "La entrevista empezó tarde, cuando la luz de la pequeña oficina se había vuelto dorada. Ella contó cómo "
    "comenzó el proyecto: tres voluntarios, una grabadora prestada y una lista de vecinos que vivían en la calle "
    "desde hacía más de cuarenta años. Cada conversación duraba una hora, a veces más, y cada grabación se "
    "transcribía dos veces antes de comparar las versiones. ";

// Appends whole copies until the size is reached, so the text never stops inside a word or a UTF-8
// sequence and may overshoot: a 300-byte passage with a minimum of 1000 gives 1200 bytes. The
// passage must not be empty, or a minimum above zero would never be reached.
std::string repeated(const char* passage, std::size_t minimumBytes) {
    std::string text;
    while (text.size() < minimumBytes) text += passage;
    return text;
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Feeds the input to the command's standard input and returns what it printed. A failed run
// throws, so its time never enters a rate.
std::string runReference(const std::vector<std::string>& command, const std::string& input) {
    testsupport::CommandOptions options;
    options.standardInput = input;
    const auto result = testsupport::runCommand(command, options);
    if (!result.succeeded()) throw std::runtime_error(command.front() + " failed: " + result.summary());
    return result.standardOutput;
}

void BM_JapaneseTokenizer(benchmark::State& state) {
    if (!std::filesystem::exists(ipadic / "sys.dic")) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed to keep the dictionary from being opened.
        state.SkipWithError("mecab-ipadic-utf8 is not installed");
        return;
    }
    // Built before the loop, so constructing the tokenizer is not part of our time.
    const halvenmoor::JapaneseTokenizer tokenizer(std::make_shared<const halvenmoor::JapaneseMecabDictionary>(ipadic));
    const std::string text = repeated(japanesePassage, 1 << 20);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // The text ends in a newline, so find always succeeds. Without it, end would be npos, end
        // + 1 would wrap to 0 and the loop would start over without end.
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const double characters = static_cast<double>(platform::characterCount(text));
    double ours = 0, mecab = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& line : lines) benchmark::DoNotOptimize(tokenizer.tokenize(line));
        ours += seconds(Clock::now() - start);
        // A fresh start time, so that mecab's share does not include our pass over the lines.
        const auto mecabStart = Clock::now();
        benchmark::DoNotOptimize(runReference({"mecab", "-Owakati", "-d", ipadic.string()}, text));
        mecab += seconds(Clock::now() - mecabStart);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_chars_per_s"] = characters * iterations / ours;
    state.counters["mecab_chars_per_s"] = characters * iterations / mecab;
    // Both rates share the same character count and iterations, which cancel out, leaving the
    // times inverted: 2 s for ours and 3 s for mecab give 1.5, and above 1 means ours is faster.
    state.counters["ratio"] = mecab / ours;
}
// The time the library reports per iteration covers both programs, so only the counters tell them
// apart. The fixed count replaces the library's own search for one.
BENCHMARK(BM_JapaneseTokenizer)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each iteration passes the whole text once to the callable and once to a new espeak-ng process.
// The callable must be ready to run, since any set-up inside it would count as our time.
template <class Phonemize>
void compareWithEspeak(benchmark::State& state, const std::string& text, const std::string& voice, Phonemize phonemize) {
    // Words are whitespace-separated pieces, so the free-standing colon in the French passage
    // counts as one. Both rates use the same number, which leaves the ratio unaffected.
    const double words = static_cast<double>(platform::splitAtWhitespace(text).size());
    double ours = 0, espeak = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(phonemize(text));
        ours += seconds(Clock::now() - start);
        const auto espeakStart = Clock::now();
        benchmark::DoNotOptimize(runReference(testsupport::espeakCommand({"-q", "--ipa", "-v", voice, "--stdin"}), text));
        espeak += seconds(Clock::now() - espeakStart);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_words_per_s"] = words * iterations / ours;
    state.counters["espeak_words_per_s"] = words * iterations / espeak;
    state.counters["ratio"] = espeak / ours;
}

void BM_FrenchG2P(benchmark::State& state) {
    // One instance with an empty lexicon serves all iterations. The lambda below may hold it by
    // reference because compareWithEspeak finishes before it goes out of scope.
    halvenmoor::FrenchG2P g2p(halvenmoor::KokoroAneLexicon{}, [](const std::string& word) { return word; });
    const std::string text = repeated(frenchPassage, 20000);
    compareWithEspeak(state, text, "fr", [&](const std::string& input) { return g2p.phonemize(input); });
}
BENCHMARK(BM_FrenchG2P)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SpanishG2P(benchmark::State& state) {
    const std::string text = repeated(spanishPassage, 20000);
    compareWithEspeak(state, text, "es", [](const std::string& input) {
        return halvenmoor::SpanishG2P::phonemize(input, {}, {});
    });
}
BENCHMARK(BM_SpanishG2P)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace multilingual_front_end_bench
