/*
 * Builds the transcription errors: each factory pairs a kind and its raw payload with a finished
 * sentence, which becomes the what() text.
 */
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {

TranscriberError::TranscriberError(Kind kind, std::string detail, const std::string& sentence)
    : std::runtime_error(sentence), kind_(kind), detail_(std::move(detail)) {}

TranscriberError TranscriberError::unsupportedLocale(const std::string& identifier) {
    return TranscriberError(Kind::unsupportedLocale, identifier,
                            "The speech model does not support the locale " + identifier + " on this computer.");
}

TranscriberError TranscriberError::cannotRead(const std::string& path) {
    return TranscriberError(Kind::cannotRead, path, "Cannot read audio from " + path + ".");
}

// `text` lands in the middle of the sentence and a full stop follows it, so pass it without one.
TranscriberError TranscriberError::modelMissing(const std::string& text) {
    return TranscriberError(Kind::modelMissing, text, "The speech model is not on this computer: " + text + ".");
}

} // namespace vellacord
