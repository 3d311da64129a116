/*
 * Turns written English forms such as times, years, ordinals and list numerals into spoken words.
 * Roman numerals in brackets or list markers are replaced first, and the result goes to a grammar
 * pass. If that pass gives nothing or changes nothing, a chain of regular expression rules takes
 * over, each rule working on the output of the one before. The rules share a locked pattern cache
 * and one replacement routine, in which a transform without a result leaves its match as written.
 */
#include "Halvenmoor/TTS/TextFrontEnd/EnglishTextNormalizer.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/SayAsInterpreter.hpp"
#include "Normavel/Normavel.h"
#include "Platform/Text/NumberSpellOut.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

using Groups = std::vector<std::string>;
using MatchTransform = std::function<std::optional<std::string>(const Groups&)>;

// The map is keyed by the pattern text alone, so the first call fixes the options. A pattern must
// therefore be used with the same multiLine value everywhere.
const platform::RegularExpression& compiledPattern(const char* pattern, bool multiLine = false) {
    // Each call site passes one literal; the map keeps every pattern compiled once for good.
    static std::mutex lock;
    // Allocated once and not deleted, so the returned references stay valid even while other
    // static objects are destroyed. Later insertions do not move the compiled patterns, which the
    // map holds by pointer.
    static auto* patterns = new std::map<std::string, std::unique_ptr<platform::RegularExpression>>();
    const std::lock_guard guard(lock);
    auto& slot = (*patterns)[pattern];
    if (!slot) {
        platform::RegularExpression::Options options;
        options.anchorsMatchLines = multiLine;
        slot = std::make_unique<platform::RegularExpression>(pattern, options);
    }
    return *slot;
}

// Every match found once on the text as it is, then replaced from the last to the first.
std::string replaceMatches(const platform::RegularExpression& pattern, const std::string& text,
                           const MatchTransform& transform) {
    const platform::Utf16Text source(text);
    const auto matches = pattern.matches(source);
    if (matches.empty()) return text;
    std::u16string edited = source.utf16();
    const std::size_t groupCount = pattern.numberOfCaptureGroups();
    // Replacing from the back keeps the ranges of the earlier matches valid, since a replacement
    // of another length only shifts what follows it. The groups are read from the unedited source.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        Groups groups;
        for (std::size_t i = 0; i <= groupCount; ++i) {
            const auto range = match->rangeAt(i);
            // A group that took no part in the match becomes an empty string, so transforms can
            // index each group of the pattern; element 0 is the whole match.
            groups.push_back(range ? source.substring(*range) : std::string());
        }
        if (const auto replacement = transform(groups)) {
            const auto whole = match->range();
            edited.replace(whole.location, whole.length, platform::utf16FromUtf8(*replacement));
        }
    }
    return platform::utf8FromUtf16(edited);
}

bool containsNumericCharacter(std::string_view text) {
    for (const std::string_view character : platform::characters(text)) {
        const auto first = platform::firstScalar(character);
        if (first && platform::isNumericScalar(*first)) return true;
    }
    return false;
}

std::string hyphensToSpaces(std::string text) {
    for (char& c : text)
        if (c == '-') c = ' ';
    return text;
}

// A say-as reading that is plain words; none when a digit is left in it.
std::optional<std::string> readAs(const std::string& content, const char* reading, bool spaceHyphens = true) {
    std::string words = SayAsInterpreter::interpret(content, reading);
    if (spaceHyphens) words = hyphensToSpaces(std::move(words));
    // With no value returned, the match stays as written and a later rule can still try it, rather
    // than a half-spoken mix going into the text.
    if (containsNumericCharacter(words)) return std::nullopt;
    return words;
}

std::optional<std::int64_t> parseGroupInteger(const std::string& digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // Overflow gives no value instead of a wrapped one: 9223372036854775808 is one above the
        // largest 64-bit value and fails when its last digit is added.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) return std::nullopt;
    }
    return value;
}

// The value of a roman numeral of up to 39, or none.
std::optional<int> romanValue(const std::string& numeral) {
    static const std::map<std::string, int> units = {{"", 0},  {"I", 1},  {"II", 2},  {"III", 3},  {"IV", 4},
                                                     {"V", 5}, {"VI", 6}, {"VII", 7}, {"VIII", 8}, {"IX", 9}};
    // The first group holds the tens and the second the units: "XIV" gives one X and "IV", so 10 +
    // 4 = 14, and "XX" leaves an empty unit, so 20. Forms such as "IIII" or "VX" do not match.
    const auto& validation = compiledPattern("^(X{0,3})(IX|IV|V?I{0,3})$");
    const std::string upper = platform::uppercased(numeral);
    const platform::Utf16Text text(upper);
    const auto match = validation.firstMatch(text);
    if (!match) return std::nullopt;
    const auto tens = match->rangeAt(1);
    const auto unitRange = match->rangeAt(2);
    const std::string unit = unitRange ? text.substring(*unitRange) : std::string();
    const auto found = units.find(unit);
    if (found == units.end()) return std::nullopt;
    const int value = found->second + 10 * static_cast<int>(tens ? tens->length : 0);
    // The pattern also matches an empty string, which comes out as 0 and is refused here.
    if (value <= 0) return std::nullopt;
    return value;
}

// Decides whether the only numeral in a text is read as a number. "i", "ii" and "xi" pass; "v",
// "x", "xx" and capitals such as "II" do not, since they may well be letters or names.
bool passesLoneNumeralTest(const std::string& numeral) {
    if (numeral != platform::lowercased(numeral)) return false;
    if (numeral == "i") return true;
    return numeral.size() >= 2 && numeral.find_first_not_of('x') != std::string::npos;
}

// The bracket must not follow a letter, so the "(x)" in "f(x)" is left alone. Seven letters are
// enough for each numeral up to 39, the longest being "xxxviii" for 38. Mixed case does not match.
constexpr const char* parenthesisedNumeral = R"((?<!\p{L})\(([ivx]{1,7}|[IVX]{1,7})\)(?![\p{L}0-9]))";
// Group 1 is the indent at a line start, or punctuation with one white space; group 2 is the
// numeral, and group 3 its closing bracket or full stop. The white space after a full stop is only
// looked at, so it survives the replacement.
constexpr const char* listMarkerNumeral = R"((^[ \t]*|[;:,.]\s)([ivx]{1,7}|[IVX]{1,7})(\)(?![\p{L}0-9])|\.(?=\s)))";

std::string romanNumeralPass(const std::string& input) {
    const auto& parenthesised = compiledPattern(parenthesisedNumeral);
    // Compiled with line anchors so that "^" finds a marker at the start of every line, not only
    // of the text.
    const auto& listMarker = compiledPattern(listMarkerNumeral, true);
    std::size_t valid = 0;
    const platform::Utf16Text source(input);
    // Both patterns are counted on the untouched input before either replaces anything, so both
    // passes follow the same decision. A marker is not counted twice, because the list pattern has
    // no place for an opening bracket.
    for (const auto& [pattern, group] : {std::pair{&parenthesised, std::size_t{1}}, std::pair{&listMarker, std::size_t{2}}})
        for (const auto& match : pattern->matches(source))
            if (const auto range = match.rangeAt(group); range && romanValue(source.substring(*range))) ++valid;
    if (valid == 0) return input;
    const bool severalNumerals = valid >= 2;
    const auto numeralWords = [&](const std::string& numeral) -> std::optional<std::string> {
        // Two valid numerals vouch for each other: in "(i) red (v) blue" both are read, while a
        // lone "(v)" stays as it is.
        if (!severalNumerals && !passesLoneNumeralTest(numeral)) return std::nullopt;
        const auto value = romanValue(numeral);
        if (!value) return std::nullopt;
        return readAs(std::to_string(*value), "cardinal");
    };
    std::string text = replaceMatches(parenthesised, input, [&](const Groups& groups) -> std::optional<std::string> {
        const auto words = numeralWords(groups[1]);
        if (!words) return std::nullopt;
        return "(" + *words + ")";
    });
    return replaceMatches(listMarker, text, [&](const Groups& groups) -> std::optional<std::string> {
        const auto words = numeralWords(groups[2]);
        if (!words) return std::nullopt;
        // The match covers the text around the numeral, so groups 1 and 3 are put back.
        return groups[1] + *words + groups[3];
    });
}

std::string pluralOfLastWord(const std::string& words) {
    std::vector<std::string> pieces;
    std::string piece;
    // The added space closes the last word, so no separate step is needed after the loop.
    for (const char c : words + " ") {
        if (c == ' ') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (pieces.empty()) return words;
    std::string& last = pieces.back();
    // "nineteen eighty" becomes "nineteen eighties" and "two thousand" becomes "two thousands".
    if (!last.empty() && last.back() == 'y') {
        last.pop_back();
        last += "ies";
    } else {
        last += 's';
    }
    std::string out;
    for (const auto& word : pieces) out += (out.empty() ? "" : " ") + word;
    return out;
}

// The narrow forms come before the plain numbers, because the last rule would otherwise take
// digits that belong to a year or a number with leading zeros. The look-behind and look-ahead
// checks keep the rules from reading just a part of a larger token: in "1,000" the 1 is followed
// by a comma and a digit, and the 000 preceded by a comma, so neither is touched.
std::string fallbackRules(std::string text) {
    // Takes hours 1 to 12 only. "3:45 p.m." gives the groups 3, 45 and p, and the reading of
    // "3:45" is followed by " p m".
    text = replaceMatches(compiledPattern(R"((?<![A-Za-z0-9.,:])(1[0-2]|[1-9]):([0-5][0-9])\s*([AaPp])(?:\.[Mm]\.?|[Mm])(?![A-Za-z]))"),
                          text, [](const Groups& g) -> std::optional<std::string> {
                              const auto words = readAs(g[1] + ":" + g[2], "time");
                              if (!words) return std::nullopt;
                              return *words + (platform::lowercased(g[3]) == "p" ? " p m" : " a m");
                          });
    text = replaceMatches(compiledPattern(R"((?<![A-Za-z0-9.,:])'?([0-9]{4}|[0-9]{2})s(?![A-Za-z0-9]))"), text,
                          [](const Groups& g) -> std::optional<std::string> {
                              const auto value = parseGroupInteger(g[1]);
                              // Only round decades pass: "1980s" and "'80s" do, "1985s" and "00s"
                              // do not.
                              if (g[1].back() != '0' || !value || *value == 0) return std::nullopt;
                              // Four digits are read as a year and two as a cardinal, and the last
                              // word is then made plural. The optional apostrophe is part of the
                              // match and disappears with it.
                              const auto words = readAs(g[1], g[1].size() == 4 ? "year" : "cardinal");
                              if (!words || words->empty()) return std::nullopt;
                              return pluralOfLastWord(*words);
                          });
    // "3.14" is read as the cardinal 3, "point" and the digits 1 and 4 one by one. A chain such as
    // "1.2.3" is refused as a whole by the checks on both sides.
    text = replaceMatches(compiledPattern(R"((?<![A-Za-z0-9.,:])([0-9]+)\.([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))"), text,
                          [](const Groups& g) -> std::optional<std::string> {
                              const auto whole = readAs(g[1], "cardinal");
                              const auto digits = readAs(g[2], "digits", false);
                              if (!whole || !digits) return std::nullopt;
                              return *whole + " point " + *digits;
                          });
    text = replaceMatches(compiledPattern(R"((?<![A-Za-z0-9.,:])([0-9]+)(st|nd|rd|th)(?![A-Za-z]))"), text,
                          [](const Groups& g) -> std::optional<std::string> {
                              const auto value = parseGroupInteger(g[1]);
                              if (!value) return std::nullopt;
                              const std::int64_t lastTwo = *value % 100;
                              const std::int64_t last = *value % 10;
                              // 11 to 13 are tested on the last two digits before the last digit
                              // counts: 112 takes "th" although it ends in 2, while 22 takes "nd".
                              // A number with the wrong suffix, such as "21th", stays as written.
                              const char* expected = (lastTwo >= 11 && lastTwo <= 13) ? "th"
                                                     : last == 1                     ? "st"
                                                     : last == 2                     ? "nd"
                                                     : last == 3                     ? "rd"
                                                                                     : "th";
                              if (platform::lowercased(g[2]) != expected) return std::nullopt;
                              return readAs(g[1], "ordinal");
                          });
    // Numbers with a leading zero are read digit by digit, so "007" keeps its zeros. This has to
    // run before the cardinal rule; a single "0" does not match here and is left to that rule.
    text = replaceMatches(compiledPattern(R"((?<![A-Za-z0-9.,:])(0[0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))"), text,
                          [](const Groups& g) { return readAs(g[1], "digits", false); });
    text = replaceMatches(compiledPattern(R"((?<![A-Za-z0-9.,:])([0-9]{4})(?![A-Za-z0-9])(?![.,:][0-9]))"), text,
                          [](const Groups& g) -> std::optional<std::string> {
                              const auto value = parseGroupInteger(g[1]);
                              // Four digits from 1000 to 2099 are read as a year; 2500 is passed
                              // on to the cardinal rule below.
                              if (!value || *value < 1000 || *value > 2099) return std::nullopt;
                              return readAs(g[1], "year");
                          });
    return replaceMatches(compiledPattern(R"((?<![A-Za-z0-9.,:])([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))"), text,
                          [](const Groups& g) { return readAs(g[1], "cardinal"); });
}

std::optional<std::string> grammarNormalizerPass(const std::string& text) {
    // The grammar call takes a C string, which ends at the first null character, so the rest of
    // such a text would be lost. Returning no value sends it to the fallback rules instead.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    char* result = nemo_tn_fst(text.c_str(), "en");
    if (result == nullptr) return std::nullopt;
    // The result is copied into a string before its buffer is handed back to the library that
    // allocated it.
    std::string spoken = platform::validUtf8(result);
    nemo_free_string(result);
    return spoken;
}

} // namespace

std::string normalizeEnglishText(std::string_view text, const EnglishGrammarPass& grammarPass) {
    const std::string afterRoman = romanNumeralPass(std::string(text));
    // An unchanged text counts as the grammar having found nothing, so the fallback rules get
    // their turn. A changed text is returned as it is, without those rules.
    if (const auto spoken = grammarPass(afterRoman); spoken && *spoken != afterRoman) return *spoken;
    return fallbackRules(afterRoman);
}

std::string normalizeEnglishText(std::string_view text) { return normalizeEnglishText(text, grammarNormalizerPass); }

const std::set<std::string>& letterNameOverrideWords() {
    // The set compares exactly, so "US" is a member and "us" is not.
    static const std::set<std::string> words = {"AI", "US"};
    return words;
}

} // namespace halvenmoor
