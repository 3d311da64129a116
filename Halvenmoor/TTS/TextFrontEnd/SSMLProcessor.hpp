#pragma once
// Plain text from text that may carry a little SSML: phoneme elements become their words and
// yield pronunciation overrides, sub elements their alias, say-as elements their reading.
// Everything else stays as written. Pure; never fails; any thread may call it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

struct TtsPhoneticOverride {
    /// The index, in the processed text, of the word the element's content became.
    std::size_t wordIndex = 0;
    /// The ph value trimmed and, when it holds a blank, split at blanks.
    std::vector<std::string> tokens;
    /// Every scalar of the ph value as written, one a string.
    std::vector<std::string> scalarTokens;
    /// The ph value as written.
    std::string raw;
    /// The content, trimmed of blanks and tabs.
    std::string word;

    bool operator==(const TtsPhoneticOverride&) const = default;
};

struct SSMLProcessingResult {
    std::string text;
    /// One per phoneme element, by word index (stable).
    std::vector<TtsPhoneticOverride> phoneticOverrides;

    bool operator==(const SSMLProcessingResult&) const = default;
};

struct SSMLProcessor {
    static SSMLProcessingResult process(std::string_view text);
};

} // namespace halvenmoor
