/*
 * Supplies the rescorer's tuning, construction and fixed tables, which its searches and decisions
 * draw on. A Config is validated when built, usually from the environment, and later turns a base
 * weight into one suited to a term's token count. The factory loads a tokenizer and moves it, with
 * the spotter and vocabulary, into the finished object. The word sets are built on first use and
 * then shared, and the enum names convert to text and back through one switch per enum.
 */
#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"

#include <cmath>

#include "Halvenmoor/Vocabulary/StringUtils.hpp"

namespace halvenmoor {

VocabularyRescorer::Config::Config(bool useAdaptiveThresholds, std::int64_t referenceTokenCount,
                                   std::int64_t shortTermCbwTaperPivot, float shortTermCbwTaperExponent,
                                   float spotterRescueMinSimilarity, float spotterRescueMultiWordMinSimilarity,
                                   bool spotterRescueEnabled)
    : useAdaptiveThresholds_(useAdaptiveThresholds),
      referenceTokenCount_(referenceTokenCount),
      shortTermCbwTaperPivot_(shortTermCbwTaperPivot),
      shortTermCbwTaperExponent_(shortTermCbwTaperExponent),
      spotterRescueMinSimilarity_(spotterRescueMinSimilarity),
      spotterRescueMultiWordMinSimilarity_(spotterRescueMultiWordMinSimilarity),
      spotterRescueEnabled_(spotterRescueEnabled) {
    // adaptiveCbw divides by this count and takes a logarithm, so zero or a negative value would
    // give an infinite or undefined weight. With adaptive thresholds off it returns before the
    // division, and so any count is accepted.
    if (useAdaptiveThresholds && referenceTokenCount <= 0)
        throw ConfigError("Vocabulary rescorer configuration refused: with adaptive thresholds the reference token "
                          "count must be at least 1, not " +
                          std::to_string(referenceTokenCount));
}

VocabularyRescorer::Config VocabularyRescorer::Config::fromEnvironment(const EnvironmentReader& environment) {
    namespace constants = ContextBiasingConstants;
    // Arguments go by position, and the two similarity floors are neighbouring floats: swapping
    // them would still compile.
    return Config(constants::defaultUseAdaptiveThresholds, constants::defaultReferenceTokenCount,
                  constants::defaultShortTermCbwTaperPivot(environment),
                  constants::defaultShortTermCbwTaperExponent(environment),
                  constants::defaultSpotterRescueMinSimilarity(environment),
                  constants::defaultSpotterRescueMultiWordMinSimilarity(environment),
                  constants::defaultSpotterRescueEnabled(environment));
}

const VocabularyRescorer::Config& VocabularyRescorer::Config::defaultConfig() {
    // Initialised on the first call, thread-safely; changes to the environment after that have no
    // effect on this object.
    static const Config config = fromEnvironment(EnvironmentReader());
    return config;
}

float VocabularyRescorer::Config::adaptiveCbw(float baseCbw, std::int64_t tokenCount) const {
    if (!useAdaptiveThresholds_) return baseCbw;
    // The taper is tested before the raise, so a term below the pivot is reduced even if it
    // exceeds the reference count. With pivot 4, exponent 1 and base weight 3, a term of 2 tokens
    // gets 3 × 2/4 = 1.5. A count of zero is treated as 1, which keeps the ratio above zero.
    if (shortTermCbwTaperPivot_ >= 2 && tokenCount < shortTermCbwTaperPivot_) {
        const float ratio = static_cast<float>(std::max<std::int64_t>(tokenCount, 1)) /
                            static_cast<float>(shortTermCbwTaperPivot_);
        return baseCbw * std::pow(ratio, shortTermCbwTaperExponent_);
    }
    // Each doubling past the reference count adds 0.3 of the base weight: with a reference of 3, 6
    // tokens give 1.3 times the base and 12 give 1.6. The raise starts from nothing at the
    // reference count, so there is no jump there.
    if (tokenCount > referenceTokenCount_)
        return baseCbw * (1.0f + 0.3f * std::log2(static_cast<float>(tokenCount) /
                                                  static_cast<float>(referenceTokenCount_)));
    return baseCbw;
}

// The spotter and vocabulary are held by value, while the tokenizer is shared and read-only.
VocabularyRescorer::VocabularyRescorer(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                                       std::shared_ptr<const CtcTokenizer> ctcTokenizer, Config config)
    : spotter_(std::move(spotter)),
      vocabulary_(std::move(vocabulary)),
      ctcTokenizer_(std::move(ctcTokenizer)),
      config_(config) {}

VocabularyRescorer VocabularyRescorer::create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                                              Config config,
                                              const std::optional<std::filesystem::path>& ctcModelDirectory) {
    auto tokenizer = CtcTokenizer::load(ctcModelDirectory ? *ctcModelDirectory : CtcTokenizer::defaultModelDirectory());
    return VocabularyRescorer(std::move(spotter), std::move(vocabulary), std::move(tokenizer), config);
}

float VocabularyRescorer::stringSimilarity(std::string_view a, std::string_view b) {
    return StringUtils::stringSimilarity(a, b);
}

const std::set<std::string, std::less<>>& VocabularyRescorer::stopwords() {
    // Entries are lower-case and lookup is exact, so a word has to be lower-cased before it is
    // looked up. The transparent comparator allows lookup by string_view without building a
    // string.
    static const std::set<std::string, std::less<>> words = {
        "a",     "an",    "the",    "some",    "any",   "no",     "every", "each",   "all",   "and",   "or",
        "but",   "so",    "if",     "then",    "than",  "as",     "in",    "on",     "at",    "to",    "for",
        "of",    "with",  "by",     "from",    "up",    "down",   "out",   "about",  "into",  "over",  "after",
        "before", "between", "under", "is",    "are",   "was",    "were",  "be",     "been",  "being", "am",
        "have",  "has",   "had",    "do",      "does",  "did",    "will",  "would",  "can",   "could", "go",
        "goes",  "went",  "come",   "comes",   "came",  "get",    "got",   "take",   "took",  "make",  "made",
        "say",   "said",  "see",    "saw",     "know",  "knew",   "think", "thought", "i",    "you",   "he",
        "she",   "it",    "we",     "they",    "me",    "him",    "her",   "us",     "them",  "my",    "your",
        "his",   "its",   "our",    "their",   "this",  "that",   "these", "those",  "who",   "what",  "which",
        "where", "when",  "how",    "why",     "just",  "also",   "only",  "even",   "still", "now",   "here",
        "there", "very",  "well",   "back",    "way",   "own",    "new",   "old",    "good",  "great", "first",
        "last"};
    return words;
}

const std::set<std::string, std::less<>>& VocabularyRescorer::spanStopwords() {
    // Derived by subtraction: 122 stopwords less the 39 listed here leave 83. A word added to
    // stopwords() also lands in this set unless it is listed here too.
    static const std::set<std::string, std::less<>> words = [] {
        static const std::set<std::string, std::less<>> notInSpans = {
            "go",    "goes", "went", "come", "comes", "came", "get",  "got",  "take", "took",  "make", "made", "say",
            "said",  "see",  "saw",  "know", "knew",  "think", "thought", "just", "also", "only", "even", "still",
            "now",   "here", "there", "very", "well", "back", "way",  "own",  "new",  "old",   "good", "great",
            "first", "last"};
        std::set<std::string, std::less<>> kept;
        for (const auto& word : stopwords())
            if (!notInSpans.contains(word)) kept.insert(word);
        return kept;
    }();
    return words;
}

std::string_view rawValue(VocabularyRescorer::CandidateOrigin origin) {
    using Origin = VocabularyRescorer::CandidateOrigin;
    // With no default branch, compilers can warn when a new enumerator has no name; the return
    // after the switch serves values outside the enum.
    switch (origin) {
    case Origin::termCentricSingleWord: return "termCentricSingleWord";
    case Origin::termCentricMultiWord: return "termCentricMultiWord";
    case Origin::spotterRescue: return "spotterRescue";
    }
    return "";
}

// The unused first parameter selects the overload, since functions cannot differ by return type
// alone.
std::optional<VocabularyRescorer::CandidateOrigin> caseForRawValue(
    std::type_identity<VocabularyRescorer::CandidateOrigin>, std::string_view text) {
    using Origin = VocabularyRescorer::CandidateOrigin;
    // A new origin must join this list as well as the switch in rawValue, or its text would not be
    // recognised.
    for (const auto origin : {Origin::termCentricSingleWord, Origin::termCentricMultiWord, Origin::spotterRescue})
        if (rawValue(origin) == text) return origin;
    return std::nullopt;
}

std::string_view rawValue(VocabularyRescorer::LegacyApplicationOutcome outcome) {
    using Outcome = VocabularyRescorer::LegacyApplicationOutcome;
    switch (outcome) {
    case Outcome::applied: return "applied";
    case Outcome::rejectedByComparison: return "rejectedByComparison";
    case Outcome::unavailableEvidence: return "unavailableEvidence";
    case Outcome::supersededByOverlap: return "supersededByOverlap";
    }
    return "";
}

std::optional<VocabularyRescorer::LegacyApplicationOutcome> caseForRawValue(
    std::type_identity<VocabularyRescorer::LegacyApplicationOutcome>, std::string_view text) {
    using Outcome = VocabularyRescorer::LegacyApplicationOutcome;
    // Matching reuses rawValue, so the spellings live in one place; it is case-sensitive, so
    // "Applied" gives none while "applied" gives the outcome.
    for (const auto outcome : {Outcome::applied, Outcome::rejectedByComparison, Outcome::unavailableEvidence,
                               Outcome::supersededByOverlap})
        if (rawValue(outcome) == text) return outcome;
    return std::nullopt;
}

} // namespace halvenmoor
