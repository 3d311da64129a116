#pragma once
// A recognizer's token inventory, read from a JSON object that maps decimal token ids to pieces
// ("vocab.json", "tokenizer.json"), and the text of recognised token ids.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvenmoor {

class Tokenizer {
public:
    /// Reads the file: platform::FileError when it cannot be read, platform::JsonError when it is
    /// not JSON or not an object whose values are all strings. Keys that are not decimal integers
    /// (an optional sign, then digits) within the range of token ids are kept in `vocab()` only.
    explicit Tokenizer(const std::filesystem::path& vocabPath);

    /// The pieces of the ids in order (ids without a piece skipped), "▁" as a space, spaces and
    /// tabs trimmed from both ends.
    std::string decode(const std::vector<int>& ids) const;
    std::optional<std::string> piece(int id) const;
    /// The same as `piece`, with no post-processing.
    std::optional<std::string> rawToken(int id) const { return piece(id); }

    /// The file's object as read.
    const std::map<std::string, std::string>& vocab() const { return vocab_; }
    /// Token id → piece.
    const std::unordered_map<int, std::string>& vocabulary() const { return idToToken_; }

private:
    std::map<std::string, std::string> vocab_;
    std::unordered_map<int, std::string> idToToken_;
};

} // namespace halvenmoor
