/*
 * Builds model settings and computes the two folders under which models are kept; clearAllCaches
 * in ModelHub.cpp deletes exactly these two roots.
 */
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"

#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace halvenmoor::MLModelConfigurationUtils {

platform::MLModelConfiguration defaultConfiguration(platform::MLComputeUnits computeUnits) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo) {
    auto root = platform::StandardFolders::applicationSupport() / "Halvenmoor" / "Models";
    // Without a repository the path stays the root shared by all repository folders, which is the
    // form clearAllCaches removes.
    if (repo) root /= folderName(*repo);
    return root;
}

std::filesystem::path synthesisCacheRoot() { return platform::StandardFolders::caches() / "halvenmoor"; }

} // namespace halvenmoor::MLModelConfigurationUtils
