/*
 * Builds the exceptions of the Sortformer code through one static factory per kind. Each factory
 * settles the full text for what(), then passes the kind, the bare message and that text to the
 * private constructor. A catcher can branch on the kind, read the case's own message or log the
 * whole sentence without parsing it.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"

namespace halvenmoor {

// The base class keeps its own copy of the description for what(); message_ holds the caller's
// part without the prefix.
SortformerError::SortformerError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

SortformerError SortformerError::modelLoadFailed(std::string message) {
    // Composed before the return moves message away, as its content can't be relied on after that;
    // the factories below keep the same order. With "no file", what() ends in "model: no file" and
    // message() is "no file".
    const auto description = "Failed to load Sortformer model: " + message;
    return {Kind::modelLoadFailed, std::move(message), description};
}

SortformerError SortformerError::preprocessorFailed(std::string message) {
    const auto description = "Preprocessor failed: " + message;
    return {Kind::preprocessorFailed, std::move(message), description};
}

SortformerError SortformerError::inferenceFailed(std::string message) {
    const auto description = "Inference failed: " + message;
    return {Kind::inferenceFailed, std::move(message), description};
}

SortformerError SortformerError::invalidState(std::string message) {
    const auto description = "Invalid state: " + message;
    return {Kind::invalidState, std::move(message), description};
}

SortformerError SortformerError::configurationError(std::string message) {
    const auto description = "Configuration error: " + message;
    return {Kind::configurationError, std::move(message), description};
}

SortformerError SortformerError::insufficientChunkLength(std::string message) {
    const auto description = "Insufficient chunk length: " + message;
    return {Kind::insufficientChunkLength, std::move(message), description};
}

SortformerError SortformerError::insufficientPredsLength(std::string message) {
    const auto description = "Insufficient preds length: " + message;
    return {Kind::insufficientPredsLength, std::move(message), description};
}

SortformerError SortformerError::notInitialized() {
    return {Kind::notInitialized, {}, "Sortformer diarizer not initialized. Call initialize() first."};
}

SortformerError SortformerError::invalidAudioData() { return {Kind::invalidAudioData, {}, "Invalid audio data provided."}; }

} // namespace halvenmoor
