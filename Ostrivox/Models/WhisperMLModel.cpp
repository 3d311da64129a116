/*
 * Swaps one shared model pointer under a mutex; a reader takes its own reference, so a model
 * replaced or unloaded during a prediction lives until that reader lets go.
 */
#include "Ostrivox/Models/WhisperMLModel.hpp"

namespace ostrivox {

std::shared_ptr<platform::MLModel> WhisperMLModel::model() const {
    std::lock_guard guard(modelLock_);
    return model_;
}

void WhisperMLModel::setModel(std::shared_ptr<platform::MLModel> model) {
    std::lock_guard guard(modelLock_);
    model_ = std::move(model);
}

void WhisperMLModel::loadModel(const std::filesystem::path& url, platform::MLComputeUnits computeUnits, bool prewarmMode) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    // Runs without the lock, so model() need not wait for a slow load.
    auto loaded = platform::MLModel::load(url, configuration);
    // Prewarming also drops a model held from before.
    setModel(prewarmMode ? nullptr : std::move(loaded));
}

void WhisperMLModel::unloadModel() { setModel(nullptr); }

quorbel::ModelState WhisperMLModel::modelState() const {
    return model() ? quorbel::ModelState::loaded : quorbel::ModelState::unloaded;
}

} // namespace ostrivox
