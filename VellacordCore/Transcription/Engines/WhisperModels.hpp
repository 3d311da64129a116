#pragma once
// The Whisper pipeline the model cache loads, and the Whisper model download of the model store:
// Ostrivox's pipeline over the model and tokenizer folders in the application's download folder.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "VellacordCore/Transcription/Engines/SpeechModels.hpp"

namespace ostrivox {
class Ostrivox;
}

namespace vellacord {

struct WhisperKey;

/// Ostrivox's pipeline behind the engine's seam.
class OstrivoxPipeline final : public WhisperPipeline {
public:
    explicit OstrivoxPipeline(std::shared_ptr<ostrivox::Ostrivox> kit);

    /// The pipeline itself.
    const std::shared_ptr<ostrivox::Ostrivox>& kit() const { return kit_; }

    ostrivox::AudioInputOptions audioInputOptions() const override;
    std::vector<float> loadAudio(const std::filesystem::path& file,
                                 const ostrivox::AudioInputOptions::ChannelMode& channelMode, double start,
                                 double end) override;
    double audioDuration(const std::filesystem::path& file) override;
    std::optional<std::vector<std::int64_t>> encode(const std::string& text) const override;
    std::int64_t specialTokenBegin() const override;
    ostrivox::LanguageDetection detectLanguage(const std::filesystem::path& file) override;
    ostrivox::LanguageDetection detectLanguage(const std::vector<float>& samples) override;
    Results transcribe(const std::vector<float>& samples, const ostrivox::DecodingOptions& options,
                       const platform::CancellationToken& token) override;
    Results transcribe(const std::filesystem::path& file, const ostrivox::DecodingOptions& options,
                       const platform::CancellationToken& token) override;
    void unloadModels() override;

private:
    std::shared_ptr<ostrivox::Ostrivox> kit_;
};

/// Makes the pipeline of the key's model folder and tokenizer folder and loads its models and
/// tokenizer from them; nothing is downloaded. Throws the pipeline's errors (a missing or damaged
/// model file, a tokenizer that cannot be read).
std::shared_ptr<WhisperPipeline> loadWhisperPipeline(const WhisperKey& key);

/// Downloads the Whisper model `model` (the library's folder name, "openai_whisper-base.en") and
/// its tokenizer below `downloadBase` by making a pipeline with downloading on, which also loads
/// the models as a check, and then dropping it. `progress` hears the model folder's fraction
/// done, from the downloading thread. Throws the pipeline's errors unchanged.
void downloadWhisperModel(const std::string& model, const std::filesystem::path& downloadBase,
                          const std::function<void(double fraction)>& progress);

} // namespace vellacord
