/*
 * Searches a transcript for a quote by comparing sequences of tokens instead of raw text. Quote
 * and turn go through the same tokens function, so differences of case, punctuation and
 * apostrophes are gone before the comparison. turnTokens prepares a turn and remembers which word
 * each token came from. locate slides the quote's tokens along each turn and uses those owners to
 * map a hit back to whole transcript words, which supply the returned text and start time.
 */
#include "VellacordCore/Summary/QuoteCheck.hpp"

#include "Platform/Text/UnicodeProperties.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

namespace {

bool isQuoteApostrophe(char32_t scalar) {
    return scalar == U'\u0027' || scalar == U'\u2019' || scalar == U'\u2018' || scalar == U'\u02BC' || scalar == U'\u0060';
}

// The cache is looked up by position alone; the turn's words are read only on a miss. The returned
// reference stays valid while more turns are added, because std::map does not move its elements.
const QuoteCheck::TokenCache::TurnTokens& turnTokens(const SummaryTurn& turn, std::size_t position,
                                                     QuoteCheck::TokenCache& cache) {
    if (const auto found = cache.turns.find(position); found != cache.turns.end()) return found->second;
    QuoteCheck::TokenCache::TurnTokens tokens;
    // A word can give several tokens or none: "well-known" gives "well" and "known", both owned by
    // the same word, and a lone dash gives nothing.
    for (std::size_t word = 0; word < turn.words.size(); ++word)
        for (auto& token : QuoteCheck::tokens(turn.words[word].text)) {
            tokens.flat.push_back(std::move(token));
            tokens.owner.push_back(word);
        }
    return cache.turns.emplace(position, std::move(tokens)).first->second;
}

} // namespace

std::vector<std::string> QuoteCheck::tokens(std::string_view text) {
    const std::string folded = platform::lowercased(canonicalComposition(text));
    std::vector<std::string> result;
    std::string current;
    for (const auto character : characters(folded)) {
        // The first scalar decides for the whole character; a character without one counts as a
        // blank and ends the token.
        const auto scalar = firstScalar(character).value_or(U' ');
        if (platform::isAlphabeticScalar(scalar) || platform::numericType(scalar) != platform::NumericType::none) {
            current += character;
        } else if (!isQuoteApostrophe(scalar)) {
            if (!current.empty()) result.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

std::optional<QuoteMatch> QuoteCheck::locate(std::string_view quote, const std::vector<SummaryTurn>& turns,
                                             std::optional<std::int64_t> preferring) {
    TokenCache cache;
    return locate(quote, turns, preferring, cache);
}

std::optional<QuoteMatch> QuoteCheck::locate(std::string_view quote, const std::vector<SummaryTurn>& turns,
                                             std::optional<std::int64_t> preferring, TokenCache& cache) {
    const auto wanted = tokens(quote);
    if (wanted.size() < minimumWords) return std::nullopt;
    std::vector<std::size_t> order;
    for (std::size_t position = 0; position < turns.size(); ++position) order.push_back(position);
    // Only the preferred turn moves to the front; the others keep their order. An index that no
    // turn has leaves the order unchanged.
    if (preferring) {
        for (std::size_t position = 0; position < turns.size(); ++position)
            if (turns[position].index == *preferring) {
                order.erase(order.begin() + static_cast<std::ptrdiff_t>(position));
                order.insert(order.begin(), position);
                break;
            }
    }
    for (const auto position : order) {
        const auto& turn = turns[position];
        const auto& tokensOfTurn = turnTokens(turn, position, cache);
        const auto& flat = tokensOfTurn.flat;
        if (flat.size() < wanted.size()) continue;
        // Adding on the left keeps the unsigned sizes from wrapping. With 5 tokens and a quote of
        // 3, the starts tried are 0, 1 and 2.
        for (std::size_t start = 0; start + wanted.size() <= flat.size(); ++start) {
            if (!std::equal(wanted.begin(), wanted.end(), flat.begin() + static_cast<std::ptrdiff_t>(start))) continue;
            const auto first = tokensOfTurn.owner[start];
            const auto last = tokensOfTurn.owner[start + wanted.size() - 1];
            std::string text;
            // Whole words are returned even when the match begins inside one: "known in the" found
            // in "well-known in the" starts at token 1, whose owner is word 0, so the text is
            // "well-known in the".
            for (auto word = first; word <= last; ++word) {
                if (word > first) text += ' ';
                text += turn.words[word].text;
            }
            return QuoteMatch{turn.index, turn.words[first].start, turn.speaker, std::move(text)};
        }
    }
    return std::nullopt;
}

} // namespace vellacord
