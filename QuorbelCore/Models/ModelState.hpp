#pragma once
// The lifecycle state of a set of models, with its display text and whether an operation is
// under way. The default hash (the case's position in the enumeration) serves for hashing.

#include <ostream>
#include <string>

namespace quorbel {

enum class ModelState { unloading, unloaded, loading, loaded, prewarming, prewarmed, downloading, downloaded };

/// "Unloading", "Unloaded", "Loading", "Loaded", "Specializing", "Specialized", "Downloading",
/// "Downloaded".
std::string description(ModelState state);
/// True while an operation runs: unloading, loading, prewarming, downloading.
bool isBusy(ModelState state);
std::ostream& operator<<(std::ostream& stream, ModelState state);

} // namespace quorbel
