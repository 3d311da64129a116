#pragma once
// Audio arriving in pieces of any size, cut into fixed-length, possibly overlapping chunks with
// their stream times, handed to a bound consumer or read on demand.

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace halvenmoor {

enum class AudioStreamChunkingStrategy {
    /// Consecutive chunks start skipSize samples apart.
    useFixedSkip,
    /// A chunk is always the newest samples; older unread audio may be dropped.
    useMostRecent,
};

enum class AudioStreamStartupStrategy { startSilent, rampUpChunkSize, waitForFullChunk };

class AudioStreamError : public std::runtime_error {
public:
    enum class Kind { bufferTooSmall, invalidChunkSkip, invalidChunkDuration };
    static AudioStreamError bufferTooSmall();
    static AudioStreamError invalidChunkSkip();
    static AudioStreamError invalidChunkDuration();
    Kind kind() const { return kind_; }

private:
    AudioStreamError(Kind kind, const char* message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

class AudioStream {
public:
    /// Takes a chunk and its start time in stream seconds; may throw, and the throw reaches the writer.
    using Callback = std::function<void(const std::vector<float>& chunk, double chunkStartTime)>;
    struct Chunk {
        std::vector<float> chunk;
        double chunkStartTime = 0;
        bool operator==(const Chunk&) const = default;
    };

    /// `chunkSkip` defaults to `chunkDuration` (no overlap); `bufferCapacitySeconds` to
    /// chunkDuration + chunkSkip. Throws AudioStreamError.
    AudioStream(double chunkDuration, std::optional<double> chunkSkip = std::nullopt, double streamStartTime = 0,
                AudioStreamChunkingStrategy chunkingStrategy = AudioStreamChunkingStrategy::useFixedSkip,
                AudioStreamStartupStrategy startupStrategy = AudioStreamStartupStrategy::waitForFullChunk,
                double sampleRate = 16000, std::optional<double> bufferCapacitySeconds = std::nullopt);

    double sampleRate() const { return sampleRate_; }
    double chunkDuration() const { return chunkDuration_; }
    double chunkSkip() const { return chunkSkip_; }
    long chunkSize() const { return chunkSize_; }
    long skipSize() const { return skipSize_; }
    AudioStreamChunkingStrategy chunkingStrategy() const { return chunkingStrategy_; }
    double chunkOverlap() const { return chunkDuration_ - chunkSkip_; }
    long overlapSize() const { return chunkSize_ - skipSize_; }
    bool hasNewChunk() const;

    /// Replaces any consumer. Chunks are delivered on the writer's thread.
    void bind(Callback callback);
    /// Each chunk runs the consumer in a job of its own on the shared worker pool; the writer does
    /// not wait for it, and a failure of the consumer ends (and is logged by) that job alone.
    void bindAsync(Callback callback);
    void unbind();

    /// Samples already at sampleRate(). `atTime` is the stream time at which they end.
    void write(std::span<const float> samples, std::optional<double> atTime = std::nullopt);
    void write(const platform::PCMBuffer& buffer, std::optional<double> atTime = std::nullopt);
    void write(const platform::CaptureBuffer& sampleBuffer, std::optional<double> atTime = std::nullopt);

    std::optional<Chunk> readChunkIfAvailable();
    template <typename F> auto withChunkIfAvailable(F&& body) -> std::optional<decltype(body(std::vector<float>{}, 0.0))> {
        auto chunk = readChunkIfAvailable();
        if (!chunk) return std::nullopt;
        return body(chunk->chunk, chunk->chunkStartTime);
    }

private:
    struct Consumer {
        Callback callback;
        bool async = false;
    };

    long writeLimit() const;
    void dropOldest(long n);
    /// Returns how many of the last samples of an n-sample piece fit.
    long makeRoom(long n, long capacity, long limit);
    void append(const float* samples, long n);
    void appendLocked(std::span<const float> samples, std::optional<double> atTime);
    std::optional<Chunk> readChunkLocked();
    std::shared_ptr<const Consumer> consumer() const;
    void deliver();

    const double sampleRate_;
    const double chunkDuration_;
    const double chunkSkip_;
    const long chunkSize_;
    const long skipSize_;
    const AudioStreamChunkingStrategy chunkingStrategy_;
    long writeIndex_ = 0;
    std::shared_ptr<const Consumer> callback_;
    long temporaryChunkSize_ = 0;
    double bufferStartTime_ = 0;
    std::vector<float> buffer_;
    /// Guards every field above: shared steps for reads, barrier steps for changes.
    mutable platform::ConcurrentQueue queue_{"Halvenmoor.AudioStream.queue"};
    AudioConverter converter_;
};

} // namespace halvenmoor
