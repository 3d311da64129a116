/*
 * Runs the French rules over the same text twice. The first pass only collects the words the
 * lexicon lacks, and its phonemes are thrown away; the fallback is then asked about those words,
 * and the second pass builds the result from lexicon and cache. The mutex guards only the cache,
 * since lexicon and fallback are const members.
 */
#include "Halvenmoor/TTS/TextFrontEnd/FrenchG2P.hpp"

#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/FrenchPhonology.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

bool frenchWordIsAllLetters(std::string_view word) {
    const auto chars = platform::characters(word);
    if (chars.empty()) return false;
    for (const auto ch : chars) {
        const auto first = platform::firstScalar(ch);
        if (!first) return false;
        const auto category = platform::generalCategory(*first);
        if (category < platform::GeneralCategory::Lu || category > platform::GeneralCategory::Lo) return false;
    }
    return true;
}

} // namespace

FrenchG2P::FrenchG2P(KokoroAneLexicon lexicon, Fallback fallback)
    : lexicon_(std::move(lexicon)), fallback_(std::move(fallback)) {}

// The French rules ask this about words with an inner apostrophe: a known one stays whole instead
// of losing its elided prefix.
bool FrenchG2P::isKnown(const std::string& word) const {
    return lexicon_.caseSensitive.contains(word) || lexicon_.lower.contains(platform::lowercased(word));
}

std::string FrenchG2P::phonemize(std::string_view text) {
    using FrenchPhonology::LookupResult;
    const auto known = [this](const std::string& word) { return isKnown(word); };

    std::vector<std::string> missing;
    FrenchPhonology::phonemize(text, known, [&](const std::string& word, FrenchPhonology::StressClass) {
        auto found = FrenchPhonology::lexiconLookup(word, lexicon_);
        if (!found) missing.push_back(word);
        return found;
    });

    for (const auto& word : missing) {
        {
            const std::lock_guard lock(cacheMutex_);
            if (fallbackCache_.contains(word)) continue;
        }
        // An unknown "aujourd'hui" stops here because of its apostrophe; its pieces "aujourd" and
        // "hui" were looked up separately, so they are in the list themselves.
        if (!frenchWordIsAllLetters(word)) continue;
        // The fallback runs without the lock: other calls proceed, and a fallback that calls
        // back into this converter does not deadlock.
        const auto answer = fallback_ ? fallback_(word) : std::nullopt;
        const std::lock_guard lock(cacheMutex_);
        // If another call stored the word meanwhile, its answer stays. An empty string records
        // that there was no answer, so the word is not asked again.
        fallbackCache_.try_emplace(word, answer.value_or(std::string()));
    }

    return FrenchPhonology::phonemize(
        text, known, [&](const std::string& word, FrenchPhonology::StressClass) -> std::optional<LookupResult> {
            if (auto found = FrenchPhonology::lexiconLookup(word, lexicon_)) return found;
            const std::lock_guard lock(cacheMutex_);
            const auto cached = fallbackCache_.find(word);
            if (cached == fallbackCache_.end() || cached->second.empty()) return std::nullopt;
            return LookupResult{LookupResult::Source::ruleAdjusted, cached->second, false};
        });
}

} // namespace halvenmoor
