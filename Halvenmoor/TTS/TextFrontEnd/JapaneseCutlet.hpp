#pragma once
// Japanese text rules of the Kokoro Japanese front end: number readings in kana, text
// normalisation before segmentation, and the conversion of segmented words with hiragana
// readings into phoneme text. Pure functions over constant tables; safe from any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

namespace JapaneseCutlet {

using Digits = std::vector<std::string>;

/// One segmented word: its text, its reading in hiragana and its class (3 symbols, 6 words read
/// from `hira`; any other value: no usable reading).
struct Word {
    std::string surface;
    std::string hira;
    int charType = 0;
    bool operator==(const Word&) const = default;
};

/// One output piece; `space` puts one blank after it in the assembled text.
struct Token {
    std::string surface;
    bool space = false;
    bool operator==(const Token&) const = default;
};

/// Katakana (U+30A1 to U+30F6) mapped to hiragana; everything else unchanged.
std::string katakanaToHiragana(std::string_view text);
/// Words merged where the word list knows their joined surfaces, converted, and spaced.
std::vector<Token> tokens(const std::vector<Word>& words, const std::set<std::string, std::less<>>& dictionaryWords);
/// One word from several: surfaces and readings joined, the first word's class.
Word merge(const std::vector<Word>& words);
/// A word's phoneme text: ASCII unchanged, symbols through the table, class 6 from its reading.
std::string phonemes(const Word& word);
/// The phonemes of one kana in context; empty where a neighbour carries the sound.
std::string kanaPhoneme(std::optional<std::string_view> previous, std::string_view current,
                        std::optional<std::string_view> next);
/// The voiced partner of a kana (か to が), or nothing.
std::optional<std::string> voiced(std::string_view character);
/// Joins a glottal stop to its neighbour word unless punctuation or an opening quote separates them.
std::string adjustGlottalStopSpacing(std::string_view text);

/// Wave dashes before digits become から, phonetic-extension small katakana become full size,
/// compatibility forms are folded (NFKC), and each run of ASCII digits becomes a blank followed
/// by its kana reading.
std::string normalize(std::string_view text);
/// The kana reading of a text of ASCII digits; ten or more digits are read one by one.
std::string numberReading(std::string_view digits);
/// Readings with words separated by blanks.
std::string readNumber(const Digits& digits);
std::string readTens(const Digits& digits);
std::string readHundreds(const Digits& digits);
std::string readThousands(const Digits& digits, bool standalone);
std::string readLarge(const Digits& digits);
/// One scalar whose numeric type is decimal (ASCII, full-width and other scripts' digits).
bool isDecimalDigit(std::string_view character);

} // namespace JapaneseCutlet

/// Folds half-width katakana (with their voicing marks) to full width and turns a full-width
/// tilde before a digit into a wave dash.
std::string normalizeJapaneseWidthForms(std::string_view text);

} // namespace halvenmoor
