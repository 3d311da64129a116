#pragma once
// The "Consent and processing" section that exports may carry after the transcript.

#include <string>
#include <string_view>
#include <vector>

namespace vellacord {

struct ConsentAppendix {
    struct Line {
        std::string label;
        std::string value;

        bool operator==(const Line& other) const;
    };

    static constexpr std::string_view title = "Consent and processing";

    std::vector<Line> lines;

    bool operator==(const ConsentAppendix& other) const = default;
};

/// One text per line: the label, ": " and the value.
std::vector<std::string> consentAppendixLineTexts(const ConsentAppendix& appendix);

} // namespace vellacord
