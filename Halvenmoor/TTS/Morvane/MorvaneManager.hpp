#pragma once
// The Morvane engine: English text or IPA into 24 kHz mono samples. `initialize` fetches and
// loads the variant's models and builds the English front end (the StyleTTS2 phonemizer over
// the Kokoro lexicon); a front end that cannot be built leaves IPA input working. Long input is
// cut into chunks with pauses between them after their punctuation; chunk i uses the seed
// plus i. Safe to call from several threads; overlapping `initialize` calls share one
// initialisation.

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
#include "Halvenmoor/TTS/Morvane/MorvaneConstants.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace halvenmoor {

class MorvaneModelStore;
class MorvaneSynthesizer;
class StyleTTS2Phonemizer;

class MorvaneManager {
public:
    MorvaneManager(MorvaneVariant variant = MorvaneVariant::micro, std::optional<std::filesystem::path> directory = std::nullopt,
                   platform::MLComputeUnits computeUnits = platform::MLComputeUnits::all,
                   float noiseScale = MorvaneConstants::defaultNoiseScale, float speed = MorvaneConstants::defaultSpeed);
    ~MorvaneManager();

    /// A started manager with the default noise scale and speed; throws what `initialize` throws.
    static std::unique_ptr<MorvaneManager> downloadAndCreate(MorvaneVariant variant,
                                                             std::optional<std::filesystem::path> directory = std::nullopt,
                                                             platform::MLComputeUnits computeUnits = platform::MLComputeUnits::all);

    /// Throws the store's MorvaneError (downloadFailed, modelFileNotFound, corruptedModel);
    /// front-end failures are logged, never thrown.
    void initialize();
    bool isAvailable() const;
    static constexpr int sampleRate = MorvaneConstants::sampleRate;

    /// Throws MorvaneError: notInitialized, phonemizationFailed, and those of `synthesizeIPA`.
    std::vector<float> synthesize(std::string_view text, std::uint64_t noiseSeed) const;
    /// Throws MorvaneError: notInitialized, inputProcessingFailed, durationOverflow,
    /// predictionFailed, and the store's load errors.
    std::vector<float> synthesizeIPA(std::string_view ipa, std::uint64_t noiseSeed) const;

    /// Zero samples inserted after a chunk, by its last character.
    static int pauseSamples(std::string_view chunk);

    void cleanup();

private:
    struct Parts;
    std::shared_ptr<const Parts> parts() const;
    void runInitialization();

    AppLogger logger_{"MorvaneManager"};
    const MorvaneVariant variant_;
    const std::optional<std::filesystem::path> directory_;
    const platform::MLComputeUnits computeUnits_;
    const float noiseScale_;
    const float speed_;
    mutable std::mutex mutex_;
    std::shared_ptr<MorvaneModelStore> store_;
    std::shared_ptr<const Parts> parts_;
    SharedAttempt initialization_;
};

} // namespace halvenmoor
