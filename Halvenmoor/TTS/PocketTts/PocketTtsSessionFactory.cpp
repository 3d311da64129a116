#include <string>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSession.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

namespace {

const PocketTtsStoreValues& requireStore(const PocketTtsStoreValues* store) {
    if (store == nullptr) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    return *store;
}

template <class Value>
const Value& requireStored(const Value& value, const char* message) {
    if (!value) throw PocketTTSError::modelNotFound(message);
    return value;
}

} // namespace

std::shared_ptr<PocketTtsSession> makeStateSession(const PocketTtsStoreValues* storePointer, const PocketTtsVoiceData& voice,
                                                   std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                                   int maxTokensPerChunk, float temperature) {
    const auto& store = requireStore(storePointer);
    // The ML layer keeps model state on every system, so the placement's platform gate passes.
    const auto& constants = requireStored(store.constantsBundle, "PocketTTS constants not loaded");
    const auto& stateModels = requireStored(store.stateModelsStore, "PocketTTS state models not loaded");
    const auto& mimiModel = requireStored(store.mimiDecoderModel, "PocketTTS mimi_decoder model not loaded");
    const auto& mimiKeys = requireStored(store.mimiDecoderKeysCache, "PocketTTS mimi_decoder keys not discovered");
    const auto& root = requireStored(store.languageRootDirectory, "PocketTTS repository not loaded");

    PocketTtsSession::Configuration configuration;
    configuration.mimiState.tensors = loadMimiInitialState(*root, mimiKeys->stateShapes);
    configuration.context.constants = constants;
    configuration.context.models.mimiModel = mimiModel;
    configuration.context.models.mimiKeys = *mimiKeys;
    configuration.context.bosEmb = makeBosEmbeddingArray(constants->bosEmbedding);
    configuration.context.temperature = temperature;
    configuration.context.language = language;
    configuration.rng = SeededRNG(seed.value_or(secureRandomSeed()));
    configuration.stateModels = *stateModels;
    configuration.stateVoiceData = voice;
    configuration.voiceCachePosition = estimateVoiceCachePosition(voice);
    configuration.maxTokensPerChunk = effectiveMaxTokensPerChunk(maxTokensPerChunk, configuration.voiceCachePosition);
    return PocketTtsSession::start(std::move(configuration));
}

std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsStoreValues* storePointer, const PocketTtsVoiceData& voice,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                              float temperature) {
    const auto& store = requireStore(storePointer);
    if (store.placement == PocketTtsModelPlacement::aneState)
        return makeStateSession(storePointer, voice, seed, language, PocketTtsConstants::maxTokensPerChunk, temperature);

    const auto& constants = requireStored(store.constantsBundle, "PocketTTS constants not loaded");
    const auto& condStep = requireStored(store.condStepModel, "PocketTTS cond_step model not loaded");
    const auto& flowlmStep = requireStored(store.flowlmStepModel, "PocketTTS flowlm_step model not loaded");
    const auto& flowDecoder = requireStored(store.flowDecoderModel, "PocketTTS flow_decoder model not loaded");
    const auto& mimiModel = requireStored(store.mimiDecoderModel, "PocketTTS mimi_decoder model not loaded");
    const auto& condKeys = requireStored(store.condLayerKeys, "PocketTTS cond_step layer keys not discovered");
    const bool batched = store.condPrefillModel && store.condPrefillLayerKeys;
    const auto& flowlmKeys = requireStored(store.flowlmLayerKeys, "PocketTTS flowlm_step layer keys not discovered");
    const auto& mimiKeys = requireStored(store.mimiDecoderKeysCache, "PocketTTS mimi_decoder keys not discovered");
    const auto& root = requireStored(store.languageRootDirectory, "PocketTTS repository not loaded");

    PocketTtsSession::Configuration configuration;
    configuration.mimiState.tensors = loadMimiInitialState(*root, mimiKeys->stateShapes);
    auto& context = configuration.context;
    context.constants = constants;
    context.bosEmb = makeBosEmbeddingArray(constants->bosEmbedding);
    context.temperature = temperature;
    context.language = language;
    auto& models = context.models;
    models.condModel = condStep;
    models.condPrefillModel = batched ? store.condPrefillModel : condStep;
    models.useCondPrefill = batched;
    models.stepModel = flowlmStep;
    models.flowModel = flowDecoder;
    models.mimiModel = mimiModel;
    models.condLayerKeys = *condKeys;
    models.condPrefillLayerKeys = store.condPrefillLayerKeys;
    models.flowlmLayerKeys = *flowlmKeys;
    models.mimiKeys = *mimiKeys;
    configuration.rng = SeededRNG(seed.value_or(secureRandomSeed()));

    // The voice alone, conditioned once: every chunk starts from a copy of this cache.
    auto cache = prefillKVCache(voice, {}, constants->bosBeforeVoice, *condStep, *condKeys, *models.condPrefillModel,
                                models.condPrefillLayerKeys, batched);
    const int position = cache.positions.empty() ? 0 : static_cast<int>(cache.positions.front()->value<float>(0));
    synthesizerLogger().info("Session voice prefill at position " + std::to_string(position));
    configuration.voiceKVSnapshot = std::move(cache);
    configuration.voiceCachePosition = position;
    configuration.maxTokensPerChunk = effectiveMaxTokensPerChunk(PocketTtsConstants::maxTokensPerChunk, position);
    return PocketTtsSession::start(std::move(configuration));
}

} // namespace halvenmoor::PocketTtsSynthesizer
