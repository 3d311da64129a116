/*
 * Turns an audio file into a transcript with timed words by running the platform's speech
 * recognizer over its samples. The file overload of transcribe checks access and decodes, then
 * hands over to the sample overload, which resolves the locale against the installed models, runs
 * the recognizer and collects its words. engineTranscript assembles the result and groups the
 * words into segments.
 */
#include "VellacordCore/Transcription/Engines/AppleTranscriberEngine.hpp"

#include <unistd.h>

#include "Platform/Speech/SpeechRecognizer.hpp"
#include "VellacordCore/Speakers/AudioSamples.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {

Transcript engineTranscript(const std::filesystem::path& file, std::string locale, std::string engine,
                            std::vector<Segment> words, std::optional<TranscriptLanguage> language) {
    Transcript transcript;
    transcript.source = file.filename().string();
    transcript.locale = std::move(locale);
    transcript.engine = std::move(engine);
    // Merging has to come before words is moved into the transcript below; the other way round,
    // the segments would be built from a moved-from vector.
    transcript.segments =
        AppleTranscriber::merge(words, AppleTranscriber::segmentMaxGap, AppleTranscriber::segmentMaxLength);
    transcript.words = std::move(words);
    transcript.language = std::move(language);
    return transcript;
}

std::vector<std::string> AppleTranscriberEngine::supportedLocales(const std::filesystem::path& modelFolder) {
    std::vector<std::string> locales;
    for (const auto& model : platform::SpeechRecognizer::installedModels(modelFolder)) locales.push_back(model.locale);
    return locales;
}

std::filesystem::path AppleTranscriberEngine::defaultModelFolder() {
    return platform::SpeechRecognizer::defaultModelFolder();
}

std::string AppleTranscriberEngine::localeFor(const std::optional<std::string>& language) {
    return language && !language->empty() ? *language : std::string(defaultLocale);
}

// Members initialise in declaration order, locale before requestedLanguage, so localeFor reads
// language before it is moved away. An empty string gives the locale en-US, yet stays in
// requestedLanguage as given.
AppleTranscriberEngine::AppleTranscriberEngine(std::optional<std::string> language, std::vector<std::string> vocabulary)
    : locale(localeFor(language)), vocabulary(std::move(vocabulary)), requestedLanguage(std::move(language)),
      modelFolder(defaultModelFolder()) {}

AppleTranscriberEngine AppleTranscriberEngine::withLocale(std::string locale, std::vector<std::string> vocabulary) {
    // Passing no language keeps requestedLanguage absent, so this engine's transcripts carry no
    // language record.
    AppleTranscriberEngine engine(std::nullopt, std::move(vocabulary));
    engine.locale = std::move(locale);
    return engine;
}

std::string AppleTranscriberEngine::progressText(int percent) {
    return "Transcribing on this computer… " + std::to_string(percent) + "%";
}

Transcript AppleTranscriberEngine::transcribe(const std::filesystem::path& file, const ProgressReporter& progress,
                                              const platform::CancellationToken& token) const {
    // Tested before decoding, so an unreadable file surfaces as cannotRead and not as a decoder
    // error.
    if (::access(file.c_str(), R_OK) != 0) throw TranscriberError::cannotRead(file.string());
    return transcribe(file, AudioSamples::decode(file), progress, token);
}

Transcript AppleTranscriberEngine::transcribe(const std::filesystem::path& file, const std::vector<float>& samples,
                                              const ProgressReporter& progress,
                                              const platform::CancellationToken& token) const {
    const auto supported = platform::SpeechRecognizer::supportedLocale(locale, modelFolder);
    if (!supported) throw TranscriberError::unsupportedLocale(locale);
    // The models are installed with the system's packages, so there is never an installation to
    // report here.
    platform::SpeechModel model;
    for (const auto& installed : platform::SpeechRecognizer::installedModels(modelFolder)) {
        if (installed.locale == *supported) model = installed;
    }
    platform::SpeechRecognizer recognizer(model);
    if (!vocabulary.empty()) recognizer.setContextualStrings(vocabulary);
    // Starts below every real percentage so that 0% is reported too. Fractions are truncated:
    // 0.421 and 0.429 both give 42 and cause a single report.
    int reported = -1;
    const auto analysis = recognizer.analyze(samples, token, [&](double fraction) {
        const int percent = static_cast<int>(fraction * 100);
        if (!progress || percent == reported) return;
        reported = percent;
        progress(progressText(percent));
    });
    // A cancellation that arrives while the analysis is finishing still throws here, so no
    // transcript is returned for a cancelled run.
    token.checkCancellation();

    std::vector<Segment> words;
    // Without a last sample time the words are ignored and the transcript is built from an empty
    // list.
    if (analysis.lastSampleTime) {
        for (const auto& word : analysis.words) words.emplace_back(word.start, word.end, word.text);
    }
    std::optional<TranscriptLanguage> language;
    if (requestedLanguage) language = TranscriptLanguage{requestedLanguage, std::nullopt, std::nullopt};
    // Records the locale the recognizer resolved to, which may be spelled differently from the one
    // asked for.
    return engineTranscript(file, *supported, engineLabel, std::move(words), std::move(language));
}

} // namespace vellacord
