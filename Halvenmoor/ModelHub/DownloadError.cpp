/*
 * Builds download errors through one factory per kind. A factory with arguments first composes the
 * user-facing text, then moves the arguments into the fields of that kind. The other fields keep
 * their defaults, so check kind() before relying on an accessor. The default download tuning is
 * defined here as well.
 */
#include "Halvenmoor/ModelHub/DownloadError.hpp"

#include <cmath>
#include <limits>

#include "Platform/Foundation/ErrorText.hpp"

namespace halvenmoor {
namespace {

/// Whole seconds of a window, truncated toward zero; a window that is not a finite number of
/// seconds within range is shown clamped (0 for not-a-number).
long long wholeSeconds(double window) {
    // Comparisons with NaN are false, so it would otherwise pass both range tests and reach the
    // cast.
    if (std::isnan(window)) return 0;
    // The largest long long, 2^63 - 1, rounds up to 2^63 as a double. Testing with >= therefore
    // stops 2^63 itself, whose conversion would be undefined behavior, and infinity too.
    constexpr auto largest = static_cast<double>(std::numeric_limits<long long>::max());
    if (window >= largest) return std::numeric_limits<long long>::max();
    if (window <= -largest) return std::numeric_limits<long long>::min();
    return static_cast<long long>(window);
}

} // namespace

DownloadError::DownloadError(Kind kind, std::string description)
    : std::runtime_error(std::move(description)), kind_(kind) {}

DownloadError DownloadError::rateLimited(int statusCode, std::string message) {
    // The text is composed from `message` before the move below empties it; the other factories
    // keep the same order.
    DownloadError error(Kind::rateLimited, "Hugging Face rate limit encountered: " + message);
    error.statusCode_ = statusCode;
    error.message_ = std::move(message);
    return error;
}

DownloadError DownloadError::downloadFailed(std::string path, std::exception_ptr underlying) {
    // The cause's text goes into the message, while the pointer is kept so that a caller can still
    // examine the cause itself.
    DownloadError error(Kind::downloadFailed, "Failed to download " + path + ": " + platform::errorText(underlying));
    error.path_ = std::move(path);
    error.underlying_ = std::move(underlying);
    return error;
}

DownloadError DownloadError::modelNotFound(std::string path) {
    DownloadError error(Kind::modelNotFound, "Model file not found: " + path);
    error.path_ = std::move(path);
    return error;
}

DownloadError DownloadError::htmlErrorResponse(std::string path, std::string snippet) {
    DownloadError error(Kind::htmlErrorResponse, "HuggingFace returned HTML instead of JSON for " + path +
                                                     " (rate limit or server issue): " + snippet);
    error.path_ = std::move(path);
    error.snippet_ = std::move(snippet);
    return error;
}

DownloadError DownloadError::invalidArtifact(std::string path, std::string reason) {
    DownloadError error(Kind::invalidArtifact,
                        "Downloaded artifact for " + path + " is invalid (" + reason + "); refusing to cache it.");
    error.path_ = std::move(path);
    error.reason_ = std::move(reason);
    return error;
}

DownloadError DownloadError::stalled(std::string path, double window) {
    // Only the text is shortened: a window of 90.5 is shown as 90s, while window_ keeps 90.5.
    DownloadError error(Kind::stalled, "Download of " + path + " stalled (no meaningful progress for " +
                                           std::to_string(wholeSeconds(window)) + "s); cancelled for retry.");
    error.path_ = std::move(path);
    error.window_ = window;
    return error;
}

DownloadError DownloadError::networkDisabled(std::string operation) {
    DownloadError error(Kind::networkDisabled, "Halvenmoor offline mode: " + operation + " blocked");
    error.operation_ = std::move(operation);
    return error;
}

DownloadError DownloadError::modelMissing(std::string repo, std::vector<std::string> missing) {
    std::string list;
    for (std::size_t index = 0; index < missing.size(); ++index) {
        // The separator goes before each name but the first, so a and b give "a, b", and an empty
        // list adds nothing.
        if (index > 0) list += ", ";
        list += missing[index];
    }
    DownloadError error(Kind::modelMissing,
                        "Halvenmoor offline mode: required models missing for " + repo + ": " + list);
    error.repo_ = std::move(repo);
    error.missing_ = std::move(missing);
    return error;
}

DownloadError DownloadError::invalidResponse() {
    return DownloadError(Kind::invalidResponse, "Received an invalid response from Hugging Face.");
}

const DownloadConfig& DownloadConfig::defaultConfig() {
    // Initialized once on first use, even when several threads call at the same time. 1048576
    // bytes per 120 s window ask for about 8738 bytes per second on average.
    static const DownloadConfig value(1800, 1048576, 120, 4);
    return value;
}

} // namespace halvenmoor
