#pragma once
// Text to the Supertonic 3 text encoder's input: each text is normalised (compatibility
// decomposition, emoji and symbols removed, punctuation tidied, white space collapsed, a closing
// full stop), wrapped in its language's tags, and every Unicode scalar becomes a token id through
// the table "unicode_indexer.json" ships with the models.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

struct Supertonic3UnicodeProcessor {
    /// Element v is the token id of the scalar with value v.
    std::vector<std::int64_t> indexer;

    struct Batch {
        /// One row of 128 ids per text.
        std::vector<std::vector<std::int64_t>> textIds;
        /// One entry per text holding one row of 128 values: 1 on the text's scalars, 0 after.
        std::vector<std::vector<std::vector<float>>> textMask;
    };

    /// Texts and their language codes (lists of one length). Throws Supertonic3Error:
    /// unsupportedLanguage, emptyText; std::invalid_argument when the lists differ in length.
    Batch process(const std::vector<std::string>& texts, const std::vector<std::string>& languages) const;
    /// The normalised text between "<language>" and "</language>".
    static std::string preprocess(std::string_view text, std::string_view language);
    /// The normalised text without the tags (may be empty).
    static std::string normalize(std::string_view text);

    /// Reads "unicode_indexer.json" (a JSON array of integers). Throws Supertonic3Error
    /// (unicodeIndexerLoadFailed).
    static std::vector<std::int64_t> loadIndexer(const std::string& path);
};

} // namespace halvenmoor
