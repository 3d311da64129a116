#pragma once
// The result of one summary run as the review document stores it under "draftSummary".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.hpp"

namespace vellacord {

struct DraftSummary {
    struct Topic {
        std::string title;
        /// Where the topic begins, in seconds from the start of the recording.
        double startSeconds = 0;
        /// One short sentence; may be empty.
        std::string note;

        /// The start in hundredths of a second, "|" and the title.
        std::string id() const;
        bool operator==(const Topic& other) const;
    };

    struct Quote {
        Quote() = default;
        Quote(std::string text, double startSeconds, std::optional<std::string> speaker = std::nullopt)
            : text(std::move(text)), startSeconds(startSeconds), speaker(std::move(speaker)) {}

        /// The quoted words as they stand in the transcript.
        std::string text;
        /// The start of the first quoted word, in seconds.
        double startSeconds = 0;
        /// The display name of the speaker.
        std::optional<std::string> speaker;

        /// The start in hundredths of a second, "|" and the text.
        std::string id() const;
        bool operator==(const Quote& other) const;
    };

    DraftSummary() = default;
    DraftSummary(std::string overview, std::vector<Topic> topics, std::vector<Quote> quotes,
                 std::optional<bool> usedRedactedText = std::nullopt, std::optional<platform::Date> madeAt = std::nullopt,
                 std::optional<std::string> transcriptFingerprint = std::nullopt,
                 std::optional<std::vector<std::string>> warnings = std::nullopt)
        : overview(std::move(overview)), topics(std::move(topics)), quotes(std::move(quotes)),
          usedRedactedText(usedRedactedText), madeAt(madeAt), transcriptFingerprint(std::move(transcriptFingerprint)),
          warnings(std::move(warnings)) {}

    std::string overview;
    std::vector<Topic> topics;
    std::vector<Quote> quotes;
    /// True: made from the text with identifiers replaced by codes; absent: not recorded.
    std::optional<bool> usedRedactedText;
    std::optional<platform::Date> madeAt;
    /// The fingerprint of the transcript the summary was made from.
    std::optional<std::string> transcriptFingerprint;
    /// What the summary does not cover; absent (not empty) when there is nothing to warn about.
    std::optional<std::vector<std::string>> warnings;

    /// The warning shown with every draft summary. It names the kind of model that really writes
    /// the drafts on this platform: a language model running on this computer.
    static constexpr std::string_view notice =
        "Draft by a local language model. It can be wrong or leave things out. Check it against the transcript.";
    /// Which text the summary was made from, in one sentence.
    std::string_view sourceDescription() const;
    /// The summary as a Markdown block under "## Draft summary": notice, source, overview, topics,
    /// quotes and warnings; ends with one line feed.
    std::string markdownSection() const;

    nlohmann::json toJson() const;
    static DraftSummary fromJson(const nlohmann::json& value, const std::string& path = {});

    bool operator==(const DraftSummary& other) const;
};

} // namespace vellacord
