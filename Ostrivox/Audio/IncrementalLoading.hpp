#pragma once
// Reading a long audio file piece by piece: sections are converted to 16 kHz mono, cut at
// pauses into chunks of at most one model window, and handed to the consumer one by one while
// reading goes on. At most `maxBufferedChunks` handed-out chunks may be unfinished: the reader
// waits for a free slot before handing out another. Either end may stop the stream.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Ostrivox/Audio/AudioInputOptions.hpp"
#include "Ostrivox/Audio/VoiceActivityDetector.hpp"
#include "Ostrivox/Models/DecodingResult.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace ostrivox {

struct IncrementalFileChunk {
    /// `seekOffsetIndex` counts 16 kHz samples from the start of the file.
    AudioChunk audioChunk;
    /// Call once when finished with the chunk: it frees the chunk's slot. Any thread; extra calls
    /// do nothing.
    std::function<void()> completionSignal;
};

/// Counts handed-out chunks that are not finished; the reader waits while the limit is reached.
class IncrementalLoadController {
public:
    explicit IncrementalLoadController(std::int64_t maxBufferedChunks) : maxBufferedChunks_(maxBufferedChunks) {}

    /// Returns when one more chunk may be handed out (and counts it), or at once without counting
    /// once the controller is shut down.
    void requestChunkSlot();
    /// Gives a slot back (never below 0) and wakes the waiting reader when there is room.
    void freeChunkSlot();
    /// Ends all waiting, now and later.
    void shutDown();

    std::int64_t activeChunks() const;
    bool isTerminated() const;

private:
    const std::int64_t maxBufferedChunks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t activeChunks_ = 0;
    bool isTerminated_ = false;
};

/// The consumer's end of an incremental chunk stream. Destroying it (or `cancel()`) stops the
/// reader, releases it if it waits for a slot, and waits until it has closed the file.
class IncrementalChunkStream {
public:
    ~IncrementalChunkStream();
    IncrementalChunkStream(const IncrementalChunkStream&) = delete;
    IncrementalChunkStream& operator=(const IncrementalChunkStream&) = delete;

    /// The next chunk; none once the stream has ended. Blocks while the reader works; rethrows the
    /// reader's error (after the chunks handed out before it).
    std::optional<IncrementalFileChunk> next();
    /// Stops the stream from the consumer's side; `next()` then gives none.
    void cancel();
    /// Chunks handed out (or ready to be) whose completion has not been signalled.
    std::int64_t chunksInUse() const;

    struct State;
    explicit IncrementalChunkStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

} // namespace ostrivox
