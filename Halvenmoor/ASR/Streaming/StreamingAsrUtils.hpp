#pragma once
// Small helpers shared by the streaming recognizers: buffering converted audio, clearing the
// per-stream state, decoding the padded rest of a stream, token text, and delivering callbacks
// in order outside the recognizer's locks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace platform {
class PCMBuffer;
}

namespace halvenmoor {

class AudioConverter;
class Tokenizer;

struct StreamingAsrUtils {
    /// Converts `buffer` to the converter's target format and appends the samples to `audioBuffer`;
    /// a conversion error is thrown and nothing is appended.
    static void appendAudio(const platform::PCMBuffer& buffer, const AudioConverter& converter,
                            std::vector<float>& audioBuffer);

    static void resetSharedState(std::vector<float>& audioBuffer, std::vector<int>& accumulatedTokenIds,
                                 std::int64_t& processedChunks);

    /// False when `audioBuffer` is empty. Otherwise pads it with zeros up to `chunkSamples`, hands
    /// its first `chunkSamples` samples to `processChunk`, empties it and returns true. An error of
    /// `processChunk` is thrown and leaves the buffer as padded.
    static bool processRemainingAudio(std::vector<float>& audioBuffer, std::size_t chunkSamples,
                                      const std::function<void(std::span<const float>)>& processChunk);

    /// The tokenizer's text for the ids.
    static std::string decodeTokens(const std::vector<int>& ids, const Tokenizer& tokenizer);
};

/// Runs notifications (callbacks a recognizer produced while it worked) in the order they were
/// posted, never under the caller's locks, and never re-entrantly: a notification posted while
/// another is being delivered (from a callback that calls back into its recognizer, or from
/// another thread) is delivered by the thread already delivering, right after the current one.
/// `post` therefore returns only once the queue is empty or another thread has taken it over.
class OrderedNotifier {
public:
    using Notifications = std::vector<std::function<void()>>;

    void post(std::function<void()> notification);
    void post(Notifications notifications);
    /// Runs `work` holding `mutex`, then posts the notifications it collected once `mutex` is
    /// released; also when `work` throws, before its error passes on.
    void runLocked(std::mutex& mutex, const std::function<void(Notifications&)>& work);

private:
    void drain(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool delivering_ = false;
};

} // namespace halvenmoor
