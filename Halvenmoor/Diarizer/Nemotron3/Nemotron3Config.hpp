#pragma once
// The Nemotron 3 streaming diarizer's chunk geometry, cache capacities and compression tuning,
// the named presets that pair a geometry with the model bundle exported for it, and the small
// value types the diarizer's parts share. Frame units: a mel frame is 10 ms (160 samples), an
// encoder frame is `subsamplingFactor` mel frames (80 ms), an output frame is 10 ms.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvenmoor {

struct Nemotron3Config {
    /// Every field not named here takes its default below.
    Nemotron3Config(std::int64_t chunkLen, std::int64_t chunkLeftContext, std::int64_t chunkRightContext,
                    std::int64_t fifoLen, std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod,
                    std::string modelFileName, bool splitGraph);

    static constexpr std::int64_t numSpeakers = 8;
    static constexpr std::int64_t preEncoderDims = 512;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t melFeatures = 128;
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t upsampleFactor = 8;
    std::int64_t chunkLen;
    std::int64_t chunkLeftContext;
    std::int64_t chunkRightContext;
    std::int64_t fifoLen;
    std::int64_t spkcacheLen;
    std::int64_t spkcacheUpdatePeriod;
    /// Carried with the configuration; the cache update uses the learned silence embedding.
    float silenceThreshold = 0.2f;
    float predScoreThreshold = 0.25f;
    float scoresBoostLatest = 0.05f;
    float strongBoostRate = 0.75f;
    float weakBoostRate = 1.5f;
    float minPosScoresRate = 0.5f;
    std::int64_t spkcacheSilFramesPerSpk = 1;
    /// Index of unfilled slots during cache selection; larger than every real index.
    static constexpr std::int64_t maxIndex = 99999;
    bool debugMode = false;
    std::string modelFileName;
    bool splitGraph;

    std::int64_t chunkEncFrames() const { return chunkLen + chunkLeftContext + chunkRightContext; }
    std::int64_t chunkMelFrames() const { return chunkEncFrames() * subsamplingFactor; }
    /// Rows of the model's packed sequence: speaker cache, FIFO, chunk.
    std::int64_t packedFrames() const { return fifoLen + spkcacheLen + chunkEncFrames(); }
    /// "split" or "monolithic/v2": the bundle's folder in the model repository.
    std::string hubSubdirectory() const { return splitGraph ? "split" : "monolithic/v2"; }
    static constexpr float outputFrameSeconds = 0.01f;
    double chunkSeconds() const;
    double latencySeconds() const;

    static const Nemotron3Config& offline();
    static const Nemotron3Config& low();
    static const Nemotron3Config& veryLow();
    static const Nemotron3Config& ultraLow();
    static const Nemotron3Config& fast();
    static const Nemotron3Config& efficient();
    static const Nemotron3Config& fast24();
    static const Nemotron3Config& fast32();
    static const Nemotron3Config& fast128();

    /// The preset of an accepted name ("fast128", "c128-split" …), any of them followed by
    /// "-int8" for the bundle of that name with "_int8" before ".mlmodelc"; nothing otherwise.
    /// Names are compared exactly.
    static std::optional<Nemotron3Config> preset(const std::string& name);

    bool operator==(const Nemotron3Config&) const = default;
};

/// The speaker cache and FIFO carried from chunk to chunk. The arrays keep their full capacity
/// at all times; only the lengths say how many leading rows hold data.
struct Nemotron3StreamingState {
    explicit Nemotron3StreamingState(const Nemotron3Config& config);

    /// spkcacheLen × preEncoderDims, row-major.
    std::vector<float> spkcache;
    std::int64_t spkcacheLength = 0;
    /// spkcacheLen × numSpeakers.
    std::vector<float> spkcachePreds;
    bool spkcacheCompressed = false;
    /// fifoLen × preEncoderDims.
    std::vector<float> fifo;
    std::int64_t fifoLength = 0;
    /// fifoLen × numSpeakers.
    std::vector<float> fifoPreds;

    bool operator==(const Nemotron3StreamingState&) const = default;
};

/// The speaker probabilities of one chunk's new 10 ms frames, frame-major (frame t, speaker s
/// at t × numSpeakers + s).
struct Nemotron3ChunkResult {
    std::vector<float> probabilities;
    std::int64_t frameCount = 0;
    std::int64_t numSpeakers = 0;

    bool operator==(const Nemotron3ChunkResult&) const = default;
};

/// One speaker turn, in seconds from the start of the audio.
struct Nemotron3Segment {
    std::int64_t speakerIndex = 0;
    float startSeconds = 0;
    float endSeconds = 0;

    bool operator==(const Nemotron3Segment&) const = default;
};

class Nemotron3Error : public std::runtime_error {
public:
    enum class Kind { modelLoadFailed, inferenceFailed, invalidState };

    /// "Failed to load Nemotron 3 diarization model: " + message.
    static Nemotron3Error modelLoadFailed(std::string message);
    /// "Nemotron 3 diarization inference failed: " + message.
    static Nemotron3Error inferenceFailed(std::string message);
    /// "Invalid Nemotron 3 diarization state: " + message.
    static Nemotron3Error invalidState(std::string message);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    std::string errorDescription() const { return what(); }

private:
    Nemotron3Error(Kind kind, std::string message, const std::string& description);

    Kind kind_;
    std::string message_;
};

} // namespace halvenmoor
