/*
 * Chooses between two larger speech models, or none, from facts the caller passes in. Conditions
 * that rule a suggestion out come first, so the language code is parsed last and only when it can
 * change the answer.
 */
#include "VellacordCore/Speakers/ModelRecommendation.hpp"

#include <unicode/locid.h>

#include "Platform/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// The language part of a code: the language of an ICU locale made from it, else the text before
// the first "-" or "_", lower-cased.
std::string baseLanguageOfCode(const std::string& code) {
    const icu::Locale locale(code.c_str());
    if (!locale.isBogus() && locale.getLanguage() && *locale.getLanguage()) return locale.getLanguage();
    return platform::lowercased(code.substr(0, code.find_first_of("-_")));
}

} // namespace

std::optional<ModelRecommendation::Choice> ModelRecommendation::decide(double duration, SpeechEngine engine,
                                                                       const std::set<ModelID>& installed,
                                                                       const std::optional<std::string>& languageCode,
                                                                       bool alreadyShown) {
    // Exactly 600 seconds earns nothing, and the negated comparison also turns away a duration
    // that is not a number.
    if (alreadyShown || engine != SpeechEngine::apple || !(duration > minimumSeconds)) return std::nullopt;
    for (const auto id : {ModelID::parakeetV2, ModelID::whisperLargeTurbo, ModelID::whisperBaseEnglish})
        if (installed.contains(id)) return std::nullopt;
    if (!languageCode || languageCode->empty()) return Choice::parakeet;
    // Regional codes such as "en-US" and "en_GB" reduce to "en" before the comparison.
    return baseLanguageOfCode(*languageCode) == "en" ? Choice::parakeet : Choice::whisperTurbo;
}

} // namespace vellacord
