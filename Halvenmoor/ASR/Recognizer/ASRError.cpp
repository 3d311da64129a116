/*
 * Builds the recognizer's errors through named factories, since the constructor is private. Each
 * factory fixes the kind and composes the full sentence that the std::runtime_error base keeps for
 * what(). Those with a payload then store it in the new object, so a caller can read either the
 * sentence or its parts.
 */
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"

#include "Platform/Foundation/ErrorText.hpp"

namespace halvenmoor {

std::string describeError(const std::exception_ptr& error) { return platform::errorText(error, "Unknown error"); }

// Sets only the kind and the sentence; message, url and underlying error stay empty unless a
// factory fills them afterwards.
ASRError::ASRError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

ASRError ASRError::processingFailed(std::string message) {
    // The sentence must be composed before the next line moves message away; the same order holds
    // in the other factories that take a payload.
    ASRError error(Kind::processingFailed, "ASR processing failed: " + message);
    error.message_ = std::move(message);
    return error;
}

ASRError ASRError::unsupportedPlatform(std::string message) {
    ASRError error(Kind::unsupportedPlatform, message);
    error.message_ = std::move(message);
    return error;
}

ASRError ASRError::streamingConversionFailed(std::exception_ptr underlying) {
    // The underlying error is described now, as text, and also kept as a pointer so that a caller
    // can rethrow it.
    ASRError error(Kind::streamingConversionFailed, "Streaming audio conversion failed: " + describeError(underlying));
    error.underlying_ = std::move(underlying);
    return error;
}

ASRError ASRError::fileAccessFailed(std::filesystem::path url, std::exception_ptr underlying) {
    // Both arguments are read here, before they are moved into the error below.
    ASRError error(Kind::fileAccessFailed,
                   "Failed to access audio file at " + url.string() + ": " + describeError(underlying));
    error.url_ = std::move(url);
    error.underlying_ = std::move(underlying);
    return error;
}

ASRError ASRError::encoderInstantiationFailed(std::string message) {
    ASRError error(Kind::encoderInstantiationFailed, "Encoder ANE program failed to instantiate: " + message);
    error.message_ = std::move(message);
    return error;
}

ASRError ASRError::notInitialized() {
    return ASRError(Kind::notInitialized, "AsrManager not initialized. Call initialize() first.");
}

ASRError ASRError::invalidAudioData() {
    return ASRError(Kind::invalidAudioData, "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
}

ASRError ASRError::modelLoadFailed() {
    return ASRError(Kind::modelLoadFailed, "Failed to load Parakeet CoreML models.");
}

ASRError ASRError::modelCompilationFailed() {
    return ASRError(Kind::modelCompilationFailed, "CoreML model compilation failed after recovery attempts.");
}

} // namespace halvenmoor
