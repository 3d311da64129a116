/*
 * Builds the hub client's and the local mirror's errors through named factories, the constructors
 * being private. Each factory composes the sentence that what() returns and, where the case has
 * details, stores them separately for callers to inspect. The sentence is built before an argument
 * is moved into its field, and that order must hold, or the text would be read from a moved-from
 * value.
 */
#include "QuorbelCore/Hub/HubClientError.hpp"

#include <utility>

#include "Platform/Foundation/ErrorText.hpp"

namespace quorbel::Hub {
// Keeps the number as well as the sentence, so callers can compare statusCode() without parsing
// text; in the other kinds it stays 0.
HubClientError HubClientError::httpStatusCode(std::int64_t statusCode) {
    HubClientError error(Kind::httpStatusCode, "HTTP error with status code: " + std::to_string(statusCode));
    error.statusCode_ = statusCode;
    return error;
}

// The message gets no prefix, and the file appears only in fileURL(), not in the sentence.
HubClientError HubClientError::jsonSerialization(std::string fileURL, std::string message) {
    HubClientError error(Kind::jsonSerialization, message);
    error.fileURL_ = std::move(fileURL);
    error.text_ = std::move(message);
    return error;
}

// For "timed out", what() reads "Download failed: timed out" while text() holds just "timed out".
// Code that shows text() must supply its own context.
HubClientError HubClientError::downloadError(std::string description) {
    HubClientError error(Kind::downloadError, "Download failed: " + description);
    error.text_ = std::move(description);
    return error;
}

HubClientError HubClientError::fileNotFound(std::string fileName) {
    HubClientError error(Kind::fileNotFound, "File not found: " + fileName);
    error.text_ = std::move(fileName);
    return error;
}

// The explicit std::string is needed because a literal and a C string cannot be joined with +.
HubClientError HubClientError::networkError(platform::URLError urlError) {
    HubClientError error(Kind::networkError, std::string("Network error: ") + urlError.what());
    error.urlError_ = std::move(urlError);
    return error;
}

HubClientError HubClientError::resourceNotFound(std::string repositoryName) {
    HubClientError error(Kind::resourceNotFound, "Resource not found: " + repositoryName);
    error.text_ = std::move(repositoryName);
    return error;
}

HubClientError HubClientError::configurationMissing(std::string fileName) {
    HubClientError error(Kind::configurationMissing, "Required configuration file missing: " + fileName);
    error.text_ = std::move(fileName);
    return error;
}

// The exception_ptr keeps the original error alive, so a caller can rethrow it to recover its
// type.
HubClientError HubClientError::fileSystemError(std::exception_ptr wrapped) {
    HubClientError error(Kind::fileSystemError, "File system error: " + platform::errorText(wrapped));
    error.underlying_ = std::move(wrapped);
    return error;
}

HubClientError HubClientError::parseError(std::string message) {
    HubClientError error(Kind::parseError, "Parse error: " + message);
    error.text_ = std::move(message);
    return error;
}

// Raised by the hub client for 401 and 403 alike, so it can also mean that a token was sent but
// refused.
HubClientError HubClientError::authorizationRequired() {
    return HubClientError(Kind::authorizationRequired, "Authentication required. Please provide a valid Hugging Face token.");
}

// Carries no detail, unlike parseError, so text() stays empty. Code that handles unreadable
// answers has to consider both kinds.
HubClientError HubClientError::parse() { return HubClientError(Kind::parse, "Failed to parse server response."); }

HubClientError HubClientError::unexpectedError() {
    return HubClientError(Kind::unexpectedError, "An unexpected error occurred.");
}

} // namespace quorbel::Hub

namespace quorbel {

// Like the three factories below, passes prefix and message separately, so what() gives "Invalid
// metadata: x" and message() gives "x". The base class is initialised first and copies the message
// into the sentence before the constructor moves it into its field.
EnvironmentError EnvironmentError::invalidMetadataError(std::string message) {
    return EnvironmentError(Kind::invalidMetadataError, "Invalid metadata: ", std::move(message));
}

EnvironmentError EnvironmentError::offlineModeError(std::string message) {
    return EnvironmentError(Kind::offlineModeError, "Offline mode error: ", std::move(message));
}

EnvironmentError EnvironmentError::fileIntegrityError(std::string message) {
    return EnvironmentError(Kind::fileIntegrityError, "File integrity check failed: ", std::move(message));
}

EnvironmentError EnvironmentError::fileWriteError(std::string message) {
    return EnvironmentError(Kind::fileWriteError, "Failed to write file: ", std::move(message));
}

} // namespace quorbel
