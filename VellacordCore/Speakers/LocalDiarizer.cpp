/*
 * Matches speaker turns to transcribed words and averages the turns' voice prints per speaker. The
 * assignment sorts turn indices by start and keeps a running maximum of the ends, so two binary
 * searches bound the turns worth testing for a word. The averaging is independent of it: it sums
 * weighted prints by label, then divides by the summed weights.
 */
#include "VellacordCore/Speakers/LocalDiarizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vellacord {

std::vector<Segment> LocalDiarizer::assign(const std::vector<SpeakerTurn>& turns, const std::vector<Segment>& words) {
    const std::size_t n = turns.size();
    // Scan order: by start, equal starts by index. reach[k] is the largest end among the first
    // k + 1 turns, so no turn before the first k with ws < reach[k] can overlap a word.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A start that is not a number sorts last, keeping the order strict.
    const auto sortKey = [&](std::size_t index) {
        const double start = turns[index].start;
        return std::isnan(start) ? std::numeric_limits<double>::infinity() : start;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sortKey(a) < sortKey(b); });
    std::vector<double> starts(n), reach(n);
    for (std::size_t k = 0; k < n; ++k) {
        starts[k] = sortKey(order[k]);
        reach[k] = k == 0 ? turns[order[k]].end : std::max(reach[k - 1], turns[order[k]].end);
    }

    std::vector<Segment> result;
    result.reserve(words.size());
    for (const auto& word : words) {
        const double ws = word.start, we = word.end;
        const auto lo = static_cast<std::size_t>(
            std::upper_bound(reach.begin(), reach.end(), ws, [](double value, double r) { return value < r; }) -
            reach.begin());
        // First turn that starts at or after the word's end. With starts 0, 5, 9 and a word ending
        // at 5, hi is 1, so a turn that merely touches the word stays out.
        const auto hi = static_cast<std::size_t>(
            std::lower_bound(starts.begin(), starts.end(), we, [](double s, double value) { return !(value <= s); }) -
            starts.begin());
        double bestOverlap = 0;
        std::optional<std::size_t> best;
        for (std::size_t k = lo; k < hi; ++k) {
            const auto index = order[k];
            const double overlap = std::min(turns[index].end, we) - std::max(turns[index].start, ws);
            // The negated test also drops an overlap that is not a number.
            if (!(overlap > 0)) continue;
            // The scan runs by start time, not by index, so equal overlaps need the explicit index
            // comparison.
            if (!best || overlap > bestOverlap || (overlap == bestOverlap && index < *best)) {
                best = index;
                bestOverlap = overlap;
            }
        }
        Segment out(word.start, word.end, word.text);
        if (best) out.speaker = turns[*best].speaker;
        result.push_back(std::move(out));
    }
    return result;
}

std::map<std::string, std::vector<float>> LocalDiarizer::profiles(const std::vector<SpeakerTurn>& turns) {
    std::map<std::string, std::vector<float>> sums;
    std::map<std::string, float> weights;
    for (const auto& turn : turns) {
        if (turn.embedding.empty()) continue;
        const double length = turn.end - turn.start;
        // Zero and negative lengths count as 0.01, which keeps them from adding a zero or negative
        // weight to the divisor.
        const auto weight = static_cast<float>(length <= 0.01 ? 0.01 : length);
        auto [entry, created] = sums.try_emplace(turn.speaker, turn.embedding.size(), 0.0f);
        auto& sum = entry->second;
        // The label's first print fixes the size. Skipping before the weight is added keeps the
        // divisor in step with the sum.
        if (sum.size() != turn.embedding.size()) continue;
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += turn.embedding[i] * weight;
        weights[turn.speaker] += weight;
    }
    for (auto& [label, sum] : sums) {
        const float weight = weights[label];
        // Lengths 1 and 3 with values 2 and 6 give (2 + 18) / 4 = 5.
        for (auto& value : sum) value /= weight;
    }
    return sums;
}

} // namespace vellacord
