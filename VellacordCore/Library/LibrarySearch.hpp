#pragma once
// Ranked search over the library's prepared transcripts: a query word matches a turn word that is
// the same word or the word with a common English ending, a related word (from a word embedding)
// can stand in for a query word at a lower weight, and a turn holding the whole query as a phrase
// gets a bonus.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VellacordCore/Library/TranscriptLibrary.hpp"

namespace vellacord {

/// Words close in meaning to a word, each with the weight a match through it earns.
class RelatedWordSource {
public:
    virtual ~RelatedWordSource() = default;
    virtual std::vector<std::pair<std::string, double>> related(const std::string& word) = 0;
};

/// English word vectors queried by cosine distance.
class WordEmbedding {
public:
    virtual ~WordEmbedding() = default;
    virtual bool contains(const std::string& word) const = 0;
    /// The `count` nearest neighbours of the word, nearest first, with their cosine distances.
    virtual std::vector<std::pair<std::string, double>> neighbors(const std::string& word, std::size_t count) const = 0;
};

/// Related words from the system's English word embedding. This system ships no English word
/// vectors, so `shared()` has none: every list is empty and only direct matches count.
class AppleRelatedWords : public RelatedWordSource {
public:
    static constexpr double maxDistance = 0.95;
    static constexpr std::size_t maxPerWord = 8;

    explicit AppleRelatedWords(std::unique_ptr<WordEmbedding> embedding);
    static AppleRelatedWords& shared();

    bool isAvailable() const { return embedding_ != nullptr; }
    /// Up to 8 neighbours within distance 0.95, lower-cased, weighted 1.5 - distance within
    /// 0.3 ... 0.8; cached per word for the life of the object.
    std::vector<std::pair<std::string, double>> related(const std::string& word) override;

private:
    std::unique_ptr<WordEmbedding> embedding_;
    std::mutex lock_;
    std::unordered_map<std::string, std::vector<std::pair<std::string, double>>> cache_;
};

struct MatchedWord {
    std::string query;
    /// The turn's word, normalised.
    std::string found;
    bool related = false;
    bool operator==(const MatchedWord&) const = default;
};

struct RankedHit {
    SearchHit hit;
    double score = 0;
    std::vector<MatchedWord> matched;
    bool operator==(const RankedHit&) const = default;
};

struct LibrarySearch {
    static constexpr double phraseBonus = 0.5;

    /// Folded words: runs of letters, digits and apostrophes, apostrophes trimmed at both ends.
    static std::vector<std::string> words(std::string_view text);
    /// The same for text that is folded already.
    static std::vector<std::string> foldedWords(std::string_view folded);
    /// The query's words without stop words (unless nothing else is left), each once.
    static std::vector<std::string> queryWords(std::string_view query);
    /// `word` is `base`, or `base` (3 characters or more) with one of the endings.
    static bool matches(std::string_view word, std::string_view base);
    static bool isStopWord(std::string_view word);

    /// The best turns first, at most `limit`.
    static std::vector<RankedHit> rank(const std::vector<PreparedTranscript>& transcripts, std::string_view query,
                                       RelatedWordSource* related, int limit);
    static std::vector<RankedHit> rank(const std::vector<std::shared_ptr<const LibraryEntry>>& transcripts,
                                       std::string_view query, RelatedWordSource* related, int limit);
};

/// Ranks every prepared transcript of the library.
std::vector<RankedHit> rankedSearch(const TranscriptLibrary& library, std::string_view query, RelatedWordSource* related,
                                    int limit);

} // namespace vellacord
