/*
 * Puts the Ostrivox library behind the application's Whisper interface and makes its pipelines in
 * two ways. Loading for the model cache uses folders already on disk with downloading off, while
 * fetching for the model store names a model and turns downloading on. Both start from one shared
 * configuration, and the wrapper passes calls on to the library object it holds.
 */
#include "VellacordCore/Transcription/Engines/WhisperModels.hpp"

#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Pipeline/Ostrivox.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Foundation/Progress.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"

namespace vellacord {
namespace {

/// What the application's pipelines share: quiet, logging at info when asked to, never prewarmed,
/// always loaded while they are made, no background transfers.
ostrivox::OstrivoxConfig applicationWhisperConfig() {
    ostrivox::OstrivoxConfig config;
    config.verbose = false;
    config.logLevel = quorbel::Logging::LogLevel::info;
    config.prewarm = false;
    config.load = true;
    config.useBackgroundDownloadSession = false;
    return config;
}

} // namespace

OstrivoxPipeline::OstrivoxPipeline(std::shared_ptr<ostrivox::Ostrivox> kit) : kit_(std::move(kit)) {}

ostrivox::AudioInputOptions OstrivoxPipeline::audioInputOptions() const { return kit_->audioInputOptions(); }

std::vector<float> OstrivoxPipeline::loadAudio(const std::filesystem::path& file,
                                               const ostrivox::AudioInputOptions::ChannelMode& channelMode,
                                               double start, double end) {
    // The library returns an audio buffer, which is flattened into the plain sample vector the
    // engine works with.
    auto buffer = ostrivox::AudioProcessor::loadAudio(file.string(), channelMode, start, end);
    return ostrivox::AudioProcessor::convertBufferToArray(buffer);
}

double OstrivoxPipeline::audioDuration(const std::filesystem::path& file) {
    const platform::AudioFile audio(file);
    const double rate = audio.processingFormat().sampleRate;
    // Length is in frames, so dividing by the rate gives seconds: 480000 frames at 48000 Hz are
    // 10. A rate of zero gives a duration of 0 instead of a division by zero.
    return rate > 0 ? static_cast<double>(audio.length()) / rate : 0.0;
}

std::optional<std::vector<std::int64_t>> OstrivoxPipeline::encode(const std::string& text) const {
    const auto tokenizer = kit_->tokenizer();
    // No tokenizer is reported as no value, which a caller can tell apart from a text that encodes
    // to no tokens.
    if (!tokenizer) return std::nullopt;
    return tokenizer->encode(text);
}

std::int64_t OstrivoxPipeline::specialTokenBegin() const {
    const auto tokenizer = kit_->tokenizer();
    // Returns 0 when no tokenizer is loaded, so callers that need a real boundary must have one
    // loaded first.
    return tokenizer ? tokenizer->specialTokens().specialTokenBegin : 0;
}

ostrivox::LanguageDetection OstrivoxPipeline::detectLanguage(const std::filesystem::path& file) {
    return kit_->detectLanguage(file.string());
}

ostrivox::LanguageDetection OstrivoxPipeline::detectLanguage(const std::vector<float>& samples) {
    // The method name is spelled this way in the library's interface for samples; the file
    // overload above uses the usual spelling.
    return kit_->detectLangauge(samples);
}

WhisperPipeline::Results OstrivoxPipeline::transcribe(const std::vector<float>& samples,
                                                      const ostrivox::DecodingOptions& options,
                                                      const platform::CancellationToken& token) {
    // The empty arguments leave the library's optional inputs unset; only the options and the
    // cancellation token are passed on.
    return kit_->transcribe(samples, options, {}, {}, token);
}

WhisperPipeline::Results OstrivoxPipeline::transcribe(const std::filesystem::path& file,
                                                      const ostrivox::DecodingOptions& options,
                                                      const platform::CancellationToken& token) {
    return kit_->transcribe(file.string(), std::nullopt, options, {}, token);
}

void OstrivoxPipeline::unloadModels() { kit_->unloadModels(); }

std::shared_ptr<WhisperPipeline> loadWhisperPipeline(const WhisperKey& key) {
    auto config = applicationWhisperConfig();
    config.downloadBase = ModelStore::downloadRoot();
    // Model and tokenizer folders come from the cache key, so pipelines for different keys read
    // their own files.
    config.modelFolder = key.modelFolder;
    config.tokenizerFolder = std::filesystem::path(key.tokenizerFolder);
    config.download = false;
    return std::make_shared<OstrivoxPipeline>(ostrivox::Ostrivox::make(config));
}

void downloadWhisperModel(const std::string& model, const std::filesystem::path& downloadBase,
                          const std::function<void(double fraction)>& progress) {
    auto config = applicationWhisperConfig();
    // The model is given by name here, not by folder as in loadWhisperPipeline, so the library
    // finds and fetches it.
    config.model = model;
    config.downloadBase = downloadBase;
    config.download = true;
    // An empty std::function throws when called, so the callback is installed only if there is
    // someone to report to.
    if (progress) {
        // Captured by reference: `progress` belongs to the caller and stays valid while this
        // function runs, which covers the download made below.
        config.downloadProgressCallback = [&progress](const platform::Progress& report) {
            progress(report.fractionCompleted());
        };
    }
    // Made, loaded and dropped: the files stay where the engine and the model store look.
    ostrivox::Ostrivox::make(config);
}

} // namespace vellacord
