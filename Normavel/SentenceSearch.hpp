#pragma once
// Cutting a sentence into small tokens, and the left-to-right search for the longest run of tokens
// that a rule cascade rewrites.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace normavel {

/// One token of a sentence and what separated it from the previous one ("" or " ").
struct Pretoken {
    std::string text;
    std::string space_before;
    bool operator==(const Pretoken&) const = default;
};

/// The tokens of a trimmed, non-empty sentence.
std::vector<Pretoken> pretokenize(std::string_view text);

/// Appends a token to the output with its separator; a letter or digit right after a closing
/// mark gets a space.
void push_token(std::string& output, std::string_view separator, std::string_view text);

/// The tokens of a sentence read in order with their separators, so that every span is a slice
/// of one text: the span [first, end) is `text` from `begins[first]` to `ends[end - 1]`.
struct JoinedSentence {
    std::string text;
    std::vector<std::size_t> begins;
    std::vector<std::size_t> ends;
    std::string_view span(std::size_t first, std::size_t end) const {
        return std::string_view(text).substr(begins[first], ends[end - 1] - begins[first]);
    }
};
JoinedSentence join_tokens(const std::vector<Pretoken>& tokens);

using SpanRewrite = std::function<std::optional<std::string>(std::string_view)>;
/// A rewrite that is also told which tokens the span covers.
using TokenSpanRewrite = std::function<std::optional<std::string>(std::string_view, std::size_t first, std::size_t end)>;

/// Walks the tokens from left to right and, at each position, rewrites the longest span of at
/// most `max_span` tokens that `rewrite` accepts.
std::string span_search(const std::vector<Pretoken>& tokens, std::uint32_t max_span, const SpanRewrite& rewrite);
/// The same over tokens already joined with `join_tokens`.
std::string span_search(const std::vector<Pretoken>& tokens, const JoinedSentence& joined, std::uint32_t max_span,
                        const TokenSpanRewrite& rewrite);

} // namespace normavel
