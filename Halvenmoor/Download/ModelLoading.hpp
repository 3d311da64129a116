#pragma once
// How model families get their models onto disk and into memory: check the repository folder
// and its revision, download what is missing, load, and when a load fails in a way a fresh
// download can cure, delete the folder, download it again and load once more. A second failure
// is diagnosed against the sizes the hub publishes. Also the authenticated one-shot fetches.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Halvenmoor/Download/HFTreeLister.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/Net/URLSession.hpp"

namespace halvenmoor::ModelHub {

namespace loading_internal {
/// The flow of `loadWithRecovery` around a type-erased load.
void loadWithRecovery(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& requiredFiles,
                      const std::optional<std::string>& variant, const DownloadConfig& config,
                      const DownloadProgressHandler& progressHandler, const std::function<void()>& load,
                      const platform::CancellationToken& token);
} // namespace loading_internal

/// Makes sure `requiredFiles` of the repository are present at the wanted revision (downloading
/// what is missing), runs `load`, and recovers once from a failure that is neither offline mode,
/// a cancellation nor a transient network error. Returns what `load` returns.
template <class Load>
auto loadWithRecovery(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& requiredFiles,
                      const std::optional<std::string>& variant, const DownloadConfig& config,
                      const DownloadProgressHandler& progressHandler, Load&& load,
                      const platform::CancellationToken& token = {}) -> std::invoke_result_t<Load&> {
    std::optional<std::invoke_result_t<Load&>> result;
    loading_internal::loadWithRecovery(repo, directory, requiredFiles, variant, config, progressHandler,
                                       [&] { result.emplace(load()); }, token);
    return std::move(*result);
}

using LoadedModels = std::map<std::string, std::shared_ptr<platform::MLModel>>;

/// Loads the compiled bundles `modelNames` of the repository with the compute units, downloading
/// what is missing, with the same recovery; fractions 0.5 to 1 while models load.
LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelNames, const std::filesystem::path& directory,
                        platform::MLComputeUnits computeUnits, const std::optional<std::string>& variant,
                        const DownloadConfig& config, const DownloadProgressHandler& progressHandler = nullptr,
                        const platform::CancellationToken& token = {});

/// The most a file fetched whole into memory may hold (the files fetched so are vocabularies and
/// configurations of a few megabytes at most).
inline constexpr std::uint64_t fetchFileMaximumBytes = std::uint64_t(64) << 20;
/// The whole file at `url`, retried on transient failures. Throws DownloadError and transport
/// errors (as DomainError; a body past `maximumBytes` among them, never retried).
std::string fetchFile(const std::string& url, const std::string& description, int maxAttempts, double minBackoff,
                      const platform::CancellationToken& token = {},
                      std::uint64_t maximumBytes = fetchFileMaximumBytes);
/// One request, within the size and deadline of a listing page; any status is returned, not judged.
HFTreeLister::Page fetchWithAuth(const std::string& url, const platform::CancellationToken& token = {});

/// Logs whether the cache is smaller than the hub's published sizes after a second failed load.
void diagnoseLoadFailure(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& requiredFiles);
/// The listing filter of the diagnosis.
bool listingIncludes(const std::string& path, bool isDirectory, const std::vector<std::string>& wanted);
/// "<relative path> (<local>/<published> bytes)" for each listed file smaller on disk.
std::vector<std::string> truncatedFiles(const std::vector<RemoteFile>& files, const std::filesystem::path& folder,
                                        const std::optional<std::string>& subPath);

} // namespace halvenmoor::ModelHub
