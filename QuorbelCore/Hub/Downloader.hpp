#pragma once
// Moves one remote file into one local file: the body streams into a partial file that survives
// between runs, only the missing bytes are asked for, network failures are retried (the budget
// is restored after every 10 MiB written), the final size is checked and the file is moved into
// place. Progress and outcome go out as states to any number of subscribers.
//
// A body that passes the expected size ends the transfer at once (URLError
// dataLengthExceedsMaximum): the partial file is removed and the server is not asked again.
//
// A server that answers a ranged request with the whole file (200) has the partial file
// truncated and written from its first byte; a 416 removes the partial file so the next attempt
// starts clean.

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Net/URLSession.hpp"
#include "QuorbelCore/Hub/Broadcaster.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorbel {

/// Sizes of one transfer, behind a lock.
class DownloadResumeState {
public:
    std::optional<std::int64_t> expectedSize() const;
    void setExpectedSize(std::optional<std::int64_t> size);
    /// Bytes the partial file holds (only bytes already written to it).
    std::int64_t downloadedSize() const;
    void setDownloadedSize(std::int64_t size);
    void addDownloadedBytes(std::int64_t count);

private:
    mutable std::mutex mutex_;
    std::optional<std::int64_t> expectedSize_;
    std::int64_t downloadedSize_ = 0;
};

class Downloader : public std::enable_shared_from_this<Downloader> {
public:
    struct DownloadState {
        enum class Kind { downloading, completed, failed, notStarted };
        Kind kind = Kind::notStarted;
        /// downloading: 0 to 1 when the size is known.
        double fraction = 0;
        /// downloading: bytes per second, when measured.
        std::optional<double> speed;
        /// completed: the destination.
        std::filesystem::path url;
        /// failed.
        std::exception_ptr error;

        static DownloadState downloading(double fraction, std::optional<double> speed = std::nullopt);
        static DownloadState completed(std::filesystem::path url);
        static DownloadState failed(std::exception_ptr error);
        static DownloadState notStarted();
        bool operator==(const DownloadState&) const = default;
    };

    class DownloadError : public std::runtime_error {
    public:
        enum class Kind { invalidDownloadLocation, unexpectedError, tempFileNotFound };
        static DownloadError invalidDownloadLocation();
        static DownloadError unexpectedError();
        static DownloadError tempFileNotFound();
        Kind kind() const { return kind_; }
        bool operator==(const DownloadError& other) const { return kind_ == other.kind_; }

    private:
        DownloadError(Kind kind, const char* text) : std::runtime_error(text), kind_(kind) {}
        Kind kind_;
    };

    using StateStream = Broadcaster<DownloadState>::Stream;

    /// The write block and progress step.
    static constexpr std::int64_t chunkSize = 10 * 1024 * 1024;
    /// The identifier a background configuration carries.
    static constexpr const char* backgroundSessionIdentifier = "corvelline.hub.downloader";

    static std::shared_ptr<Downloader> create(std::filesystem::path destination,
                                              std::filesystem::path incompleteDestination, bool inBackground = false);
    /// Cancels a transfer still running and waits for it.
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    /// Starts (or restarts) the transfer of `url` into the partial file, which must exist, and
    /// returns a subscription to the states. Never fails itself: failures arrive as `failed`.
    /// `authToken` is sent as "Bearer " and the token (trailing line breaks left out; a token
    /// with a line break inside is not sent).
    std::unique_ptr<StateStream> startDownload(const std::string& url, const std::optional<std::string>& authToken,
                                               std::optional<std::int64_t> expectedSize, double timeout = 10,
                                               int numRetries = 5);
    /// Stops the transfer, waits for it, then publishes `failed` with URLError (cancelled).
    void cancel();
    /// A new subscription (the latest state first).
    std::unique_ptr<StateStream> subscribe();

    const std::filesystem::path& destination() const { return destination_; }
    const std::filesystem::path& incompleteDestination() const { return incompleteDestination_; }
    const DownloadResumeState& downloadResumeState() const { return downloadResumeState_; }
    const platform::URLSessionConfiguration& sessionConfig() const { return sessionConfig_; }
    /// The wait before a retry (one second unless a test shortens it).
    void setRetryDelay(std::chrono::nanoseconds delay) { retryDelay_ = delay; }

    // The session's download callbacks (file downloads handed over by the session).
    void didWriteData(std::int64_t bytesWritten, std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);
    void didFinishDownloadingTo(const std::filesystem::path& location);
    void didCompleteWithError(std::exception_ptr error);

    /// Replaces `target` with `source`, making the target's folder first.
    static void moveDownloadedFile(const std::filesystem::path& source, const std::filesystem::path& target);
    /// The partial file's size, 0 when there is none or it cannot be measured.
    static std::int64_t incompleteFileSize(const std::filesystem::path& path);

private:
    Downloader(std::filesystem::path destination, std::filesystem::path incompleteDestination, bool inBackground);

    struct Transfer;
    std::shared_ptr<platform::URLSession> makeSession();
    std::shared_ptr<platform::URLSession> currentSession() const;
    void performDownload(const std::string& url, const std::optional<std::string>& authToken, std::int64_t resumeSize,
                         double timeout, int numRetries, const platform::CancellationToken& cancellation);
    void fetchToFile(const platform::URLRequest& request, int file, int numRetries,
                     const platform::CancellationToken& cancellation);
    void stopTransfer();

    std::filesystem::path destination_;
    std::filesystem::path incompleteDestination_;
    DownloadResumeState downloadResumeState_;
    std::shared_ptr<Broadcaster<DownloadState>> broadcaster_;
    platform::URLSessionConfiguration sessionConfig_;
    std::chrono::nanoseconds retryDelay_ = std::chrono::seconds(1);

    mutable std::mutex sessionMutex_;
    std::shared_ptr<platform::URLSession> session_;
    std::mutex taskMutex_;
    std::shared_ptr<Transfer> task_;
};

} // namespace quorbel
