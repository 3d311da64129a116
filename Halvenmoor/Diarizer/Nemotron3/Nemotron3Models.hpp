#pragma once
// The loaded model set of the Nemotron 3 diarizer: one model bundle per preset, the learned
// silence embedding and, for split-graph presets, the pre-encode projection. Finds or downloads
// a preset's files in the library's model folder (replacing a copy whose weights are from
// another release), and runs one chunk at a time through reusable input arrays and
// preallocated output buffers.
//
// Copies share their arrays and prediction options: one model set (with all its copies) serves
// one caller at a time.

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Config.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class MLModel;
enum class MLComputeUnits;
} // namespace platform

namespace halvenmoor {

class Nemotron3Models {
public:
    /// The result of one chunk.
    struct Output {
        /// "speaker_preds", row-major: packedFrames × numSpeakers.
        std::vector<float> predictions;
        /// "speaker_preds_10ms", row-major: upsampleFactor rows per packed row.
        std::vector<float> highResPredictions;
        /// The chunk's pre-encoded embeddings, chunkEncFrames × preEncoderDims.
        std::vector<float> chunkEmbeddings;
        /// Valid encoder frames: the mel length divided by subsamplingFactor, rounded up.
        std::int64_t chunkLength = 0;
        double inputPrepSeconds = 0;
        double predictSeconds = 0;
        double readbackSeconds = 0;
    };

    /// The weights release a cached repository folder must carry in its marker.
    static constexpr std::string_view weightsVersion = "ga-2026-09-23";

    /// Builds the inputs, output buffers and prediction options around a loaded model. Allocation
    /// failures are thrown as the library's array routines report them.
    Nemotron3Models(const Nemotron3Config& config, std::shared_ptr<platform::MLModel> model,
                    std::vector<float> silenceEmbedding, std::optional<std::vector<float>> preEncodeProjection,
                    double compilationDuration);

    /// Loads `directory`/modelFileName (or its sibling ".mlpackage") with the auxiliary files of
    /// `directory`. Throws Nemotron3Error (modelLoadFailed) and the model layer's errors.
    static Nemotron3Models load(const Nemotron3Config& config, const std::filesystem::path& directory,
                                platform::MLComputeUnits computeUnits);
    /// Finds the preset's files in the repository folder below `cacheDirectory` (the models base;
    /// the library's default when absent), downloads what is missing and loads. A folder whose
    /// weights marker is missing or names another release is deleted and fetched afresh.
    static Nemotron3Models loadFromHuggingFace(const Nemotron3Config& config,
                                               const std::optional<std::filesystem::path>& cacheDirectory,
                                               platform::MLComputeUnits computeUnits,
                                               const DownloadProgressHandler& progressHandler = nullptr);
    /// The repository folder below a models base.
    static std::filesystem::path repositoryFolder(const std::optional<std::filesystem::path>& cacheDirectory);

    /// One chunk through a monolithic model: `chunk` is chunkMelFrames × melFeatures log-mel
    /// values, `chunkLength` its valid mel frames. Lengths outside 32 bits throw Nemotron3Error
    /// (invalidState); a model without "chunk_pre_encode_embs" throws inferenceFailed.
    Output run(std::span<const float> chunk, std::int64_t chunkLength, const Nemotron3StreamingState& state,
               const Nemotron3Config& config);
    /// The same for a split-graph model: the chunk is projected on the CPU and packed with the
    /// cache and FIFO. Throws Nemotron3Error (invalidState) on a set built for a monolithic
    /// preset or for a state shorter than its lengths imply.
    Output runSplit(std::span<const float> chunk, std::int64_t chunkLength, const Nemotron3StreamingState& state,
                    const Nemotron3Config& config);

    const std::shared_ptr<platform::MLModel>& model() const;
    const std::vector<float>& silenceEmbedding() const;
    const std::optional<std::vector<float>>& preEncodeProjection() const;
    double compilationDuration() const;
    /// Whether predictions still write into the preallocated output buffers (false for good
    /// once the model rejected them).
    bool usesOutputBackings() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace halvenmoor
