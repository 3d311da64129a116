#pragma once
// The error of the Sortformer diarizers, their model set and their cache update.

#include <stdexcept>
#include <string>

namespace halvenmoor {

class SortformerError : public std::runtime_error {
public:
    enum class Kind {
        modelLoadFailed,
        preprocessorFailed,
        inferenceFailed,
        invalidState,
        configurationError,
        insufficientChunkLength,
        insufficientPredsLength,
        notInitialized,
        invalidAudioData,
    };

    /// "Failed to load Sortformer model: " + message.
    static SortformerError modelLoadFailed(std::string message);
    /// "Preprocessor failed: " + message.
    static SortformerError preprocessorFailed(std::string message);
    /// "Inference failed: " + message.
    static SortformerError inferenceFailed(std::string message);
    /// "Invalid state: " + message.
    static SortformerError invalidState(std::string message);
    /// "Configuration error: " + message.
    static SortformerError configurationError(std::string message);
    /// "Insufficient chunk length: " + message.
    static SortformerError insufficientChunkLength(std::string message);
    /// "Insufficient preds length: " + message.
    static SortformerError insufficientPredsLength(std::string message);
    /// "Sortformer diarizer not initialized. Call initialize() first."
    static SortformerError notInitialized();
    /// "Invalid audio data provided."
    static SortformerError invalidAudioData();

    Kind kind() const { return kind_; }
    /// The case's message (empty for the cases without one).
    const std::string& message() const { return message_; }
    std::string errorDescription() const { return what(); }

private:
    SortformerError(Kind kind, std::string message, const std::string& description);

    Kind kind_;
    std::string message_;
};

} // namespace halvenmoor
