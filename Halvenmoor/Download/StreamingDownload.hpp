#pragma once
// One HTTP transfer of a model file straight into its partial file: the response decides
// whether the bytes append (206) or start the file afresh (any other 2xx), progress is reported
// per chunk, the caller can cancel, and a stall watchdog cancels a transfer that moves fewer
// than `minStallBytes` bytes in a window of `stallWindow` seconds.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/DispatchTimer.hpp"
#include "Platform/Net/URLSession.hpp"

namespace halvenmoor {

/// (bytes in the partial file, expected total or -1).
using ByteProgressHandler = std::function<void(std::int64_t bytesOnDisk, std::int64_t expectedTotal)>;
using ResponseHandler = std::function<void(const platform::HTTPURLResponse&)>;

/// Performs one transfer of `request` into `to` through a new session made from
/// `configuration`, and returns the response whatever its status; only a 2xx body is written.
/// `resumeOffset` is the number of bytes already in the file when the request asks for the rest.
/// `statedSize` is the file's whole size as the hub published it (below 1: the response's own
/// statement): a body that would make the file larger ends the transfer before a byte of it is
/// written, with the URL domain's DomainError (dataLengthExceedsMaximum).
/// Throws DownloadError (stalled, invalidResponse), the file error of the partial file, transport
/// errors as DomainError, and CancellationError when `token` was cancelled before the start.
platform::HTTPURLResponse streamDownload(const platform::URLRequest& request, const std::filesystem::path& to,
                                         std::int64_t resumeOffset, const std::string& path,
                                         std::int64_t minStallBytes, double stallWindow,
                                         const platform::URLSessionConfiguration& configuration,
                                         ByteProgressHandler onProgress = nullptr,
                                         ResponseHandler onResponse = nullptr,
                                         const platform::CancellationToken& token = {}, std::int64_t statedSize = -1);

/// The expected size of the whole file from a response: the total of "Content-Range" when it is
/// a number, else `start` + Content-Length, else -1.
std::int64_t expectedTotalSize(const platform::HTTPURLResponse& response, std::int64_t start);

/// The delegate of one transfer; made only by `streamDownload`.
class StreamingDownloadDelegate : public platform::URLSessionDataDelegate,
                                  public std::enable_shared_from_this<StreamingDownloadDelegate> {
public:
    StreamingDownloadDelegate(std::filesystem::path destination, std::int64_t resumeOffset, std::string path,
                              std::int64_t minStallBytes, double stallWindow, ByteProgressHandler onProgress,
                              ResponseHandler onResponse, std::int64_t statedSize = -1);
    ~StreamingDownloadDelegate() override;

    /// Hands over the pending result and the task, and starts the watchdog.
    void start(std::shared_ptr<std::promise<platform::HTTPURLResponse>> continuation,
               std::shared_ptr<platform::URLSessionDataTask> task);
    /// The caller's work was cancelled.
    void cancel();
    /// One watchdog tick.
    void checkForStall();

    platform::ResponseDisposition didReceiveResponse(platform::URLSessionDataTask&,
                                                     const platform::HTTPURLResponse& response) override;
    void didReceiveData(platform::URLSessionDataTask&, const char* data, std::size_t size) override;
    void didComplete(platform::URLSessionDataTask&, std::exception_ptr error) override;

private:
    struct State {
        std::shared_ptr<std::promise<platform::HTTPURLResponse>> continuation;
        std::shared_ptr<platform::URLSessionDataTask> task;
        int handle = -1;
        std::int64_t bytesWritten = 0;
        std::int64_t expectedTotal = -1;
        std::exception_ptr writeError;
        bool finished = false;
        std::unique_ptr<platform::DispatchTimer> watchdog;
        std::int64_t bytesAtWindowStart = 0;
        bool stalled = false;
        bool cancelled = false;
    };

    const std::filesystem::path destination_;
    const std::int64_t resumeOffset_;
    const std::string path_;
    const std::int64_t minStallBytes_;
    const double stallWindow_;
    const ByteProgressHandler onProgress_;
    const ResponseHandler onResponse_;
    const std::int64_t statedSize_;
    std::mutex mutex_;
    State state_;
};

} // namespace halvenmoor
