/*
 * Prepares Japanese text for segmentation by writing digit runs as kana and folding character
 * forms. normalize replaces range signs and small katakana extensions, applies NFKC, and hands
 * each digit run to numberReading. That function picks a reader by the number of digits, and the
 * larger readers split their digits and call the smaller ones. The readers join words with spaces,
 * which numberReading removes at the end. normalizeJapaneseWidthForms is a narrower fold that
 * touches only half-width forms and the full-width tilde before a digit.
 */
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseCutlet.hpp"

#include <algorithm>
#include <unordered_map>

#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace JapaneseCutlet {

namespace {

// Besides the digits and units, the table holds the hundreds whose sound changes; readHundreds
// finds them by adding "00" to the digit, as in 300.
const std::unordered_map<std::string, std::string>& jaNumberReadings() {
    static const std::unordered_map<std::string, std::string> table{
        {"0", "ゼロ"}, {"1", "いち"}, {"2", "に"}, {"3", "さん"}, {"4", "よん"}, {"5", "ご"}, {"6", "ろく"},
        {"7", "なな"}, {"8", "はち"}, {"9", "きゅう"}, {"10", "じゅう"}, {"100", "ひゃく"}, {"1000", "せん"},
        {"10000", "まん"}, {"100000000", "おく"}, {"300", "さんびゃく"}, {"600", "ろっぴゃく"},
        {"800", "はっぴゃく"}, {"3000", "さんぜん"}, {"8000", "はっせん"}, {"01000", "いっせん"}};
    return table;
}

std::string jaReading(const std::string& key) {
    const auto found = jaNumberReadings().find(key);
    return found == jaNumberReadings().end() ? std::string() : found->second;
}

std::string jaJoinWords(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        // Skipping empty parts lets the readers pass on the empty reading of a zero group without
        // leaving double spaces.
        if (word.empty()) continue;
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

bool jaAllZero(const Digits& digits) {
    return std::all_of(digits.begin(), digits.end(), [](const std::string& d) { return d == "0"; });
}

Digits jaSlice(const Digits& digits, std::size_t from, std::size_t to) {
    return Digits(digits.begin() + static_cast<std::ptrdiff_t>(from), digits.begin() + static_cast<std::ptrdiff_t>(to));
}

// NFKC leaves these small letters as they are, and they lie outside the range that
// katakanaToHiragana shifts, so they are replaced by their full-size forms here.
const std::unordered_map<char32_t, char32_t>& jaKatakanaExtensions() {
    static const std::unordered_map<char32_t, char32_t> table{
        {U'\u31F0', U'ク'}, {U'\u31F1', U'シ'}, {U'\u31F2', U'ス'}, {U'\u31F3', U'ト'},
        {U'\u31F4', U'ヌ'}, {U'\u31F5', U'ハ'}, {U'\u31F6', U'ヒ'}, {U'\u31F7', U'フ'},
        {U'\u31F8', U'ヘ'}, {U'\u31F9', U'ホ'}, {U'\u31FA', U'ム'}, {U'\u31FB', U'ラ'},
        {U'\u31FC', U'リ'}, {U'\u31FD', U'ル'}, {U'\u31FE', U'レ'}, {U'\u31FF', U'ロ'}};
    return table;
}

bool jaIsDecimalScalar(char32_t scalar) { return platform::generalCategory(scalar) == platform::GeneralCategory::Nd; }

} // namespace

// True for one scalar of category Nd, which includes full-width digits. normalize needs that,
// because it asks before NFKC has turned them into ASCII.
bool isDecimalDigit(std::string_view character) {
    const auto list = platform::scalars(character);
    return list.size() == 1 && jaIsDecimalScalar(list[0]);
}

// Needs exactly two digits. A leading zero is allowed, so 05 reads ご, which readThousands uses for
// 2005; 42 reads よん じゅう に.
std::string readTens(const Digits& d) {
    if (d[0] == "0") return jaReading(d[1]);
    if (d[0] == "1" && d[1] == "0") return "じゅう";
    if (d[0] == "1") return jaJoinWords({"じゅう", jaReading(d[1])});
    if (d[1] == "0") return jaJoinWords({jaReading(d[0]), "じゅう"});
    return jaJoinWords({jaReading(d[0]), "じゅう", jaReading(d[1])});
}

// Needs three digits with the first not zero, which the callers ensure by removing leading zeros
// or testing the digit. 305 gives さんびゃく ご, and 300 stops after the hundreds word.
std::string readHundreds(const Digits& d) {
    std::vector<std::string> words;
    if (d[0] == "1") words.push_back("ひゃく");
    else if (d[0] == "3" || d[0] == "6" || d[0] == "8") words.push_back(jaReading(d[0] + "00"));
    else words.insert(words.end(), {jaReading(d[0]), "ひゃく"});
    if (d[1] == "0" && d[2] == "0") {
    } else if (d[1] == "0") {
        words.push_back(jaReading(d[2]));
    } else {
        words.push_back(readTens({d[1], d[2]}));
    }
    return jaJoinWords(words);
}

// Takes up to four digits, with leading zeros allowed, and gives empty text for all zeros so that
// a zero group stays silent. standalone chooses the word for a leading 1: 1000 by itself is せん,
// but inside a larger number it is いっせん.
std::string readThousands(const Digits& digits, bool standalone) {
    if (jaAllZero(digits)) return std::string();
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == "0") ++first;
    const Digits d = jaSlice(digits, first, digits.size());
    // Once the zeros are gone, a shorter number goes to the matching reader: 0305 is read as 305.
    if (d.size() == 3) return readHundreds(d);
    if (d.size() == 2) return readTens(d);
    if (d.size() == 1) return jaReading(d[0]);
    std::vector<std::string> words;
    if (d[0] == "1") words.push_back(standalone ? "せん" : "いっせん");
    else if (d[0] == "3") words.push_back("さんぜん");
    else if (d[0] == "8") words.push_back("はっせん");
    else words.insert(words.end(), {jaReading(d[0]), "せん"});
    if (d[1] == "0" && d[2] == "0" && d[3] == "0") {
    } else if (d[1] == "0") {
        words.push_back(readTens({d[2], d[3]}));
    } else {
        words.push_back(readHundreds({d[1], d[2], d[3]}));
    }
    return jaJoinWords(words);
}

// Handles five to nine digits by splitting off the last four. 123456 becomes 12 and 3456: じゅう に
// まん, then さんぜん よん ひゃく ご じゅう ろく. Fewer than five digits would leave no head to read.
std::string readLarge(const Digits& digits) {
    const std::size_t n = digits.size();
    const Digits head = jaSlice(digits, 0, n - 4);
    const Digits tail = jaSlice(digits, n - 4, n);
    std::vector<std::string> words;
    switch (head.size()) {
    case 1: words.insert(words.end(), {jaReading(head[0]), "まん"}); break;
    case 2: words.insert(words.end(), {readTens(head), "まん"}); break;
    case 3: words.insert(words.end(), {readHundreds(head), "まん"}); break;
    case 4: words.insert(words.end(), {readThousands(head, false), "まん"}); break;
    // Nine digits leave a head of five: one digit for おく and four for まん. まん is left out when
    // those four are zero, so 100000000 reads いち おく.
    default: {
        const Digits rest = jaSlice(head, 1, head.size());
        words.insert(words.end(), {jaReading(head[0]), "おく", readThousands(rest, false)});
        if (!jaAllZero(rest)) words.push_back("まん");
        break;
    }
    }
    words.push_back(readThousands(tail, false));
    return jaJoinWords(words);
}

std::string readNumber(const Digits& digits) {
    switch (digits.size()) {
    case 0: return std::string();
    case 1: return jaReading(digits[0]);
    case 2: return readTens(digits);
    case 3: return readHundreds(digits);
    case 4: return readThousands(digits, true);
    default: return readLarge(digits);
    }
}

std::string numberReading(std::string_view text) {
    if (text.empty()) return std::string();
    Digits digits;
    for (const auto ch : platform::characters(text)) digits.emplace_back(ch);
    // Ten or more digits are read one by one, since readLarge has room for only one おく digit. The
    // count is taken before leading zeros are removed, so zeros at the front of a long run are
    // spoken too. In shorter runs they are dropped, and 007 reads なな, but a lone 0 keeps its
    // reading.
    if (digits.size() >= 10) {
        std::string out;
        for (const auto& d : digits) out += jaReading(d);
        return out;
    }
    while (digits.size() > 1 && digits.front() == "0") digits.erase(digits.begin());
    std::string reading = readNumber(digits);
    std::erase(reading, ' ');
    return reading;
}

std::string normalize(std::string_view text) {
    const auto chars = platform::characters(text);
    std::string passed;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view c = chars[i];
        // A wave dash before a digit is read as から. This must happen before NFKC, which would turn
        // the full-width form into an ASCII tilde.
        if ((c == "〜" || c == "～") && i + 1 < chars.size() && isDecimalDigit(chars[i + 1])) {
            passed += "から";
            continue;
        }
        const auto list = platform::scalars(c);
        if (list.size() == 1) {
            if (const auto found = jaKatakanaExtensions().find(list[0]); found != jaKatakanaExtensions().end()) {
                platform::appendUtf8(passed, found->second);
                continue;
            }
        }
        passed += c;
    }
    const std::string folded = platform::normalized(passed, platform::NormalizationForm::nfkc);
    std::string out;
    std::string run;
    const auto flush = [&] {
        if (run.empty()) return;
        out += ' ';
        out += numberReading(run);
        run.clear();
    };
    for (const auto c : platform::characters(folded)) {
        // Full-width digits have become ASCII by now, so this test finds them as well. Each run is
        // written with a space in front: 3〜5 ends up as " さんから ご".
        if (c.size() == 1 && c[0] >= '0' && c[0] <= '9') {
            run += c;
            continue;
        }
        flush();
        out += c;
    }
    // Writes a number that ends the text, which no later character would flush.
    flush();
    return out;
}

} // namespace JapaneseCutlet

std::string normalizeJapaneseWidthForms(std::string_view text) {
    const auto list = platform::scalars(text);
    std::string out;
    std::string pending;
    const auto flush = [&] {
        if (pending.empty()) return;
        out += platform::normalized(pending, platform::NormalizationForm::nfkc);
        pending.clear();
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char32_t scalar = list[i];
        if (scalar >= 0xFF61 && scalar <= 0xFF9F) {
            // Half-width forms are collected and folded as a run, so that a separate voicing mark
            // joins its kana: ｶﾞ becomes ガ. Folded one at a time, the mark would stay apart.
            platform::appendUtf8(pending, scalar);
            continue;
        }
        // The pending run must be written before the current scalar to keep the text in order.
        flush();
        if (scalar == 0xFF5E && i + 1 < list.size() &&
            platform::generalCategory(list[i + 1]) == platform::GeneralCategory::Nd) {
            platform::appendUtf8(out, U'\u301C');
        } else {
            platform::appendUtf8(out, scalar);
        }
    }
    flush();
    return out;
}

} // namespace halvenmoor
