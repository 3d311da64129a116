#pragma once
// The Parakeet recognizer the model cache loads: Halvenmoor's batch recognizer with the TDT
// 0.6B v2 models from the Parakeet folder (downloaded there when missing).

#include <memory>
#include <string>

#include "VellacordCore/Transcription/Engines/SpeechModels.hpp"

namespace halvenmoor {
class AsrManager;
}

namespace vellacord {

/// A loaded batch recognizer; each call gets a fresh two-layer decoder state.
class AsrManagerRecognizer final : public ParakeetRecognizer {
public:
    explicit AsrManagerRecognizer(std::shared_ptr<halvenmoor::AsrManager> manager) : manager_(std::move(manager)) {}

    halvenmoor::ASRResult transcribe(const std::vector<float>& samples,
                                     std::optional<halvenmoor::Language> language) override;
    halvenmoor::ASRResult transcribe(const std::filesystem::path& file,
                                     std::optional<halvenmoor::Language> language) override;
    void cleanup() override;

private:
    std::shared_ptr<halvenmoor::AsrManager> manager_;
};

/// Downloads the v2 models into ModelStore::parakeetFolder() when they are missing, loads them
/// with int8 encoder weights and returns the recognizer. The key is not looked at.
std::shared_ptr<ParakeetRecognizer> loadParakeetRecognizer(const std::string& key);

} // namespace vellacord
