/*
 * Runs an HTTP transfer on a thread of its own and turns everything that happens to it into
 * published states. startDownload stops the previous transfer, makes a session and starts
 * performDownload, which opens the partial file, lets fetchToFile fill it and then moves it into
 * place. The recorded downloaded size links the attempts: it grows only after a block is written,
 * so a retry asks for what comes after it. The session pointer and the running task have a mutex
 * each, because cancel() and the destructor can reach them while the transfer thread works.
 */
#include "QuorbelCore/Hub/Downloader.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "QuorbelCore/Hub/HubApi.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace quorbel {
namespace {

/// Hands the session's completion callback to the downloader while it lives.
class DownloaderSessionDelegate : public platform::URLSessionDataDelegate {
public:
    // Holds the downloader weakly: the downloader keeps the session and the session is given this
    // delegate, so a strong pointer here could keep all three alive in a circle.
    explicit DownloaderSessionDelegate(std::weak_ptr<Downloader> downloader) : downloader_(std::move(downloader)) {}
    void didComplete(platform::URLSessionDataTask&, std::exception_ptr error) override {
        if (auto downloader = downloader_.lock()) downloader->didCompleteWithError(error);
    }

private:
    std::weak_ptr<Downloader> downloader_;
};

// Writes the block to its end, since write() may take fewer bytes than asked: of 10 MiB it may
// take 4, and the next pass offers the other 6. An EINTR passes over nothing and tries again.
// Other errors become a FileError, which fetchToFile does not retry.
void writeWholeBlock(int file, std::string_view block, const std::filesystem::path& path) {
    while (!block.empty()) {
        const ssize_t written = ::write(file, block.data(), block.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw platform::FileError(path, errno, "write to");
        }
        block.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Asks for everything from a byte offset to the end. Offsets count from zero, so a partial file of
// 1000 bytes gives "bytes=1000-", its first missing byte.
std::string openByteRange(std::int64_t from) { return "bytes=" + std::to_string(from) + "-"; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Resume state

std::optional<std::int64_t> DownloadResumeState::expectedSize() const {
    // Returns a copy made under the lock, because the transfer thread may change the sizes while
    // another thread reads them.
    std::lock_guard lock(mutex_);
    return expectedSize_;
}

void DownloadResumeState::setExpectedSize(std::optional<std::int64_t> size) {
    std::lock_guard lock(mutex_);
    expectedSize_ = size;
}

std::int64_t DownloadResumeState::downloadedSize() const {
    std::lock_guard lock(mutex_);
    return downloadedSize_;
}

void DownloadResumeState::setDownloadedSize(std::int64_t size) {
    std::lock_guard lock(mutex_);
    downloadedSize_ = size;
}

// Adds in one locked step; reading and then setting through the two methods above could lose a
// change made in between.
void DownloadResumeState::addDownloadedBytes(std::int64_t count) {
    std::lock_guard lock(mutex_);
    downloadedSize_ += count;
}

// ---------------------------------------------------------------------------------------------
// States and errors

Downloader::DownloadState Downloader::DownloadState::downloading(double fraction, std::optional<double> speed) {
    DownloadState state;
    state.kind = Kind::downloading;
    state.fraction = fraction;
    state.speed = speed;
    return state;
}

Downloader::DownloadState Downloader::DownloadState::completed(std::filesystem::path url) {
    DownloadState state;
    state.kind = Kind::completed;
    state.url = std::move(url);
    return state;
}

// Exception pointers compare by identity, so two failed states are equal only when they carry the
// same exception object, not merely the same kind of error.
Downloader::DownloadState Downloader::DownloadState::failed(std::exception_ptr error) {
    DownloadState state;
    state.kind = Kind::failed;
    state.error = std::move(error);
    return state;
}

Downloader::DownloadState Downloader::DownloadState::notStarted() { return DownloadState{}; }

Downloader::DownloadError Downloader::DownloadError::invalidDownloadLocation() {
    return DownloadError(Kind::invalidDownloadLocation, "The download location is not valid.");
}

Downloader::DownloadError Downloader::DownloadError::unexpectedError() {
    return DownloadError(Kind::unexpectedError, "The download failed unexpectedly.");
}

Downloader::DownloadError Downloader::DownloadError::tempFileNotFound() {
    return DownloadError(Kind::tempFileNotFound, "The downloaded temporary file was not found.");
}

// ---------------------------------------------------------------------------------------------
// The downloader

struct Downloader::Transfer {
    // The thread is given only the token of this source. It must be joined or detached before the
    // Transfer is destroyed, which stopTransfer sees to.
    platform::CancellationSource source;
    std::thread thread;
};

// The broadcaster calls the lambda for subscribers that arrive before anything was published, so
// they start with notStarted.
Downloader::Downloader(std::filesystem::path destination, std::filesystem::path incompleteDestination, bool inBackground)
    : destination_(std::move(destination)), incompleteDestination_(std::move(incompleteDestination)),
      broadcaster_(Broadcaster<DownloadState>::create([] { return std::optional(DownloadState::notStarted()); })) {
    if (inBackground) {
        sessionConfig_ = platform::URLSessionConfiguration::background(backgroundSessionIdentifier);
        sessionConfig_.isDiscretionary = false;
        sessionConfig_.sessionSendsLaunchEvents = true;
    }
}

std::shared_ptr<Downloader> Downloader::create(std::filesystem::path destination,
                                               std::filesystem::path incompleteDestination, bool inBackground) {
    // The constructor is private, so std::make_shared cannot call it. Shared ownership is
    // required: makeSession and startDownload take weak and shared pointers to this object.
    return std::shared_ptr<Downloader>(new Downloader(std::move(destination), std::move(incompleteDestination), inBackground));
}

Downloader::~Downloader() { stopTransfer(); }

std::shared_ptr<platform::URLSession> Downloader::makeSession() {
    return platform::URLSession::create(sessionConfig_, std::make_shared<DownloaderSessionDelegate>(weak_from_this()));
}

// Hands out a shared pointer, so a caller's session stays alive even when a retry replaces
// session_ meanwhile.
std::shared_ptr<platform::URLSession> Downloader::currentSession() const {
    std::lock_guard lock(sessionMutex_);
    return session_;
}

void Downloader::stopTransfer() {
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(taskMutex_);
        // Taking the task out leaves task_ null, so of several callers only one cancels and joins
        // it. The join below happens without the lock, so nobody else waits on the mutex for the
        // transfer to end.
        transfer = std::move(task_);
    }
    if (!transfer) return;
    transfer->source.cancel();
    if (!transfer->thread.joinable()) return;
    // The transfer holds the downloader; when it lets go last, this runs on its own thread.
    if (transfer->thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself, and destroying a joinable std::thread ends the program, so
        // detaching is what remains.
        transfer->thread.detach();
    } else {
        transfer->thread.join();
    }
}

std::unique_ptr<Downloader::StateStream> Downloader::subscribe() { return broadcaster_->subscribe(); }

std::unique_ptr<Downloader::StateStream> Downloader::startDownload(const std::string& url,
                                                                   const std::optional<std::string>& authToken,
                                                                   std::optional<std::int64_t> expectedSize,
                                                                   double timeout, int numRetries) {
    // The old transfer must have ended before the sizes and session are replaced, or two threads
    // would write to the same partial file.
    stopTransfer();
    downloadResumeState_.setExpectedSize(expectedSize);
    auto session = makeSession();
    {
        std::lock_guard lock(sessionMutex_);
        session_ = session;
    }
    const std::int64_t resumeSize = incompleteFileSize(incompleteDestination_);

    // A transfer of the same address that the session still runs is taken over.
    bool takenOver = false;
    for (const auto& existing : session->allTasks()) {
        // The first task with this address decides; the break after the switch ends the search. A
        // task that is neither running nor suspended is cancelled and a new transfer starts.
        if (existing->originalRequest().url != url) continue;
        switch (existing->state()) {
        case platform::URLSessionDataTask::State::running: takenOver = true; break;
        case platform::URLSessionDataTask::State::suspended:
            existing->resume();
            takenOver = true;
            break;
        default: existing->cancel(); break;
        }
        break;
    }
    // For a task taken over no thread is started here, and its states arrive through the session
    // callbacks further down.
    if (!takenOver) {
        // The first state goes out before the caller subscribes, so a restart's subscriber never
        // sees how the previous attempt ended.
        downloadResumeState_.setDownloadedSize(resumeSize);
        // Both sizes must be positive, which also keeps the division from a zero: 5 MiB held of 20
        // MiB starts at 0.25.
        if (resumeSize >= 1 && expectedSize && *expectedSize > 0) {
            broadcaster_->broadcast(
                DownloadState::downloading(static_cast<double>(resumeSize) / static_cast<double>(*expectedSize)));
        } else {
            broadcaster_->broadcast(DownloadState::downloading(0));
        }
        auto transfer = std::make_shared<Transfer>();
        const auto cancellation = transfer->source.token();
        // The captured shared pointer keeps the downloader alive until performDownload returns.
        transfer->thread = std::thread([self = shared_from_this(), url, authToken, resumeSize, timeout, numRetries,
                                        cancellation] {
            self->performDownload(url, authToken, resumeSize, timeout, numRetries, cancellation);
        });
        std::lock_guard lock(taskMutex_);
        task_ = std::move(transfer);
    }
    // The stream begins with the latest state, which may already be a later one than the state
    // sent above if the thread was quick.
    return broadcaster_->subscribe();
}

void Downloader::performDownload(const std::string& url, const std::optional<std::string>& authToken,
                                 std::int64_t resumeSize, double timeout, int numRetries,
                                 const platform::CancellationToken& cancellation) {
    platform::URLRequest request(url);
    if (authToken) {
        // A token that gives no header value leaves the request without authorization; it does not
        // stop the transfer.
        if (const auto header = bearerAuthorization(*authToken)) request.setValue(*header, "Authorization");
    }
    if (resumeSize >= 1) request.setValue(openByteRange(resumeSize), "Range");
    request.timeoutInterval = timeout;

    int file = -1;
    try {
        // Without O_CREAT a missing partial file is an error, and without O_TRUNC the bytes of an
        // earlier run survive.
        file = ::open(incompleteDestination_.c_str(), O_WRONLY | O_CLOEXEC);
        if (file < 0) throw platform::FileError(incompleteDestination_, errno, "open");
        // A fresh descriptor starts at offset 0, so without this seek the resumed bytes would
        // overwrite the start of the file.
        if (resumeSize >= 1 && ::lseek(file, 0, SEEK_END) < 0) throw platform::FileError(incompleteDestination_, errno, "seek in");
        fetchToFile(request, file, numRetries, cancellation);
        // A cancellation that came after the last byte still keeps the file from being moved into
        // place.
        cancellation.checkCancellation();
        moveDownloadedFile(incompleteDestination_, destination_);
        broadcaster_->broadcast(DownloadState::completed(destination_));
        ::close(file);
    } catch (...) {
        // Everything is caught, because an exception that left the thread's function would end the
        // program. The file is negative when opening it was what failed.
        if (file >= 0) ::close(file);
        broadcaster_->broadcast(DownloadState::failed(std::current_exception()));
    }
}

void Downloader::fetchToFile(const platform::URLRequest& request, int file, int numRetries,
                             const platform::CancellationToken& cancellation) {
    for (;;) {
        const auto session = currentSession();
        if (!session) throw DownloadError::unexpectedError();
        platform::URLRequest attempt = request;
        // After a retry the recorded size replaces the offset the request was built with: a run
        // that resumed at 5 MiB and wrote one block of 10 MiB now asks from byte 15728640.
        if (const auto already = downloadResumeState_.downloadedSize(); already > 0)
            attempt.setValue(openByteRange(already), "Range");

        auto [stream, response] = session->bytes(attempt, cancellation);
        const int status = response.statusCode;
        if (status == 416) {
            // The partial file does not fit the file on the server: the next attempt starts clean.
            std::error_code ignored;
            std::filesystem::remove(incompleteDestination_, ignored);
            downloadResumeState_.setDownloadedSize(0);
        }
        // Other statuses, a 416 included, end the transfer without a retry: this error is thrown
        // outside the try block and is not a URLError.
        if (status < 200 || status > 299) throw DownloadError::unexpectedError();
        if (status == 200 && attempt.value("Range")) {
            // The server sent the whole file: it replaces what the partial file held.
            if (::ftruncate(file, 0) != 0 || ::lseek(file, 0, SEEK_SET) < 0)
                throw platform::FileError(incompleteDestination_, errno, "truncate");
            downloadResumeState_.setDownloadedSize(0);
        }

        const auto expected = downloadResumeState_.expectedSize();
        std::string buffer;
        buffer.reserve(static_cast<std::size_t>(chunkSize));
        auto lastReportTime = std::chrono::steady_clock::now();
        // Starts at the resumed size, so bytes from an earlier run do not count towards the speed.
        std::int64_t lastReportSize = downloadResumeState_.downloadedSize();
        std::int64_t currentSize = lastReportSize;
        // Counts the bytes only after the write succeeded, so the recorded size never includes
        // bytes that are merely buffered.
        const auto writeBuffer = [&] {
            writeWholeBlock(file, buffer, incompleteDestination_);
            const auto written = static_cast<std::int64_t>(buffer.size());
            downloadResumeState_.addDownloadedBytes(written);
            currentSize += written;
            buffer.clear();
        };
        try {
            std::string piece;
            while (stream->next(piece)) {
                // Checked before a byte of the piece is kept: a server that sends more than it
                // stated never fills the disk.
                if (expected)
                    platform::checkWithinStatedSize(currentSize + static_cast<std::int64_t>(buffer.size() + piece.size()),
                                                    *expected, request.url);
                std::string_view rest(piece);
                while (!rest.empty()) {
                    // At least 1, since a full buffer is written and cleared at once, so every
                    // pass makes progress. With 9 MiB buffered, a piece of 3 MiB gives 1 MiB to
                    // fill the block and leaves 2 MiB for the next.
                    const auto room = static_cast<std::size_t>(chunkSize) - buffer.size();
                    const auto taken = std::min(room, rest.size());
                    buffer.append(rest.substr(0, taken));
                    rest.remove_prefix(taken);
                    if (buffer.size() < static_cast<std::size_t>(chunkSize)) continue;
                    writeBuffer();
                    // Without an expected size there is no fraction to give, so no progress is
                    // published between the first state and the outcome.
                    if (expected) {
                        const auto now = std::chrono::steady_clock::now();
                        const double elapsed = std::chrono::duration<double>(now - lastReportTime).count();
                        std::optional<double> speed;
                        // Covers the time since the last report only. Resumed at 30 MiB of 100, a
                        // first block after 2 seconds gives 5 MiB per second and the fraction 0.4.
                        if (elapsed > 0) speed = static_cast<double>(currentSize - lastReportSize) / elapsed;
                        const double fraction =
                            *expected == 0 ? 0 : static_cast<double>(currentSize) / static_cast<double>(*expected);
                        broadcaster_->broadcast(DownloadState::downloading(fraction, speed));
                        lastReportTime = now;
                        lastReportSize = currentSize;
                    }
                    // Consecutive failures count, not all of them.
                    numRetries = 5;
                }
            }
            // The last block is usually shorter than chunkSize and is written without a progress
            // state.
            if (!buffer.empty()) writeBuffer();
            // Measures the file itself, not the counters, so a body that ended early is noticed.
            // The mismatch error is not retried and leaves the partial file in place.
            const off_t length = ::lseek(file, 0, SEEK_END);
            if (length < 0) throw platform::FileError(incompleteDestination_, errno, "seek in");
            if (expected && *expected != static_cast<std::int64_t>(length)) throw DownloadError::unexpectedError();
            return;
        } catch (const platform::URLError& error) {
            if (error.code() == platform::URLError::dataLengthExceedsMaximum) {
                // A server that answered so is not asked again, and what it sent is not kept.
                std::error_code ignored;
                std::filesystem::remove(incompleteDestination_, ignored);
                downloadResumeState_.setDownloadedSize(0);
                throw;
            }
            // Each retry uses one from the budget, and a full block sets it back to 5, whatever
            // the caller passed. Starting from 5, the sixth failure with no full block in between
            // is passed on.
            if (numRetries <= 0) throw;
            // What was received but not written is dropped: the retry resumes from the file.
            platform::sleepFor(retryDelay_, cancellation);
            // The next pass of the loop fetches this session through currentSession(), and so does
            // a later cancel().
            auto fresh = makeSession();
            {
                std::lock_guard lock(sessionMutex_);
                session_ = std::move(fresh);
            }
            numRetries -= 1;
        }
    }
}

// The token is cancelled before the session, so a transfer that fails because its session ended
// finds the cancellation already requested when it comes to the retry wait. The lock is released
// first because stopTransfer takes the same mutex. Publishing after the join puts the cancelled
// state behind whatever the transfer thread sent last.
void Downloader::cancel() {
    {
        std::lock_guard lock(taskMutex_);
        if (task_) task_->source.cancel();
    }
    if (const auto session = currentSession()) session->invalidateAndCancel();
    stopTransfer();
    broadcaster_->broadcast(DownloadState::failed(std::make_exception_ptr(platform::URLError(platform::URLError::cancelled, ""))));
}

void Downloader::didWriteData(std::int64_t, std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) {
    broadcaster_->broadcast(DownloadState::downloading(static_cast<double>(totalBytesWritten) /
                                                       static_cast<double>(totalBytesExpectedToWrite)));
}

void Downloader::didFinishDownloadingTo(const std::filesystem::path& location) {
    try {
        moveDownloadedFile(location, destination_);
        broadcaster_->broadcast(DownloadState::completed(destination_));
    } catch (...) {
        broadcaster_->broadcast(DownloadState::failed(std::current_exception()));
    }
}

void Downloader::didCompleteWithError(std::exception_ptr error) {
    // An end without an error publishes nothing here; the completed state comes from whoever moved
    // the file into place.
    if (error) broadcaster_->broadcast(DownloadState::failed(std::move(error)));
}

void Downloader::moveDownloadedFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    // The old target goes first, and its folder must exist before the rename. The rename does not
    // copy, so source and target have to be on the same file system.
    if (std::filesystem::exists(target)) std::filesystem::remove(target);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::filesystem::rename(source, target);
}

std::int64_t Downloader::incompleteFileSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // On failure file_size returns the largest unsigned value, so the error code is looked at
    // before the size is used.
    return error ? 0 : static_cast<std::int64_t>(size);
}

} // namespace quorbel
