#pragma once
// The loaded asset sets of the two Chatterbox engines: four models (prefill, stateful decode,
// flow, vocoder), the tokenizer, the embedding tables and the built-in voice. Each loader finds
// the files in the synthesis cache or fetches them from the model hub, loads everything,
// cross-checks the auxiliary files and fetches those once more when they fail to load.

#include <filesystem>
#include <memory>
#include <optional>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxConstants.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxNanoOutputCapacity.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTables.hpp"

namespace platform {
class MLModel;
}

namespace halvenmoor {

class ChatterboxTokenizer;
class ChatterboxNanoTokenizer;

struct ChatterboxModels {
    std::shared_ptr<const platform::MLModel> prefill;
    std::shared_ptr<const platform::MLModel> decode;
    std::shared_ptr<const platform::MLModel> flow;
    std::shared_ptr<const platform::MLModel> vocoder;
    std::shared_ptr<const ChatterboxTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
    std::filesystem::path repoDir;
    /// The tensor sizes the set runs with (production sizes unless a test shrinks them).
    ChatterboxDimensions dimensions = ChatterboxDimensions::multilingual();

    /// `directory` is the base folder (default: the synthesis cache's "Models"); the set lies in
    /// its "chatterbox-multilingual". Download, file, model-load and asset errors pass through.
    static ChatterboxModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                 const DownloadProgressHandler& progressHandler = nullptr,
                                 const ChatterboxDimensions& dimensions = ChatterboxDimensions::multilingual());
};

struct ChatterboxNanoModels {
    std::shared_ptr<const platform::MLModel> prefill;
    std::shared_ptr<const platform::MLModel> decode;
    std::shared_ptr<const platform::MLModel> flow;
    std::shared_ptr<const platform::MLModel> vocoder;
    ChatterboxNanoOutputCapacity capacity = ChatterboxNanoOutputCapacity::standard;
    std::shared_ptr<const ChatterboxNanoTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables::Nano> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
    std::filesystem::path repoDir;
    ChatterboxDimensions dimensions = ChatterboxDimensions::nano();

    /// As for the multilingual set, in "chatterbox-nano", with the capacity's flow and vocoder.
    /// `dimensions` defaults to the capacity's production sizes.
    static ChatterboxNanoModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                     ChatterboxNanoOutputCapacity capacity = ChatterboxNanoOutputCapacity::standard,
                                     const DownloadProgressHandler& progressHandler = nullptr,
                                     const std::optional<ChatterboxDimensions>& dimensions = std::nullopt);
};

} // namespace halvenmoor
