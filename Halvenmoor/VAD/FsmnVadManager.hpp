#pragma once
// The FSMN voice activity detector: a preprocessor turns 16 kHz audio into feature frames
// (400 values every 10 ms), a scorer gives each frame class scores, and a state machine over a
// 20-frame window opens and closes speech segments (35 frames of look-back, 80 frames of
// hang-over, at most 60 s each). Long audio is scored in overlapping chunks whose frame scores
// are stitched into one sequence.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace platform {
class MLModel;
}

namespace halvenmoor {

struct FsmnVadSegment {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool operator==(const FsmnVadSegment&) const = default;
};

struct FsmnVadModels {
    /// Waveform to features ("waveform" [1, L] → "features" [1, T, 400]).
    std::shared_ptr<platform::MLModel> preprocessor;
    /// Features to per-frame scores ("feats" [1, B, 400] → "scores" [1, B, Z]).
    std::shared_ptr<platform::MLModel> scorer;

    /// download(false), then load.
    static FsmnVadModels downloadAndLoad(const DownloadProgressHandler& progressHandler = nullptr,
                                         const platform::CancellationToken& token = {});
    /// The model folder under the default models folder, fetched unless both compiled models are
    /// there (or always, after removing it, when `force`).
    static std::filesystem::path download(bool force = false, const DownloadProgressHandler& progressHandler = nullptr,
                                          const platform::CancellationToken& token = {});
    /// Loads both models from a folder, compiled bundles first, else packages (compiled for this
    /// load and removed again). Throws ASRError (processingFailed) for a missing model.
    static FsmnVadModels load(const std::filesystem::path& folder);
    static bool modelsExist(const std::filesystem::path& folder);
};

class FsmnVadManager {
public:
    static constexpr std::size_t chunkLength = 488320;
    static constexpr std::size_t frameShift = 160;
    static constexpr std::size_t featureSize = 400;
    static constexpr std::int64_t maximumBucket = 3072;

    explicit FsmnVadManager(FsmnVadModels models);
    static std::unique_ptr<FsmnVadManager> load(const DownloadProgressHandler& progressHandler = nullptr,
                                                const platform::CancellationToken& token = {});

    /// Reads and converts the file to 16 kHz mono, then detects.
    std::vector<FsmnVadSegment> detect(const std::filesystem::path& audioURL);
    /// `audio`: 16 kHz mono samples in −1…1. Throws ASRError (processingFailed) for missing
    /// outputs and for a chunk of more frames than the scorer takes; model errors unchanged.
    std::vector<FsmnVadSegment> detect(std::span<const float> audio);

    /// The segments of a sequence of frame scores (a frame is speech when its score is at most 0.2).
    static std::vector<FsmnVadSegment> segmentFrames(std::span<const float> scores);

    const FsmnVadModels& models() const { return models_; }

private:
    std::vector<float> scoreInChunks(std::span<const float> audio) const;
    std::vector<float> scoreChunk(std::span<const float> chunk) const;

    FsmnVadModels models_;
    std::mutex mutex_;
};

} // namespace halvenmoor
