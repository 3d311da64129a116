#pragma once
// The two ways into the Chatterbox engines: ChatterboxManager for the multilingual set and
// ChatterboxNanoManager for the Nano set in one output capacity. Each loads its set once (on
// `initialize` or the first `synthesize`), keeps it for its life, and runs one synthesizer per
// request; several requests may run at once on the shared, read-only set.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxModels.hpp"

namespace halvenmoor {

struct ChatterboxSynthesisResult;

class ChatterboxManager {
public:
    struct Audio {
        std::vector<float> samples;
        int sampleRate = 24000;
    };

    ChatterboxManager();
    /// A manager that loads its set from `directory` with the given tensor sizes: for tests,
    /// which run tiny models; the public constructor uses the cache and production sizes.
    ChatterboxManager(std::optional<std::filesystem::path> directory, ChatterboxDimensions dimensions);

    /// Loads the set unless one is loaded. Loading errors pass through and leave the manager empty.
    void initialize(const DownloadProgressHandler& progressHandler = nullptr);
    Audio synthesize(std::string_view text, std::string_view language = ChatterboxConstants::defaultLanguage,
                     float cfgWeight = ChatterboxConstants::cfgWeight, float temperature = ChatterboxConstants::temperature,
                     float repetitionPenalty = ChatterboxConstants::repetitionPenalty,
                     float minP = ChatterboxConstants::minP, float topP = ChatterboxConstants::topP, std::uint64_t seed = 0);
    bool isLoaded() const;

private:
    std::optional<ChatterboxModels> loadedModels() const;

    mutable std::mutex mutex_;
    std::optional<ChatterboxModels> models_;
    std::optional<std::filesystem::path> directory_;
    ChatterboxDimensions dimensions_;
};

class ChatterboxNanoManager {
public:
    struct Audio {
        std::vector<float> samples;
        int sampleRate = 24000;
    };

    explicit ChatterboxNanoManager(ChatterboxNanoOutputCapacity outputCapacity = ChatterboxNanoOutputCapacity::standard);
    /// For tests, as ChatterboxManager's.
    ChatterboxNanoManager(ChatterboxNanoOutputCapacity outputCapacity, std::optional<std::filesystem::path> directory,
                          ChatterboxDimensions dimensions);

    void initialize(const DownloadProgressHandler& progressHandler = nullptr);
    Audio synthesize(std::string_view text, float temperature = ChatterboxNanoConstants::temperature,
                     std::int64_t topK = ChatterboxNanoConstants::topK, float topP = ChatterboxNanoConstants::topP,
                     float repetitionPenalty = ChatterboxNanoConstants::repetitionPenalty, std::uint64_t seed = 0);
    bool isLoaded() const;
    ChatterboxNanoOutputCapacity outputCapacity() const { return outputCapacity_; }

private:
    std::optional<ChatterboxNanoModels> loadedModels() const;

    mutable std::mutex mutex_;
    std::optional<ChatterboxNanoModels> models_;
    ChatterboxNanoOutputCapacity outputCapacity_;
    std::optional<std::filesystem::path> directory_;
    std::optional<ChatterboxDimensions> dimensions_;
};

/// The line a manager logs after a synthesis: duration, tokens and stage timings.
std::string chatterboxSynthesisSummary(const ChatterboxSynthesisResult& result);

} // namespace halvenmoor
