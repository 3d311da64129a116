#pragma once
// The transcript as the summarizer reads it: speaker turns taken from a review document, the
// numbered lines cut from them and the sections cut from the lines, and the fingerprint that
// tells whether a summary still belongs to its transcript.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

struct ReviewDocument;

/// A speaker turn prepared for summarising.
struct SummaryTurn {
    /// The turn's position in the document's turn list, from 0.
    std::int64_t index = 0;
    /// The speaker's display name; absent when the turn has no speaker.
    std::optional<std::string> speaker;
    /// The transcript words of the turn, in order.
    std::vector<Segment> words;

    /// The start of the first word in seconds; 0 without words.
    double start() const;
    /// The word texts joined with one blank.
    std::string text() const;

    bool operator==(const SummaryTurn&) const = default;
};

/// One numbered line of the text the model reads.
struct SummaryLine {
    /// The line number the model sees after "L": 0 for the first line, then 1, 2, …
    std::int64_t id = 0;
    /// The `index` of the turn the line was cut from.
    std::int64_t turn = 0;
    std::optional<std::string> speaker;
    /// The start of the line's first word, in seconds.
    double start = 0;
    std::string text;

    bool operator==(const SummaryLine&) const = default;
};

struct SummarySource {
    SummarySource() = delete;

    /// The document's speaker turns (pauses over 6 s cut a turn) with display names.
    static std::vector<SummaryTurn> turns(const ReviewDocument& document);
    /// The same turns from the transcript with identifiers replaced by codes ("[PERSON 1]");
    /// codes are numbered afresh on every call.
    static std::vector<SummaryTurn> redactedTurns(const ReviewDocument& document);
    /// 64-bit FNV-1a over each word's text followed by "@" and its start in hundredths of a
    /// second, in lower-case hexadecimal without leading zeros. Only word texts and starts count.
    static std::string fingerprint(const ReviewDocument& document);
};

struct SummaryChunker {
    SummaryChunker() = delete;

    static constexpr int charsPerToken = 3;

    /// Cuts each turn into lines of at most `maxLineChars` characters (each word counting its
    /// characters plus one); a line never joins two turns, and a longer word stands alone.
    static std::vector<SummaryLine> lines(const std::vector<SummaryTurn>& turns, std::size_t maxLineChars);
    /// "[L<id> <clock time>] " + "<speaker>: " when there is one + the text + a line feed.
    static std::string label(const SummaryLine& line);
    /// Consecutive lines whose labels add up to at most `maxChars` characters; a longer label
    /// forms a section of its own.
    static std::vector<std::vector<SummaryLine>> sections(const std::vector<SummaryLine>& lines, std::size_t maxChars);
    /// The characters divided by three, rounded up.
    static std::int64_t estimatedTokens(std::int64_t characters);
};

} // namespace vellacord
