/*
 * Reads the speech settings and turns a choice into the engine that can run now. A stored text
 * becomes a choice, and speechEngine() tests it against the installed models, falling back to the
 * Apple engine when the needed files are absent. The disk is asked on each call, so the result can
 * change after a download or deletion.
 */
#include "VellacordCore/Settings/SpeechChoice.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord {
namespace {

// The position of each text is the enum's numeric value, because both conversions cast between
// them: "parakeet" at index 3 is the case with value 3. Reordering either side alone would change
// what stored settings mean.
constexpr std::array<std::string_view, 5> speechChoiceRawValues = {"automatic", "whisperBase", "apple", "parakeet",
                                                                   "whisperLarge"};

} // namespace

std::string_view rawValue(SpeechChoice choice) { return speechChoiceRawValues[static_cast<std::size_t>(choice)]; }

std::optional<SpeechChoice> caseForRawValue(std::type_identity<SpeechChoice>, std::string_view text) {
    for (std::size_t i = 0; i < speechChoiceRawValues.size(); ++i)
        if (speechChoiceRawValues[i] == text) return static_cast<SpeechChoice>(i);
    return std::nullopt;
}

// A missing or unrecognised stored text gives automatic, so an unknown value does not fail.
SpeechChoice storedSpeechChoice() {
    const auto stored = platform::UserDefaults::standard().stringForKey(settingsKeys::speechChoice);
    if (!stored) return SpeechChoice::automatic;
    return fromRawValue<SpeechChoice>(*stored).value_or(SpeechChoice::automatic);
}

// Goes through the engine and back, so the result names what would really run and is never
// automatic: whisperLarge without its files gives apple.
SpeechChoice resolveSpeechChoice(SpeechChoice choice) {
    switch (speechEngine(choice)) {
    case SpeechEngine::parakeetV2:
        return SpeechChoice::parakeet;
    case SpeechEngine::whisperBase:
        return SpeechChoice::whisperBase;
    case SpeechEngine::whisperLarge:
        return SpeechChoice::whisperLarge;
    case SpeechEngine::apple:
        break;
    }
    return SpeechChoice::apple;
}

SpeechEngine speechEngine(SpeechChoice choice) {
    switch (choice) {
    // These two share one path and try whisperBase before Apple, while each Whisper choice falls
    // straight to Apple.
    case SpeechChoice::automatic:
    case SpeechChoice::parakeet:
        if (ModelStore::isInstalled(ModelID::parakeetV2)) return SpeechEngine::parakeetV2;
        if (ModelStore::isInstalled(ModelID::whisperBaseEnglish)) return SpeechEngine::whisperBase;
        return SpeechEngine::apple;
    case SpeechChoice::whisperBase:
        return ModelStore::isInstalled(ModelID::whisperBaseEnglish) ? SpeechEngine::whisperBase : SpeechEngine::apple;
    case SpeechChoice::whisperLarge:
        return ModelStore::isInstalled(ModelID::whisperLargeTurbo) ? SpeechEngine::whisperLarge : SpeechEngine::apple;
    case SpeechChoice::apple:
        break;
    }
    return SpeechEngine::apple;
}

std::optional<std::string> storedTranscriptionLanguage() {
    auto stored = platform::UserDefaults::standard().stringForKey(settingsKeys::transcriptionLanguage);
    // An empty stored text counts as no language chosen, the same as a missing one.
    if (!stored || stored->empty()) return std::nullopt;
    return stored;
}

bool dictionaryForTranscriptionSetting() {
    auto& defaults = platform::UserDefaults::standard();
    // Presence is tested first, so an unset key means true while a stored false stays false.
    if (!defaults.objectForKey(settingsKeys::dictionaryForTranscription)) return true;
    return defaults.boolForKey(settingsKeys::dictionaryForTranscription);
}

} // namespace vellacord
