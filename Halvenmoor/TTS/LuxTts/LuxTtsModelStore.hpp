#pragma once
// Where the LuxTTS models live, how a missing set is fetched, and the store that loads them once
// and hands them to the synthesis passes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsTokenizer.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace platform {
class MLModel;
}

namespace halvenmoor {

struct LuxTtsResourceDownloader {
    /// The local repository folder (`directory`, or the synthesis cache's "Models" folder,
    /// followed by "luxtts"), after fetching the variant's six files when any is missing.
    /// Throws LuxTtsError (downloadFailed) with the hub's error text; a folder that cannot be
    /// resolved or created throws the file system's error.
    static std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory,
                                              const std::string& variant,
                                              const DownloadProgressHandler& progressHandler = nullptr);
};

/// Owns the loaded LuxTTS models. Calls may come from several threads; no lock is held while a
/// model downloads or loads.
class LuxTtsModelStore {
public:
    LuxTtsModelStore(std::optional<std::filesystem::path> directory, std::string variant,
                     std::optional<platform::MLComputeUnits> computeUnitsOverride = std::nullopt);

    /// Makes sure the files are on disk and loads the text encoder, the decoder and the token
    /// table. Returns at once when all three are loaded; after a failure the next call tries again.
    void loadIfNeeded(const DownloadProgressHandler& progressHandler = nullptr);
    /// Each throws LuxTtsError (notInitialized) when its piece is not loaded.
    std::shared_ptr<platform::MLModel> textEncoder() const;
    std::shared_ptr<platform::MLModel> fmDecoder() const;
    std::shared_ptr<const LuxTtsTokenizer> tokenizer() const;
    /// The vocoder for a frame bucket ("Vocoder282" for 282, "Vocoder555" for any other value),
    /// loaded on first use and kept under the bucket asked for. notInitialized before any load.
    std::shared_ptr<platform::MLModel> vocoder(int bucket);
    /// Drops every model and the token table; the repository folder stays known.
    void unload();

    const std::string& variant() const { return variant_; }
    std::optional<std::filesystem::path> repoDirectory() const;

private:
    std::shared_ptr<platform::MLModel> loadModel(const std::filesystem::path& repoDirectory, const std::string& name,
                                                 const platform::MLModelConfiguration& configuration) const;

    AppLogger logger_{"LuxTtsModelStore"};
    const std::optional<std::filesystem::path> directory_;
    const std::optional<platform::MLComputeUnits> computeUnitsOverride_;
    const std::string variant_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::shared_ptr<platform::MLModel> textEncoderModel_;
    std::shared_ptr<platform::MLModel> fmDecoderModel_;
    std::map<int, std::shared_ptr<platform::MLModel>> vocoderModels_;
    std::shared_ptr<const LuxTtsTokenizer> loadedTokenizer_;
};

} // namespace halvenmoor
