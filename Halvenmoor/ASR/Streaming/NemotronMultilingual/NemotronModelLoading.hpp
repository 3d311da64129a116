#pragma once
// Loading helpers of the multilingual Nemotron recognizer that need none of its state: the
// per-model compute-unit override from the environment, prediction options whose outputs are
// preallocated, and the compiled form of a model package, made once per model folder.

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/Environment.hpp"
#include "Platform/ML/MLModel.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace halvenmoor {

/// The configuration to load one model with when the variable `envKey` may name compute units
/// ("CPU", "CPU_ONLY", "CPU_AND_NE", "CPU_AND_GPU", "ALL", compared upper-cased, nothing
/// trimmed). Unset: `base`. A known word: a fresh default configuration with those units,
/// logged at info level as "<key>=<VALUE> → MLComputeUnits.<n>". Anything else: a warning and
/// `base`.
platform::MLModelConfiguration computeUnitsOverride(const std::string& envKey,
                                                    const platform::MLModelConfiguration& base,
                                                    const AppLogger& logger,
                                                    const EnvironmentReader& environment = EnvironmentReader());

/// Outputs that carry recurrent state from one step to the next; they never get a backing, so
/// every prediction returns them in arrays of their own.
const std::set<std::string>& nemotronStateOutputNames();

/// Options whose output backings are arrays made once from the model's own output
/// descriptions (fixed positive shape, multi-array, not a state output). None for an absent
/// model or one with nothing to back. A value read from a backed output lasts only until the
/// model's next prediction with these options.
std::optional<platform::MLPredictionOptions> makePredictionOptions(const std::shared_ptr<platform::MLModel>& model);

/// Where a compiled model was found or made. When `temporaryFolder` is set the model lies in a
/// temporary place the caller removes once the model is loaded.
struct ResolvedCompiledModel {
    std::filesystem::path url;
    std::filesystem::path temporaryFolder;
};

/// The compiled model for a pair of names in `folder`: the compiled entry when it exists;
/// otherwise the package, compiled once and moved beside it as "<stem>.mlmodelc" under an
/// advisory lock of that name, so that concurrent loaders never see a half-placed bundle and
/// compile only once. A folder where the bundle cannot be placed gets the warning "Could not
/// cache compiled model next to .mlpackage (…); using temp path." and a temporary bundle.
/// Throws ASRError.processingFailed "Could not find <compiled> or <package> in <folder>" when
/// neither exists; compilation errors pass unchanged.
ResolvedCompiledModel compiledModelURL(const std::filesystem::path& folder, const std::string& compiledName,
                                       const std::string& packageName, const AppLogger& logger);

/// Loads a resolved model and removes its temporary folder, if any, whether or not the load
/// succeeded.
std::shared_ptr<platform::MLModel> loadResolvedModel(const ResolvedCompiledModel& resolved,
                                                     const platform::MLModelConfiguration& configuration);

/// True when the encoder keeps its caches in a model state: it declares a state besides the
/// cache tensors ("cache_channel", "cache_time", "cache_len") that a stateless encoder takes and
/// returns, which the runtime's naming convention also lists as states.
bool nemotronEncoderIsStateful(const platform::MLModel& encoder);

/// True when either entry of the pair exists in `folder`.
bool modelPairExists(const std::filesystem::path& folder, const std::string& compiledName,
                     const std::string& packageName);

} // namespace halvenmoor
