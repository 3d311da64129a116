/*
 * Applies the personal dictionary to timed words instead of running text. Entries become rules of
 * folded tokens, grouped by first token; applyReplacements() reduces each transcript word to the
 * same kind of token and scans left to right, so rule and word must go through the same splitting
 * and folding to meet. Punctuation at the edges is set aside before comparing and put back around
 * the replacement. Transcript::applyingVocabulary() then rebuilds the segments from the changed
 * words.
 */
#include "VellacordCore/Dictation/Vocabulary.hpp"

#include <algorithm>
#include <map>

#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

namespace vellacord {
namespace {

// A word split at its edges: leading and trailing punctuation and symbols, and what is between.
struct VocabularyPiece {
    std::string lead;
    std::string core;
    std::string trail;
};

struct VocabularyRule {
    std::vector<std::string> tokens;
    std::string written;
};

bool isEdgeCharacter(std::string_view character) {
    const auto scalar = firstScalar(character);
    if (!scalar) return false;
    const auto category = platform::generalCategory(*scalar);
    using platform::GeneralCategory;
    // Currency and other symbols count as edges as well, so "$20," splits into "$", "20" and ",".
    return platform::isPunctuationCategory(category) || category == GeneralCategory::Sm ||
           category == GeneralCategory::Sc || category == GeneralCategory::Sk || category == GeneralCategory::So;
}

VocabularyPiece splitVocabularyWord(std::string_view word) {
    const auto parts = characters(word);
    std::size_t first = 0;
    std::size_t end = parts.size();
    while (first < end && isEdgeCharacter(parts[first])) ++first;
    // A word made only of edge characters has first at the end already; all of it then goes to
    // lead and core stays empty. Marks between other characters stay in the core, as in "e-mail".
    if (first < end)
        while (end > first && isEdgeCharacter(parts[end - 1])) --end;
    VocabularyPiece piece;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string& target = i < first ? piece.lead : (i < end ? piece.core : piece.trail);
        target += parts[i];
    }
    return piece;
}

// Folded and composed, so that canonically equivalent spellings compare equal byte for byte.
std::string vocabularyToken(std::string_view core) { return canonicalComposition(platform::caseFolded(core)); }

std::map<std::string, std::vector<VocabularyRule>> vocabularyRules(const std::vector<DictionaryEntry>& entries) {
    std::map<std::string, std::vector<VocabularyRule>> table;
    for (const auto& entry : entries) {
        VocabularyRule rule;
        for (const auto& word : splitAtWhitespace(entry.heard)) {
            rule.tokens.push_back(vocabularyToken(splitVocabularyWord(word).core));
        }
        rule.written = trimmingWhitespaceAndNewlines(entry.replacement);
        // A heard word without a core makes the whole entry unusable: "rock & roll" is dropped
        // because "&" gives an empty token, which would otherwise equal that of any other word
        // made only of punctuation.
        const bool usable = !rule.tokens.empty() && !rule.written.empty() &&
                            std::none_of(rule.tokens.begin(), rule.tokens.end(),
                                         [](const std::string& token) { return token.empty(); });
        if (!usable) continue;
        const std::string first = rule.tokens.front();
        table[first].push_back(std::move(rule));
    }
    // Rules with more tokens come first, and the stable sort keeps entry order among equals, so
    // the first rule that matches during the scan is the one to use.
    for (auto& [token, rules] : table)
        std::stable_sort(rules.begin(), rules.end(), [](const VocabularyRule& a, const VocabularyRule& b) {
            return a.tokens.size() > b.tokens.size();
        });
    return table;
}

bool sameSpeaker(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two words without a speaker count as the same speaker; a word with one and a word without do
    // not.
    if (!a || !b) return !a && !b;
    return canonicallyEqual(*a, *b);
}

} // namespace

std::vector<DictionaryEntry> Vocabulary::current(const DictationStore& store) {
    return store.loadLibrary().dictionary;
}

std::vector<std::string> Vocabulary::hints(const std::vector<DictionaryEntry>& entries) {
    std::vector<std::string> hints;
    for (const auto& entry : entries) {
        std::string written = trimmingWhitespaceAndNewlines(entry.replacement);
        if (written.empty()) continue;
        const auto same = [&](const std::string& hint) { return canonicallyEqual(hint, written); };
        // Compares with the hints already kept, so the first spelling stays. Letter case is not
        // folded: "GitHub" and "Github" both remain.
        if (std::any_of(hints.begin(), hints.end(), same)) continue;
        hints.push_back(std::move(written));
    }
    return hints;
}

std::optional<std::string> Vocabulary::whisperPrompt(const std::vector<std::string>& hints, std::size_t maxCharacters) {
    std::string prompt;
    for (const auto& hint : hints) {
        std::string candidate = prompt.empty() ? hint : prompt + ", " + hint;
        // The limit covers the ", " separators too. With a limit of 12, "Vellacord" (9) fits, but
        // "Vellacord, Kubernetes" (21) does not, so the prompt is "Vellacord". A first hint that
        // is too long by itself gives none.
        if (characterCount(candidate) > maxCharacters) break;
        prompt = std::move(candidate);
    }
    if (prompt.empty()) return std::nullopt;
    return prompt;
}

std::vector<Segment> Vocabulary::applyReplacements(const std::vector<DictionaryEntry>& entries,
                                                   const std::vector<Segment>& words) {
    const auto table = vocabularyRules(entries);
    if (table.empty()) return words;
    // pieces and tokens run parallel to words: the same index means the same word in all three.
    std::vector<VocabularyPiece> pieces;
    std::vector<std::string> tokens;
    pieces.reserve(words.size());
    tokens.reserve(words.size());
    for (const auto& word : words) {
        pieces.push_back(splitVocabularyWord(word.text));
        tokens.push_back(vocabularyToken(pieces.back().core));
    }
    std::vector<Segment> result;
    result.reserve(words.size());
    std::size_t i = 0;
    while (i < words.size()) {
        const VocabularyRule* matched = nullptr;
        if (!tokens[i].empty()) {
            if (const auto found = table.find(tokens[i]); found != table.end()) {
                for (const auto& rule : found->second) {
                    const std::size_t k = rule.tokens.size();
                    // A rule that would run past the last word is passed over, but a shorter one
                    // after it may still fit.
                    if (i + k > words.size()) continue;
                    bool matches = true;
                    // Each word is compared with the speaker of the first one, so a phrase split
                    // between two speakers is left alone. The times are not looked at, so a pause
                    // inside the phrase does not prevent a match.
                    for (std::size_t l = 0; l < k && matches; ++l)
                        matches = tokens[i + l] == rule.tokens[l] && sameSpeaker(words[i + l].speaker, words[i].speaker);
                    if (matches) {
                        matched = &rule;
                        break;
                    }
                }
            }
        }
        if (!matched) {
            result.push_back(words[i]);
            ++i;
            continue;
        }
        const std::size_t last = i + matched->tokens.size() - 1;
        // With "cooper netties" written as "Kubernetes", the words "(cooper" and "netties),"
        // become the one word "(Kubernetes),". Punctuation between the matched words is not kept.
        result.emplace_back(words[i].start, words[last].end, pieces[i].lead + matched->written + pieces[last].trail,
                            words[i].speaker);
        // Continues after the whole run, which is why a replacement is not matched again.
        i = last + 1;
    }
    return result;
}

Transcript Transcript::applyingVocabulary(const std::vector<DictionaryEntry>& entries) const {
    auto replaced = Vocabulary::applyReplacements(entries, words);
    // When nothing changed, the stored segments are kept as they are instead of being merged anew
    // from the words.
    if (replaced == words) return *this;
    Transcript copy = *this;
    copy.words = std::move(replaced);
    // The old segments were made before the replacement, so they are rebuilt from the new words.
    copy.segments = AppleTranscriber::merge(copy.words, AppleTranscriber::segmentMaxGap, AppleTranscriber::segmentMaxLength);
    return copy;
}

} // namespace vellacord
