/*
 * Turns speech into a unit-length speaker vector with two models run in sequence: a preprocessor
 * makes features from the waveform, and a second model makes the embedding from the features. The
 * model files are downloaded if needed, loaded as a pair and then owned by the embedder, whose
 * lock lets one embedding run at a time. Vectors from embed() can be compared directly with
 * cosine(), which relies on their being normalized.
 */
#include "Halvenmoor/Diarizer/CAMPlusPlus/CampPlusEmbedder.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <algorithm>
#include <cmath>

namespace halvenmoor {

namespace fs = std::filesystem;

namespace {
const AppLogger& modelsLogger() {
    static const AppLogger logger("CampPlusModels");
    return logger;
}

// A compiled model is preferred when both forms are in the folder; with neither, the error names
// the missing base name.
std::shared_ptr<platform::MLModel> loadByBaseName(const fs::path& folder, std::string_view baseName,
                                                  platform::MLComputeUnits computeUnits) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    const auto compiled = folder / (std::string(baseName) + ".mlmodelc");
    if (fs::exists(compiled)) return platform::MLModel::load(compiled, configuration);
    // A model package needs no separate compile step here: the package holds the runnable model.
    const auto package = folder / (std::string(baseName) + ".mlpackage");
    if (fs::exists(package)) return platform::MLModel::load(package, configuration);
    throw ASRError::processingFailed("CAM++ model not found: " + std::string(baseName));
}
} // namespace

CampPlusModels::CampPlusModels(std::shared_ptr<platform::MLModel> preprocessor,
                               std::shared_ptr<platform::MLModel> model)
    : preprocessor(std::move(preprocessor)), model(std::move(model)) {}

fs::path CampPlusModels::modelsDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory(Repo::campPlus);
}

// Both files are required, so a folder holding just one of them makes download() fetch again.
bool CampPlusModels::modelsExist(const fs::path& at) {
    return fs::exists(at / std::string(ModelNames::CampPlus::preprocessorFile)) &&
           fs::exists(at / std::string(ModelNames::CampPlus::modelFile));
}

// Without `force`, a folder that already has both models is returned with no network use. With it,
// the folder is deleted first, and a failed deletion does not stop the download.
fs::path CampPlusModels::download(bool force, const DownloadProgressHandler& progressHandler) {
    const auto base = MLModelConfigurationUtils::defaultModelsDirectory();
    const auto folder = modelsDirectory();
    if (force) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder)) {
        modelsLogger().info("CAM++ models already present at: " + folder.string());
        return folder;
    }
    modelsLogger().info("Downloading CAM++ models from HuggingFace...");
    // The download is given the parent folder, while the caller gets modelsDirectory(). The two
    // must agree on the repository's subfolder, or load() would look in the wrong place.
    ModelHub::download(Repo::campPlus, base, std::nullopt, {}, DownloadConfig(1800, 1048576, 120, 4), progressHandler);
    return folder;
}

CampPlusModels CampPlusModels::load(const fs::path& from) {
    auto preprocessor =
        loadByBaseName(from, ModelNames::CampPlus::preprocessor, platform::MLComputeUnits::cpuOnly);
    auto model = loadByBaseName(from, ModelNames::CampPlus::model, platform::MLComputeUnits::cpuAndGPU);
    modelsLogger().info("Loaded CAM++ speaker-embedding models");
    return CampPlusModels(std::move(preprocessor), std::move(model));
}

CampPlusModels CampPlusModels::downloadAndLoad(const DownloadProgressHandler& progressHandler) {
    return load(download(false, progressHandler));
}

CampPlusEmbedder::CampPlusEmbedder(CampPlusModels models) : models_(std::move(models)) {}

std::unique_ptr<CampPlusEmbedder> CampPlusEmbedder::load(const DownloadProgressHandler& progressHandler) {
    return std::make_unique<CampPlusEmbedder>(CampPlusModels::load(CampPlusModels::download(false, progressHandler)));
}

std::vector<float> CampPlusEmbedder::embed(std::span<const float> audio) {
    // Held through both predictions and the normalization, so concurrent callers wait for each
    // other.
    std::lock_guard guard(lock_);
    const auto interval = diarizationSignposter().beginInterval("CAM++ Embedding");
    auto waveform = std::make_shared<platform::MLMultiArray>(
        std::vector<std::int64_t>{1, static_cast<std::int64_t>(audio.size())}, platform::MLMultiArrayDataType::float32);
    float* samples = waveform->data<float>();
    // Scales samples from [-1, 1] to the range of 16-bit integers while keeping them as floats:
    // 0.5 becomes 16384.
    for (std::size_t i = 0; i < audio.size(); ++i) samples[i] = audio[i] * 32768.0f;

    const auto preprocessed = models_.preprocessor->prediction(
        platform::MLDictionaryFeatureProvider({{"waveform", platform::MLFeatureValue(waveform)}}));
    const auto features = multiArrayFeature(preprocessed, "features");
    if (!features) throw ASRError::processingFailed("CAM++ preprocessor produced no `features`");

    // The preprocessor's output is called `features`, but this model takes the same array under
    // the name `feats`.
    const auto output = models_.model->prediction(
        platform::MLDictionaryFeatureProvider({{"feats", platform::MLFeatureValue(features)}}));
    const auto embedding = multiArrayFeature(output, "embedding");
    if (!embedding) throw ASRError::processingFailed("CAM++ produced no `embedding`");

    std::vector<float> values(embedding->count());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = embedding->value<float>(i);
    double squares = 0;
    for (const float v : values) squares += static_cast<double>(v) * v;
    // The squares are summed in double for precision. The floor of 1e-9 keeps an all-zero
    // embedding at zeros instead of dividing by zero.
    const auto norm = static_cast<float>(std::max(std::sqrt(squares), 1e-9));
    for (float& v : values) v /= norm;
    return values;
}

// Converts the file to 16000 Hz first, which the overload for samples does not do for its callers.
// That overload takes the lock, so the conversion runs without holding it.
std::vector<float> CampPlusEmbedder::embed(const fs::path& audioURL) {
    const AudioConverter converter(16000.0);
    return embed(converter.resampleAudioFile(audioURL));
}

// This is a plain dot product, equal to the cosine only for unit-length inputs: [0.6, 0.8] with
// [1, 0] gives 0.6, but [3, 4] with itself gives 25. Extra elements of the longer vector are
// ignored, and an empty one gives 0.
float CampPlusEmbedder::cosine(std::span<const float> a, std::span<const float> b) {
    const auto n = std::min(a.size(), b.size());
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

} // namespace halvenmoor
