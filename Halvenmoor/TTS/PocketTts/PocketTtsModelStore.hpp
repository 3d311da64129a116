#pragma once
// Everything one PocketTTS language pack needs at run time: the stage models of its placement,
// their discovered tensor names, the pack's constants, the voices read so far, the Mimi encoder
// for voice cloning and the speaker projection that goes with the shared encoder. The first
// load has the downloader make the pack present; after that everything stays until the store is
// released.
//
// The store counts as loaded only once every model and table its placement needs is in: a load
// that fails anywhere publishes nothing, and the next call tries again. Overlapping first loads
// share one load; clonings run one at a time. Thread-safe; no lock is held while files are
// fetched or models load. While the store lives, its step model counts as in use, so another
// store's download of the other precision never deletes it.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/SharedAttempt.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsResourceDownloader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSession.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsVoiceCloner.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

class PocketTtsModelStore {
public:
    /// Stores the settings; no file access. `directory` replaces the default cache root.
    PocketTtsModelStore(PocketTtsLanguage language, std::optional<std::filesystem::path> directory,
                        PocketTtsPrecision precision, PocketTtsModelPlacement placement, PocketTtsComputeUnits computeUnits);
    ~PocketTtsModelStore();
    PocketTtsModelStore(const PocketTtsModelStore&) = delete;
    PocketTtsModelStore& operator=(const PocketTtsModelStore&) = delete;

    PocketTtsLanguage language() const { return language_; }
    PocketTtsPrecision precision() const { return precision_; }
    PocketTtsModelPlacement placement() const { return placement_; }
    const PocketTtsComputeUnits& computeUnits() const { return computeUnits_; }

    /// Loads the pack unless it is loaded; waits for a load in progress instead of starting one.
    /// Throws the download's, model loader's, tensor-name discovery's and constants reader's errors.
    void loadIfNeeded();
    /// Every model, name table and the constants of the placement are in.
    bool isLoaded() const;

    /// Throw PocketTTSError::modelNotFound ("PocketTTS cond_step model not loaded", …).
    std::shared_ptr<platform::MLModel> condStep() const;
    std::shared_ptr<platform::MLModel> condPrefill() const;
    std::shared_ptr<platform::MLModel> flowlmStep() const;
    std::shared_ptr<platform::MLModel> flowDecoder() const;
    std::shared_ptr<platform::MLModel> mimiDecoder() const;
    bool hasCondPrefill() const;
    /// Throws modelNotFound "PocketTTS constants not loaded".
    std::shared_ptr<const PocketTtsConstantsBundle> constants() const;
    /// The language root. Throws modelNotFound "PocketTTS repository not loaded".
    std::filesystem::path repoDir() const;
    /// Throw modelNotFound ("… layer keys not discovered", "… keys not discovered", "… state
    /// models not loaded").
    PocketTtsLayerKeys condLayerKeys() const;
    PocketTtsLayerKeys flowlmLayerKeys() const;
    std::optional<PocketTtsLayerKeys> condPrefillLayerKeys() const;
    PocketTtsMimiKeys mimiDecoderKeys() const;
    PocketTtsStateModels stateModels() const;

    /// What the synthesizer and the session factories read; empty before a load.
    PocketTtsStoreValues values() const;

    /// The voice of that name, read (and fetched when missing) once, then kept. Throws
    /// modelNotFound "PocketTTS repository not loaded" before a load, and the downloader's errors.
    PocketTtsVoiceData voiceData(const std::string& name);

    /// Loads the Mimi encoder once: the pack's own one for languages other than English when it
    /// can be had, else the shared one. Throws the download's and loader's errors.
    void loadMimiEncoderIfNeeded();
    /// Throws modelNotFound "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.".
    std::shared_ptr<platform::MLModel> mimiEncoder() const;
    bool mimiEncoderIsPackLocal() const;
    /// Whether an encoder lies on disk (the pack's own or the shared one); false before the
    /// store knows the pack's folder. Never downloads.
    bool isMimiEncoderAvailable() const;

    /// Clones with the loaded encoder: no projection with the pack's own encoder, else the
    /// speaker projection when it can be had. One cloning at a time. Throws modelNotFound "Mimi
    /// encoder not loaded. Call loadMimiEncoderIfNeeded() first." and the cloner's errors.
    PocketTtsVoiceData cloneVoice(const std::filesystem::path& audioFile);
    PocketTtsVoiceData cloneVoice(const std::vector<float>& samples);
    /// The shared encoder's projection once both files are complete (then kept); none before the
    /// pack's folder is known or while a file is missing or of the wrong size (with a warning
    /// for the packs that need it; nothing is kept, so the next call reads again).
    std::optional<PocketTtsVoiceCloner::SpeakerProjection> speakerProjection();

    /// The `count` little-endian floats of a projection file; none when it cannot be read or its
    /// size is not exactly count × 4 bytes (then with a warning).
    std::optional<std::vector<float>> loadProjectionFloats(const std::filesystem::path& file, std::size_t count) const;

private:
    struct Loaded;
    void loadPack();
    void loadStatePipelineModels(const std::filesystem::path& languageRoot, Loaded& loaded) const;
    void loadMimiEncoder();
    template <class Source>
    PocketTtsVoiceData cloneFrom(const Source& source);

    const PocketTtsLanguage language_;
    const std::optional<std::filesystem::path> directory_;
    const PocketTtsPrecision precision_;
    const PocketTtsModelPlacement placement_;
    const PocketTtsComputeUnits computeUnits_;
    const AppLogger logger_{"com.halvenmoor.tts", "PocketTtsModelStore"};
    const std::optional<PocketTtsResourceDownloader::StepModelInUse> stepModelInUse_;

    mutable std::mutex mutex_;
    /// All of a successful load, published at once; empty until then.
    PocketTtsStoreValues values_;
    bool loaded_ = false;
    std::optional<std::filesystem::path> languageRootDirectory_;
    std::map<std::string, PocketTtsVoiceData> voiceCache_;
    std::shared_ptr<platform::MLModel> mimiEncoderModel_;
    bool mimiEncoderIsPackLocal_ = false;
    std::optional<PocketTtsVoiceCloner::SpeakerProjection> speakerProjectionCache_;
    /// Held through a whole cloning: one at a time.
    std::mutex cloneMutex_;

    SharedAttempt packLoad_;
    SharedAttempt encoderLoad_;
};

} // namespace halvenmoor
