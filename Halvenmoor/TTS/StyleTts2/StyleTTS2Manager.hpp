#pragma once
// The StyleTTS2 engine: English text, IPA or token ids spoken in the style of a reference
// recording, as 24 kHz mono samples. `initialize` fetches and loads the stage models and the
// English front end (the Kokoro lexicon and the grapheme-to-phoneme model); calls made before it
// completes, or after `cleanup`, fail with notInitialized. Safe to call from several threads;
// overlapping `initialize` calls share one initialisation, and a `cleanup` during a synthesis
// makes it fail at its next model request.

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/SharedAttempt.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MelExtractor.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace halvenmoor {

class StyleTTS2ModelStore;
class StyleTTS2Phonemizer;
class StyleTTS2Synthesizer;

class StyleTTS2Manager {
public:
    /// `directory` is the models root (none: the synthesis cache's "Models" folder). No I/O.
    explicit StyleTTS2Manager(std::optional<std::filesystem::path> directory = std::nullopt,
                              platform::MLComputeUnits computeUnits = platform::MLComputeUnits::all);
    ~StyleTTS2Manager();

    /// A manager, initialised; throws what `initialize` throws.
    static std::unique_ptr<StyleTTS2Manager> downloadAndCreate(std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
                                                               platform::MLComputeUnits computeUnits = platform::MLComputeUnits::all);

    bool isAvailable() const;

    /// Fetches what is missing and loads everything; returns at once when ready. Throws
    /// StyleTTS2Error (downloadFailed, modelFileNotFound, corruptedModel), G2PModelError and
    /// file-system errors. A lexicon that cannot be parsed only leaves the lexicon empty.
    void initialize();

    /// English text, phonemised and cut into chunks of at most 255 characters, each synthesised
    /// with the same reference, weights and seed; the chunks' samples are joined.
    std::vector<float> synthesize(std::string_view text, const std::filesystem::path& referenceAudioURL,
                                  float alpha, float beta, std::uint64_t noiseSeed) const;
    /// An IPA string as it stands (no chunking: more than 256 ids fail with noBucketAvailable).
    std::vector<float> synthesizeIPA(std::string_view ipa, const std::filesystem::path& referenceAudioURL, float alpha,
                                     float beta, std::uint64_t noiseSeed) const;
    /// Symbol ids used unchanged.
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds, const std::filesystem::path& referenceAudioURL,
                                  float alpha, float beta, std::uint64_t noiseSeed) const;
    /// With a mel made earlier by `referenceMel`.
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds, const std::vector<float>& referenceMel,
                                  int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed) const;

    /// The recording's normalised log-mel (zero frames are returned, not refused). Throws
    /// StyleTTS2Error: notInitialized, unsupportedReferenceAudio.
    StyleTTS2MelExtractor::Result referenceMel(const std::filesystem::path& url) const;

    /// Releases the models and the front end; a later `initialize` builds everything again.
    void cleanup();

private:
    struct Parts;
    std::shared_ptr<const Parts> parts() const;
    void runInitialization();
    StyleTTS2MelExtractor::Result readReference(const Parts& parts, const std::filesystem::path& url,
                                                bool refuseEmpty) const;

    AppLogger logger_{"StyleTTS2Manager"};
    const std::optional<std::filesystem::path> directory_;
    const platform::MLComputeUnits computeUnits_;
    mutable std::mutex mutex_;
    std::shared_ptr<StyleTTS2ModelStore> store_;
    std::shared_ptr<const Parts> parts_;
    SharedAttempt initialization_;
};

} // namespace halvenmoor
