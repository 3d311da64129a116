/*
 * Turns the content of a say-as element into English words according to its interpret-as value.
 * interpret trims and lowercases that value and picks one reading. The readings share helpers that
 * pick digits out of the text, parse them as 64-bit integers and spell them through one formatter.
 * A cardinal, date, time or fraction reading that cannot make sense of the text gives nullopt, and
 * interpret then falls back to the trimmed content.
 */
#include "Halvenmoor/TTS/TextFrontEnd/SayAsInterpreter.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "Platform/Text/NumberSpellOut.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

constexpr std::array<const char*, 10> sayAsDigitNames = {"zero", "one", "two", "three", "four",
                                                         "five", "six", "seven", "eight", "nine"};
// The empty entry at index 0 lets a month number be used as the index; monthName checks the range
// 1 to 12 first.
constexpr std::array<const char*, 13> sayAsMonthNames = {"", "January", "February", "March", "April", "May", "June",
                                                         "July", "August", "September", "October", "November", "December"};
// Also indexed by the number itself, and ordinalWords uses it for 1 to 19 only.
constexpr std::array<const char*, 20> sayAsOrdinalTable = {
    "", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
    "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth",
    "nineteenth"};

// One formatter for all readings, built on first use. The locale is fixed because
// ordinalFromCardinal looks for English endings in its words.
const platform::SpellOutFormatter& spellOutFormatter() {
    static const platform::SpellOutFormatter formatter("en_US_POSIX");
    return formatter;
}

bool isSayAsBlank(char32_t scalar) { return platform::isHorizontalWhitespaceScalar(scalar); }

// Trimmed of Zs and tab only: line breaks stay.
std::string trimSayAsBlanks(std::string_view text) {
    const auto scalars = platform::scalars(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isSayAsBlank(scalars[begin])) ++begin;
    while (end > begin && isSayAsBlank(scalars[end - 1])) --end;
    return platform::utf8FromScalars(std::vector<char32_t>(scalars.begin() + static_cast<std::ptrdiff_t>(begin),
                                                           scalars.begin() + static_cast<std::ptrdiff_t>(end)));
}

bool isNumberCharacter(std::string_view character) {
    const auto first = platform::firstScalar(character);
    return first && platform::isNumericScalar(*first);
}

// The number characters of a text (and its hyphens, when asked), in order.
std::string numberCharacters(std::string_view text, bool keepHyphens) {
    // "1,234" becomes "1234". With keepHyphens a hyphen stays wherever it is: "-5" keeps its sign,
    // but "555-12" stays as it is and then fails to parse as an integer.
    std::string kept;
    for (const std::string_view character : platform::characters(text))
        if (isNumberCharacter(character) || (keepHyphens && character == "-")) kept += character;
    return kept;
}

// An optional sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> parseSayAsInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign without digits is not a number.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
        // The digits of a negative number are subtracted as they are read: "-12" goes from -1 to
        // -10 - 2 = -12. This way the lowest 64-bit value parses too, although its positive
        // counterpart would overflow.
        if (__builtin_add_overflow(value, negative ? -digit : digit, &value)) return std::nullopt;
    }
    return value;
}

std::optional<std::string> integerWords(std::int64_t value) { return spellOutFormatter().format(value); }

std::optional<std::string> cardinalWords(std::string_view text) {
    const auto value = parseSayAsInteger(numberCharacters(text, true));
    if (!value) return std::nullopt;
    return integerWords(*value);
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The text must end with ending, which the callers test first; with a shorter text the subtraction
// would wrap around.
std::string replaceEnding(const std::string& text, std::string_view ending, std::string_view replacement) {
    return text.substr(0, text.size() - ending.size()) + std::string(replacement);
}

// Only the last word of a number changes: "twenty-one" becomes "twenty-first". n is needed beside
// the words to tell which ending to expect.
std::string ordinalFromCardinal(const std::string& words, std::int64_t n) {
    const std::int64_t lastTwo = (n < 0 ? -n : n) % 100;
    const std::int64_t last = lastTwo % 10;
    // Comes before the last-digit rules: 112 ends in "twelve", not "two", and would otherwise fall
    // through to a plain "th" and read "twelveth".
    if (lastTwo >= 11 && lastTwo <= 13) {
        for (const auto& [ending, ordinal] : {std::pair{"eleven", "eleventh"}, std::pair{"twelve", "twelfth"},
                                              std::pair{"thirteen", "thirteenth"}})
            if (endsWith(words, ending)) return replaceEnding(words, ending, ordinal);
    }
    // For the tens: "forty" becomes "fortieth". 100 also has the last digit 0 but does not end in
    // "y", so it gets "th".
    if (last == 0 && endsWith(words, "y")) return replaceEnding(words, "y", "ieth");
    // The digits 4, 6 and 7 are not listed because a plain "th" is right for them. 8 is, since
    // "eight" plus "th" would double the t.
    const std::pair<std::int64_t, std::pair<const char*, const char*>> endings[] = {
        {1, {"one", "first"}}, {2, {"two", "second"}}, {3, {"three", "third"}},
        {5, {"five", "fifth"}}, {8, {"eight", "eighth"}}, {9, {"nine", "ninth"}}};
    for (const auto& [digit, pair] : endings)
        if (last == digit && endsWith(words, pair.first)) return replaceEnding(words, pair.first, pair.second);
    return words + "th";
}

std::string ordinalWords(std::int64_t n) {
    // Zero, negative numbers and those from 20 up go through the formatter's words instead; 0
    // becomes "zeroth".
    if (n >= 1 && n <= 19) return sayAsOrdinalTable[static_cast<std::size_t>(n)];
    const auto words = integerWords(n);
    // Without words from the formatter the digits are kept, as in "25th".
    if (!words) return std::to_string(n) + "th";
    return ordinalFromCardinal(*words, n);
}

// Four-digit years are read in two halves: 1984 is "nineteen eighty-four", 1905 "nineteen oh five"
// and 1900 "nineteen hundred". Other years are read as plain numbers.
std::optional<std::string> yearWords(std::int64_t y) {
    if (y < 1000 || y > 9999) return cardinalWords(std::to_string(y));
    // Must come before the test for a zero tail, which would make it "twenty hundred".
    if (y == 2000) return std::string("two thousand");
    const std::int64_t head = y / 100;
    const std::int64_t tail = y % 100;
    const auto headWords = cardinalWords(std::to_string(head));
    if (!headWords) return std::nullopt;
    if (tail == 0) return *headWords + " hundred";
    // 2005 is "two thousand five"; without this branch it would be "twenty oh five". From 2010 on
    // the halves are read again: "twenty ten".
    if (y >= 2001 && y <= 2009) {
        const auto lastWords = cardinalWords(std::to_string(tail));
        if (!lastWords) return std::nullopt;
        return "two thousand " + *lastWords;
    }
    const auto tailWords = cardinalWords(std::to_string(tail));
    if (!tailWords) return std::nullopt;
    if (tail >= 10) return *headWords + " " + *tailWords;
    return *headWords + " oh " + *tailWords;
}

// Anything but ASCII digits is skipped, so "4-2" gives "four two" and a text without digits gives
// an empty string.
std::string digitWords(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c < '0' || c > '9') continue;
        if (!out.empty()) out += ' ';
        out += sayAsDigitNames[static_cast<std::size_t>(c - '0')];
    }
    return out;
}

// An inner blank is a character like the others: "A B" comes out with three blanks between the
// letters.
std::string characterReading(std::string_view text) {
    std::string out;
    bool first = true;
    for (const std::string_view character : platform::characters(text)) {
        if (!first) out += ' ';
        out += character;
        first = false;
    }
    return out;
}

// The runs of decimal digits (any script) of a text, as text.
std::vector<std::string> digitRuns(std::string_view text) {
    std::vector<std::string> runs;
    std::vector<char32_t> run;
    for (const char32_t scalar : platform::scalars(text)) {
        if (platform::generalCategory(scalar) == platform::GeneralCategory::Nd) {
            run.push_back(scalar);
            continue;
        }
        if (!run.empty()) runs.push_back(platform::utf8FromScalars(run));
        run.clear();
    }
    // The last run has no separator after it to store it in the loop.
    if (!run.empty()) runs.push_back(platform::utf8FromScalars(run));
    return runs;
}

std::optional<std::string> monthName(std::int64_t month) {
    if (month < 1 || month > 12) return std::nullopt;
    return std::string(sayAsMonthNames[static_cast<std::size_t>(month)]);
}

// Each letter of the order names the number at the same place. "3/5/2024" without a format is
// "March fifth twenty twenty-four"; "05.03.2024" with "dmy" is "fifth March twenty twenty-four".
std::optional<std::string> dateReading(std::string_view text, std::optional<std::string_view> format) {
    std::vector<std::int64_t> parts;
    for (const std::string& run : digitRuns(text))
        if (const auto value = parseSayAsInteger(run)) parts.push_back(*value);
    if (parts.empty()) return std::nullopt;
    // The format may be in any case, and one that is not in the list below counts as "mdy".
    std::string order = format ? platform::lowercased(*format) : "mdy";
    if (order != "mdy" && order != "dmy" && order != "ymd" && order != "md" && order != "dm" && order != "y" &&
        order != "m" && order != "d")
        order = "mdy";
    // Too few numbers give no reading: "3/5" without a format has two of the three needed. Numbers
    // beyond the order are ignored.
    if (parts.size() < order.size()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::optional<std::string> words;
        switch (order[i]) {
        case 'm': words = monthName(parts[i]); break;
        case 'd': words = ordinalWords(parts[i]); break;
        default: words = yearWords(parts[i]); break;
        }
        // One bad part, such as month 13, drops the whole reading, so no half-read date comes out.
        if (!words) return std::nullopt;
        if (!out.empty()) out += ' ';
        out += *words;
    }
    return out;
}

// The digits of the first run of decimal digits directly followed by `mark`, as a number (0 when
// there is none or it does not parse).
std::int64_t countBeforeMark(std::string_view text, char32_t mark) {
    // In 5'30" the mark " skips the run "5", which is followed by the other mark, and finds 30.
    const auto scalars = platform::scalars(text);
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        if (platform::generalCategory(scalars[i]) != platform::GeneralCategory::Nd) continue;
        std::size_t end = i;
        while (end < scalars.size() && platform::generalCategory(scalars[end]) == platform::GeneralCategory::Nd) ++end;
        if (end < scalars.size() && scalars[end] == mark) {
            const auto value = parseSayAsInteger(platform::utf8FromScalars(
                std::vector<char32_t>(scalars.begin() + static_cast<std::ptrdiff_t>(i), scalars.begin() + static_cast<std::ptrdiff_t>(end))));
            return value.value_or(0);
        }
        // end is the character after the run, already known not to be a digit, so the loop's own
        // step may pass over it.
        i = end;
    }
    return 0;
}

std::optional<std::string> timeReading(std::string_view text) {
    // Either quote mark makes it a duration, tested before the clock form: 5'30" is "five minutes
    // thirty seconds".
    if (text.find('\'') != std::string_view::npos || text.find('"') != std::string_view::npos) {
        const std::int64_t minutes = countBeforeMark(text, U'\'');
        const std::int64_t seconds = countBeforeMark(text, U'"');
        std::string out;
        for (const auto& [count, unit] : {std::pair{minutes, "minute"}, std::pair{seconds, "second"}}) {
            // A count of zero, which also stands for a missing mark, is left out: 0'45" is just
            // "forty-five seconds".
            if (count < 1) continue;
            const auto words = cardinalWords(std::to_string(count));
            if (!words) continue;
            if (!out.empty()) out += ' ';
            out += *words + " " + unit + (count == 1 ? "" : "s");
        }
        // Neither part had a usable count, so the caller keeps the text.
        if (out.empty()) return std::nullopt;
        return out;
    }
    if (text.find(':') == std::string_view::npos) return std::nullopt;
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto colon = text.find(':', start);
        const std::string_view piece = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        // A piece that is not a bare number is dropped. "9:30 pm" therefore leaves only the 9,
        // fails the test for two numbers below and stays as written.
        if (!piece.empty())
            if (const auto value = parseSayAsInteger(trimSayAsBlanks(piece))) numbers.push_back(*value);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (numbers.size() < 2) return std::nullopt;
    const auto hours = integerWords(numbers[0]);
    const auto minutes = integerWords(numbers[1]);
    if (!hours || !minutes) return std::nullopt;
    // "9:00" is "nine o'clock", "9:05" is "nine oh five" and "14:30" is "fourteen thirty". A third
    // number, the seconds, is not read.
    if (numbers[1] == 0) return *hours + " o'clock";
    if (numbers[1] >= 1 && numbers[1] <= 9) return *hours + " oh " + *minutes;
    return *hours + " " + *minutes;
}

// Reads "2/3" as "two thirds" and "1/8" as "one eighth": the denominator is an ordinal, with an
// "s" unless the numerator is 1.
std::optional<std::string> simpleFraction(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const auto piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    const auto n = parseSayAsInteger(trimSayAsBlanks(pieces[0]));
    const auto d = parseSayAsInteger(trimSayAsBlanks(pieces[1]));
    // Rules out a zero or negative denominator, so "1/0" has no reading.
    if (!n || !d || *d < 1) return std::nullopt;
    const auto numerator = integerWords(*n);
    if (!numerator) return std::nullopt;
    // 2 and 4 have words of their own; the general rule would say "second" and "fourth".
    if (*d == 2) return *n == 1 ? std::string("one half") : *numerator + " halves";
    if (*d == 4) return *n == 1 ? std::string("one quarter") : *numerator + " quarters";
    return *numerator + " " + ordinalWords(*d) + (*n == 1 ? "" : "s");
}

// Handles a whole number before the fraction: "1 1/2" and "1+1/2" both give "one and one half".
std::optional<std::string> fractionReading(const std::string& text) {
    std::string spaced = text;
    for (char& c : spaced)
        if (c == '+') c = ' ';
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : spaced) {
        if (c == ' ') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    // "3 / 4" splits into three pieces and skips this branch; simpleFraction then reads the text
    // in full and trims the blanks around the slash.
    if (pieces.size() == 2) {
        const auto whole = parseSayAsInteger(pieces[0]);
        const auto part = simpleFraction(pieces[1]);
        if (whole && part)
            if (const auto wholeWords = integerWords(*whole)) return *wholeWords + " and " + *part;
    }
    // Also the way out when two pieces are not a number and a fraction: "1 /2" fails above and is
    // read here as "one half".
    return simpleFraction(text);
}

} // namespace

std::string SayAsInterpreter::interpret(std::string_view content, std::string_view interpretAs,
                                        std::optional<std::string_view> format) {
    const std::string kind = trimSayAsBlanks(platform::lowercased(interpretAs));
    const std::string text = trimSayAsBlanks(content);
    const auto orTrimmed = [&](const std::optional<std::string>& reading) { return reading.value_or(text); };
    if (kind == "characters" || kind == "spell-out") return characterReading(text);
    if (kind == "cardinal" || kind == "number") return orTrimmed(cardinalWords(text));
    if (kind == "ordinal") {
        // Letters are dropped before parsing, so "21st" gives 21 and then "twenty-first". Hyphens
        // go too, so no sign is read here or for a year.
        const auto value = parseSayAsInteger(numberCharacters(text, false));
        return value ? ordinalWords(*value) : text;
    }
    if (kind == "year") {
        const auto value = parseSayAsInteger(numberCharacters(text, false));
        // The year reading falls back to the content with its outer blanks, unlike the readings
        // that use orTrimmed.
        if (!value) return std::string(content);
        return yearWords(*value).value_or(std::string(content));
    }
    if (kind == "digits") return digitWords(text);
    if (kind == "date") return orTrimmed(dateReading(text, format));
    if (kind == "time") return orTrimmed(timeReading(text));
    // Punctuation and blanks vanish, and each digit is read alone: "555-0100" is "five five five
    // zero one zero zero".
    if (kind == "telephone") return digitWords(numberCharacters(text, false));
    if (kind == "fraction") return orTrimmed(fractionReading(text));
    // An unknown kind leaves the content exactly as written, outer blanks included.
    return std::string(content);
}

} // namespace halvenmoor
