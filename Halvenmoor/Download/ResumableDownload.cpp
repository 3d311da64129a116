/*
 * Brings one repository file to disk in attempts that can continue where an earlier one stopped.
 * downloadRepoFile settles the cases that need no transfer, then has withDownloadRetry call
 * downloadAttempt and renames the result into place. An attempt looks at the partial file and its
 * stored validator to decide how to begin, hands the transfer to streamDownload and checks the
 * file afterwards. What carries over between attempts and runs is those two files, so the
 * validator must describe the bytes beside it. fetchAttempt does similar checks in memory, without
 * resuming.
 */
#include "Halvenmoor/Download/ResumableDownload.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "Halvenmoor/Download/HFTreeLister.hpp"
#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

fs::path withSuffix(const fs::path& file, const char* suffix) {
    auto result = file;
    result += suffix;
    return result;
}

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) return std::nullopt;
    std::string contents((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (input.bad()) return std::nullopt;
    return contents;
}

/// Writes through a temporary file in the same folder and a rename.
void writeAtomically(const fs::path& file, const std::string& contents) {
    // The process id and content hash help keep concurrent writers off the same temporary name.
    // Staying in the folder keeps the rename within one file system, where it replaces the old
    // file in one step.
    auto temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(std::hash<std::string>{}(contents));
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output << contents;
        output.flush();
        if (!output) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw fs::filesystem_error("Could not write", temporary, std::make_error_code(std::errc::io_error));
        }
    }
    fs::rename(temporary, file);
}

std::exception_ptr httpStatusError(int status) {
    return std::make_exception_ptr(DomainError(std::string(ErrorDomain::http), status));
}

/// 429 and 503: the rate-limit error, wrapped in the server's Retry-After hint when it gave one.
[[noreturn]] void throwRateLimited(const platform::HTTPURLResponse& response, const std::string& what) {
    auto error = DownloadError::rateLimited(response.statusCode, "Rate limited while " + what + " (HTTP " +
                                                                     std::to_string(response.statusCode) + ")");
    // The hint wraps the same error and retryWait unwraps it again, so a final failure reaches the
    // caller as the plain rate-limit error.
    if (const auto retryAfter = HFTreeLister::retryAfterInterval(response))
        throw RetryPolicy::RetryAfterHint(std::make_exception_ptr(error), *retryAfter);
    throw error;
}

std::optional<std::string> htmlContentType(const platform::HTTPURLResponse& response) {
    if (const auto type = response.value("Content-Type")) {
        auto value = lowered(*type);
        if (value.find("text/html") != std::string::npos) return value;
    }
    return std::nullopt;
}

} // namespace

const AppLogger& downloadLogger() {
    static const AppLogger value("DownloadUtils");
    return value;
}

namespace download_internal {

// Finds a hint by rethrowing the error, then either rethrows the underlying error or returns the
// longer of back-off and capped hint. With minBackoff 1, the back-off after attempts 1, 2 and 3 is
// 1, 2 and 4 seconds. After attempt 3, a hint of 120 is capped to 30 and wins; a hint of 2 loses
// to the 4 and the log doesn't mention it.
std::chrono::nanoseconds retryWait(std::exception_ptr error, int attempt, int maxAttempts, double minBackoff,
                                   const std::string& description, const AppLogger& logger) {
    std::exception_ptr effective = error;
    double hint = 0;
    try {
        std::rethrow_exception(error);
    } catch (const RetryPolicy::RetryAfterHint& retryAfter) {
        effective = retryAfter.underlying();
        hint = retryAfter.retryAfter();
    } catch (...) {
    }
    if (attempt >= maxAttempts || !RetryPolicy::isTransientNetworkError(effective)) std::rethrow_exception(effective);

    const double backoff = minBackoff * std::pow(2.0, attempt - 1);
    const double cappedHint = std::min(hint, 30.0);
    const double wait = std::max(cappedHint, backoff);
    const std::string suffix = cappedHint > backoff ? " (server Retry-After)" : "";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", wait);
    logger.warning("Download attempt " + std::to_string(attempt) + " for " + description + " failed: " + errorDescription(effective) +
                   ". Retrying in " + seconds + "s" + suffix + ".");
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(wait * 1e9)));
}

} // namespace download_internal

RepoFileOutcome downloadRepoFile(const std::string& path, std::int64_t size, const std::string& repo,
                                 const fs::path& destination, const std::string& revision, const DownloadConfig& config,
                                 const std::optional<platform::URLSessionConfiguration>& sessionConfiguration,
                                 ByteProgressHandler onProgress, const platform::CancellationToken& token) {
    std::error_code error;
    // symlink_status doesn't follow links, so a link whose target is gone still counts as present.
    // An existing entry is accepted whatever its size.
    if (fs::exists(fs::symlink_status(destination, error))) return RepoFileOutcome::alreadyPresent;
    fs::create_directories(destination.parent_path());
    if (size == 0) {
        std::ofstream(destination, std::ios::binary | std::ios::trunc);
        return RepoFileOutcome::createdEmpty;
    }

    const auto url = ModelRegistry::resolveModel(repo, platform::percentEncodePath(path), revision);
    platform::URLRequest request(url, config.timeout);
    HFTreeLister::authorize(request);

    // For "a.bin" these are "a.bin.partial" and "a.bin.partial.etag". discardPartialDownload
    // builds the second name from the first by itself, so both places must use the same suffix.
    const auto partial = withSuffix(destination, ".partial");
    const auto validator = withSuffix(partial, ".etag");
    const auto complete = withDownloadRetry(
        path, 4, 1.0, downloadLogger(),
        [&](int attempt) {
            return downloadAttempt(attempt, path, request, partial, validator, size, config.minStallBytes,
                                   config.stallWindow, sessionConfiguration, onProgress, token);
        },
        token);

    // The file is already validated and lies beside the destination, so a rename is enough.
    // Downloaded bytes never appear under the final name before this point.
    fs::remove(destination, error);
    fs::rename(complete, destination);
    return RepoFileOutcome::downloaded;
}

// There are four ways to begin: with no partial bytes or with bytes lacking a validator it starts
// from byte 0, a file of full size may be returned without a request, and a shorter piece is
// resumed. Later failures keep the partial file for the next attempt, except where its contents or
// the resume range were refused.
fs::path downloadAttempt(int attempt, const std::string& path, const platform::URLRequest& baseRequest,
                         const fs::path& partialURL, const fs::path& validatorURL, std::int64_t expectedSize,
                         std::int64_t minStallBytes, double stallWindow,
                         const std::optional<platform::URLSessionConfiguration>& configuration,
                         ByteProgressHandler onProgress, const platform::CancellationToken& token) {
    if (ModelHub::offlineMode()) throw DownloadError::networkDisabled("download(" + path + ")");
    auto request = baseRequest;
    const auto partialSize = partialFileSize(partialURL);
    auto validator = readText(validatorURL);
    if (validator) validator = trimmed(*validator);

    std::int64_t offset = 0;
    if (partialSize <= 0) {
        offset = 0;
    } else if (!validator || validator->empty()) {
        // Without a validator there is no telling whether the server's file is still the one these
        // bytes came from.
        discardPartialDownload(partialURL);
    } else if (expectedSize >= 1 && partialSize >= expectedSize) {
        // The bytes can be complete although the final move never happened. With 1000 expected, a
        // partial file of 1000 that passes is returned at once; one of 1200 fails the size check,
        // is discarded, and offset stays 0 for a fresh transfer.
        try {
            validateDownloadedFile(partialURL, nullptr, path, expectedSize);
            std::error_code ignored;
            fs::remove(validatorURL, ignored);
            return partialURL;
        } catch (const DownloadError&) {
            discardPartialDownload(partialURL);
        }
    } else {
        // With 400 bytes on disk this asks for "bytes=400-". If-Range makes the request
        // conditional: a matching validator brings the rest as 206, a changed file comes whole as
        // 200 and is written from the start.
        request.setValue("bytes=" + std::to_string(partialSize) + "-", "Range");
        request.setValue(*validator, "If-Range");
        downloadLogger().info("Resuming " + path + " from byte " + std::to_string(partialSize) + " (attempt " +
                              std::to_string(attempt) + ")");
        offset = partialSize;
    }

    const auto& sessionConfiguration = configuration ? *configuration : ModelHub::sessionURLConfiguration();
    platform::HTTPURLResponse response;
    try {
        response = streamDownload(
            request, partialURL, offset, path, minStallBytes, stallWindow, sessionConfiguration, std::move(onProgress),
            [&validatorURL](const platform::HTTPURLResponse& answer) { persistResumeValidator(answer, validatorURL); },
            token, expectedSize);
    } catch (const DomainError& error) {
        // More than the hub stated: what came is not kept, and the error is not one to retry.
        if (error.domain() == ErrorDomain::url && error.code() == platform::URLError::dataLengthExceedsMaximum)
            discardPartialDownload(partialURL);
        throw;
    }

    const int status = response.statusCode;
    if (status == 429 || status == 503) throwRateLimited(response, "downloading " + path);
    // The server has nothing to send from that offset. A partial file kept here would lead to the
    // same refused range next time.
    if (status == 416) {
        discardPartialDownload(partialURL);
        throw DownloadError::invalidArtifact(path, "server rejected resume range (416)");
    }
    if (status >= 200 && status <= 299) {
        // Content that fails the check goes together with its validator; otherwise the next
        // attempt could resume behind a web page or wrong bytes.
        try {
            validateDownloadedFile(partialURL, &response, path, expectedSize);
        } catch (...) {
            discardPartialDownload(partialURL);
            throw;
        }
        std::error_code ignored;
        fs::remove(validatorURL, ignored);
        return partialURL;
    }
    throw DownloadError::downloadFailed(path, httpStatusError(status));
}

// A 2xx status alone isn't accepted, because a login or error page can arrive with 200 as well.
// The returned body is non-empty and doesn't look like HTML, but its size isn't compared with
// anything.
std::string fetchAttempt(const std::string& description, platform::URLSession& session,
                         const platform::URLRequest& request, const platform::CancellationToken& token) {
    if (ModelHub::offlineMode()) throw DownloadError::networkDisabled("fetchFile(" + description + ")");
    auto [body, response] = translatingTransportErrors([&] { return session.data(request, token); });
    const int status = response.statusCode;
    if (status == 429 || status == 503) throwRateLimited(response, "fetching " + description);
    if (status >= 200 && status <= 299) {
        if (const auto type = htmlContentType(response))
            throw DownloadError::invalidArtifact(description, "server returned Content-Type: " + *type);
        if (body.empty()) throw DownloadError::invalidArtifact(description, "empty file");
        if (HFTreeLister::looksLikeHTML(body))
            throw DownloadError::invalidArtifact(description, "response body begins with HTML markup");
        return std::move(body);
    }
    throw DownloadError::downloadFailed(description, httpStatusError(status));
}

// response is null when downloadAttempt checks a file left from earlier, and the header test is
// then skipped. Size is compared last, so a web page is reported as one and not as a mismatch. An
// expectedSize below 1 means unknown and skips that comparison.
void validateDownloadedFile(const fs::path& file, const platform::HTTPURLResponse* response, const std::string& path,
                            std::int64_t expectedSize) {
    if (response) {
        if (const auto type = htmlContentType(*response))
            throw DownloadError::invalidArtifact(path, "server returned Content-Type: " + *type);
    }
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size == 0) throw DownloadError::invalidArtifact(path, "empty file");
    if (std::ifstream input{file, std::ios::binary}) {
        char head[512];
        input.read(head, sizeof head);
        if (HFTreeLister::looksLikeHTML(std::string_view(head, static_cast<std::size_t>(input.gcount()))))
            throw DownloadError::invalidArtifact(path, "response body begins with HTML markup");
    }
    if (expectedSize >= 1 && static_cast<std::int64_t>(size) != expectedSize)
        throw DownloadError::invalidArtifact(path, "size mismatch (expected " + std::to_string(expectedSize) +
                                                       " bytes, got " + std::to_string(size) + ")");
}

std::int64_t partialFileSize(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

void discardPartialDownload(const fs::path& partialFile) {
    std::error_code ignored;
    fs::remove(partialFile, ignored);
    fs::remove(withSuffix(partialFile, ".etag"), ignored);
}

std::optional<std::string> resumeValidator(const platform::HTTPURLResponse& response) {
    // A weak tag such as W/"abc" is passed over because If-Range needs a strong one: equal weak
    // tags don't promise identical bytes, which joining two pieces requires.
    if (const auto etag = response.value("ETag"); etag && etag->rfind("W/", 0) != 0) return etag;
    if (const auto modified = response.value("Last-Modified")) return modified;
    return std::nullopt;
}

void persistResumeValidator(const platform::HTTPURLResponse& response, const fs::path& validatorFile) {
    // A 206 continues the file that the stored validator already describes, and an error answer
    // leaves the partial file untouched, so in both cases the stored value still fits.
    if (response.statusCode < 200 || response.statusCode > 299 || response.statusCode == 206) return;
    try {
        if (const auto validator = resumeValidator(response)) {
            writeAtomically(validatorFile, *validator);
        } else {
            // A new body is about to replace the old bytes, and a validator left from before would
            // be sent for content it doesn't describe.
            std::error_code ignored;
            fs::remove(validatorFile, ignored);
        }
    } catch (const std::exception&) {
        // The next attempt then starts from byte 0; nothing is lost.
    }
}

} // namespace halvenmoor
