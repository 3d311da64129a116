/*
 * Builds the library's errors and turns them into text. Each named factory pairs one case with the
 * caller's message through the single constructor, which stores that message twice: in the
 * std::runtime_error base for what(), and in the error itself for message() and
 * errorDescription(). Reading the text through errorDescription(), and so through
 * localizedDescription(), also writes a log line, while what() and message() stay silent.
 */
#include "Ostrivox/Models/WhisperError.hpp"

#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

// The base takes its copy first and the member moves the string afterwards. Bases are initialised
// before members, so the move cannot empty the text that what() returns.
WhisperError::WhisperError(Kind kind, std::string message)
    : std::runtime_error(message), kind_(kind), message_(std::move(message)) {}

WhisperError WhisperError::tokenizerUnavailable(std::string message) { return {Kind::tokenizerUnavailable, std::move(message)}; }
WhisperError WhisperError::modelsUnavailable(std::string message) { return {Kind::modelsUnavailable, std::move(message)}; }
WhisperError WhisperError::audioProcessingFailed(std::string message) { return {Kind::audioProcessingFailed, std::move(message)}; }
WhisperError WhisperError::decodingLogitsFailed(std::string message) { return {Kind::decodingLogitsFailed, std::move(message)}; }
WhisperError WhisperError::segmentingFailed(std::string message) { return {Kind::segmentingFailed, std::move(message)}; }
WhisperError WhisperError::loadAudioFailed(std::string message) { return {Kind::loadAudioFailed, std::move(message)}; }
WhisperError WhisperError::prepareDecoderInputsFailed(std::string message) {
    return {Kind::prepareDecoderInputsFailed, std::move(message)};
}
WhisperError WhisperError::transcriptionFailed(std::string message) { return {Kind::transcriptionFailed, std::move(message)}; }
WhisperError WhisperError::decodingFailed(std::string message) { return {Kind::decodingFailed, std::move(message)}; }
WhisperError WhisperError::microphoneUnavailable(std::string message) { return {Kind::microphoneUnavailable, std::move(message)}; }
WhisperError WhisperError::initializationError(std::string message) { return {Kind::initializationError, std::move(message)}; }

// Never empty, which is what lets localizedDescription() dereference the result unchecked. Reading
// it twice logs the message twice.
std::optional<std::string> WhisperError::errorDescription() const {
    quorbel::Logging::error(message_);
    return message_;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a case is added.
std::string caseName(WhisperError::Kind kind) {
    switch (kind) {
    case WhisperError::Kind::tokenizerUnavailable: return "tokenizerUnavailable";
    case WhisperError::Kind::modelsUnavailable: return "modelsUnavailable";
    case WhisperError::Kind::audioProcessingFailed: return "audioProcessingFailed";
    case WhisperError::Kind::decodingLogitsFailed: return "decodingLogitsFailed";
    case WhisperError::Kind::segmentingFailed: return "segmentingFailed";
    case WhisperError::Kind::loadAudioFailed: return "loadAudioFailed";
    case WhisperError::Kind::prepareDecoderInputsFailed: return "prepareDecoderInputsFailed";
    case WhisperError::Kind::transcriptionFailed: return "transcriptionFailed";
    case WhisperError::Kind::decodingFailed: return "decodingFailed";
    case WhisperError::Kind::microphoneUnavailable: return "microphoneUnavailable";
    case WhisperError::Kind::initializationError: return "initializationError";
    }
    // Reached only by a value outside the enumerators, such as 11 cast to Kind.
    return "unknown";
}

} // namespace ostrivox
