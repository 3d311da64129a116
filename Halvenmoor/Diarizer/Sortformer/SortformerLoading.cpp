/*
 * Fetches a single Sortformer bundle through the model hub and supplies the number and text forms
 * used in load logs. loadBundle asks the hub for a set of one, looks it up under the same name and
 * hands back the model, or throws the caller's message.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerLoading.hpp"

#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/Host/SystemInfo.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

#include <cstdio>

namespace halvenmoor::SortformerLoading {

int computeUnitsCode(platform::MLComputeUnits units) {
    switch (units) {
    case platform::MLComputeUnits::cpuOnly: return 0;
    case platform::MLComputeUnits::cpuAndGPU: return 1;
    case platform::MLComputeUnits::all: return 2;
    case platform::MLComputeUnits::cpuAndNeuralEngine: return 3;
    }
    // Reached only by a value outside the named cases, which is then reported like all.
    return 2;
}

std::string formattedSeconds(double seconds) {
    // Room for 28 characters before the point; snprintf cuts longer text instead of overrunning.
    // 3.14159 gives "3.14".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

std::shared_ptr<platform::MLModel> loadBundle(const std::string& bundle, const std::filesystem::path& directory,
                                              platform::MLComputeUnits units,
                                              const DownloadProgressHandler& progressHandler,
                                              const std::string& missingMessage) {
    static const AppLogger downloadLogger("DownloadUtils");
    SystemInfo::logOnce(downloadLogger);
    // The hub's loader brings its own recovery: one delete and retry, diagnosis after that.
    auto models = ModelHub::loadModels(Repo::sortformer, {bundle}, directory, units, bundle,
                                       DownloadConfig::defaultConfig(), progressHandler);
    const auto found = models.find(bundle);
    // An absent entry and a null model count as the same failure, so the caller gets a non-null
    // pointer or an exception.
    if (found == models.end() || !found->second) throw SortformerError::modelLoadFailed(missingMessage);
    return found->second;
}

} // namespace halvenmoor::SortformerLoading
