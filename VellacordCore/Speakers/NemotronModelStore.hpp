#pragma once
// The Nemotron 3 speaker-separation model's files on disk: where they are, whether they are
// complete and of the weights release this version expects, loading them for the diarizer, and a
// staged download that never leaves a half-written model in place.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Config.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace halvenmoor {
class Nemotron3Models;
}
namespace platform {
enum class MLComputeUnits;
}

namespace vellacord {

/// A Nemotron 3 preset name without a configuration.
class NemotronError : public std::runtime_error {
public:
    enum class Kind { unknownPreset };
    /// "unknown Nemotron preset " + the name.
    static NemotronError unknownPreset(const std::string& preset);

    Kind kind() const { return Kind::unknownPreset; }
    const std::string& preset() const { return preset_; }

private:
    explicit NemotronError(std::string preset);
    std::string preset_;
};

/// What blocks the use of the installed Nemotron 3 model; what() is the user-facing sentence.
class NemotronModelError : public std::runtime_error {
public:
    enum class Kind { incomplete, outdated, downloadFailed, notDownloaded };

    /// The missing or wrong files, in the order they were checked.
    static NemotronModelError incomplete(std::vector<std::string> files);
    /// The marker's text (none when missing or unreadable) and the release this version needs.
    static NemotronModelError outdated(std::optional<std::string> found, std::string expected);
    static NemotronModelError downloadFailed(std::string detail);
    static NemotronModelError notDownloaded();

    Kind kind() const { return kind_; }
    const std::vector<std::string>& files() const { return files_; }
    const std::optional<std::string>& found() const { return found_; }
    const std::string& expected() const { return expected_; }
    const std::string& detail() const { return detail_; }
    std::string description() const { return what(); }
    std::string errorDescription() const { return what(); }

    bool operator==(const NemotronModelError& other) const {
        return kind_ == other.kind_ && files_ == other.files_ && found_ == other.found_ &&
               expected_ == other.expected_ && detail_ == other.detail_;
    }

private:
    NemotronModelError(Kind kind, const std::string& sentence);
    Kind kind_;
    std::vector<std::string> files_;
    std::optional<std::string> found_;
    std::string expected_;
    std::string detail_;
};

struct NemotronModelStore {
    static constexpr std::string_view folderName = "nemotron-3-diarization";
    /// The release the weights marker must name.
    static constexpr std::string_view weightsVersion = "ga-2026-09-23";
    /// Size of the split-graph presets' pre-encoder projection.
    static constexpr std::uintmax_t preEncodeProjectionBytes = 2097152;

    /// ModelStore::nemotronRoot() + folderName: the application's copy when it exists, else the
    /// shared copy, else where a download will put it.
    static std::filesystem::path folder();
    /// The compiled bundle: folder + "split" or "monolithic/v2" + the configuration's file name.
    static std::filesystem::path modelURL(const halvenmoor::Nemotron3Config& config, const std::filesystem::path& in);
    /// Throws NemotronModelError: notDownloaded without the folder or the bundle, incomplete with
    /// the missing or wrong files (the bundle's "model.onnx", the silence embedding, the
    /// projection of split-graph presets), outdated when the weights marker names another release.
    static void check(const halvenmoor::Nemotron3Config& config, const std::filesystem::path& in);
    /// None when the preset's model in folder() passes the check; else the reason
    /// (notDownloaded for a preset that does not exist).
    static std::optional<NemotronModelError> problem(const std::string& preset);
    /// Checks and loads the model from `from` (folder() when none). Throws NemotronModelError and
    /// the model layer's and file errors.
    static halvenmoor::Nemotron3Models load(const halvenmoor::Nemotron3Config& config,
                                            const std::optional<std::filesystem::path>& from,
                                            platform::MLComputeUnits computeUnits);

    using MessageHandler = std::function<void(const std::string&)>;
    using Downloader =
        std::function<void(const halvenmoor::Nemotron3Config&, const std::function<void(double)>& fraction)>;
    /// Downloads the preset's model unless `isReady` says it is there. Throws
    /// NemotronError::unknownPreset, platform::CancellationError, or
    /// NemotronModelError::downloadFailed for every other failure, including a download that
    /// still leaves the model not ready.
    static void ensureInstalled(const std::string& preset, const MessageHandler& progress,
                                const std::function<bool(const std::string&)>& isReady,
                                const Downloader& downloader = nullptr, const platform::CancellationToken& token = {});
    /// The staged download into `into`/nemotron-3-diarization: fetched into a fresh staging
    /// folder, checked, then put in place of the old copy in one step. A failure leaves the old
    /// copy as it was and no staging folder. Downloads into one root take turns.
    static void download(const halvenmoor::Nemotron3Config& config, const std::filesystem::path& into,
                         const halvenmoor::DownloadProgressHandler& progress = nullptr);
};

} // namespace vellacord
