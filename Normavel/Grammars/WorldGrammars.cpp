/*
 * Builds the pair of grammars for one language that turn written numbers, ordinals, decimals,
 * money, times and dates into words. The signs, marks and unit words come from a table row per
 * language, while number words, month names and currency names come from ICU. The classify grammar
 * already puts the spoken words inside tagged records, and the verbalize grammar then strips the
 * tags and joins the values. The number transducer is built once and reused for cardinals,
 * decimals and money. A record's name, field order and order marker must agree on both sides, or
 * what classify writes cannot be read back. An unknown language or missing ICU data ends the
 * process.
 */
#include "Normavel/Grammars/WorldGrammars.hpp"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "Normavel/Grammars/NumberGrammars.hpp"
#include "Normavel/Grammars/TokenGrammars.hpp"

namespace normavel::grammars {
namespace {

// One row of the language table. Rows are filled by position, so a field added or moved here must
// be added or moved in every row.
struct LanguageWords {
    std::string decimal_mark;      // written
    std::string point_word;        // spoken
    std::string time_hours;        // spoken after the hours ("" for none)
    std::string time_minutes;      // spoken after the minutes
    std::string ordinal_prefix;    // written before the digits ("第")
    std::string ordinal_suffix;    // written after the digits ("e", ".")
    std::vector<std::string> ordinal_rules;  // ICU rule sets, first available wins
    std::string currency;          // ISO code of the local currency
    std::string currency_sign;
    bool sign_after;               // "5 €" rather than "€5"
    // Also decides spacing: when true, words are joined without spaces and a reading may start at
    // any character.
    bool east_asian_date;          // 2020年5月4日
    NumberUnits units;             // the powers of ten with words of their own
    std::vector<std::string> group_marks;  // written between digit groups ("1.234.567")
    int inner_group_digits;        // digits between two marks (2 in Indian grouping)
};

// The map is built on the first call and lives until the program ends, so references into it stay
// valid. In the units, {3, 6, 9} with 3 means words of their own at 10^3, 10^6 and 10^9 and up to
// three digits before the largest, so numbers of up to 9 + 3 = 12 digits; Hindi's {3, 5, 7} with 2
// gives 7 + 2 = 9.
const std::map<std::string, LanguageWords>& language_words() {
    static const std::map<std::string, LanguageWords> words = {
        {"de", {",", "Komma", "Uhr", "", "", ".", {"%spellout-ordinal"}, "EUR", "\u20AC", true, false, {{3, 6, 9}, 3}, {"."}, 3}},
        {"fr", {",", "virgule", "heures", "", "", "e", {"%spellout-ordinal-masculine"}, "EUR", "\u20AC", true, false, {{3, 6, 9}, 3}, {"\u00A0", "\u202F"}, 3}},
        {"es", {",", "coma", "y", "", "", "\u00BA", {"%spellout-ordinal-masculine"}, "EUR", "\u20AC", true, false, {{3, 6}, 3}, {"."}, 3}},
        {"hi", {".", "\u0926\u0936\u092E\u0932\u0935", "\u092C\u091C\u0915\u0930", "\u092E\u093F\u0928\u091F", "",
                "\u0935\u093E\u0901", {"%spellout-ordinal-masculine", "%spellout-ordinal"}, "INR", "\u20B9", false, false, {{3, 5, 7}, 2}, {","}, 2}},
        {"zh", {".", "\u70B9", "\u70B9", "\u5206", "\u7B2C", "", {"%spellout-ordinal"}, "CNY", "\u00A5", false, true, {{4, 8}, 4}, {","}, 3}},
        {"ja", {".", "\u70B9", "\u6642", "\u5206", "\u7B2C", "", {"%spellout-ordinal"}, "JPY", "\u00A5", false, true, {{4, 8}, 4}, {","}, 3}},
    };
    return words;
}

// Ends the process with status 1. Callers rely on it not returning: they go on to use the iterator
// or pointer they have just checked.
[[noreturn]] void world_fatal(const std::string& message) {
    std::fprintf(stderr, "grammar generator: %s\n", message.c_str());
    std::exit(1);
}

std::string utf8_of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Keeps one ICU spell-out formatter for a language, so its rules are loaded once for the many
// numbers spelled. A constructed object has a usable formatter, because a failure exits.
class SpellOut {
public:
    explicit SpellOut(const std::string& language) {
        UErrorCode status = U_ZERO_ERROR;
        formatter_ = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale(language.c_str()), status);
        if (U_FAILURE(status)) world_fatal("no spell-out rules for " + language);
    }
    // Without a rule set the formatter's default rules apply. With one that fails, the result is
    // an empty string, which callers must treat as having no wording.
    std::string words(long long value, const std::string& rule_set = "") const {
        icu::UnicodeString out;
        if (rule_set.empty()) {
            formatter_->format(static_cast<int64_t>(value), out);
        } else {
            UErrorCode status = U_ZERO_ERROR;
            icu::FieldPosition position;
            formatter_->format(static_cast<int64_t>(value), icu::UnicodeString::fromUTF8(rule_set), out, position, status);
            if (U_FAILURE(status)) return {};
        }
        // Soft hyphens mark where a long word may break in print; speech has no use for them.
        out.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x00AD)), icu::UnicodeString());
        return utf8_of(out);
    }
    // The name is compared whole, including its leading percent sign.
    bool has_rule_set(const std::string& name) const {
        const auto wanted = icu::UnicodeString::fromUTF8(name);
        for (int32_t i = 0; i < formatter_->getNumberOfRuleSetNames(); ++i)
            if (formatter_->getRuleSetName(i) == wanted) return true;
        return false;
    }

private:
    std::unique_ptr<icu::RuleBasedNumberFormat> formatter_;
};

// Uses the format forms, which are the ones that fit beside a day number, and stops at twelve
// because ICU's symbol arrays can hold a further month for some calendars.
std::vector<std::string> month_names(const std::string& language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale(language.c_str()), status);
    if (U_FAILURE(status)) world_fatal("no month names for " + language);
    int32_t count = 0;
    const icu::UnicodeString* months =
        symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count && i < 12; ++i) names.push_back(utf8_of(months[i]));
    return names;
}

// Picks the plural form by the keyword "one" or "other". The text is copied into a string before
// returning, so no caller depends on ICU's buffer.
std::string currency_name(const std::string& language, const std::string& code, bool one) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString iso = icu::UnicodeString::fromUTF8(code);
    UBool choice = false;
    int32_t length = 0;
    const UChar* name = ucurr_getPluralName(iso.getTerminatedBuffer(), language.c_str(), &choice, one ? "one" : "other",
                                            &length, &status);
    if (U_FAILURE(status) || name == nullptr) world_fatal("no currency name for " + code + " in " + language);
    return utf8_of(icu::UnicodeString(name, length));
}

// Maps low to high, both included, to words. With padding, single digits are accepted in two
// spellings: 5 is read from "5" and from "05", and 0 from "0" and "00".
Fst two_digit_numbers(const SpellOut& spell, int low, int high, bool padded) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n = low; n <= high; ++n) {
        pairs.emplace_back(std::to_string(n), spell.words(n));
        if (padded && n < 10) pairs.emplace_back("0" + std::to_string(n), spell.words(n));
    }
    return string_map(pairs);
}

} // namespace

// Loads the language's rules anew on each call; a loop over many values is cheaper with one
// SpellOut.
std::string icu_cardinal_words(const std::string& language, long long value) { return SpellOut(language).words(value); }

LanguageGrammars world_grammars(const std::string& language) {
    const auto found = language_words().find(language);
    if (found == language_words().end()) world_fatal("no grammar rules for " + language);
    const LanguageWords& words = found->second;
    const SpellOut spell(language);
    const bool spaced = !words.east_asian_date;
    const std::string gap = spaced ? " " : "";

    std::string left_out;
    // Sizes at which the composed words differ from ICU's are left out and only reported, so
    // generation goes on without them.
    const Fst numbers = composed_numbers([&](std::int64_t n) { return spell.words(n); }, words.units, &left_out);
    if (!left_out.empty()) std::fprintf(stderr, "grammar generator: %s: %s\n", language.c_str(), left_out.c_str());
    // The output side is sorted by label because composition has to match it against the input of
    // the number transducer. The last group is 3 digits in each language; only the inner ones
    // vary, as in "12,34,567".
    Fst grouped = grouped_digits(words.group_marks, words.inner_group_digits, 3);
    ::fst::ArcSort(&grouped, ::fst::OLabelCompare<Arc>());
    Fst grouped_numbers;
    ::fst::Compose(grouped, numbers, &grouped_numbers);
    // Zero is added by hand since the composed numbers start at 1.
    const Fst cardinal = any_of({cross("0", spell.words(0)), numbers, grouped_numbers});
    std::vector<std::pair<std::string, std::string>> digit_pairs;
    for (int d = 0; d <= 9; ++d) digit_pairs.emplace_back(std::to_string(d), spell.words(d));
    const Fst digit = string_map(digit_pairs);
    // Fraction digits are read one at a time, so "25" becomes the words for 2 and 5, not for
    // twenty-five.
    const Fst digits = join({digit, star(join({insert(gap), digit}))});

    std::vector<ClassifyRecord> records;
    // The minus word is whatever ICU puts before the word for 1 when spelling -1: "minus eins"
    // less the 4 bytes of "eins" leaves "minus " with its space. This needs the spelling of -1 to
    // end in that of 1.
    records.push_back({tag_record("cardinal", {tag_field("integer", join({optional(cross("-", spell.words(-1).substr(0, spell.words(-1).size() - spell.words(1).size()))), cardinal}))}), 1.0f});

    std::string ordinal_rules;
    for (const auto& rule_set : words.ordinal_rules)
        if (spell.has_rule_set(rule_set)) {
            ordinal_rules = rule_set;
            break;
        }
    // A language with none of its listed rule sets gets no ordinal record. Otherwise ordinals are
    // a plain table from 1 to 100, and higher ones are not read.
    if (!ordinal_rules.empty()) {
        std::vector<std::pair<std::string, std::string>> ordinals;
        for (int n = 1; n <= 100; ++n) {
            const std::string spoken = spell.words(n, ordinal_rules);
            if (!spoken.empty()) ordinals.emplace_back(words.ordinal_prefix + std::to_string(n) + words.ordinal_suffix, spoken);
        }
        records.push_back({tag_record("ordinal", {tag_field("integer", string_map(ordinals))}), 1.0f});
    }

    records.push_back({tag_record("decimal", {tag_field("integer_part", cardinal), remove(words.decimal_mark),
                                              tag_field("fractional_part", digits)}),
                       1.0f});

    const std::string currency_one = currency_name(language, words.currency, true);
    const std::string currency_other = currency_name(language, words.currency, false);
    // The inserted text closes the integer_part value and opens currency_maj inside the same path,
    // which ties the amount to the right form of the currency name.
    const Fst amount_one = join({cross("1", spell.words(1)), insert("\" currency_maj: \"" + currency_one)});
    const Fst amount_more = join({cardinal, insert("\" currency_maj: \"" + currency_other)});
    // "1" matches both branches, since the cardinal accepts it too. The -0.1 makes the singular
    // branch cheaper, so one unit gets the "one" name. The outer inserts supply the opening and
    // closing quotes.
    const Fst amount = join({insert("integer_part: \""), any_of({weighted(amount_one, -0.1f), amount_more}), insert("\" ")});
    const Fst sign = remove(words.currency_sign);
    const Fst money = words.sign_after ? join({amount, optional(remove(" ")), sign}) : join({sign, amount});
    records.push_back({tag_record("money", {money, insert("preserve_order: true ")}), 1.0f});

    // The hour word is part of the field's value, so "10:30" in German gives hours "zehn Uhr" and
    // minutes "dreißig". Full hours still speak their zero minutes.
    const Fst hours = tag_field("hours", join({two_digit_numbers(spell, 0, 23, true), insert(gap + words.time_hours)}));
    const Fst minutes = tag_field("minutes", join({two_digit_numbers(spell, 0, 59, true), insert(words.time_minutes.empty() ? "" : gap + words.time_minutes)}));
    records.push_back({tag_record("time", {hours, remove(":"), minutes}), 1.0f});

    const auto months = month_names(language);
    std::vector<std::pair<std::string, std::string>> month_pairs;
    for (std::size_t m = 0; m < months.size(); ++m) {
        month_pairs.emplace_back(std::to_string(m + 1), months[m]);
        // The index starts at 0, so m < 9 covers January to September, the months that can be
        // written "01" to "09".
        if (m < 9) month_pairs.emplace_back("0" + std::to_string(m + 1), months[m]);
    }
    const Fst day = tag_field("day", two_digit_numbers(spell, 1, 31, true));
    // An empty name selects the default rules, so languages without year rules read years as
    // ordinary numbers. Years outside 1000 to 2099 do not form a spaced date.
    const std::string year_rules = spell.has_rule_set("%spellout-numbering-year") ? "%spellout-numbering-year" : "";
    std::vector<std::pair<std::string, std::string>> year_pairs;
    for (int y = 1000; y <= 2099; ++y) year_pairs.emplace_back(std::to_string(y), spell.words(y, year_rules));
    const Fst marker = insert("preserve_order: true ");
    if (words.east_asian_date) {
        std::vector<std::pair<std::string, std::string>> east_months;
        for (int m = 1; m <= 12; ++m) east_months.emplace_back(std::to_string(m), spell.words(m));
        // The year is read digit by digit with no limit on its length, and the year, month and day
        // characters are kept in the values because they are spoken.
        const Fst year = tag_field("year", join({digits, accept("\u5E74")}));
        const Fst month = tag_field("month", join({string_map(east_months), accept("\u6708")}));
        const Fst east_day = tag_field("day", join({two_digit_numbers(spell, 1, 31, false), accept("\u65E5")}));
        records.push_back({tag_record("date", {year, month, east_day, marker}), 1.0f});
    } else {
        const Fst month = tag_field("month", string_map(month_pairs));
        const Fst year = tag_field("year", string_map(year_pairs));
        const std::string separator = language == "de" ? "." : "/";
        // The marker comes last because the verbalizer reads it after the fields.
        records.push_back({tag_record("date", {day, remove(separator), month, remove(separator), year, marker}), 1.0f});
    }

    LanguageGrammars grammars;
    grammars.classify = classify_grammar(records, !spaced);
    // The joiner is the gap, empty for Chinese and Japanese. For a decimal, the second field's
    // prefix becomes gap + point word + gap, giving "drei Komma eins vier" for "3,14". Dates need
    // two records because each one reads its fields in a fixed order: day first for spaced
    // languages, year first for the others.
    grammars.verbalize = verbalize_grammar({
        verbalize_record("cardinal", {{"integer", ""}}, false, gap),
        verbalize_record("ordinal", {{"integer", ""}}, false, gap),
        verbalize_record("decimal", {{"integer_part", ""}, {"fractional_part", words.point_word + gap}}, false, gap),
        verbalize_record("money", {{"integer_part", ""}, {"currency_maj", ""}}, true, gap),
        verbalize_record("time", {{"hours", ""}, {"minutes", ""}}, false, gap),
        verbalize_record("date", {{"day", ""}, {"month", ""}, {"year", ""}}, true, gap),
        verbalize_record("date", {{"year", ""}, {"month", ""}, {"day", ""}}, true, gap),
    });
    // Only Hindi gets a postprocess grammar, built for U+0964, the danda that ends its sentences.
    if (language == "hi") {
        grammars.has_postprocess = true;
        grammars.postprocess = attach_punctuation_grammar("\u0964");
    }
    return grammars;
}

} // namespace normavel::grammars
