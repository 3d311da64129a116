/*
 * Runs one HTTP transfer into a file while the calling thread waits on a promise. streamDownload
 * creates the delegate, session and task; the delegate's callbacks open the file, write the chunks
 * and close it. The caller, the callbacks, the watchdog timer and cancellation share one State
 * under a mutex. Once a transfer is under way, a stall, a file error or a cancellation doesn't
 * answer the promise itself: it ends the task, and didComplete turns what was recorded into the
 * result.
 */
#include "Halvenmoor/Download/StreamingDownload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {
namespace {

const AppLogger& logger() {
    static const AppLogger value("DownloadUtils");
    return value;
}

const platform::SerialQueue& watchdogQueue() {
    static const platform::SerialQueue queue("com.halvenmoor.download.stall-watchdog");
    return queue;
}

std::exception_ptr fileError(const fs::path& file, int code, const char* what) {
    return std::make_exception_ptr(fs::filesystem_error(what, file, std::error_code(code, std::generic_category())));
}

// Infinity and NaN are caught first because converting them to an integer is undefined. 20.9 gives
// "20".
std::string wholeSeconds(double seconds) {
    return std::isfinite(seconds) ? std::to_string(static_cast<long long>(std::trunc(seconds))) : "0";
}

} // namespace

std::int64_t expectedTotalSize(const platform::HTTPURLResponse& response, std::int64_t start) {
    if (const auto range = response.value("Content-Range")) {
        std::string_view text = *range;
        // The last "/"-separated piece, empty pieces dropped.
        while (!text.empty() && text.back() == '/') text.remove_suffix(1);
        const auto slash = text.rfind('/');
        const auto last = slash == std::string_view::npos ? text : text.substr(slash + 1);
        std::int64_t total = 0;
        const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), total);
        if (!last.empty() && error == std::errc{} && end == last.data() + last.size()) return total;
    }
    const auto length = response.expectedContentLength();
    return length < 0 ? -1 : start + length;
}

StreamingDownloadDelegate::StreamingDownloadDelegate(fs::path destination, std::int64_t resumeOffset, std::string path,
                                                     std::int64_t minStallBytes, double stallWindow,
                                                     ByteProgressHandler onProgress, ResponseHandler onResponse,
                                                     std::int64_t statedSize)
    : destination_(std::move(destination)), resumeOffset_(resumeOffset), path_(std::move(path)),
      minStallBytes_(minStallBytes), stallWindow_(stallWindow), onProgress_(std::move(onProgress)),
      onResponse_(std::move(onResponse)), statedSize_(statedSize) {}

StreamingDownloadDelegate::~StreamingDownloadDelegate() {
    if (state_.handle >= 0) ::close(state_.handle);
}

void StreamingDownloadDelegate::start(std::shared_ptr<std::promise<platform::HTTPURLResponse>> continuation,
                                      std::shared_ptr<platform::URLSessionDataTask> task) {
    {
        std::unique_lock lock(mutex_);
        // streamDownload registers cancel() before the task is handed over here, so a cancellation
        // in between finds no task and leaves only this flag. The promise is then answered on the
        // spot; didComplete finds no stored continuation and won't answer it again.
        if (state_.cancelled) {
            state_.finished = true;
            lock.unlock();
            task->cancel();
            continuation->set_exception(std::make_exception_ptr(platform::CancellationError()));
            return;
        }
        state_.continuation = std::move(continuation);
        state_.task = std::move(task);
    }
    if (minStallBytes_ > 0 && stallWindow_ > 0 && std::isfinite(stallWindow_)) {
        const auto window = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(stallWindow_));
        // The delegate's state owns the timer, so a shared pointer in the timer's callback would
        // form a cycle and keep both alive.
        std::weak_ptr<StreamingDownloadDelegate> weak = weak_from_this();
        auto timer = std::make_unique<platform::DispatchTimer>(watchdogQueue(), window, window, [weak] {
            if (auto delegate = weak.lock()) delegate->checkForStall();
        });
        std::unique_lock lock(mutex_);
        // If the transfer has already finished, didComplete has made its pass over the watchdog,
        // and a timer stored now would be left running.
        if (!state_.finished) {
            timer->start();
            state_.watchdog = std::move(timer);
        } else {
            lock.unlock();
            timer->cancel();
        }
    }
}

void StreamingDownloadDelegate::cancel() {
    std::shared_ptr<platform::URLSessionDataTask> task;
    {
        std::lock_guard lock(mutex_);
        state_.cancelled = true;
        task = state_.task;
    }
    if (task) task->cancel();
}

// Compares the byte count with the one at the previous tick. With minStallBytes 1000, going from
// 5000 to 5600 is a stall, while reaching 6000 is enough. The stalled flag is set before the task
// is cancelled, so didComplete can tell this from other cancellations.
void StreamingDownloadDelegate::checkForStall() {
    std::shared_ptr<platform::URLSessionDataTask> task;
    {
        std::lock_guard lock(mutex_);
        if (state_.finished || state_.stalled || !state_.task) return;
        const auto current = state_.bytesWritten;
        const auto moved = current - state_.bytesAtWindowStart;
        state_.bytesAtWindowStart = current;
        if (moved >= minStallBytes_) return;
        state_.stalled = true;
        task = state_.task;
    }
    logger().warning("Download of " + path_ + " stalled (<" + std::to_string(minStallBytes_) + " bytes in " +
                     wholeSeconds(stallWindow_) + "s); cancelling for retry.");
    task->cancel();
}

platform::ResponseDisposition StreamingDownloadDelegate::didReceiveResponse(platform::URLSessionDataTask&,
                                                                            const platform::HTTPURLResponse& response) {
    // Runs before the file is opened and outside the lock. For other than 2xx no file is opened,
    // so didReceiveData drops the body and the partial file stays as it was.
    if (onResponse_) onResponse_(response);
    if (response.statusCode < 200 || response.statusCode > 299) return platform::ResponseDisposition::allow;

    const bool append = response.statusCode == 206;
    // A 206 carries just the remainder and is appended; any other 2xx carries the whole file, so
    // old bytes must be cut off first.
    const int handle = ::open(destination_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (handle < 0) {
        std::lock_guard lock(mutex_);
        state_.writeError = fileError(destination_, errno, "Could not open the partial file");
        return platform::ResponseDisposition::cancel;
    }
    // Counting starts at the bytes already on disk, so progress and the size check refer to the
    // whole file, not to this transfer.
    const std::int64_t start = append ? resumeOffset_ : 0;
    std::lock_guard lock(mutex_);
    state_.handle = handle;
    state_.bytesWritten = start;
    state_.expectedTotal = expectedTotalSize(response, start);
    return platform::ResponseDisposition::allow;
}

void StreamingDownloadDelegate::didReceiveData(platform::URLSessionDataTask&, const char* data, std::size_t size) {
    std::optional<std::pair<std::int64_t, std::int64_t>> progress;
    std::shared_ptr<platform::URLSessionDataTask> failedTask;
    {
        std::lock_guard lock(mutex_);
        if (state_.handle < 0 || state_.writeError) return;
        try {
            // The check comes before the write: with a stated size of 1000 and 900 bytes on disk,
            // a chunk of 200 is refused whole. The published size takes precedence over the one
            // derived from the response.
            platform::checkWithinStatedSize(state_.bytesWritten + static_cast<std::int64_t>(size),
                                            statedSize_ >= 1 ? statedSize_ : state_.expectedTotal, path_);
        } catch (const platform::URLError&) {
            // Nothing of this piece is written; the transfer ends below.
            state_.writeError = asDomainError(std::current_exception());
        }
        std::size_t written = state_.writeError ? size : 0;
        // write may take fewer bytes than offered or be interrupted by a signal, so the loop goes
        // on from where it got to.
        while (written < size) {
            const auto result = ::write(state_.handle, data + written, size - written);
            if (result < 0) {
                if (errno == EINTR) continue;
                state_.writeError = fileError(destination_, errno, "Could not write the partial file");
                break;
            }
            written += static_cast<std::size_t>(result);
        }
        if (state_.writeError) {
            state_.cancelled = true;
            failedTask = state_.task;
        } else {
            state_.bytesWritten += static_cast<std::int64_t>(size);
            progress.emplace(state_.bytesWritten, state_.expectedTotal);
        }
    }
    // Both calls are made after the lock is released: a progress handler that leads to cancel()
    // would otherwise block on the same mutex.
    if (progress && onProgress_) onProgress_(progress->first, progress->second);
    if (failedTask) failedTask->cancel();
}

void StreamingDownloadDelegate::didComplete(platform::URLSessionDataTask& task, std::exception_ptr error) {
    const auto response = task.response();
    std::unique_ptr<platform::DispatchTimer> watchdog;
    std::shared_ptr<std::promise<platform::HTTPURLResponse>> continuation;
    std::exception_ptr writeError;
    bool stalled = false;
    {
        std::lock_guard lock(mutex_);
        watchdog = std::move(state_.watchdog);
        if (!state_.finished && state_.continuation) {
            state_.finished = true;
            continuation = std::move(state_.continuation);
            state_.task.reset();
            // The file is closed before the promise is answered, so it is no longer open here when
            // the caller goes on to check and rename it.
            if (state_.handle >= 0) ::close(state_.handle);
            state_.handle = -1;
            writeError = state_.writeError;
            stalled = state_.stalled;
        }
    }
    // The timer's cancel waits for a tick in progress, which takes the lock: never under it.
    if (watchdog) watchdog->cancel();
    if (!continuation) return;
    // The order matters: a stall or a write error ends the task by cancelling it, so error may
    // merely report that cancellation. The recorded cause is therefore looked at first.
    if (stalled) {
        continuation->set_exception(std::make_exception_ptr(DownloadError::stalled(path_, stallWindow_)));
    } else if (writeError) {
        continuation->set_exception(writeError);
    } else if (error) {
        continuation->set_exception(asDomainError(error));
    } else if (response) {
        continuation->set_value(*response);
    } else {
        continuation->set_exception(std::make_exception_ptr(DownloadError::invalidResponse()));
    }
}

platform::HTTPURLResponse streamDownload(const platform::URLRequest& request, const fs::path& to,
                                         std::int64_t resumeOffset, const std::string& path,
                                         std::int64_t minStallBytes, double stallWindow,
                                         const platform::URLSessionConfiguration& configuration,
                                         ByteProgressHandler onProgress, ResponseHandler onResponse,
                                         const platform::CancellationToken& token, std::int64_t statedSize) {
    // Cancelled before the transfer starts: no request at all.
    token.checkCancellation();
    auto delegate = std::make_shared<StreamingDownloadDelegate>(to, resumeOffset, path, minStallBytes, stallWindow,
                                                                std::move(onProgress), std::move(onResponse), statedSize);
    auto session = platform::URLSession::create(configuration, delegate);
    auto continuation = std::make_shared<std::promise<platform::HTTPURLResponse>>();
    auto result = continuation->get_future();
    {
        auto registration = token.onCancel([delegate] { delegate->cancel(); });
        auto task = session->dataTask(request);
        // The promise and task must be in place before resume, since didComplete can answer only a
        // continuation that start has stored.
        delegate->start(continuation, task);
        task->resume();
        result.wait();
    }
    // Comes before get(), which throws when the transfer failed, so the session is wound up in
    // either case.
    session->finishTasksAndInvalidate();
    return result.get();
}

} // namespace halvenmoor
