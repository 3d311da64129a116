/*
 * Copies each finding into a list for the turn that holds its first word, found by binary search
 * over the turns' first words, and hands the lists out by turn id. Changed words need a new index.
 */
#include "VellacordCore/Review/TurnFindingsIndex.hpp"

#include <algorithm>

namespace vellacord {

TurnFindingsIndex::TurnFindingsIndex(const std::vector<Finding>& findings, const std::vector<ReviewTurn>& turns) {
    builds_.fetch_add(1);
    if (findings.empty() || turns.empty()) return;
    std::vector<std::size_t> firstWords;
    firstWords.reserve(turns.size());
    for (const auto& turn : turns) firstWords.push_back(turn.words.lowerBound);
    for (const auto& finding : findings) {
        const std::size_t start = finding.words.lowerBound;
        // The turns whose first word is at or before the finding's first word.
        const auto count = static_cast<std::size_t>(std::upper_bound(firstWords.begin(), firstWords.end(), start) -
                                                    firstWords.begin());
        if (count == 0) continue;
        const auto& turn = turns[count - 1];
        // With turns over words 0 to 4 and 5 to 8, a finding at word 5 gives count 2 and so the
        // second turn; this check drops one that begins past that turn's end.
        if (turn.words.contains(start)) byTurn_[turn.id].push_back(finding);
    }
}

const std::vector<Finding>& TurnFindingsIndex::findings(std::size_t turnId) const {
    static const std::vector<Finding> none;
    const auto it = byTurn_.find(turnId);
    return it == byTurn_.end() ? none : it->second;
}

} // namespace vellacord
