/*
 * Reduces the number of distinct speakers in a list of turns by joining those whose voice prints
 * are closest. merge totals the speaking time per label, then joins one pair at a time until at
 * most downTo labels are live, noting each renaming in redirect; a copy of the turns is rewritten
 * only at the end. setting accepts a stored count only within the allowed range.
 */
#include "VellacordCore/Speakers/SpeakerCount.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "VellacordCore/Speakers/LocalDiarizer.hpp"

namespace vellacord {
namespace {

/// 1 − cosine similarity in 32-bit floats; infinite for prints that cannot be compared.
float cosineDistanceOfPrints(const std::vector<float>& a, const std::vector<float>& b) {
    constexpr float infinite = std::numeric_limits<float>::infinity();
    if (a.size() != b.size() || a.empty()) return infinite;
    float dot = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // Written as a negation so that a NaN sum is refused along with zero, which would make the
    // divisor below zero.
    if (!(aa > 0) || !(bb > 0)) return infinite;
    return 1 - dot / (std::sqrt(aa) * std::sqrt(bb));
}

// The floor of 0.01 keeps the divisor wk + wm above zero when neither voice has any speaking time.
float mergeWeight(double duration) { return static_cast<float>(duration <= 0.01 ? 0.01 : duration); }

} // namespace

std::optional<int> SpeakerCount::setting(long long stored) {
    if (stored >= rangeLower && stored <= rangeUpper) return static_cast<int>(stored);
    return std::nullopt;
}

std::vector<SpeakerTurn> SpeakerCount::merge(const std::vector<SpeakerTurn>& turns, int downTo) {
    if (downTo < 1) return turns;
    std::map<std::string, double> durations;
    for (const auto& turn : turns) {
        const double length = turn.end - turn.start;
        durations[turn.speaker] += length > 0 ? length : 0;
    }
    if (durations.size() <= static_cast<std::size_t>(downTo)) return turns;

    auto profiles = LocalDiarizer::profiles(turns);
    std::map<std::string, std::string> redirect;
    std::set<std::string> live;
    for (const auto& [label, duration] : durations) live.insert(label);

    while (live.size() > static_cast<std::size_t>(downTo)) {
        // Sorted by label text, as the set keeps them.
        std::vector<std::string> candidates;
        for (const auto& label : live)
            if (profiles.contains(label)) candidates.push_back(label);
        float best = std::numeric_limits<float>::infinity();
        std::size_t bestA = 0, bestB = 0;
        for (std::size_t a = 0; a < candidates.size(); ++a) {
            for (std::size_t b = a + 1; b < candidates.size(); ++b) {
                const float distance = cosineDistanceOfPrints(profiles[candidates[a]], profiles[candidates[b]]);
                if (std::isfinite(distance) && distance < best) {
                    best = distance;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        // No two remaining voices can be compared, so the result may keep more than downTo labels.
        if (!std::isfinite(best)) break;
        const std::string& a = candidates[bestA];
        const std::string& b = candidates[bestB];
        // The voice with more speaking time keeps its label; on a tie it is a, the earlier in
        // label order.
        const std::string kept = durations[a] >= durations[b] ? a : b;
        const std::string merged = kept == a ? b : a;

        const float wk = mergeWeight(durations[kept]);
        const float wm = mergeWeight(durations[merged]);
        auto& keptPrint = profiles[kept];
        const auto& mergedPrint = profiles[merged];
        // An average weighted by speaking time: 30 s at 0.2 and 10 s at 0.6 give (6 + 6) / 40 =
        // 0.3. The finite distance has already shown that both prints are equally long.
        for (std::size_t i = 0; i < keptPrint.size(); ++i)
            keptPrint[i] = (keptPrint[i] * wk + mergedPrint[i] * wm) / (wk + wm);
        profiles.erase(merged);
        durations[kept] += durations[merged];
        // Keeps redirect one step deep: after B went to A, joining A into C changes that entry to
        // C, so a single lookup per turn is enough below.
        for (auto& [from, to] : redirect)
            if (to == merged) to = kept;
        redirect[merged] = kept;
        live.erase(merged);
    }
    if (redirect.empty()) return turns;

    std::vector<SpeakerTurn> result = turns;
    for (auto& turn : result) {
        const auto target = redirect.find(turn.speaker);
        if (target == redirect.end()) continue;
        turn.speaker = target->second;
        if (const auto print = profiles.find(target->second); print != profiles.end()) turn.embedding = print->second;
    }
    return result;
}

} // namespace vellacord
