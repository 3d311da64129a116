#pragma once
// The Supertonic 3 engine's public face: text, a language code and a voice style in, mono
// samples at 44.1 kHz and the spoken duration out. The text is cut into chunks, each chunk is
// synthesised in turn and the chunks are joined with silence. Safe to use from several threads:
// a cleanup during a synthesis makes it fail at its next model stage.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Config.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Synthesizer.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace halvenmoor {

class Supertonic3ModelStore;

class Supertonic3Manager {
public:
    Supertonic3Manager(std::optional<std::filesystem::path> directory = std::nullopt,
                       platform::MLComputeUnits computeUnits = platform::MLComputeUnits::all,
                       Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultOption(),
                       Supertonic3RandomSource random = supertonic3SystemRandomSource());
    ~Supertonic3Manager();

    /// A manager over `cacheDirectory`, initialised. Throws what `initialize` throws.
    static std::unique_ptr<Supertonic3Manager> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        platform::MLComputeUnits computeUnits = platform::MLComputeUnits::all,
        Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaultOption());

    bool isAvailable() const;
    /// Downloads what is missing, loads the models and the unicode table; a second call does
    /// nothing, overlapping calls share one initialisation. Throws Supertonic3Error.
    void initialize();

    using Result = Supertonic3Synthesizer::Result;
    /// Throws Supertonic3Error (notInitialized, emptyText, unsupportedLanguage and the stages'
    /// errors); std::invalid_argument for a silence that is no usable sample count.
    Result synthesize(const std::string& text, const std::string& language, const Supertonic3VoiceStyle& style,
                      int totalSteps = Supertonic3Constants::defaultTotalSteps,
                      float speed = Supertonic3Constants::defaultSpeed,
                      float silenceDuration = Supertonic3Constants::defaultSilenceDuration);
    /// Releases the models; `initialize` may run again.
    void cleanup();

private:
    AppLogger logger_{"Supertonic3Manager"};
    const std::optional<std::filesystem::path> directory_;
    const platform::MLComputeUnits computeUnits_;
    const Supertonic3VectorEstimator vectorEstimatorOption_;
    const Supertonic3RandomSource random_;

    std::mutex initializeMutex_;
    mutable std::mutex mutex_;
    std::shared_ptr<Supertonic3ModelStore> store_;
    std::optional<Supertonic3Synthesizer> synthesizer_;
};

} // namespace halvenmoor
