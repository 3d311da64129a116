#pragma once
// Makes a draft summary of speaker turns with a language model by map and merge: notes on each
// section of numbered lines, notes combined in rounds while they are too long to read at once,
// then an overview with the main topics. Line numbers the model gives are checked against the
// lines it was shown and quotes are looked up word for word; what cannot be verified is dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"
#include "VellacordCore/Summary/SummarySource.hpp"

namespace vellacord {

/// A topic as the model gives it: `line` is the number after the L of a line label.
struct RawTopic {
    std::string title;
    std::int64_t line = 0;
    std::string note;
    bool operator==(const RawTopic&) const = default;
};

struct RawQuote {
    std::int64_t line = 0;
    std::string text;
    bool operator==(const RawQuote&) const = default;
};

struct RawNotes {
    std::vector<RawTopic> topics;
    std::vector<RawQuote> quotes;
    bool operator==(const RawNotes&) const = default;
};

struct RawSummary {
    std::string overview;
    std::vector<RawTopic> topics;
    bool operator==(const RawSummary&) const = default;
};

/// The language model behind the summarizer. Each operation takes the whole prompt, blocks until
/// the structured answer is there and throws SummaryError (`contextTooLong` for a prompt the
/// model cannot take, `declined` for a refusal), platform::CancellationError once `token` is
/// cancelled, or any other error.
class SummaryTextModel {
public:
    virtual ~SummaryTextModel() = default;
    /// Notes on one section of a transcript.
    virtual RawNotes sectionNotes(const std::string& prompt, const platform::CancellationToken& token) = 0;
    /// Broader topics combined from several sets of notes (the quotes are not used).
    virtual RawNotes mergeNotes(const std::string& prompt, const platform::CancellationToken& token) = 0;
    /// The overview and the main topics.
    virtual RawSummary finalSummary(const std::string& prompt, const platform::CancellationToken& token) = 0;
};

/// The summarizer's limits, in user-perceived characters.
struct SummaryConfig {
    /// Largest size of a section, counted over its line labels.
    std::int64_t sectionChars = 4500;
    /// Largest notes text of the final call, and the budget of one merge group.
    std::int64_t notesChars = 4500;
    /// Largest line; the limit used is the smaller of this and half of `sectionChars`.
    std::int64_t maxLineChars = 1200;
    std::int64_t maxTopics = 12;
    std::int64_t maxQuotes = 6;
    bool operator==(const SummaryConfig&) const = default;
};

class DraftSummarizer {
public:
    using Progress = std::function<void(const std::string&)>;

    /// One unit of notes: a heading such as "Section 3 (12:40 onward)" and its topics.
    struct Block {
        std::string heading;
        std::vector<RawTopic> topics;
        bool operator==(const Block&) const = default;
    };

    DraftSummarizer(std::shared_ptr<SummaryTextModel> model, SummaryConfig config = {});

    const SummaryConfig& config() const { return config_; }

    /// Summarises the turns, calling the model one prompt at a time and `progress` before each
    /// step. The result has no source flag or fingerprint: the caller adds them. Throws
    /// SummaryError, platform::CancellationError (checked before every model call) or what the
    /// model threw; never returns a partial result.
    DraftSummary summarize(const std::vector<SummaryTurn>& turns, const Progress& progress,
                           const platform::CancellationToken& token = {}) const;

    /// The sentence added to a summary's warnings for a section the model refused.
    static std::string sectionNotCoveredWarning(const std::string& section);
    static constexpr std::string_view notesNotCombinedWarning = "Part of the notes could not be combined.";

private:
    std::shared_ptr<SummaryTextModel> model_;
    SummaryConfig config_;
};

} // namespace vellacord
