#pragma once
// The library's defaults for models: how a model is configured to run, and where downloaded
// models live. Layout below a models root: one folder per repository (`folderName`, which may
// hold a "/"), each with its files, compiled bundles, ".partial" leftovers of interrupted
// transfers and, when pinned, the revision marker.

#include <filesystem>
#include <optional>

#include "Halvenmoor/ModelHub/Repo.hpp"

namespace platform {
enum class MLComputeUnits;
struct MLModelConfiguration;
} // namespace platform

namespace halvenmoor::MLModelConfigurationUtils {

/// A new configuration with the given compute units and low-precision accumulation on the GPU
/// allowed; everything else keeps its default.
platform::MLModelConfiguration defaultConfiguration(platform::MLComputeUnits computeUnits);

/// The default models root, (Application Support)/Halvenmoor/Models, followed by the
/// repository's folder when one is given. Only computes the path; creates nothing.
std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo = std::nullopt);

/// Where the speech-synthesis and pronunciation model stores keep their own models:
/// (Caches)/halvenmoor, that is ~/.cache/halvenmoor unless XDG_CACHE_HOME moves it.
std::filesystem::path synthesisCacheRoot();

} // namespace halvenmoor::MLModelConfigurationUtils
