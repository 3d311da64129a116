#include "Halvenmoor/Diarizer/Core/DiarizerModels.hpp"

#include "Halvenmoor/Diarizer/DiarizerError.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <chrono>
#include <cstdlib>
#include <vector>
#include "Platform/System/Uptime.hpp"

namespace halvenmoor {
namespace {

const AppLogger& logger() {
    static const AppLogger shared("DiarizerModels");
    return shared;
}


DiarizerModels fetchAndLoad(const std::optional<std::filesystem::path>& directory,
                            const std::optional<platform::MLModelConfiguration>& configuration,
                            const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token) {
    logger().info("Checking for diarizer models...");
    const auto start = std::chrono::steady_clock::now();
    const std::filesystem::path folder = directory.value_or(DiarizerModels::defaultModelsDirectory());
    const platform::MLModelConfiguration resolved = configuration.value_or(DiarizerModels::defaultConfiguration());

    const auto& names = DiarizerModels::requiredModelNames();
    // The hub loader adds the repository's folder name to the root itself, and it already
    // repairs a broken cache once: no second recovery here.
    const auto models = ModelHub::loadModels(Repo::diarizer, std::vector<std::string>(names.begin(), names.end()),
                                             folder.parent_path(), resolved.computeUnits, std::nullopt,
                                             DownloadConfig::defaultConfig(), progressHandler, token);

    const auto segmentation = models.find(std::string(ModelNames::Diarizer::segmentationFile));
    const auto embedding = models.find(std::string(ModelNames::Diarizer::embeddingFile));
    if (segmentation == models.end() || embedding == models.end()) throw DiarizerError::modelDownloadFailed();
    return DiarizerModels{segmentation->second, embedding->second, platform::secondsSince(start)};
}

} // namespace

const std::set<std::string>& DiarizerModels::requiredModelNames() {
    static const std::set<std::string> names = ModelNames::Diarizer::requiredModels();
    return names;
}

std::filesystem::path DiarizerModels::defaultModelsDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory(Repo::diarizer);
}

platform::MLModelConfiguration DiarizerModels::defaultConfiguration() {
    const bool onCI = std::getenv("CI") != nullptr;
    return MLModelConfigurationUtils::defaultConfiguration(onCI ? platform::MLComputeUnits::cpuAndNeuralEngine
                                                                : platform::MLComputeUnits::all);
}

DiarizerModels DiarizerModels::download(const std::optional<std::filesystem::path>& directory,
                                        const std::optional<platform::MLModelConfiguration>& configuration,
                                        const DownloadProgressHandler& progressHandler,
                                        const platform::CancellationToken& token) {
    return fetchAndLoad(directory, configuration, progressHandler, token);
}

DiarizerModels DiarizerModels::downloadIfNeeded(const std::optional<std::filesystem::path>& directory,
                                                const std::optional<platform::MLModelConfiguration>& configuration,
                                                const DownloadProgressHandler& progressHandler,
                                                const platform::CancellationToken& token) {
    return fetchAndLoad(directory, configuration, progressHandler, token);
}

DiarizerModels DiarizerModels::load(const std::optional<std::filesystem::path>& directory,
                                    const std::optional<platform::MLModelConfiguration>& configuration,
                                    const DownloadProgressHandler& progressHandler,
                                    const platform::CancellationToken& token) {
    return fetchAndLoad(directory, configuration, progressHandler, token);
}

DiarizerModels DiarizerModels::load(const std::filesystem::path& localSegmentationModel,
                                    const std::filesystem::path& localEmbeddingModel,
                                    const std::optional<platform::MLModelConfiguration>& configuration) {
    logger().info("Loading predownloaded models");
    const platform::MLModelConfiguration resolved = configuration.value_or(defaultConfiguration());
    const auto start = std::chrono::steady_clock::now();
    auto segmentation = platform::MLModel::load(localSegmentationModel, resolved);
    auto embedding = platform::MLModel::load(localEmbeddingModel, resolved);
    return DiarizerModels{std::move(segmentation), std::move(embedding), platform::secondsSince(start)};
}

} // namespace halvenmoor
