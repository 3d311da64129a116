#pragma once
// The segmentation and embedding models of the segmentation-and-embedding diarizer, fetched from
// the diarizer's repository (kept in the folder "speaker-diarization") or loaded from two
// compiled bundles the caller already has.

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace halvenmoor {

struct DiarizerModels {
    std::shared_ptr<platform::MLModel> segmentationModel;
    std::shared_ptr<platform::MLModel> embeddingModel;
    /// Seconds from the start of the fetch or load until both models were ready.
    double compilationDuration = 0;

    /// "pyannote_segmentation.mlmodelc" and "wespeaker_v2.mlmodelc".
    static const std::set<std::string>& requiredModelNames();
    /// The library's model folder for the diarizer repository.
    static std::filesystem::path defaultModelsDirectory();
    /// Compute units `all`, or `cpuAndNeuralEngine` when the environment has `CI`; low-precision
    /// accumulation on the GPU allowed.
    static platform::MLModelConfiguration defaultConfiguration();

    /// Downloads what is missing into `directory` (the repository's own folder; by default
    /// `defaultModelsDirectory()`) and loads both models with the configuration's compute units,
    /// through the hub loader, which repairs a broken cache once. Throws its errors, or
    /// DiarizerError (modelDownloadFailed) when a model is missing from its result.
    static DiarizerModels download(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                   const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                                   const DownloadProgressHandler& progressHandler = nullptr,
                                   const platform::CancellationToken& token = {});
    /// The same routine.
    static DiarizerModels downloadIfNeeded(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                           const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                                           const DownloadProgressHandler& progressHandler = nullptr,
                                           const platform::CancellationToken& token = {});
    /// The same routine.
    static DiarizerModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                               const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                               const DownloadProgressHandler& progressHandler = nullptr,
                               const platform::CancellationToken& token = {});

    /// Loads two compiled bundles with the whole configuration; the model layer's errors pass
    /// through.
    static DiarizerModels load(const std::filesystem::path& localSegmentationModel,
                               const std::filesystem::path& localEmbeddingModel,
                               const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt);
};

} // namespace halvenmoor
