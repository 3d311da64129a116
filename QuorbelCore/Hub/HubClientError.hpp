#pragma once
// The errors of the hub client and of configuration loading, and the local mirror's errors.
// Each reads as the sentence the user is shown.

#include "Platform/Net/URLError.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorbel::Hub {

class HubClientError : public std::runtime_error {
public:
    enum class Kind {
        httpStatusCode,
        jsonSerialization,
        downloadError,
        fileNotFound,
        networkError,
        resourceNotFound,
        configurationMissing,
        fileSystemError,
        parseError,
        authorizationRequired,
        parse,
        unexpectedError,
    };

    static HubClientError httpStatusCode(std::int64_t statusCode);
    /// `message` is the whole description.
    static HubClientError jsonSerialization(std::string fileURL, std::string message);
    static HubClientError downloadError(std::string description);
    static HubClientError fileNotFound(std::string fileName);
    static HubClientError networkError(platform::URLError error);
    static HubClientError resourceNotFound(std::string repositoryName);
    static HubClientError configurationMissing(std::string fileName);
    /// `error` is kept so callers can look at it; its message joins the description.
    static HubClientError fileSystemError(std::exception_ptr error);
    static HubClientError parseError(std::string message);
    static HubClientError authorizationRequired();
    static HubClientError parse();
    static HubClientError unexpectedError();

    Kind kind() const { return kind_; }
    /// The status of `httpStatusCode`.
    std::int64_t statusCode() const { return statusCode_; }
    /// The text a case carries: the description of `downloadError`, the name of `fileNotFound`,
    /// `resourceNotFound` and `configurationMissing`, the message of `parseError` and
    /// `jsonSerialization`; empty for the others.
    const std::string& text() const { return text_; }
    /// The file of `jsonSerialization`.
    const std::string& fileURL() const { return fileURL_; }
    /// The URL-loading error of `networkError`.
    const std::optional<platform::URLError>& urlError() const { return urlError_; }
    /// The wrapped error of `fileSystemError`.
    std::exception_ptr underlyingError() const { return underlying_; }

    /// The user-facing sentence (never absent for this type).
    std::optional<std::string> errorDescription() const { return std::string(what()); }
    std::optional<std::string> failureReason() const { return std::nullopt; }
    std::optional<std::string> recoverySuggestion() const { return std::nullopt; }
    std::optional<std::string> helpAnchor() const { return std::nullopt; }

private:
    HubClientError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind_;
    std::int64_t statusCode_ = 0;
    std::string text_;
    std::string fileURL_;
    std::optional<platform::URLError> urlError_;
    std::exception_ptr underlying_;
};

} // namespace quorbel::Hub

namespace quorbel {

/// The local mirror's errors: a fixed prefix and the message.
class EnvironmentError : public std::runtime_error {
public:
    enum class Kind { invalidMetadataError, offlineModeError, fileIntegrityError, fileWriteError };

    static EnvironmentError invalidMetadataError(std::string message);
    static EnvironmentError offlineModeError(std::string message);
    static EnvironmentError fileIntegrityError(std::string message);
    static EnvironmentError fileWriteError(std::string message);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const { return std::string(what()); }

private:
    EnvironmentError(Kind kind, const std::string& prefix, std::string message)
        : std::runtime_error(prefix + message), kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

} // namespace quorbel
