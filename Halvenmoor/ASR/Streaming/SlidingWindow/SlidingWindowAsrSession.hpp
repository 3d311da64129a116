#pragma once
// Several live audio sources (the microphone and the computer's own output) transcribed at once
// over one shared Parakeet model set: one sliding-window stream per source, all on the session's
// models, and one catalogue engine per source, each with models of its own.
//
// Safe to call from any thread. A request for a source whose stream or engine is still being
// made waits for it and gets that same object, so a source never has two; concurrent first
// requests load the shared models once.

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrConfig.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingModelVariant.hpp"
#include "Halvenmoor/Audio/AudioSampleSource.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace halvenmoor {

class SlidingWindowAsrManager;
class StreamingAsrManager;

class SlidingWindowAsrSession {
public:
    using Streams = std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>>;
    /// Loads the shared model set.
    using ModelLoader = std::function<AsrModels()>;
    /// Makes an unloaded engine for a variant.
    using EngineFactory = std::function<std::shared_ptr<StreamingAsrManager>(StreamingModelVariant)>;

    /// Downloads (when missing) and loads the v3 int8 Parakeet set into the default models
    /// folder; engines come from the catalogue with their default configuration.
    SlidingWindowAsrSession();
    SlidingWindowAsrSession(ModelLoader loader, EngineFactory engineFactory);
    ~SlidingWindowAsrSession();
    SlidingWindowAsrSession(const SlidingWindowAsrSession&) = delete;
    SlidingWindowAsrSession& operator=(const SlidingWindowAsrSession&) = delete;

    /// Loads the shared model set unless it is loaded; errors pass unchanged.
    void loadModels();
    bool modelsLoaded() const;

    /// The source's running stream: the existing one (its configuration kept), or a new one over
    /// the shared models (loaded first when needed).
    std::shared_ptr<SlidingWindowAsrManager> createStream(AudioSource source,
                                                          const SlidingWindowAsrConfig& config = SlidingWindowAsrConfig::defaultConfig());
    std::shared_ptr<SlidingWindowAsrManager> getStream(AudioSource source) const;
    /// Forgets the stream without stopping it; the caller owns it from then on.
    void removeStream(AudioSource source);
    Streams activeStreams() const;

    /// The source's engine: the existing one (whatever its variant), or a new one of `variant`
    /// with its own models loaded.
    std::shared_ptr<StreamingAsrManager> createEngine(StreamingModelVariant variant, AudioSource source);
    std::shared_ptr<StreamingAsrManager> getEngine(AudioSource source) const;
    /// Forgets the engine without resetting it.
    void removeEngine(AudioSource source);

    /// Cancels every stream, resets every engine (ignoring failures), forgets them and the models.
    void cleanup();

private:
    std::shared_ptr<const AsrModels> sharedModels();

    AppLogger logger_{"SlidingWindowSession"};
    const ModelLoader loader_;
    const EngineFactory engineFactory_;

    mutable std::mutex mutex_;
    std::shared_ptr<const AsrModels> loadedModels_;
    std::shared_future<std::shared_ptr<const AsrModels>> modelsLoading_;
    Streams streams_;
    std::map<AudioSource, std::shared_future<std::shared_ptr<SlidingWindowAsrManager>>> pendingStreams_;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines_;
    std::map<AudioSource, std::shared_future<std::shared_ptr<StreamingAsrManager>>> pendingEngines_;
};

} // namespace halvenmoor
