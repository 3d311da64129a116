/*
 * Finds phoneme, sub and say-as elements with regular expressions, one pass for each kind, and
 * returns their attributes, content and byte ranges. Matching runs on a UTF-16 form of the input,
 * and each range is converted back to UTF-8 offsets because the caller edits the byte string. An
 * element without its required attribute is left out of the result. The final sort puts the last
 * element first, so a caller can replace them in order without moving the ranges still to come.
 */
#include "Halvenmoor/TTS/TextFrontEnd/SSMLTagParser.hpp"

#include <algorithm>

#include "Platform/Text/RegularExpression.hpp"

namespace halvenmoor {
namespace {

// ssmlPatterns fills these members by position. They share one type, so a changed order would
// still compile but match the wrong things.
struct SSMLPatterns {
    platform::RegularExpression phoneme, sub, sayAs;
    platform::RegularExpression ph, alphabet, alias, interpretAs, format;
};

const SSMLPatterns& ssmlPatterns() {
    // Compiled once, on first use, and shared by later calls.
    static const SSMLPatterns patterns = [] {
        const platform::RegularExpression::Options caseless{.caseInsensitive = true};
        const auto make = [&](std::string_view pattern) { return platform::RegularExpression(pattern, caseless); };
        // parse relies on the group numbers: in the element patterns group 1 is the attribute text
        // and group 2 the content, in the attribute patterns group 1 is the value. The \b keeps
        // "ph" from matching at the end of a longer name such as "graph".
        return SSMLPatterns{
            make(R"(<phoneme\s+([^>]+)>([^<]*)</phoneme>)"),
            make(R"(<sub\s+([^>]+)>([^<]*)</sub>)"),
            make(R"(<say-as\s+([^>]+)>([^<]*)</say-as>)"),
            make(R"(\bph\s*=\s*["']([^"']*)["'])"),
            make(R"(\balphabet\s*=\s*["']([^"']*)["'])"),
            make(R"(\balias\s*=\s*["']([^"']*)["'])"),
            make(R"(\binterpret-as\s*=\s*["']([^"']*)["'])"),
            make(R"(\bformat\s*=\s*["']([^"']*)["'])"),
        };
    }();
    return patterns;
}

std::optional<std::string> ssmlAttribute(const platform::RegularExpression& pattern, const std::string& attributes) {
    const platform::Utf16Text text(attributes);
    const auto match = pattern.firstMatch(text);
    if (!match) return std::nullopt;
    const auto value = match->rangeAt(1);
    // An attribute that is present but empty gives an empty string, which parse accepts; nullopt
    // means that it is absent.
    return value ? text.substring(*value) : std::string();
}

} // namespace

std::vector<SSMLParsedTag> SSMLTagParser::parse(std::string_view input) {
    const auto& patterns = ssmlPatterns();
    const platform::Utf16Text text(input);
    std::vector<SSMLParsedTag> tags;
    const auto collect = [&](const platform::RegularExpression& element, SSMLParsedTag::TagType type) {
        for (const auto& match : element.matches(text)) {
            const auto whole = match.range();
            // Group 1 needs at least one character for the element to match at all, so its range
            // is read without a test.
            const auto attributes = text.substring(*match.rangeAt(1));
            const auto content = match.rangeAt(2);
            SSMLParsedTag tag;
            tag.type = type;
            tag.content = content ? text.substring(*content) : std::string();
            // Match positions count UTF-16 units: after one "é", a single unit but two bytes, the
            // byte offset is one higher than the match position.
            tag.location = text.utf8Offset(whole.location);
            tag.length = text.utf8Offset(whole.end()) - tag.location;
            switch (type) {
            case SSMLParsedTag::TagType::phoneme: {
                auto ph = ssmlAttribute(patterns.ph, attributes);
                // continue goes on to the next match, so the tag is not stored and the element
                // stays in the text as written.
                if (!ph) continue;
                tag.first = ssmlAttribute(patterns.alphabet, attributes).value_or("ipa");
                tag.second = std::move(*ph);
                break;
            }
            case SSMLParsedTag::TagType::sub: {
                auto alias = ssmlAttribute(patterns.alias, attributes);
                if (!alias) continue;
                tag.first = std::move(*alias);
                break;
            }
            case SSMLParsedTag::TagType::sayAs: {
                auto interpretAs = ssmlAttribute(patterns.interpretAs, attributes);
                if (!interpretAs) continue;
                tag.first = std::move(*interpretAs);
                // Stays empty when absent, so the caller can tell a missing format from an empty
                // one.
                tag.format = ssmlAttribute(patterns.format, attributes);
                break;
            }
            }
            tags.push_back(std::move(tag));
        }
    };
    collect(patterns.phoneme, SSMLParsedTag::TagType::phoneme);
    collect(patterns.sub, SSMLParsedTag::TagType::sub);
    collect(patterns.sayAs, SSMLParsedTag::TagType::sayAs);
    // The passes append one kind after the other, so only this sort brings the kinds into one
    // order by position.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const SSMLParsedTag& a, const SSMLParsedTag& b) { return a.location > b.location; });
    return tags;
}

} // namespace halvenmoor
