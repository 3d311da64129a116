/*
 * Adapts the Parakeet speech manager to the recognizer interface the model cache works with.
 * loadParakeetRecognizer() fetches and loads the models and wraps the ready manager, and the
 * wrapper forwards each transcription and the final cleanup to it.
 */
#include "VellacordCore/Transcription/Engines/ParakeetModels.hpp"

#include "Halvenmoor/ASR/Parakeet/AsrManager.hpp"
#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRConfig.hpp"
#include "Halvenmoor/ASR/TDT/TdtDecoderState.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord {

halvenmoor::ASRResult AsrManagerRecognizer::transcribe(const std::vector<float>& samples,
                                                       std::optional<halvenmoor::Language> language) {
    // A new decoder state for each call keeps context from one recording out of the next. The
    // overload for files does the same.
    auto state = halvenmoor::TdtDecoderState::make(2);
    return manager_->transcribe(samples, state, language);
}

halvenmoor::ASRResult AsrManagerRecognizer::transcribe(const std::filesystem::path& file,
                                                       std::optional<halvenmoor::Language> language) {
    auto state = halvenmoor::TdtDecoderState::make(2);
    return manager_->transcribe(file, state, language);
}

void AsrManagerRecognizer::cleanup() { manager_->cleanup(); }

// The key is ignored: every call loads the same v2 model with int8 encoder.
std::shared_ptr<ParakeetRecognizer> loadParakeetRecognizer(const std::string&) {
    using halvenmoor::AsrModels;
    using halvenmoor::AsrModelVersion;
    using halvenmoor::ParakeetEncoderPrecision;
    const auto folder = ModelStore::parakeetFolder();
    const auto location = AsrModels::download(folder, false, AsrModelVersion::v2, ParakeetEncoderPrecision::int8);
    // Version and precision must equal those passed to download(), or the loader would look for
    // files of another variant.
    const auto models = AsrModels::load(location, std::nullopt, AsrModelVersion::v2, ParakeetEncoderPrecision::int8);
    auto manager = std::make_shared<halvenmoor::AsrManager>(halvenmoor::ASRConfig::defaultConfig(), std::nullopt);
    manager->loadModels(models);
    return std::make_shared<AsrManagerRecognizer>(std::move(manager));
}

} // namespace vellacord
