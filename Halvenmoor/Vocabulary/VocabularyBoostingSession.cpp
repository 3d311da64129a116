/*
 * Prepares a vocabulary once and then applies it to each recognised text. Construction fills in
 * missing CTC token ids, then hands the prepared terms to both the size-dependent settings and the
 * rescorer. Each rescore call runs the spotter over the audio, feeds its log-probabilities to the
 * rescorer, and condenses its detections into a list of heard terms. Failures while spotting or
 * rescoring are logged and become an empty result, so the caller keeps its own text.
 */
#include "Halvenmoor/Vocabulary/VocabularyBoostingSession.hpp"

#include <algorithm>
#include <set>

namespace halvenmoor {
namespace {

/// The terms with CTC token ids: those that carry them as they are, the others encoded.
CustomVocabularyContext vocabularyWithCtcTokens(const CustomVocabularyContext& vocabulary,
                                                const std::filesystem::path& folder, const AppLogger& logger) {
    CustomVocabularyContext prepared = vocabulary;
    const auto hasCtcTokens = [](const CustomVocabularyTerm& term) {
        return term.ctcTokenIds && !term.ctcTokenIds->empty();
    };
    // The tokenizer is loaded here just when some term lacks ids; an empty vocabulary passes this
    // test and skips the block. A load failure leaves through the session's constructor.
    if (!std::all_of(vocabulary.terms.begin(), vocabulary.terms.end(), hasCtcTokens)) {
        const auto tokenizer = CtcTokenizer::load(folder);
        prepared.terms.clear();
        std::vector<std::string> dropped;
        std::size_t encoded = 0;
        for (const auto& term : vocabulary.terms) {
            if (hasCtcTokens(term)) {
                prepared.terms.push_back(term);
                continue;
            }
            auto ids = tokenizer->encode(term.text);
            if (ids.empty()) {
                dropped.push_back(term.text);
                continue;
            }
            // Rebuilt through the constructor with the new ids in the ctcTokenIds place; the
            // term's own tokenIds are passed on untouched. Surviving terms keep their relative
            // order.
            prepared.terms.emplace_back(term.text, term.weight, term.aliases, term.tokenIds, std::move(ids),
                                        term.minSimilarity);
            ++encoded;
        }
        logger.info("Tokenized " + std::to_string(encoded) + " vocabulary term(s) with the CTC tokenizer");
        for (const auto& text : dropped)
            logger.warning("Vocabulary term '" + text + "' produced no CTC tokens; dropped");
    }
    if (prepared.terms.empty())
        logger.warning("Vocabulary boosting configured with no usable terms; rescoring will be a no-op");
    return prepared;
}

} // namespace

// Members initialise in the order the class declares them, and this list depends on it: preparing
// the vocabulary reads the logger and the folder, and the rescorer needs the spotter and the
// prepared vocabulary. The size settings count terms after dropping, so 10 terms of which 2 encode
// to nothing are tuned as 8.
VocabularyBoostingSession::VocabularyBoostingSession(const CustomVocabularyContext& vocabulary,
                                                     const CtcModels& ctcModels,
                                                     const std::optional<VocabularyRescorer::Config>& config)
    : logger_("VocabBoosting"),
      ctcModelDirectory_(CtcModels::defaultCacheDirectory(ctcModels.variant)),
      vocabulary_(vocabularyWithCtcTokens(vocabulary, ctcModelDirectory_, logger_)),
      spotter_(ctcModels, static_cast<std::int64_t>(ctcModels.vocabulary.size())),
      vocabSizeConfig_(ContextBiasingConstants::rescorerConfig(static_cast<std::int64_t>(vocabulary_.terms.size()))),
      rescorer_(VocabularyRescorer::create(spotter_, vocabulary_,
                                           config.value_or(VocabularyRescorer::Config::defaultConfig()),
                                           ctcModelDirectory_)) {}

VocabularyRescorer::Config VocabularyBoostingSession::itnConfigFromEnvironment(const EnvironmentReader& environment) {
    namespace constants = ContextBiasingConstants;
    // Adaptive thresholds are on with a reference count of 3, which satisfies the check in the
    // Config constructor.
    return VocabularyRescorer::Config(true, 3, constants::defaultShortTermCbwTaperPivot(environment),
                                      constants::defaultShortTermCbwTaperExponent(environment), 0.3f, 0.5f,
                                      constants::defaultSpotterRescueEnabled(environment));
}

const VocabularyRescorer::Config& VocabularyBoostingSession::itnDefaultConfig() {
    static const VocabularyRescorer::Config config = itnConfigFromEnvironment(EnvironmentReader());
    return config;
}

std::optional<VocabularyRescorer::RescoreOutput> VocabularyBoostingSession::rescore(
    const std::string& text, const std::vector<TokenTiming>& tokenTimings,
    const std::vector<float>& audioSamples) const {
    // Without timings no word can be placed in time, and without audio there is nothing to score
    // against.
    if (tokenTimings.empty() || audioSamples.empty()) return std::nullopt;
    CtcKeywordSpotter::SpotKeywordsResult spotted;
    VocabularyRescorer::RescoreOutput output;
    try {
        spotted = spotter_.spotKeywordsWithLogProbs(audioSamples, vocabulary_);
        if (spotted.logProbs.empty()) {
            logger_.debug("Vocabulary rescoring skipped: no log probs from CTC");
            return std::nullopt;
        }
        // The stricter similarity floor wins: a vocabulary asking for 0.5 under a size setting of
        // 0.6 is searched at 0.6. A vocabulary can therefore raise the floor but not lower it.
        output = rescorer_.ctcTokenRescore(text, tokenTimings, spotted.logProbs, spotted.frameDuration,
                                           vocabSizeConfig_.cbw, 0.5,
                                           std::max(vocabulary_.minSimilarity, vocabSizeConfig_.minSimilarity));
    } catch (const std::exception& error) {
        logger_.warning(std::string("Vocabulary rescoring failed: ") + error.what());
        return std::nullopt;
    }

    auto detections = std::move(spotted.detections);
    // Detections are put in spoken order; the stable sort leaves those with equal start times in
    // the spotter's order, which decides whose spelling is kept below.
    std::stable_sort(detections.begin(), detections.end(),
                     [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    std::vector<std::string> detectedTerms;
    std::set<std::string, std::less<>> seen;
    // Repeats are recognised by lower-cased text, and the earliest detection supplies the
    // spelling: "Foo" at 1.2 s and "FOO" at 3.4 s yield just "Foo".
    for (const auto& detection : detections)
        if (seen.insert(detection.term.textLowercased).second) detectedTerms.push_back(detection.term.text);

    if (output.wasModified) {
        logger_.info("Vocabulary rescoring applied " + std::to_string(output.replacements.size()) + " replacement(s)");
        for (const auto& replacement : output.replacements)
            if (replacement.shouldReplace)
                logger_.debug("  '" + replacement.originalWord + "' \u2192 '" +
                              replacement.replacementWord.value_or("") + "'");
        output.detectedTerms = std::move(detectedTerms);
        return output;
    }
    // Nothing was rewritten, so the caller's own text goes back with the terms heard, rather than
    // the text the rescorer rebuilt.
    if (!detectedTerms.empty()) return VocabularyRescorer::RescoreOutput{text, output.replacements, false, detectedTerms};
    return std::nullopt;
}

} // namespace halvenmoor
