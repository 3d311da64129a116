/*
 * Turns an engine's language capabilities into menu entries, an explanatory sentence and a hint,
 * judges the language of a finished transcript, and prepares audio and a score for Whisper's
 * detection. The picker's methods read just its capabilities and display locale, while the check
 * and detection helpers are static and keep no state. A user's choice travels from options()
 * through hint(), and both the hint and the suggestion in a notice come from capabilities.match.
 */
#include "VellacordCore/Transcription/Engines/LanguagePicker.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vellacord {

// With fewer than two languages there is nothing to choose, even when the engine would take a
// hint.
bool LanguagePicker::isEnabled() const { return capabilities.acceptsHint && capabilities.languages.size() >= 2; }

std::vector<LanguagePicker::Option> LanguagePicker::options() const {
    if (!isEnabled()) return {};
    std::vector<Option> named;
    for (const auto& code : capabilities.languages) named.push_back({code, LanguageCode::displayName(code, displayLocale)});
    std::string tag = displayLocale;
    // Locale identifiers may be written with underscores, but ICU's language tag parser expects
    // hyphens: "en_US" becomes "en-US".
    std::replace(tag.begin(), tag.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    // ICU calls return at once when handed a failed status, so an error from parsing the tag must
    // be cleared or no collator would be created.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_SUCCESS(status) && collator) {
        // Compares runs of digits by value, so a name with 2 sorts before the same name with 10.
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        std::stable_sort(named.begin(), named.end(), [&](const Option& a, const Option& b) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            return collator->compareUTF8(a.name, b.name, compareStatus) == UCOL_LESS;
        });
    } else {
        // Plain byte order still gives a stable list when ICU has no collator to offer.
        std::stable_sort(named.begin(), named.end(), [](const Option& a, const Option& b) { return a.name < b.name; });
    }
    // Added after sorting so that it stays on top wherever its name would fall. Its missing code
    // is what hint() answers with no hint.
    named.insert(named.begin(), Option{std::nullopt, "Automatic"});
    return named;
}

LanguagePicker::Note LanguagePicker::note() const {
    // An engine that takes hints but cannot detect falls back to its automatic language, or
    // "en-US" when it names none. One that takes no hint is described by its first listed
    // language, or "en" for an empty list.
    if (capabilities.acceptsHint) {
        if (capabilities.detectsLanguage) return {Note::Kind::detects, {}};
        return {Note::Kind::automaticIs, capabilities.automaticLanguage.value_or("en-US")};
    }
    return {Note::Kind::onlyLanguage, capabilities.languages.empty() ? "en" : capabilities.languages.front()};
}

std::string LanguagePicker::noteText() const {
    const Note current = note();
    switch (current.kind) {
    case Note::Kind::onlyLanguage:
        if (LanguageCode::base(current.language) == "en") {
            return "This model transcribes English only. For another language, choose Whisper large v3 turbo or "
                   "PocketSphinx in Settings.";
        }
        return "This model transcribes " + LanguageCode::displayName(current.language, displayLocale) + " only.";
    case Note::Kind::automaticIs:
        return "PocketSphinx cannot detect the language. Automatic transcribes as " +
               LanguageCode::displayName(current.language, displayLocale) + ".";
    case Note::Kind::detects: return "Automatic lets the model detect the language. Choose one when you know it.";
    }
    return {};
}

std::optional<std::string> LanguagePicker::hint(const std::optional<std::string>& selection) const {
    // An empty string counts as no selection because Option::id() returns one for "Automatic".
    if (!capabilities.acceptsHint || !selection || selection->empty()) return std::nullopt;
    return capabilities.match(*selection, displayLocale);
}

std::optional<LanguageCheck::Notice> LanguageCheck::notice(const std::optional<TranscriptLanguage>& language,
                                                           const std::optional<LanguageCapabilities>& capabilities,
                                                           bool audioAvailable, const std::string& currentLocale) {
    if (!language || !language->detected) return std::nullopt;
    Notice result;
    result.detected = *language->detected;
    result.confidence = language->confidence;
    if (language->requested) {
        // Compares base codes, so a request and a detection that share a base raise no notice.
        if (LanguageCode::base(*language->requested) == LanguageCode::base(*language->detected)) return std::nullopt;
        result.reason = {Notice::Reason::Kind::differs, *language->requested};
    } else {
        // Without a requested language only low confidence matters: 0.79 gives an unsure notice,
        // while 0.8 or an unknown confidence gives none.
        if (!language->confidence || *language->confidence >= lowConfidence) return std::nullopt;
        result.reason = {Notice::Reason::Kind::unsure, {}};
    }
    // When this fails the notice is still returned, but with an empty list, so
    // canTranscribeAgain() is false.
    if (audioAvailable && capabilities && capabilities->acceptsHint && capabilities->languages.size() >= 2) {
        result.suggested = capabilities->match(*language->detected, currentLocale);
        auto& list = result.retranscribeLanguages;
        // The suggestion leads and the rest follow in the engine's order without duplicates. With
        // languages en, de, fr, a match of de for the detection and en for the request, the list
        // grows to de, en, fr and ends as de, fr.
        if (result.suggested) list.push_back(*result.suggested);
        for (const auto& code : capabilities->languages) {
            if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
        }
        if (language->requested) {
            if (const auto requested = capabilities->match(*language->requested, currentLocale)) {
                list.erase(std::remove(list.begin(), list.end(), *requested), list.end());
            }
        }
    }
    return result;
}

std::span<const float> LanguageDetection::speechWindow(std::span<const float> samples, int sampleRate, double seconds,
                                                       float floor) {
    const auto window = static_cast<std::int64_t>(static_cast<double>(sampleRate) * seconds);
    std::int64_t frame = sampleRate / 10;
    // Rates below 20 would give a frame of 0 or 1 samples. At 0 the loop below would never end and
    // the level would divide by zero.
    if (frame < 2) frame = 1;
    const auto count = static_cast<std::int64_t>(samples.size());
    std::int64_t start = 0;
    // Tests whole frames by their root mean square and stops at the first loud enough. A shorter
    // tail is not tested, and if no frame qualifies the start stays at 0.
    for (std::int64_t k = 0; (k + 1) * frame <= count; ++k) {
        float sum = 0;
        for (std::int64_t i = k * frame; i < (k + 1) * frame; ++i) sum += samples[i] * samples[i];
        if (std::sqrt(sum / static_cast<float>(frame)) >= floor) {
            start = k * frame;
            break;
        }
    }
    // At 16 kHz and 30 seconds the window is 480000 samples. In a 40 second recording with speech
    // from 20 seconds, the end is clipped to 640000 and the start moves back from 320000 to
    // 160000. A recording shorter than the window is returned whole.
    const std::int64_t end = std::min(start + window, count);
    const std::int64_t first = std::max<std::int64_t>(0, std::min(end - window, start));
    return samples.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
}

std::optional<double> LanguageDetection::confidence(const std::string& language,
                                                    const std::map<std::string, float>& logProbs) {
    const auto it = logProbs.find(language);
    if (it == logProbs.end() || !std::isfinite(it->second)) return std::nullopt;
    // A log probability of about -0.223 gives 0.8, the threshold used by LanguageCheck::notice().
    // The cap absorbs values slightly above zero.
    return std::min(1.0, std::exp(static_cast<double>(it->second)));
}

} // namespace vellacord
