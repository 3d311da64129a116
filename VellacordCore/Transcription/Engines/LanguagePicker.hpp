#pragma once
// What the language choice offers for an engine, whether a finished transcript's language looks
// wrong, and the Whisper engine's two language-detection helpers.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"

namespace vellacord {

struct LanguagePicker {
    struct Option {
        /// Absent for "Automatic".
        std::optional<std::string> code;
        std::string name;

        std::string id() const { return code.value_or(""); }
        bool operator==(const Option&) const = default;
    };

    struct Note {
        enum class Kind { onlyLanguage, automaticIs, detects };
        Kind kind = Kind::detects;
        /// The language of `onlyLanguage` and `automaticIs`.
        std::string language;

        bool operator==(const Note&) const = default;
    };

    explicit LanguagePicker(LanguageCapabilities capabilities, std::string displayLocale = LanguageCode::currentLocale())
        : capabilities(std::move(capabilities)), displayLocale(std::move(displayLocale)) {}

    LanguageCapabilities capabilities;
    /// The locale names are shown in.
    std::string displayLocale;

    bool isEnabled() const;
    std::vector<Option> options() const;
    Note note() const;
    std::string noteText() const;
    std::optional<std::string> hint(const std::optional<std::string>& selection) const;

    bool operator==(const LanguagePicker& other) const { return capabilities == other.capabilities; }
};

struct LanguageCheck {
    static constexpr double lowConfidence = 0.8;

    struct Notice {
        struct Reason {
            enum class Kind { differs, unsure };
            Kind kind = Kind::unsure;
            /// The language asked for, with `differs`.
            std::string requested;
            bool operator==(const Reason&) const = default;
        };

        std::string detected;
        std::optional<double> confidence;
        Reason reason;
        std::vector<std::string> retranscribeLanguages;
        std::optional<std::string> suggested;

        bool canTranscribeAgain() const { return !retranscribeLanguages.empty(); }
        bool operator==(const Notice&) const = default;
    };

    static std::optional<Notice> notice(const std::optional<TranscriptLanguage>& language,
                                        const std::optional<LanguageCapabilities>& capabilities, bool audioAvailable,
                                        const std::string& currentLocale = LanguageCode::currentLocale());
};

struct LanguageDetection {
    /// `seconds` of samples beginning at the first 100 ms frame whose level reaches `floor`,
    /// moved back when the recording ends sooner; a view into `samples`.
    static std::span<const float> speechWindow(std::span<const float> samples, int sampleRate, double seconds,
                                               float floor);
    /// e to the log probability of `language`, capped at 1; none when absent or not finite.
    static std::optional<double> confidence(const std::string& language, const std::map<std::string, float>& logProbs);
};

} // namespace vellacord
