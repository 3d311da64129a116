#pragma once
// The hand-over between the two preparation workers: an unbounded queue of decoded segmentation
// windows with one producer and one consumer. The producer never waits; it ends the stream
// normally or with an error. The consumer waits for the next window, sees the producer's error
// once the windows before it are read, and terminates the stream when it stops reading, after
// which the producer is told so and nothing more is kept.

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationTypes.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace halvenmoor {

class SegmentationChunkStream {
public:
    enum class YieldResult {
        /// Queued for the consumer.
        enqueued,
        /// Dropped: the stream was already finished by its producer.
        dropped,
        /// Dropped: the consumer has terminated the stream.
        terminated,
    };

    SegmentationChunkStream() = default;
    SegmentationChunkStream(const SegmentationChunkStream&) = delete;
    SegmentationChunkStream& operator=(const SegmentationChunkStream&) = delete;

    // Producer side.
    YieldResult yield(SegmentationChunk chunk);
    /// Ends the stream after the queued windows; later calls of either finish are ignored.
    void finish();
    /// Ends the stream with `error`, which the consumer receives after the queued windows.
    void finish(std::exception_ptr error);

    // Consumer side.
    /// The next window, waiting for it; none once the stream has ended normally. Rethrows the
    /// producer's error at its place; throws platform::CancellationError when `token` is
    /// cancelled while waiting or before.
    std::optional<SegmentationChunk> next(const platform::CancellationToken& token = {});
    /// The consumer stops reading: queued windows are dropped, later yields report `terminated`.
    void terminate();

    bool isTerminated() const;
    /// Windows queued now, and the most ever queued at once.
    std::size_t bufferedCount() const;
    std::size_t peakBufferedCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<SegmentationChunk> buffer_;
    bool finished_ = false;
    bool terminated_ = false;
    std::exception_ptr error_;
    std::size_t peak_ = 0;
};

} // namespace halvenmoor
