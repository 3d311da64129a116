#pragma once
// The LuxTTS token table "tokens.txt": one "<token>\t<id>" a line. Phoneme strings map to ids one
// Unicode scalar at a time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvenmoor {

class LuxTtsTokenizer {
public:
    /// Reads and parses the table. Throws LuxTtsError (tokenizerFailed): "cannot read <path>:
    /// <reason>", "malformed tokens.txt line: <line>", "duplicate token: <token>", "tokens.txt has
    /// no pad token '_'".
    explicit LuxTtsTokenizer(const std::filesystem::path& tokensFileURL);
    /// The same parse over a table's text (after it was read).
    static LuxTtsTokenizer parse(const std::string& text);

    const std::unordered_map<std::string, std::int64_t>& tokenToId() const { return tokenToId_; }
    std::int64_t padId() const { return padId_; }
    /// The number of entries (not the largest id plus one).
    std::size_t vocabSize() const { return tokenToId_.size(); }

    /// One id per scalar found in the table; the others are left out and named in one warning.
    std::vector<std::int64_t> tokenIds(const std::string& phonemes) const;
    /// The ids of the whole strings found in the table, in order; the others are left out.
    std::vector<std::int64_t> tokenIds(const std::vector<std::string>& tokens) const;

private:
    LuxTtsTokenizer() = default;
    std::unordered_map<std::string, std::int64_t> tokenToId_;
    std::int64_t padId_ = 0;
};

} // namespace halvenmoor
