#pragma once
// The NeuTTS engine's public face: text, a speaker preset and an emotion in, mono 24 kHz samples
// out, exactly as the codec made them. The model set is loaded once (on `initialize` or the
// first synthesis) and kept for the manager's life; each request runs its own synthesizer over
// it. Safe to use from several threads: requests share the read-only set.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsConstants.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsModels.hpp"

namespace halvenmoor {

struct NeuTtsSynthesisResult;

class NeuTtsManager {
public:
    struct Audio {
        std::vector<float> samples;
        int sampleRate = NeuTtsConstants::sampleRate;
    };

    /// Uses the synthesis cache and the production sizes.
    NeuTtsManager();
    /// Loads from `directory` (a models folder) with the given cache sizes: for tests, which
    /// run tiny models.
    NeuTtsManager(std::optional<std::filesystem::path> directory, NeuTtsDimensions dimensions);

    /// Loads the set unless one is loaded; `progressHandler` hears the download, from any
    /// thread. Load errors pass through unchanged and leave the manager unloaded, so the next
    /// call tries again.
    void initialize(const DownloadProgressHandler& progressHandler = nullptr);

    /// Loads first when needed (without progress reports). Throws std::invalid_argument for a
    /// text without anything but white space, before anything is loaded; NeuTtsPromptError
    /// (unknownSpeaker, unknownEmotion, missingSpecialToken, promptTooLong),
    /// NeuTtsSynthesisError, and the load's, files' and models' errors. A failed synthesis
    /// leaves the models loaded.
    Audio synthesize(std::string_view text, std::string_view speaker = NeuTtsConstants::defaultSpeaker,
                     std::string_view emotion = NeuTtsConstants::defaultEmotion,
                     float temperature = NeuTtsConstants::temperature, std::int64_t topK = NeuTtsConstants::topK,
                     std::uint64_t seed = 0);

    bool isLoaded() const;

private:
    std::optional<NeuTtsModels> loadedModels() const;

    mutable std::mutex mutex_;
    std::optional<NeuTtsModels> models_;
    std::optional<std::filesystem::path> directory_;
    NeuTtsDimensions dimensions_;
};

/// The line the manager logs after a synthesis: duration, code count and stage timings.
std::string neuTtsSynthesisSummary(const NeuTtsSynthesisResult& result);

} // namespace halvenmoor
