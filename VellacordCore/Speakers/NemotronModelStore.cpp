/*
 * Decides whether a Nemotron 3 model folder is usable, loads it for the diarizer and installs new
 * copies. check is the common gate: problem turns its exception into a value, load runs it before
 * opening the model, and download runs it on freshly fetched files before they take the installed
 * folder's place. ensureInstalled puts a readiness test before and after the download, so a normal
 * return means the caller's isReady said yes. Apart from the logger, the only state kept between
 * calls is a table of mutexes that makes downloads into one root run one after another.
 */
#include "VellacordCore/Speakers/NemotronModelStore.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Models.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "Platform/System/Uptime.hpp"
#include "Platform/Text/NumberSpellOut.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view silenceEmbeddingFile = "learnable_sil_emb.bin";
constexpr std::string_view preEncodeProjectionFile = "pre_encode_proj_t.bin";
constexpr std::string_view weightsMarkerFile = ".halvenmoor-nemotron3-weights";
constexpr std::string_view stagingPrefix = ".nemotron-download-";

const platform::Logger& nemotronStoreLogger() {
    static const platform::Logger logger("llc.kestravine.vellacord", "NemotronModelStore");
    return logger;
}

// Strips blanks at both ends so that a marker file ending in a line break still equals the
// expected release. Text of blanks alone becomes an empty string, which check reports as outdated.
std::string trimmedMarker(const std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool hasSize(const fs::path& file, std::uintmax_t expected) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return !error && size == expected;
}

/// Consecutive 32-bit floats of a file in the machine's order; a trailing partial value is left out.
std::vector<float> readFloatFile(const fs::path& file) {
    const auto bytes = platform::readFileContents(file);
    // Integer division drops the remainder: 10 bytes give 2 floats, and memcpy then copies 8
    // bytes.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

/// One lock per download root for the whole process: a second download into the same root waits
/// instead of removing the first one's staging folder.
std::mutex& stagedDownloadLock(const fs::path& root) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code error;
    // Resolving links lets different spellings of one folder share a lock; if that fails, the path
    // is only tidied as text. guard protects the table alone and is released on return, so waiting
    // for one root does not block lookups for another. Entries are not removed, which keeps the
    // returned reference valid.
    auto key = fs::weakly_canonical(root, error);
    if (error) key = root.lexically_normal();
    std::lock_guard lock(guard);
    auto& entry = locks[key.string()];
    if (!entry) entry = std::make_unique<std::mutex>();
    return *entry;
}

/// Puts `staged` in place of `target` in one step: the two are exchanged, so `staged` then holds
/// the old copy. Falls back to moving the old copy into `aside` first where the file system
/// cannot exchange.
void replaceFolder(const fs::path& staged, const fs::path& target, const fs::path& aside) {
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
    const int exchangeError = errno;
    // EINVAL and ENOSYS are taken to mean that exchanging is not supported, which leads to the two
    // renames below. Any other error is final, with both folders still where they were.
    if (exchangeError != EINVAL && exchangeError != ENOSYS)
        throw fs::filesystem_error("Cannot replace the model folder", staged, target,
                                   std::error_code(exchangeError, std::generic_category()));
    // Between these two renames target does not exist. If the second one fails, the old copy is
    // moved back with the error_code overload, so that a failure there does not hide the original
    // exception.
    fs::rename(target, aside);
    try {
        fs::rename(staged, target);
    } catch (...) {
        std::error_code ignored;
        fs::rename(aside, target, ignored);
        throw;
    }
}

} // namespace

NemotronError::NemotronError(std::string preset)
    : std::runtime_error("unknown Nemotron preset " + preset), preset_(std::move(preset)) {}

NemotronError NemotronError::unknownPreset(const std::string& preset) { return NemotronError(preset); }

NemotronModelError::NemotronModelError(Kind kind, const std::string& sentence)
    : std::runtime_error(sentence), kind_(kind) {}

NemotronModelError NemotronModelError::incomplete(std::vector<std::string> files) {
    std::string names;
    for (const auto& file : files) names += (names.empty() ? "" : ", ") + file;
    NemotronModelError error(Kind::incomplete, "The Nemotron 3 speaker model on this computer is incomplete (" + names +
                                                   "), probably from an interrupted download. Download it again in "
                                                   "Settings, Models.");
    error.files_ = std::move(files);
    return error;
}

NemotronModelError NemotronModelError::outdated(std::optional<std::string> found, std::string expected) {
    NemotronModelError error(Kind::outdated, "The Nemotron 3 speaker model on this computer is from an earlier release (" +
                                                 found.value_or("unmarked") + ", this version needs " + expected +
                                                 "). Download it again in Settings, Models.");
    error.found_ = std::move(found);
    error.expected_ = std::move(expected);
    return error;
}

NemotronModelError NemotronModelError::downloadFailed(std::string detail) {
    NemotronModelError error(Kind::downloadFailed,
                             "The Nemotron 3 speaker model is not on this computer and could not be downloaded (" +
                                 detail +
                                 "). Check the internet connection and try again, or download it in Settings, "
                                 "Models. The file was not processed.");
    error.detail_ = std::move(detail);
    return error;
}

NemotronModelError NemotronModelError::notDownloaded() {
    return NemotronModelError(Kind::notDownloaded, "The Nemotron 3 speaker model is not on this computer. Download it "
                                                   "in Settings, Models, to use it.");
}

fs::path NemotronModelStore::folder() { return ModelStore::nemotronRoot() / folderName; }

fs::path NemotronModelStore::modelURL(const halvenmoor::Nemotron3Config& config, const fs::path& in) {
    return in / config.hubSubdirectory() / config.modelFileName;
}

void NemotronModelStore::check(const halvenmoor::Nemotron3Config& config, const fs::path& in) {
    std::error_code error;
    const auto bundle = modelURL(config, in);
    if (!fs::is_directory(in, error) || !fs::exists(bundle, error)) throw NemotronModelError::notDownloaded();

    // A compiled bundle here is complete when it holds its ONNX model.
    std::vector<std::string> problems;
    if (!fs::exists(bundle / "model.onnx", error)) problems.push_back(config.modelFileName + "/model.onnx");
    // Four bytes for each of preEncoderDims floats. A truncated file is caught here by its length,
    // before readFloatFile would return a shorter vector.
    if (!hasSize(in / silenceEmbeddingFile, 4 * halvenmoor::Nemotron3Config::preEncoderDims))
        problems.emplace_back(silenceEmbeddingFile);
    if (config.splitGraph && !hasSize(in / preEncodeProjectionFile, preEncodeProjectionBytes))
        problems.emplace_back(preEncodeProjectionFile);
    // Problems are gathered first so that one error names them all. The marker is read only for a
    // complete set, so a copy that is both damaged and old is reported as incomplete.
    if (!problems.empty()) throw NemotronModelError::incomplete(std::move(problems));

    std::optional<std::string> marker;
    try {
        marker = trimmedMarker(platform::readFileContents(in / weightsMarkerFile));
    } catch (const std::exception&) {
    }
    // An empty optional differs from every string, so a missing or unreadable marker counts as
    // outdated too. The comparison is exact: a later release is refused just like an earlier one.
    if (marker != std::string(weightsVersion)) throw NemotronModelError::outdated(marker, std::string(weightsVersion));
}

std::optional<NemotronModelError> NemotronModelStore::problem(const std::string& preset) {
    const auto config = halvenmoor::Nemotron3Config::preset(preset);
    if (!config) return NemotronModelError::notDownloaded();
    try {
        check(*config, folder());
        return std::nullopt;
    } catch (const NemotronModelError& error) {
        return error;
    } catch (const std::exception&) {
        // Any other standard exception from the check is also given as notDownloaded, so the
        // caller gets a reason instead of an exception.
        return NemotronModelError::notDownloaded();
    }
}

halvenmoor::Nemotron3Models NemotronModelStore::load(const halvenmoor::Nemotron3Config& config,
                                                     const std::optional<fs::path>& from,
                                                     platform::MLComputeUnits computeUnits) {
    const fs::path directory = from ? *from : folder();
    check(config, directory);
    const auto start = std::chrono::steady_clock::now();
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    auto model = platform::MLModel::load(modelURL(config, directory), configuration);
    auto silence = readFloatFile(directory / silenceEmbeddingFile);
    std::optional<std::vector<float>> projection;
    if (config.splitGraph) projection = readFloatFile(directory / preEncodeProjectionFile);
    const double seconds = platform::secondsSince(start);
    return halvenmoor::Nemotron3Models(config, std::move(model), std::move(silence), std::move(projection), seconds);
}

void NemotronModelStore::download(const halvenmoor::Nemotron3Config& config, const fs::path& into,
                                  const halvenmoor::DownloadProgressHandler& progress) {
    // Created before the lock is looked up, so that the path exists and its links can be resolved
    // for the key.
    fs::create_directories(into);
    std::lock_guard turn(stagedDownloadLock(into));

    // Leftovers of interrupted downloads.
    std::error_code error;
    for (fs::directory_iterator item(into, error), end; !error && item != end; item.increment(error)) {
        if (!item->path().filename().string().starts_with(stagingPrefix)) continue;
        std::error_code ignored;
        // Holding the lock means that no other download of this process into this root is using a
        // staging folder here. A leftover that cannot be removed is skipped and does not stop the
        // download.
        fs::remove_all(item->path(), ignored);
    }

    // Staging sits inside the download root so that the later renames normally stay on one file
    // system, where a folder moves without being copied. The UUID keeps the name unique.
    const fs::path staging = into / (std::string(stagingPrefix) + platform::UUID().uuidString());
    fs::create_directory(staging);
    const auto removeStaging = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    try {
        halvenmoor::Nemotron3Models::loadFromHuggingFace(config, staging, platform::MLComputeUnits::all, progress);
        const fs::path staged = staging / folderName;
        check(config, staged);
        const fs::path target = into / folderName;
        // symlink_status does not follow links, so a link at the target counts as present even
        // when it points nowhere, and the link itself is replaced, not the folder behind it.
        if (fs::exists(fs::symlink_status(target, error))) {
            replaceFolder(staged, target, staging / "previous");
        } else {
            fs::rename(staged, target);
        }
        nemotronStoreLogger().write(platform::LogLevel::info, "Nemotron 3 model installed at " + target.string());
    } catch (...) {
        removeStaging();
        throw;
    }
    // After a replacement this also deletes the old copy, which by now is in staging.
    removeStaging();
}

void NemotronModelStore::ensureInstalled(const std::string& preset, const MessageHandler& progress,
                                         const std::function<bool(const std::string&)>& isReady,
                                         const Downloader& downloader, const platform::CancellationToken& token) {
    const auto config = halvenmoor::Nemotron3Config::preset(preset);
    if (!config) throw NemotronError::unknownPreset(preset);
    // The caller's test decides, and a yes returns without a message or a download. progress may
    // be empty, but isReady must be callable.
    if (isReady(preset)) return;
    if (progress)
        progress("Downloading the Nemotron 3 speaker model (" + DiarizerEngine::Nemotron::downloadSizeDescription(preset) +
                 ", once)…");
    try {
        if (downloader) {
            downloader(*config, [](double) {});
        } else {
            // This is the place nemotronRoot looks at first, so the new copy takes precedence over
            // a shared one.
            download(*config, ModelStore::downloadRoot() / "Halvenmoor");
        }
    } catch (const platform::CancellationError&) {
        // Rethrown as it is, so that the handler below does not turn a cancellation into
        // downloadFailed.
        throw;
    } catch (const std::exception& error) {
        // The cause stays attached, so the settings can tell an unreachable network apart.
        std::throw_with_nested(NemotronModelError::downloadFailed(error.what()));
    }
    // A cancellation requested while the download ran takes effect here even if the download
    // succeeded; files already in place stay.
    token.checkCancellation();
    if (isReady(preset)) return;
    throw NemotronModelError::downloadFailed("the downloaded files did not pass the check");
}

fs::path DiarizerEngine::Nemotron::cacheFolder() { return ModelStore::nemotronRoot() / NemotronModelStore::folderName; }

bool DiarizerEngine::Nemotron::isInstalled(const std::string& preset) {
    return !NemotronModelStore::problem(preset).has_value();
}

std::string DiarizerEngine::Nemotron::downloadSizeDescription(const std::string& preset) {
    // Presets with "w8a8" in their name count as 95,000,000 bytes, all others as 190,000,000. This
    // is a fixed estimate for messages, not a measurement.
    const std::uint64_t bytes = preset.find("w8a8") != std::string::npos ? 95000000 : 190000000;
    return "about " + platform::formatByteCount(static_cast<std::int64_t>(bytes));
}

} // namespace vellacord
