/*
 * Runs microphone samples through the LocalVQE model against a reference signal. The constructors
 * differ only in where the model comes from: the hub, a local folder or the caller. The file and
 * microphone-only overloads of `process` prepare a reference of matching length and hand over to
 * the two-signal overload, which opens a new stream, enhances and then flushes it. Signal history
 * lives in the stream, not in the manager.
 */
#include "Halvenmoor/VAD/LocalVqeManager.hpp"

#include <chrono>
#include <cstdio>

#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

std::size_t samplesPerCall(LocalVqeChunk chunk) { return framesPerCall(chunk) * LocalVqeManager::hopSize; }
// Every value other than `realtime16ms` counts as 16 frames, so a further chunk size needs its own
// case here; `samplesPerCall` follows from it.
std::size_t framesPerCall(LocalVqeChunk chunk) { return chunk == LocalVqeChunk::realtime16ms ? 1 : 16; }

LocalVqeManager::LocalVqeManager(const LocalVqeConfig& config, const DownloadProgressHandler& progressHandler,
                                 const platform::CancellationToken& token)
    : config_(config) {
    // The logged time includes a download, if one was needed.
    const auto start = std::chrono::steady_clock::now();
    const auto file = ModelNames::LocalVQE::modelFile(config.variant, config.chunk);
    const auto variant = ModelNames::LocalVQE::variantKey(config.variant, config.chunk);
    const auto models = ModelHub::loadModels(Repo::localVqe, {file}, MLModelConfigurationUtils::defaultModelsDirectory(),
                                             config.computeUnits, variant, DownloadConfig::defaultConfig(),
                                             progressHandler, token);
    const auto found = models.find(file);
    // Covers both a missing entry and a null model, so this constructor never leaves `model_`
    // empty.
    if (found == models.end() || !found->second) throw LocalVqeError::modelLoadingFailed(file + " missing after download");
    model_ = found->second;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    logger_.info("LocalVQE " + std::string(rawValue(config.variant)) + "/" + std::string(rawValue(config.chunk)) +
                 " loaded in " + elapsed + "s");
}

LocalVqeManager::LocalVqeManager(const LocalVqeConfig& config, const std::filesystem::path& modelDirectory)
    : config_(config) {
    const auto url = modelDirectory / ModelNames::LocalVQE::modelFile(config.variant, config.chunk);
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = config.computeUnits;
    try {
        model_ = platform::MLModel::load(url, configuration);
    } catch (const std::exception& error) {
        throw LocalVqeError::modelLoadingFailed(url.string() + ": " + error.what());
    }
}

// A null model is accepted here; `makeStream` is where it raises `notInitialized`.
LocalVqeManager::LocalVqeManager(const LocalVqeConfig& config, std::shared_ptr<platform::MLModel> model)
    : config_(config), model_(std::move(model)) {}

std::unique_ptr<LocalVqeStream> LocalVqeManager::makeStream() const {
    if (!model_) throw LocalVqeError::notInitialized();
    return std::make_unique<LocalVqeStream>(model_, samplesPerCall(config_.chunk));
}

std::vector<float> LocalVqeManager::process(std::span<const float> mic, std::span<const float> reference,
                                            const platform::CancellationToken& token) const {
    // A new stream for each call keeps the history of one signal from leaking into the next.
    auto stream = makeStream();
    auto output = stream->enhance(mic, reference, token);
    // The stream can still hold back samples after the last input. Without this tail the output
    // would be shorter than the microphone signal.
    const auto tail = stream->flush(token);
    output.insert(output.end(), tail.begin(), tail.end());
    return output;
}

std::vector<float> LocalVqeManager::process(std::span<const float> mic, const platform::CancellationToken& token) const {
    // The silence needs the microphone's length, as differing lengths are an error.
    const std::vector<float> silence(mic.size(), 0.0f);
    return process(mic, silence, token);
}

std::vector<float> LocalVqeManager::process(const std::filesystem::path& micURL,
                                            const std::optional<std::filesystem::path>& referenceURL,
                                            const platform::CancellationToken& token) const {
    const auto mic = audioConverter_.resampleAudioFile(micURL);
    std::vector<float> reference;
    if (referenceURL) reference = audioConverter_.resampleAudioFile(*referenceURL);
    // Lengths are matched after resampling, when both count 16 kHz samples. For 48000 microphone
    // samples, a reference of 40000 gains 8000 zeros and one of 50000 loses its last 2000; without
    // a reference file the empty vector becomes all zeros.
    reference.resize(mic.size(), 0.0f);
    return process(mic, reference, token);
}

} // namespace halvenmoor
