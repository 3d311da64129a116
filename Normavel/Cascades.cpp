#include "Normavel/Cascades.hpp"

#include <optional>

#include "Normavel/SentenceSearch.hpp"
#include "Normavel/Text.hpp"
#include "Normavel/custom_rules/CustomRules.hpp"
#include "Normavel/itn/en/Amounts.hpp"
#include "Normavel/itn/en/Calendar.hpp"
#include "Normavel/itn/en/Ordinals.hpp"
#include "Normavel/itn/en/WebAndPhone.hpp"
#include "Normavel/itn/en/WordClasses.hpp"
#include "Normavel/itn/en/WordsToNumber.hpp"
#include "Normavel/tn/en/Address.hpp"
#include "Normavel/tn/en/Date.hpp"
#include "Normavel/tn/en/Electronic.hpp"
#include "Normavel/tn/en/Measure.hpp"
#include "Normavel/tn/en/Money.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"
#include "Normavel/tn/en/Ranges.hpp"
#include "Normavel/tn/en/Serial.hpp"
#include "Normavel/tn/en/Telephone.hpp"
#include "Normavel/tn/en/Time.hpp"
#include "Normavel/tn/en/WordClasses.hpp"

namespace normavel {
namespace {

using Class = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> first_answer(std::string_view text, std::initializer_list<Class> classes) {
    for (const Class parse : classes)
        if (auto result = parse(text)) return result;
    return std::nullopt;
}

std::optional<std::string> plain_cardinal(std::string_view text) {
    return itn::en::parse_cardinal_with(text, itn::en::cardinal::words_to_number);
}

std::optional<std::string> aviation_cardinal(std::string_view text) {
    return itn::en::parse_cardinal_with(text, itn::en::cardinal::words_to_number_aviation);
}

bool is_lone_second(std::string_view span) {
    constexpr std::string_view second = "second";
    if (span.size() != second.size()) return false;
    for (std::size_t i = 0; i < span.size(); ++i) {
        char c = span[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != second[i]) return false;
    }
    return true;
}

std::string replace_double_graves(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`' && i + 1 < text.size() && text[i + 1] == '`') {
            out += '"';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Spoken numbers drop the "and" and "a" that join their words ("a hundred and five"), so a span
// that begins with "and", or ends with "and" or "a", would lose that word from the sentence:
// "nineteen ninety five and moved" must keep its "and". Such spans are never read as numbers;
// the number is found without the joining word. Custom rules, the whitelist and spelled
// punctuation keep every word they do not name, so they still see such spans ("plan a").
bool ends_on_joining_word(const std::string& span) {
    const auto words = split_words(span);
    if (words.size() < 2) return false;
    const std::string first = lower(words.front());
    const std::string last = lower(words.back());
    return first == "and" || last == "and" || last == "a";
}

} // namespace

std::string itn_normalize(std::string_view text) {
    const std::string trimmed = trim(text);
    const auto result = first_answer(trimmed, {
                                                  custom_rules::parse,
                                                  itn::en::whitelist::parse,
                                                  itn::en::punctuation::parse,
                                                  itn::en::word::parse,
                                                  itn::en::time::parse,
                                                  itn::en::date::parse,
                                                  itn::en::money::parse,
                                                  itn::en::measure::parse,
                                                  itn::en::decimal::parse,
                                                  itn::en::telephone::parse,
                                                  itn::en::electronic::parse,
                                                  itn::en::fraction::parse,
                                                  itn::en::ordinal::parse,
                                                  plain_cardinal,
                                              });
    return result ? *result : trimmed;
}

std::string itn_normalize_sentence(std::string_view text, std::uint32_t max_span, bool aviation_numbers,
                                   bool keep_second_word) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return {};
    return span_search(pretokenize(trimmed), max_span, [&](const std::string& span) -> std::optional<std::string> {
        if (auto result = first_answer(span, {custom_rules::parse, itn::en::whitelist::parse, itn::en::punctuation::parse}))
            return result;
        if (ends_on_joining_word(span)) return std::nullopt;
        if (auto result = first_answer(span, {itn::en::money::parse, itn::en::measure::parse})) return result;
        if (aviation_numbers)
            if (auto result = aviation_cardinal(span)) return result;
        if (auto result = first_answer(span, {itn::en::date::parse, itn::en::time::parse, itn::en::electronic::parse,
                                              itn::en::decimal::parse,
                                              itn::en::fraction::parse}))
            return result;
        const std::size_t words = split_words(span).size();
        if (!(keep_second_word && words == 1 && is_lone_second(span)))
            if (auto result = itn::en::ordinal::parse(span)) return result;
        if (!aviation_numbers && words <= 4) return plain_cardinal(span);
        return std::nullopt;
    });
}

std::string tn_normalize(std::string_view text) {
    const std::string trimmed = trim(text);
    const auto result = first_answer(trimmed, {
                                                  tn::en::whitelist::parse,
                                                  tn::en::math::parse,
                                                  tn::en::roman::parse,
                                                  tn::en::money::parse,
                                                  tn::en::measure::parse,
                                                  tn::en::date::parse,
                                                  tn::en::time::parse,
                                                  tn::en::fraction::parse,
                                                  tn::en::electronic::parse,
                                                  tn::en::range::parse,
                                                  tn::en::telephone::parse,
                                                  tn::en::ordinal::parse,
                                                  tn::en::decimal::parse,
                                                  tn::en::cardinal::parse,
                                              });
    return result ? *result : trimmed;
}

std::string tn_normalize_sentence_with_max_span(std::string_view text, std::uint32_t max_span) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return {};
    const std::string quoted = replace_double_graves(trimmed);
    return span_search(pretokenize(quoted), max_span, [](const std::string& span) -> std::optional<std::string> {
        if (span.empty()) return std::nullopt;
        return first_answer(span, {
                                      tn::en::whitelist::parse,
                                      tn::en::math::parse,
                                      tn::en::roman::parse,
                                      tn::en::money::parse,
                                      tn::en::measure::parse,
                                      tn::en::address::parse,
                                      tn::en::date::parse,
                                      tn::en::time::parse,
                                      tn::en::fraction::parse,
                                      tn::en::electronic::parse,
                                      tn::en::range::parse,
                                      tn::en::telephone::parse,
                                      tn::en::ordinal::parse,
                                      tn::en::decimal::parse,
                                      tn::en::cardinal::parse,
                                      tn::en::serial::parse,
                                      tn::en::word::parse,
                                  });
    });
}

} // namespace normavel
