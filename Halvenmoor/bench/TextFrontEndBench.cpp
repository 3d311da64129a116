// The synthesis text front ends beside the reference tools, on the same text in one run:
//
// - EnglishPhonemizer: our English phonemiser over a 1,500-word passage, with a lexicon made by
//   espeak-ng for four words in five and the tiny echo grapheme-to-phoneme model for the rest,
//   against `espeak-ng -q --ipa` reading the same passage (one process per iteration, which
//   includes its start-up). Counters: ours_words_per_s (our own work, the time inside the word
//   model's calls left out, as the tiny model says nothing of the real one's cost),
//   with_model_words_per_s, espeak_words_per_s and ratio (ours over espeak-ng).
// - SentencePiece: our tokenizer against `spm_encode` on the same lines with a unigram model
//   spm_train makes from the passage (spm_encode is one process per iteration, its model load
//   included). Counters: ours_lines_per_s, spm_lines_per_s and ratio.
//
// Both need Debian's espeak-ng and sentencepiece (scripts/setup installs them).

#include <benchmark/benchmark.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneEnglishPhonemizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"
#include "Halvenmoor/Tests/TTS/TinyG2PModels.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using BenchClock = std::chrono::steady_clock;

// The trailing space matters: it keeps the last word of one copy apart from the first of the next,
// and lets BM_SentencePiece find ". " after the last sentence as after the others.
constexpr const char* benchPassage =
    "The interview began late in the afternoon, when the light in the small office had turned amber and the "
    "traffic outside had thinned to a murmur. She described how the project started: three volunteers, a borrowed "
    "recorder and a list of neighbours who had lived on the street for more than forty years. Each conversation "
    "lasted about an hour, sometimes longer, and every recording was transcribed twice before anyone compared the "
    "versions. Names were replaced by codes, places were checked against old maps, and the dates people remembered "
    "were matched with newspaper reports. What surprised her most was how often two accounts of the same evening "
    "disagreed about small things, the colour of a car or the song playing on a radio, while agreeing completely "
    "about what mattered. Later the team wrote short summaries for the families, printed them on heavy paper and "
    "delivered them by hand, because several of the older residents had asked not to receive anything by email. ";

std::string benchText(int copies) {
    std::string text;
    for (int index = 0; index < copies; ++index) text += benchPassage;
    return text;
}

// Splits at whitespace alone, so punctuation stays with its word. The same count serves all three
// word rates, which keeps them comparable.
std::size_t wordCount(const std::string& text) { return platform::splitAtWhitespace(text).size(); }

// The set drops duplicates and fixes a sorted order, which the caller relies on to pair words with
// espeak-ng's output lines. Tokens of one character, punctuation or words such as "a", are left
// out and so get no lexicon entry.
std::vector<std::string> uniqueWords(const std::string& text) {
    std::set<std::string> words;
    for (const auto& token : halvenmoor::KokoroAneEnglishPhonemizer::tokenize(text))
        if (platform::characterCount(token) > 1) words.insert(halvenmoor::KokoroAneEnglishPhonemizer::lookupKey(token));
    return {words.begin(), words.end()};
}

// Serves twice: untimed, to make the lexicon, and timed, as the baseline. A failed run throws, so
// it can't pass for a fast one.
std::string espeakIpa(const std::string& text) {
    testsupport::CommandOptions options;
    options.standardInput = text;
    const auto result = testsupport::runCommand(testsupport::espeakCommand({"-q", "--ipa", "-v", "en-us", "--stdin"}), options);
    if (!result.succeeded()) throw std::runtime_error("espeak-ng failed: " + result.summary());
    return result.standardOutput;
}

void BM_EnglishPhonemizer(benchmark::State& state) {
    // G2PModel below is given no path, so its files go into a temporary home directory and must be
    // written before it is built. scopedHome is declared after home and thus destroyed first: the
    // old setting is back before the directory goes.
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome(home.path().string());
    const auto models = home.path() / ".cache" / "halvenmoor" / "Models" / "kokoro";
    // The echo model says each letter back; its vocabulary names the 26 letters.
    std::string vocabulary = R"({"grapheme_to_id": {)";
    std::string phonemes = R"("id_to_phoneme": {)";
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        // Ids run from 4 for "a" to 29 for "z", which stays below the vocabularySize of 32 given
        // to the decoder. The two maps must mirror each other: "b" adds "b": 5 to the first and
        // "5": "b" to the second.
        const auto id = std::to_string(letter - 'a' + 4);
        vocabulary += std::string(letter == 'a' ? "" : ",") + "\"" + letter + "\": " + id;
        phonemes += std::string(letter == 'a' ? "" : ",") + "\"" + id + "\": \"" + letter + "\"";
    }
    home.write(models / "g2p_vocab.json", vocabulary + "}, " + phonemes + "}}");
    halvenmoor::testing::writeTinyG2PEncoder(models / "G2PEncoder.mlmodelc");
    halvenmoor::testing::writeTinyG2PDecoder(models / "G2PDecoder.mlmodelc", {.vocabularySize = 32, .script = {}});

    const auto text = benchText(10);
    const auto words = uniqueWords(text);
    std::string wordLines;
    for (const auto& word : words) wordLines += word + "\n";
    // One word to a line, because the loop below matches by position: output line n is taken as
    // the pronunciation of words[n].
    std::istringstream ipaLines(espeakIpa(wordLines));
    halvenmoor::LexiconTokenMap lexicon;
    std::size_t index = 0;
    // Stops when either the lines or the words run out. The index advances in the loop header, so
    // the continue below still moves on to the next word.
    for (std::string line; std::getline(ipaLines, line) && index < words.size(); ++index) {
        // Skips indices 4, 9, 14 and so on.
        if (index % 5 == 4) continue; // left to the model
        std::vector<std::string> tokens;
        // Without the trim, whitespace around the line would become tokens of its own, as each
        // character makes one token.
        const std::string trimmed = platform::trimmingWhitespaceAndNewlines(line);
        for (const auto character : platform::characters(trimmed))
            tokens.emplace_back(character);
        lexicon[words[index]] = std::move(tokens);
    }

    halvenmoor::G2PModel model;
    // Shared with the lambda below, which adds the length of each model call to it. The lambda
    // holds model and modelTime by reference, so both must outlive the phonemizer.
    BenchClock::duration modelTime{};
    const halvenmoor::KokoroAneEnglishPhonemizer phonemizer(
        std::move(lexicon), {}, {}, {",", ".", ":"}, [&](const std::string& key) {
            const auto start = BenchClock::now();
            auto result = model.phonemize(key);
            modelTime += BenchClock::now() - start;
            return result;
        });
    const double count = static_cast<double>(wordCount(text));
    double ours = 0, withModel = 0, espeak = 0;
    for (auto _ : state) {
        // Reset for each pass, since the subtraction below concerns this pass alone.
        modelTime = {};
        const auto start = BenchClock::now();
        benchmark::DoNotOptimize(phonemizer.phonemize(text));
        const auto total = BenchClock::now() - start;
        const auto espeakStart = BenchClock::now();
        benchmark::DoNotOptimize(espeakIpa(text));
        const auto espeakTime = BenchClock::now() - espeakStart;
        // If phonemize takes 50 ms, 30 of them inside the model, ours grows by 20 ms and withModel
        // by 50 ms.
        ours += std::chrono::duration<double>(total - modelTime).count();
        withModel += std::chrono::duration<double>(total).count();
        espeak += std::chrono::duration<double>(espeakTime).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    // The times are sums over all passes, so the word count is multiplied by the passes too: 1,500
    // words in 5 passes taking 0.05 s together make 150,000 words per second.
    state.counters["ours_words_per_s"] = count * iterations / ours;
    state.counters["with_model_words_per_s"] = count * iterations / withModel;
    state.counters["espeak_words_per_s"] = count * iterations / espeak;
    // Both sides read the same words, so the ratio of the rates is the inverse ratio of the times;
    // above 1 means ours is faster.
    state.counters["ratio"] = espeak / ours;
}
// The pass count is fixed at 5 instead of being left to the library; each pass starts an espeak-ng
// process.
BENCHMARK(BM_EnglishPhonemizer)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same lines are the training corpus and the input of both encoders, and both load the
// bench.model trained here, so only the encoding differs. The training lies outside the timed
// loop.
void BM_SentencePiece(benchmark::State& state) {
    testsupport::TemporaryDirectory folder;
    // One line per sentence of the passage, many times over.
    std::vector<std::string> lines;
    std::string allLines;
    const std::string passage(benchPassage);
    // Six sentences times 50 copies give 300 lines.
    for (int copy = 0; copy < 50; ++copy) {
        std::size_t start = 0;
        while (start < passage.size()) {
            // find returns npos when no ". " is left, and min turns that into the passage's end.
            // The line keeps its full stop, and the step of 2 passes over the stop and the space.
            // With "One. Two. ", end is 3, the line "One." and the next start 5; then end is 8 and
            // start 10, the size, which ends the loop.
            const auto end = std::min(passage.find(". ", start), passage.size());
            lines.push_back(passage.substr(start, end - start + 1));
            allLines += lines.back() + "\n";
            start = end + 2;
        }
    }
    folder.write("corpus.txt", allLines);
    testsupport::CommandOptions inFolder;
    // The corpus and model prefix below are bare names, so this directory is what places both in
    // the temporary folder.
    inFolder.workingDirectory = folder.path();
    // With hard_vocab_limit off, 400 is an upper bound: a corpus this small may yield fewer pieces
    // without failing the training. The identity rule and the kept whitespace leave the text as
    // written.
    const auto trained = testsupport::runCommand({"spm_train", "--input=corpus.txt", "--model_prefix=bench", "--vocab_size=400",
                                                  "--model_type=unigram", "--byte_fallback=true", "--hard_vocab_limit=false",
                                                  "--normalization_rule_name=identity", "--remove_extra_whitespaces=false",
                                                  "--num_threads=1", "--minloglevel=2"},
                                                 inFolder);
    // Without a trained model there is nothing to load, so the benchmark reports the error and
    // returns before the tokenizer is built.
    if (!trained.succeeded()) {
        state.SkipWithError(("spm_train failed: " + trained.summary()).c_str());
        return;
    }
    const halvenmoor::SentencePieceTokenizer tokenizer(platform::readFileContents(folder / "bench.model"));
    // These options set no working directory, which is why spm_encode gets the model's full path.
    testsupport::CommandOptions encodeInput;
    encodeInput.standardInput = allLines;
    double ours = 0, spm = 0;
    for (auto _ : state) {
        const auto ourStart = BenchClock::now();
        // One call per line, timed as a whole over all lines, to match spm_encode, which gets them
        // all in one input.
        for (const auto& line : lines) benchmark::DoNotOptimize(tokenizer.encode(line));
        ours += std::chrono::duration<double>(BenchClock::now() - ourStart).count();
        const auto spmStart = BenchClock::now();
        const auto result = testsupport::runCommand({"spm_encode", "--model=" + (folder / "bench.model").string(), "--output_format=id"},
                                                    encodeInput);
        spm += std::chrono::duration<double>(BenchClock::now() - spmStart).count();
        benchmark::DoNotOptimize(result.standardOutput);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_lines_per_s"] = static_cast<double>(lines.size()) * iterations / ours;
    state.counters["spm_lines_per_s"] = static_cast<double>(lines.size()) * iterations / spm;
    state.counters["ratio"] = spm / ours;
}
BENCHMARK(BM_SentencePiece)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
