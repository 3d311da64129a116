/*
 * Converts Japanese text to phoneme text by normalising it, segmenting it with a dictionary
 * tokenizer, choosing a reading for each word, and letting the cutlet rules turn the readings into
 * spaced phonemes. The result then gets single blanks, guillemets for parentheses, and adjusted
 * glottal stops, in that order. `JapaneseG2P` owns the tokenizer and the word list that steers
 * merging, and reports empty input or output as an error, while the inner function returns an
 * empty string for empty text.
 */
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseG2P.hpp"

#include <stdexcept>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseCutlet.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

std::set<std::string, std::less<>> readJapaneseWordList(const std::filesystem::path& path) {
    const std::string text = platform::readFileContents(path);
    if (!platform::isWellFormedUtf8(text))
        throw std::runtime_error("The file \"" + path.filename().string() + "\" is not valid UTF-8 text.");
    std::set<std::string, std::less<>> words;
    std::string line;
    const auto flush = [&] {
        const std::string trimmed = platform::trimmingHorizontalWhitespace(line);
        if (!trimmed.empty()) words.insert(trimmed);
        line.clear();
    };
    const auto list = platform::scalars(text);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char32_t c = list[i];
        // Unicode line and paragraph separators and NEL end a line too; blank lines are dropped by
        // `flush`.
        if (c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            if (c == U'\r' && i + 1 < list.size() && list[i + 1] == U'\n') ++i;
            flush();
        } else {
            platform::appendUtf8(line, c);
        }
    }
    // Stores a last line that has no line break after it.
    flush();
    return words;
}

} // namespace

std::string JapaneseCutlet::phonemize(std::string_view text, const JapaneseTokenizer& tokenizer,
                                      const std::set<std::string, std::less<>>& dictionaryWords) {
    if (text.empty()) return std::string();
    const std::string normalized = normalize(text);
    std::vector<Word> words;
    for (const auto& word : tokenizer.tokenize(normalized)) {
        // The pronunciation is preferred, then the kana spelling; the surface is the last resort.
        const std::string& reading = !word.pron.empty() ? word.pron : !word.kana.empty() ? word.kana : word.surface;
        // Class 6 makes the word be read from its kana: known words get it whatever their own
        // class, as do unknown words of class 7. An unknown word of class 3 stays 3 and goes
        // through the symbol table.
        words.push_back(Word{word.surface, katakanaToHiragana(reading),
                             !word.isUnknown || word.charType == 7 ? 6 : word.charType});
    }
    std::string joined;
    for (const auto& token : tokens(words, dictionaryWords)) {
        joined += token.surface;
        if (token.space) joined += ' ';
    }
    // Keeps only the non-empty stretches between blanks, so " a  b " becomes "a b". After the last
    // stretch `start` passes the size and the loop ends.
    std::string collapsed;
    std::size_t start = 0;
    while (start <= joined.size()) {
        const std::size_t end = std::min(joined.find(' ', start), joined.size());
        if (end > start) {
            if (!collapsed.empty()) collapsed += ' ';
            collapsed.append(joined, start, end - start);
        }
        start = end + 1;
    }
    std::string bracketed;
    // Going byte by byte cannot split a character, since ASCII bytes do not occur inside
    // multi-byte UTF-8 sequences.
    for (const char c : collapsed) {
        if (c == '(') bracketed += "«";
        else if (c == ')') bracketed += "»";
        else bracketed += c;
    }
    return adjustGlottalStopSpacing(bracketed);
}

JapaneseG2P::JapaneseG2P(const std::filesystem::path& directory)
    : tokenizer_(std::make_shared<const JapaneseMecabDictionary>(directory)),
      dictionaryWords_(readJapaneseWordList(directory / "ja_words.txt")) {}

std::string JapaneseG2P::phonemize(std::string_view text) const {
    const std::string trimmed = platform::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) throw KokoroAneError::inputProcessingFailed("Japanese G2P received empty text.");
    std::string result = JapaneseCutlet::phonemize(trimmed, tokenizer_, dictionaryWords_);
    // Text can be non-empty and still yield no phonemes; the message quotes it as given, before
    // trimming.
    if (result.empty())
        throw KokoroAneError::inputProcessingFailed("Japanese G2P produced no phonemes for '" + std::string(text) + "'.");
    return result;
}

} // namespace halvenmoor
