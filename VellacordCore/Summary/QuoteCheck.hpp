#pragma once
// Finds a quote the model offered in the transcript, word for word but ignoring case,
// punctuation and apostrophes, and returns the transcript's own words for it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Summary/SummarySource.hpp"

namespace vellacord {

/// Where a quote was found.
struct QuoteMatch {
    /// The `index` of the turn that holds it.
    std::int64_t turn = 0;
    /// The start of the first matched transcript word.
    double startSeconds = 0;
    std::optional<std::string> speaker;
    /// The matched transcript words as written, joined with one blank.
    std::string text;

    bool operator==(const QuoteMatch&) const = default;
};

struct QuoteCheck {
    QuoteCheck() = delete;

    /// Quotes of fewer tokens are never matched.
    static constexpr std::size_t minimumWords = 3;

    /// The tokens of each searched turn, kept so that many quotes checked against one turns
    /// list tokenise every turn once. Keys are positions in that list: share a cache only
    /// between searches over the same list.
    struct TokenCache {
        struct TurnTokens {
            std::vector<std::string> flat;
            /// For each token, the position of its word within the turn.
            std::vector<std::size_t> owner;
        };
        std::map<std::size_t, TurnTokens> turns;
    };

    /// The text in NFC, lower-cased, cut at everything but letters and numbers; apostrophes are
    /// dropped without cutting ("don’t" is one token "dont").
    static std::vector<std::string> tokens(std::string_view text);

    /// The first place, inside one turn, where the quote's tokens follow each other; the turn
    /// whose `index` is `preferring` is searched first.
    static std::optional<QuoteMatch> locate(std::string_view quote, const std::vector<SummaryTurn>& turns,
                                            std::optional<std::int64_t> preferring = std::nullopt);
    /// The same with a cache that outlives the call.
    static std::optional<QuoteMatch> locate(std::string_view quote, const std::vector<SummaryTurn>& turns,
                                            std::optional<std::int64_t> preferring, TokenCache& cache);
};

} // namespace vellacord
