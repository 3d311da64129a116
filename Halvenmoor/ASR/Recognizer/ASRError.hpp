#pragma once
// The error of the batch recognizer and of the transducer decoding it drives.

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace halvenmoor {

class ASRError : public std::runtime_error {
public:
    enum class Kind {
        processingFailed,
        unsupportedPlatform,
        streamingConversionFailed,
        fileAccessFailed,
        encoderInstantiationFailed,
        notInitialized,
        invalidAudioData,
        modelLoadFailed,
        modelCompilationFailed,
    };

    /// "ASR processing failed: " + message.
    static ASRError processingFailed(std::string message);
    /// The message itself.
    static ASRError unsupportedPlatform(std::string message);
    /// "Streaming audio conversion failed: " + the underlying error's description.
    static ASRError streamingConversionFailed(std::exception_ptr underlying);
    /// "Failed to access audio file at " + path + ": " + the underlying error's description.
    static ASRError fileAccessFailed(std::filesystem::path url, std::exception_ptr underlying);
    /// "Encoder ANE program failed to instantiate: " + message.
    static ASRError encoderInstantiationFailed(std::string message);
    static ASRError notInitialized();
    static ASRError invalidAudioData();
    static ASRError modelLoadFailed();
    static ASRError modelCompilationFailed();

    Kind kind() const { return kind_; }
    /// The text payload of processingFailed, unsupportedPlatform and encoderInstantiationFailed.
    const std::string& message() const { return message_; }
    const std::filesystem::path& url() const { return url_; }
    const std::exception_ptr& underlying() const { return underlying_; }
    /// The user-facing sentence; the same text as `what()`.
    std::string errorDescription() const { return what(); }

private:
    ASRError(Kind kind, const std::string& description);

    Kind kind_;
    std::string message_;
    std::filesystem::path url_;
    std::exception_ptr underlying_;
};

/// The description of any captured error: `what()` of a standard exception, else "Unknown error".
std::string describeError(const std::exception_ptr& error);

} // namespace halvenmoor
