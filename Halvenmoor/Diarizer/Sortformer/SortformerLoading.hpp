#pragma once
// What the streaming and the offline Sortformer model sets share in loading: the hub load of one
// bundle of the "sortformer" repository, and the wording of their log lines.

#include "Halvenmoor/ModelHub/DownloadError.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace platform {
class MLModel;
enum class MLComputeUnits;
} // namespace platform

namespace halvenmoor::SortformerLoading {

/// The platform's integer code of compute units: 0 CPU only, 1 CPU and GPU, 2 all, 3 CPU and
/// Neural Engine.
int computeUnitsCode(platform::MLComputeUnits units);
/// Seconds with two decimals ("%.2f").
std::string formattedSeconds(double seconds);
/// `bundle` of the "sortformer" repository below `directory`, downloaded when missing and loaded
/// through the hub's loader (with its one recovery). Throws SortformerError (modelLoadFailed
/// `missingMessage`) when the loaded set lacks the bundle.
std::shared_ptr<platform::MLModel> loadBundle(const std::string& bundle, const std::filesystem::path& directory,
                                              platform::MLComputeUnits units,
                                              const DownloadProgressHandler& progressHandler,
                                              const std::string& missingMessage);

} // namespace halvenmoor::SortformerLoading
