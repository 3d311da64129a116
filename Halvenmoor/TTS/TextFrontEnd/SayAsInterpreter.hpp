#pragma once
// Reads the content of a say-as element aloud in American English words: cardinals, ordinals,
// years, dates, clock times and durations, digits, telephone numbers, fractions, and text
// spelled character by character. Pure; never fails: content it cannot read comes back.

#include <optional>
#include <string>
#include <string_view>

namespace halvenmoor {

struct SayAsInterpreter {
    /// `interpretAs` names the reading ("cardinal", "ordinal", "year", "date", "time", …, in any
    /// letter case); `format` orders the date components ("mdy", "dmy", "ymd", …).
    static std::string interpret(std::string_view content, std::string_view interpretAs,
                                 std::optional<std::string_view> format = std::nullopt);
};

} // namespace halvenmoor
