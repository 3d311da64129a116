#pragma once
// Which language a transcription asked for and which one detection found.

#include <optional>
#include <string>

namespace vellacord {

struct TranscriptLanguage {
    /// The language code the user asked for.
    std::optional<std::string> requested;
    /// The language code that detection found.
    std::optional<std::string> detected;
    /// The detection's confidence.
    std::optional<double> confidence;

    bool operator==(const TranscriptLanguage& other) const;
};

} // namespace vellacord
