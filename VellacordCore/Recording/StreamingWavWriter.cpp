/*
 * Buffers 16-bit samples in a ring and appends them to a WAV file. Blocks and silence enter
 * through store, which copies them in behind the frames already buffered; flushLocked takes
 * everything out through the scratch buffer and writes it. flush is that step alone, checkpoint
 * adds the header and the fsync, and finish adds the close. The first failed write stays in
 * failure_ for good: from then on frames leave the ring without reaching the file, and
 * appendBlocking and finish throw.
 */
#include "VellacordCore/Recording/StreamingWavWriter.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VellacordCore/Recording/RecordingFailure.hpp"
#include "VellacordCore/Recording/WavFile.hpp"

namespace vellacord {

StreamingWavWriter::FileCalls StreamingWavWriter::FileCalls::system() {
    return FileCalls{[](int fd, const void* data, size_t size) { return ::write(fd, data, size); }};
}

StreamingWavWriter::StreamingWavWriter(std::filesystem::path url, std::int64_t sampleRate, double bufferSeconds,
                                       FileCalls calls)
    : url_(std::move(url)), sampleRate_(sampleRate), calls_(std::move(calls)) {
    const double frames = std::trunc(static_cast<double>(sampleRate) * bufferSeconds);
    // 16000 frames per second for 30 seconds give 480000; 100 per second for 4 seconds would give
    // 400 and is raised to 1024.
    capacity_ = std::max<std::int64_t>(static_cast<std::int64_t>(frames), 1024);

    // Recording names are unique only to the second: an existing file is never opened, let alone
    // emptied, and a link in its place is never followed.
    fd_ = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw RecordingFileError(RecordingFileError::Kind::fileWriteNoPermission, url_, errno);
    ::fchmod(fd_, 0600);

    ring_.assign(static_cast<size_t>(capacity_), 0);
    // As large as the ring, so one flush can take a full ring in a single copy.
    scratch_.assign(static_cast<size_t>(capacity_), 0);

    const auto header = WavFile::header(0, sampleRate_, 1);
    ssize_t count;
    do {
        count = calls_.write(fd_, header.data(), header.size());
    } while (count < 0 && errno == EINTR);
    if (count != static_cast<ssize_t>(header.size())) {
        // errno is read before close and unlink can overwrite it. A short write sets no errno, so
        // EIO is reported. The destructor does not run when a constructor throws, which is why the
        // descriptor is closed here.
        const int error = count < 0 ? errno : EIO;
        ::close(fd_);
        fd_ = -1;
        ::unlink(url_.c_str()); // made by this open, so nobody else's
        throw RecordingFileError(RecordingFileError::Kind::fileWriteUnknown, url_, error);
    }
}

StreamingWavWriter::~StreamingWavWriter() {
    // After finish, fd_ still holds the old number, which the system may have given to another
    // file; closed_ keeps it from being closed twice.
    if (fd_ >= 0 && !closed_) ::close(fd_);
}

std::int64_t StreamingWavWriter::acceptedFrames() const {
    std::lock_guard guard(lock_);
    return accepted_;
}

std::int64_t StreamingWavWriter::droppedFrames() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

std::int64_t StreamingWavWriter::writtenFrames() const {
    std::lock_guard guard(ioLock_);
    return written_;
}

std::optional<std::string> StreamingWavWriter::error() const { return failure(); }

std::optional<std::string> StreamingWavWriter::failure() const {
    std::lock_guard guard(ioLock_);
    return failure_;
}

template <class Fill>
bool StreamingWavWriter::store(std::int64_t count, Fill&& fill) {
    // All or nothing, and the caller must hold lock_. The block may wrap: with a capacity of 1024,
    // head_ 1000 and count_ 20, ten frames start at 1020, so four go to 1020 to 1023 and six to 0
    // to 5.
    if (capacity_ - count_ < count) return false;
    const std::int64_t start = (head_ + count_) % capacity_;
    const std::int64_t first = std::min(count, capacity_ - start);
    fill(ring_.data() + start, 0, first);
    fill(ring_.data(), first, count - first);
    count_ += count;
    accepted_ += count;
    return true;
}

bool StreamingWavWriter::push(std::span<const float> samples) {
    if (samples.empty()) return true;
    const auto count = static_cast<std::int64_t>(samples.size());
    std::lock_guard guard(lock_);
    const bool stored = store(count, [&](std::int16_t* to, std::int64_t from, std::int64_t n) {
        // `from` is the offset within the block, so the part after the wrap goes on where the
        // first one ended.
        for (std::int64_t i = 0; i < n; ++i) to[i] = WavFile::pcm16(samples[static_cast<size_t>(from + i)]);
    });
    if (!stored) dropped_ += count;
    return stored;
}

bool StreamingWavWriter::push(std::span<const std::int16_t> samples) {
    if (samples.empty()) return true;
    const auto count = static_cast<std::int64_t>(samples.size());
    std::lock_guard guard(lock_);
    const bool stored = store(count, [&](std::int16_t* to, std::int64_t from, std::int64_t n) {
        if (n > 0) std::memcpy(to, samples.data() + from, static_cast<size_t>(n) * sizeof(std::int16_t));
    });
    if (!stored) dropped_ += count;
    return stored;
}

namespace {
void fillSilence(std::int16_t* to, std::int64_t, std::int64_t n) {
    if (n > 0) std::memset(to, 0, static_cast<size_t>(n) * sizeof(std::int16_t));
}
} // namespace

std::int64_t StreamingWavWriter::pushSilence(std::int64_t frames) {
    if (frames <= 0) return 0;
    std::lock_guard guard(lock_);
    // Cut down to the free room first, so store cannot refuse it.
    const std::int64_t stored = std::min(capacity_ - count_, frames);
    store(stored, fillSilence);
    return stored;
}

bool StreamingWavWriter::place(std::span<const float> samples, std::optional<std::int64_t> position,
                               std::int64_t tolerance) {
    if (!position) return false;
    // With 5000 frames accepted and a tolerance of 4000, position 10000 is a gap of 5000 and is
    // filled; position 8000 is a gap of 3000 and the block simply follows at 5000. A negative gap
    // is appended as well. lock_ is not held here, because the calls below take it themselves.
    const std::int64_t gap = *position - acceptedFrames();
    // Silence that fitted only in part stays in the ring, so the next block's gap is measured from
    // the longer track.
    if (gap > tolerance && pushSilence(gap) < gap) return false;
    return push(samples);
}

void StreamingWavWriter::padBlocking(std::int64_t target) {
    for (;;) {
        std::int64_t free = 0;
        {
            std::lock_guard guard(lock_);
            if (target <= accepted_) return;
            free = capacity_ - count_;
            // With 100000 frames free and 250000 to add, this pass stores 100000, the next finds
            // no room and flushes, and the one after stores the remaining 150000.
            store(std::min(free, target - accepted_), fillSilence);
        }
        if (free == 0) {
            // Called outside the block above: flush takes ioLock_ and then lock_, so holding lock_
            // here would deadlock.
            flush();
            if (failure()) return;
        }
    }
}

void StreamingWavWriter::appendBlocking(std::span<const std::int16_t> samples) {
    // Half the ring, so a piece fits once a flush has emptied it, even when the whole input is
    // longer than the ring.
    const auto piece = std::max<std::int64_t>(capacity_ / 2, 1);
    size_t offset = 0;
    while (offset < samples.size()) {
        const auto size = static_cast<size_t>(std::min<std::int64_t>(piece, static_cast<std::int64_t>(samples.size() - offset)));
        const auto part = samples.subspan(offset, size);
        bool stored = push(part);
        // Tested even when the piece was stored: after a failure a flush discards frames, so a
        // successful push does not mean that they will reach the file.
        if (auto message = failure()) throw RecordingFailure::writeFailed(*message);
        if (!stored) {
            flush();
            stored = push(part);
            if (auto message = failure()) throw RecordingFailure::writeFailed(*message);
            // A closed writer's flush empties nothing: the ring would never make room.
            if (!stored) throw std::logic_error("appendBlocking on a finished writer");
        }
        offset += size;
    }
}

void StreamingWavWriter::flush() {
    std::lock_guard io(ioLock_);
    flushLocked();
}

void StreamingWavWriter::flushLocked() {
    if (closed_) return;
    std::int64_t frames = 0;
    {
        // lock_ covers only the copy into scratch_, so pushing threads do not wait for the write
        // below. scratch_ itself is guarded by ioLock_, which the caller holds.
        std::lock_guard guard(lock_);
        frames = count_;
        // The mirror of store: with a capacity of 1024, head_ 1000 and 100 frames, 24 come from
        // the end and 76 from the start, and head_ moves to 76.
        const std::int64_t first = std::min(frames, capacity_ - head_);
        std::copy_n(ring_.data() + head_, first, scratch_.data());
        std::copy_n(ring_.data(), frames - first, scratch_.data() + first);
        head_ = (head_ + frames) % capacity_;
        count_ = 0;
    }
    if (frames == 0 || failure_) return; // after a failure the frames are let go
    const auto* bytes = reinterpret_cast<const char*>(scratch_.data());
    const size_t total = static_cast<size_t>(frames) * sizeof(std::int16_t);
    size_t done = 0;
    while (done < total) {
        const ssize_t count = calls_.write(fd_, bytes + done, total - done);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) continue;
            const int error = count < 0 ? errno : EIO; // a write that makes no progress never will
            failure_ = "The recording could not be written to disk (" + std::string(std::strerror(error)) + ").";
            break;
        }
        done += static_cast<size_t>(count);
    }
    // Counts whole frames that reached the file, also after a failure: 1001 bytes are 500 frames.
    written_ += static_cast<std::int64_t>(done / sizeof(std::int16_t));
}

std::int64_t StreamingWavWriter::checkpoint() {
    std::lock_guard io(ioLock_);
    flushLocked();
    if (!closed_) {
        const auto header = WavFile::header(written_, sampleRate_, 1);
        // pwrite leaves the file position alone, so the next flush still appends after the audio.
        [[maybe_unused]] const ssize_t ignored = ::pwrite(fd_, header.data(), header.size(), 0);
        ::fsync(fd_);
    }
    return written_;
}

std::int64_t StreamingWavWriter::finish() {
    // checkpoint takes ioLock_ itself, so it must return before the lock is taken here. On a
    // closed writer it leaves the file alone and returns the same count.
    const std::int64_t frames = checkpoint();
    std::lock_guard io(ioLock_);
    if (!closed_) {
        closed_ = true;
        ::close(fd_);
    }
    if (failure_) throw RecordingFailure::writeFailed(*failure_);
    return frames;
}

} // namespace vellacord
