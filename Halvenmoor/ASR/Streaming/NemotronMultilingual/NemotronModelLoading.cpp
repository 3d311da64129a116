/*
 * Prepares Core ML models for loading: picks their compute units, finds or builds a compiled
 * bundle, and sets up reusable output buffers. Resolving a model yields a path and, only when the
 * compiled bundle could not be stored in the model folder, a temporary folder as well. That result
 * has to go on to the loading step, which deletes the temporary folder. Output buffers come last,
 * since they are sized from the loaded model's description.
 */
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronModelLoading.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerLoading.hpp"
#include "Halvenmoor/Download/ModelFolderLock.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <atomic>
#include <chrono>
#include <system_error>
#include <unistd.h>

namespace halvenmoor {
namespace {

struct NemotronComputeUnitWord {
    const char* word;
    platform::MLComputeUnits units;
};

// Words must be in upper case, because the environment value is converted to upper case before the
// comparison; "cpu_only" therefore matches.
constexpr NemotronComputeUnitWord nemotronComputeUnitWords[] = {
    {"CPU", platform::MLComputeUnits::cpuOnly},
    {"CPU_ONLY", platform::MLComputeUnits::cpuOnly},
    {"CPU_AND_NE", platform::MLComputeUnits::cpuAndNeuralEngine},
    {"CPU_AND_GPU", platform::MLComputeUnits::cpuAndGPU},
    {"ALL", platform::MLComputeUnits::all},
};

/// A name for a sibling of `target` that no other loader uses at the same time.
std::filesystem::path nemotronPartialBundlePath(const std::filesystem::path& target) {
    // The process id separates processes and the counter separates threads that read the same
    // clock tick. Staying in the target's own directory lets the later rename work without
    // crossing file systems.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return target.parent_path() / ("." + target.filename().string() + ".partial-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(stamp) + "-" + std::to_string(counter++));
}

} // namespace

// A recognised word gives a fresh configuration with only the compute units set, so other settings
// of the base do not carry over. An unset variable or an unknown word returns the base unchanged.
platform::MLModelConfiguration computeUnitsOverride(const std::string& envKey,
                                                    const platform::MLModelConfiguration& base,
                                                    const AppLogger& logger, const EnvironmentReader& environment) {
    const auto value = environment.string(envKey);
    if (!value) return base;
    const std::string upper = platform::uppercased(*value);
    for (const auto& entry : nemotronComputeUnitWords) {
        if (upper != entry.word) continue;
        platform::MLModelConfiguration configuration;
        configuration.computeUnits = entry.units;
        logger.info(envKey + "=" + upper + " \u2192 MLComputeUnits." + std::to_string(SortformerLoading::computeUnitsCode(entry.units)));
        return configuration;
    }
    logger.warning("Unknown value for " + envKey + ": " + upper + "; ignoring");
    return base;
}

// Outputs that carry state from one step into the next. They get no fixed buffer, because a
// prediction would then write its new state over the array it may still be reading as input.
const std::set<std::string>& nemotronStateOutputNames() {
    static const std::set<std::string> names{"h_out", "c_out", "cache_channel_out", "cache_time_out", "cache_len_out",
                                             "mel_cache_out"};
    return names;
}

// Allocates one array per eligible output, which predictions using these options write into again
// and again. A caller that needs an output beyond the next prediction must copy it first.
std::optional<platform::MLPredictionOptions> makePredictionOptions(const std::shared_ptr<platform::MLModel>& model) {
    if (!model) return std::nullopt;
    platform::MLPredictionOptions options;
    for (const auto& output : model->modelDescription().outputs) {
        if (nemotronStateOutputNames().contains(output.name)) continue;
        if (output.type != platform::MLFeatureType::multiArray || !output.multiArrayConstraint) continue;
        const auto& shape = output.multiArrayConstraint->shape;
        bool usable = true;
        // A buffer needs a fully known size, so a single dimension of 0 or less, as in [1, 0,
        // 640], rules the output out.
        for (const auto dimension : shape) usable = usable && dimension > 0;
        if (!usable) continue;
        try {
            options.outputBackings[output.name] =
                std::make_shared<platform::MLMultiArray>(shape, output.multiArrayConstraint->dataType);
        } catch (const std::exception&) {
            // That output is then produced without a backing.
        }
    }
    // No options at all tells the caller that there is nothing to reuse, which also covers a model
    // with state outputs only.
    if (options.outputBackings.empty()) return std::nullopt;
    return options;
}

bool modelPairExists(const std::filesystem::path& folder, const std::string& compiledName,
                     const std::string& packageName) {
    // The error code overload reports a failed lookup as false instead of throwing, so an
    // unreadable folder counts as having no model.
    std::error_code error;
    return std::filesystem::exists(folder / compiledName, error) || std::filesystem::exists(folder / packageName, error);
}

// Tries the cheapest source first: an existing bundle, then one compiled earlier from the package,
// and only then a new compilation. A missing package or a failed compilation throws; a failure to
// store the result does not.
ResolvedCompiledModel compiledModelURL(const std::filesystem::path& folder, const std::string& compiledName,
                                       const std::string& packageName, const AppLogger& logger) {
    std::error_code error;
    const auto compiled = folder / compiledName;
    if (std::filesystem::exists(compiled, error)) return {compiled, {}};
    const auto package = folder / packageName;
    if (!std::filesystem::exists(package, error))
        throw ASRError::processingFailed("Could not find " + compiledName + " or " + packageName + " in " +
                                         folder.string());
    // Only the last extension is replaced, so "decoder.mlmodelc" gives the same path again, and
    // the check below then catches a bundle that appeared since the first look.
    const auto target = folder / (std::filesystem::path(compiledName).stem().string() + ".mlmodelc");
    if (std::filesystem::exists(target, error)) return {target, {}};

    // Loaders of the same folder take turns; the first compiles, the others find its bundle.
    std::optional<ModelFolderLock> lock;
    // Failing to get the lock does not stop the load. The package is still compiled, but the
    // reason kept here prevents writing to the shared folder without the lock.
    std::string lockFailure;
    try {
        lock.emplace(target);
    } catch (const std::exception& failure) {
        lockFailure = failure.what();
    }
    // Another loader may have finished the bundle while this one waited, so the check is repeated
    // under the lock before compiling.
    if (lock && std::filesystem::exists(target, error)) return {target, {}};

    logger.info("Compiling " + packageName + " to .mlmodelc (first run only)...");
    const auto temporary = platform::MLModel::compileModel(package);
    // The whole parent folder is deleted later, which relies on the compiler giving each bundle a
    // folder of its own.
    const auto temporaryFolder = temporary.parent_path();

    std::string failure = lockFailure;
    if (failure.empty()) {
        // The bundle is assembled beside its final place and renamed into it, so nobody sees a
        // half-copied bundle under the final name.
        const auto partial = nemotronPartialBundlePath(target);
        std::filesystem::copy(temporary, partial, std::filesystem::copy_options::recursive, error);
        if (!error) std::filesystem::rename(partial, target, error);
        if (error) {
            failure = error.message();
            std::error_code ignored;
            std::filesystem::remove_all(partial, ignored);
        }
    }
    if (!failure.empty()) {
        logger.warning("Could not cache compiled model next to .mlpackage (" + failure + "); using temp path.");
        // Ownership of the temporary folder passes to the caller, and the next load has to compile
        // again.
        return {temporary, temporaryFolder};
    }
    std::filesystem::remove_all(temporaryFolder, error);
    return {target, {}};
}

std::shared_ptr<platform::MLModel> loadResolvedModel(const ResolvedCompiledModel& resolved,
                                                     const platform::MLModelConfiguration& configuration) {
    // The destructor runs after the load has returned or thrown, so the files exist throughout
    // loading and a failed load leaves none behind. An empty folder path marks a bundle in the
    // model folder, which stays; a temporary one can be loaded only once.
    struct RemoveTemporary {
        const std::filesystem::path& folder;
        ~RemoveTemporary() {
            if (folder.empty()) return;
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeTemporary{resolved.temporaryFolder};
    return platform::MLModel::load(resolved.url, configuration);
}

} // namespace halvenmoor
