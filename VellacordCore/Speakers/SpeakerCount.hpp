#pragma once
// The user's chosen number of speakers, and the merge of a recording's speakers down to it: the
// two speakers whose voice prints are most alike join, again and again, the one who talked longer
// keeping the label, until the number is reached or no two speakers can be compared.

#include <optional>
#include <string_view>
#include <vector>

#include "VellacordCore/Speakers/SpeakerTurn.hpp"

namespace vellacord {

struct SpeakerCount {
    /// The settings key of the chosen number; 0 (the default) lets the diarizer decide.
    static constexpr std::string_view defaultsKey = "speakerCount";
    static constexpr int rangeLower = 2;
    static constexpr int rangeUpper = 6;

    /// The stored integer when it lies in 2...6, else none.
    static std::optional<int> setting(long long stored);
    /// The turns in the same order and number with the same times; merged speakers carry the
    /// label they were merged into and its final voice print.
    static std::vector<SpeakerTurn> merge(const std::vector<SpeakerTurn>& turns, int downTo);
};

} // namespace vellacord
