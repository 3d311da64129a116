#pragma once
// Replace All: every whole-word occurrence of a search text in the transcript's words, ignoring
// case, is replaced turn by turn. Word timings are carried over or shared out again, the segments
// rebuilt, and an undo record kept that puts the old words back while the replaced words are
// still as Replace All left them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Review/ReviewDocument.hpp"

namespace platform {
class UserDefaults;
}

namespace vellacord {

/// One replaced run of words.
struct ReplaceAllEdit {
    /// The new words' indices in the word list after the replacement.
    WordRange range;
    /// The words that were replaced.
    std::vector<Segment> original;
    /// The words that took their place (range.count() of them).
    std::vector<Segment> replaced;

    bool operator==(const ReplaceAllEdit&) const = default;
};

struct ReplaceAllUndo {
    /// In increasing word order.
    std::vector<ReplaceAllEdit> edits;
    /// The transcript's segments before the replacement.
    std::vector<Segment> segments;
    /// The number of words right after the replacement.
    std::size_t wordCount = 0;

    /// The document with the old words and segments back, everything else as it is now; none
    /// when the words no longer fit the record (count changed, an edited range holds other words,
    /// edits out of order).
    std::optional<ReviewDocument> restore(const ReviewDocument& document) const;

    bool operator==(const ReplaceAllUndo&) const = default;
};

struct ReplaceAllResult {
    ReviewDocument document;
    /// The number of occurrences replaced.
    int count = 0;
    ReplaceAllUndo undo;
};

struct ReplaceAll {
    ReplaceAll() = delete;

    /// The setting that makes Replace All add the pair to the dictation word list (off unless set).
    static constexpr std::string_view addsToWordListKey = "replaceAllAddsToWordList";
    static bool addsToWordList(const platform::UserDefaults& defaults);

    /// One stretch of consecutive words of one turn that holds one or more matches.
    struct Run {
        WordRange words;
        /// The words' texts joined with single spaces.
        std::string text;
        /// UTF-16 start and length of each match in `text`, in order, never overlapping.
        std::vector<std::pair<std::size_t, std::size_t>> matches;

        bool operator==(const Run&) const = default;
    };

    /// White-space runs (line breaks included) become single spaces, the ends are trimmed, and
    /// the text is put in canonical composition.
    static std::string normalized(std::string_view text);

    /// The runs of the search text in the turns (the document's turns with a 6-second gap when
    /// none are given).
    static std::vector<Run> runs(std::string_view search, const ReviewDocument& document,
                                 const std::optional<std::vector<ReviewTurn>>& turns = std::nullopt);
    /// The number of matches.
    static int count(std::string_view search, const ReviewDocument& document,
                     const std::optional<std::vector<ReviewTurn>>& turns = std::nullopt);
    /// The document with every match replaced; none for an empty search or replacement or when
    /// nothing matches. The given document is not changed.
    static std::optional<ReplaceAllResult> apply(std::string_view search, std::string_view replacement,
                                                 const ReviewDocument& document,
                                                 const std::optional<std::vector<ReviewTurn>>& turns = std::nullopt);
};

} // namespace vellacord
