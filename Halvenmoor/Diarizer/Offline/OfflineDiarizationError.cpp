/*
 * Builds the errors of the offline diarization pipeline. Each named factory adds a fixed prefix to
 * the caller's text and passes both to the one private constructor, which stores the full sentence
 * as the runtime_error text and the bare text beside its kind. A caller can thus branch on the
 * kind and still print what().
 */
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"

namespace halvenmoor {

OfflineDiarizationError::OfflineDiarizationError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

OfflineDiarizationError OfflineDiarizationError::modelNotLoaded(std::string what) {
    // The sentence is built before the argument is moved from; after the move its content would be
    // unspecified. The other factories keep the same order.
    const std::string description = "Model not loaded: " + what;
    return {Kind::modelNotLoaded, std::move(what), description};
}

OfflineDiarizationError OfflineDiarizationError::invalidConfiguration(std::string message) {
    const std::string description = "Invalid configuration: " + message;
    return {Kind::invalidConfiguration, std::move(message), description};
}

OfflineDiarizationError OfflineDiarizationError::invalidBatchSize(std::string message) {
    const std::string description = "Invalid batch size: " + message;
    return {Kind::invalidBatchSize, std::move(message), description};
}

OfflineDiarizationError OfflineDiarizationError::processingFailed(std::string message) {
    const std::string description = "Processing failed: " + message;
    return {Kind::processingFailed, std::move(message), description};
}

OfflineDiarizationError OfflineDiarizationError::exportFailed(std::string message) {
    const std::string description = "Failed to export data: " + message;
    return {Kind::exportFailed, std::move(message), description};
}

OfflineDiarizationError OfflineDiarizationError::noSpeechDetected() {
    return {Kind::noSpeechDetected, {}, "No speech detected in audio"};
}

} // namespace halvenmoor
