/*
 * Stateless helpers that wrap model loading, prediction and tensor handling for
 * grapheme-to-phoneme decoding. A caller loads its models through `loadUnlessUnavailableInCI`,
 * packs ids with `int32Row`, runs a model through `predictedArray`, and hands the resulting logits
 * to `greedyToken` for the next id. Failures are softened here in two places only: loading under
 * CI, and predictions, which come back as null.
 */
#include "Halvenmoor/TTS/TextFrontEnd/G2PModelSupport.hpp"

#include <limits>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/Environment.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor::G2PModelSupport {

std::filesystem::path kokoroModelsFolder() { return TtsCacheDirectory::ensure() / "Models" / "kokoro"; }

std::shared_ptr<platform::MLModel> loadOnCpu(const std::filesystem::path& bundle) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = platform::MLComputeUnits::cpuOnly;
    return platform::MLModel::load(bundle, configuration);
}

bool isContinuousIntegration(const EnvironmentReader& environment) { return environment.isSet("CI"); }

bool loadUnlessUnavailableInCI(const std::function<void()>& load, const EnvironmentReader& environment,
                               const AppLogger& logger, std::string_view warning, std::string_view word) {
    try {
        load();
        return true;
    } catch (...) {
        // Rethrowing with a bare `throw` keeps the original exception type for callers that tell
        // load errors apart.
        if (!isContinuousIntegration(environment)) throw;
        logger.warning(std::string(warning) + std::string(word));
        return false;
    }
}

std::shared_ptr<platform::MLMultiArray> predictedArray(const platform::MLModel& model, const platform::MLFeatureProvider& input,
                                                       const std::string& output) {
    try {
        return model.prediction(input).multiArray(output);
    } catch (const std::exception&) {
        // The cause is dropped here, so a caller can tell only that no array came back.
        return nullptr;
    }
}

std::optional<std::int64_t> greedyToken(const platform::MLMultiArray& logits, std::int64_t position) {
    const auto& shape = logits.shape();
    if (shape.empty() || position < 0) return std::nullopt;
    const std::int64_t vocabulary = shape.back();
    if (vocabulary == 0) return 0;
    // A one-dimensional array counts as a single position, so only position 0 is valid for it.
    const std::int64_t positions = shape.size() >= 2 ? shape[shape.size() - 2] : 1;
    if (position >= positions) return std::nullopt;
    // Any dimensions before the positions are read at index 0.
    const auto base = static_cast<std::size_t>(position * vocabulary);
    // Scores of one position lie next to each other: with V = 50, position 2 covers elements 100
    // to 149. Starting at index 0 and minus infinity means that a row of nothing but NaN gives 0.
    std::int64_t best = 0;
    float bestScore = -std::numeric_limits<float>::infinity();
    for (std::int64_t index = 0; index < vocabulary; ++index) {
        const float score = logits.value<float>(base + static_cast<std::size_t>(index));
        if (score > bestScore) {
            bestScore = score;
            best = index;
        }
    }
    return best;
}

std::shared_ptr<platform::MLMultiArray> int32Row(const std::vector<std::int32_t>& values) {
    // The leading 1 is the batch dimension; an empty list gives shape [1, 0].
    auto array = std::make_shared<platform::MLMultiArray>(
        std::vector<std::int64_t>{1, static_cast<std::int64_t>(values.size())}, platform::MLMultiArrayDataType::int32);
    auto* data = array->data<std::int32_t>();
    for (std::size_t index = 0; index < values.size(); ++index) data[index] = values[index];
    return array;
}

} // namespace halvenmoor::G2PModelSupport
