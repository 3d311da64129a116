/*
 * Finds personal data in UTF-16 text with fixed rules and returns it as labelled spans. A text
 * passes through three scanners in turn, for digit runs, email addresses and pattern rules, all
 * appending to one vector, so spans come out grouped by scanner rather than by position and may
 * overlap. The patterns are compiled once and shared, while each scan makes its own matchers.
 * Cheap checks for required characters or words come before the costlier patterns, and number
 * checks such as Luhn or the IBAN remainder reject candidates that merely have the right shape.
 */
#include "PIICore/Heuristics/Heuristics.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "PIICore/Internal/IcuPattern.hpp"
#include "PIICore/Utf16.hpp"

namespace pii {

namespace {

bool isAsciiDigit(UChar32 c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(UChar32 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Applies to a whole run of digits: the digit count must equal one of the lengths, and validate
// then receives the digits without their separators.
struct DigitRule {
    PiiLabel label;
    std::vector<size_t> lengths;
    bool (*validate)(std::string_view);
};

// A set of ASCII characters, looked up at once.
class AsciiSet {
public:
    AsciiSet() = default;
    // Left implicit so that the rule table can pass a plain literal such as u"0123456789.", while
    // {} there gives the empty set. The literal must end in a null.
    AsciiSet(const char16_t* members) {
        for (const char16_t unit : std::u16string_view(members)) add(unit);
    }
    void add(char16_t unit) {
        // A larger unit would index past the 128 entries of the table.
        if (unit >= 0x80) throw std::logic_error("an ASCII set holds ASCII characters only");
        members_[unit] = true;
        empty_ = false;
    }
    bool empty() const { return empty_; }
    // The range test comes first, so a non-ASCII unit is simply not a member and never reaches the
    // table.
    bool contains(char16_t unit) const { return unit < 0x80 && members_[unit]; }

private:
    std::array<bool, 0x80> members_{};
    bool empty_ = true;
};

// A pattern with the checks that may spare running it. Each check must hold for every possible
// match, because a text or run that fails one is dropped unread. The entries are filled by
// position, so the order of the fields matters.
struct TextRule {
    PiiLabel label;
    std::unique_ptr<icu::RegexPattern> regex;
    // The capture group that becomes the span: 0 for the whole match, 1 where a keyword leads and
    // only the date or number after it is reported.
    int group;
    // Receives the group's text as UTF-8 and may reject it; null accepts every match.
    bool (*validate)(std::string_view);
    // For a rule whose every match is made of these (ASCII) characters only and holds one of
    // `needed`: each match lies within a run of such characters that holds one, so the rule reads
    // only those runs, with look-around and word boundaries seeing past them, and finds there
    // what it finds in the whole text. Empty for a rule that reads the whole text.
    AsciiSet madeOf = {};
    AsciiSet needed = {};
    // Text that every match holds as written: a text without it is not read at all.
    std::u16string_view literal = {};
    // For a case-insensitive rule, words (lowercase ASCII) of which every match holds one: a text
    // whose case folding holds none is not read at all.
    std::vector<std::u16string_view> foldedLiterals = {};
    // Whether the text can hold a match at all, for a rule that needs more than one literal.
    bool (*mayMatch)(std::u16string_view) = nullptr;
    // For a rule read by runs, characters of which every match also holds one (its digits): a
    // run without one is not read.
    AsciiSet neededToo = {};
};

// Whether two ASCII capitals stand before two decimal digits ("[A-Z]{2}\d{2}"), which an IBAN
// begins with.
bool holdsCapitalsBeforeDigits(std::u16string_view text) {
    const auto isDigit = [](char16_t unit) {
        if (unit < 0x80) return unit >= u'0' && unit <= u'9';
        // A surrogate counts: it may begin a digit beyond the Basic Multilingual Plane.
        return U16_IS_SURROGATE(unit) || u_charType(unit) == U_DECIMAL_DIGIT_NUMBER;
    };
    const auto isCapital = [](char16_t unit) { return unit >= u'A' && unit <= u'Z'; };
    // Only the first of the two digits is tested, which is enough for a filter: "AB1x" passes here
    // and is left for the pattern to refuse. The bound asks for four units, the least that two
    // capitals and two digits take.
    for (size_t at = 0; at + 3 < text.size(); ++at) {
        if (isCapital(text[at]) && isCapital(text[at + 1]) && isDigit(text[at + 2])) return true;
    }
    return false;
}

// The text after full case folding, as case-insensitive rules compare it. Folding goes
// character by character, so each character is folded on its own; ASCII just loses its capitals.
std::u16string caseFolded(std::u16string_view text) {
    // Folding can change the length, as when ß becomes ss, so positions in the result do not map
    // back to the text. It serves only to ask whether a word occurs.
    std::u16string folded;
    folded.reserve(text.size());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        const char16_t unit = text[static_cast<size_t>(offset)];
        if (unit < 0x80) {
            folded.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit);
            ++offset;
            continue;
        }
        const int32_t start = offset;
        UChar32 c;
        // Moves offset past one character, two units for a surrogate pair, so that a pair is
        // folded as a whole.
        U16_NEXT(text.data(), offset, length, c);
        char16_t buffer[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written = u_strFoldCase(buffer, 8, text.data() + start, offset - start, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("could not fold a text: ") + u_errorName(status));
        folded.append(buffer, static_cast<size_t>(written));
    }
    return folded;
}

// Each word must be non-empty and begin with an ASCII character, since its first unit goes into
// the set that lets most positions be skipped.
bool holdsAny(std::u16string_view text, const std::vector<std::u16string_view>& words) {
    AsciiSet firsts;
    for (const auto word : words) firsts.add(word.front());
    for (size_t at = 0; at < text.size(); ++at) {
        if (!firsts.contains(text[at])) continue;
        // Near the end of the text substr returns a shorter piece, which then compares unequal, so
        // no bounds check is needed.
        for (const auto word : words)
            if (text.substr(at, word.size()) == word) return true;
    }
    return false;
}

// The four spellings of a date accepted after a birth keyword.
const char16_t* const dobDateAlternatives[] = {
    uR"re(\d{1,2}[/.\-]\d{1,2}[/.\-]\d{2,4})re",
    uR"re(\d{4}[/.\-]\d{1,2}[/.\-]\d{1,2})re",
    uR"re((?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+\d{4})re",
    uR"re(\d{1,2}(?:st|nd|rd|th)?\s+(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.?,?\s+\d{4})re",
};

// Builds keyword, optional separators and "is", then the date spellings inside one capturing
// group. The spellings themselves use only non-capturing groups, so group 1 is always the full
// date, whichever spelling matched.
std::u16string dateOfBirthPattern() {
    std::u16string pattern =
        uR"re((?i)\b(?:dob|d\.o\.b\.?|date\s+of\s+birth|birth\s?date|birthday|born(?:\s+on)?)\b[\s:\-]*(?:is\s+)?()re";
    bool first = true;
    for (const char16_t* alternative : dobDateAlternatives) {
        if (!first) pattern += u'|';
        pattern += alternative;
        first = false;
    }
    pattern += u')';
    return pattern;
}

struct Rules {
    std::vector<DigitRule> digitRules;
    std::vector<TextRule> textRules;
    std::unique_ptr<icu::RegexPattern> digitRunRegex;
    std::unique_ptr<icu::RegexPattern> emailDomainRegex;

    Rules() {
        // The lengths of the two digit rules do not overlap, so at most one of them can fit a
        // given run.
        digitRules.push_back({PiiLabel::creditCard, {16, 15, 14}, &isLuhnValid});
        digitRules.push_back({PiiLabel::ssn, {9}, &isValidSSN});

        const std::u16string dob = dateOfBirthPattern();
        auto add = [this](PiiLabel label, const char16_t* pattern, int group, bool (*validate)(std::string_view),
                          AsciiSet madeOf = {}, AsciiSet needed = {}, std::u16string_view literal = {},
                          std::vector<std::u16string_view> foldedLiterals = {},
                          bool (*mayMatch)(std::u16string_view) = nullptr, AsciiSet neededToo = {}) {
            textRules.push_back({label, compileIcuPattern(pattern), group, validate, madeOf, needed, literal,
                                 std::move(foldedLiterals), mayMatch, neededToo});
        };
        add(PiiLabel::url, uR"re(\bhttps?://[^\s<>"'\])}]+)re", 0, nullptr, {}, {}, u"://");
        add(PiiLabel::url, uR"re(\bwww\.[A-Za-z0-9.\-]+\.[A-Za-z]{2,}(?:/[^\s<>"'\])}]*)?)re", 0, nullptr, {}, {},
            u"www.");
        // A full stop in ordinary prose also forms a run of these characters. Asking for a digit
        // as well skips such runs without starting the pattern.
        add(PiiLabel::ipAddress,
            uR"re(\b(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)\b)re", 0, nullptr,
            u"0123456789.", u".", {}, {}, nullptr, u"0123456789");
        // Covers eight full groups and the forms shortened with "::". The look-arounds refuse a
        // match that touches another word character, colon or dot. A time such as 12:30 is read
        // because it holds a colon, but it fits none of the forms.
        add(PiiLabel::ipAddress,
            uR"re((?<![:.\w])(?:(?:[0-9A-Fa-f]{1,4}:){7}[0-9A-Fa-f]{1,4}|(?:[0-9A-Fa-f]{1,4}:){1,7}:|(?:[0-9A-Fa-f]{1,4}:){1,6}:[0-9A-Fa-f]{1,4}|(?:[0-9A-Fa-f]{1,4}:){1,5}(?::[0-9A-Fa-f]{1,4}){1,2}|(?:[0-9A-Fa-f]{1,4}:){1,4}(?::[0-9A-Fa-f]{1,4}){1,3}|(?:[0-9A-Fa-f]{1,4}:){1,3}(?::[0-9A-Fa-f]{1,4}){1,4}|(?:[0-9A-Fa-f]{1,4}:){1,2}(?::[0-9A-Fa-f]{1,4}){1,5}|[0-9A-Fa-f]{1,4}:(?::[0-9A-Fa-f]{1,4}){1,6}|::(?:[0-9A-Fa-f]{1,4}:){0,6}[0-9A-Fa-f]{1,4})(?![:.\w]))re",
            0, nullptr, u"0123456789ABCDEFabcdef:", u":");
        // Six pairs of hex digits joined by colons or hyphens are reported under the same label as
        // IP addresses.
        add(PiiLabel::ipAddress, uR"re(\b(?:[0-9A-Fa-f]{2}[:\-]){5}[0-9A-Fa-f]{2}\b)re", 0, nullptr,
            u"0123456789ABCDEFabcdef:-", u":-");
        // Every keyword spelling contains one of these words: "birthday" is covered by "birth" and
        // "date of birth" by "date". A new spelling in the pattern needs its word here too, or
        // texts with it are skipped.
        add(PiiLabel::dateOfBirth, dob.c_str(), 1, nullptr, {}, {}, {}, {u"dob", u"d.o.b", u"date", u"birth", u"born"});
        // The lookahead demands a digit in the identifier, so "patient id pending" gives no match
        // although "pending" has a fitting length.
        add(PiiLabel::medicalRecordNumber,
            uR"re((?i)\b(?:mrn|medical\s+record(?:\s+(?:number|no\.?))?|patient\s+(?:id|number))\b[\s:#]*(?:is\s+)?((?=[A-Z0-9\-]*\d)[A-Z0-9\-]{5,15})\b)re",
            1, nullptr, {}, {}, {}, {u"mrn", u"medical", u"patient"});
        add(PiiLabel::iban, uR"re(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?\b)re", 0, &isValidIBAN,
            {}, {}, {}, {}, &holdsCapitalsBeforeDigits);

        // A single space, dot or hyphen may stand between two digits; two separators in a row end
        // the run.
        digitRunRegex = compileIcuPattern(uR"re([0-9](?:[ .\-]?[0-9])*)re");
        emailDomainRegex = compileIcuPattern(uR"re([A-Za-z0-9.\-]+\.[A-Za-z]{2,}\b)re");
    }
};

// Built on the first call and kept for the life of the program. C++ makes the initialisation of a
// local static safe across threads, and if compiling a pattern throws, the next call tries again.
const Rules& rules() {
    static const Rules instance;
    return instance;
}

// The matcher refers to the pattern and the input without copying them, so both must outlive it.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) throw std::runtime_error(std::string("could not start a rule matcher: ") + u_errorName(status));
    return matcher;
}

// start and end count UTF-16 units, with end just past the last one. The span gets its text as
// UTF-8.
Span ruleSpan(std::u16string_view text, int start, int end, PiiLabel label) {
    return Span{start, end, label, 1.0, SpanSource::heuristic, substringUtf8(text, start, end)};
}

void scanDigitRuns(std::u16string_view text, const icu::UnicodeString& input, std::vector<Span>& out) {
    auto matcher = matcherFor(*rules().digitRunRegex, input);
    UErrorCode status = U_ZERO_ERROR;
    std::string digits;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int start = matcher->start(status);
        const int end = matcher->end(status);
        digits.clear();
        // Drops the separators, so "123-45-6789" is checked as nine digits, while the span still
        // covers the run as written.
        for (int i = start; i < end; ++i)
            if (isAsciiDigit(text[static_cast<size_t>(i)])) digits.push_back(static_cast<char>(text[static_cast<size_t>(i)]));
        for (const DigitRule& rule : rules().digitRules) {
            bool fits = false;
            for (size_t length : rule.lengths) fits = fits || length == digits.size();
            // The length must fit the entire run, not a part of it. The first rule that accepts
            // ends the search, so a run gives at most one span.
            if (fits && rule.validate(digits)) {
                out.push_back(ruleSpan(text, start, end, rule.label));
                break;
            }
        }
    }
}

bool isWordCharacter(UChar32 c) {
    if (c < 0x80) return isAsciiLetter(c) || isAsciiDigit(c) || c == '_';
    // The zero-width non-joiner and joiner count as part of a word.
    if (c == 0x200C || c == 0x200D) return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

// ASCII only, so an accented letter ends the walk to the left in scanEmails.
bool isEmailLocalUnit(char16_t c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

// Whether the character that precedes `q` is a word character, looking past combining
// extenders and format characters. No character at all counts as a non-word character.
bool wordCharacterBefore(std::u16string_view text, int q) {
    int position = q;
    while (position > 0) {
        UChar32 c;
        U16_PREV(text.data(), 0, position, c);
        // A combining mark says nothing by itself: for "e" followed by a combining accent, the
        // loop steps back to the "e" and judges that.
        if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR) continue;
        return isWordCharacter(c);
    }
    return false;
}

// Searches for each "@" and works outwards: left over the characters a local part may hold, then
// forward to the first word boundary, then right for the domain. Texts without an "@" return
// before a matcher is made.
void scanEmails(std::u16string_view text, const icu::UnicodeString& input, std::vector<Span>& out) {
    if (text.find(u'@') == std::u16string_view::npos) return;
    auto domain = matcherFor(*rules().emailDomainRegex, input);
    const int length = static_cast<int>(text.size());
    int floor = 0;
    int p = 0;
    while (p < length) {
        if (text[static_cast<size_t>(p)] != u'@') {
            ++p;
            continue;
        }
        int left = p;
        while (left > floor && isEmailLocalUnit(text[static_cast<size_t>(left - 1)])) --left;
        if (left == p) {
            ++p;
            continue;
        }
        int start = -1;
        // Finds the first place where word and non-word characters meet. In ".joe@" neither the
        // dot nor what precedes it is a word character, so the address starts at the "j".
        for (int q = left; q < p; ++q) {
            const bool here = isWordCharacter(text[static_cast<size_t>(q)]);
            if (here != wordCharacterBefore(text, q)) {
                start = q;
                break;
            }
        }
        // A local part without a boundary, such as "--", is not taken as an address.
        if (start < 0) {
            ++p;
            continue;
        }
        UErrorCode status = U_ZERO_ERROR;
        // lookingAt resets the matcher and ties the match to the unit right after the "@", so a
        // domain further on does not count. An "@" at the very end is excluded first.
        if (p + 1 < length && domain->lookingAt(p + 1, status) && U_SUCCESS(status)) {
            const int end = domain->end(status);
            out.push_back(ruleSpan(text, start, end, PiiLabel::email));
            floor = end;
            p = end;
        } else {
            ++p;
        }
    }
}

// `folded` is the text's case folding, made when a rule first asks for it.
void scanTextRule(const TextRule& rule, std::u16string_view text, const icu::UnicodeString& input,
                  std::optional<std::u16string>& folded, std::vector<Span>& out) {
    // From here the checks run from cheap to costly, and a text that fails one returns before a
    // matcher is created.
    if (!rule.literal.empty() && text.find(rule.literal) == std::u16string_view::npos) return;
    if (rule.mayMatch && !rule.mayMatch(text)) return;
    if (!rule.foldedLiterals.empty()) {
        // Kept by the caller and shared among the rules, so a text is folded at most once, and not
        // at all if no rule asks.
        if (!folded) folded = caseFolded(text);
        if (!holdsAny(*folded, rule.foldedLiterals)) return;
    }
    auto matcher = matcherFor(*rule.regex, input);
    // Searches whatever region the matcher is set to, which lets the same loop serve a whole text
    // and a single run.
    const auto scan = [&] {
        UErrorCode status = U_ZERO_ERROR;
        while (matcher->find(status) && U_SUCCESS(status)) {
            const int start = matcher->start(rule.group, status);
            const int end = matcher->end(rule.group, status);
            // A group that took no part in the match reports -1.
            if (U_FAILURE(status) || start < 0) continue;
            if (rule.validate && !rule.validate(substringUtf8(text, start, end))) continue;
            out.push_back(ruleSpan(text, start, end, rule.label));
        }
    };
    if (rule.madeOf.empty()) {
        scan();
        return;
    }
    // Look-around and word boundaries may read beyond the region, so a letter just before a run
    // still prevents a match there. Without anchoring bounds, the edges of a run do not pass for
    // the start or end of the text.
    matcher->useTransparentBounds(true);
    matcher->useAnchoringBounds(false);
    for (size_t begin = 0; begin < text.size();) {
        if (!rule.madeOf.contains(text[begin])) {
            ++begin;
            continue;
        }
        size_t end = begin;
        bool holdsNeeded = false;
        // A rule without this second set has nothing more to ask, so the condition holds from the
        // start.
        bool holdsNeededToo = rule.neededToo.empty();
        for (; end < text.size() && rule.madeOf.contains(text[end]); ++end) {
            holdsNeeded = holdsNeeded || rule.needed.contains(text[end]);
            holdsNeededToo = holdsNeededToo || rule.neededToo.contains(text[end]);
        }
        if (holdsNeeded && holdsNeededToo) {
            UErrorCode status = U_ZERO_ERROR;
            // Setting the region also resets the matcher, so find begins at the start of this run.
            matcher->region(static_cast<int64_t>(begin), static_cast<int64_t>(end), status);
            if (U_FAILURE(status)) throw std::runtime_error(std::string("could not limit a rule matcher: ") + u_errorName(status));
            scan();
        }
        // The run holds at least one unit, so this always moves forward, and no unit is tested as
        // a run's start twice.
        begin = end;
    }
}

void scanTextRules(std::u16string_view text, const icu::UnicodeString& input, std::vector<Span>& out) {
    // Lives for one text only; a folding must not be carried over to another.
    std::optional<std::u16string> folded;
    for (const TextRule& rule : rules().textRules) scanTextRule(rule, text, input, folded, out);
}

} // namespace

std::vector<Span> detectHeuristics(std::u16string_view text) {
    std::vector<Span> out;
    // Returns before the alias is made, since an empty view may hold a null pointer.
    if (text.empty()) return out;
    // A read-only alias: the matchers read the caller's buffer without copying it.
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    scanDigitRuns(text, input, out);
    scanEmails(text, input, out);
    scanTextRules(text, input, out);
    return out;
}

// The converted text lasts until the call returns, which suffices because the spans carry their
// own text. Their offsets count UTF-16 units, not bytes: in "é1" the digit is at 1, though its
// byte offset is 2.
std::vector<Span> detectHeuristics(std::string_view utf8) { return detectHeuristics(std::u16string_view(toUtf16(utf8))); }

// Goes from the last digit to the first and doubles every second one. For "18" the sum is 8 + 2 =
// 10, which is divisible by ten, so it passes. An empty text or a non-digit fails.
bool isLuhnValid(std::string_view digits) {
    if (digits.empty()) return false;
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (!isAsciiDigit(static_cast<unsigned char>(*it))) return false;
        int value = *it - '0';
        if (doubled) {
            value *= 2;
            // Same as adding the two digits of the product: 7 doubles to 14, and 14 - 9 = 5 = 1 +
            // 4.
            if (value > 9) value -= 9;
        }
        sum += value;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

// Expects nine bare digits. Area numbers 000, 666 and 900 to 999 are refused, as are group 00 and
// serial 0000. The size test comes first because the pieces are cut at fixed positions.
bool isValidSSN(std::string_view digits) {
    if (digits.size() != 9) return false;
    for (char c : digits)
        if (!isAsciiDigit(static_cast<unsigned char>(c))) return false;
    const std::string_view area = digits.substr(0, 3);
    const std::string_view group = digits.substr(3, 2);
    const std::string_view serial = digits.substr(5, 4);
    if (area == "000" || area == "666" || area[0] == '9') return false;
    return group != "00" && serial != "0000";
}

bool isValidIBAN(std::string_view text) {
    icu::UnicodeString compact;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (int32_t i = 0; i < input.length();) {
        const UChar32 c = input.char32At(i);
        if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) compact.append(c);
        i += U16_LENGTH(c);
    }
    // The root locale keeps capitals independent of the system's language; Turkish rules would
    // turn "i" into a dotted capital and fail the ASCII test below.
    compact.toUpper(icu::Locale::getRoot());
    const int32_t length = compact.length();
    // Accepts 15 to 34 characters, counted after white space is gone.
    if (length <= 14 || length > 34) return false;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = compact.charAt(i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c)) return false;
    }
    if (!isAsciiLetter(compact.charAt(0)) || !isAsciiLetter(compact.charAt(1)) || !isAsciiDigit(compact.charAt(2)) ||
        !isAsciiDigit(compact.charAt(3)))
        return false;
    int remainder = 0;
    for (int32_t k = 0; k < length; ++k) {
        // Starting four places in and wrapping round reads the country code and check digits last,
        // as the checksum requires, without building a rearranged string.
        const char16_t c = compact.charAt((k + 4) % length);
        if (isAsciiDigit(c)) {
            // Taking the remainder at each digit avoids a number of dozens of digits: the
            // intermediate value never exceeds 96 × 10 + 9 = 969.
            remainder = (remainder * 10 + (c - u'0')) % 97;
        } else {
            // A is 10 and Z is 35, so D becomes 13 and enters the remainder as 1, then 3.
            const int value = c - u'A' + 10; // two decimal digits
            remainder = (remainder * 10 + value / 10) % 97;
            remainder = (remainder * 10 + value % 10) % 97;
        }
    }
    return remainder == 1;
}

} // namespace pii
