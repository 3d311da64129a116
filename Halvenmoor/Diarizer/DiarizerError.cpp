/*
 * Pairs each failure kind with its fixed sentence through named factories, which reach the private
 * constructor so that kind and text cannot be mixed by callers. Only a processing failure carries
 * text of its own.
 */
#include "Halvenmoor/Diarizer/DiarizerError.hpp"

namespace halvenmoor {

// The description goes to the base class and comes back through what(); the raw message is kept
// apart because operator== compares it together with the kind.
DiarizerError::DiarizerError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

DiarizerError DiarizerError::processingFailed(std::string message) {
    // The sentence must be built in its own statement before the message is moved, since the order
    // in which call arguments are evaluated is not fixed.
    const std::string description = "Processing failed: " + message;
    return DiarizerError(Kind::processingFailed, std::move(message), description);
}

DiarizerError DiarizerError::notInitialized() {
    return DiarizerError(Kind::notInitialized, {}, "Diarization system not initialized. Call initialize() first.");
}

DiarizerError DiarizerError::modelDownloadFailed() {
    return DiarizerError(Kind::modelDownloadFailed, {}, "Failed to download required models.");
}

DiarizerError DiarizerError::modelCompilationFailed() {
    return DiarizerError(Kind::modelCompilationFailed, {}, "Failed to compile CoreML models.");
}

DiarizerError DiarizerError::embeddingExtractionFailed() {
    return DiarizerError(Kind::embeddingExtractionFailed, {}, "Failed to extract speaker embedding from audio.");
}

DiarizerError DiarizerError::invalidAudioData() {
    return DiarizerError(Kind::invalidAudioData, {}, "Invalid audio data provided.");
}

DiarizerError DiarizerError::memoryAllocationFailed() {
    return DiarizerError(Kind::memoryAllocationFailed, {}, "Failed to allocate ANE-aligned memory.");
}

DiarizerError DiarizerError::invalidArrayBounds() {
    return DiarizerError(Kind::invalidArrayBounds, {}, "Array bounds exceeded for zero-copy view.");
}

} // namespace halvenmoor
