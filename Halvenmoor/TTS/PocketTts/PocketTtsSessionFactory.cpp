/*
 * Turns the contents of a loaded model store into a session configuration and starts the session.
 * Both factories check that the needed parts are loaded, load the initial Mimi state, seed the
 * noise generator and limit the chunk size by the cache room the voice takes. They differ in when
 * the voice is conditioned: makeSession does it before returning, while makeStateSession passes
 * the voice data on for the worker to use at the first chunk.
 */
#include <string>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSession.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSynthesizer.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

namespace {

// Works for shared pointers and optionals alike and returns the same object by reference, so the
// result is valid only as long as the store's field.
template <class Value>
const Value& requireStored(const Value& value, const char* message) {
    if (!value) throw PocketTTSError::modelNotFound(message);
    return value;
}

} // namespace

std::shared_ptr<PocketTtsSession> makeStateSession(const PocketTtsStoreValues* storePointer, const PocketTtsVoiceData& voice,
                                                   std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                                   int maxTokensPerChunk, float temperature) {
    const auto& store = requireModelStore(storePointer);
    // The ML layer keeps model state on every system, so the placement's platform gate passes.
    const auto& constants = requireConstants(store);
    const auto& stateModels = requireStored(store.stateModelsStore, "PocketTTS state models not loaded");
    const auto& mimiModel = requireStored(store.mimiDecoderModel, "PocketTTS mimi_decoder model not loaded");
    const auto& mimiKeys = requireStored(store.mimiDecoderKeysCache, "PocketTTS mimi_decoder keys not discovered");
    const auto& root = requireLanguageRoot(store);

    PocketTtsSession::Configuration configuration;
    configuration.mimiState.tensors = loadMimiInitialState(root, mimiKeys->stateShapes);
    configuration.context.constants = constants;
    configuration.context.models.mimiModel = mimiModel;
    configuration.context.models.mimiKeys = *mimiKeys;
    configuration.context.bosEmb = makeBosEmbeddingArray(constants->bosEmbedding);
    configuration.context.temperature = temperature;
    configuration.context.language = language;
    // One generator serves the whole session: a fixed seed repeats the noise of the full sequence
    // of texts, but the same text queued twice draws different noise each time.
    configuration.rng = SeededRNG(seed.value_or(secureRandomSeed()));
    configuration.stateModels = *stateModels;
    configuration.stateVoiceData = voice;
    // An estimate has to do here, because the voice has not been run through the engine yet.
    configuration.voiceCachePosition = estimateVoiceCachePosition(voice);
    configuration.maxTokensPerChunk = effectiveMaxTokensPerChunk(maxTokensPerChunk, configuration.voiceCachePosition);
    return PocketTtsSession::start(std::move(configuration));
}

// The voice prefill runs on the calling thread, so its errors reach the caller directly instead of
// ending the frames.
std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsStoreValues* storePointer, const PocketTtsVoiceData& voice,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                              float temperature) {
    const auto& store = requireModelStore(storePointer);
    // Branches before requireStageModels, so the stateful path does not depend on the separate
    // stage models.
    if (store.placement == PocketTtsModelPlacement::aneState)
        return makeStateSession(storePointer, voice, seed, language, PocketTtsConstants::maxTokensPerChunk, temperature);

    const auto& constants = requireConstants(store);

    PocketTtsSession::Configuration configuration;
    auto& context = configuration.context;
    context.models = requireStageModels(store);
    const auto& models = context.models;
    configuration.mimiState.tensors = loadMimiInitialState(requireLanguageRoot(store), models.mimiKeys.stateShapes);
    context.constants = constants;
    context.bosEmb = makeBosEmbeddingArray(constants->bosEmbedding);
    context.temperature = temperature;
    context.language = language;
    configuration.rng = SeededRNG(seed.value_or(secureRandomSeed()));

    // The voice alone, conditioned once: every chunk starts from a copy of this cache.
    auto cache = prefillKVCache(voice, {}, constants->bosBeforeVoice, *models.condModel, models.condLayerKeys,
                                *models.condPrefillModel, models.condPrefillLayerKeys, models.useCondPrefill);
    // Read from the first entry, before the cache is moved away below; a cache without positions
    // counts as 0.
    const int position = cache.positions.empty() ? 0 : static_cast<int>(cache.positions.front()->value<float>(0));
    synthesizerLogger().info("Session voice prefill at position " + std::to_string(position));
    configuration.voiceKVSnapshot = std::move(cache);
    configuration.voiceCachePosition = position;
    // Uses the measured position, not an estimate, to size the chunks.
    configuration.maxTokensPerChunk = effectiveMaxTokensPerChunk(PocketTtsConstants::maxTokensPerChunk, position);
    return PocketTtsSession::start(std::move(configuration));
}

} // namespace halvenmoor::PocketTtsSynthesizer
