#pragma once
// Which languages each speech engine can be asked for, how a requested language is matched to an
// engine's own list, and the language codes' small helpers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Transcription/TranscriptLanguage.hpp"
#include "Platform/Foundation/RawValue.hpp"

namespace halvenmoor {
enum class AsrModelVersion;
}

namespace vellacord {

enum class ModelID;

struct LanguageCode {
    /// The base language of a code: "en-US" → "en", "pt_BR" → "pt", "zh-Hant-TW" → "zh".
    static std::string base(const std::string& code);
    /// The language's name in `locale` (an identifier such as "de-DE"), or the code itself when
    /// the locale has no name for it.
    static std::string displayName(const std::string& code, const std::string& locale);
    static bool sameLanguage(const std::string& a, const std::string& b);
    /// The identifier of the user's locale ("en_GB.UTF-8" from the environment → "en-GB").
    static std::string currentLocale();
    /// The region of a locale identifier ("en-GB" → "GB"), if it has one.
    static std::optional<std::string> region(const std::string& code);
};

struct LanguageCapabilities {
    std::vector<std::string> languages;
    bool acceptsHint = false;
    bool detectsLanguage = false;
    bool reportsDetection = false;
    std::optional<std::string> automaticLanguage;

    bool operator==(const LanguageCapabilities&) const = default;

    static const LanguageCapabilities englishOnly;
    /// A Whisper model variant: every code of the pipeline's language table for a multilingual
    /// variant, English alone otherwise.
    static LanguageCapabilities whisper(bool multilingual);
    /// A Parakeet model version.
    static LanguageCapabilities parakeet(halvenmoor::AsrModelVersion version);
    /// The speech analyzer's capabilities from its supported locale identifiers.
    static LanguageCapabilities apple(const std::vector<std::string>& supportedLocales);

    /// The code of `languages` to ask the engine for, matched against the user's locale.
    std::optional<std::string> match(const std::string& code) const;
    /// The same with the user's locale given.
    std::optional<std::string> match(const std::string& code, const std::string& currentLocale) const;
};

/// The Whisper pipeline's language codes (its language table's), sorted ascending.
const std::vector<std::string>& whisperLanguageCodes();

enum class SpeechEngine { apple, parakeetV2, whisperBase, whisperLarge };

std::string_view rawValue(SpeechEngine engine);
using platform::fromRawValue;
std::optional<SpeechEngine> caseForRawValue(std::type_identity<SpeechEngine>, std::string_view text);
const std::vector<SpeechEngine>& allSpeechEngines();
/// The model an engine runs; none for the speech analyzer.
std::optional<ModelID> model(SpeechEngine engine);
/// The engine's capabilities; `appleLocales` is called only for the speech analyzer.
LanguageCapabilities languageCapabilities(SpeechEngine engine,
                                          const std::function<std::vector<std::string>()>& appleLocales);

/// None when all three are absent, else the record of the three.
std::optional<TranscriptLanguage> makeTranscriptLanguage(std::optional<std::string> requested,
                                                         std::optional<std::string> detected,
                                                         std::optional<double> confidence);

} // namespace vellacord
