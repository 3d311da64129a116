/*
 * Manages the engine's life cycle and its three ways into synthesis. initialize() loads a store
 * and publishes it with its synthesizer under mutex_; cleanup() takes both away again. Text,
 * phoneme strings and ready-made ids are all reduced to token ids and pause positions, and
 * runSynthesis adds the prompt recording and passes one request to LuxTtsContinuation. Long work
 * runs on shared pointers copied under the lock, so mutex_ is not held during loading or
 * synthesis. The G2P has its own mutex and outlives cleanup().
 */
#include "Halvenmoor/TTS/LuxTts/LuxTtsManager.hpp"

#include <cstdio>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsContinuation.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2p.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsModelStore.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsSynthesizer.hpp"

namespace halvenmoor {

LuxTtsManager::LuxTtsManager(std::optional<std::filesystem::path> directory, std::string variant,
                             std::optional<platform::MLComputeUnits> computeUnitsOverride)
    : directory_(std::move(directory)), variant_(std::move(variant)), computeUnitsOverride_(computeUnitsOverride) {}

LuxTtsManager::~LuxTtsManager() = default;

std::unique_ptr<LuxTtsManager> LuxTtsManager::downloadAndCreate(std::optional<std::filesystem::path> cacheDirectory,
                                                                std::string variant,
                                                                std::optional<platform::MLComputeUnits> computeUnitsOverride) {
    auto manager = std::make_unique<LuxTtsManager>(std::move(cacheDirectory), std::move(variant), computeUnitsOverride);
    // If this throws, the unique_ptr destroys the manager and the caller gets only the exception.
    manager->initialize();
    return manager;
}

// A snapshot: another thread may initialise or clean up right after it returns.
bool LuxTtsManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return synthesizer_ != nullptr;
}

void LuxTtsManager::initialize(const DownloadProgressHandler& progressHandler) {
    // Has to run before the lock below is taken, since isAvailable() locks the same non-recursive
    // mutex.
    if (isAvailable()) return;
    auto store = std::make_shared<LuxTtsModelStore>(directory_, variant_, computeUnitsOverride_);
    // Loading happens outside the lock, so other calls aren't blocked by a long download. Two
    // threads may therefore both load; the first to publish wins and the other's store is dropped.
    store->loadIfNeeded(progressHandler);
    {
        std::lock_guard lock(mutex_);
        if (synthesizer_) return; // another initialisation finished first
        // Both members are set under one lock, so no reader holding it sees a store without its
        // synthesizer.
        store_ = store;
        synthesizer_ = std::make_shared<LuxTtsSynthesizer>(store);
    }
    logger_.info("LuxTTS ready (variant: " + variant_ + ")");
}

std::shared_ptr<const LuxTtsG2p> LuxTtsManager::englishG2p() {
    // Held during the load, so simultaneous first callers wait and share one instance. A separate
    // mutex keeps this from blocking isAvailable() or cleanup(), and a later call tries again
    // after a failure.
    std::lock_guard lock(g2pMutex_);
    if (!g2p_) g2p_ = std::make_shared<const LuxTtsG2p>();
    return g2p_;
}

void LuxTtsManager::cleanup() {
    std::shared_ptr<LuxTtsModelStore> store;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock and unloaded after it is released, so the unloading doesn't
        // hold up other callers. A second cleanup() finds no store and does nothing.
        store = std::move(store_);
        store_.reset();
        synthesizer_.reset();
    }
    if (store) store->unload();
}

// Returns a shared copy, so the store object stays alive for the caller even if cleanup() drops
// the member meanwhile.
std::shared_ptr<LuxTtsModelStore> LuxTtsManager::currentStore() const {
    std::lock_guard lock(mutex_);
    if (!store_) throw LuxTtsError::notInitialized();
    return store_;
}

std::vector<double> LuxTtsManager::evenPausePositions(int extraPauseAllowance) {
    std::vector<double> positions;
    // The centres of equal slices: an allowance of 4 gives 0.125, 0.375, 0.625 and 0.875, all
    // strictly between 0 and 1.
    for (int index = 0; index < extraPauseAllowance; ++index) positions.push_back((index + 0.5) / extraPauseAllowance);
    return positions;
}

LuxTtsSynthesisResult LuxTtsManager::synthesize(const std::string& text, const std::filesystem::path& promptAudio,
                                                const std::string& promptText, float speed, std::uint64_t seed,
                                                int maxRedraws, const platform::CancellationToken& token) {
    // Comes first so that an uninitialised manager fails before the G2P tables are loaded.
    const auto store = currentStore();
    const auto g2p = englishG2p();
    const auto tokenizer = store->tokenizer();
    const auto textTokenIds = tokenizer->tokenIds(g2p->phonemize(text));
    const auto promptTokenIds = tokenizer->tokenIds(g2p->phonemize(promptText));
    // Pause positions are computed from the original text, not from its phonemes.
    return runSynthesis(textTokenIds, promptAudio, promptTokenIds, speed, seed, maxRedraws,
                        LuxTtsContinuation::pausePositions(text), token);
}

LuxTtsSynthesisResult LuxTtsManager::synthesizePhonemes(const std::string& phonemes, const std::filesystem::path& promptAudio,
                                                        const std::string& promptPhonemes, float speed, std::uint64_t seed,
                                                        int maxRedraws, int extraPauseAllowance,
                                                        const platform::CancellationToken& token) {
    // Skips the G2P entirely, so this path works without its resources.
    const auto tokenizer = currentStore()->tokenizer();
    return runSynthesis(tokenizer->tokenIds(phonemes), promptAudio, tokenizer->tokenIds(promptPhonemes), speed, seed,
                        maxRedraws, evenPausePositions(extraPauseAllowance), token);
}

LuxTtsSynthesisResult LuxTtsManager::synthesize(const std::vector<std::int64_t>& tokenIds,
                                                const std::filesystem::path& promptAudio,
                                                const std::vector<std::int64_t>& promptTokenIds, float speed,
                                                std::uint64_t seed, int maxRedraws, int extraPauseAllowance,
                                                const platform::CancellationToken& token) {
    // Called only for its exception: a missing store is reported before any complaint about the
    // ids.
    currentStore();
    // Ids from a caller are checked here, while the other two entry points get theirs from the
    // tokenizer. The prompt is checked first, so its error wins if both lists are bad.
    LuxTtsSynthesizer::checkTokenIds(promptTokenIds);
    LuxTtsSynthesizer::checkTokenIds(tokenIds);
    return runSynthesis(tokenIds, promptAudio, promptTokenIds, speed, seed, maxRedraws,
                        evenPausePositions(extraPauseAllowance), token);
}

LuxTtsSynthesisResult LuxTtsManager::runSynthesis(const std::vector<std::int64_t>& textTokenIds,
                                                  const std::filesystem::path& promptAudio,
                                                  const std::vector<std::int64_t>& promptTokenIds, float speed,
                                                  std::uint64_t seed, int maxRedraws, std::vector<double> pausePositions,
                                                  const platform::CancellationToken& token) {
    std::shared_ptr<LuxTtsModelStore> store;
    std::shared_ptr<LuxTtsSynthesizer> synthesizer;
    {
        // Taken afresh, because cleanup() may have run since the entry point looked. The local
        // pointers keep both objects alive until synthesis returns.
        std::lock_guard lock(mutex_);
        store = store_;
        synthesizer = synthesizer_;
    }
    if (!store || !synthesizer) throw LuxTtsError::notInitialized();

    const AudioConverter converter(static_cast<double>(LuxTtsConstants::melSampleRate));
    std::vector<float> prompt;
    // Whatever standard exception the decoder raises is turned into invalidPromptAudio, with the
    // path and the original message kept.
    try {
        prompt = converter.resampleAudioFile(promptAudio);
    } catch (const std::exception& error) {
        throw LuxTtsError::invalidPromptAudio("cannot load " + promptAudio.string() + ": " + error.what());
    }
    // Only a warning: the full prompt still goes into the request. A clip exactly at the limit
    // stays silent.
    if (prompt.size() > static_cast<std::size_t>(LuxTtsConstants::maxPromptSamples)) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f",
                      static_cast<double>(prompt.size()) / LuxTtsConstants::melSampleRate);
        logger_.warning(std::string("LuxTTS prompt is ") + seconds + " s; only the first " +
                        decimalText(LuxTtsConstants::maxPromptSeconds) +
                        " s condition the model while the whole transcript sets the duration ratio — trim the clip "
                        "and transcript to match");
    }
    const auto tokenizer = store->tokenizer();

    // The request owns its data. prompt and pausePositions are moved into it and must not be read
    // afterwards.
    LuxTtsContinuation::Request request;
    request.textTokenIds = textTokenIds;
    request.promptTokenIds = promptTokenIds;
    request.promptSamples = std::move(prompt);
    request.speed = speed;
    request.seed = seed;
    request.maxRedraws = maxRedraws;
    request.pausePositions = std::move(pausePositions);
    request.vocabulary = tokenizer->tokenToId();
    // The synthesizer is passed by reference, which the local shared pointer keeps valid; the
    // token is passed on so that the run can be cancelled.
    return LuxTtsContinuation::synthesizeSpans(request, *synthesizer, converter, logger_, token);
}

} // namespace halvenmoor
