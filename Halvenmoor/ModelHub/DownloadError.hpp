#pragma once
// The shared vocabulary of model downloads: the error every download, fetch and offline check
// throws, the per-download tuning, and the progress values handlers receive.

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace halvenmoor {

/// The library's own marker type; it carries no data or operations.
struct Halvenmoor {};

class DownloadError : public std::runtime_error {
public:
    enum class Kind {
        rateLimited,
        downloadFailed,
        modelNotFound,
        htmlErrorResponse,
        invalidArtifact,
        stalled,
        networkDisabled,
        modelMissing,
        invalidResponse,
    };

    /// The server answered 429 or 503; `message` names the operation and the status.
    static DownloadError rateLimited(int statusCode, std::string message);
    /// Any other status outside 200 to 299; `underlying` is the HTTP-status error.
    static DownloadError downloadFailed(std::string path, std::exception_ptr underlying);
    /// A requested file is not in the repository's listing.
    static DownloadError modelNotFound(std::string path);
    /// A web page arrived where JSON was expected; `snippet` is its start.
    static DownloadError htmlErrorResponse(std::string path, std::string snippet);
    /// A downloaded file or body failed validation, or a resume range was refused.
    static DownloadError invalidArtifact(std::string path, std::string reason);
    /// The stall watchdog cancelled a transfer that moved too few bytes in one window.
    static DownloadError stalled(std::string path, double window);
    /// Offline mode blocked a network operation.
    static DownloadError networkDisabled(std::string operation);
    /// Offline mode found required files missing from a model folder.
    static DownloadError modelMissing(std::string repo, std::vector<std::string> missing);
    /// A transfer ended without an HTTP response.
    static DownloadError invalidResponse();

    Kind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    /// The operation text of `rateLimited`.
    const std::string& message() const { return message_; }
    const std::string& path() const { return path_; }
    const std::exception_ptr& underlying() const { return underlying_; }
    const std::string& snippet() const { return snippet_; }
    const std::string& reason() const { return reason_; }
    double window() const { return window_; }
    const std::string& operation() const { return operation_; }
    const std::string& repo() const { return repo_; }
    const std::vector<std::string>& missing() const { return missing_; }

    /// The user-facing message; the same text as `what()`.
    std::string errorDescription() const { return what(); }

private:
    DownloadError(Kind kind, std::string description);

    Kind kind_;
    int statusCode_ = 0;
    std::string message_;
    std::string path_;
    std::exception_ptr underlying_;
    std::string snippet_;
    std::string reason_;
    double window_ = 0;
    std::string operation_;
    std::string repo_;
    std::vector<std::string> missing_;
};

/// Tuning of one repository download.
struct DownloadConfig {
    /// Request timeout of every file request, in seconds.
    double timeout;
    /// The least number of bytes a transfer must add per stall window.
    std::int64_t minStallBytes;
    /// Length of one stall window in seconds. The watchdog runs only when this and
    /// `minStallBytes` are both above zero.
    double stallWindow;
    /// Files a sub-folder download fetches at the same time.
    int maxConcurrentFiles;

    DownloadConfig(double timeout, std::int64_t minStallBytes, double stallWindow, int maxConcurrentFiles)
        : timeout(timeout), minStallBytes(minStallBytes), stallWindow(stallWindow),
          maxConcurrentFiles(maxConcurrentFiles) {}

    /// 1800 s, 1 MiB per 120 s window, 4 files at once.
    static const DownloadConfig& defaultConfig();

    bool operator==(const DownloadConfig&) const = default;
};

/// What a download is doing.
struct DownloadPhase {
    /// Files are being transferred; the counts say how many of the repository's files are done.
    struct Downloading {
        int completedFiles;
        int totalFiles;
        bool operator==(const Downloading&) const = default;
    };
    /// A downloaded model is being compiled and loaded.
    struct Compiling {
        std::string modelName;
        bool operator==(const Compiling&) const = default;
    };
    /// The repository's file list is being fetched.
    struct Listing {
        bool operator==(const Listing&) const = default;
    };

    std::variant<Downloading, Compiling, Listing> value;

    static DownloadPhase downloading(int completedFiles, int totalFiles) {
        return {Downloading{completedFiles, totalFiles}};
    }
    static DownloadPhase compiling(std::string modelName) { return {Compiling{std::move(modelName)}}; }
    static DownloadPhase listing() { return {Listing{}}; }

    bool operator==(const DownloadPhase&) const = default;
};

struct DownloadProgress {
    /// From 0 to 1.
    double fractionCompleted;
    DownloadPhase phase;

    bool operator==(const DownloadProgress&) const = default;
};

/// Receives progress; may be called from any thread.
using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;

} // namespace halvenmoor
