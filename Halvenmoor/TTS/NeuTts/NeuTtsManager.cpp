/*
 * Holds one optional model set behind a mutex and serves each request from its own copy of that
 * handle. A synthesis loads the set if needed, takes the copy under the lock and then runs without
 * it, so requests can overlap. The lock covers only reads and replacement of the stored set, not
 * loading or inference.
 */
#include "Halvenmoor/TTS/NeuTts/NeuTtsManager.hpp"

#include <algorithm>
#include <stdexcept>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/NumberFormatting.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsSynthesizer.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

const AppLogger& neuTtsManagerLogger() {
    static const AppLogger logger("NeuTtsManager");
    return logger;
}

} // namespace

std::string neuTtsSynthesisSummary(const NeuTtsSynthesisResult& result) {
    const double duration = static_cast<double>(result.samples.size()) / NeuTtsConstants::sampleRate;
    // Treats zero generated tokens as one to avoid dividing by zero. With 2 seconds of decoding
    // and 100 tokens the line shows 20.0ms/token.
    const double perToken =
        result.decodeSeconds * 1000.0 / static_cast<double>(std::max<std::int64_t>(result.generatedTokens, 1));
    return "Synthesized " + formatDouble("%.2f", duration) + "s (" + std::to_string(result.codeCount) +
           " codes): prefill " + wholeMilliseconds(result.prefillSeconds) + "ms, decode " +
           formatDouble("%.1f", perToken) + "ms/token, codec " + wholeMilliseconds(result.codecSeconds) + "ms";
}

NeuTtsManager::NeuTtsManager() : dimensions_(NeuTtsDimensions::production()) {}

NeuTtsManager::NeuTtsManager(std::optional<std::filesystem::path> directory, NeuTtsDimensions dimensions)
    : directory_(std::move(directory)), dimensions_(dimensions) {}

bool NeuTtsManager::isLoaded() const {
    std::lock_guard lock(mutex_);
    return models_.has_value();
}

// Returns by value, so a request keeps its set even if an overlapping load replaces the stored
// one.
std::optional<NeuTtsModels> NeuTtsManager::loadedModels() const {
    std::lock_guard lock(mutex_);
    return models_;
}

// The set is stored only after the load has returned, so an exception leaves the stored state
// untouched.
void NeuTtsManager::initialize(const DownloadProgressHandler& progressHandler) {
    if (isLoaded()) return;
    // The load runs without the lock, so another request is not held behind a download; when
    // two loads overlap, the set stored last stays.
    auto models = NeuTtsModels::load(directory_, progressHandler, dimensions_);
    {
        std::lock_guard lock(mutex_);
        models_ = std::move(models);
    }
    neuTtsManagerLogger().info("NeuTTS-2E models ready");
}

NeuTtsManager::Audio NeuTtsManager::synthesize(std::string_view text, std::string_view speaker, std::string_view emotion,
                                               float temperature, std::int64_t topK, std::uint64_t seed) {
    // Nothing to say would leave the language model to continue the speaker's own transcript.
    if (platform::trimmingWhitespaceAndNewlines(text).empty()) throw std::invalid_argument("Text to speak is empty");
    // Nothing in this class clears the set, so once this line has passed, the copy taken next
    // finds one.
    if (!isLoaded()) initialize();
    auto models = loadedModels();
    if (!models) throw NeuTtsPromptError::missingSpecialToken("models unavailable");
    // Moves the request's own copy; the manager's set stays in place for later calls.
    const NeuTtsSynthesizer synthesizer(std::move(*models));
    auto result = synthesizer.synthesize(text, speaker, emotion, temperature, topK, seed);
    neuTtsManagerLogger().info(neuTtsSynthesisSummary(result));
    return {std::move(result.samples), NeuTtsConstants::sampleRate};
}

} // namespace halvenmoor
