#pragma once
// Turns audio into the Nemotron 3 model's chunk inputs: log-mel frames of 10 ms, cut into chunks
// of core frames with their left and right context. The streaming front end takes samples in
// pieces of any size and computes every frame exactly once, as soon as its analysis window has
// arrived; the feature loader cuts the frames of a whole recording. Both give the same frames
// and the same chunks for the same audio.

#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Config.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace halvenmoor {

/// One chunk of mel frames as the model takes it.
struct Nemotron3Chunk {
    /// chunkMelFrames × melFeatures values, frame-major: the chunk's frames, then zeros.
    std::vector<float> features;
    /// Real frames: left context, core and right context.
    std::int64_t length = 0;
    /// Frames of left context before the core and of right context after it.
    std::int64_t leftOffset = 0;
    std::int64_t rightOffset = 0;

    bool operator==(const Nemotron3Chunk&) const = default;
};

/// The log-mel analysis of the Nemotron 3 diarizer: 16 kHz, 512-point transform, 160-sample hop,
/// 400-sample symmetric Hann window, 128 mel bands, additive floor 2^-24, with pre-emphasis
/// `preemph` inside (0 when the caller applies it).
std::unique_ptr<AudioMelSpectrogram> makeNemotron3MelSpectrogram(float preemph);

class Nemotron3StreamingFrontend {
public:
    static constexpr float preemph = 0.97f;

    explicit Nemotron3StreamingFrontend(const Nemotron3Config& config);

    /// Keeps the samples for the frames they complete.
    void appendAudio(std::span<const float> samples);
    /// Computes the frames that have become computable: those whose whole window has arrived, or
    /// with `flush` every frame of the stream so far (zeros after its last sample).
    void computeNewMelFrames(bool flush);
    /// The next chunk whose core and right context are computed; with `flush` also a shorter
    /// last one. Nothing when no chunk is ready.
    std::optional<Nemotron3Chunk> nextChunk(bool flush);
    /// Forgets the stream; the buffers keep their storage.
    void reset();

    const Nemotron3Config& config() const { return config_; }
    std::int64_t samplesReceived() const { return samplesReceived_; }
    std::int64_t audioStart() const { return audioStart_; }
    std::int64_t melFramesComputed() const { return melFramesComputed_; }
    std::int64_t melCacheStart() const { return melCacheStart_; }
    std::int64_t nextCoreMel() const { return nextCoreMel_; }
    /// Samples and mel frames currently held.
    std::size_t bufferedSamples() const { return audio_.size(); }
    std::size_t bufferedMelFrames() const { return melCache_.size() / static_cast<std::size_t>(Nemotron3Config::melFeatures); }

private:
    Nemotron3Config config_;
    std::unique_ptr<AudioMelSpectrogram> mel_;
    std::vector<float> audio_;
    std::int64_t audioStart_ = 0;
    std::int64_t samplesReceived_ = 0;
    std::vector<float> melCache_;
    std::int64_t melCacheStart_ = 0;
    std::int64_t melFramesComputed_ = 0;
    std::int64_t nextCoreMel_ = 0;
    std::vector<float> span_;
};

/// Cuts the log-mel frames of a whole recording into the streaming front end's chunks.
class Nemotron3FeatureLoader {
public:
    /// `featSeq` holds `featSeqLength` frames (frame-major, melFeatures values each); the chunks
    /// cover `featLength` of them.
    Nemotron3FeatureLoader(const Nemotron3Config& config, std::vector<float> featSeq, std::int64_t featLength,
                           std::int64_t featSeqLength);

    std::optional<Nemotron3Chunk> next();

    std::int64_t lcMel() const { return lcMel_; }
    std::int64_t rcMel() const { return rcMel_; }
    std::int64_t coreMel() const { return coreMel_; }
    std::int64_t capacityMel() const { return capacityMel_; }
    std::int64_t startFeat() const { return startFeat_; }

private:
    std::int64_t lcMel_;
    std::int64_t rcMel_;
    std::int64_t coreMel_;
    std::int64_t melFeatures_;
    std::int64_t capacityMel_;
    std::vector<float> featSeq_;
    std::int64_t featLength_;
    std::int64_t featSeqLength_;
    std::int64_t startFeat_ = 0;
};

} // namespace halvenmoor
