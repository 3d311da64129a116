#pragma once
// Which speech models are in memory: the Parakeet recognizer and the Whisper pipeline each live
// in an idle cache that unloads them after the power policy's idle timeout. Memory pressure
// unloads everything; a power or thermal change re-arms the idle timers.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/System/SystemSignals.hpp"
#include "VellacordCore/Transcription/Engines/IdleCache.hpp"
#include "VellacordCore/Transcription/Engines/PowerPolicy.hpp"
#include "VellacordCore/Transcription/Engines/SpeechModels.hpp"

namespace vellacord {

enum class ModelID;

struct WhisperKey {
    std::string modelFolder;
    std::string tokenizerFolder;
    bool operator==(const WhisperKey&) const = default;
};

/// The two caches and what moves them.
class ModelResidency {
public:
    using ParakeetCache = IdleCache<std::string, std::shared_ptr<ParakeetRecognizer>>;
    using WhisperCache = IdleCache<WhisperKey, std::shared_ptr<WhisperPipeline>>;

    struct Loaders {
        std::function<std::shared_ptr<ParakeetRecognizer>(const std::string& key)> parakeet;
        std::function<std::shared_ptr<WhisperPipeline>(const WhisperKey& key)> whisper;
    };

    ModelResidency(Loaders loaders, std::shared_ptr<IdleScheduler> scheduler,
                   std::function<PowerPolicy()> policy = PowerPolicy::current,
                   std::function<void()> dropIdentifierDetector = {});

    ParakeetCache& parakeet() { return *parakeet_; }
    WhisperCache& whisper() { return *whisper_; }

    /// Subscribes to memory pressure and power and thermal changes, once.
    void installObservers(platform::SystemSignals& signals);
    void beginBatch();
    void endBatch();
    void unloadAll();
    void unload(ModelID id);
    void rescheduleIdle();

private:
    std::shared_ptr<ParakeetCache> parakeet_;
    std::shared_ptr<WhisperCache> whisper_;
    std::function<void()> dropIdentifierDetector_;
    std::once_flag observers_;
};

/// The process's model residency.
struct ModelCache {
    static ModelResidency& shared();
    static ModelResidency::ParakeetCache& parakeet() { return shared().parakeet(); }
    static ModelResidency::WhisperCache& whisper() { return shared().whisper(); }
    /// Subscribes the process's caches to the system's signals, once per process.
    static void installObservers();
    static void beginBatch() { shared().beginBatch(); }
    static void endBatch() { shared().endBatch(); }
    static void unloadAll() { shared().unloadAll(); }
    static void unload(ModelID id) { shared().unload(id); }

    /// Replaces how the process loads its models (tests); an empty loader is the default one:
    /// Halvenmoor's Parakeet recognizer, Ostrivox's Whisper pipeline (loadWhisperPipeline).
    static void setLoaders(ModelResidency::Loaders loaders);
    /// Replaces what unloadAll() calls to drop the redaction code's shared identifier detector
    /// (by default `releaseSharedEntityDetector`).
    static void setIdentifierDetectorRelease(std::function<void()> release);
};

} // namespace vellacord

template <> struct std::hash<vellacord::WhisperKey> {
    std::size_t operator()(const vellacord::WhisperKey& key) const noexcept {
        const std::size_t first = std::hash<std::string>{}(key.modelFolder);
        return first ^ (std::hash<std::string>{}(key.tokenizerFolder) + 0x9e3779b97f4a7c15ull + (first << 6) + (first >> 2));
    }
};
