#include "Platform/Text/DataDetector.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <phonenumbers/phonenumber.pb.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/TextWords.hpp"

namespace platform {

namespace {

using Options = RegularExpression::Options;
constexpr Options insensitive{.caseInsensitive = true};

// ---- Links ----------------------------------------------------------------------------------
// An e-mail address, with or without the mailto: scheme before it.
const char* const emailPattern =
    R"((?<![\w.%+-])(mailto:)?([\w.%+-]+@[\p{L}\p{N}-]+(?:\.[\p{L}\p{N}-]+)*\.\p{L}{2,}))";
// A URL with a scheme; trailing sentence punctuation is left out afterwards.
const char* const schemeUrlPattern = R"(\b(?:https?|ftp)://[^\s<>"]+)";
// A host name beginning with www., or ending with a common top-level domain, and an optional path.
const char* const hostPattern =
    R"((?<![\w@.-])(?:www\.[\p{L}\p{N}-]+(?:\.[\p{L}\p{N}-]+)+|[\p{L}\p{N}-]+(?:\.[\p{L}\p{N}-]+)*\.)"
    R"((?:com|org|net|edu|gov|mil|int|io|ai|app|dev|info|biz|co|us|uk|ca|au|nz|ie|de|fr|es|it|nl|eu|ch|se|no|dk|fi|be|at|in|jp|cn)(?![\w-])))"
    R"((?:/[^\s<>"]*)?)";

// The words as alternatives of an expression ("a|b|c"); they are plain ASCII letters.
std::string alternation(std::span<const std::u16string_view> words) {
    std::string joined;
    for (const auto word : words) {
        if (!joined.empty()) joined += '|';
        for (const char16_t unit : word) joined += static_cast<char>(unit);
    }
    return joined;
}

// ---- Dates and times --------------------------------------------------------------------------
// Abbreviations may take a full stop; a full name's full stop ends the sentence instead.
constexpr std::u16string_view monthNames[] = {u"january", u"february", u"march",     u"april",   u"may",      u"june",
                                              u"july",    u"august",   u"september", u"october", u"november", u"december"};
constexpr std::u16string_view monthAbbreviations[] = {u"jan", u"feb", u"mar", u"apr", u"jun",  u"jul",
                                                      u"aug", u"sept", u"sep", u"oct", u"nov", u"dec"};
const std::string month = "(?:" + alternation(monthNames) + "|(?:" + alternation(monthAbbreviations) + ")\\.?)";
constexpr std::u16string_view weekdayNames[] = {u"monday", u"tuesday", u"wednesday", u"thursday",
                                                u"friday", u"saturday", u"sunday"};
constexpr std::u16string_view weekdayAbbreviations[] = {u"tues", u"tue", u"thurs", u"thur", u"thu", u"fri"};
const std::string weekday = "(?:" + alternation(weekdayNames) + "|(?:" + alternation(weekdayAbbreviations) + ")\\.?)";
const std::string dayOfMonth = "(?:[12]\\d|3[01]|0?[1-9])(?:st|nd|rd|th)?";
const std::string year = "(?:1[5-9]\\d\\d|2\\d\\d\\d)";
const std::string time = "(?:(?:[01]?\\d|2[0-3]):[0-5]\\d(?:\\s?(?:am|pm|a\\.m\\.|p\\.m\\.))?|(?:1[0-2]|0?[1-9])\\s?(?:am|pm|a\\.m\\.|p\\.m\\.))";
const std::string atTime = "(?:,?\\s+(?:at\\s+)?" + time + ")?";
const std::string weekdayBefore = "(?:" + weekday + ",?\\s+)?";

const std::vector<std::string> datePatterns = {
    // 3 March 1985, the 3rd of March, Monday 3 March
    "\\b" + weekdayBefore + "(?:the\\s+)?" + dayOfMonth + "\\s+(?:of\\s+)?" + month + "(?:,?\\s+" + year + ")?(?![\\w])" + atTime,
    // March 3rd, 1985; Monday, March 3
    "\\b" + weekdayBefore + month + "\\s+(?:the\\s+)?" + dayOfMonth + "(?:,?\\s+" + year + ")?(?![\\w])" + atTime,
    // March 1985
    "\\b" + month + ",?\\s+" + year + "\\b",
    // 03/12/1985, 3.12.85, 1985-03-12
    "(?<![\\w/.-])(?:\\d{1,2}[/.-]\\d{1,2}[/.-](?:\\d{4}|\\d{2})|\\d{4}-\\d{2}-\\d{2})(?![\\w/-]|\\.\\d)" + atTime,
    // next Monday at 3pm, on Friday at 10:30 (the one date rule without a digit)
    "\\b(?:next|last|this|on)\\s+" + weekday + "(?:\\s+(?:morning|afternoon|evening|night))?" + atTime + "(?!\\w)",
    // 3pm, 10:30, 9 a.m.
    "(?<![\\w:.])" + time + "(?![\\w:])",
};

// The rules other than those with a month (the first three).
constexpr std::size_t numericDateRule = 3;
constexpr std::size_t weekdayDateRule = 4;
constexpr std::size_t timeRule = 5;

// ---- Street addresses -------------------------------------------------------------------------
// The words that end a street's name (case-insensitive), as the address rule takes them.
constexpr std::u16string_view streetWords[] = {
    u"street", u"st", u"avenue", u"ave", u"road", u"rd", u"boulevard", u"blvd", u"drive", u"dr", u"lane", u"ln",
    u"way", u"court", u"ct", u"place", u"pl", u"parkway", u"pkwy", u"circle", u"cir", u"highway", u"hwy",
    u"terrace", u"trail", u"square", u"sq", u"close", u"crescent", u"gardens", u"grove", u"mews", u"row",
    u"walk", u"hill"};
const std::string streetWord = "(?i:" + alternation(streetWords) + ")\\b\\.?";
const std::string unit = "(?:,?\\s+(?i:apt|apartment|suite|ste|unit|flat|floor|fl|room)\\.?\\s*#?\\s*[\\w-]+|,?\\s+#\\s*[\\w-]+)?";
const std::string cityStateZip =
    "(?:,?\\s+[A-Z][\\p{Ll}'-]+(?:\\s+[A-Z][\\p{Ll}'-]+){0,2})?(?:,?\\s+[A-Z]{2}(?!\\w))?(?:,?\\s+\\d{5}(?:-\\d{4})?)?"
    "(?:,?\\s+[A-Z]{1,2}\\d[A-Z\\d]?\\s*\\d[A-Z]{2})?";

constexpr std::size_t streetAddressRule = 0;
constexpr std::size_t postBoxRule = 1;
constexpr std::size_t townAndZipRule = 2;

const std::vector<std::string> addressPatterns = {
    // 221B Baker Street, 1600 Pennsylvania Avenue NW, Apt 4, Washington, DC 20500
    "\\b\\d{1,6}[A-Za-z]?(?:-\\d{1,6})?(?:\\s+(?:[A-Z][\\p{L}'’-]*|\\d{1,3}(?:st|nd|rd|th))){1,4}\\s+" + streetWord +
        "(?:\\s+(?:N|S|E|W|NE|NW|SE|SW)\\b)?" + unit + cityStateZip,
    // PO Box 123
    "\\b(?i:p\\.?\\s?o\\.?\\s+box)\\s+\\d+" + cityStateZip,
    // Springfield, IL 62704
    "\\b[A-Z][a-z]+(?:\\s+[A-Z][a-z]+){0,2},?\\s+[A-Z]{2}\\s+\\d{5}(?:-\\d{4})?\\b",
};

bool isTrailingUrlPunctuation(char16_t unit) {
    return unit == u'.' || unit == u',' || unit == u';' || unit == u':' || unit == u'!' || unit == u'?' ||
           unit == u')' || unit == u']' || unit == u'}' || unit == u'\'' || unit == u'"' || unit == u'\u2019' ||
           unit == u'\u201D';
}

std::string regionOfLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::string locale(value);
        const auto underscore = locale.find('_');
        if (underscore != std::string::npos && underscore + 3 <= locale.size()) {
            std::string region = locale.substr(underscore + 1, 2);
            if (std::isupper(static_cast<unsigned char>(region[0])) && std::isupper(static_cast<unsigned char>(region[1]))) {
                return region;
            }
        }
        return {};
    }
    return {};
}

// The stretches of the text (UTF-8 byte ranges) that can hold a phone number, so that the phone
// matcher, which is slow, reads a few hundred bytes around each number instead of the whole text.
// A number holds decimal digits of any script, its digit groups are a few characters apart except for runs of spaces, tabs, commas and
// hyphens (before an extension), and the matcher looks only at a few characters before and after
// a candidate. So a stretch takes every digit with `phoneContext` bytes on each side, and digits
// join one stretch unless more than `phoneGap` other characters (those runs not counted) lie
// between them: the matches in the stretches are those of the whole text.
constexpr std::size_t phoneContext = 64;
constexpr std::size_t phoneGap = 256;

// The regions whose numbers are looked for besides the user's own.
constexpr const char* phoneRegionsAlwaysRead[] = {"US", "GB", "CA", "AU", "IE", "NZ"};

// A stretch of the text and the digits it holds.
struct PhoneStretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t digits = 0;
};

std::vector<PhoneStretch> phoneStretches(std::string_view utf8) {
    const auto isContinuation = [&](std::size_t at) {
        return at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80;
    };
    const auto startAt = [&](std::size_t at) {
        at = at > phoneContext ? at - phoneContext : 0;
        while (at > 0 && isContinuation(at)) --at;
        return at;
    };
    const auto endAfter = [&](std::size_t at) {
        at = std::min(utf8.size(), at + 1 + phoneContext);
        while (isContinuation(at)) ++at;
        return at;
    };
    std::vector<PhoneStretch> stretches;
    std::optional<std::size_t> open;
    std::size_t lastDigit = 0;
    std::size_t gap = 0;
    std::size_t digits = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    const auto isGapByte = [](std::uint8_t byte) { return byte != ' ' && byte != '\t' && byte != ',' && byte != '-'; };
    for (std::int32_t next = 0; next < length;) {
        // A run of ASCII without digits only adds to the gap.
        while (next < length && bytes[next] < 0x80 && !(bytes[next] >= '0' && bytes[next] <= '9')) {
            if (isGapByte(bytes[next])) ++gap;
            ++next;
        }
        if (next >= length) break;
        const auto i = static_cast<std::size_t>(next);
        const auto byte = bytes[next];
        bool digit = byte >= '0' && byte <= '9';
        if (byte >= 0x80) {
            // Any decimal digit counts, as for the matcher; so does a character that cannot be read.
            UChar32 scalar = 0;
            U8_NEXT(bytes, next, length, scalar);
            digit = scalar < 0 || u_charType(scalar) == U_DECIMAL_DIGIT_NUMBER;
        } else {
            ++next;
        }
        if (digit) {
            if (open && gap > phoneGap) {
                stretches.push_back({*open, endAfter(lastDigit), digits});
                open.reset();
                digits = 0;
            }
            if (!open) open = startAt(i);
            lastDigit = i;
            gap = 0;
            ++digits;
        } else if (isGapByte(byte)) {
            ++gap;
        }
    }
    if (open) stretches.push_back({*open, endAfter(lastDigit), digits});
    return stretches;
}

// ---- Where each rule can match ------------------------------------------------------------------
// Reading every rule over the whole text is most of the detector's cost, yet each rule can only
// match around a few kinds of character. So each rule reads only the stretches of the text around
// those characters, with look-around still seeing the whole text; its matches are exactly those
// it finds in the whole text:
// - a match holds at most a known number of white-space runs (the white space of the rules'
//   "\s", which is ICU's White_Space), so it lies within that many words of any word it holds;
// - every match holds a word of the rule's kind (the "trigger"), which the rule cannot match
//   without: a month with a digit near it for the dates with a month; a digit and a separator
//   for the numeric dates; a digit with a colon, or with "am" or "pm" in its word or the next,
//   for the times; a street word with a digit a few words before it, "box" before a number, or
//   five digits for the addresses; a weekday for "next Monday"; "@", "://" or a
//   full stop followed by more of the word for the links;
// - stretches that overlap are joined, so no match is cut, and a stretch is read from its start
//   as the whole text would be read from the end of the previous match.

/// What a word holds that some rule needs, of what is cheap to tell for every word; the rest is
/// asked only of the words a rule may need (those near digits).
struct WordTriggers {
    bool digit = false;
    bool at = false;
    bool scheme = false;
    bool innerFullStop = false;
    /// "/", "." or "-", which a numeric date holds between its digits.
    bool dateSeparator = false;
    bool colon = false;
    bool ascii = true;
};

// One pass over the word's characters; a decimal digit of any script counts, as for "\d".
WordTriggers triggersOf(std::u16string_view word) {
    WordTriggers found;
    const auto length = static_cast<std::int32_t>(word.size());
    for (std::int32_t next = 0; next < length;) {
        const auto at = static_cast<std::size_t>(next);
        const char16_t unit = word[at];
        if (unit >= 0x80) {
            found.ascii = false;
            UChar32 scalar = 0;
            U16_NEXT(word.data(), next, length, scalar);
            if (u_charType(scalar) == U_DECIMAL_DIGIT_NUMBER) found.digit = true;
            continue;
        }
        ++next;
        if (unit >= u'0' && unit <= u'9') found.digit = true;
        else if (unit == u'@') found.at = true;
        else if (unit == u':') {
            found.colon = true;
            if (word.substr(at, 3) == u"://") found.scheme = true;
        } else if (unit == u'.' && at + 1 < word.size()) found.innerFullStop = true;
        if (unit == u'/' || unit == u'.' || unit == u'-') found.dateSeparator = true;
    }
    return found;
}

bool isAsciiWordUnit(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') || unit == u'_';
}

// Words a rule takes, and the first letters they begin with: most words are passed over on their
// first letter alone.
struct RuleWords {
    std::vector<std::u16string_view> words;
    std::array<bool, 0x80> firstLetters{};

    RuleWords(std::initializer_list<std::span<const std::u16string_view>> lists) {
        for (const auto list : lists) words.insert(words.end(), list.begin(), list.end());
        for (const auto word : words) firstLetters[word.front()] = true;
    }
};

// Whether the word may hold one of the words of `kind` (ASCII letters) where a case-insensitive
// rule takes it. The rules take such a word only as a whole run of word characters: white space,
// "\b" or a character that is no word character stands on each side of it. So in an ASCII word,
// which folds letter for letter, one of its runs must be the word (its first run, when
// `firstRunOnly`: a word the rules take only after white space). In any other word full case
// folding may change letters and lengths, so the word counts wherever its folding holds one; a
// word that cannot be folded counts as holding them all.
bool mayHoldWord(std::u16string_view word, bool ascii, const RuleWords& kind, bool firstRunOnly, std::u16string& folded) {
    const auto& words = kind.words;
    if (!ascii) {
        if (!caseFoldWord(word, folded)) return true;
        return std::any_of(words.begin(), words.end(),
                           [&](std::u16string_view one) { return folded.find(one) != std::u16string::npos; });
    }
    const auto lowercase = [](char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; };
    // The first run begins the word, when it has one.
    if (firstRunOnly && (word.empty() || !kind.firstLetters[lowercase(word.front())])) return false;
    const auto isLowercaseOf = [&](std::u16string_view run, std::u16string_view lower) {
        if (run.size() != lower.size()) return false;
        for (std::size_t k = 0; k < run.size(); ++k) {
            if (lowercase(run[k]) != lower[k]) return false;
        }
        return true;
    };
    for (std::size_t begin = 0; begin < word.size();) {
        std::size_t end = begin;
        while (end < word.size() && isAsciiWordUnit(word[end])) ++end;
        const auto run = word.substr(begin, end - begin);
        if (!run.empty() && kind.firstLetters[lowercase(run.front())] &&
            std::any_of(words.begin(), words.end(), [&](std::u16string_view one) { return isLowercaseOf(run, one); }))
            return true;
        if (firstRunOnly) return false;
        begin = end + 1;
    }
    return false;
}

// "am", "pm", "a.m" or "p.m" anywhere in the folded word (a time may run into it: "3pm").
bool mayHoldMeridiem(std::u16string_view word, std::u16string& folded) {
    if (!caseFoldWord(word, folded)) return true;
    static constexpr std::u16string_view meridiems[] = {u"am", u"pm", u"a.m", u"p.m"};
    return std::any_of(std::begin(meridiems), std::end(meridiems),
                       [&](std::u16string_view meridiem) { return folded.find(meridiem) != std::u16string::npos; });
}

bool isAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Whether an ASCII word holds the start of a numeric date: where the rule's look-behind lets a
// match begin (the word's start, or after a character other than a word character, "/", "."
// and "-", so at the start of a run of digits), one or two digits, a separator, one or two
// digits, a separator and two digits; or four digits, "-", two digits, "-" and two digits. Each
// run of digits is taken whole, as the separator after it must follow it.
bool mayHoldNumericDate(std::u16string_view word) {
    const auto digitsAt = [&](std::size_t at) {
        std::size_t count = 0;
        while (at + count < word.size() && isAsciiDigit(word[at + count])) ++count;
        return count;
    };
    const auto isSeparator = [&](std::size_t at, bool hyphenOnly) {
        return at < word.size() && (word[at] == u'-' || (!hyphenOnly && (word[at] == u'/' || word[at] == u'.')));
    };
    for (std::size_t at = 0; at < word.size(); ++at) {
        if (!isAsciiDigit(word[at])) continue;
        if (at > 0) {
            const char16_t before = word[at - 1];
            if (isAsciiWordUnit(before) || before == u'/' || before == u'.' || before == u'-') continue;
        }
        const std::size_t first = digitsAt(at);
        if (first <= 2 && isSeparator(at + first, false)) {
            const std::size_t second = digitsAt(at + first + 1);
            if (second >= 1 && second <= 2 && isSeparator(at + first + 1 + second, false) &&
                digitsAt(at + first + second + 2) >= 2)
                return true;
        }
        if (first == 4 && isSeparator(at + 4, true) && digitsAt(at + 5) == 2 && isSeparator(at + 7, true) &&
            digitsAt(at + 8) >= 2)
            return true;
    }
    return false;
}

// Whether the word begins with five decimal digits of any script ("\d{5}").
bool beginsWithFiveDigits(std::u16string_view word) {
    const auto length = static_cast<std::int32_t>(word.size());
    int digits = 0;
    for (std::int32_t next = 0; next < length && digits < 5; ++digits) {
        UChar32 scalar = 0;
        U16_NEXT(word.data(), next, length, scalar);
        if (u_charType(scalar) != U_DECIMAL_DIGIT_NUMBER) return false;
    }
    return digits == 5;
}

// The most white-space runs a match of each rule can hold (counted over the rules' "\s" places),
// with room to spare: a date with weekday, "the", day, "of", month, year, "at", time and "pm"
// holds 8; a street address with its unit, city, state, ZIP and postcode 16.
constexpr std::size_t dateReach = 10;
constexpr std::size_t addressReach = 18;

int priority(DataDetectorType type) {
    switch (type) {
    case DataDetectorType::link: return 0;
    case DataDetectorType::phoneNumber: return 1;
    case DataDetectorType::address: return 2;
    case DataDetectorType::date: return 3;
    }
    return 4;
}

} // namespace

struct DataDetector::Rules {
    RegularExpression email{emailPattern, insensitive};
    RegularExpression schemeUrl{schemeUrlPattern, insensitive};
    RegularExpression host{hostPattern, insensitive};
    std::vector<RegularExpression> dates;
    std::vector<RegularExpression> addresses;
    std::vector<std::string> phoneRegions;
    // The fewest digits of a number the regions take: a stretch with fewer holds none.
    std::size_t fewestPhoneDigits = 1;

    Rules() {
        for (const auto& pattern : datePatterns) dates.emplace_back(pattern, insensitive);
        for (const auto& pattern : addressPatterns) addresses.emplace_back(pattern);
    }
};

DataDetector::DataDetector(std::vector<DataDetectorType> types, std::string defaultRegion)
    : types_(std::move(types)), defaultRegion_(std::move(defaultRegion)) {
    if (defaultRegion_.empty()) defaultRegion_ = regionOfLocale();
    if (defaultRegion_.empty()) defaultRegion_ = "US";
    auto rules = std::make_unique<Rules>();
    rules->phoneRegions.push_back(defaultRegion_);
    for (const char* region : phoneRegionsAlwaysRead) {
        if (region != defaultRegion_) rules->phoneRegions.emplace_back(region);
    }
    // None of the regions always read has a number of fewer than five digits that is taken (one
    // of under seven digits counts only when valid); other regions have (Niue's are four).
    const bool defaultAlwaysRead = rules->phoneRegions.size() == std::size(phoneRegionsAlwaysRead);
    if (defaultAlwaysRead) rules->fewestPhoneDigits = 5;
    rules_ = std::move(rules);
}

DataDetector::~DataDetector() = default;

std::vector<DataDetectorResult> DataDetector::matches(std::string_view utf8) const {
    return matches(Utf16Text(utf8));
}

std::vector<DataDetectorResult> DataDetector::matches(const Utf16Text& text) const {
    return detect(text, Reading::aroundTriggers);
}

std::vector<DataDetectorResult> DataDetector::matchesReadingWholeText(const Utf16Text& text) const {
    return detect(text, Reading::wholeText);
}

std::vector<DataDetectorResult> DataDetector::detect(const Utf16Text& text, Reading reading) const {
    std::vector<DataDetectorResult> candidates;
    const auto wants = [&](DataDetectorType type) { return std::find(types_.begin(), types_.end(), type) != types_.end(); };
    const auto& units = text.utf16();

    std::vector<TextWord> words;
    std::vector<WordTriggers> triggers;
    if (reading == Reading::aroundTriggers) {
        words = textWords(units);
        triggers.reserve(words.size());
        for (const auto& word : words)
            triggers.push_back(triggersOf(std::u16string_view(units).substr(word.begin, word.end - word.begin)));
    }
    // The rule's matches: over the whole text, or over the stretches around the words it needs
    // (`wanted` is asked for each word's index).
    const auto matchesOf = [&](const RegularExpression& rule, std::size_t reach, auto wanted) {
        if (reading == Reading::wholeText) return rule.matches(text);
        return rule.matches(text, stretchesAroundWords(words, reach, wanted));
    };
    // Whether a word from `first` to `last` (both counted, clamped to the text) holds a digit.
    std::vector<std::size_t> digitWordsBefore(triggers.size() + 1, 0);
    for (std::size_t i = 0; i < triggers.size(); ++i) digitWordsBefore[i + 1] = digitWordsBefore[i] + triggers[i].digit;
    const auto digitAmong = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first, 0));
        const auto to = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(last + 1, 0)), triggers.size());
        return from < to && digitWordsBefore[to] > digitWordsBefore[from];
    };
    const auto nextHoldsDigit = [&](std::size_t i) { return i + 1 < triggers.size() && triggers[i + 1].digit; };
    const auto wordAt = [&](std::size_t i) {
        return std::u16string_view(units).substr(words[i].begin, words[i].end - words[i].begin);
    };
    std::u16string folded;
    const auto holds = [&](std::size_t i, const RuleWords& kind, bool firstRunOnly) {
        return mayHoldWord(wordAt(i), triggers[i].ascii, kind, firstRunOnly, folded);
    };

    if (wants(DataDetectorType::link)) {
        for (const auto& match : matchesOf(rules_->email, 0, [&](std::size_t i) { return triggers[i].at; })) {
            const std::string address = text.substring(*match.rangeAt(2));
            candidates.push_back({DataDetectorType::link, match.range(), "mailto:" + address, std::nullopt});
        }
        const auto addLink = [&](Utf16Range range, bool addScheme) {
            while (range.length > 0 && isTrailingUrlPunctuation(units[range.end() - 1])) {
                // A closing bracket that closes one opened inside the link stays.
                const char16_t last = units[range.end() - 1];
                if (last == u')') {
                    const std::u16string_view inside(units.data() + range.location, range.length);
                    if (std::count(inside.begin(), inside.end(), u'(') >= std::count(inside.begin(), inside.end(), u')')) break;
                }
                --range.length;
            }
            if (range.length == 0) return;
            const std::string written = text.substring(range);
            candidates.push_back({DataDetectorType::link, range, addScheme ? "http://" + written : written, std::nullopt});
        };
        for (const auto& match : matchesOf(rules_->schemeUrl, 0, [&](std::size_t i) { return triggers[i].scheme; }))
            addLink(match.range(), false);
        for (const auto& match : matchesOf(rules_->host, 0, [&](std::size_t i) { return triggers[i].innerFullStop; })) {
            // "B.Com", "h.no": one letter before the ending, with no "www." or path, is a short
            // form (a degree's, a house number's), not a host.
            const Utf16Range range = match.range();
            if (range.length >= 3 && units[range.location + 1] == u'.' &&
                std::u16string_view(units.data() + range.location + 2, range.length - 2).find_first_of(u"./") ==
                    std::u16string_view::npos)
                continue;
            addLink(range, true);
        }
    }

    if (wants(DataDetectorType::phoneNumber)) {
        using namespace i18n::phonenumbers;
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        const std::string& utf8 = text.utf8();
        // Read whole, the text is one stretch.
        const auto stretches = reading == Reading::wholeText ? std::vector<PhoneStretch>{{0, utf8.size(), 0}}
                                                             : phoneStretches(utf8);
        for (const auto& region : rules_->phoneRegions) {
            for (const auto& [begin, end, digits] : stretches) {
                if (reading == Reading::aroundTriggers && digits < rules_->fewestPhoneDigits) continue;
                // Any number that could be dialled, not only numbers in assigned ranges: a missed
                // number would stay in a redacted transcript.
                PhoneNumberMatcher matcher(util, utf8.substr(begin, end - begin), region, PhoneNumberMatcher::POSSIBLE,
                                           1 << 16);
                while (matcher.HasNext()) {
                    PhoneNumberMatch match;
                    if (!matcher.Next(&match)) break;
                    // Short digit runs (years, counts) are possible in some regions; they count
                    // only when they are numbers actually in use.
                    const auto& raw = match.raw_string();
                    const auto digits =
                        std::count_if(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; });
                    if (digits < 7 && !util.IsValidNumber(match.number())) continue;
                    const auto range = text.utf16Range(begin + static_cast<std::size_t>(match.start()),
                                                       static_cast<std::size_t>(match.length()));
                    candidates.push_back({DataDetectorType::phoneNumber, range, std::nullopt, match.raw_string()});
                }
            }
        }
    }

    if (wants(DataDetectorType::address)) {
        // A street address holds its number, then one to four words, then the street word (each
        // after white space, so whole words): the number is two to five words before it.
        const auto street = [&](std::size_t i) {
            const auto at = static_cast<std::ptrdiff_t>(i);
            static const RuleWords streets{streetWords};
            return digitAmong(at - 5, at - 2) && holds(i, streets, true);
        };
        // "PO Box" and its number, in the next word.
        static constexpr std::u16string_view boxWord[] = {u"box"};
        static const RuleWords box{boxWord};
        const auto postBox = [&](std::size_t i) { return nextHoldsDigit(i) && holds(i, box, true); };
        // A ZIP code after white space.
        const auto zip = [&](std::size_t i) { return triggers[i].digit && beginsWithFiveDigits(wordAt(i)); };
        for (const auto& match : matchesOf(rules_->addresses[streetAddressRule], addressReach, street))
            candidates.push_back({DataDetectorType::address, match.range(), std::nullopt, std::nullopt});
        for (const auto& match : matchesOf(rules_->addresses[postBoxRule], addressReach, postBox))
            candidates.push_back({DataDetectorType::address, match.range(), std::nullopt, std::nullopt});
        for (const auto& match : matchesOf(rules_->addresses[townAndZipRule], addressReach, zip))
            candidates.push_back({DataDetectorType::address, match.range(), std::nullopt, std::nullopt});
    }

    if (wants(DataDetectorType::date)) {
        // A month and a digit (its day or year) within the date's reach of each other.
        const auto monthAndDigit = [&](std::size_t i) {
            const auto at = static_cast<std::ptrdiff_t>(i);
            const auto reach = static_cast<std::ptrdiff_t>(dateReach);
            static const RuleWords months{monthNames, monthAbbreviations};
            return digitAmong(at - reach, at + reach) && holds(i, months, false);
        };
        // Digits and their separators, all in one word.
        const auto numericDate = [&](std::size_t i) {
            const auto& word = triggers[i];
            return word.digit && word.dateSeparator && (!word.ascii || mayHoldNumericDate(wordAt(i)));
        };
        // A weekday, after white space.
        static const RuleWords weekdays{weekdayNames, weekdayAbbreviations};
        const auto weekdayWord = [&](std::size_t i) { return holds(i, weekdays, true); };
        // Hours and minutes in one word, or an hour with "am" or "pm" in its word or the next.
        const auto clockTime = [&](std::size_t i) {
            const auto& word = triggers[i];
            return word.digit && (word.colon || mayHoldMeridiem(wordAt(i), folded) ||
                                  (i + 1 < words.size() && mayHoldMeridiem(wordAt(i + 1), folded)));
        };
        // The rules with a month share their stretches.
        std::optional<std::vector<Utf16Range>> monthStretches;
        for (std::size_t index = 0; index < rules_->dates.size(); ++index) {
            const auto& rule = rules_->dates[index];
            std::vector<TextCheckingResult> found;
            if (index == numericDateRule) found = matchesOf(rule, dateReach, numericDate);
            else if (index == weekdayDateRule) found = matchesOf(rule, dateReach, weekdayWord);
            else if (index == timeRule) found = matchesOf(rule, dateReach, clockTime);
            else if (reading == Reading::wholeText) found = rule.matches(text);
            else {
                if (!monthStretches) monthStretches = stretchesAroundWords(words, dateReach, monthAndDigit);
                found = rule.matches(text, *monthStretches);
            }
            for (const auto& match : found)
                candidates.push_back({DataDetectorType::date, match.range(), std::nullopt, std::nullopt});
        }
    }

    std::stable_sort(candidates.begin(), candidates.end(), [](const DataDetectorResult& a, const DataDetectorResult& b) {
        if (a.range.location != b.range.location) return a.range.location < b.range.location;
        if (a.range.length != b.range.length) return a.range.length > b.range.length;
        return priority(a.type) < priority(b.type);
    });
    std::vector<DataDetectorResult> results;
    std::size_t taken = 0;
    for (auto& candidate : candidates) {
        if (candidate.range.length == 0 || candidate.range.location < taken) continue;
        taken = candidate.range.end();
        results.push_back(std::move(candidate));
    }
    return results;
}

} // namespace platform
