/*
 * Runs text through an ordered list of regular expression rules that turn numbers into Chinese
 * words, each rule working on the output of the one before it. That makes list order part of the
 * behaviour: a narrow pattern such as a date has to run before the general ones that would take
 * its digits apart. Replacements go through readDigits, readIntegerText or readDecimal, and whole
 * values end in readMagnitude, which splits them into four-digit groups for readGroup. The one
 * piece of shared state is the rule list, built on first use and read-only afterwards.
 */
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinNumberNormalizer.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace MandarinNumberNormalizer {

namespace {

constexpr std::array<std::string_view, 10> chineseDigitNames{"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
// The index is the position of a four-digit group counted from the right: 0 has no unit, 1 is
// 10^4, 2 is 10^8, 3 is 10^12. readMagnitude indexes this with its group number, so both must keep
// the same size.
constexpr std::array<std::string_view, 4> chineseGroupUnits{"", "万", "亿", "兆"};

/// Capture groups of one match: [0] the whole match, then each group ("" when it took no part).
using NumberRuleGroups = std::vector<std::string>;

struct NumberRule {
    platform::RegularExpression expression;
    std::function<std::string(const NumberRuleGroups&)> replacement;
};

/// Reads a value from 1 to 9999; in the leading group 10 to 19 are read without 一.
std::string readGroup(int value, bool leading) {
    const int thousands = value / 1000;
    const int hundreds = value / 100 % 10;
    const int tens = value / 10 % 10;
    const int ones = value % 10;
    std::string out;
    // The test looks at the whole value, not just the tens digit: a leading 15 is 十五, while 115 is
    // 一百一十五 even in the leading group.
    auto tensAndOnes = [&] {
        if (!(leading && value >= 10 && value <= 19)) out.append(chineseDigitNames[static_cast<std::size_t>(tens)]);
        out.append("十");
        if (ones > 0) out.append(chineseDigitNames[static_cast<std::size_t>(ones)]);
    };
    // One 零 stands for however many empty places come before the ones: 105 is 一百零五 and 1005 is
    // 一千零五.
    auto zeroThenOnes = [&] {
        out.append("零");
        out.append(chineseDigitNames[static_cast<std::size_t>(ones)]);
    };
    auto fromHundreds = [&] {
        out.append(chineseDigitNames[static_cast<std::size_t>(hundreds)]);
        out.append("百");
        if (tens > 0) tensAndOnes();
        else if (ones > 0) zeroThenOnes();
    };
    if (thousands > 0) {
        out.append(chineseDigitNames[static_cast<std::size_t>(thousands)]);
        out.append("千");
        if (hundreds > 0) {
            fromHundreds();
        } else if (tens > 0) {
            // The hundreds place is empty here, so 1010 becomes 一千零一十.
            out.append("零");
            tensAndOnes();
        } else if (ones > 0) {
            zeroThenOnes();
        }
    } else if (hundreds > 0) {
        fromHundreds();
    } else if (tens > 0) {
        tensAndOnes();
    } else {
        // Expects a value of at least 1; readMagnitude skips empty groups, so 零 is not produced
        // here for a zero group.
        out.append(chineseDigitNames[static_cast<std::size_t>(ones)]);
    }
    return out;
}

// Accepts one optional sign followed by ASCII digits. Empty text, a lone sign, any other character
// and a value outside 64 bits give no result, which callers use to choose a fallback.
std::optional<std::int64_t> parseInt64(std::string_view text) {
    std::size_t index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) negative = text[index++] == '-';
    if (index == text.size()) return std::nullopt;
    // Accumulate negatively so that the minimum value parses too.
    std::int64_t value = 0;
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    for (; index < text.size(); ++index) {
        const char c = text[index];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests whether value * 10 - digit would drop below the minimum before computing it, since
        // signed overflow is undefined. With value at -922337203685477580 a digit 8 still fits,
        // and a 9 is refused.
        if (value < (minimum + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // out of range.
        if (value == minimum) return std::nullopt;
        return -value;
    }
    return value;
}

std::string readMagnitude(std::uint64_t magnitude) {
    if (magnitude == 0) return std::string(chineseDigitNames[0]);
    // Four groups hold 16 digits; from 10^16 upwards the number is read digit by digit instead.
    if (magnitude >= 10'000'000'000'000'000ULL) return readDigits(std::to_string(magnitude));
    std::array<int, 4> groups{};
    for (std::size_t index = 0; index < groups.size(); ++index) {
        groups[index] = static_cast<int>(magnitude % 10000);
        magnitude /= 10000;
    }
    std::string out;
    bool written = false;
    // Walks from the highest group down; the decrement sits inside the condition because an
    // unsigned index cannot go below zero.
    for (std::size_t index = groups.size(); index-- > 0;) {
        const int group = groups[index];
        if (group == 0) continue;
        // A later group under 1000 has an empty thousands place, which is voiced as 零. For 100010
        // the groups are 10 and 10, giving 十万, then 零, then 一十.
        if (written && group < 1000) out.append("零");
        out.append(readGroup(group, !written));
        out.append(chineseGroupUnits[index]);
        written = true;
    }
    return out;
}

const std::vector<NumberRule>& numberRules() {
    // Compiled once: the rules are fixed, and matching with them is thread-safe.
    static const std::vector<NumberRule> rules = [] {
        // The patterns are literals in this function, so one that fails to compile is a
        // programming error and stops the process.
        auto compile = [](std::string_view pattern) {
            auto expression = platform::RegularExpression::make(pattern);
            if (!expression) {
                std::fprintf(stderr, "MandarinNumberNormalizer: invalid regex %.*s\n", static_cast<int>(pattern.size()),
                             pattern.data());
                std::abort();
            }
            return *expression;
        };
        // Years are read digit by digit, months and days as integers, so a leading zero
        // disappears: 2024-03-05 becomes 二零二四年三月五日.
        auto date = [](const NumberRuleGroups& g) {
            return readDigits(g[1]) + "年" + readIntegerText(g[2]) + "月" + readIntegerText(g[3]) + "日";
        };
        // The sign stands before the amount in the text but the unit is spoken after it. The unit
        // is captured by value because the rule outlives this call.
        auto currency = [](std::string unit) {
            return [unit = std::move(unit)](const NumberRuleGroups& g) { return readDecimal(g[1]) + unit; };
        };
        std::vector<NumberRule> list;
        // Runs before the year-month rule, which would use up the year and month and leave a
        // closing 号 as it is instead of turning it into 日.
        list.push_back({compile(R"((\d{4})年(\d{1,2})月(\d{1,2})[日号])"), date});
        list.push_back({compile(R"((\d{4})年(\d{1,2})月)"),
                        [](const NumberRuleGroups& g) { return readDigits(g[1]) + "年" + readIntegerText(g[2]) + "月"; }});
        // Has to precede the fraction rule, which would otherwise read the 2024/3 of 2024/3/5 as a
        // fraction.
        list.push_back({compile(R"((\d{4})[-/](\d{1,2})[-/](\d{1,2})\b)"), date});
        list.push_back({compile(R"((\d{4})年)"), [](const NumberRuleGroups& g) { return readDigits(g[1]) + "年"; }});
        // The form with seconds goes first; the shorter one would match 10:05 inside 10:05:30 and
        // strand the rest.
        list.push_back({compile(R"((\d{1,2}):(\d{2}):(\d{2}))"), [](const NumberRuleGroups& g) {
                            return readIntegerText(g[1]) + "点" + readIntegerText(g[2]) + "分" + readIntegerText(g[3]) + "秒";
                        }});
        list.push_back({compile(R"((\d{1,2}):(\d{2}))"), [](const NumberRuleGroups& g) {
                            return readIntegerText(g[1]) + "点" + readIntegerText(g[2]) + "分";
                        }});
        list.push_back({compile(R"([¥￥](\d+(?:\.\d+)?))"), currency("元")});
        list.push_back({compile(R"(\$(\d+(?:\.\d+)?))"), currency("美元")});
        list.push_back({compile(R"(€(\d+(?:\.\d+)?))"), currency("欧元")});
        list.push_back({compile(R"(£(\d+(?:\.\d+)?))"), currency("英镑")});
        list.push_back({compile(R"((\d+(?:\.\d+)?)%)"),
                        [](const NumberRuleGroups& g) { return "百分之" + readDecimal(g[1]); }});
        // Chinese names the denominator first, hence the swapped groups: 3/4 is 四分之三.
        list.push_back({compile(R"((\d+)/(\d+))"),
                        [](const NumberRuleGroups& g) { return readIntegerText(g[2]) + "分之" + readIntegerText(g[1]); }});
        // Precedes the integer rule, which would turn 3.14 into 三.十四. There is no capture group,
        // so the whole match g[0] is used.
        list.push_back({compile(R"(\d+\.\d+)"), [](const NumberRuleGroups& g) { return readDecimal(g[0]); }});
        list.push_back({compile(R"(\d+)"), [](const NumberRuleGroups& g) { return readIntegerText(g[0]); }});
        return list;
    }();
    return rules;
}

std::string applyNumberRule(const NumberRule& rule, const std::string& text) {
    // Match positions count UTF-16 units while the text is UTF-8, so each position is converted
    // through source before it is used to slice text.
    const platform::Utf16Text source(text);
    const auto matches = rule.expression.matches(source);
    if (matches.empty()) return text;
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t copiedUpTo = 0; // UTF-8 offset
    NumberRuleGroups groups;
    for (const auto& match : matches) {
        const std::size_t start = source.utf8Offset(match.range().location);
        out.append(text, copiedUpTo, start - copiedUpTo);
        // Clears the reused vector for each match, so a group that took no part is empty and does
        // not keep text from the match before.
        groups.assign(match.numberOfRanges(), std::string());
        for (std::size_t index = 0; index < match.numberOfRanges(); ++index)
            if (const auto range = match.rangeAt(index)) groups[index] = source.substring(*range);
        out.append(rule.replacement(groups));
        copiedUpTo = source.utf8Offset(match.range().end());
    }
    out.append(text, copiedUpTo, std::string::npos);
    return out;
}

} // namespace

std::string normalize(std::string_view text) {
    // Match offsets map back to UTF-8 only for well-formed text.
    std::string current = platform::validUtf8(text);
    // Replaced numbers are now Chinese characters that \d does not match, which keeps later rules
    // from reading them a second time.
    for (const NumberRule& rule : numberRules()) current = applyNumberRule(rule, current);
    return current;
}

std::string readDigits(std::string_view text) {
    std::string out;
    for (char32_t scalar : platform::scalars(text)) {
        if (scalar == U'-') {
            out.append("负");
        } else if (scalar == U'.') {
            // The value of a character may lie outside 0 to 9, so the range check guards the table
            // index.
            out.append("点");
        } else if (const auto value = platform::wholeNumberValue(scalar); value && *value >= 0 && *value <= 9) {
            out.append(chineseDigitNames[static_cast<std::size_t>(*value)]);
        }
    }
    return out;
}

std::string readInteger(std::int64_t value) {
    // Negating in unsigned arithmetic also works for the minimum value, whose magnitude does not
    // fit in int64_t.
    if (value < 0) return "负" + readMagnitude(0 - static_cast<std::uint64_t>(value));
    return readMagnitude(static_cast<std::uint64_t>(value));
}

std::string readIntegerText(std::string_view text) {
    if (const auto value = parseInt64(text)) return readInteger(*value);
    return std::string(text);
}

std::string readDecimal(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view integerPart = text.substr(0, dot);
    std::string out;
    // An integer part that does not parse, for instance one beyond 64 bits, is read digit by digit
    // instead.
    if (const auto value = parseInt64(integerPart)) out = readInteger(*value);
    else out = readDigits(integerPart);
    // Must come before the fraction is cut out: npos + 1 wraps to 0, and the whole text would be
    // read again as a fraction.
    if (dot == std::string_view::npos) return out;
    std::string_view fraction = text.substr(dot + 1);
    while (fraction.size() > 1 && fraction.back() == '0') fraction.remove_suffix(1);
    // Trimming leaves at least one digit, so 3.00 arrives here as "0" and is read as plain 三,
    // while 3.05 gives 三点零五.
    if (!fraction.empty() && fraction != "0") {
        out.append("点");
        out.append(readDigits(fraction));
    }
    return out;
}

} // namespace MandarinNumberNormalizer

} // namespace halvenmoor
