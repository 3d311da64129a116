#pragma once
// Single files of a model repository from the hub onto disk: each run streams into
// "<file>.partial", resumes an earlier partial file with a conditional range request (its
// validator kept in "<file>.partial.etag"), checks what arrived, retries transient failures with
// exponential back-off and the server's Retry-After hint, and moves the finished file into place.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

#include "Halvenmoor/Download/StreamingDownload.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Net/URLSession.hpp"

namespace halvenmoor {

enum class RepoFileOutcome { alreadyPresent, createdEmpty, downloaded };

/// The logger of the model downloads (category "DownloadUtils").
const AppLogger& downloadLogger();

/// One repository file from the existence check to the final move. `size` is the listing's size
/// (0: an empty file, below 0: unknown). Without a session configuration, the shared session's.
RepoFileOutcome downloadRepoFile(const std::string& path, std::int64_t size, const std::string& repo,
                                 const std::filesystem::path& destination, const std::string& revision,
                                 const DownloadConfig& config,
                                 const std::optional<platform::URLSessionConfiguration>& sessionConfiguration = std::nullopt,
                                 ByteProgressHandler onProgress = nullptr,
                                 const platform::CancellationToken& token = {});

namespace download_internal {
/// After attempt `attempt` failed with `error`: the wait before the next one (logged), or the
/// effective error thrown when there is no next attempt.
std::chrono::nanoseconds retryWait(std::exception_ptr error, int attempt, int maxAttempts, double minBackoff,
                                   const std::string& description, const AppLogger& logger);
} // namespace download_internal

/// Runs `operation(attempt)` (attempt 1, 2, …) until it succeeds, waiting between attempts
/// minBackoff × 2^(attempt−1) seconds or the server's Retry-After (at most 30 s), whichever is
/// longer. Only transient failures are retried; the last failure is thrown.
template <class Operation>
auto withDownloadRetry(const std::string& description, int maxAttempts, double minBackoff, const AppLogger& logger,
                       Operation&& operation, const platform::CancellationToken& token = {})
    -> std::invoke_result_t<Operation&, int> {
    for (int attempt = 1;; ++attempt) {
        try {
            return operation(attempt);
        } catch (...) {
            const auto wait = download_internal::retryWait(std::current_exception(), attempt, maxAttempts, minBackoff,
                                                           description, logger);
            platform::sleepFor(wait, token);
        }
    }
}

/// One attempt at one file; returns the complete, validated partial file.
std::filesystem::path downloadAttempt(int attempt, const std::string& path, const platform::URLRequest& request,
                                      const std::filesystem::path& partialURL, const std::filesystem::path& validatorURL,
                                      std::int64_t expectedSize, std::int64_t minStallBytes, double stallWindow,
                                      const std::optional<platform::URLSessionConfiguration>& configuration,
                                      ByteProgressHandler onProgress, const platform::CancellationToken& token = {});

/// One whole-file fetch into memory.
std::string fetchAttempt(const std::string& description, platform::URLSession& session,
                         const platform::URLRequest& request, const platform::CancellationToken& token = {});

/// Throws DownloadError (invalidArtifact) for a web page, an empty file or a wrong size.
void validateDownloadedFile(const std::filesystem::path& file, const platform::HTTPURLResponse* response,
                            const std::string& path, std::int64_t expectedSize);
/// The file's size, 0 when it is missing or unreadable.
std::int64_t partialFileSize(const std::filesystem::path& file);
/// Removes the partial file and its validator file; failures are ignored.
void discardPartialDownload(const std::filesystem::path& partialFile);
/// A strong ETag, else Last-Modified, else nothing.
std::optional<std::string> resumeValidator(const platform::HTTPURLResponse& response);
/// For a 2xx answer other than 206: stores its validator, or removes a stored one.
void persistResumeValidator(const platform::HTTPURLResponse& response, const std::filesystem::path& validatorFile);

} // namespace halvenmoor
