#include "Normavel/Grammars/NumberGrammars.hpp"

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
