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

using SpanRewrite = std::function<std::optional<std::string>(const std::string&)>;

/// Walks the tokens from left to right and, at each position, rewrites the longest span of at
/// most `max_span` tokens that `rewrite` accepts.
std::string span_search(const std::vector<Pretoken>& tokens, std::uint32_t max_span, const SpanRewrite& rewrite);

} // namespace normavel
