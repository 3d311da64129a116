#pragma once
// The on-device speech-analyzer engine: transcribes a file with the platform's speech recognizer
// (PocketSphinx with the installed models) into a transcript with timed words.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

namespace vellacord {

using ProgressReporter = std::function<void(const std::string&)>;

/// What every engine returns: the file's name, the locale and engine label, the words and the
/// segments grouped from them, and the language record.
Transcript engineTranscript(const std::filesystem::path& file, std::string locale, std::string engine,
                            std::vector<Segment> words, std::optional<TranscriptLanguage> language);

struct AppleTranscriberEngine : AppleTranscriber {
    /// The engine label of its transcripts; names the recognizer that really runs.
    static constexpr const char* engineLabel = "PocketSphinx (on device)";
    /// The locale used when none is asked for.
    static constexpr const char* defaultLocale = "en-US";

    /// The locale identifier to transcribe in.
    std::string locale = defaultLocale;
    /// The user's vocabulary, favoured by the recognizer.
    std::vector<std::string> vocabulary;
    /// The language the user asked for, recorded in the transcript as given.
    std::optional<std::string> requestedLanguage;
    /// Where the installed speech models are.
    std::filesystem::path modelFolder;

    /// The locales the recognizer can transcribe: those of the installed speech models.
    static std::vector<std::string> supportedLocales(
        const std::filesystem::path& modelFolder = defaultModelFolder());
    static std::filesystem::path defaultModelFolder();
    /// The locale of `language` when present and not empty, else the default locale.
    static std::string localeFor(const std::optional<std::string>& language);
    /// Built from a requested language (absent or empty: the default locale).
    AppleTranscriberEngine(std::optional<std::string> language, std::vector<std::string> vocabulary);
    /// Built from a locale; no language is recorded as requested.
    static AppleTranscriberEngine withLocale(std::string locale, std::vector<std::string> vocabulary);

    /// The progress text while the recognizer runs, with the share of the audio done.
    static std::string progressText(int percent);

    /// Decodes the file and transcribes it. Throws TranscriberError (cannotRead,
    /// unsupportedLocale), the decoder's and the recognizer's errors, and
    /// platform::CancellationError when `token` is cancelled.
    Transcript transcribe(const std::filesystem::path& file, const ProgressReporter& progress = {},
                          const platform::CancellationToken& token = {}) const;
    /// Transcribes the file's samples, already decoded to 16 kHz mono. Reports progressText()
    /// each time another whole percent of the audio is done.
    Transcript transcribe(const std::filesystem::path& file, const std::vector<float>& samples,
                          const ProgressReporter& progress = {}, const platform::CancellationToken& token = {}) const;
};

} // namespace vellacord
