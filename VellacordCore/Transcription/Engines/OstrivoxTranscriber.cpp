/*
 * Transcribes one recording with a Whisper pipeline borrowed from the shared cache and turns its
 * timed words into a transcript. After checking the file and the installed model, transcribe()
 * settles the language hint and vocabulary prompt, then does all pipeline work inside the cache's
 * use() callback: audio loading, optional detection, decoding. The callback hands back a
 * BodyResult, from which words, locale and language record are built once the pipeline is no
 * longer needed. Cancellation is checked between the long steps.
 */
#include "VellacordCore/Transcription/Engines/OstrivoxTranscriber.hpp"

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "Ostrivox/Models/Constants.hpp"
#include "VellacordCore/Dictation/Vocabulary.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Transcription/Engines/LanguagePicker.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {
namespace {

constexpr int sampleRate = 16000;
constexpr std::size_t promptCharacters = 400;
// Bounds how much audio one loadAudio() call has to decode.
constexpr double pieceSeconds = 600;

ModelID modelId(OstrivoxTranscriber::Variant variant) {
    return variant == OstrivoxTranscriber::Variant::baseEnglish ? ModelID::whisperBaseEnglish
                                                                 : ModelID::whisperLargeTurbo;
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // The last non-space position must exist once the first was found. For " hi " the first is 1
    // and the last 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

/// The whole file as 16 kHz samples made with the pipeline's channel mode, read in pieces of at
/// most 600 seconds.
std::vector<float> loadSamples(WhisperPipeline& pipeline, const std::filesystem::path& file) {
    std::error_code error;
    // The non-throwing overload makes a failed lookup count as a missing file, so callers see one
    // kind of error.
    if (!std::filesystem::exists(file, error)) throw TranscriberError::cannotRead(file.string());
    const double duration = pipeline.audioDuration(file);
    std::vector<float> samples;
    // The clamp keeps a negative duration from becoming a huge unsigned size. The extra 32000
    // samples are two seconds of slack against reallocation: 60 seconds reserves 960000 + 32000.
    samples.reserve(static_cast<std::size_t>(std::max(0.0, duration) * sampleRate) + 32000);
    // A 1500 second file is read as 0–600, 600–1200 and 1200–1500. Setting start to end leaves no
    // gaps and ends the loop exactly at the duration; a duration of zero gives no samples.
    for (double start = 0; start < duration;) {
        const double end = std::min(duration, start + pieceSeconds);
        const auto piece = pipeline.loadAudio(file, pipeline.audioInputOptions().channelMode, start, end);
        samples.insert(samples.end(), piece.begin(), piece.end());
        start = end;
    }
    return samples;
}

// Carries what must outlive the borrowed pipeline. The duration is set only when the samples were
// held in memory.
struct BodyResult {
    WhisperPipeline::Results results;
    std::optional<double> duration;
    std::optional<std::string> detected;
    std::optional<double> confidence;
};

} // namespace

LanguageCapabilities OstrivoxTranscriber::capabilities(Variant variant) {
    // A variant whose model info lists no languages is treated as English only.
    return ModelStore::info(modelId(variant)).languages.value_or(LanguageCapabilities::englishOnly);
}

std::filesystem::path OstrivoxTranscriber::modelFolder(Variant variant) {
    return ModelStore::downloadRoot() / "models/quorbelinc/ostrivox-coreml" /
           (variant == Variant::baseEnglish ? "openai_whisper-base.en" : model);
}

std::filesystem::path OstrivoxTranscriber::tokenizerFolder(Variant variant) {
    return ModelStore::downloadRoot() / "models/openai" /
           (variant == Variant::baseEnglish ? "whisper-base.en" : "whisper-large-v3");
}

std::string OstrivoxTranscriber::engineLabel(Variant variant) {
    return variant == Variant::baseEnglish ? "OpenAI Whisper base (English) via Ostrivox (on device)"
                                           : "OpenAI Whisper large-v3 turbo via Ostrivox (on device)";
}

ostrivox::DecodingOptions OstrivoxTranscriber::baseOptions() {
    ostrivox::DecodingOptions base;
    base.sampleLength = ostrivox::Constants::maxTokenContext;
    auto options = ostrivox::makeDecodingOptions(base);
    options.task = ostrivox::DecodingTask::transcribe;
    options.skipSpecialTokens = true;
    // Required, because transcribe() builds the transcript solely from each segment's words and
    // skips segments without them.
    options.wordTimestamps = true;
    return options;
}

Transcript OstrivoxTranscriber::transcribe(const std::filesystem::path& file,
                                           const std::optional<std::vector<float>>& samples,
                                           const ProgressReporter& progress,
                                           const platform::CancellationToken& token) const {
    // Runs first so that an unreadable file fails before a model is loaded. It applies even when
    // the caller supplies samples.
    if (::access(file.c_str(), R_OK) != 0) throw TranscriberError::cannotRead(file.string());
    if (!ModelStore::isInstalled(modelId(variant))) {
        throw TranscriberError::modelMissing(variant == Variant::baseEnglish
                                                 ? "Whisper base English (download it in Settings)"
                                                 : "Whisper large v3 turbo (download it in Settings)");
    }
    if (progress) {
        progress(variant == Variant::baseEnglish ? "Loading the Whisper base model…" : "Loading the Whisper large model…");
    }
    // Both folders identify the pipeline in the cache, so the two variants never share an entry.
    const WhisperKey key{modelFolder(variant).string(), tokenizerFolder(variant).string()};
    const auto promptText = Vocabulary::whisperPrompt(vocabulary, promptCharacters);
    const auto caps = capabilities(variant);
    // Empty when no language was asked for, the engine takes no hint, or the request has no match.
    // Detection and the final locale both depend on it.
    const std::optional<std::string> hint =
        language && caps.acceptsHint ? caps.match(*language) : std::optional<std::string>();

    // Safe to repeat for each transcription, since the subscription happens once. Doing it before
    // the load lets memory pressure unload the model about to be cached.
    ModelCache::installObservers();
    auto body = ModelCache::whisper().use(
        key,
        [&](std::shared_ptr<WhisperPipeline>& pipeline) {
            // Loading the model may have taken a while, so a cancelled request stops before any
            // audio work.
            token.checkCancellation();
            std::optional<std::vector<float>> audio;
            using LoadingKind = ostrivox::AudioInputOptions::AudioLoadingMode::Kind;
            // In full-file mode detection and decoding share one buffer, taken from the caller's
            // samples when given. In other modes the pipeline reads the file itself and those
            // samples are not used.
            if (pipeline->audioInputOptions().audioLoadingMode.kind == LoadingKind::fullFile) {
                audio = samples ? *samples : loadSamples(*pipeline, file);
            }
            BodyResult out;
            // With a hint, detection still runs if checksLanguage is set, so the transcript
            // records both languages for LanguageCheck::notice() to compare. Without a hint it
            // runs whenever the engine reports detection.
            if (caps.reportsDetection && (checksLanguage || !hint)) {
                if (progress) progress("Detecting the language…");
                try {
                    ostrivox::LanguageDetection detection;
                    if (audio) {
                        // Skips leading quiet so that up to 30 seconds from the first frame with a
                        // level of at least 0.005 decide the language.
                        const auto window = LanguageDetection::speechWindow(*audio, sampleRate, 30, 0.005f);
                        detection = pipeline->detectLanguage(std::vector<float>(window.begin(), window.end()));
                    } else {
                        detection = pipeline->detectLanguage(file);
                    }
                    out.detected = detection.language;
                    out.confidence = LanguageDetection::confidence(detection.language, detection.langProbs);
                } catch (const platform::CancellationError&) {
                    // Passed on ahead of the general handler, so cancelling is not treated as a
                    // failed detection.
                    throw;
                } catch (const std::exception&) {
                    // A failed detection leaves the language to the pipeline.
                }
                token.checkCancellation();
            }
            auto options = baseOptions();
            // The hint wins, then the separate detection if the engine detects languages. The next
            // line asks the pipeline to detect for itself only when both left the language open,
            // for example after a failed detection.
            options.language = hint ? hint : (caps.detectsLanguage ? out.detected : std::nullopt);
            options.detectLanguage = caps.detectsLanguage && !options.language;
            if (promptText) {
                // Whisper's tokens carry the space before a word, so the leading space encodes the
                // first term as a word in running text.
                if (const auto ids = pipeline->encode(" " + *promptText)) {
                    std::vector<std::int64_t> kept;
                    const std::int64_t special = pipeline->specialTokenBegin();
                    for (const std::int64_t id : *ids) {
                        // Ids from specialTokenBegin() upwards are control tokens. Dropping them
                        // keeps vocabulary text from steering the decoder, and if nothing remains
                        // no prompt is set.
                        if (id < special) kept.push_back(id);
                    }
                    if (!kept.empty()) options.promptTokens = std::move(kept);
                }
            }
            if (audio) {
                out.results = pipeline->transcribe(*audio, options, token);
                out.duration = static_cast<double>(audio->size()) / sampleRate;
            } else {
                out.results = pipeline->transcribe(file, options, token);
            }
            return out;
        },
        token);
    // Stops here if cancellation arrived during decoding, so partial results do not become a
    // transcript.
    token.checkCancellation();

    std::vector<Segment> words;
    for (const auto& result : body.results) {
        if (!result) continue;
        for (const auto& segment : result->segments()) {
            if (!segment.words) continue;
            for (const auto& timing : *segment.words) {
                const std::string text = trimmed(timing.word);
                // Entries that were only whitespace are dropped, so every word kept has visible
                // text.
                if (text.empty()) continue;
                words.emplace_back(static_cast<double>(timing.start), static_cast<double>(timing.end), text);
            }
        }
    }
    if (body.duration) {
        std::vector<Segment> inside;
        for (auto& word : words) {
            // In a 60 second recording a word starting at 60 or later is dropped, and one from
            // 59.8 to 60.4 is cut to end at 60. The negated comparison also drops a start that is
            // not a number.
            if (!(word.start < *body.duration)) continue;
            word.end = std::min(word.end, *body.duration);
            inside.push_back(std::move(word));
        }
        words = std::move(inside);
    }
    std::string locale;
    // The hint decides the locale even when detection disagreed, then the detected language, then
    // the first result's own. If nothing is known, "und", the standard tag for an undetermined
    // language, is used for engines that detect and "en" for the others.
    if (hint) locale = *hint;
    else if (body.detected) locale = *body.detected;
    else if (!body.results.empty() && body.results.front()) locale = body.results.front()->language();
    else locale = caps.detectsLanguage ? "und" : "en";
    std::optional<TranscriptLanguage> recorded;
    if (hint || body.detected) {
        // Confidence is stored only beside a detected language, and with neither a hint nor a
        // detection no language is recorded at all.
        recorded = TranscriptLanguage{hint, body.detected, body.detected ? body.confidence : std::nullopt};
    }
    return engineTranscript(file, std::move(locale), engineLabel(variant), std::move(words), std::move(recorded));
}

} // namespace vellacord
