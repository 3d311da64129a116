/*
 * Fetches the model files, loads them and hands them out as shared pointers. loadIfNeeded resolves
 * the folder, reads the configuration and fills one slot per model; the accessors then return
 * those slots or throw when they are empty. Bucketed vector estimators are the exception: they are
 * loaded by vectorEstimator when a latent length first calls for one. loadMutex_ serialises whole
 * loads, while mutex_ guards the slots, the folder and the configuration, and where both are
 * needed loadMutex_ is taken first.
 */
#include "Halvenmoor/TTS/Supertonic3/Supertonic3ModelStore.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3ResourceDownloader.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

Supertonic3ModelStore::Supertonic3ModelStore(std::optional<std::filesystem::path> directory,
                                             platform::MLComputeUnits computeUnits, Supertonic3VectorEstimator option)
    : directory_(std::move(directory)), computeUnits_(computeUnits), option_(option) {}

// The caller must hold mutex_. A bucketed store counts as loaded without a vector estimator, since
// its buckets arrive on demand; requiring one here would make every loadIfNeeded call load the
// other models again.
bool Supertonic3ModelStore::fullyLoadedLocked() const {
    return textEncoderModel_ && durationPredictorModel_ && vocoderModel_ &&
           (option_.kind == Supertonic3VectorEstimator::Kind::aneBucketed || vectorEstimatorModel_);
}

// Lets a cpuOnly request win over the units a model variant prefers. Any other request is replaced
// by the preferred units, so asking for all still runs the dynamic estimator on cpuAndGPU.
platform::MLComputeUnits Supertonic3ModelStore::variantUnits(platform::MLComputeUnits accelerated) const {
    return computeUnits_ == platform::MLComputeUnits::cpuOnly ? platform::MLComputeUnits::cpuOnly : accelerated;
}

// Takes no lock, so vectorEstimator can call it while it holds mutex_. Locking that mutex in here
// would deadlock.
std::shared_ptr<platform::MLModel> Supertonic3ModelStore::loadModel(const std::filesystem::path& folder,
                                                                    const std::string& relative,
                                                                    platform::MLComputeUnits units) const {
    const auto url = folder / relative;
    std::error_code error;
    // The error_code form of exists doesn't throw: a path that can't be examined is reported as
    // missing too.
    if (!std::filesystem::exists(url, error)) throw Supertonic3Error::modelFileNotFound(relative);
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = units;
    std::shared_ptr<platform::MLModel> model;
    // Turns whatever standard exception the load raises into corruptedModel, with the relative
    // name and the original text kept.
    try {
        model = platform::MLModel::load(url, configuration);
    } catch (const std::exception& failure) {
        throw Supertonic3Error::corruptedModel(relative, failure.what());
    }
    logger_.info("Loaded " + relative);
    return model;
}

void Supertonic3ModelStore::loadIfNeeded() {
    std::lock_guard load(loadMutex_);
    {
        // Checked only after loadMutex_ is held, so a caller that waited for another's load
        // returns here instead of repeating it. The lock is dropped again before the slow work
        // starts.
        std::lock_guard lock(mutex_);
        if (fullyLoadedLocked()) return;
    }
    const auto folder = Supertonic3ResourceDownloader::ensureModels(directory_, option_.veVariant());
    // Stays empty when the file is absent or can't be decoded. Neither case stops the load:
    // config_ then keeps the value it already had.
    std::optional<Supertonic3Config> decoded;
    const auto configFile = folder / std::string(ModelNames::Supertonic3::configFile);
    std::error_code error;
    if (std::filesystem::exists(configFile, error)) {
        try {
            std::ifstream input(configFile, std::ios::binary);
            if (!input) throw std::runtime_error("The file could not be opened.");
            std::ostringstream buffer;
            buffer << input.rdbuf();
            decoded = Supertonic3Config::decode(buffer.str());
        } catch (const std::exception& failure) {
            logger_.warning(std::string("Failed to decode tts.json (") + failure.what() + "); using compile-time defaults");
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Set before any model is loaded, because vectorEstimator needs the folder to find its
        // buckets later.
        repoDirectory_ = folder;
        if (decoded) config_ = *decoded;
    }
    logger_.info("Loading Supertonic-3 CoreML models from " + folder.string() + "\u2026");
    const auto started = std::chrono::steady_clock::now();
    // The model argument is fully loaded before this body runs, so mutex_ covers only the pointer
    // swap. If a load throws, the slots filled so far stay filled, but fullyLoadedLocked remains
    // false and the next loadIfNeeded goes through all of them again.
    const auto store = [&](std::shared_ptr<platform::MLModel>& slot, std::shared_ptr<platform::MLModel> model) {
        std::lock_guard lock(mutex_);
        slot = std::move(model);
    };
    store(textEncoderModel_, loadModel(folder, std::string(ModelNames::Supertonic3::textEncoderFile), computeUnits_));
    store(durationPredictorModel_,
          loadModel(folder, std::string(ModelNames::Supertonic3::durationPredictorFile), computeUnits_));
    store(vocoderModel_, loadModel(folder, std::string(ModelNames::Supertonic3::vocoderFile), computeUnits_));
    // A bucketed option matches neither branch and leaves vectorEstimatorModel_ empty.
    if (option_.kind == Supertonic3VectorEstimator::Kind::dynamic) {
        store(vectorEstimatorModel_,
              loadModel(folder,
                        ModelNames::Supertonic3::vectorEstimatorFileFor(std::string(rawValue(option_.quantization)),
                                                                        std::nullopt),
                        variantUnits(platform::MLComputeUnits::cpuAndGPU)));
    } else if (option_.kind == Supertonic3VectorEstimator::Kind::fp16Dynamic) {
        // Uses the caller's units unchanged, unlike the quantised dynamic model above, which goes
        // through variantUnits.
        store(vectorEstimatorModel_,
              loadModel(folder, std::string(ModelNames::Supertonic3::vectorEstimatorFile), computeUnits_));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", elapsed.count());
    logger_.info(std::string("Supertonic-3 models loaded in ") + seconds + "s");
}

// Returns a shared pointer by value, so a caller in the middle of a prediction keeps the model
// alive even if unload empties the slot. The two accessors below work the same way.
std::shared_ptr<platform::MLModel> Supertonic3ModelStore::textEncoder() const {
    std::lock_guard lock(mutex_);
    if (!textEncoderModel_) throw Supertonic3Error::notInitialized();
    return textEncoderModel_;
}

std::shared_ptr<platform::MLModel> Supertonic3ModelStore::durationPredictor() const {
    std::lock_guard lock(mutex_);
    if (!durationPredictorModel_) throw Supertonic3Error::notInitialized();
    return durationPredictorModel_;
}

std::shared_ptr<platform::MLModel> Supertonic3ModelStore::vocoder() const {
    std::lock_guard lock(mutex_);
    if (!vocoderModel_) throw Supertonic3Error::notInitialized();
    return vocoderModel_;
}

Supertonic3ModelStore::VectorEstimator Supertonic3ModelStore::vectorEstimator(std::int64_t latentLength) {
    std::lock_guard lock(mutex_);
    if (option_.kind != Supertonic3VectorEstimator::Kind::aneBucketed) {
        if (!vectorEstimatorModel_) throw Supertonic3Error::notInitialized();
        // A flexible model runs at the exact length, so the synthesiser has nothing to pad or
        // crop.
        return {vectorEstimatorModel_, latentLength};
    }
    std::optional<std::int64_t> bucket;
    // Keeps the first bucket that fits, which is the smallest one only while aneBuckets is in
    // ascending order. With 128, 256 and 512, a length of 200 picks 256, a length of 256 also
    // picks 256, and 600 finds none.
    for (const auto candidate : ModelNames::Supertonic3::aneBuckets)
        if (!bucket && candidate >= latentLength) bucket = candidate;
    if (!bucket) {
        // Taking the last entry as the largest relies on the same ascending order.
        const auto largest = ModelNames::Supertonic3::aneBuckets.back();
        throw Supertonic3Error::inferenceFailed("vector_estimator", "latent length " + std::to_string(latentLength) +
                                                                        " exceeds largest ANE bucket " +
                                                                        std::to_string(largest) +
                                                                        "; use a dynamic VectorEstimator");
    }
    if (const auto found = bucketModels_.find(*bucket); found != bucketModels_.end()) return {found->second, *bucket};
    if (!repoDirectory_) throw Supertonic3Error::notInitialized();
    // Loaded with mutex_ still held: two callers can't load the same bucket twice, but the other
    // accessors wait until the load is done.
    auto model = loadModel(*repoDirectory_,
                           ModelNames::Supertonic3::vectorEstimatorFileFor(std::string(rawValue(option_.quantization)),
                                                                           static_cast<int>(*bucket)),
                           variantUnits(platform::MLComputeUnits::cpuAndNeuralEngine));
    // Reached only when the load succeeded, so a failed bucket is not remembered and the next call
    // tries again.
    bucketModels_[*bucket] = model;
    return {std::move(model), *bucket};
}

std::filesystem::path Supertonic3ModelStore::repoDir() const {
    std::lock_guard lock(mutex_);
    if (!repoDirectory_) throw Supertonic3Error::notInitialized();
    return *repoDirectory_;
}

// Locks through repoDir, so it must not be called with mutex_ held.
std::filesystem::path Supertonic3ModelStore::unicodeIndexerURL() const {
    return repoDir() / std::string(ModelNames::Supertonic3::unicodeIndexerFile);
}

// Returns a copy, so a caller works with one consistent configuration even if a later load
// replaces it.
Supertonic3Config Supertonic3ModelStore::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

// Drops only the store's references; a model that a running synthesis still holds is freed when
// that synthesis lets go of it. With the slots empty, loadIfNeeded does a full load again.
void Supertonic3ModelStore::unload() {
    std::lock_guard lock(mutex_);
    textEncoderModel_.reset();
    durationPredictorModel_.reset();
    vocoderModel_.reset();
    vectorEstimatorModel_.reset();
    bucketModels_.clear();
}

} // namespace halvenmoor
