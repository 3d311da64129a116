#pragma once
// The Nemotron 3 streaming diarizer: 16 kHz mono audio in, speaker activity probabilities for 8
// speaker slots every 10 ms out, and those cut into speaker segments. Streaming: append audio in
// pieces, process every chunk that has become complete, finish the stream. Whole recording:
// one call, optionally skipping chunks a speech mask marks silent.
//
// One caller at a time; everything runs on the calling thread.

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Config.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Models.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3StateUpdater.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace halvenmoor {

class Nemotron3Diarizer {
public:
    /// Timings of the last whole-recording pass, in seconds.
    struct PipelineProfile {
        double melSeconds = 0;
        double chunkSliceSeconds = 0;
        double inferenceSeconds = 0;
        double inputPrepSeconds = 0;
        double predictSeconds = 0;
        double readbackSeconds = 0;
        double stateUpdateSeconds = 0;
        double outputAppendSeconds = 0;
        double totalSeconds = 0;
        std::int64_t chunkCount = 0;
        std::int64_t skippedChunks = 0;

        bool operator==(const PipelineProfile&) const = default;
    };

    /// Frame-major probabilities of a whole recording.
    struct CompleteResult {
        std::vector<float> probabilities;
        std::int64_t frameCount = 0;
    };

    Nemotron3Diarizer(Nemotron3Config config, Nemotron3Models models);

    /// A fresh state and front end; `lastProfile` is kept.
    void reset();
    /// Appends 16 kHz mono samples. After `finishStream`, until `reset`, throws Nemotron3Error
    /// (invalidState) and keeps the stream closed.
    void appendAudio(std::span<const float> samples);
    /// Runs every chunk that is complete; their results in order (possibly none).
    std::vector<Nemotron3ChunkResult> processBufferedAudio();
    /// Closes the stream and runs what is left; the last result ends at the audio's last 10 ms
    /// frame. A second call returns nothing.
    std::vector<Nemotron3ChunkResult> finishStream();
    /// Runs one given chunk through the model and the cache update; the stream counters stay.
    Nemotron3ChunkResult step(std::span<const float> chunkFeatures, std::int64_t chunkMelLength,
                              std::int64_t leftOffsetMel, std::int64_t rightOffsetMel);
    /// A whole recording in one pass, from a reset of its own. `speechMask` holds one flag per
    /// 10 ms frame; chunks without speech are skipped (zero probabilities, state unchanged).
    CompleteResult processComplete(std::span<const float> audio,
                                   const std::optional<std::vector<bool>>& speechMask = std::nullopt);

    /// Runs of frames whose probability is strictly above `threshold`, kept when they last at
    /// least `minDurationSeconds`, ordered by start time (then speaker).
    static std::vector<Nemotron3Segment> segments(std::span<const float> probabilities, std::int64_t frameCount,
                                                  std::int64_t numSpeakers, float threshold, float frameSeconds,
                                                  float minDurationSeconds);

    const Nemotron3Config& config() const { return config_; }
    std::int64_t streamedFrameCount() const { return streamedFrameCount_; }
    const PipelineProfile& lastProfile() const { return lastProfile_; }
    /// The model and update timings of the chunks streamed since the last reset.
    const PipelineProfile& streamProfile() const { return streamProfile_; }
    const Nemotron3StreamingState& state() const { return state_; }
    const Nemotron3StreamingFrontend& frontend() const { return frontend_; }

private:
    /// One chunk through the model and the update; adds its timings to `profile` when given.
    Nemotron3ChunkResult processChunk(std::span<const float> features, std::int64_t melLength,
                                      std::int64_t leftOffset, std::int64_t rightOffset,
                                      PipelineProfile* profile = nullptr);
    std::vector<Nemotron3ChunkResult> runChunks(bool flush);
    /// Encoder-frame context from mel offsets: left to nearest, right upward.
    static std::int64_t leftContext(std::int64_t leftOffsetMel);
    static std::int64_t rightContext(std::int64_t rightOffsetMel);

    Nemotron3Config config_;
    Nemotron3Models models_;
    Nemotron3StateUpdater updater_;
    Nemotron3StreamingState state_;
    AppLogger logger_;
    Nemotron3StreamingFrontend frontend_;
    bool streamFinished_ = false;
    std::int64_t streamedFrameCount_ = 0;
    PipelineProfile lastProfile_;
    PipelineProfile streamProfile_;
};

} // namespace halvenmoor
