#pragma once
// The one error type of the Whisper library. Every failure the library itself detects is one of
// its cases, and every case carries the message its raiser supplies.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <exception>
#include <string>

#include "Platform/Foundation/ErrorText.hpp"

namespace ostrivox {

class WhisperError : public std::runtime_error {
public:
    /// The cases; the position of a case is its numeric code.
    enum class Kind : std::int32_t {
        tokenizerUnavailable = 0,
        modelsUnavailable = 1,
        audioProcessingFailed = 2,
        decodingLogitsFailed = 3,
        segmentingFailed = 4,
        loadAudioFailed = 5,
        prepareDecoderInputsFailed = 6,
        transcriptionFailed = 7,
        decodingFailed = 8,
        microphoneUnavailable = 9,
        initializationError = 10,
    };

    WhisperError(Kind kind, std::string message);

    static WhisperError tokenizerUnavailable(std::string message);
    static WhisperError modelsUnavailable(std::string message);
    static WhisperError audioProcessingFailed(std::string message);
    static WhisperError decodingLogitsFailed(std::string message);
    static WhisperError segmentingFailed(std::string message);
    static WhisperError loadAudioFailed(std::string message);
    static WhisperError prepareDecoderInputsFailed(std::string message);
    static WhisperError transcriptionFailed(std::string message);
    static WhisperError decodingFailed(std::string message);
    static WhisperError microphoneUnavailable(std::string message);
    static WhisperError initializationError(std::string message);

    Kind kind() const { return kind_; }
    /// The message, exactly as raised. `what()` returns it too, without logging.
    const std::string& message() const { return message_; }

    /// The message, written to the library log at error level on every read (the form the
    /// user is shown; a caught error that is only inspected through `what()` does not log).
    std::optional<std::string> errorDescription() const;
    std::optional<std::string> failureReason() const { return std::nullopt; }
    std::optional<std::string> recoverySuggestion() const { return std::nullopt; }
    std::optional<std::string> helpAnchor() const { return std::nullopt; }

    /// The error as a platform error object sees it: domain "Ostrivox.WhisperError", the case's
    /// code, and the message as its localized description (read through errorDescription).
    static constexpr const char* errorDomain = "Ostrivox.WhisperError";
    std::int32_t errorCode() const { return static_cast<std::int32_t>(kind_); }
    std::string localizedDescription() const { return *errorDescription(); }

    /// Same case and same message.
    friend bool operator==(const WhisperError& a, const WhisperError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    Kind kind_;
    std::string message_;
};

/// The case's name, e.g. "loadAudioFailed".
std::string caseName(WhisperError::Kind kind);

/// The text of a caught error: `what()` of a standard exception (a WhisperError's message, read
/// without logging), "unknown error" for anything else.
using platform::errorText;

} // namespace ostrivox
