/*
 * Rewrites English text so that numbers, money and common abbreviations become words a speech
 * front end can read. The text first gets plain punctuation and expanded abbreviations, then goes
 * through a fixed series of pattern passes for numbers. Early passes handle the special forms and
 * often leave plain digits behind, which the final cardinal pass turns into words. The order of
 * the passes is therefore part of the behaviour. The patterns live in one shared table that is
 * built on first use and not changed afterwards.
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsEnglishNormalizer.hpp"

#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Halvenmoor/TTS/LuxTts/LuxTtsG2pText.hpp"
#include "Platform/Text/RegularExpression.hpp"

namespace halvenmoor {

namespace {

using LuxGroups = std::vector<std::optional<std::string>>;

// Every match is found first, then replaced from the last one, so earlier positions stay valid
// and no replacement is searched again by the same pass.
std::string luxReplaceMatches(const std::string& text, const platform::RegularExpression& expression,
                              const std::function<std::string(const LuxGroups&)>& replacement) {
    // Matches are located in UTF-16 units while the result is edited as UTF-8, so each boundary is
    // converted to a byte offset before the replacement.
    const platform::Utf16Text source(text);
    const auto matches = expression.matches(source);
    std::string result = source.utf8();
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        LuxGroups groups;
        for (const auto& range : match->ranges)
            groups.push_back(range ? std::optional<std::string>(source.substring(*range)) : std::nullopt);
        const auto whole = match->range();
        const auto start = source.utf8Offset(whole.location);
        const auto end = source.utf8Offset(whole.end());
        result.replace(start, end - start, replacement(groups));
    }
    return result;
}

std::string luxReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop. The searched text must not be empty, as it would match at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string luxRemoveAll(std::string text, char removed) {
    std::erase(text, removed);
    return text;
}

// Digits as a signed 64-bit number; none when the run is empty or too long.
std::optional<std::int64_t> luxParseDigits(const std::string& digits) {
    std::int64_t value = 0;
    if (digits.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Accepts the run only if all of it was consumed and it fits, so the largest value is
    // 9223372036854775807. Callers can therefore cast the result to unsigned.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

constexpr std::array<const char*, 20> luxOnes{"zero",    "one",     "two",       "three",    "four",
                                              "five",    "six",     "seven",     "eight",    "nine",
                                              "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                              "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// The first two entries are placeholders, since numberWords takes values below 20 from luxOnes.
constexpr std::array<const char*, 10> luxTens{"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// A digit run beyond the reader's range, one digit word after another.
std::string luxDigitByDigit(const std::string& digits) {
    std::string words;
    for (const char digit : digits)
        if (digit >= '0' && digit <= '9') words += (words.empty() ? "" : " ") + std::string(luxOnes[digit - '0']);
    return words;
}

// Number words of a digit run, or its digits read one by one when it does not parse.
std::string luxSpokenNumber(const std::string& digits) {
    const auto value = luxParseDigits(digits);
    return value ? LuxTtsEnglishNormalizer::numberWords(static_cast<std::uint64_t>(*value)) : luxDigitByDigit(digits);
}

// Splits the amount at the dot and drops a part that is zero or absent. For 1.05 the parts are 1
// and 5, giving "1 dollar, 5 cents", while .50 gives "50 cents". The digits are left in place for
// the cardinal pass.
std::string luxDollarPhrase(const std::string& amount) {
    std::vector<std::string> pieces;
    for (const auto piece : luxg2p::splitKeepingEmpty(amount, '.')) pieces.emplace_back(piece);
    // With two or more dots there is no dollar and cent reading, so the amount is passed on as it
    // stands.
    if (pieces.size() >= 3) return " " + amount + " dollars ";
    // An amount beyond the reader's range keeps its digits, which the cardinal pass then reads
    // one by one.
    const auto textOf = [](const std::string& piece) -> std::pair<std::string, bool> {
        const auto value = luxParseDigits(piece);
        // Printing the parsed value drops leading zeros, which the singular tests against "1"
        // below rely on.
        if (value) return {std::to_string(*value), *value != 0};
        const bool tooLong = !piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos;
        return {tooLong ? piece : "0", tooLong};
    };
    const auto [dollars, hasDollars] = textOf(pieces[0]);
    const auto [cents, hasCents] = pieces.size() > 1 ? textOf(pieces[1]) : std::pair<std::string, bool>{"0", false};
    const std::string dollarWord = dollars == "1" ? "dollar" : "dollars";
    const std::string centWord = cents == "1" ? "cent" : "cents";
    if (hasDollars && hasCents) return " " + dollars + " " + dollarWord + ", " + cents + " " + centWord + " ";
    if (hasDollars) return " " + dollars + " " + dollarWord + " ";
    if (hasCents) return " " + cents + " " + centWord + " ";
    return " zero dollars ";
}

// Produces words directly, so no digits remain for later passes. 3/4 becomes "three quarters" and
// 1/8 becomes "one eighth".
std::string luxFractionPhrase(const std::string& numeratorDigits, const std::string& denominatorDigits) {
    const auto numerator = luxParseDigits(numeratorDigits);
    const auto denominator = luxParseDigits(denominatorDigits);
    const std::string a = luxSpokenNumber(numeratorDigits);
    // A denominator too long to parse has no ordinal, so it is read digit by digit after "over".
    // This check also has to precede the dereferences below.
    if (!denominator) return " " + a + " over " + luxDigitByDigit(denominatorDigits) + " ";
    const bool one = numerator && *numerator == 1;
    if (*denominator == 2) return one ? " one half " : " " + a + " halves ";
    if (*denominator == 4) return one ? " one quarter " : " " + a + " quarters ";
    return " " + a + " " +
           LuxTtsEnglishNormalizer::ordinalWords(LuxTtsEnglishNormalizer::numberWords(static_cast<std::uint64_t>(*denominator))) + " ";
}

std::string luxCardinalReading(const std::string& digits) {
    const auto value = luxParseDigits(digits);
    if (!value) return " " + luxDigitByDigit(digits) + " ";
    const std::int64_t n = *value;
    // Numbers from 1001 to 2999 are read the way years are, in two halves: 1984 becomes "nineteen
    // eighty-four", 1905 "nineteen oh five" and 1900 "nineteen hundred". The pattern carries no
    // context, so a quantity in this range is read the same way.
    if (n >= 1001 && n <= 2999) {
        if (n == 2000) return " two thousand ";
        // The years 2001 to 2009 leave the split reading, so 2005 is "two thousand five" and not
        // "twenty oh five". From 2010 on the split applies again, as in "twenty ten".
        if (n <= 2009 && n > 2000) return " two thousand " + LuxTtsEnglishNormalizer::numberWords(n - 2000) + " ";
        const auto century = LuxTtsEnglishNormalizer::numberWords(n / 100);
        const std::int64_t rest = n % 100;
        if (rest == 0) return " " + century + " hundred ";
        if (rest < 10) return " " + century + " oh " + LuxTtsEnglishNormalizer::numberWords(rest) + " ";
        return " " + century + " " + LuxTtsEnglishNormalizer::numberWords(rest) + " ";
    }
    return " " + LuxTtsEnglishNormalizer::numberWords(static_cast<std::uint64_t>(n)) + " ";
}

struct LuxNormalizerTables {
    // Applied in order, and the order matters: ideographic full stops become dots first, so three
    // of them are then joined into one ellipsis by the last entry.
    std::vector<std::pair<std::string, std::string>> punctuation{
        {"，", ","}, {"。", "."}, {"！", "!"}, {"？", "?"}, {"；", ";"},  {"：", ":"},    {"、", ","},   {"‘", "'"},
        {"“", "\""}, {"”", "\""}, {"’", "'"}, {"⋯", "…"}, {"···", "…"}, {"・・・", "…"}, {"...", "…"},
    };
    std::vector<std::pair<platform::RegularExpression, std::string>> abbreviations;
    // Needs a digit at both ends, so a comma that follows a number as punctuation is left alone.
    platform::RegularExpression commas{"([0-9][0-9\\,]+[0-9])"};
    platform::RegularExpression pounds{"£([0-9\\,]*[0-9]+)"};
    platform::RegularExpression dollars{"\\$([0-9\\.\\,]*[0-9]+)"};
    platform::RegularExpression fractions{"([0-9]+)/([0-9]+)"};
    platform::RegularExpression decimals{"([0-9]+\\.[0-9]+)"};
    platform::RegularExpression percents{"([0-9\\.\\,]*[0-9]+%)"};
    platform::RegularExpression ordinals{"[0-9]+(st|nd|rd|th)"};
    platform::RegularExpression cardinals{"[0-9]+"};

    LuxNormalizerTables() {
        const std::pair<const char*, const char*> entries[] = {
            {"mrs", "misess"},  {"mr", "mister"},     {"dr", "doctor"},     {"st", "saint"},     {"co", "company"},
            {"jr", "junior"},   {"maj", "major"},     {"gen", "general"},   {"drs", "doctors"},  {"rev", "reverend"},
            {"lt", "lieutenant"}, {"hon", "honorable"}, {"sgt", "sergeant"}, {"capt", "captain"}, {"esq", "esquire"},
            {"ltd", "limited"}, {"col", "colonel"},   {"ft", "fort"},       {"etc", "et cetera"}, {"btw", "by the way"},
        };
        // Together with the word boundaries this matches whole words in any case, so "mr" does not
        // fire inside "mrs" or "Mrs".
        platform::RegularExpressionOptions options;
        options.caseInsensitive = true;
        for (const auto& [abbreviation, expansion] : entries)
            abbreviations.emplace_back(platform::RegularExpression(std::string("\\b") + abbreviation + "\\b", options), expansion);
    }
};

const LuxNormalizerTables& luxNormalizerTables() {
    // A function-local static is initialized once, even with concurrent first calls, so the
    // patterns are not compiled again for each text.
    static const LuxNormalizerTables tables;
    return tables;
}

} // namespace

// Peels off the scales from the largest down and recurses on each quotient. 1234567 gives "one
// million, two hundred thirty-four thousand, five hundred sixty-seven". Values beyond the
// trillions still work, because the quotient may itself exceed 999: 10^15 is "one thousand
// trillion".
std::string LuxTtsEnglishNormalizer::numberWords(std::uint64_t n) {
    if (n < 20) return luxOnes[n];
    if (n < 100) return std::string(luxTens[n / 10]) + (n % 10 ? std::string("-") + luxOnes[n % 10] : "");
    if (n < 1000) return std::string(luxOnes[n / 100]) + " hundred" + (n % 100 ? " " + numberWords(n % 100) : "");
    const std::pair<std::uint64_t, const char*> scales[] = {
        {1000000000000ULL, "trillion"}, {1000000000ULL, "billion"}, {1000000ULL, "million"}, {1000ULL, "thousand"}};
    std::vector<std::string> parts;
    for (const auto& [scale, word] : scales) {
        if (n >= scale) {
            parts.push_back(numberWords(n / scale) + " " + word);
            n %= scale;
        }
    }
    // Skips an empty remainder, so 3000 is "three thousand" with no "zero" after it.
    if (n > 0) parts.push_back(numberWords(n));
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

// Only the last word changes, and the separator stays with the head: "twenty-one" splits into
// "twenty-" and "one" and becomes "twenty-first". Words in y take "ieth", as in "twentieth", and
// the rest take "th".
std::string LuxTtsEnglishNormalizer::ordinalWords(const std::string& words) {
    const auto cut = words.find_last_of(" -");
    const std::string head = cut == std::string::npos ? "" : words.substr(0, cut + 1);
    std::string last = cut == std::string::npos ? words : words.substr(cut + 1);
    static const std::pair<const char*, const char*> irregular[] = {{"one", "first"},  {"two", "second"}, {"three", "third"},
                                                                    {"five", "fifth"}, {"eight", "eighth"}, {"nine", "ninth"},
                                                                    {"twelve", "twelfth"}};
    for (const auto& [cardinal, ordinal] : irregular)
        if (last == cardinal) return head + ordinal;
    if (!last.empty() && last.back() == 'y') return head + last.substr(0, last.size() - 1) + "ieth";
    return head + last + "th";
}

// Commas go first so that later patterns see unbroken digits. Decimals precede percents, so 3.5%
// becomes "3 point 5%" and then "3 point 5 percent". Ordinals have to precede cardinals, or 21st
// would lose its digits and leave a stray "st".
std::string LuxTtsEnglishNormalizer::normalizeNumbers(const std::string& text) {
    const auto& tables = luxNormalizerTables();
    auto result = luxReplaceMatches(text, tables.commas, [](const LuxGroups& g) { return luxRemoveAll(*g[1], ','); });
    result = luxReplaceMatches(result, tables.pounds, [](const LuxGroups& g) { return *g[1] + " pounds"; });
    result = luxReplaceMatches(result, tables.dollars, [](const LuxGroups& g) { return luxDollarPhrase(*g[1]); });
    result = luxReplaceMatches(result, tables.fractions, [](const LuxGroups& g) { return luxFractionPhrase(*g[1], *g[2]); });
    result = luxReplaceMatches(result, tables.decimals, [](const LuxGroups& g) { return luxReplaceAll(*g[1], ".", " point "); });
    result = luxReplaceMatches(result, tables.percents, [](const LuxGroups& g) { return luxReplaceAll(*g[1], "%", " percent"); });
    result = luxReplaceMatches(result, tables.ordinals, [](const LuxGroups& g) {
        const auto& match = *g[0];
        const auto digits = match.substr(0, match.find_first_not_of("0123456789"));
        const auto value = luxParseDigits(digits);
        // An ordinal too long to parse is returned unchanged, and the cardinal pass then reads its
        // digits one by one.
        if (!value) return match;
        return " " + ordinalWords(numberWords(static_cast<std::uint64_t>(*value))) + " ";
    });
    return luxReplaceMatches(result, tables.cardinals, [](const LuxGroups& g) { return luxCardinalReading(*g[0]); });
}

std::string LuxTtsEnglishNormalizer::normalize(const std::string& text) {
    const auto& tables = luxNormalizerTables();
    std::string result = text;
    // Punctuation comes before the number passes because they look for ASCII marks: a full-width
    // comma inside 1，000 has to become a plain one before it can be removed.
    for (const auto& [from, to] : tables.punctuation) result = luxReplaceAll(result, from, to);
    for (const auto& abbreviation : tables.abbreviations) {
        const auto& expansion = abbreviation.second;
        result = luxReplaceMatches(result, abbreviation.first, [&expansion](const LuxGroups&) { return expansion; });
    }
    return normalizeNumbers(result);
}

} // namespace halvenmoor
