/*
 * Keeps one stream and one engine per audio source in maps, with the streams built from a single
 * lazily loaded model set. Both create calls go through the same template, which looks in the
 * registry, then among the objects still being made, and only then makes a new one. Slow work such
 * as loading, making and cancelling runs with the mutex released, and shared futures carry its
 * result or its error to callers that arrived meanwhile. Stream creation takes the same mutex
 * again to fetch the models, so it depends on that release.
 */
#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrSession.hpp"

#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingAsrManager.hpp"

namespace halvenmoor {

namespace {

// The registered object of a source, the one still being made for it (waited for), or a new
// one from `make`, registered once made. Called with `lock` held; returns with it released.
template <typename Object>
std::shared_ptr<Object> sessionObjectForSource(std::unique_lock<std::mutex>& lock,
                                               std::map<AudioSource, std::shared_ptr<Object>>& registry,
                                               std::map<AudioSource, std::shared_future<std::shared_ptr<Object>>>& pending,
                                               AudioSource source, const std::function<void()>& onExisting,
                                               const std::function<std::shared_ptr<Object>()>& make) {
    // The hit is copied before unlocking, because the iterator is only protected while the lock is
    // held.
    if (const auto found = registry.find(source); found != registry.end()) {
        auto existing = found->second;
        lock.unlock();
        onExisting();
        return existing;
    }
    // Copying the shared future keeps its result reachable after the maker erases the map entry.
    // If making fails, get() rethrows the maker's exception here too.
    if (const auto found = pending.find(source); found != pending.end()) {
        auto inProgress = found->second;
        lock.unlock();
        onExisting();
        return inProgress.get();
    }
    // The future is published before the lock is released, so of two simultaneous first requests
    // for the microphone, the first finds both maps empty and makes the object, while the second
    // finds the pending entry and waits.
    std::promise<std::shared_ptr<Object>> promise;
    pending[source] = promise.get_future().share();
    lock.unlock();
    try {
        auto made = make();
        lock.lock();
        // Registering and erasing the pending entry happen under one lock, so no request can find
        // the source in neither map and make a second object.
        registry[source] = made;
        pending.erase(source);
        lock.unlock();
        promise.set_value(made);
        return made;
    } catch (...) {
        lock.lock();
        // Removing the entry before reporting the error lets a later request for this source try
        // again instead of receiving the old failure.
        pending.erase(source);
        lock.unlock();
        promise.set_exception(std::current_exception());
        throw;
    }
}

std::string sessionSourceName(AudioSource source) { return audioSourceName(source); }

} // namespace

// The lambdas are only stored here. Nothing is downloaded or loaded until the first call that
// needs the models.
SlidingWindowAsrSession::SlidingWindowAsrSession()
    : SlidingWindowAsrSession(
          [] {
              const auto folder = AsrModels::download(std::nullopt, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
              return AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
          },
          [](StreamingModelVariant variant) { return createManager(variant); }) {}

SlidingWindowAsrSession::SlidingWindowAsrSession(ModelLoader loader, EngineFactory engineFactory)
    : loader_(std::move(loader)), engineFactory_(std::move(engineFactory)) {
    logger_.info("Created new SlidingWindowAsrSession");
}

SlidingWindowAsrSession::~SlidingWindowAsrSession() = default;

// Stays false while a load is still in progress, since the pointer is set only once the loader has
// returned.
bool SlidingWindowAsrSession::modelsLoaded() const {
    std::lock_guard lock(mutex_);
    return loadedModels_ != nullptr;
}

void SlidingWindowAsrSession::loadModels() {
    if (modelsLoaded()) {
        logger_.info("Models already loaded, skipping initialization");
        return;
    }
    sharedModels();
}

// Returns the loaded set, joins a load already running, or runs the loader on the calling thread.
// Must be called without the mutex held, as it locks it itself.
std::shared_ptr<const AsrModels> SlidingWindowAsrSession::sharedModels() {
    std::unique_lock lock(mutex_);
    if (loadedModels_) return loadedModels_;
    if (modelsLoading_.valid()) {
        auto loading = modelsLoading_;
        lock.unlock();
        return loading.get();
    }
    std::promise<std::shared_ptr<const AsrModels>> promise;
    modelsLoading_ = promise.get_future().share();
    lock.unlock();
    try {
        logger_.info("Loading ASR models for session...");
        auto models = std::make_shared<const AsrModels>(loader_());
        lock.lock();
        loadedModels_ = models;
        modelsLoading_ = {};
        lock.unlock();
        logger_.info("ASR models loaded successfully");
        promise.set_value(models);
        return models;
    } catch (...) {
        lock.lock();
        // An empty future is no longer valid(), so the next call starts a new load; callers
        // already waiting hold their own copy and get this exception.
        modelsLoading_ = {};
        lock.unlock();
        promise.set_exception(std::current_exception());
        throw;
    }
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::createStream(AudioSource source,
                                                                               const SlidingWindowAsrConfig& config) {
    std::unique_lock lock(mutex_);
    return sessionObjectForSource<SlidingWindowAsrManager>(
        lock, streams_, pendingStreams_, source,
        [&] {
            logger_.warning("Stream already exists for source: " + sessionSourceName(source) +
                            ". Returning existing stream.");
        },
        [&] {
            // Reached only after the template has released the mutex, which sharedModels() needs
            // to lock.
            const auto models = sharedModels();
            if (!models) throw SlidingWindowAsrError::modelsNotLoaded();
            logger_.info("Creating new stream for source: " + sessionSourceName(source));
            auto stream = SlidingWindowAsrManager::create(config);
            stream->loadModels(*models);
            // The stream is started before it is registered, so a recognizer must be loaded first,
            // and a throw from any of these steps leaves no entry behind.
            stream->startStreaming(source);
            return stream;
        });
}

// Gives nullptr for an unknown source and also for one whose stream is still being made; it never
// waits.
std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::getStream(AudioSource source) const {
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(source);
    return found == streams_.end() ? nullptr : found->second;
}

void SlidingWindowAsrSession::removeStream(AudioSource source) {
    std::lock_guard lock(mutex_);
    if (streams_.erase(source) > 0) logger_.info("Removed stream for source: " + sessionSourceName(source));
}

SlidingWindowAsrSession::Streams SlidingWindowAsrSession::activeStreams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::createEngine(StreamingModelVariant variant, AudioSource source) {
    std::unique_lock lock(mutex_);
    return sessionObjectForSource<StreamingAsrManager>(
        lock, engines_, pendingEngines_, source,
        [&] {
            logger_.warning("Engine already exists for source: " + sessionSourceName(source) +
                            ". Returning existing engine.");
        },
        [&] {
            logger_.info("Creating " + displayName(variant) + " engine for source: " + sessionSourceName(source));
            auto engine = engineFactory_(variant);
            // Loading happens before registration, so getEngine() does not return an engine whose
            // loading is unfinished or failed.
            engine->loadModels();
            return engine;
        });
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::getEngine(AudioSource source) const {
    std::lock_guard lock(mutex_);
    const auto found = engines_.find(source);
    return found == engines_.end() ? nullptr : found->second;
}

void SlidingWindowAsrSession::removeEngine(AudioSource source) {
    std::lock_guard lock(mutex_);
    if (engines_.erase(source) > 0) logger_.info("Removed engine for source: " + sessionSourceName(source));
}

void SlidingWindowAsrSession::cleanup() {
    logger_.info("Cleaning up SlidingWindowAsrSession...");
    Streams streams;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines;
    {
        // Swapping the maps out under the lock empties the session at once, and the slower cancel
        // and reset calls then run on local copies without blocking other callers.
        std::lock_guard lock(mutex_);
        streams.swap(streams_);
        engines.swap(engines_);
        loadedModels_.reset();
    }
    for (const auto& [source, stream] : streams) {
        stream->cancel();
        logger_.info("Cancelled stream for source: " + sessionSourceName(source));
    }
    for (const auto& [source, engine] : engines) {
        try {
            engine->reset();
        } catch (...) {
            // A failed reset does not keep the engine.
        }
        logger_.info("Reset engine for source: " + sessionSourceName(source));
    }
    logger_.info("SlidingWindowAsrSession cleanup complete");
}

} // namespace halvenmoor
