/*
 * Builds two idle caches, each from a timeout callback, a loader and a release callback, and
 * applies batch holds, unloading and timer changes to them. ModelCache owns the single
 * process-wide instance, created on first use. Its loaders and detector release are looked up in
 * replaceable wiring under wiringMutex whenever they are needed, so control passes from a cache to
 * the wired function, or to the default loader if none is wired.
 */
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"

#include <stdexcept>

#include "Platform/Lifetime/ProcessServices.hpp"

#include "VellacordCore/Redaction/EntityDetector.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Transcription/Engines/ParakeetModels.hpp"
#include "VellacordCore/Transcription/Engines/WhisperModels.hpp"

namespace vellacord {
namespace {

// Guards both wired values below. It is held just long enough to copy or replace a function, not
// while one runs.
std::mutex wiringMutex;
ModelResidency::Loaders& wiredLoaders() {
    // Never deleted, so it stays usable while the process shuts down and static objects are being
    // destroyed.
    static auto* loaders = new ModelResidency::Loaders();
    return *loaders;
}
// By default the process-wide cache drops the redaction code's shared identifier detector.
std::function<void()>& wiredDetectorRelease() {
    static auto* release = new std::function<void()>(releaseSharedEntityDetector);
    return *release;
}

} // namespace

ModelResidency::ModelResidency(Loaders loaders, std::shared_ptr<IdleScheduler> scheduler,
                               std::function<PowerPolicy()> policy, std::function<void()> dropIdentifierDetector)
    : dropIdentifierDetector_(std::move(dropIdentifierDetector)) {
    // A callback rather than a fixed duration, so each evaluation reads the policy as it is then.
    // rescheduleIdle() relies on this after a power or thermal change.
    auto timeout = [policy]() -> std::chrono::nanoseconds { return policy().modelIdleTimeout(); };
    parakeet_ = ParakeetCache::make(
        timeout,
        [load = std::move(loaders.parakeet)](const std::string& key) {
            // A missing loader fails at load time, not at construction, so a residency can be
            // built with only one engine wired.
            if (!load) throw std::runtime_error("The Parakeet recognizer is not part of this build.");
            return load(key);
        },
        [](std::shared_ptr<ParakeetRecognizer> recognizer) {
            if (recognizer) recognizer->cleanup();
        },
        scheduler);
    whisper_ = WhisperCache::make(
        timeout,
        [load = std::move(loaders.whisper)](const WhisperKey& key) {
            if (!load) throw std::runtime_error("The Whisper pipeline is not part of this build.");
            return load(key);
        },
        [](std::shared_ptr<WhisperPipeline> pipeline) {
            if (pipeline) pipeline->unloadModels();
        },
        scheduler);
}

void ModelResidency::installObservers(platform::SystemSignals& signals) {
    // Later calls do nothing, even with a different signals object. The callbacks capture this, so
    // the residency must outlive the subscription.
    std::call_once(observers_, [&] {
        signals.subscribe({[this](platform::MemoryPressureLevel level) {
                               if (level != platform::MemoryPressureLevel::normal) unloadAll();
                           },
                           [this] { rescheduleIdle(); }, [this] { rescheduleIdle(); }});
    });
}

// Covers both caches because a batch is not tied to one engine. Callers must pair it with
// endBatch(), which releases both.
void ModelResidency::beginBatch() {
    parakeet_->beginHold();
    whisper_->beginHold();
}

void ModelResidency::endBatch() {
    parakeet_->endHold();
    whisper_->endHold();
}

void ModelResidency::unloadAll() {
    parakeet_->unloadNow();
    whisper_->unloadNow();
    // Only the full unload drops the detector; unload() for a single model leaves it alone.
    if (dropIdentifierDetector_) dropIdentifierDetector_();
}

void ModelResidency::unload(ModelID id) {
    switch (id) {
    case ModelID::whisperBaseEnglish:
    // Both Whisper variants share one cache, so either id unloads whatever that cache holds,
    // without comparing keys.
    case ModelID::whisperLargeTurbo: whisper_->unloadNow(); break;
    case ModelID::parakeetV2: parakeet_->unloadNow(); break;
    case ModelID::speakersStandard:
    // Neither cache holds these models, so there is nothing to release here.
    case ModelID::nemotron3: break;
    }
}

void ModelResidency::rescheduleIdle() {
    parakeet_->rescheduleIdle();
    whisper_->rescheduleIdle();
}

ModelResidency& ModelCache::shared() {
    // Initialised once even when several threads arrive together, and never deleted, which keeps
    // the pointers captured by observers and the shutdown task valid.
    static ModelResidency* residency = [] {
        // Loaders are looked up at load time, so wiring after first use still counts.
        ModelResidency::Loaders loaders{
            [](const std::string& key) {
                std::function<std::shared_ptr<ParakeetRecognizer>(const std::string&)> load;
                {
                    // The function is copied under the lock and called after it is released. A
                    // slow load therefore does not block setLoaders(), and a loader that rewires
                    // the process does not deadlock.
                    std::lock_guard inner(wiringMutex);
                    load = wiredLoaders().parakeet;
                }
                return load ? load(key) : loadParakeetRecognizer(key);
            },
            [](const WhisperKey& key) {
                std::function<std::shared_ptr<WhisperPipeline>(const WhisperKey&)> load;
                {
                    std::lock_guard inner(wiringMutex);
                    load = wiredLoaders().whisper;
                }
                return load ? load(key) : loadWhisperPipeline(key);
            }};
        auto* made = new ModelResidency(std::move(loaders), IdleScheduler::system(), PowerPolicy::current, [] {
            std::function<void()> release;
            {
                std::lock_guard inner(wiringMutex);
                release = wiredDetectorRelease();
            }
            // Wiring an empty function turns the detector drop off, unlike an empty loader, which
            // selects the default.
            if (release) release();
        });
        // Owned by the process's services: at the end the models are unloaded (a model in use
        // goes when its user is done) before the idle scheduler and the queues stop.
        platform::ProcessServices::add(platform::ServiceStage::application, "model cache",
                                       [made] { made->unloadAll(); });
        return made;
    }();
    return *residency;
}

void ModelCache::installObservers() { shared().installObservers(*platform::SystemSignals::current()); }

void ModelCache::setLoaders(ModelResidency::Loaders loaders) {
    // Affects later loads only. A model already in a cache is not unloaded by this call.
    std::lock_guard lock(wiringMutex);
    wiredLoaders() = std::move(loaders);
}

void ModelCache::setIdentifierDetectorRelease(std::function<void()> release) {
    std::lock_guard lock(wiringMutex);
    wiredDetectorRelease() = std::move(release);
}

} // namespace vellacord
