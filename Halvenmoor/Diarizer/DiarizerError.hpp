#pragma once
// The diarizers' error, also raised by the Neural Engine buffer helpers.

#include <stdexcept>
#include <string>

namespace halvenmoor {

class DiarizerError : public std::runtime_error {
public:
    enum class Kind {
        processingFailed,
        notInitialized,
        modelDownloadFailed,
        modelCompilationFailed,
        embeddingExtractionFailed,
        invalidAudioData,
        memoryAllocationFailed,
        invalidArrayBounds,
    };

    /// "Processing failed: " followed by `message`.
    static DiarizerError processingFailed(std::string message);
    static DiarizerError notInitialized();
    static DiarizerError modelDownloadFailed();
    static DiarizerError modelCompilationFailed();
    static DiarizerError embeddingExtractionFailed();
    static DiarizerError invalidAudioData();
    static DiarizerError memoryAllocationFailed();
    static DiarizerError invalidArrayBounds();

    Kind kind() const { return kind_; }
    /// The text carried by `processingFailed` (empty for the other cases).
    const std::string& message() const { return message_; }
    /// The user-facing sentence; the same text as `what()`.
    std::string errorDescription() const { return what(); }

    bool operator==(const DiarizerError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    DiarizerError(Kind kind, std::string message, const std::string& description);

    Kind kind_;
    std::string message_;
};

} // namespace halvenmoor
