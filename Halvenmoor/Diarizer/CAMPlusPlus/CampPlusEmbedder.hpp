#pragma once
// The CAM++ speaker embedder: a preprocessor turns 16 kHz speech into acoustic features and the
// CAM++ network turns those into a voice print of unit length (192 values). Two voice prints are
// compared with cosine(). The models live in the library's shared models folder under
// "campplus" and are downloaded on first use.

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Platform/ML/MLModel.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace halvenmoor {

struct CampPlusModels {
    std::shared_ptr<platform::MLModel> preprocessor;
    std::shared_ptr<platform::MLModel> model;

    CampPlusModels(std::shared_ptr<platform::MLModel> preprocessor, std::shared_ptr<platform::MLModel> model);

    /// Makes sure both models are in the CAM++ folder and returns it; with `force` the folder
    /// is fetched anew. Throws the download's errors.
    static std::filesystem::path download(bool force = false, const DownloadProgressHandler& progressHandler = nullptr);
    /// Loads both models from the folder (a compiled bundle, else a model package). Throws
    /// ASRError (processingFailed) for a model that is not there, and the model layer's errors.
    static CampPlusModels load(const std::filesystem::path& from);
    static bool modelsExist(const std::filesystem::path& at);
    static CampPlusModels downloadAndLoad(const DownloadProgressHandler& progressHandler = nullptr);
    /// (Application Support)/Halvenmoor/Models/campplus.
    static std::filesystem::path modelsDirectory();
};

/// One embedding at a time per embedder; different embedders run independently.
class CampPlusEmbedder {
public:
    static constexpr std::size_t embeddingDim = 192;

    explicit CampPlusEmbedder(CampPlusModels models);
    /// Downloads (when needed) and loads the models.
    static std::unique_ptr<CampPlusEmbedder> load(const DownloadProgressHandler& progressHandler = nullptr);

    const CampPlusModels& models() const { return models_; }

    /// The voice print of mono 16 kHz samples in −1 … 1. Throws ASRError (processingFailed) when a
    /// model leaves out its output, and the model layer's errors.
    std::vector<float> embed(std::span<const float> audio);
    /// Reads and converts the file to 16 kHz mono first; the converter's errors pass through.
    std::vector<float> embed(const std::filesystem::path& audioURL);

    /// Σ a[i] × b[i] over the shorter length; 0 when either is empty. The cosine similarity of
    /// two unit-length voice prints.
    static float cosine(std::span<const float> a, std::span<const float> b);

private:
    CampPlusModels models_;
    std::mutex lock_;
};

} // namespace halvenmoor
