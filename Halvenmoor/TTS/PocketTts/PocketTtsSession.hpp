#pragma once
// A PocketTTS session: text arrives piece by piece (`enqueue`), one worker speaks it in order
// with one voice, and every frame goes to `frames()` right after it is decoded. The voice is
// conditioned once; one Mimi state and one noise generator run on across all chunks and texts.
// The session runs on the separate stage models, or on the stateful model pair (ane-state).
//
// Ending: `finish()` lets the worker speak what is queued and then end the frames normally;
// `cancel()`, a consumer that stops reading `frames()`, or releasing the session stops the worker
// at its next check and ends the frames normally; a failing chunk ends them with its error after
// the frames already delivered. Releasing the session also closes its text queue and waits for
// the worker, so no worker is left waiting for text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Halvenmoor/TTS/PocketTts/PocketTtsGeneration.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsStateEngine.hpp"
#include "Platform/Dispatch/UpdateStream.hpp"

namespace halvenmoor {

/// What a loaded PocketTTS model store holds for the synthesizer; absent values were not loaded.
struct PocketTtsStoreValues {
    PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu;
    std::shared_ptr<const PocketTtsConstantsBundle> constantsBundle;
    std::shared_ptr<platform::MLModel> condStepModel;
    std::shared_ptr<platform::MLModel> condPrefillModel;
    std::shared_ptr<platform::MLModel> flowlmStepModel;
    std::shared_ptr<platform::MLModel> flowDecoderModel;
    std::shared_ptr<platform::MLModel> mimiDecoderModel;
    std::optional<PocketTtsLayerKeys> condLayerKeys;
    std::optional<PocketTtsLayerKeys> condPrefillLayerKeys;
    std::optional<PocketTtsLayerKeys> flowlmLayerKeys;
    std::optional<PocketTtsMimiKeys> mimiDecoderKeysCache;
    std::optional<std::filesystem::path> languageRootDirectory;
    std::optional<PocketTtsStateModels> stateModelsStore;
};

class PocketTtsSession {
public:
    /// Everything a session is built from.
    struct Configuration {
        /// The stage models (regular path); empty models on the stateful path, except Mimi.
        PocketTtsSynthesizer::GenerationContext context;
        /// The cache conditioned on the voice only (regular path).
        std::optional<PocketTtsSynthesizer::KVCacheState> voiceKVSnapshot;
        int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk;
        int voiceCachePosition = 0;
        PocketTtsSynthesizer::MimiState mimiState;
        SeededRNG rng{0};
        /// Present exactly on the stateful path, with the voice to condition on first use.
        std::optional<PocketTtsStateModels> stateModels;
        std::optional<PocketTtsVoiceData> stateVoiceData;
    };

    /// Builds the session and starts its worker.
    static std::shared_ptr<PocketTtsSession> start(Configuration configuration);
    ~PocketTtsSession();
    PocketTtsSession(const PocketTtsSession&) = delete;
    PocketTtsSession& operator=(const PocketTtsSession&) = delete;

    /// The frames, in generation order, each with its utterance index.
    platform::UpdateStream<PocketTtsSynthesizer::AudioFrame>& frames() { return frames_; }
    /// Queues a text and returns at once; dropped without report after `finish` or `cancel`.
    void enqueue(std::string text);
    /// No more text: what is queued is still spoken, then the frames end normally.
    void finish();
    /// Stops the worker at its next check and waits for it; the frames end normally.
    void cancel();

    struct Core;

private:
    explicit PocketTtsSession(std::shared_ptr<Core> core, platform::UpdateStream<PocketTtsSynthesizer::AudioFrame> frames);
    std::shared_ptr<Core> core_;
    platform::UpdateStream<PocketTtsSynthesizer::AudioFrame> frames_;
};

namespace PocketTtsSynthesizer {

/// A started session for the loaded store's placement (the stateful factory on ane-state).
/// `store` stands for the model store the caller works with; none fails with "PocketTtsSynthesizer
/// requires a model store context.".
std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsStoreValues* store, const PocketTtsVoiceData& voice,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                              float temperature);
/// A started session on the stateful model pair.
std::shared_ptr<PocketTtsSession> makeStateSession(const PocketTtsStoreValues* store, const PocketTtsVoiceData& voice,
                                                   std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                                   int maxTokensPerChunk, float temperature);

} // namespace PocketTtsSynthesizer
} // namespace halvenmoor
