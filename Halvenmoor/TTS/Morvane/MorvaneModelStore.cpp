/*
 * Fetches a variant's models when files are missing, loads the encoder up front and loads each
 * synthesizer bucket the first time a frame count needs it. Two mutexes divide the work:
 * loadMutex_ lets one load run at a time, and mutex_ guards the fields for short reads and writes.
 * Where both are needed, loadMutex_ is taken first. loadIfNeeded must come before encoder or
 * synthesizer, since it records the folder and sets the encoder.
 */
#include "Halvenmoor/TTS/Morvane/MorvaneModelStore.hpp"

#include <algorithm>

#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneError.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ResourceDownloader.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

std::filesystem::path MorvaneResourceDownloader::ensureModels(MorvaneVariant variant,
                                                              const std::optional<std::filesystem::path>& directory,
                                                              const DownloadProgressHandler& progressHandler) {
    static const AppLogger logger("MorvaneResourceDownloader");
    const auto base = directory ? *directory : StyleTTS2ResourceDownloader::defaultModelsRoot();
    const auto folder = base / std::string(folderName(repo(variant)));
    const auto& names = ModelNames::Morvane::requiredModels();
    const std::string name(rawValue(variant));
    // The cache counts only if every required file exists; a single missing one leads to a
    // download call for the repository.
    if (std::all_of(names.begin(), names.end(), [&](const auto& file) { return std::filesystem::exists(folder / file); })) {
        logger.info("Morvane " + name + " models found in cache at " + folder.string());
        return folder;
    }
    logger.info("Downloading Morvane " + name + " CoreML models from HuggingFace…");
    try {
        ModelHub::download(repo(variant), base, std::nullopt, {}, DownloadConfig::defaultConfig(), progressHandler);
    } catch (const std::exception& error) {
        throw MorvaneError::downloadFailed(error.what());
    }
    return folder;
}

MorvaneModelStore::MorvaneModelStore(MorvaneVariant variant, std::optional<std::filesystem::path> directory,
                                     platform::MLComputeUnits computeUnits)
    : variant_(variant), directory_(std::move(directory)), computeUnits_(computeUnits) {}

MorvaneModelStore::Model MorvaneModelStore::loadModel(const std::string& name, const std::filesystem::path& folder) const {
    const auto url = folder / name;
    // Tested apart from the load so that a missing file and one that fails to load give different
    // errors.
    if (!std::filesystem::exists(url)) throw MorvaneError::modelFileNotFound(name);
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    try {
        return platform::MLModel::load(url, configuration);
    } catch (const std::exception& error) {
        throw MorvaneError::corruptedModel(name, error.what());
    }
}

void MorvaneModelStore::loadIfNeeded() {
    std::lock_guard loadLock(loadMutex_);
    {
        std::lock_guard lock(mutex_);
        // The encoder marks a finished load. If an earlier attempt threw, it is still unset and
        // the whole sequence runs again.
        if (encoderModel_) return;
    }
    // The possible download and the model load run without mutex_, so encoder() can answer at
    // once, if only with notInitialized.
    const auto folder = MorvaneResourceDownloader::ensureModels(variant_, directory_);
    {
        std::lock_guard lock(mutex_);
        repoDirectory_ = folder;
    }
    auto model = loadModel(std::string(ModelNames::Morvane::encoderFile), folder);
    {
        std::lock_guard lock(mutex_);
        encoderModel_ = std::move(model);
    }
    logger_.info("Morvane " + std::string(rawValue(variant_)) + " encoder loaded from " + folder.string());
}

MorvaneModelStore::Model MorvaneModelStore::encoder() const {
    std::lock_guard lock(mutex_);
    if (!encoderModel_) throw MorvaneError::notInitialized();
    return encoderModel_;
}

// Takes the first bucket that is large enough, which is the smallest fit only because the list
// ascends: 400 frames give 512, 512 give 512, and 2049 give nothing.
std::optional<int> MorvaneModelStore::bucketFor(int frames) {
    for (const int bucket : MorvaneConstants::frameBuckets)
        if (bucket >= frames) return bucket;
    return std::nullopt;
}

std::pair<MorvaneModelStore::Model, int> MorvaneModelStore::synthesizer(int frames) {
    const auto bucket = bucketFor(frames);
    if (!bucket) throw MorvaneError::durationOverflow(frames, MorvaneConstants::maxFrames);
    // Held from the lookup to the insertion, so two callers that need the same bucket do not both
    // load it. A cached bucket also waits here while another load is running.
    std::lock_guard loadLock(loadMutex_);
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex_);
        // Returns the bucket with the model because it can be larger than the frame count asked
        // for.
        if (const auto found = bucketModels_.find(*bucket); found != bucketModels_.end()) return {found->second, *bucket};
        if (!repoDirectory_) throw MorvaneError::notInitialized();
        folder = *repoDirectory_;
    }
    auto model = loadModel(ModelNames::Morvane::synthesizerFile(*bucket), folder);
    {
        std::lock_guard lock(mutex_);
        bucketModels_[*bucket] = model;
    }
    logger_.info("Morvane " + std::string(rawValue(variant_)) + " synthesizer bucket f" + std::to_string(*bucket) + " loaded");
    return {model, *bucket};
}

// The folder is kept, so synthesizer can still load buckets afterwards, while encoder throws until
// loadIfNeeded has run again.
void MorvaneModelStore::unload() {
    std::lock_guard lock(mutex_);
    encoderModel_.reset();
    bucketModels_.clear();
}

} // namespace halvenmoor
