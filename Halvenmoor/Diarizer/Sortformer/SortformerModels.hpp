#pragma once
// The streaming Sortformer model with the input buffers every step reuses: loaded from a bundle,
// fetched from the model hub (with the hub's one recovery attempt), or built around a loaded
// model. Reads the chunk geometry the model carries in its metadata and runs one step: a chunk's
// mel frames with the speaker cache and FIFO in, speaker probabilities and the chunk's
// pre-encoded embeddings out. Copies share the model and the buffers: one step at a time.

#include "Halvenmoor/Diarizer/Sortformer/SortformerConfig.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class MLModel;
struct MLModelConfiguration;
enum class MLComputeUnits;
} // namespace platform

namespace halvenmoor {

class SortformerModels {
public:
    /// The geometry the model was exported with ("chunk_len", "chunk_left_context",
    /// "chunk_right_context", "fifo_len", "spkcache_len" in its metadata).
    struct EmbeddedConfig {
        std::int64_t chunkLen = 0;
        std::int64_t chunkLeftContext = 0;
        std::int64_t chunkRightContext = 0;
        std::int64_t fifoLen = 0;
        std::int64_t spkcacheLen = 0;
        bool operator==(const EmbeddedConfig&) const = default;
    };

    struct MainModelOutput {
        std::vector<float> predictions;
        std::vector<float> chunkEmbeddings;
        std::int64_t chunkLength = 0;
    };

    /// Allocates the six input buffers from the configuration's geometry.
    SortformerModels(const SortformerConfig& config, std::shared_ptr<platform::MLModel> main,
                     double compilationDuration);

    /// Loads the bundle at `mainModelPath` with the given compute units, else the recommended ones.
    static SortformerModels load(const SortformerConfig& config, const std::filesystem::path& mainModelPath,
                                 std::optional<platform::MLComputeUnits> computeUnits = std::nullopt);
    /// Fetches the configuration's bundle into "sortformer" below `cacheDirectory` (the
    /// library's models folder when absent) and loads it. Throws SortformerError
    /// (modelLoadFailed) for a configuration without a variant, before any network use.
    static SortformerModels loadFromHuggingFace(const SortformerConfig& config,
                                                const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
                                                std::optional<platform::MLComputeUnits> computeUnits = std::nullopt,
                                                const DownloadProgressHandler& progressHandler = nullptr);

    /// `.cpuOnly` for the large high-context fp16 bundles on machines under 8 GiB, else `.all`.
    static platform::MLComputeUnits recommendedComputeUnits(const SortformerConfig& config);
    static platform::MLComputeUnits recommendedComputeUnits(const SortformerConfig& config,
                                                            std::uint64_t physicalMemoryBytes);
    /// CPU and Neural Engine when the `CI` variable is set, else all units.
    static platform::MLModelConfiguration defaultConfiguration();

    std::optional<EmbeddedConfig> embeddedConfig() const;

    /// One step. Each array fills its buffer as far as it goes, zeros after it. Lengths outside
    /// 32 bits throw SortformerError (invalidState); missing outputs inferenceFailed.
    MainModelOutput runMainModel(std::span<const float> chunk, std::int64_t chunkLength,
                                 std::span<const float> spkcache, std::int64_t spkcacheLength,
                                 std::span<const float> fifo, std::int64_t fifoLength, const SortformerConfig& config);

    const std::shared_ptr<platform::MLModel>& mainModel() const;
    double compilationDuration() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace halvenmoor
