/*
 * Loads a model set on demand and runs synthesis requests on it, in the same way for both engines.
 * A request makes sure a set is present, takes its own copy of the set's handle object under the
 * lock, and builds a synthesizer from that copy. The mutex guards just the stored set, never a
 * load or a synthesis, so slow work does not block isLoaded or other requests. The result is
 * logged as a one-line summary before its samples are handed to the caller.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxManager.hpp"

#include <algorithm>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/NumberFormatting.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoSynthesizer.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxSynthesizer.hpp"

namespace halvenmoor {
namespace {

// The static local is built on first use, and the language makes that initialization thread-safe.
const AppLogger& chatterboxManagerLogger() {
    static const AppLogger logger("ChatterboxManager");
    return logger;
}

const AppLogger& chatterboxNanoManagerLogger() {
    static const AppLogger logger("ChatterboxNanoManager");
    return logger;
}

} // namespace

// Duration comes from the sample count at 24000 a second, so 36000 samples are 1.5 s. Decode time
// is averaged over decode steps, not speech tokens: 2 s over 100 steps is 20 ms. At least one step
// is assumed, so a run without steps does not divide by zero.
std::string chatterboxSynthesisSummary(const ChatterboxSynthesisResult& result) {
    const double duration = static_cast<double>(result.samples.size()) / 24000.0;
    const double perToken = result.decodeSeconds * 1000.0 / static_cast<double>(std::max<std::int64_t>(result.decodeSteps, 1));
    return "Synthesized " + formatDouble("%.2f", duration) + "s (" + std::to_string(result.speechTokenCount) +
           " tokens): prefill " + wholeMilliseconds(result.prefillSeconds) + "ms, decode " + formatDouble("%.1f", perToken) +
           "ms/token, flow " + wholeMilliseconds(result.flowSeconds) + "ms, vocoder " +
           wholeMilliseconds(result.vocoderSeconds) + "ms";
}

// Leaves the directory empty, and initialize passes that on to the loader.
ChatterboxManager::ChatterboxManager() : dimensions_(ChatterboxDimensions::multilingual()) {}

ChatterboxManager::ChatterboxManager(std::optional<std::filesystem::path> directory, ChatterboxDimensions dimensions)
    : directory_(std::move(directory)), dimensions_(dimensions) {}

bool ChatterboxManager::isLoaded() const {
    std::lock_guard lock(mutex_);
    return models_.has_value();
}

// Returns a copy made under the lock, so the caller can go on using it after the lock is released.
std::optional<ChatterboxModels> ChatterboxManager::loadedModels() const {
    std::lock_guard lock(mutex_);
    return models_;
}

void ChatterboxManager::initialize(const DownloadProgressHandler& progressHandler) {
    if (isLoaded()) return;
    // The load runs without the lock, so a second request is not held behind a download.
    auto models = ChatterboxModels::load(directory_, progressHandler, dimensions_);
    {
        // Taken just for the hand-over, so other threads see either no set or a complete one. A
        // load that throws never gets here.
        std::lock_guard lock(mutex_);
        models_ = std::move(models);
    }
    chatterboxManagerLogger().info("Chatterbox Multilingual models ready");
}

ChatterboxManager::Audio ChatterboxManager::synthesize(std::string_view text, std::string_view language, float cfgWeight,
                                                       float temperature, float repetitionPenalty, float minP, float topP,
                                                       std::uint64_t seed) {
    // A first request loads without a progress handler; call initialize beforehand to follow the
    // download.
    if (!isLoaded()) initialize();
    auto models = loadedModels();
    if (!models) throw ChatterboxError::processingFailed("models unavailable");
    // Moves from the local copy; the manager's own set stays in place for later requests.
    const ChatterboxSynthesizer synthesizer(std::move(*models));
    auto result = synthesizer.synthesize(text, language, cfgWeight, temperature, repetitionPenalty, minP, topP, seed);
    // Must come before the samples are moved out below, since the summary derives the duration
    // from their count.
    chatterboxManagerLogger().info(chatterboxSynthesisSummary(result));
    return {std::move(result.samples), 24000};
}

// Leaves both the directory and the dimensions empty, so the loader gets the capacity without
// explicit tensor sizes.
ChatterboxNanoManager::ChatterboxNanoManager(ChatterboxNanoOutputCapacity outputCapacity) : outputCapacity_(outputCapacity) {}

ChatterboxNanoManager::ChatterboxNanoManager(ChatterboxNanoOutputCapacity outputCapacity,
                                             std::optional<std::filesystem::path> directory, ChatterboxDimensions dimensions)
    : outputCapacity_(outputCapacity), directory_(std::move(directory)), dimensions_(dimensions) {}

bool ChatterboxNanoManager::isLoaded() const {
    std::lock_guard lock(mutex_);
    return models_.has_value();
}

std::optional<ChatterboxNanoModels> ChatterboxNanoManager::loadedModels() const {
    std::lock_guard lock(mutex_);
    return models_;
}

// Follows the multilingual load, but also passes the capacity, which stays fixed for the manager's
// life; another capacity needs another manager.
void ChatterboxNanoManager::initialize(const DownloadProgressHandler& progressHandler) {
    if (isLoaded()) return;
    auto models = ChatterboxNanoModels::load(directory_, outputCapacity_, progressHandler, dimensions_);
    {
        std::lock_guard lock(mutex_);
        models_ = std::move(models);
    }
    chatterboxNanoManagerLogger().info("Chatterbox Nano models ready (" + std::string(rawValue(outputCapacity_)) +
                                       " capacity)");
}

// Takes the same path as the multilingual request, with top-k in place of the language, guidance
// weight and min-p.
ChatterboxNanoManager::Audio ChatterboxNanoManager::synthesize(std::string_view text, float temperature, std::int64_t topK,
                                                               float topP, float repetitionPenalty, std::uint64_t seed) {
    if (!isLoaded()) initialize();
    auto models = loadedModels();
    if (!models) throw ChatterboxError::processingFailed("models unavailable");
    const ChatterboxNanoSynthesizer synthesizer(std::move(*models));
    auto result = synthesizer.synthesize(text, temperature, topK, topP, repetitionPenalty, seed);
    // Logged while the result still owns its samples, as the summary counts them.
    chatterboxNanoManagerLogger().info(chatterboxSynthesisSummary(result));
    return {std::move(result.samples), 24000};
}

} // namespace halvenmoor
