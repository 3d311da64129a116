#pragma once
// The one-time suggestion of a better speech model before a long recording is transcribed with
// the on-device speech analyzer: Parakeet for English, Whisper large v3 turbo otherwise.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"

namespace vellacord {

struct ModelRecommendation {
    enum class Choice { parakeet, whisperTurbo };

    /// A recording must be longer than this many seconds to earn a suggestion.
    static constexpr double minimumSeconds = 600;
    /// The setting recording that a suggestion was shown (absent means false).
    static constexpr std::string_view shownKey = "modelRecommendationShown";

    /// None when a suggestion was already shown, the engine is not the speech analyzer, the
    /// recording is not longer than minimumSeconds, or a speech model (Parakeet, either Whisper)
    /// is installed; else Parakeet when the language is English or not given, Whisper large v3
    /// turbo for any other language.
    static std::optional<Choice> decide(double duration, SpeechEngine engine, const std::set<ModelID>& installed,
                                        const std::optional<std::string>& languageCode, bool alreadyShown);
    /// The model a choice stands for.
    static ModelID model(Choice choice) { return choice == Choice::parakeet ? ModelID::parakeetV2 : ModelID::whisperLargeTurbo; }
};

} // namespace vellacord
