/*
 * Provides the text steps that tokenizers build on: cutting text at special tokens, merging
 * symbols by rank, and tidying raw punctuation. The functions keep no state and get their tokens,
 * ranks and rules from the caller. splitAtAddedTokens takes the first token that fits, so its list
 * should have gone through sortAddedTokens beforehand. Clean-up works on raw text, while
 * mergeSymbols expects text already broken into symbols.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTextPieces.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor::chatterbox_internal {

// Longer tokens must come first because the splitter stops at the first match: with "[a" ahead of
// "[a]", the longer token could never be chosen.
void sortAddedTokens(std::vector<ChatterboxAddedToken>& tokens) {
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const ChatterboxAddedToken& a, const ChatterboxAddedToken& b) { return a.characters > b.characters; });
}

std::vector<ChatterboxSegment> splitAtAddedTokens(std::string_view text, const std::vector<ChatterboxAddedToken>& tokens,
                                                  bool onlyAtBracket) {
    std::vector<ChatterboxSegment> segments;
    const auto characters = platform::characters(text);
    std::string buffer;
    std::size_t position = 0;
    while (position < characters.size()) {
        bool matched = false;
        if (!tokens.empty() && (!onlyAtBracket || characters[position] == "[")) {
            for (const auto& token : tokens) {
                // A token of zero characters would match without advancing and loop forever. The
                // second test keeps the last character's index in range.
                if (token.characters == 0 || position + token.characters > characters.size()) continue;
                const auto* begin = characters[position].data();
                const auto& last = characters[position + token.characters - 1];
                // Spans the first to the last character without copying, which relies on the
                // characters being adjacent slices of one text.
                const std::string_view candidate(begin, static_cast<std::size_t>(last.data() + last.size() - begin));
                if (!platform::canonicallyEqual(candidate, std::string_view(token.content))) continue;
                // Pending plain text goes out before the token id so segments keep the order of
                // the text; the exchange also leaves the buffer empty for the next run.
                if (!buffer.empty()) segments.emplace_back(std::exchange(buffer, {}));
                segments.emplace_back(token.id);
                position += token.characters;
                matched = true;
                break;
            }
        }
        if (!matched) buffer += characters[position++];
    }
    if (!buffer.empty()) segments.emplace_back(std::move(buffer));
    return segments;
}

// Each pass joins one pair and shortens the list by one, so the loop ends. With ranks "l l" = 0
// and "h e" = 1, the symbols h e l l o become h e ll o, then he ll o.
void mergeSymbols(std::vector<std::string>& symbols, const std::unordered_map<std::string, std::int64_t>& mergeRank) {
    while (symbols.size() >= 2) {
        std::int64_t bestRank = std::numeric_limits<std::int64_t>::max();
        std::size_t best = symbols.size();
        for (std::size_t index = 0; index + 1 < symbols.size(); ++index) {
            const auto found = mergeRank.find(symbols[index] + " " + symbols[index + 1]);
            // The strict comparison keeps the leftmost of equal ranks, so a repeated pair is
            // joined one occurrence per pass.
            if (found != mergeRank.end() && found->second < bestRank) {
                bestRank = found->second;
                best = index;
            }
        }
        if (best == symbols.size()) return;
        symbols[best] += symbols[best + 1];
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
}

namespace {
// Scans left to right and does not search inserted text again: replacing "..." with ", " turns
// "a....b" into "a, .b". The target must not be empty, as find would then match at the same place
// forever.
std::string replacingAllChatterbox(std::string text, std::string_view target, std::string_view replacement) {
    std::string result;
    std::size_t start = 0;
    for (auto found = text.find(target); found != std::string::npos; found = text.find(target, start)) {
        result.append(text, start, found - start);
        result += replacement;
        start = found + target.size();
    }
    result.append(text, start);
    return result;
}

// Comparing both ways excludes characters without case, such as digits, which equal their own
// lower-case form.
bool isLowercaseCharacter(std::string_view character) {
    return platform::lowercased(character) == character && platform::uppercased(character) != character;
}
} // namespace

std::string cleanChatterboxText(std::string_view input, const std::vector<std::pair<std::string_view, std::string_view>>& replacements,
                                const std::vector<std::string_view>& finalMarks, std::string_view emptyResult) {
    if (input.empty()) return "You need to add some text for me to talk.";
    std::string text(input);
    const auto characters = platform::characters(text);
    if (!characters.empty() && isLowercaseCharacter(characters.front()))
        text = platform::uppercased(characters.front()) + text.substr(characters.front().size());
    std::string collapsed;
    for (const auto& piece : platform::splitAtWhitespace(text)) {
        if (!collapsed.empty()) collapsed += ' ';
        collapsed += piece;
    }
    // Rules run after the collapse, so a pattern such as " - " has to match single spaces only.
    // Each rule sees the output of the ones before it, which makes their order significant.
    for (const auto& [target, replacement] : replacements) collapsed = replacingAllChatterbox(std::move(collapsed), target, replacement);
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    if (collapsed.empty()) return std::string(emptyResult);
    // Takes the whole last character rather than the last byte, so marks of several UTF-8 bytes
    // can be found in the list.
    const auto last = platform::characters(collapsed).back();
    if (std::find(finalMarks.begin(), finalMarks.end(), last) == finalMarks.end()) collapsed += '.';
    return collapsed;
}

} // namespace halvenmoor::chatterbox_internal
