/*
 * Separates a token id sequence into readable text and a spoken language, relying on a set of tag
 * ids fixed at construction. Decoding takes the tag ids out before the base tokenizer sees the
 * rest, and the reverse lookup scans the same set for a tag's piece.
 */
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronMultilingualTokenizer.hpp"

#include <limits>

namespace halvenmoor {

NemotronMultilingualTokenizer::NemotronMultilingualTokenizer(const std::filesystem::path& vocabPath,
                                                             std::set<std::int64_t> langTagTokenIds)
    : base_(vocabPath), langTagTokenIds_(std::move(langTagTokenIds)) {}

NemotronMultilingualDecoded NemotronMultilingualTokenizer::decode(const std::vector<int>& ids) const {
    std::vector<int> textIds;
    textIds.reserve(ids.size());
    std::optional<std::string> language;
    for (const int id : ids) {
        if (!langTagTokenIds_.contains(id)) {
            textIds.push_back(id);
            continue;
        }
        if (!language)
            if (const auto piece = base_.rawToken(id)) language = stripAngleBrackets(*piece);
    }
    const std::string decoded = base_.decode(textIds);
    std::string text;
    text.reserve(decoded.size());
    // A space is dropped only when the output already ends in one, so three spaces in a row become
    // one and a single leading space survives.
    for (const char c : decoded)
        if (c != ' ' || text.empty() || text.back() != ' ') text.push_back(c);
    return {std::move(text), std::move(language)};
}

std::optional<int> NemotronMultilingualTokenizer::langTagTokenId(std::string_view language) const {
    const std::string wanted = "<" + std::string(language) + ">";
    for (const std::int64_t id : langTagTokenIds_) {
        // An id outside int's range is skipped because the cast would turn it into a different id.
        if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max()) continue;
        if (base_.rawToken(static_cast<int>(id)) == wanted) return static_cast<int>(id);
    }
    return std::nullopt;
}

std::string stripAngleBrackets(std::string_view piece) {
    if (piece.size() > 1 && piece.front() == '<' && piece.back() == '>')
        return std::string(piece.substr(1, piece.size() - 2));
    return std::string(piece);
}

} // namespace halvenmoor
