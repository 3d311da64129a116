/*
 * Cuts a sentence into small tokens and rebuilds it with the longest runs of tokens that a
 * callback agrees to rewrite. pretokenize gives each token the separator that stood before it,
 * join_tokens lays the tokens end to end in one string with their offsets, and span_search walks
 * the tokens from left to right and offers slices of that string to the callback. Rewritten and
 * untouched tokens alike reach the output through push_token, which settles the spacing. Spans are
 * looked up by token index, so the token vector and the joined text must describe the same tokens.
 */
#include "Normavel/SentenceSearch.hpp"

#include <algorithm>
#include <utility>

#include "Normavel/Text.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace normavel {
namespace {

bool is_edge_mark(char32_t c) {
    switch (c) {
    case U'!': case U'"': case U'(': case U')': case U',': case U'.': case U':': case U';':
    case U'?': case U'[': case U']': case U'`': case U'{': case U'}':
        return true;
    default:
        return false;
    }
}

bool is_split_mark(char32_t c) {
    switch (c) {
    case U'!': case U'\'': case U'(': case U')': case U'?': case U'[': case U']': case U'{': case U'}':
    case U'\u00A7': case U'\u2013':
        return true;
    default:
        return false;
    }
}

// The apostrophe and the section sign split words but are left out here, so "don't", cut into
// three tokens, is put back without a space before the "t".
bool is_closing_mark(char32_t c) {
    switch (c) {
    case U'!': case U')': case U'?': case U']': case U'}': case U'\u2013':
        return true;
    default:
        return false;
    }
}

// The last scalar of UTF-8 text that ends on a scalar boundary.
char32_t last_scalar(std::string_view text) {
    // The subtraction wraps round on empty text, so callers must check first, as push_token does.
    // The loop then steps back over continuation bytes (10xxxxxx) to the lead byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto decoded = platform::scalars(text.substr(start));
    return decoded.empty() ? U'\uFFFD' : decoded.front();
}

} // namespace

std::vector<Pretoken> pretokenize(std::string_view text) {
    std::vector<Pretoken> tokens;
    bool first_word = true;
    for (const auto& word : split_words(text)) {
        const std::vector<char32_t> scalars = platform::scalars(word);
        std::string separator = first_word ? "" : " ";
        first_word = false;
        // Only the first token of a word carries the separator; clearing it here marks the later
        // pieces as glued to the one before.
        auto emit = [&](std::string token) {
            tokens.push_back({std::move(token), separator});
            separator.clear();
        };
        auto single = [](char32_t c) {
            std::string s;
            platform::appendUtf8(s, c);
            return s;
        };
        // Words made of edge marks alone must leave here: the two trimming loops below have no
        // bounds check and rely on meeting some other scalar.
        if (std::all_of(scalars.begin(), scalars.end(), is_edge_mark)) {
            for (const char32_t c : scalars) emit(single(c));
            continue;
        }
        std::size_t begin = 0;
        std::size_t end = scalars.size();
        while (is_edge_mark(scalars[begin])) ++begin;
        while (is_edge_mark(scalars[end - 1])) --end;
        for (std::size_t i = 0; i < begin; ++i) emit(single(scalars[i]));
        std::string run;
        // Commas, stops and colons are edge marks but not split marks, so inside a word they stay
        // in the run: "1,234" is one token, while "(hi)there" gives "(", "hi", ")" and "there".
        for (std::size_t i = begin; i < end; ++i) {
            if (is_split_mark(scalars[i])) {
                if (!run.empty()) emit(std::exchange(run, {}));
                emit(single(scalars[i]));
            } else {
                platform::appendUtf8(run, scalars[i]);
            }
        }
        if (!run.empty()) emit(std::move(run));
        for (std::size_t i = end; i < scalars.size(); ++i) emit(single(scalars[i]));
    }
    return tokens;
}

void push_token(std::string& output, std::string_view separator, std::string_view text) {
    if (!separator.empty()) {
        // Glued tokens are parted when a word follows a closing mark: "(hi)there" comes out as
        // "(hi) there".
        output += separator;
    } else if (!output.empty() && is_closing_mark(last_scalar(output)) && !text.empty()) {
        const char c = text.front();
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) output += ' ';
    }
    output += text;
}

JoinedSentence join_tokens(const std::vector<Pretoken>& tokens) {
    JoinedSentence joined;
    joined.begins.reserve(tokens.size());
    joined.ends.reserve(tokens.size());
    for (const Pretoken& token : tokens) {
        joined.text += token.space_before;
        // Recorded after the separator, so a span leaves out the space before its first token but
        // keeps the inner ones: "a b!" has begins 0, 2, 3 and ends 1, 3, 4.
        joined.begins.push_back(joined.text.size());
        joined.text += token.text;
        joined.ends.push_back(joined.text.size());
    }
    return joined;
}

std::string span_search(const std::vector<Pretoken>& tokens, const JoinedSentence& joined, std::uint32_t max_span,
                        const TokenSpanRewrite& rewrite) {
    // A max_span of 0 acts as 1 here, so the search still tries each token by itself.
    const std::size_t window = max_span <= 1 ? 1 : max_span;
    const std::size_t n = tokens.size();
    std::string output;
    output.reserve(joined.text.size());
    std::size_t g = 0;
    while (g < n) {
        bool accepted = false;
        const std::size_t longest = std::min(n - g, window);
        for (std::size_t length = longest; length >= 1 && !accepted; --length) {
            const std::string_view span = joined.span(g, g + length);
            const auto result = rewrite(span, g, g + length);
            if (!result) continue;
            const std::string trimmed = trim(*result);
            // An empty or unchanged rewrite counts as a refusal, and the shorter spans still get
            // their turn. Trimming serves this test only; the result is appended untrimmed.
            if (trimmed.empty() || trimmed == span) continue;
            push_token(output, tokens[g].space_before, *result);
            g += length;
            accepted = true;
        }
        if (!accepted) {
            push_token(output, tokens[g].space_before, tokens[g].text);
            ++g;
        }
    }
    return output;
}

// The temporary joined text lives until this call returns, so the views handed to rewrite must not
// be kept beyond it.
std::string span_search(const std::vector<Pretoken>& tokens, std::uint32_t max_span, const SpanRewrite& rewrite) {
    return span_search(tokens, join_tokens(tokens), max_span,
                       [&](std::string_view span, std::size_t, std::size_t) { return rewrite(span); });
}

} // namespace normavel
