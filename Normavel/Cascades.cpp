#include "Normavel/Cascades.hpp"

#include <algorithm>
#include <optional>
#include <vector>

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
// Span texts hold single spaces between their words.
bool ends_on_joining_word(std::string_view span) {
    const auto first_space = span.find(' ');
    if (first_space == std::string_view::npos) return false;
    const auto is = [](std::string_view word, std::string_view joining) {
        if (std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return lower(word) == joining;
        return word.size() == joining.size() && ascii_lowered(word) == joining;
    };
    const std::string_view first = span.substr(0, first_space);
    const std::string_view last = span.substr(span.rfind(' ') + 1);
    return is(first, "and") || is(last, "and") || is(last, "a");
}

// The per-span cascade of the spoken-to-written sentence search. Span texts hold single spaces
// between their words. A class is asked only when the span could be of its kind, which most
// spans of a sentence are not: the tests look at the span's first and last word in lower case,
// and each holds for every text its class reads, so skipping never changes an answer.
struct SpokenSpanCascade {
    bool aviation_numbers;
    bool keep_second_word;

    // The classes that may read a text beginning with a given word; time and electronic addresses
    // may begin with any word.
    struct Beginnings {
        bool money = true, measure = true, cardinal = true, date = true, decimal = true, fraction = true, ordinal = true;
    };
    // The classes that may read a text ending on a given word.
    struct Endings {
        bool money = true, measure = true, number = true, date = true, time = true, decimal = true, fraction = true,
             ordinal = true;
    };
    // Which classes to ask; by default every one.
    struct Gates {
        Beginnings begins;
        Endings ends;
        bool whitelist = true;
        bool electronic = true;
    };

    static Beginnings beginnings_of(std::string_view first_word) {
        return {itn::en::money::may_begin_with(first_word),   itn::en::measure::may_begin_with(first_word),
                itn::en::cardinal::may_begin_cardinal(first_word), itn::en::date::may_begin_with(first_word),
                itn::en::decimal::may_begin_with(first_word), itn::en::fraction::may_begin_with(first_word),
                itn::en::ordinal::may_begin_with(first_word)};
    }
    static Endings endings_of(std::string_view last_word) {
        return {itn::en::money::may_end_with(last_word),   itn::en::measure::may_end_with(last_word),
                itn::en::cardinal::is_number_word(last_word), itn::en::date::may_end_with(last_word),
                itn::en::time::may_end_with(last_word),    itn::en::decimal::may_end_with(last_word),
                itn::en::fraction::may_end_with(last_word), itn::en::ordinal::may_end_with(last_word)};
    }

    std::optional<std::string> operator()(std::string_view span, const Gates& gates) const {
        const auto& [begins, ends, whitelist, electronic] = gates;
        if (auto result = custom_rules::parse(span)) return result;
        if (whitelist)
            if (auto result = itn::en::whitelist::parse(span)) return result;
        const std::size_t spaces = static_cast<std::size_t>(std::count(span.begin(), span.end(), ' '));
        if (spaces <= 1)  // every spelled mark has one or two words
            if (auto result = itn::en::punctuation::parse(span)) return result;
        if (ends_on_joining_word(span)) return std::nullopt;
        if (begins.money && ends.money)
            if (auto result = itn::en::money::parse(span)) return result;
        if (begins.measure && ends.measure)
            if (auto result = itn::en::measure::parse(span)) return result;
        if (aviation_numbers && begins.cardinal && ends.number)
            if (auto result = aviation_cardinal(span)) return result;
        if (begins.date && ends.date)
            if (auto result = itn::en::date::parse(span)) return result;
        if (ends.time)
            if (auto result = itn::en::time::parse(span)) return result;
        if (electronic)
            if (auto result = itn::en::electronic::parse(span)) return result;
        if (begins.decimal && ends.decimal)
            if (auto result = itn::en::decimal::parse(span)) return result;
        if (begins.fraction && ends.fraction)
            if (auto result = itn::en::fraction::parse(span)) return result;
        const std::size_t words = spaces + 1;
        if (!(keep_second_word && words == 1 && is_lone_second(span)) && begins.ordinal && ends.ordinal)
            if (auto result = itn::en::ordinal::parse(span)) return result;
        if (!aviation_numbers && words <= 4 && begins.cardinal && ends.number) return plain_cardinal(span);
        return std::nullopt;
    }
};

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
    const auto tokens = pretokenize(trimmed);
    const JoinedSentence joined = join_tokens(tokens);
    // The sentence is folded once: its ASCII letters lower-cased, so the lower-case form of a span
    // of ASCII tokens is a slice of it. Spans with other characters take the full cascade.
    const std::string folded = ascii_lowered(joined.text);
    const std::size_t n = tokens.size();
    std::vector<std::size_t> other_tokens_before(n + 1, 0);
    std::vector<std::size_t> word_begins(n, 0);
    // What may end on each token: the classes that may read a span whose last word ends there.
    std::vector<std::size_t> word_ends(n, 0);
    for (std::size_t k = n; k-- > 0;)
        word_ends[k] = k + 1 == n || !tokens[k + 1].space_before.empty() ? joined.ends[k] : word_ends[k + 1];
    std::vector<SpokenSpanCascade::Endings> endings(n);
    // And what may begin on each token, from there to the end of its word.
    std::vector<SpokenSpanCascade::Beginnings> beginnings(n);
    const std::string_view all = folded;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view token = tokens[k].text;
        const bool ascii = std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        other_tokens_before[k + 1] = other_tokens_before[k] + (ascii ? 0 : 1);
        word_begins[k] = k == 0 || !tokens[k].space_before.empty() ? joined.begins[k] : word_begins[k - 1];
        endings[k] = SpokenSpanCascade::endings_of(all.substr(word_begins[k], joined.ends[k] - word_begins[k]));
        beginnings[k] = SpokenSpanCascade::beginnings_of(all.substr(joined.begins[k], word_ends[k] - joined.begins[k]));
    }
    const bool whitelist_phrase_in_sentence = itn::en::whitelist::may_match(folded);
    const SpokenSpanCascade cascade{aviation_numbers, keep_second_word};
    return span_search(tokens, joined, max_span,
                       [&](std::string_view span, std::size_t first, std::size_t end) -> std::optional<std::string> {
                           // Text with other characters than ASCII is offered to every class.
                           if (other_tokens_before[end] != other_tokens_before[first]) return cascade(span, {});
                           const std::size_t begin = joined.begins[first];
                           const std::string_view lowered = all.substr(begin, span.size());
                           SpokenSpanCascade::Gates gates;
                           gates.whitelist = whitelist_phrase_in_sentence;
                           gates.electronic = itn::en::electronic::may_read(lowered);
                           if (begin > word_begins[end - 1] || joined.ends[end - 1] < word_ends[first]) {
                               // A span inside one word is its own first and last word.
                               gates.begins = SpokenSpanCascade::beginnings_of(lowered);
                               gates.ends = SpokenSpanCascade::endings_of(lowered);
                           } else {
                               gates.begins = beginnings[first];
                               gates.ends = endings[end - 1];
                           }
                           return cascade(span, gates);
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
    return span_search(pretokenize(quoted), max_span, [](std::string_view span) -> std::optional<std::string> {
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
