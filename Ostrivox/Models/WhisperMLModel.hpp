#pragma once
// The one loaded model of a Whisper component (mel extractor, audio encoder, text decoder), kept
// behind a lock so a load on one thread and a prediction on another are safe. A prewarming load
// runs the whole load and releases the model at once; a failed load keeps the model loaded before.

#include <filesystem>
#include <memory>
#include <mutex>

#include "Platform/ML/MLModel.hpp"
#include "QuorbelCore/Models/ModelState.hpp"

namespace ostrivox {

class WhisperMLModel {
public:
    virtual ~WhisperMLModel() = default;

    std::shared_ptr<platform::MLModel> model() const;
    void setModel(std::shared_ptr<platform::MLModel> model);

    /// Loads the model at `url` with the compute units asked for (kept and logged; the model runs
    /// on the CPU). The model layer's error passes on unchanged.
    virtual void loadModel(const std::filesystem::path& url, platform::MLComputeUnits computeUnits, bool prewarmMode);
    virtual void unloadModel();
    /// Loaded while a model is held, else unloaded.
    quorbel::ModelState modelState() const;

private:
    mutable std::mutex modelLock_;
    std::shared_ptr<platform::MLModel> model_;
};

} // namespace ostrivox
