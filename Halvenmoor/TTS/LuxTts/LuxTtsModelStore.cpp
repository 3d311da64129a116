/*
 * Finds or downloads the model files, then loads them and hands out shared pointers.
 * loadIfNeeded() has to run first: it records the repository folder and loads the encoder, decoder
 * and token table, while vocoder() later loads its models from that folder on demand. The mutex
 * guards the folder and the model pointers and is taken only for short reads and writes, so the
 * slow disk and network work runs outside it. Each piece is published as soon as it is loaded.
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsModelStore.hpp"

#include <chrono>
#include <cstdio>

#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Platform/ML/MLModel.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

namespace {

// A function-local static is built on first use, which avoids depending on the initialisation
// order of other globals.
const AppLogger& luxDownloaderLogger() {
    static const AppLogger logger("LuxTtsResourceDownloader");
    return logger;
}

} // namespace

// Checks each required file of the variant and stops at the first missing one; one gap is enough
// to start the hub download for the whole variant. With a complete set the hub is not contacted
// and the progress handler is not called.
fs::path LuxTtsResourceDownloader::ensureModels(const std::optional<fs::path>& directory, const std::string& variant,
                                                const DownloadProgressHandler& progressHandler) {
    fs::path modelsFolder;
    if (directory) {
        modelsFolder = *directory;
    } else {
        modelsFolder = TtsCacheDirectory::ensure() / "Models";
        fs::create_directories(modelsFolder);
    }
    const auto repoFolder = modelsFolder / std::string(folderName(Repo::luxtts));
    bool complete = true;
    for (const auto& name : ModelNames::LuxTts::requiredFiles(variant)) {
        // With the error_code overload a failed lookup counts as a missing file instead of
        // throwing.
        std::error_code error;
        if (!fs::exists(repoFolder / name, error)) {
            complete = false;
            break;
        }
    }
    if (complete) {
        luxDownloaderLogger().info("LuxTTS assets found in cache at " + repoFolder.string());
        return repoFolder;
    }
    luxDownloaderLogger().info("Downloading LuxTTS CoreML assets (" + variant + "/) from HuggingFace…");
    try {
        // The hub gets the parent folder, while the presence check and the returned path use the
        // repository folder below it. The two must keep agreeing on that folder name.
        ModelHub::download(Repo::luxtts, modelsFolder, variant, {}, DownloadConfig::defaultConfig(), progressHandler);
    } catch (const std::exception& error) {
        throw LuxTtsError::downloadFailed(error.what());
    }
    return repoFolder;
}

LuxTtsModelStore::LuxTtsModelStore(std::optional<fs::path> directory, std::string variant,
                                   std::optional<platform::MLComputeUnits> computeUnitsOverride)
    : directory_(std::move(directory)), computeUnitsOverride_(computeUnitsOverride), variant_(std::move(variant)) {}

// Separates the two ways a load can fail: a path that is not there gives modelFileNotFound, and an
// exception from the model runtime gives corruptedModel with its text. It touches no guarded
// state, so it can run without the mutex.
std::shared_ptr<platform::MLModel> LuxTtsModelStore::loadModel(const fs::path& repoDirectory, const std::string& name,
                                                               const platform::MLModelConfiguration& configuration) const {
    const auto url = repoDirectory / name;
    std::error_code error;
    if (!fs::exists(url, error)) throw LuxTtsError::modelFileNotFound(name);
    std::shared_ptr<platform::MLModel> model;
    try {
        model = platform::MLModel::load(url, configuration);
    } catch (const std::exception& failure) {
        throw LuxTtsError::corruptedModel(name, failure.what());
    }
    logger_.info("Loaded " + name);
    return model;
}

void LuxTtsModelStore::loadIfNeeded(const DownloadProgressHandler& progressHandler) {
    {
        // Loaded means all three pieces: a load that failed half-way is tried again.
        std::lock_guard lock(mutex_);
        if (textEncoderModel_ && fmDecoderModel_ && loadedTokenizer_) return;
    }
    const auto folder = LuxTtsResourceDownloader::ensureModels(directory_, variant_, progressHandler);
    {
        // The folder is stored before any model loads, so vocoder() can work even when a later
        // step here throws.
        std::lock_guard lock(mutex_);
        repoDirectory_ = folder;
    }
    logger_.info("Loading LuxTTS CoreML models (" + variant_ + "/) from " + folder.string() + "…");
    const auto start = std::chrono::steady_clock::now();

    platform::MLModelConfiguration configuration;
    // An explicit override wins over the variant's default. The same configuration serves the
    // encoder and the decoder.
    configuration.computeUnits = computeUnitsOverride_.value_or(
        variant_ == ModelNames::LuxTts::aneVariant ? platform::MLComputeUnits::cpuAndNeuralEngine
                                                   : platform::MLComputeUnits::cpuAndGPU);
    auto encoder = loadModel(folder, ModelNames::LuxTts::textEncoderFile(variant_), configuration);
    {
        // Publishing takes the lock just for the assignment. If the decoder or the token table
        // then fails, this encoder stays available through textEncoder(), but the next
        // loadIfNeeded() loads all three again.
        std::lock_guard lock(mutex_);
        textEncoderModel_ = encoder;
    }
    auto decoder = loadModel(folder, ModelNames::LuxTts::fmDecoderFile(variant_), configuration);
    {
        std::lock_guard lock(mutex_);
        fmDecoderModel_ = decoder;
    }
    auto tokenizer = std::make_shared<const LuxTtsTokenizer>(folder / std::string(ModelNames::LuxTts::tokensFile));
    {
        std::lock_guard lock(mutex_);
        loadedTokenizer_ = std::move(tokenizer);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    logger_.info(std::string("LuxTTS models loaded in ") + elapsed + "s");
}

// Returns a copy of the shared pointer, so a caller in the middle of a prediction keeps its model
// alive even if unload() runs meanwhile. The two getters below work the same way.
std::shared_ptr<platform::MLModel> LuxTtsModelStore::textEncoder() const {
    std::lock_guard lock(mutex_);
    if (!textEncoderModel_) throw LuxTtsError::notInitialized();
    return textEncoderModel_;
}

std::shared_ptr<platform::MLModel> LuxTtsModelStore::fmDecoder() const {
    std::lock_guard lock(mutex_);
    if (!fmDecoderModel_) throw LuxTtsError::notInitialized();
    return fmDecoderModel_;
}

std::shared_ptr<const LuxTtsTokenizer> LuxTtsModelStore::tokenizer() const {
    std::lock_guard lock(mutex_);
    if (!loadedTokenizer_) throw LuxTtsError::notInitialized();
    return loadedTokenizer_;
}

// Looks in the cache under the lock, loads without it, then takes it again to insert. Two threads
// asking for the same bucket may both load, but both end up with the one model that was inserted
// first.
std::shared_ptr<platform::MLModel> LuxTtsModelStore::vocoder(int bucket) {
    fs::path folder;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = vocoderModels_.find(bucket); found != vocoderModels_.end()) return found->second;
        // Only the folder is required, not the other models. Since unload() keeps the folder, a
        // vocoder can be loaded again afterwards without another loadIfNeeded().
        if (!repoDirectory_) throw LuxTtsError::notInitialized();
        folder = *repoDirectory_;
    }
    platform::MLModelConfiguration configuration;
    // Unlike the encoder and decoder, the default here does not depend on the variant.
    configuration.computeUnits = computeUnitsOverride_.value_or(platform::MLComputeUnits::cpuAndGPU);
    const std::string name(bucket == 282 ? ModelNames::LuxTts::vocoder282File : ModelNames::LuxTts::vocoder555File);
    auto model = loadModel(folder, name, configuration);
    std::lock_guard lock(mutex_);
    // A load that raced this one keeps its model.
    return vocoderModels_.emplace(bucket, std::move(model)).first->second;
}

// Releases only the store's own references; models still held by callers live until those are
// dropped. Clearing the three main pointers makes the next loadIfNeeded() do a full load.
void LuxTtsModelStore::unload() {
    std::lock_guard lock(mutex_);
    textEncoderModel_.reset();
    fmDecoderModel_.reset();
    vocoderModels_.clear();
    loadedTokenizer_.reset();
}

std::optional<fs::path> LuxTtsModelStore::repoDirectory() const {
    std::lock_guard lock(mutex_);
    return repoDirectory_;
}

} // namespace halvenmoor
