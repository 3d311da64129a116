#pragma once
// The NeuTTS model set: the language model's prefill and stateful decode stages, the codec
// decoder, the tokenizer and the repository folder the speaker references are read from. `load`
// finds the files in the synthesis cache ("neutts-2e" under its "Models" folder, or under a
// folder the caller gives) or fetches them from the model hub, then loads everything. The set
// is read-only once made, so requests may share it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Halvenmoor/ModelHub/DownloadError.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

class NeuTtsBpeTokenizer;

/// The size of the language model's key-value cache as the prefill hands it to the decode
/// state: one key and one value buffer per layer. Production sizes unless a test runs tiny
/// models.
struct NeuTtsDimensions {
    std::int64_t layerCount;
    /// Elements of one layer's key (or value) buffer.
    std::int64_t kvBufferElements;

    /// 28 layers of 4 heads × 2048 positions × 128 values.
    static NeuTtsDimensions production();

    bool operator==(const NeuTtsDimensions&) const = default;
};

struct NeuTtsModels {
    std::shared_ptr<const platform::MLModel> prefill;
    std::shared_ptr<const platform::MLModel> decode;
    std::shared_ptr<const platform::MLModel> codec;
    std::shared_ptr<const NeuTtsBpeTokenizer> tokenizer;
    /// The repository folder; requests read "samples/<speaker>.json" from it.
    std::filesystem::path repoDir;
    NeuTtsDimensions dimensions = NeuTtsDimensions::production();

    /// The synthesis cache's "Models" folder, created when missing. Throws the file system's errors.
    static std::filesystem::path defaultCacheDirectory();

    /// `directory` is the models folder (default: defaultCacheDirectory()); the set lies in its
    /// "neutts-2e". When any of the three bundles, "tokenizer.json" or a speaker file is
    /// missing, the repository is fetched from the model hub and then the missing speaker
    /// files one by one. The prefill loads on every compute unit, the decode on CPU and GPU, the
    /// codec on CPU and Neural Engine. Folder, download, model-load and tokenizer errors pass
    /// through; nothing is kept of a failed load.
    static NeuTtsModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                             const DownloadProgressHandler& progressHandler = nullptr,
                             const NeuTtsDimensions& dimensions = NeuTtsDimensions::production());

    /// Fetches every speaker file missing from `repoDir`/"samples" from the model hub, one after
    /// another; files already there are kept. Throws ModelRegistry::Error (invalidURL),
    /// AssetDownloader::Error (invalidResponse), DownloadError (networkDisabled in offline mode),
    /// transport and file-system errors; files written before an error stay.
    static void ensureSpeakerSamples(const std::filesystem::path& repoDir);
};

} // namespace halvenmoor
