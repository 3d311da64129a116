#pragma once
// Finds the three SSML elements that synthesis understands (phoneme, sub, say-as) in a text:
// each with its required attribute, its content free of markup, and at least one blank after
// the element's name. Everything else, other markup included, is left for the caller.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

struct SSMLParsedTag {
    enum class TagType { phoneme, sub, sayAs };

    TagType type = TagType::phoneme;
    /// phoneme: alphabet ("ipa" when absent); sub: alias; say-as: interpret-as.
    std::string first;
    /// phoneme: ph; unused otherwise.
    std::string second;
    /// say-as: format, when the element has one.
    std::optional<std::string> format;
    /// The element's content as written.
    std::string content;
    /// The whole element in the input, from "<" of the start tag to ">" of the end tag, in bytes.
    std::size_t location = 0;
    std::size_t length = 0;

    bool operator==(const SSMLParsedTag&) const = default;
};

struct SSMLTagParser {
    /// Every recognised element, sorted by start, the last one first. Elements never overlap.
    static std::vector<SSMLParsedTag> parse(std::string_view text);
};

} // namespace halvenmoor
