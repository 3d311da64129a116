/*
 * Turns an audio file into a transcript of timed words with a recognizer borrowed from the model
 * cache, either in one pass or one speaker turn at a time. Both paths work out the language hint,
 * run recognition inside the cache's borrow, join the token timings into words and hand these to
 * the shared transcript builder. The per-turn path first sorts and joins the turns, cuts a padded
 * slice for each, and moves the word times back onto the file's clock. Because padded slices can
 * overlap, it ends by sorting the words and dropping those heard twice under different speakers.
 */
#include "VellacordCore/Transcription/Engines/ParakeetTranscriber.hpp"

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "VellacordCore/Speakers/AudioSamples.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {
namespace {

// Three bytes in UTF-8; withoutMarkers erases exactly that many, so the two must change together.
constexpr const char* wordMarker = "\xE2\x96\x81"; // U+2581
constexpr const char* loadingText = "Loading the Parakeet speech model (downloaded once, then kept on this Mac)…";
constexpr int kSampleRate = 16000;

std::string trimSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text has no first character to keep, and npos must not reach substr as a start.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string withoutMarkers(std::string text) {
    for (std::size_t at; (at = text.find(wordMarker)) != std::string::npos;) text.erase(at, 3);
    return text;
}

// What the transcript is labelled with: a locale, and a language only when a hint was really used.
struct LocaleChoice {
    std::string locale;
    std::optional<TranscriptLanguage> language;
};

LocaleChoice localeFor(const std::optional<halvenmoor::Language>& hint, const std::optional<std::string>& language) {
    // The requested language is reported only if it became a hint. Otherwise the recognizer never
    // heard of it, and the transcript gets the version's default locale with no language.
    if (hint && language) return {*language, TranscriptLanguage{*language, std::nullopt, std::nullopt}};
    return {LanguageCapabilities::parakeet(ParakeetTranscriber::version).acceptsHint ? "und" : "en-US", std::nullopt};
}

/// Lower-cased with punctuation trimmed at both ends, for the duplicate test.
std::string comparable(const std::string& text) {
    std::string result;
    for (char c : text) result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The 0x80 bound keeps the bytes of multi-byte UTF-8 characters from being trimmed as
    // punctuation. A text of punctuation alone ends up empty.
    const auto isPunct = [](unsigned char c) { return c < 0x80 && std::ispunct(c); };
    while (!result.empty() && isPunct(static_cast<unsigned char>(result.front()))) result.erase(result.begin());
    while (!result.empty() && isPunct(static_cast<unsigned char>(result.back()))) result.pop_back();
    return result;
}

// Both transcribe paths reach the cache through here, so the observers are asked for before a
// recognizer is borrowed.
ModelResidency::ParakeetCache& recognizerCache() {
    ModelCache::installObservers();
    return ModelCache::parakeet();
}

} // namespace

bool ParakeetTranscriber::isInstalled() { return ModelStore::isInstalled(ModelID::parakeetV2); }

// The key changes once the model is installed, because the suffix goes away.
std::string ParakeetTranscriber::cacheKey() {
    return ModelStore::parakeetFolder().string() + (isInstalled() ? "" : "#download");
}

std::optional<halvenmoor::Language> ParakeetTranscriber::hint(const std::optional<std::string>& language,
                                                              halvenmoor::AsrModelVersion version) {
    if (!language || !LanguageCapabilities::parakeet(version).acceptsHint) return std::nullopt;
    // Only the base code is looked up, so a region in the requested language plays no part in the
    // hint.
    return halvenmoor::fromRawValue<halvenmoor::Language>(LanguageCode::base(*language));
}

// Builds words from token pieces: "▁Hel", "lo", "▁you" become "Hello" and "you", where "Hello"
// starts with its first token and ends with its second.
std::vector<Segment> ParakeetTranscriber::words(const std::vector<halvenmoor::TokenTiming>& tokens,
                                                const std::string& text, double duration) {
    std::vector<Segment> result;
    std::optional<Segment> open;
    // Safe to call with no word open, which is why it can run before each new word and once more
    // at the end.
    auto close = [&] {
        if (open && !trimSpacesAndTabs(open->text).empty()) result.push_back(*open);
        open.reset();
    };
    for (const auto& token : tokens) {
        // rfind with position 0 is a starts-with test; it looks at the raw token, since the next
        // line strips the marker.
        const bool starts = token.token.rfind(wordMarker, 0) == 0 || token.token.rfind(' ', 0) == 0;
        const std::string piece = trimSpacesAndTabs(withoutMarkers(token.token));
        if (!piece.empty()) {
            // A first token without a marker still opens a word, so no leading text is lost.
            if (starts || !open) {
                close();
                open = Segment(token.startTime, token.endTime, piece);
            } else {
                open->text += piece;
                open->end = token.endTime;
            }
        } else if (starts) {
            // A bare marker ends the current word, so the next piece opens a new one even without
            // a marker of its own.
            close();
        }
    }
    close();
    // Fallback with no usable timings: "a b" over 4 seconds gives 0 to 2 and 2 to 4. Text of
    // spaces alone yields no pieces, so the division by n is never reached.
    if (result.empty() && !text.empty()) {
        std::vector<std::string> pieces;
        std::string current;
        // The added space flushes the last word through the same branch as the others.
        for (char c : text + " ") {
            if (c == ' ') {
                if (!current.empty()) pieces.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        const double n = static_cast<double>(pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            result.emplace_back(duration / n * static_cast<double>(i), duration / n * static_cast<double>(i + 1),
                                pieces[i]);
        }
    }
    return result;
}

Transcript ParakeetTranscriber::transcribe(const std::filesystem::path& file,
                                           const std::optional<std::vector<float>>& samples,
                                           const ProgressReporter& progress,
                                           const platform::CancellationToken& token) const {
    // Checked before the cache is touched, so an unreadable file does not cause a model load, and
    // it applies even when samples are passed in.
    if (::access(file.c_str(), R_OK) != 0) throw TranscriberError::cannotRead(file.string());
    if (progress) progress(loadingText);
    const auto languageHint = hint(language, version);
    auto& cache = recognizerCache();
    const auto result = cache.use(
        cacheKey(),
        [&](std::shared_ptr<ParakeetRecognizer>& recognizer) {
            // Getting the recognizer can take long, so a cancelled job stops here before
            // recognition starts.
            token.checkCancellation();
            return samples ? recognizer->transcribe(*samples, languageHint)
                           : recognizer->transcribe(file, languageHint);
        },
        token);
    // The recognizer is not given the token, so a cancellation during recognition takes effect
    // only here.
    token.checkCancellation();
    auto found = words(result.tokenTimings.value_or(std::vector<halvenmoor::TokenTiming>{}), result.text,
                       result.duration);
    auto choice = localeFor(languageHint, language);
    return engineTranscript(file, std::move(choice.locale), wholeFileLabel, std::move(found), std::move(choice.language));
}

Transcript ParakeetTranscriber::transcribe(const std::filesystem::path& file, const std::vector<SpeakerTurn>& turns,
                                           const std::optional<std::vector<float>>& samples,
                                           const ProgressReporter& progress,
                                           const platform::CancellationToken& token) const {
    if (progress) progress(loadingText);
    const std::vector<float> audio = samples ? *samples : AudioSamples::decode(file);

    std::vector<SpeakerTurn> sorted = turns;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SpeakerTurn& a, const SpeakerTurn& b) { return a.start < b.start; });
    std::vector<SpeakerTurn> joined;
    for (const auto& turn : sorted) {
        // Turns of one speaker that follow each other in start order merge across gaps under half
        // a second: 0 to 2 and 2.3 to 4 become 0 to 4. A turn of another speaker in between
        // prevents it.
        if (!joined.empty() && joined.back().speaker == turn.speaker && turn.start - joined.back().end < 0.5) {
            // The later turn may lie inside the earlier one, so the end must not move backwards.
            joined.back().end = std::max(joined.back().end, turn.end);
        } else {
            joined.push_back(turn);
        }
    }
    const auto languageHint = hint(language, version);
    auto& cache = recognizerCache();
    // One borrow covers the whole loop, so all turns use the same recognizer.
    auto all = cache.use(
        cacheKey(),
        [&](std::shared_ptr<ParakeetRecognizer>& recognizer) {
            std::vector<Segment> collected;
            const std::size_t n = joined.size();
            for (std::size_t i = 0; i < n; ++i) {
                const auto& turn = joined[i];
                token.checkCancellation();
                if (progress) progress("Transcribing turn " + std::to_string(i + 1) + " of " + std::to_string(n) + "…");
                // Turns with times that are not finite cannot be cut out of the audio.
                if (!std::isfinite(turn.start) || !std::isfinite(turn.end)) continue;
                // Each turn is widened by 0.2 seconds on both sides and clamped to the audio: 1.0
                // to 2.0 seconds becomes samples 12800 to 35200.
                const auto first = static_cast<std::int64_t>(std::max(0.0, (turn.start - 0.2) * kSampleRate));
                const auto end = static_cast<std::int64_t>(
                    std::min(static_cast<double>(audio.size()), (turn.end + 0.2) * kSampleRate));
                // Slices of 0.3 seconds or less are skipped. This also catches a turn starting
                // past the end of the audio, where the difference is negative and the iterators
                // below would be invalid.
                if (end - first <= 4800) continue;
                std::vector<float> slice(audio.begin() + first, audio.begin() + end);
                const double sliceSeconds = static_cast<double>(slice.size()) / kSampleRate;
                // Slices under one second are filled up with silence. The zeros go at the end, so
                // word times still count from the slice's start.
                if (slice.size() < static_cast<std::size_t>(kSampleRate)) slice.resize(kSampleRate, 0.0f);
                const auto result = recognizer->transcribe(slice, languageHint);
                // Taken from the clamped first sample, not the turn's start, because the
                // recognizer's times begin at the padding.
                const double shift = static_cast<double>(first) / kSampleRate;
                // The empty text switches off the even spreading in words(), so a turn without
                // token timings adds nothing.
                for (auto word : words(result.tokenTimings.value_or(std::vector<halvenmoor::TokenTiming>{}), "",
                                       sliceSeconds)) {
                    word.start += shift;
                    word.end += shift;
                    // Keeps words that touch the padded turn, and drops those placed wholly
                    // outside it, such as in the added silence.
                    if (word.end >= turn.start - 0.2 && word.start <= turn.end + 0.2) {
                        word.speaker = turn.speaker;
                        collected.push_back(std::move(word));
                    }
                }
            }
            return collected;
        },
        token);
    std::stable_sort(all.begin(), all.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
    std::vector<Segment> kept;
    for (auto& word : all) {
        bool duplicate = false;
        // Only the last eight kept words are compared, which bounds the work per word.
        const std::size_t from = kept.size() > 8 ? kept.size() - 8 : 0;
        for (std::size_t k = from; k < kept.size() && !duplicate; ++k) {
            // A word near a change of speaker can be heard in both slices. "Yes," from one speaker
            // at 3.10 and "yes" from another at 3.30 count as one, and the earlier stays; a repeat
            // by the same speaker is kept.
            duplicate = kept[k].speaker != word.speaker && std::abs(kept[k].start - word.start) < 0.35 &&
                        comparable(kept[k].text) == comparable(word.text);
        }
        if (!duplicate) kept.push_back(std::move(word));
    }
    auto choice = localeFor(languageHint, language);
    return engineTranscript(file, std::move(choice.locale), perTurnLabel, std::move(kept), std::move(choice.language));
}

} // namespace vellacord
