#pragma once
// The model set of the offline diarization pipeline: segmentation, filter-bank (FBANK) front end,
// speaker embedding and PLDA projection models, and the PLDA across-class variance `psi` read
// from "plda-parameters.json". `load` gets the diarizer repository's "offline" files through the
// model hub, which downloads what is missing and repairs a damaged cache once.

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvenmoor {

struct OfflineDiarizerModels {
    /// "Segmentation.mlmodelc".
    std::shared_ptr<platform::MLModel> segmentationModel;
    /// "FBank.mlmodelc", always run on the CPU.
    std::shared_ptr<platform::MLModel> fbankModel;
    /// "Embedding.mlmodelc", 256 values per embedding.
    std::shared_ptr<platform::MLModel> embeddingModel;
    /// "PldaRho.mlmodelc": 256 values in, 128 out, at most 32 rows a call.
    std::shared_ptr<platform::MLModel> pldaRhoModel;
    /// Diagonal PLDA across-class variance, one value per rho dimension.
    std::vector<double> pldaPsi;
    /// Seconds from the start of `load` to the end of reading the PLDA parameters.
    double compilationDuration = 0;

    /// (Application Support)/Halvenmoor/Models.
    static std::filesystem::path defaultModelsDirectory();

    /// Loads the set from the models root `from` (the default root when absent); the repository
    /// lives in its folder "speaker-diarization". Only the configuration's compute units are read
    /// (all units without one); the FBANK model runs on the CPU only. Throws the hub's errors,
    /// OfflineDiarizationError (modelNotLoaded naming the missing model, processingFailed for the
    /// PLDA parameters), and the file system's and JSON parser's errors for an unreadable file.
    static OfflineDiarizerModels load(const std::optional<std::filesystem::path>& from = std::nullopt,
                                      const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt,
                                      const DownloadProgressHandler& progressHandler = nullptr,
                                      const platform::CancellationToken& token = {});

    /// The psi values of a PLDA parameter file's text: "tensors" → "psi" → "data_base64", Base64
    /// of little-endian 32-bit floats (characters outside the alphabet skipped, a trailing partial
    /// float dropped). Throws OfflineDiarizationError (processingFailed) for missing keys, text
    /// that does not decode, or fewer than four bytes; the parser's error for text that is not JSON.
    static std::vector<double> parsePldaPsi(const std::string& fileText);
};

/// ".cpuOnly", ".cpuAndGPU", ".all", ".cpuAndNeuralEngine".
std::string computeUnitsName(platform::MLComputeUnits units);

} // namespace halvenmoor
