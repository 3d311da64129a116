#include "Normavel/Grammars/EnglishGrammars.hpp"

#include <cstdio>
#include <cstdlib>

#include "Normavel/Grammars/NumberGrammars.hpp"
#include "Normavel/Grammars/TokenGrammars.hpp"
#include "Normavel/Text.hpp"
#include "Normavel/tn/en/Date.hpp"
#include "Normavel/tn/en/Electronic.hpp"
#include "Normavel/tn/en/Money.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"
#include "Normavel/tn/en/Time.hpp"

namespace normavel::grammars {
namespace {

// A rule class must read the text it was given; the generator stops otherwise.
std::string english_reading(const std::optional<std::string>& reading, const std::string& input) {
    if (!reading) {
        std::fprintf(stderr, "grammar generator: the English rules give no reading for '%s'\n", input.c_str());
        std::exit(1);
    }
    return *reading;
}

std::string without_affixes(const std::string& text, const std::string& prefix, const std::string& suffix) {
    if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        std::fprintf(stderr, "grammar generator: '%s' does not read '%s…%s'\n", text.c_str(), prefix.c_str(),
                     suffix.c_str());
        std::exit(1);
    }
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

const std::vector<std::string> english_scales = {"thousand", "million", "billion", "trillion", "quadrillion",
                                                 "quintillion"};

std::vector<std::string> english_digit_words() {
    std::vector<std::string> words;
    for (int d = 0; d <= 9; ++d) words.push_back(tn::en::number_to_words(d));
    return words;
}

// The cardinal class: numbers up to four digits and comma-grouped ones in words with "and",
// longer digit runs and runs with a leading zero digit by digit, negatives always in words.
Fst english_cardinal_words() {
    GroupWording wording;
    wording.below_thousand = [](std::int64_t n) { return tn::en::number_to_words_and(static_cast<u128>(n)); };
    wording.count = [](std::int64_t n) { return tn::en::number_to_words(n); };
    wording.after_scale = [](std::int64_t r) {
        return without_affixes(tn::en::number_to_words_and(static_cast<u128>(1000 + r)), "one thousand ", "");
    };
    wording.scale_words = english_scales;
    const Fst plain = grouped_number(wording, 1, "", 4);
    const Fst grouped = grouped_number(wording, 6, ",", 0);
    const Fst any_plain = grouped_number(wording, 3, "", 12);
    const auto digits = english_digit_words();
    Fst leading_zero = join({cross("0", digits[0]), insert(" "), digit_by_digit(digits, 1)});
    Fst long_run = digit_by_digit(digits, 5);
    Fst positive = any_of({cross("0", digits[0]), plain, grouped, leading_zero, long_run});
    Fst negative = join({cross("-", "minus "), any_of({cross("0", digits[0]), any_plain, grouped})});
    return any_of({std::move(positive), std::move(negative)});
}

Fst english_ordinals() {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n = 0; n <= 1000; ++n) {
        const std::string written = std::to_string(n) + std::string(ordinal_suffix(n));
        pairs.emplace_back(written, english_reading(tn::en::ordinal::parse(written), written));
    }
    return string_map(pairs);
}

Fst english_decimal() {
    GroupWording wording;
    wording.below_thousand = [](std::int64_t n) { return tn::en::number_to_words(n); };
    wording.count = wording.below_thousand;
    wording.after_scale = wording.below_thousand;
    wording.scale_words = english_scales;
    const Fst whole = any_of({cross("0", "zero"), grouped_number(wording, 2, "", 9), grouped_number(wording, 2, ",", 0)});
    const auto digits = english_digit_words();
    return join({optional(join({remove("-"), insert("negative: \"minus\" ")})),
                 optional(tag_field("integer_part", whole)), remove("."),
                 tag_field("fractional_part", digit_by_digit(digits, 1))});
}

struct EnglishCurrency {
    std::string sign;
    std::string singular;
    std::string plural;
    std::string minor_singular;
    std::string minor_plural;
};

Fst english_money() {
    const std::vector<EnglishCurrency> currencies = {
        {"$", "dollar", "dollars", "cent", "cents"},
        {"\u20AC", "euro", "euros", "cent", "cents"},
        {"\u00A3", "pound", "pounds", "penny", "pence"},
    };
    // The money class words amounts its own way ("one thousand and five"): taken from it.
    const auto money_words = [](std::int64_t n) {
        const std::string written = "$" + std::to_string(n);
        return without_affixes(english_reading(tn::en::money::parse(written), written), "", n == 1 ? " dollar" : " dollars");
    };
    GroupWording wording;
    wording.below_thousand = money_words;
    wording.count = [](std::int64_t n) { return tn::en::number_to_words(n); };
    wording.after_scale = [&](std::int64_t r) { return without_affixes(money_words(1000 + r), "one thousand ", ""); };
    wording.scale_words = english_scales;
    const Fst amount = any_of({grouped_number(wording, 3, ",", 0), grouped_number(wording, 1, "", 6)});
    std::vector<std::pair<std::string, std::string>> cents;
    for (int c = 1; c <= 99; ++c) cents.emplace_back((c < 10 ? "0" : "") + std::to_string(c), tn::en::number_to_words(c));
    const Fst cent_words = string_map(cents);
    std::vector<Fst> forms;
    for (const auto& currency : currencies) {
        const Fst major_one = join({cross("1", "one"), insert("\" currency_maj: \"" + currency.singular)});
        const Fst major_more = join({::fst::StdVectorFst(amount), insert("\" currency_maj: \"" + currency.plural)});
        // "1" is also a plural amount path; the singular one is cheaper.
        Fst major = any_of({weighted(major_one, -0.1f), major_more});
        Fst whole = join({remove(currency.sign), insert("integer_part: \""), major, insert("\" ")});
        Fst minor_one = join({cross("01", "one"), insert("\" currency_min: \"" + currency.minor_singular)});
        Fst minor_more = join({cent_words, insert("\" currency_min: \"" + currency.minor_plural)});
        Fst minor = join({remove("."), insert("fractional_part: \""), any_of({weighted(minor_one, -0.1f), minor_more}),
                          insert("\" ")});
        Fst no_minor = remove(".00");
        forms.push_back(join({whole, optional(any_of({minor, no_minor})), insert("preserve_order: true ")}));
    }
    return any_of(forms);
}

Fst english_time() {
    std::vector<std::pair<std::string, std::string>> hours;
    for (int h = 0; h <= 23; ++h) hours.emplace_back(std::to_string(h), tn::en::number_to_words(h));
    std::vector<std::pair<std::string, std::string>> minutes;
    for (int m = 0; m <= 59; ++m) {
        const std::string written = "1:" + two_digit_decimal(m);
        minutes.emplace_back(":" + two_digit_decimal(m),
                             without_affixes(english_reading(tn::en::time::parse(written), written), "one ", ""));
    }
    const Fst clock = join({tag_field("hours", string_map(hours)), tag_field("minutes", string_map(minutes))});
    std::vector<std::pair<std::string, std::string>> suffixes;
    for (const std::string space : {"", " "})
        for (const auto& [written, spoken] : std::vector<std::pair<std::string, std::string>>{
                 {"am", "AM"}, {"pm", "PM"}, {"AM", "AM"}, {"PM", "PM"}, {"a.m.", "AM"}, {"p.m.", "PM"}})
            suffixes.emplace_back(space + written, spoken);
    // With a suffix, full hours are read without "o'clock" ("5:00 pm" is "five PM").
    const Fst full_hour = join({tag_field("hours", string_map(hours)), remove(":00")});
    const Fst with_suffix =
        join({any_of({weighted(full_hour, -0.1f), clock}), tag_field("suffix", string_map(suffixes))});
    return any_of({clock, with_suffix});
}

Fst english_date() {
    const std::vector<std::string> months = {"January", "February", "March", "April", "May", "June", "July",
                                             "August", "September", "October", "November", "December"};
    std::vector<std::pair<std::string, std::string>> month_pairs;
    for (const auto& month : months) month_pairs.emplace_back(month, ascii_lowered(month));
    std::vector<std::pair<std::string, std::string>> days;
    std::vector<std::pair<std::string, std::string>> days_with_comma;
    for (int d = 1; d <= 31; ++d) {
        days.emplace_back(std::to_string(d), tn::en::number_to_ordinal_words(d));
        days_with_comma.emplace_back(std::to_string(d) + ",", tn::en::number_to_ordinal_words(d) + ",");
    }
    std::vector<std::pair<std::string, std::string>> years;
    for (int y = 1000; y <= 2099; ++y) years.emplace_back(std::to_string(y), tn::en::date::verbalize_year(y));
    const Fst month = tag_field("month", string_map(month_pairs));
    const Fst space = remove(" ");
    const Fst year = tag_field("year", string_map(years));
    const Fst marker = insert("preserve_order: true ");
    // A year alone, where the date class reads one ("1995"; "2000" is left to the cardinal).
    std::vector<std::pair<std::string, std::string>> lone_years;
    for (int y = 1000; y <= 2099; ++y)
        if (const auto reading = tn::en::date::parse(std::to_string(y))) lone_years.emplace_back(std::to_string(y), *reading);
    return any_of({weighted(tag_field("year", string_map(lone_years)), -0.1f),
                   join({month, space, tag_field("day", string_map(days)), marker}),
                   join({month, space, tag_field("day", string_map(days)), space, year, marker}),
                   join({month, space, tag_field("day", string_map(days_with_comma)), space, year, marker})});
}

Fst english_measure() {
    const std::vector<std::pair<std::string, std::string>> units = {
        {"km", "kilometer"}, {"kg", "kilogram"}, {"cm", "centimeter"}, {"mm", "millimeter"},
        {"mi", "mile"}, {"lb", "pound"}, {"ft", "foot"}, {"min", "minute"}};
    GroupWording wording;
    wording.below_thousand = [](std::int64_t n) { return tn::en::number_to_words_and(static_cast<u128>(n)); };
    wording.count = [](std::int64_t n) { return tn::en::number_to_words(n); };
    wording.after_scale = [](std::int64_t r) {
        return without_affixes(tn::en::number_to_words_and(static_cast<u128>(1000 + r)), "one thousand ", "");
    };
    wording.scale_words = english_scales;
    const Fst amount = any_of({grouped_number(wording, 1, "", 4), grouped_number(wording, 2, ",", 0)});
    std::vector<Fst> forms;
    for (const auto& [abbreviation, unit] : units) {
        const std::string plural = unit == "foot" ? "feet" : unit + "s";
        const Fst one = join({cross("1", "one"), insert("\" } units: \"" + unit)});
        const Fst more = join({::fst::StdVectorFst(amount), insert("\" } units: \"" + plural)});
        forms.push_back(join({insert("cardinal { integer: \""), any_of({weighted(one, -0.1f), more}),
                              optional(remove(" ")), remove(abbreviation), insert("\" ")}));
    }
    const Fst percent = join({insert("cardinal { integer: \""), amount, remove("%"), insert("\" } units: \"percent\" ")});
    forms.push_back(percent);
    return any_of(forms);
}

Fst english_fraction() {
    std::vector<std::pair<std::string, std::string>> numerators;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n = 1; n <= 20; ++n)
        for (int d = 2; d <= 20; ++d) {
            const std::string written = std::to_string(n) + "/" + std::to_string(d);
            const std::string spoken = english_reading(tn::en::fraction::parse(written), written);
            const std::string numerator = tn::en::number_to_words(n);
            pairs.emplace_back(written, numerator + "\" denominator: \"" +
                                            without_affixes(spoken, numerator + " ", ""));
        }
    return join({insert("numerator: \""), string_map(pairs), insert("\" ")});
}

Fst english_telephone() {
    const auto digits = english_digit_words();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int d = 0; d <= 9; ++d) pairs.emplace_back(std::to_string(d), digits[static_cast<std::size_t>(d)]);
    const Fst digit = string_map(pairs);
    const auto exactly = [&](int count) {
        Fst result = digit;
        for (int i = 1; i < count; ++i) ::fst::Concat(&result, join({insert(" "), digit}));
        return result;
    };
    const Fst comma = insert(", ");
    const Fst area = any_of({join({remove("("), exactly(3), remove(") ")}), join({exactly(3), remove("-")})});
    return tag_field("number_part", any_of({join({area, comma, exactly(3), remove("-"), comma, exactly(4)}),
                                            join({exactly(3), remove("-"), comma, exactly(4)})}));
}


// Web and e-mail addresses, read as the electronic rule class reads them: letter runs as words
// (listed words as that class says), digits one by one, symbols and separators by name. Runs of
// words that the rule class splits ("earlyaccessprogram") and paths after a bare domain are left
// to the rules.
class ElectronicWording {
public:
    ElectronicWording() {
        std::vector<Fst> folds;
        for (char c = 'a'; c <= 'z'; ++c) {
            const std::string lower(1, c);
            const std::string upper(1, static_cast<char>(c - 'a' + 'A'));
            lower_.push_back(cross(lower, lower));
            lower_.push_back(cross(upper, lower));
            upper_.push_back(cross(lower, upper));
            upper_.push_back(cross(upper, upper));
        }
        case_fold_ = star(any_of(lower_));
        std::vector<std::pair<std::string, std::string>> digits;
        for (int d = 0; d <= 9; ++d)
            digits.emplace_back(std::to_string(d), tn::en::spell_digits(std::to_string(d)));
        std::vector<std::pair<std::string, std::string>> symbols;
        for (const char c : std::string("&+-_~")) symbols.emplace_back(std::string(1, c), std::string(*tn::en::electronic::address_symbol_word(c)));
        digit_ = spaced(string_map(digits));
        other_item_ = any_of({digit_, spaced(string_map(symbols))});
    }

    // A run of letters as the rules read it in this place; only runs of `min`–`max` letters.
    Fst letters(bool address, bool final_label, int min = 1, int max = 0) const {
        const bool upper = address && final_label;
        const Fst letter = any_of(upper ? upper_ : lower_);
        Fst run = letter;
        for (int i = 1; i < min; ++i) ::fst::Concat(&run, letter);
        if (max == 0) ::fst::Concat(&run, star(letter));
        for (int i = min; i < max; ++i) ::fst::Concat(&run, optional(letter));
        std::vector<std::pair<std::string, std::string>> listed;
        for (const std::string& word : tn::en::electronic::listed_words()) {
            const int size = static_cast<int>(word.size());
            if (size < min || (max != 0 && size > max)) continue;
            listed.emplace_back(word, tn::en::electronic::letter_run_reading(word, address, final_label));
        }
        return spaced(any_of({run, weighted(any_case(string_map(listed)), -0.01f)}));
    }
    // One label or piece between separators: a letter run alone, or letter runs, digits and
    // symbols with no two letter runs side by side.
    Fst segment(bool address, bool final_label) const {
        const Fst inner = letters(address, false);
        Fst mixed = optional(inner);
        ::fst::Concat(&mixed, plus(join({other_item_, optional(inner)})));
        return any_of({letters(address, final_label), mixed});
    }
    Fst host(bool address) const {
        return join({segment(address, false), star(join({dot(), segment(address, false)})), dot(),
                     segment(address, true)});
    }
    Fst email() const {
        return join({segment(true, false), star(join({dot(), segment(true, false)})), cross("@", " at "), host(true)});
    }
    Fst bare_domain() const {
        return join({segment(false, false), star(join({dot(), segment(false, false)})), dot(),
                     letters(false, true, 2, 4)});
    }
    // The rest of an address after "www" or a scheme word: pieces between ".", "/" and ":",
    // a file extension at the end in capitals.
    Fst address_text() const {
        const Fst slash = spaced(cross("/", "slash"));
        const Fst separator = any_of({dot(), slash, spaced(cross(":", "colon"))});
        const Fst piece = segment(true, false);
        // Pieces and separators, never two pieces side by side; the address ends with a piece or "/".
        const Fst leading = star(join({optional(piece), separator}));
        Fst text = any_of({join({leading, piece}), join({leading, optional(piece), slash})});
        std::vector<std::pair<std::string, std::string>> extensions;
        for (const std::string& word : tn::en::electronic::listed_words()) {
            const std::string reading = tn::en::electronic::letter_run_reading(word, true, false);
            if (tn::en::electronic::parse("www." + word) == "WWW dot " + ascii_uppered(reading))
                extensions.emplace_back(word, ascii_uppered(reading));
        }
        Fst with_extension =
            join({leading, optional(piece), dot(), weighted(spaced(any_case(string_map(extensions))), -0.02f)});
        return any_of({std::move(text), std::move(with_extension)});
    }
    Fst web_address() const {
        std::vector<Fst> starts = {join({any_case(string_map({{"www", "WWW"}})), insert(" "), dot()})};
        for (const std::string scheme : {"https", "http", "ftp", "file"})
            starts.push_back(join({any_case(string_map({{scheme, scheme == "file" ? scheme : ascii_uppered(scheme)}})),
                                   insert(" "), spaced(cross(":", "colon"))}));
        return join({any_of(starts), address_text()});
    }
    Fst ipv4() const {
        Fst group = join({digit_, optional(digit_), optional(digit_)});
        Fst address = group;
        for (int i = 0; i < 3; ++i) ::fst::Concat(&address, join({dot(), group}));
        return address;
    }

private:
    static Fst spaced(Fst item) { return join({insert(" "), std::move(item), insert(" ")}); }
    static Fst dot() { return spaced(cross(".", "dot")); }
    // Reads the words in any mix of cases.
    Fst any_case(Fst words) const {
        ::fst::ArcSort(&words, ::fst::ILabelCompare<Arc>());
        Fst folded;
        ::fst::Compose(case_fold_, words, &folded);
        ::fst::Connect(&folded);
        return folded;
    }

    std::vector<Fst> lower_;
    std::vector<Fst> upper_;
    Fst case_fold_;
    Fst digit_;
    Fst other_item_;
};

Fst english_electronic() {
    const ElectronicWording wording;
    return tag_field("domain", any_of({wording.email(), wording.web_address(), wording.bare_domain(), wording.ipv4()}));
}
} // namespace

Fst attach_punctuation_grammar(const std::string& extra_mark) {
    std::vector<Fst> steps;
    steps.push_back(weighted(byte_of([](unsigned char c) { return c != 0; }), 0.01f));
    for (const std::string mark : {",", ".", "!", "?", ";", ":"}) steps.push_back(cross(" " + mark, mark));
    if (!extra_mark.empty()) steps.push_back(cross(" " + extra_mark, extra_mark));
    Fst grammar = star(any_of(steps));
    finish(grammar);
    return grammar;
}

LanguageGrammars english_grammars() {
    std::vector<ClassifyRecord> records;
    records.push_back({tag_record("cardinal", {tag_field("integer", english_cardinal_words())}), 1.0f});
    records.push_back({tag_record("ordinal", {tag_field("integer", english_ordinals())}), 1.0f});
    records.push_back({tag_record("decimal", {english_decimal()}), 1.0f});
    records.push_back({tag_record("fraction", {english_fraction()}), 1.0f});
    records.push_back({tag_record("money", {english_money()}), 1.0f});
    records.push_back({tag_record("measure", {english_measure()}), 1.0f});
    records.push_back({tag_record("date", {english_date()}), 1.0f});
    records.push_back({tag_record("time", {english_time()}), 1.0f});
    records.push_back({tag_record("telephone", {english_telephone()}), 1.0f});
    records.push_back({tag_record("electronic", {english_electronic()}), 1.0f});

    LanguageGrammars grammars;
    grammars.classify = classify_grammar(records, false);
    const Fst measure =
        verbalize_record_of("measure", {verbalize_record("cardinal", {{"integer", ""}}), verbalize_field({"units", " "})});
    grammars.verbalize = verbalize_grammar({
        verbalize_record("cardinal", {{"integer", ""}}),
        verbalize_record("ordinal", {{"integer", ""}}),
        verbalize_record("decimal", {{"negative", ""}, {"integer_part", ""}, {"fractional_part", "point "}}),
        verbalize_record("decimal", {{"integer_part", ""}, {"fractional_part", "point "}}),
        verbalize_record("decimal", {{"negative", ""}, {"fractional_part", "point "}}),
        verbalize_record("decimal", {{"fractional_part", "point "}}),
        verbalize_record("fraction", {{"numerator", ""}, {"denominator", ""}}),
        verbalize_record("money", {{"integer_part", ""}, {"currency_maj", ""}}, true),
        verbalize_record("money",
                         {{"integer_part", ""}, {"currency_maj", ""}, {"fractional_part", ""}, {"currency_min", ""}},
                         true),
        measure,
        verbalize_record("date", {{"year", ""}}),
        verbalize_record("date", {{"month", ""}, {"day", ""}}, true),
        verbalize_record("date", {{"month", ""}, {"day", ""}, {"year", ""}}, true),
        verbalize_record("time", {{"hours", ""}, {"minutes", ""}}),
        verbalize_record("time", {{"hours", ""}, {"suffix", ""}}),
        verbalize_record("time", {{"hours", ""}, {"minutes", ""}, {"suffix", ""}}),
        verbalize_record("telephone", {{"number_part", ""}}),
        verbalize_record("electronic", {{"domain", ""}}),
    });
    grammars.has_postprocess = true;
    grammars.postprocess = attach_punctuation_grammar("");
    return grammars;
}

} // namespace normavel::grammars
