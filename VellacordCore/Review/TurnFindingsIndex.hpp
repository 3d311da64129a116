#pragma once
// The findings of each review turn, by the turn in which each finding begins.

#include <atomic>
#include <cstddef>
#include <map>
#include <vector>

#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Review/ReviewTurn.hpp"

namespace vellacord {

class TurnFindingsIndex {
public:
    /// The empty index; not counted as a build.
    TurnFindingsIndex() = default;
    /// Files each finding under the turn (turns ordered by their word ranges) whose range holds
    /// the finding's first word, keeping the given order; a finding that begins outside every
    /// turn is left out.
    TurnFindingsIndex(const std::vector<Finding>& findings, const std::vector<ReviewTurn>& turns);

    /// The findings that begin in the turn; empty for a turn the index does not hold.
    const std::vector<Finding>& findings(std::size_t turnId) const;

    /// How many indexes have been built from findings and turns in this process.
    static std::size_t builds() { return builds_.load(); }

    bool operator==(const TurnFindingsIndex& other) const = default;

private:
    std::map<std::size_t, std::vector<Finding>> byTurn_;
    static inline std::atomic<std::size_t> builds_{0};
};

} // namespace vellacord
