#include "Normavel/Grammars/NumberGrammars.hpp"

#include <optional>

namespace normavel::grammars {
namespace {

std::string written_group(int n, bool padded) {
    std::string digits = std::to_string(n);
    if (padded) digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

// Numbers 1 to 999 (or fewer digits) to `before` + words, written with leading zeros to three
// digits when `padded`. When every n = 100h + t reads as the hundreds' words followed by a tail
// that depends on t alone, the map is built as hundreds then tail, a tenth of the size of one
// entry per number; the split is checked for every number, so the words are always exact.
Fst group_map(const NumberWording& words, const std::string& before, bool padded, int max_digits) {
    const int limit = max_digits >= 3 ? 999 : max_digits == 2 ? 99 : 9;
    std::vector<std::pair<std::string, std::string>> low;
    for (int n = 1; n <= std::min(limit, 99); ++n) low.emplace_back(written_group(n, padded), before + words(n));
    if (limit <= 99) return string_map(low);
    std::vector<std::string> tails(100);
    bool splits = true;
    const std::string hundred = words(100);
    for (int t = 1; t <= 99 && splits; ++t) {
        const std::string whole = words(100 + t);
        splits = whole.compare(0, hundred.size(), hundred) == 0;
        if (splits) tails[static_cast<std::size_t>(t)] = whole.substr(hundred.size());
    }
    for (int h = 1; h <= 9 && splits; ++h) {
        const std::string head = words(100 * h);
        for (int t = 1; t <= 99 && splits; ++t) splits = words(100 * h + t) == head + tails[static_cast<std::size_t>(t)];
    }
    if (!splits) {
        for (int n = 100; n <= 999; ++n) low.emplace_back(written_group(n, padded), before + words(n));
        return string_map(low);
    }
    std::vector<std::pair<std::string, std::string>> heads;
    for (int h = 1; h <= 9; ++h) heads.emplace_back(std::to_string(h), before + words(100 * h));
    std::vector<std::pair<std::string, std::string>> tail_pairs = {{"00", ""}};
    for (int t = 1; t <= 99; ++t) tail_pairs.emplace_back(written_group(t, true).substr(1), tails[static_cast<std::size_t>(t)]);
    return any_of({string_map(low), join({string_map(heads), string_map(tail_pairs)})});
}

Fst padded_group_map(const NumberWording& words, const std::string& before) { return group_map(words, before, true, 3); }

Fst count_map(const NumberWording& words, int max_digits) { return group_map(words, "", false, max_digits); }

} // namespace

std::string decimal_text(std::int64_t value) { return std::to_string(value); }

Fst numbers_below_ten_thousand(const NumberWording& words) {
    const Fst below_thousand = group_map(words, "", false, 3);
    // 1000a + r as the words of 1000a and a tail of r alone, when that holds for every a and r.
    const std::string thousand = words(1000);
    std::vector<std::pair<std::string, std::string>> tails = {{"000", ""}};
    bool splits = true;
    for (int r = 1; r <= 999 && splits; ++r) {
        const std::string whole = words(1000 + r);
        splits = whole.compare(0, thousand.size(), thousand) == 0;
        if (splits) tails.emplace_back(written_group(r, true), whole.substr(thousand.size()));
    }
    for (int a = 2; a <= 9 && splits; ++a) {
        const std::string head = words(1000 * a);
        for (int r = 1; r <= 999 && splits; ++r)
            splits = words(1000 * a + r) == head + tails[static_cast<std::size_t>(r)].second;
    }
    if (!splits) {
        std::vector<std::pair<std::string, std::string>> all;
        for (int n = 1000; n <= 9999; ++n) all.emplace_back(std::to_string(n), words(n));
        return any_of({below_thousand, string_map(all)});
    }
    std::vector<std::pair<std::string, std::string>> heads;
    for (int a = 1; a <= 9; ++a) heads.emplace_back(std::to_string(a), words(1000 * a));
    return any_of({below_thousand, join({string_map(heads), string_map(tails)})});
}

Fst below_thousand_map(const NumberWording& words) { return count_map(words, 3); }

Fst grouped_number(const GroupWording& wording, int max_scales, const std::string& group_mark, int max_plain_digits) {
    // One graph: the top count, then for k scales its scale word and the k lower groups. The
    // lower groups are shared between all tops that reach them ("rest k" continues into
    // "rest k-1"); each distinct group map is built once and copied per position.
    const int scales = std::min<int>(max_scales, static_cast<int>(wording.scale_words.size()));
    Fst graph;
    const auto start = graph.AddState();
    graph.SetStart(start);
    if (max_plain_digits > 0) {
        const auto small = embed(graph, count_map(wording.below_thousand, std::min(3, max_plain_digits)));
        link(graph, {start}, small.start);
        for (const auto state : small.finals) graph.SetFinal(state, Arc::Weight::One());
    }
    if (scales < 1) return graph;
    const Fst mark = group_mark.empty() ? accept("") : remove(group_mark);
    const Fst zero_group = remove("000");
    const Fst last_map = padded_group_map(wording.after_scale, wording.separator);
    const Fst middle_map = padded_group_map(wording.count, wording.separator);
    std::vector<Fst> top_maps;
    for (int digits = 1; digits <= 3; ++digits) top_maps.push_back(count_map(wording.count, digits));
    // rest[0]: the last group; rest[j]: the group before j more scales.
    std::vector<Arc::StateId> rest_entry(static_cast<std::size_t>(scales));
    {
        const auto last = embed(graph, join({mark, any_of({zero_group, last_map})}));
        for (const auto state : last.finals) graph.SetFinal(state, Arc::Weight::One());
        rest_entry[0] = last.start;
    }
    for (int j = 1; j < scales; ++j) {
        const Fst scaled = join({middle_map, insert(wording.separator + wording.scale_words[j - 1])});
        const auto group = embed(graph, join({mark, any_of({zero_group, scaled})}));
        link(graph, group.finals, rest_entry[static_cast<std::size_t>(j - 1)]);
        rest_entry[static_cast<std::size_t>(j)] = group.start;
    }
    for (int k = 1; k <= scales; ++k) {
        const int top_digits = group_mark.empty() ? std::min(3, max_plain_digits - 3 * k) : 3;
        if (top_digits < 1) break;
        const auto top = embed(graph, join({top_maps[static_cast<std::size_t>(top_digits - 1)],
                                            insert(wording.separator + wording.scale_words[k - 1])}));
        link(graph, {start}, top.start);
        link(graph, top.finals, rest_entry[static_cast<std::size_t>(k - 1)]);
    }
    return graph;
}

namespace {

std::int64_t power_of_ten(int digits) {
    std::int64_t value = 1;
    for (int i = 0; i < digits; ++i) value *= 10;
    return value;
}

std::string padded_digits(std::int64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

// A zero group says the gap once: a lower remainder that opens with the same word (a zero of its
// own, as in Chinese 〇) takes no second one.
std::string after_gap(const std::string& gap, const std::string& lower) {
    return lower.compare(0, gap.size(), gap) == 0 ? lower : gap + lower;
}

// Writes `gap` before what it reads unless that already starts with it.
Fst gap_before(const std::string& gap) {
    const Fst any_byte = byte_of([](unsigned char) { return true; });
    std::vector<Fst> other;
    // Texts that are a proper prefix of the gap, or part from it at byte i.
    for (std::size_t i = 0; i < gap.size(); ++i) {
        const std::string shared = gap.substr(0, i);
        const unsigned char expected = static_cast<unsigned char>(gap[i]);
        other.push_back(accept(shared));
        other.push_back(join({accept(shared), byte_of([expected](unsigned char c) { return c != expected; }), star(any_byte)}));
    }
    return any_of({join({accept(gap), star(any_byte)}), join({insert(gap), any_of(other)})});
}

std::optional<std::string> text_after(const std::string& whole, const std::string& head) {
    if (whole.compare(0, head.size(), head) != 0) return std::nullopt;
    return whole.substr(head.size());
}

// The words of a language's large numbers as tables taken from its own wording: `heads[k][a]`
// says a × unit k standing alone; `gaps[k]` opens a remainder of unit k whose highest group is
// zero; `groups[k][c]` says the group c of the next lower unit inside a remainder of unit k; and
// `first_tails[r]` says a remainder r below the smallest unit. A number reads as its head then
// its remainder, a remainder as its group (or gap) then the lower remainder.
class NumberTables {
public:
    NumberTables(const NumberWording& words, const NumberUnits& units) : words_(words), digits_(units.unit_digits) {
        for (const int d : digits_) units_.push_back(power_of_ten(d));
        const std::size_t count = units_.size();
        heads_.resize(count);
        gaps_.resize(count);
        groups_.resize(count);
        usable_ = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::int64_t unit = units_[k];
            const std::int64_t head_limit = k + 1 < count ? units_[k + 1] / unit : power_of_ten(units.top_count_digits);
            if (!build_level(k, head_limit)) break;
            usable_ = k + 1;
        }
    }

    std::size_t usable_levels() const { return usable_; }
    std::int64_t unit(std::size_t k) const { return units_[k]; }
    int digits(std::size_t k) const { return digits_[k]; }
    const std::vector<std::string>& heads(std::size_t k) const { return heads_[k]; }
    const std::string& gap(std::size_t k) const { return gaps_[k]; }
    const std::vector<std::string>& groups(std::size_t k) const { return groups_[k]; }
    const std::vector<std::string>& first_tails() const { return first_tails_; }

    // What the tables say for n (below the range of the usable levels).
    std::string spoken(std::int64_t n, std::size_t levels) const {
        for (std::size_t k = levels; k-- > 0;) {
            if (n < units_[k]) continue;
            const std::int64_t rest = n % units_[k];
            return heads_[k][static_cast<std::size_t>(n / units_[k])] + (rest == 0 ? "" : remainder(k, rest));
        }
        return words_(n);
    }

    // Drops the levels from the first one where the tables and the wording disagree on a sample
    // of numbers of that size; says which number showed it.
    void check(std::string* left_out) {
        for (std::size_t k = 0; k < usable_; ++k) {
            for (const std::int64_t n : samples(k)) {
                if (spoken(n, k + 1) == words_(n)) continue;
                if (left_out != nullptr)
                    *left_out = "numbers from " + std::to_string(units_[k]) + " are left out: " + std::to_string(n) +
                                " reads \"" + words_(n) + "\", the tables say \"" + spoken(n, k + 1) + "\"";
                usable_ = k;
                return;
            }
        }
    }

private:
    std::string remainder(std::size_t k, std::int64_t rest) const {
        if (k == 0) return first_tails_[static_cast<std::size_t>(rest)];
        const std::int64_t lower = units_[k - 1];
        const std::int64_t group = rest / lower;
        const std::int64_t below = rest % lower;
        if (group == 0) return after_gap(gaps_[k], remainder(k - 1, below));
        return groups_[k][static_cast<std::size_t>(group)] + (below == 0 ? "" : remainder(k - 1, below));
    }

    bool build_level(std::size_t k, std::int64_t head_limit) {
        const std::int64_t unit = units_[k];
        const std::string unit_words = words_(unit);
        heads_[k].assign(1, "");
        for (std::int64_t a = 1; a < head_limit; ++a) heads_[k].push_back(words_(a * unit));
        if (k == 0) {
            first_tails_.assign(1, "");
            for (std::int64_t r = 1; r < unit; ++r) {
                const auto tail = text_after(words_(unit + r), unit_words);
                if (!tail) return false;
                first_tails_.push_back(*tail);
            }
            return true;
        }
        const std::int64_t lower = units_[k - 1];
        groups_[k].assign(1, "");
        for (std::int64_t c = 1; c < unit / lower; ++c) {
            const auto group = text_after(words_(unit + c * lower), unit_words);
            if (!group) return false;
            groups_[k].push_back(*group);
        }
        // The gap is read from the largest lower group, whose own words never start with it.
        const std::int64_t largest = lower / 10 > 0 ? lower / 10 : 1;
        const auto after = text_after(words_(unit + largest), unit_words);
        const std::string lower_words = remainder(k - 1, largest);
        if (!after || after->size() < lower_words.size() ||
            after->compare(after->size() - lower_words.size(), lower_words.size(), lower_words) != 0)
            return false;
        gaps_[k] = after->substr(0, after->size() - lower_words.size());
        return true;
    }

    // Numbers of level k's size: every remainder below the smallest unit after a few heads, and
    // for higher levels the heads, groups and remainders that differ most in wording.
    std::vector<std::int64_t> samples(std::size_t k) const {
        std::vector<std::int64_t> numbers;
        const std::int64_t unit = units_[k];
        const std::int64_t head_limit = static_cast<std::int64_t>(heads_[k].size());
        std::vector<std::int64_t> heads;
        for (std::int64_t a = 1; a < head_limit; ++a)
            if (a <= 31 || a % 100 == 0 || a % 100 == 1 || a % 100 == 21 || a % 100 == 99 || a == head_limit - 1)
                heads.push_back(a);
        std::vector<std::int64_t> rests = {0};
        if (k == 0) {
            for (std::int64_t r = 1; r < unit; ++r) rests.push_back(r);
        } else {
            std::vector<std::int64_t> low;
            for (std::int64_t r = 1; r <= 130 && r < units_[0]; ++r) low.push_back(r);
            for (const std::int64_t r : {199, 200, 201, 999, 1000, 1001, 1010, 1100, 9999}) low.push_back(r);
            for (std::size_t j = 0; j < k; ++j)
                for (const std::int64_t c : {1, 2, 10, 11, 12, 21, 99, 100, 101, 999, 1000, 1001, 9999})
                    for (const std::int64_t s : {0, 1, 10, 21, 101})
                        low.push_back(c * units_[j] + s);
            for (const std::int64_t r : low)
                if (r < unit) rests.push_back(r);
        }
        for (const std::int64_t a : heads)
            for (const std::int64_t r : rests)
                if (k > 0 || a <= 3 || a == head_limit - 1 || r % 97 == 0) numbers.push_back(a * unit + r);
        return numbers;
    }

    const NumberWording& words_;
    std::vector<int> digits_;
    std::vector<std::int64_t> units_;
    std::vector<std::vector<std::string>> heads_;
    std::vector<std::string> gaps_;
    std::vector<std::vector<std::string>> groups_;
    std::vector<std::string> first_tails_;
    std::size_t usable_ = 0;
};

// A remainder of unit k, exactly as many digits as the unit has zeros, not all zero.
Fst remainder_grammar(const NumberTables& tables, std::size_t k) {
    const int width = tables.digits(k);
    if (k == 0) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (std::size_t r = 1; r < tables.first_tails().size(); ++r)
            pairs.emplace_back(padded_digits(static_cast<std::int64_t>(r), width), tables.first_tails()[r]);
        return string_map(pairs);
    }
    const int lower_width = tables.digits(k - 1);
    const int group_width = width - lower_width;
    const Fst lower = remainder_grammar(tables, k - 1);
    std::vector<std::pair<std::string, std::string>> groups;
    for (std::size_t c = 1; c < tables.groups(k).size(); ++c)
        groups.emplace_back(padded_digits(static_cast<std::int64_t>(c), group_width), tables.groups(k)[c]);
    Fst after_no_group = lower;
    if (!tables.gap(k).empty()) {
        Fst gap = gap_before(tables.gap(k));
        ::fst::ArcSort(&gap, ::fst::ILabelCompare<Arc>());
        ::fst::Compose(lower, gap, &after_no_group);
    }
    const Fst no_group = remove(std::string(static_cast<std::size_t>(group_width), '0'));
    const Fst lower_or_none = any_of({remove(std::string(static_cast<std::size_t>(lower_width), '0')), lower});
    return compact(any_of({join({no_group, after_no_group}), join({string_map(groups), lower_or_none})}));
}

} // namespace

Fst composed_numbers(const NumberWording& words, const NumberUnits& units, std::string* left_out) {
    NumberTables tables(words, units);
    if (tables.usable_levels() < units.unit_digits.size() && left_out != nullptr)
        *left_out = "numbers from " + std::to_string(tables.unit(tables.usable_levels())) +
                    " are left out: the wording of that unit does not continue its own words";
    tables.check(left_out);
    const std::size_t levels = tables.usable_levels();
    const std::int64_t smallest = levels > 0 ? tables.unit(0) : 10000;
    std::vector<std::pair<std::string, std::string>> small;
    std::vector<Fst> parts;
    if (smallest <= 1000) {
        parts.push_back(below_thousand_map(words));
        for (std::int64_t n = 1000; n < smallest; ++n) small.emplace_back(std::to_string(n), words(n));
    } else {
        parts.push_back(numbers_below_ten_thousand(words));
        for (std::int64_t n = 10000; n < smallest; ++n) small.emplace_back(std::to_string(n), words(n));
    }
    if (!small.empty()) parts.push_back(string_map(small));
    for (std::size_t k = 0; k < levels; ++k) {
        std::vector<std::pair<std::string, std::string>> heads;
        for (std::size_t a = 1; a < tables.heads(k).size(); ++a) heads.emplace_back(std::to_string(a), tables.heads(k)[a]);
        const Fst rest = any_of({remove(std::string(static_cast<std::size_t>(tables.digits(k)), '0')), remainder_grammar(tables, k)});
        parts.push_back(join({string_map(heads), rest}));
    }
    return compact(any_of(parts));
}

Fst grouped_digits(const std::vector<std::string>& marks, int inner, int last) {
    const Fst digit = byte_of(is_ascii_digit_byte);
    auto digits = [&](int count) {
        Fst run = accept("");
        for (int i = 0; i < count; ++i) run = join({run, digit});
        return run;
    };
    std::vector<Fst> mark_choices;
    for (const auto& mark : marks) mark_choices.push_back(remove(mark));
    const Fst mark = any_of(mark_choices);
    std::vector<Fst> leads;
    for (int count = 1; count <= inner; ++count) leads.push_back(digits(count));
    return compact(join({any_of(leads), star(join({mark, digits(inner)})), mark, digits(last)}));
}

Fst digit_by_digit(const std::vector<std::string>& digit_words, int min_digits) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int d = 0; d <= 9; ++d) pairs.emplace_back(std::to_string(d), digit_words[static_cast<std::size_t>(d)]);
    const Fst digit = string_map(pairs);
    const Fst next = join({insert(" "), digit});
    Fst result = digit;
    for (int i = 1; i < min_digits; ++i) ::fst::Concat(&result, next);
    ::fst::Concat(&result, star(next));
    ::fst::RmEpsilon(&result);
    return result;
}

} // namespace normavel::grammars
