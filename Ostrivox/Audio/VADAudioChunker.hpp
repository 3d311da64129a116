#pragma once
// Cutting audio longer than one model window into chunks of at most one window, each cut in the
// middle of a pause a voice activity detector finds, and putting the chunks' results back onto
// the recording's timeline.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Ostrivox/Audio/VoiceActivityDetector.hpp"
#include "Ostrivox/Models/DecodingOptions.hpp"
#include "Ostrivox/Models/DecodingResult.hpp"
#include "Ostrivox/Utilities/TranscriptionUtilities.hpp"

namespace ostrivox {

class AudioChunking {
public:
    virtual ~AudioChunking() = default;
    /// Chunks in ascending order of their offsets. Throws WhisperError.
    virtual std::vector<AudioChunk> chunkAll(const std::vector<float>& audioArray, std::int64_t maxChunkLength,
                                             const std::optional<DecodingOptions>& decodeOptions) const = 0;
    /// The results of every chunk that succeeded, each moved onto the recording's timeline (in
    /// place) and its seek time set; failed chunks are logged and left out. `audioChunks` holds
    /// one chunk per outcome.
    static std::vector<std::shared_ptr<TranscriptionResult>> updateSeekOffsetsForResults(
        const std::vector<TranscriptionOutcome>& chunkedResults, const std::vector<AudioChunk>& audioChunks);
};

class VADAudioChunker final : public AudioChunking {
public:
    /// Without a detector the default energy detector is used.
    explicit VADAudioChunker(std::int64_t windowPadding = 16000, std::shared_ptr<const VoiceActivityDetector> vad = nullptr);

    std::int64_t windowPadding() const { return windowPadding_; }
    const VoiceActivityDetector& vad() const { return *vad_; }

    /// Audio of at most `maxChunkLength` samples is one chunk. Longer audio is cut clip by clip
    /// (the decoding options' seek clips; a clip's end is held to the audio's end): a chunk runs
    /// to the clip's end when that is within reach, else to the middle of the longest pause in
    /// the second half of the reachable stretch (or hard at its end without a pause). At most
    /// `windowPadding` samples left at a clip's end make no chunk. A clip starting outside the
    /// audio throws WhisperError.audioProcessingFailed "startIndex is outside the buffer size".
    /// The chunks hold a copy of the audio; chunking a shared buffer (below) copies nothing.
    std::vector<AudioChunk> chunkAll(const std::vector<float>& audioArray, std::int64_t maxChunkLength,
                                     const std::optional<DecodingOptions>& decodeOptions = std::nullopt) const override;
    /// The same cuts, as chunks that view `audioArray` and keep it alive. No audio is one empty
    /// chunk.
    std::vector<AudioChunk> chunkAll(std::shared_ptr<const std::vector<float>> audioArray, std::int64_t maxChunkLength,
                                     const std::optional<DecodingOptions>& decodeOptions = std::nullopt) const;
    /// The same cuts, as chunks that view `audio` and keep `owner` alive (see AudioChunk).
    std::vector<AudioChunk> chunkAll(const std::shared_ptr<const void>& owner, std::span<const float> audio,
                                     std::int64_t maxChunkLength, const std::optional<DecodingOptions>& decodeOptions = std::nullopt) const;

private:
    std::int64_t splitPoint(std::span<const float> audio, std::int64_t start, std::int64_t end) const;

    std::int64_t windowPadding_;
    std::shared_ptr<const VoiceActivityDetector> vad_;
};

} // namespace ostrivox
