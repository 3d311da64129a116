#pragma once
// The LS-EEND feature front end: audio of any length and rate in, the model's padded feature
// chunks out. Audio is resampled to the model's rate, cut into overlapping audio chunks, turned
// into log10-mel frames with a running mean removed, and cut into feature chunks with context on
// both sides; each chunk fills the model's reusable input together with its decoder mask and the
// number of warm-up frames to drop. The end of a stream is padded with silence so that the
// model's delayed outputs come out, and the whole streaming state can be saved and restored.

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Halvenmoor/Diarizer/LSEEND/LSEENDModel.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace halvenmoor {

/// A float FIFO that hands out fixed chunks with left and right context; consecutive chunks
/// overlap by the context. Lengths count frames of `stride` floats.
struct StreamingChunkQueue {
    StreamingChunkQueue(std::int64_t chunkLength, std::int64_t leftContextLength, std::int64_t rightContextLength,
                        std::int64_t stride);

    std::int64_t stride;
    std::int64_t contextFloats;
    std::int64_t chunkFloats;
    std::int64_t paddedChunkFloats;
    std::int64_t leftContextFloats;
    /// Read position: floats before it are consumed.
    std::int64_t head = 0;
    std::vector<float> buffer;

    std::int64_t unreadFloats() const { return static_cast<std::int64_t>(buffer.size()) - head; }
    std::int64_t readyChunks() const;
    bool hasChunk() const { return unreadFloats() >= paddedChunkFloats; }
    bool isEmpty() const { return buffer.empty(); }

    /// Appends; the consumed prefix is dropped only when the buffer would otherwise grow.
    void append(std::span<const float> values);
    /// The next padded chunk (valid until the next append), moving on by one chunk.
    std::optional<std::span<const float>> popNextChunk();
    /// Every whole chunk at once with its context, moving on past all of them.
    std::optional<std::span<const float>> popAllChunks();
    /// Empty again but for the left-context zeros.
    void reset();

    bool operator==(const StreamingChunkQueue&) const = default;
};

class LSEENDFeatureProvider {
public:
    /// Everything needed to return to a point of the stream, the model state included.
    struct Snapshot {
        LSEENDState state;
        StreamingChunkQueue melQueue;
        StreamingChunkQueue audioQueue;
        std::vector<float> cmnMean;
        std::int64_t cmnCount;
        std::int64_t decoderMaskEnd;
    };

    /// Throws what making the model input throws.
    explicit LSEENDFeatureProvider(const LSEENDMetadata& metadata, std::optional<Snapshot> restoringFrom = std::nullopt);
    LSEENDFeatureProvider(const LSEENDFeatureProvider&) = delete;
    LSEENDFeatureProvider& operator=(const LSEENDFeatureProvider&) = delete;

    /// Queues samples; with a source rate other than the model's they are resampled first.
    /// With eager preprocessing they become mel frames at once. Throws resampling errors.
    void enqueueAudio(std::span<const float> samples, std::optional<double> withSampleRate, bool eagerPreprocessing);
    /// Reads and converts a whole file, queues it and computes its mel frames. Returns the number
    /// of samples queued. Throws the converter's errors, with nothing queued.
    std::int64_t enqueueAudioFile(const std::filesystem::path& url);
    /// Appends the silence that lets every real frame come out, up to a whole audio chunk.
    void drainRightContextWithSilence(bool flush);
    /// The model input filled with the next chunk (the same object every time), or null when no
    /// whole chunk is ready. Throws LSEENDError (invalidInputSize).
    std::shared_ptr<LSEENDInput> emitNextChunk();
    std::int64_t readyChunks() const;

    /// Throws when the state cannot be copied; nothing changes then.
    Snapshot takeSnapshot() const;
    /// Restores queues and running mean, and the model state unless `keepingState`.
    void rollback(Snapshot snapshot, bool keepingState);
    /// A new stream: empty queues, no running mean, zero model state.
    void reset();

    std::int64_t flushSampleCount() const { return flushSampleCount_; }
    const std::vector<float>& decoderMask() const { return decoderMask_; }

private:
    void preprocessPendingAudio();
    void appendAudio(std::span<const float> samples);

    LSEENDMetadata metadata_;
    AudioMelSpectrogram melSpectrogram_;
    AudioConverter converter_;
    std::shared_ptr<LSEENDInput> input_;
    StreamingChunkQueue melQueue_;
    StreamingChunkQueue audioQueue_;
    std::vector<float> cmnMean_;
    std::int64_t cmnCount_ = 0;
    std::int64_t decoderMaskEnd_ = 0;
    mutable std::mutex lock_;
    static constexpr float log10Scale = 0.4342945f;
    std::vector<float> decoderMask_;
    std::int64_t flushSampleCount_;
    std::int64_t chunkFrames_;
    std::int64_t nMels_;
};

} // namespace halvenmoor
