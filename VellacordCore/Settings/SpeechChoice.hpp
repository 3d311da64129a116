#pragma once
// The user's speech-engine choice and the transcription settings read beside it: the stored
// choice, the installed choice it resolves to, the engine that runs, the requested language and
// whether the personal dictionary feeds file transcription.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Platform/Foundation/RawValue.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"

namespace vellacord {

/// Stored by raw value (the case names) under "speechChoice".
enum class SpeechChoice { automatic, whisperBase, apple, parakeet, whisperLarge };

std::string_view rawValue(SpeechChoice choice);
std::optional<SpeechChoice> caseForRawValue(std::type_identity<SpeechChoice>, std::string_view text);

namespace settingsKeys {
inline constexpr std::string_view speechChoice = "speechChoice";
inline constexpr std::string_view transcriptionLanguage = "transcriptionLanguage";
inline constexpr std::string_view dictionaryForTranscription = "dictionaryForTranscription";
} // namespace settingsKeys

/// "speechChoice" from the user's settings; missing or unknown values count as automatic.
SpeechChoice storedSpeechChoice();
/// The installed choice a stored one stands for (never automatic); asks the model store afresh.
SpeechChoice resolveSpeechChoice(SpeechChoice choice);
/// The engine that runs for a stored choice; asks the model store afresh.
SpeechEngine speechEngine(SpeechChoice choice);
/// "transcriptionLanguage"; none when missing or empty.
std::optional<std::string> storedTranscriptionLanguage();
/// "dictionaryForTranscription"; true when missing.
bool dictionaryForTranscriptionSetting();

} // namespace vellacord
