/*
 * Builds the finite-state transducers that turn written English into spoken English, one per kind
 * of item, from words supplied by the tn::en rule classes. Each builder maps written text to
 * tagged fields such as integer_part: "five", and english_grammars wraps them in named records and
 * pairs them with the verbalizers that turn the fields into a sentence. The field names, their
 * order and the preserve_order marker written by a builder must therefore fit a verbalizer record
 * at the end. Several builders also compare composed readings with the rule classes and end the
 * process with status 1 where they differ.
 */
#include "Normavel/Grammars/EnglishGrammars.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "Normavel/Grammars/NumberGrammars.hpp"
#include "Normavel/Grammars/TokenGrammars.hpp"
#include "Normavel/Text.hpp"
#include "Normavel/tn/en/Date.hpp"
#include "Normavel/tn/en/Electronic.hpp"
#include "Normavel/tn/en/Measure.hpp"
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
    // The length is tested first, so that prefix and suffix cannot match the same characters and
    // the length passed to substr cannot drop below zero. With the prefix "one thousand ", "one
    // thousand and five" becomes "and five".
    if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        std::fprintf(stderr, "grammar generator: '%s' does not read '%s…%s'\n", text.c_str(), prefix.c_str(),
                     suffix.c_str());
        std::exit(1);
    }
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// A reading the grammar composes from pieces must be the rule class's reading of the whole; the
// generator stops at the first written form where the two part.
void expect_english_reading(const std::optional<std::string>& rules, const std::string& composed,
                            const std::string& written) {
    if (!rules || *rules != composed) {
        std::fprintf(stderr, "grammar generator: the grammar would read '%s' as '%s', the English rules as '%s'\n",
                     written.c_str(), composed.c_str(), rules ? rules->c_str() : "(nothing)");
        std::exit(1);
    }
}

// Counts on two_digit_decimal padding to two digits and leaving longer numbers whole: 7 becomes
// "007" and 250 stays "250".
std::string three_digits(std::int64_t n) { return (n < 100 ? "0" : "") + two_digit_decimal(n); }

// Each name stands for a thousand times the one before, so the order matters. There are six, which
// is also the largest second argument given to grouped_number below.
const std::vector<std::string> english_scales = {"thousand", "million", "billion", "trillion", "quadrillion",
                                                 "quintillion"};

// The position in the list is the digit itself. Callers rely on this, for example when they take
// digits[0] as the word for "0".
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
    // Words for what follows the scale word are cut out of a full reading: for 234, "one thousand
    // two hundred and thirty four" leaves "two hundred and thirty four". The remainder must be at
    // least 1, because the reading of 1000 has no text after "one thousand" and the cut would stop
    // the generator.
    wording.after_scale = [](std::int64_t r) {
        return without_affixes(tn::en::number_to_words_and(static_cast<u128>(1000 + r)), "one thousand ", "");
    };
    wording.scale_words = english_scales;
    const Fst plain = grouped_number(wording, 1, "", 4);
    const Fst grouped = grouped_number(wording, 6, ",", 0);
    // Used for negatives only. It takes longer runs than plain does, so that "-12345" is worded as
    // a number while "12345" is spelled out.
    const Fst any_plain = grouped_number(wording, 3, "", 12);
    const auto digits = english_digit_words();
    // At least one more digit must follow the zero, so a lone "0" is left to its own entry in
    // positive. "007" becomes "zero zero seven".
    Fst leading_zero = join({cross("0", digits[0]), insert(" "), digit_by_digit(digits, 1)});
    // Starts at five digits, just past the four that plain takes. A lower limit would give a
    // number such as "1234" two competing readings.
    Fst long_run = digit_by_digit(digits, 5);
    Fst positive = any_of({cross("0", digits[0]), plain, grouped, leading_zero, long_run});
    Fst negative = join({cross("-", "minus "), any_of({cross("0", digits[0]), any_plain, grouped})});
    return any_of({std::move(positive), std::move(negative)});
}

// Ordinals below a million, plain or with a thousands comma ("1,001st" is "one thousand first").
Fst english_ordinals() {
    std::vector<std::pair<std::string, std::string>> below_thousand;
    std::vector<std::pair<std::string, std::string>> after_thousands;
    for (int n = 0; n <= 999; ++n) {
        const std::string suffix(ordinal_suffix(n));
        const std::string written = std::to_string(n) + suffix;
        below_thousand.emplace_back(written, english_reading(tn::en::ordinal::parse(written), written));
        // Adding 1000 leaves the last two digits alone, so the suffix of n also fits 1000 + n:
        // "11th" and "1011th", "1st" and "1001st".
        const std::string whole = std::to_string(1000 + n) + suffix;
        // Only "one " is cut off, so the scale word stays in the tail: "001st" gives "thousand
        // first". This lets "000th" give "thousandth", which could not be made by adding a word
        // after "thousand".
        after_thousands.emplace_back(three_digits(n) + suffix,
                                     without_affixes(english_reading(tn::en::ordinal::parse(whole), whole), "one ", ""));
    }
    std::vector<std::pair<std::string, std::string>> counts;
    for (int c = 1; c <= 999; ++c) counts.emplace_back(std::to_string(c), tn::en::number_to_words(c));
    const auto check = [&](int count, int rest) {
        const auto& tail = after_thousands[static_cast<std::size_t>(rest)];
        // The list of counts starts at 1 and the list of tails at 0, hence the shift for one and
        // not for the other. Count 12 with rest 1 composes "twelve thousand first", for both
        // "12001st" and "12,001st".
        const std::string composed = counts[static_cast<std::size_t>(count - 1)].second + " " + tail.second;
        for (const std::string mark : {"", ","}) {
            const std::string written = std::to_string(count) + mark + tail.first;
            expect_english_reading(tn::en::ordinal::parse(written), composed, written);
        }
    };
    // Trying every pair with and without the comma would take about two million readings. These
    // two loops take 23,990: seven counts with all 1000 tails, then all 999 counts with five tails
    // chosen for their different endings.
    for (const int count : {1, 2, 12, 21, 100, 101, 999})
        for (int rest = 0; rest <= 999; ++rest) check(count, rest);
    for (int count = 1; count <= 999; ++count)
        for (const int rest : {0, 1, 11, 101, 999}) check(count, rest);
    // A tail has exactly three digits before its suffix, so a number without a comma splits in
    // just one place: "12001st" is "12" and "001st". It also keeps "1,1st" from being accepted.
    const Fst thousands = join({string_map(counts), insert(" "), optional(remove(",")), string_map(after_thousands)});
    return any_of({string_map(below_thousand), thousands});
}

Fst english_decimal() {
    GroupWording wording;
    wording.below_thousand = [](std::int64_t n) { return tn::en::number_to_words(n); };
    wording.count = wording.below_thousand;
    wording.after_scale = wording.below_thousand;
    wording.scale_words = english_scales;
    // Plain digits may run to nine here, against four in the cardinal class, so "12345.6" still
    // has its whole part read as a number.
    const Fst whole = any_of({cross("0", "zero"), grouped_number(wording, 2, "", 9), grouped_number(wording, 2, ",", 0)});
    const auto digits = english_digit_words();
    // Sign and whole part may each be missing, which gives four sets of fields, and
    // english_grammars lists a decimal verbalizer for each of them. The dot is dropped here
    // because the verbalizer puts "point " before the fractional part: "3.14" gives integer_part
    // "three" and fractional_part "one four".
    return join({optional(join({remove("-"), insert("negative: \"minus\" ")})),
                 optional(tag_field("integer_part", whole)), remove("."),
                 tag_field("fractional_part", digit_by_digit(digits, 1))});
}

// Filled by position in english_money, so a change in the order of these fields must be made there
// too. All five are strings, and the compiler would not notice a swap.
struct EnglishCurrency {
    std::string sign;
    std::string singular;
    std::string plural;
    std::string minor_singular;
    std::string minor_plural;
};

// Amounts with a scale, "$3m", "€2.5K", "$5 million": the amount in words (a decimal digit by
// digit), the scale word, then the currency in the plural.
Fst english_money_with_scale(const std::vector<EnglishCurrency>& currencies) {
    GroupWording wording;
    wording.below_thousand = [](std::int64_t n) { return tn::en::number_to_words(n); };
    wording.count = wording.below_thousand;
    wording.after_scale = wording.below_thousand;
    wording.scale_words = english_scales;
    const Fst whole = any_of({cross("0", "zero"), grouped_number(wording, 1, "", 4)});
    const auto digits = english_digit_words();
    const Fst amount = join({whole, optional(join({cross(".", " point "), digit_by_digit(digits, 1)}))});
    // The full words carry their leading space in the written form, so "$5 million" matches while
    // "$5million" does not. The one-letter scales must follow the amount directly.
    const std::vector<std::pair<std::string, std::string>> scales = {
        {"k", "thousand"}, {"K", "thousand"}, {"m", "million"}, {"M", "million"}, {"b", "billion"},
        {"B", "billion"}, {"t", "trillion"}, {" thousand", "thousand"}, {" million", "million"},
        {" billion", "billion"}, {" trillion", "trillion"}};
    std::vector<std::pair<std::string, std::string>> scale_pairs;
    // The space goes in front of the spoken word, since the amount before it ends without one:
    // "two point five" and " thousand".
    for (const auto& [written, word] : scales) scale_pairs.emplace_back(written, " " + word);
    const Fst scale = string_map(scale_pairs);
    std::vector<Fst> forms;
    for (const auto& currency : currencies) {
        // Seven amounts, eleven scales and three currencies make 231 comparisons. The amounts
        // cover zero before a dot, one, two to four digits, and decimals of different lengths.
        for (const auto& [written_scale, word] : scales)
            for (const std::string amount_text : {"0.5", "1", "2.5", "37", "101", "1500", "12.345"}) {
                const std::string written = currency.sign + amount_text + written_scale;
                // Without a dot, find gives npos, and substr(0, npos) is then the whole text, so
                // whole amounts need no case of their own.
                const auto dot = amount_text.find('.');
                std::string composed = tn::en::number_to_words(std::stoll(amount_text.substr(0, dot)));
                if (dot != std::string::npos)
                    composed += " point " + tn::en::spell_digits(std::string_view(amount_text).substr(dot + 1));
                expect_english_reading(tn::en::money::parse(written), composed + " " + word + " " + currency.plural,
                                       written);
            }
        // Amount and scale share one field, so the result has the same two fields as a plain
        // amount and needs no verbalizer of its own. "$2.5K" gives integer_part "two point five
        // thousand" and currency_maj "dollars".
        forms.push_back(join({remove(currency.sign), insert("integer_part: \""), amount, scale,
                              insert("\" currency_maj: \"" + currency.plural + "\" preserve_order: true ")}));
    }
    return any_of(forms);
}

Fst english_money() {
    const std::vector<EnglishCurrency> currencies = {
        {"$", "dollar", "dollars", "cent", "cents"},
        {"\u20AC", "euro", "euros", "cent", "cents"},
        {"\u00A3", "pound", "pounds", "penny", "pence"},
    };
    // The money class words amounts its own way ("one thousand and five"): taken from it.
    const auto money_words = [](std::int64_t n) {
        const std::string written = "$" + std::to_string(n);
        // Reads a dollar amount and cuts off the currency, so "$5" leaves "five". The singular has
        // to be cut for 1, as "one dollar" does not end in " dollars" and would stop the
        // generator. The words then serve the other currencies as well.
        return without_affixes(english_reading(tn::en::money::parse(written), written), "", n == 1 ? " dollar" : " dollars");
    };
    GroupWording wording;
    wording.below_thousand = money_words;
    wording.count = [](std::int64_t n) { return tn::en::number_to_words(n); };
    // Goes through money_words and not number_to_words, so that the text after "thousand" keeps
    // the wording of the money class: 5 is read from "$1005" and leaves "and five".
    wording.after_scale = [&](std::int64_t r) { return without_affixes(money_words(1000 + r), "one thousand ", ""); };
    wording.scale_words = english_scales;
    const Fst amount = any_of({grouped_number(wording, 3, ",", 0), grouped_number(wording, 1, "", 6)});
    std::vector<std::pair<std::string, std::string>> cents;
    // Cents need two digits, so "$5.5" does not match here. Zero is left out of the list because
    // no_minor drops ".00" without a word.
    for (int c = 1; c <= 99; ++c) cents.emplace_back((c < 10 ? "0" : "") + std::to_string(c), tn::en::number_to_words(c));
    const Fst cent_words = string_map(cents);
    std::vector<Fst> forms;
    for (const auto& currency : currencies) {
        // The currency's closing quote is missing on purpose: whole adds it after either form. In
        // the same way, the first quote in this insert closes integer_part, which whole opened.
        const Fst major_one = join({cross("1", "one"), insert("\" currency_maj: \"" + currency.singular)});
        const Fst major_more = join({::fst::StdVectorFst(amount), insert("\" currency_maj: \"" + currency.plural)});
        // "1" is also a plural amount path; the singular one is cheaper.
        Fst major = any_of({weighted(major_one, -0.1f), major_more});
        Fst whole = join({remove(currency.sign), insert("integer_part: \""), major, insert("\" ")});
        Fst minor_one = join({cross("01", "one"), insert("\" currency_min: \"" + currency.minor_singular)});
        Fst minor_more = join({cent_words, insert("\" currency_min: \"" + currency.minor_plural)});
        // "01" is also in cent_words, where it would take the plural. The lower weight makes
        // "cent" win over "cents". As with the currency, the quote left open in both forms is
        // closed at the end.
        Fst minor = join({remove("."), insert("fractional_part: \""), any_of({weighted(minor_one, -0.1f), minor_more}),
                          insert("\" ")});
        Fst no_minor = remove(".00");
        // "$5.05" gives "five", "dollars", "five", "cents" in four fields, and "$5.00" only the
        // first two. The marker goes with the money verbalizers that are built with true as their
        // last argument.
        forms.push_back(join({whole, optional(any_of({minor, no_minor})), insert("preserve_order: true ")}));
    }
    forms.push_back(english_money_with_scale(currencies));
    return any_of(forms);
}

// "10:30:15" is read part by part: "ten hours thirty minutes and fifteen seconds".
Fst english_time_with_seconds(const std::vector<std::pair<std::string, std::string>>& suffixes) {
    // Only 1 takes the singular, so 0 gives "zero hours" and 1 gives "one hour".
    const auto counted = [](int n, const std::string& unit) {
        return tn::en::number_to_words(n) + " " + unit + (n == 1 ? "" : "s");
    };
    std::vector<std::pair<std::string, std::string>> hours;
    std::vector<std::pair<std::string, std::string>> minutes;
    std::vector<std::pair<std::string, std::string>> seconds;
    for (int h = 0; h <= 23; ++h) {
        hours.emplace_back(std::to_string(h), counted(h, "hour"));
        // Hours below ten are listed twice, as "5" and "05". From the second entry on, a position
        // in this list is therefore not the hour it holds. The minutes are listed twice in the
        // same way, but seconds must be written with two digits.
        if (h < 10) hours.emplace_back(two_digit_decimal(h), counted(h, "hour"));
    }
    for (int m = 0; m <= 59; ++m) {
        minutes.emplace_back(two_digit_decimal(m), counted(m, "minute"));
        if (m < 10) minutes.emplace_back(std::to_string(m), counted(m, "minute"));
        // The "and" is part of the seconds field, because the verbalizer adds no words between the
        // fields.
        seconds.emplace_back(two_digit_decimal(m), "and " + counted(m, "second"));
    }
    // The arguments are positions in the lists, not times. Hour position 10 holds "5", since each
    // hour below ten fills two places, and minute position 30 holds "20". Seconds have one entry
    // each, so there position and value agree.
    const auto check = [&](std::size_t h, std::size_t m, std::size_t sec, const std::string& suffix_written,
                           const std::string& suffix_spoken) {
        const std::string written = hours[h].first + ":" + minutes[m].first + ":" + seconds[sec].first + suffix_written;
        const std::string composed = hours[h].second + " " + minutes[m].second + " " + seconds[sec].second +
                                     (suffix_spoken.empty() ? "" : " " + suffix_spoken);
        expect_english_reading(tn::en::time::parse(written), composed, written);
    };
    // The wording of each part does not depend on the others, so each list is walked once while
    // the rest stays fixed. That makes 34 + 70 + 60 + 12 = 176 comparisons in place of every
    // combination.
    for (std::size_t h = 0; h < hours.size(); ++h) check(h, 30, 15, "", "");
    for (std::size_t m = 0; m < minutes.size(); ++m) check(1, m, 9, "", "");
    for (std::size_t sec = 0; sec < seconds.size(); ++sec) check(10, 0, sec, "", "");
    for (const auto& [written, spoken] : suffixes) check(5, 30, 0, written, spoken);
    const Fst clock = join({tag_field("hours", string_map(hours)), remove(":"), tag_field("minutes", string_map(minutes)),
                            remove(":"), tag_field("seconds", string_map(seconds))});
    return join({clock, optional(tag_field("suffix", string_map(suffixes)))});
}

Fst english_time() {
    std::vector<std::pair<std::string, std::string>> hours;
    for (int h = 0; h <= 23; ++h) hours.emplace_back(std::to_string(h), tn::en::number_to_words(h));
    std::vector<std::pair<std::string, std::string>> minutes;
    for (int m = 0; m <= 59; ++m) {
        // The minutes are read after a fixed hour, and "one " is cut off to leave just their
        // words. The key keeps its colon, so the clock below joins hour and minutes with nothing
        // between them.
        const std::string written = "1:" + two_digit_decimal(m);
        minutes.emplace_back(":" + two_digit_decimal(m),
                             without_affixes(english_reading(tn::en::time::parse(written), written), "one ", ""));
    }
    const Fst clock = join({tag_field("hours", string_map(hours)), tag_field("minutes", string_map(minutes))});
    std::vector<std::pair<std::string, std::string>> suffixes;
    // Each suffix is listed with and without a space before it, so "5:30pm" and "5:30 pm" both
    // match. The spoken side has no space in either case.
    for (const std::string space : {"", " "})
        for (const auto& [written, spoken] : std::vector<std::pair<std::string, std::string>>{
                 {"am", "AM"}, {"pm", "PM"}, {"AM", "AM"}, {"PM", "PM"}, {"a.m.", "AM"}, {"p.m.", "PM"}})
            suffixes.emplace_back(space + written, spoken);
    // With a suffix, full hours are read without "o'clock" ("5:00 pm" is "five PM").
    const Fst full_hour = join({tag_field("hours", string_map(hours)), remove(":00")});
    // "5:00 pm" matches both alternatives, since ":00" is also in the minutes. The weight of -0.1
    // makes the full hour the cheaper path. With equal weights nothing would settle which reading
    // comes out.
    const Fst with_suffix =
        join({any_of({weighted(full_hour, -0.1f), clock}), tag_field("suffix", string_map(suffixes))});
    return any_of({clock, with_suffix, english_time_with_seconds(suffixes)});
}

// Dates written with digits, read as the date class reads them: month, day, year with "/", "-"
// or "." ("05/06/2018" is "may sixth twenty eighteen"), the year first ("2018-05-06", fields in
// the written order, so the verbalizer puts the month first), and a first number above 12 as
// the day ("the thirteenth of january twenty eighteen").
Fst english_numeric_dates(const std::vector<std::string>& months, const Fst& year) {
    std::vector<std::pair<std::string, std::string>> month_numbers;
    for (int m = 1; m <= 12; ++m) {
        const std::string spoken = ascii_lowered(months[static_cast<std::size_t>(m - 1)]);
        month_numbers.emplace_back(std::to_string(m), spoken);
        if (m < 10) month_numbers.emplace_back(two_digit_decimal(m), spoken);
    }
    std::vector<std::pair<std::string, std::string>> days;
    std::vector<std::pair<std::string, std::string>> first_days;
    for (int d = 1; d <= 31; ++d) {
        const std::string spoken = tn::en::number_to_ordinal_words(d);
        days.emplace_back(std::to_string(d), spoken);
        if (d < 10) days.emplace_back(two_digit_decimal(d), spoken);
        // A first number up to 12 is taken as the month, so just 13 to 31 can be a leading day.
        // This keeps "05/06/2018" from having a second reading with the day first.
        if (d > 12) first_days.emplace_back(std::to_string(d), spoken);
    }
    const std::vector<std::string> separators = {"/", "-", "."};
    for (const auto& separator : separators) {
        // Runs 21 month spellings against 40 day spellings in two orders, 1680 comparisons for
        // each separator. Pairs that no calendar has, such as "2/31", are included, as the grammar
        // below joins any month with any day.
        for (const auto& [month_written, month_spoken] : month_numbers)
            for (const auto& [day_written, day_spoken] : days) {
                const std::string composed = month_spoken + " " + day_spoken + " twenty eighteen";
                for (const std::string& written : {month_written + separator + day_written + separator + "2018",
                                                   "2018" + separator + month_written + separator + day_written})
                    expect_english_reading(tn::en::date::parse(written), composed, written);
            }
        for (const auto& [day_written, day_spoken] : first_days) {
            const std::string written = day_written + separator + "01" + separator + "1999";
            expect_english_reading(tn::en::date::parse(written),
                                   "the " + day_spoken + " of january nineteen ninety nine", written);
        }
        // Every seventh year is enough of a sample: 158 years, with both ends, 1000 and 2099,
        // among them.
        for (int y = 1000; y <= 2099; y += 7) {
            const std::string written = "5" + separator + "6" + separator + std::to_string(y);
            expect_english_reading(tn::en::date::parse(written), "may sixth " + tn::en::date::verbalize_year(y), written);
        }
    }
    const Fst month = tag_field("month", string_map(month_numbers));
    const Fst day = tag_field("day", string_map(days));
    const Fst first_day = tag_field("day", string_map(first_days));
    const Fst marker = insert("preserve_order: true ");
    std::vector<Fst> forms;
    // One form is built per separator, with the same mark in both places, so "05/06-2018" does not
    // match.
    for (const auto& separator : separators) {
        const Fst mark = remove(separator);
        forms.push_back(join({month, mark, day, mark, year, marker}));
        // No marker here, unlike the other two forms. The fields come out as year, month, day, and
        // the date record without a fixed order then says them as month, day, year.
        forms.push_back(join({year, mark, month, mark, day}));
        forms.push_back(join({first_day, mark, month, mark, year, marker}));
    }
    return any_of(forms);
}

// Decades as the date class reads them: "1990s", "80s", "'80s".
Fst english_decades() {
    std::vector<std::pair<std::string, std::string>> decades;
    for (int y = 1000; y <= 2090; y += 10) {
        const std::string written = std::to_string(y) + "s";
        // A decade that the date class does not read is left out quietly, while the short forms
        // below must be read or the generator stops. The whole reading goes into the year field.
        if (const auto reading = tn::en::date::parse(written)) decades.emplace_back(written, *reading);
    }
    for (int t = 1; t <= 9; ++t)
        for (const std::string prefix : {"", "'"}) {
            const std::string written = prefix + std::to_string(t * 10) + "s";
            decades.emplace_back(written, english_reading(tn::en::date::parse(written), written));
        }
    return tag_field("year", string_map(decades));
}

Fst english_date() {
    const std::vector<std::string> months = {"January", "February", "March", "April", "May", "June", "July",
                                             "August", "September", "October", "November", "December"};
    std::vector<std::pair<std::string, std::string>> month_pairs;
    // The written name must match in its capitals, and the spoken side is lower case: "May" gives
    // "may", while "may" at the start of a date is not taken.
    for (const auto& month : months) month_pairs.emplace_back(month, ascii_lowered(month));
    std::vector<std::pair<std::string, std::string>> days;
    std::vector<std::pair<std::string, std::string>> days_with_comma;
    for (int d = 1; d <= 31; ++d) {
        days.emplace_back(std::to_string(d), tn::en::number_to_ordinal_words(d));
        // The comma stays in the spoken day, so "May 5, 2018" gives the day as "fifth,". It has a
        // list of its own because the comma is allowed only where a year follows.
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
    // The cardinal class also reads four plain digits, and both records have the weight 1.0. The
    // -0.1 lets the year win for "1995". A year missing from lone_years still goes to the
    // cardinal. The forms with a month and day carry the marker that their verbalizers expect.
    return any_of({weighted(tag_field("year", string_map(lone_years)), -0.1f),
                   join({month, space, tag_field("day", string_map(days)), marker}),
                   join({month, space, tag_field("day", string_map(days)), space, year, marker}),
                   join({month, space, tag_field("day", string_map(days_with_comma)), space, year, marker}),
                   english_numeric_dates(months, year), english_decades()});
}

// A number and a unit of the measure class: whole numbers (one is singular) and decimals (always
// plural), the unit attached or after a space. Units of one letter and "in" are left out: beside
// a number they are more often a word ("5 m", "3 in the box").
Fst english_measure() {
    GroupWording wording;
    wording.below_thousand = [](std::int64_t n) { return tn::en::number_to_words_and(static_cast<u128>(n)); };
    wording.count = [](std::int64_t n) { return tn::en::number_to_words(n); };
    wording.after_scale = [](std::int64_t r) {
        return without_affixes(tn::en::number_to_words_and(static_cast<u128>(1000 + r)), "one thousand ", "");
    };
    wording.scale_words = english_scales;
    const Fst amount = any_of({grouped_number(wording, 1, "", 4), grouped_number(wording, 2, ",", 0)});
    const auto digits = english_digit_words();
    // Writes a whole nested decimal record, with its braces, in front of the units. The dot is
    // removed because decimal_measure in english_grammars says "point " itself.
    const Fst decimal = join({insert("decimal { integer_part: \""), any_of({cross("0", "zero"), amount}), remove("."),
                              insert("\" fractional_part: \""), digit_by_digit(digits, 1), insert("\" } ")});
    std::vector<Fst> forms;
    for (const auto& unit : tn::en::measure::unit_names()) {
        const std::string written(unit.written);
        // The cast matters for units that begin with a byte above 127: isalpha is undefined for a
        // negative char. A sign such as "%" has one character too, but is no letter and stays in.
        if (written == "in" || (written.size() == 1 && std::isalpha(static_cast<unsigned char>(written[0])))) continue;
        const std::string singular(unit.singular);
        const std::string plural(unit.plural);
        for (const std::string space : {"", " "}) {
            if (written == "%" && !space.empty()) continue;
            // Five samples per spelling cover the ways the grammar words a number: singular,
            // plural, a thousands comma, a decimal, and a decimal below one.
            for (const auto& [number, composed] : std::vector<std::pair<std::string, std::string>>{
                     {"1", "one " + singular}, {"5", "five " + plural}, {"1,234", "one thousand two hundred and thirty four " + plural},
                     {"3.5", "three point five " + plural}, {"0.25", "zero point two five " + plural}}) {
                const std::string item = number + space + written;
                expect_english_reading(tn::en::measure::parse(item), composed, item);
            }
        }
        // The unit is spoken before its written form has been consumed: the words are inserted
        // here, and the gap and the unit are removed at the end of the form. The open quote after
        // the units is closed there too.
        const Fst one = join({insert("cardinal { integer: \""), cross("1", "one"), insert("\" } units: \"" + singular)});
        const Fst more = join({insert("cardinal { integer: \""), ::fst::StdVectorFst(amount), insert("\" } units: \"" + plural)});
        const Fst fractional = join({::fst::StdVectorFst(decimal), insert("units: \"" + plural)});
        // "%" must follow its number directly, so its gap is empty and "5 %" does not match. For
        // the other units one space may stand between.
        const Fst gap = written == "%" ? Fst(insert("")) : optional(remove(" "));
        // "1" is also a path through amount, which would give "one" with the plural unit. The
        // lower weight makes the singular win.
        forms.push_back(join({any_of({weighted(one, -0.1f), more, fractional}), gap, remove(written), insert("\" ")}));
    }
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
            // The whole table of 380 fractions is listed, because the wording of the denominator
            // can change with the numerator. The spoken side closes the numerator field and opens
            // the denominator field by itself, so one string map fills both. The quote at each end
            // comes from the join below.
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
        // Starts at 1 because result already holds the first digit. Each further digit brings its
        // own space, so no space is left at the end.
        for (int i = 1; i < count; ++i) ::fst::Concat(&result, join({insert(" "), digit}));
        return result;
    };
    const Fst comma = insert(", ");
    // The brackets need a space after them, and the plain form needs a hyphen. "(555) 123-4567"
    // and "555-123-4567" both become "five five five, one two three, four five six seven", and
    // "555-1234" uses the form without an area.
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
    // Prepares the pieces that the const methods below combine. lower_ and upper_ accept the same
    // letters in either case and differ only in the case they write.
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
        // Turns a run of letters in mixed case into lower case. any_case puts it in front of a
        // word list.
        case_fold_ = star(any_of(lower_));
        std::vector<std::pair<std::string, std::string>> digits;
        for (int d = 0; d <= 9; ++d)
            digits.emplace_back(std::to_string(d), tn::en::spell_digits(std::to_string(d)));
        std::vector<std::pair<std::string, std::string>> symbols;
        // The result of address_symbol_word is dereferenced without a test, so a character added
        // to this list must have a word in that function.
        for (const char c : std::string("&+-_~")) symbols.emplace_back(std::string(1, c), std::string(*tn::en::electronic::address_symbol_word(c)));
        digit_ = spaced(string_map(digits));
        other_item_ = any_of({digit_, spaced(string_map(symbols))});
    }

    // A run of letters as the rules read it in this place; only runs of `min`–`max` letters.
    Fst letters(bool address, bool final_label, int min = 1, int max = 0) const {
        // Capitals are for the last label of an address only. The last label of a bare domain,
        // where address is false, stays in lower case.
        const bool upper = address && final_label;
        const Fst letter = any_of(upper ? upper_ : lower_);
        Fst run = letter;
        // The first letter is already in run, so this adds min - 1 more. Then either any number
        // may follow, when max is 0, or up to max - min optional ones. With 2 and 4 that means two
        // fixed letters and two optional ones.
        for (int i = 1; i < min; ++i) ::fst::Concat(&run, letter);
        if (max == 0) ::fst::Concat(&run, star(letter));
        for (int i = min; i < max; ++i) ::fst::Concat(&run, optional(letter));
        std::vector<std::pair<std::string, std::string>> listed;
        for (const std::string& word : tn::en::electronic::listed_words()) {
            const int size = static_cast<int>(word.size());
            // A listed word outside the length limits must be skipped, or it would get round them:
            // a six-letter word could then end a bare domain that allows two to four.
            if (size < min || (max != 0 && size > max)) continue;
            listed.emplace_back(word, tn::en::electronic::letter_run_reading(word, address, final_label));
        }
        // A listed word also matches as a plain run of letters. The small negative weight makes
        // its special reading the cheaper of the two.
        return spaced(any_of({run, weighted(any_case(string_map(listed)), -0.01f)}));
    }
    // One label or piece between separators: a letter run alone, or letter runs, digits and
    // symbols with no two letter runs side by side.
    Fst segment(bool address, bool final_label) const {
        // Inside a mixed segment a letter run is never read as a final label, even in the last
        // place. Capitals are kept for a label made of letters alone.
        const Fst inner = letters(address, false);
        // At least one digit or symbol is needed, and one must stand between two letter runs:
        // "web2go" is "web", "2", "go". If two runs could touch, "web" could also be split into
        // "w" and "eb".
        Fst mixed = optional(inner);
        ::fst::Concat(&mixed, plus(join({other_item_, optional(inner)})));
        return any_of({letters(address, final_label), mixed});
    }
    Fst host(bool address) const {
        // Needs at least two labels, since the last dot and the final label are not optional.
        return join({segment(address, false), star(join({dot(), segment(address, false)})), dot(),
                     segment(address, true)});
    }
    Fst email() const {
        // The part before "@" uses the same segments as the host, but its last piece is not a
        // final label and keeps its lower case.
        return join({segment(true, false), star(join({dot(), segment(true, false)})), cross("@", " at "), host(true)});
    }
    Fst bare_domain() const {
        // The last label must be two to four letters with no digits, so "3.14" is not taken for a
        // domain.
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
        // A separator may follow another one directly, as in the "//" after a scheme. The second
        // choice lets the address end in a slash, while an end in "." or ":" is not accepted.
        Fst text = any_of({join({leading, piece}), join({leading, optional(piece), slash})});
        std::vector<std::pair<std::string, std::string>> extensions;
        for (const std::string& word : tn::en::electronic::listed_words()) {
            const std::string reading = tn::en::electronic::letter_run_reading(word, true, false);
            if (tn::en::electronic::parse("www." + word) == "WWW dot " + ascii_uppered(reading))
                extensions.emplace_back(word, ascii_uppered(reading));
        }
        // The last word also matches as an ordinary listed word at -0.01, in its normal case. At
        // -0.02 the reading in capitals is cheaper and wins.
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
    // Every item brings a space on both sides, so neighbours never run together, whatever order
    // they come in. Two items side by side have two spaces between them.
    static Fst spaced(Fst item) { return join({insert(" "), std::move(item), insert(" ")}); }
    static Fst dot() { return spaced(cross(".", "dot")); }
    // Reads the words in any mix of cases.
    Fst any_case(Fst words) const {
        ::fst::ArcSort(&words, ::fst::ILabelCompare<Arc>());
        // Composition needs the labels sorted on one of the sides that meet, hence the sort of the
        // words by input above; it works on the function's own copy. The keys must be in lower
        // case, since case_fold_ writes nothing else and a key with a capital would never match.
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
    // Copying a byte costs 0.01 and pulling a mark to the word before it costs nothing, so the
    // cheapest path drops the space. "five ." costs 0.04 with the mark attached and 0.06 when
    // copied. Byte 0 is left out because label 0 means "no symbol" in OpenFst.
    steps.push_back(weighted(byte_of([](unsigned char c) { return c != 0; }), 0.01f));
    for (const std::string mark : {",", ".", "!", "?", ";", ":"}) steps.push_back(cross(" " + mark, mark));
    // An empty mark must not be added: the step would then turn a single space into nothing, at no
    // cost, and words would run together.
    if (!extra_mark.empty()) steps.push_back(cross(" " + extra_mark, extra_mark));
    Fst grammar = star(any_of(steps));
    finish(grammar);
    return grammar;
}

LanguageGrammars english_grammars() {
    std::vector<ClassifyRecord> records;
    // The ten classes share one weight, so where two read the same text, the small weights inside
    // the builders decide. The record names must be the same as those in the verbalizer list
    // below.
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
    // The units get a space in front, because the number comes from a nested record. The decimal
    // variant below also says "point " between its two parts.
    const Fst measure =
        verbalize_record_of("measure", {verbalize_record("cardinal", {{"integer", ""}}), verbalize_field({"units", " "})});
    const Fst decimal_measure = verbalize_record_of(
        "measure", {verbalize_record("decimal", {{"integer_part", ""}, {"fractional_part", "point "}}),
                    verbalize_field({"units", " "})});
    // Each set of fields that a builder can write needs a record here, or the tagged text has no
    // way back to words. That is why decimal has four records and time has five. An optional field
    // added to a builder means another record in this list.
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
        decimal_measure,
        verbalize_record("date", {{"year", ""}}),
        verbalize_record("date", {{"month", ""}, {"day", ""}, {"year", ""}}),
        verbalize_record("date", {{"day", "the "}, {"month", "of "}, {"year", ""}}, true),
        verbalize_record("date", {{"month", ""}, {"day", ""}}, true),
        verbalize_record("date", {{"month", ""}, {"day", ""}, {"year", ""}}, true),
        verbalize_record("time", {{"hours", ""}, {"minutes", ""}}),
        verbalize_record("time", {{"hours", ""}, {"suffix", ""}}),
        verbalize_record("time", {{"hours", ""}, {"minutes", ""}, {"suffix", ""}}),
        verbalize_record("time", {{"hours", ""}, {"minutes", ""}, {"seconds", ""}}),
        verbalize_record("time", {{"hours", ""}, {"minutes", ""}, {"seconds", ""}, {"suffix", ""}}),
        verbalize_record("telephone", {{"number_part", ""}}),
        verbalize_record("electronic", {{"domain", ""}}),
    });
    // The flag and the grammar belong together. English needs no mark beyond the six common ones,
    // so the extra mark is empty.
    grammars.has_postprocess = true;
    grammars.postprocess = attach_punctuation_grammar("");
    return grammars;
}

} // namespace normavel::grammars
