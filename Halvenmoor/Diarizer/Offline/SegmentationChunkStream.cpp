/*
 * One mutex guards the queue, both end flags and the stored error, and one condition variable
 * wakes a waiting reader. The calls yield, finish and terminate change state under the lock and
 * notify after releasing it. Ending through finish keeps what is queued, while terminate discards
 * it.
 */
#include "Halvenmoor/Diarizer/Offline/SegmentationChunkStream.hpp"

#include <algorithm>
#include <utility>

namespace halvenmoor {

SegmentationChunkStream::YieldResult SegmentationChunkStream::yield(SegmentationChunk chunk) {
    {
        std::lock_guard lock(mutex_);
        // Termination is tested first, so a stream that was both finished and terminated reports
        // terminated.
        if (terminated_) return YieldResult::terminated;
        if (finished_) return YieldResult::dropped;
        buffer_.push_back(std::move(chunk));
        peak_ = std::max(peak_, buffer_.size());
    }
    changed_.notify_all();
    return YieldResult::enqueued;
}

void SegmentationChunkStream::finish() { finish(nullptr); }

void SegmentationChunkStream::finish(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        if (finished_ || terminated_) return;
        finished_ = true;
        error_ = std::move(error);
    }
    changed_.notify_all();
}

std::optional<SegmentationChunk> SegmentationChunkStream::next(const platform::CancellationToken& token) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, token.stopToken(), [this] { return !buffer_.empty() || finished_ || terminated_; });
    // A stop request can end the wait with nothing queued and no flag set; without this check that
    // would read as a normal end. It comes before the queue is looked at, so a cancelled read
    // leaves queued windows in place.
    token.checkCancellation();
    if (!buffer_.empty()) {
        SegmentationChunk chunk = std::move(buffer_.front());
        buffer_.pop_front();
        return chunk;
    }
    if (error_) {
        // The error is handed out once; afterwards the stream reads as ended.
        auto error = std::exchange(error_, nullptr);
        std::rethrow_exception(error);
    }
    return std::nullopt;
}

void SegmentationChunkStream::terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
        buffer_.clear();
        error_ = nullptr;
    }
    changed_.notify_all();
}

bool SegmentationChunkStream::isTerminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}

std::size_t SegmentationChunkStream::bufferedCount() const {
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

std::size_t SegmentationChunkStream::peakBufferedCount() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

} // namespace halvenmoor
