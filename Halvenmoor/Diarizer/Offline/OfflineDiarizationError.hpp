#pragma once
// The error of the offline (batch) diarization pipeline. Consistency failures inside the pipeline
// are `processingFailed` with a message that names the two counts that disagree.

#include <stdexcept>
#include <string>

namespace halvenmoor {

class OfflineDiarizationError : public std::runtime_error {
public:
    enum class Kind {
        modelNotLoaded,
        invalidConfiguration,
        invalidBatchSize,
        processingFailed,
        exportFailed,
        noSpeechDetected,
    };

    /// "Model not loaded: " + what is missing.
    static OfflineDiarizationError modelNotLoaded(std::string what);
    /// "Invalid configuration: " + message.
    static OfflineDiarizationError invalidConfiguration(std::string message);
    /// "Invalid batch size: " + message.
    static OfflineDiarizationError invalidBatchSize(std::string message);
    /// "Processing failed: " + message.
    static OfflineDiarizationError processingFailed(std::string message);
    /// "Failed to export data: " + message.
    static OfflineDiarizationError exportFailed(std::string message);
    /// "No speech detected in audio".
    static OfflineDiarizationError noSpeechDetected();

    Kind kind() const { return kind_; }
    /// The case's text (empty for `noSpeechDetected`).
    const std::string& message() const { return message_; }
    /// The user-facing sentence; the same text as `what()`.
    std::string errorDescription() const { return what(); }

    bool operator==(const OfflineDiarizationError& other) const {
        return kind_ == other.kind_ && message_ == other.message_;
    }

private:
    OfflineDiarizationError(Kind kind, std::string message, const std::string& description);

    Kind kind_;
    std::string message_;
};

} // namespace halvenmoor
