#pragma once
// Brings a repository's local folder up to date from the model hub: what a model family needs
// (one file after another), or everything below one folder of a repository (several at once).
// Paths from a listing are outside input: one that is absolute, holds "." or "..", or would
// reach outside the repository's folder is never used.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace halvenmoor::ModelHub {

/// Fetches the names the repository's family needs for `variant`, plus `additionalModelNames`,
/// into `to`/<folder name>, reporting fractions from 0 to 0.5. Throws DownloadError
/// (networkDisabled, modelNotFound and the listing's and transfers' errors), ModelRegistry::Error
/// and file-system errors.
void download(Repo repo, const std::filesystem::path& to, const std::optional<std::string>& variant,
              const std::set<std::string>& additionalModelNames, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler = nullptr, const platform::CancellationToken& token = {});

/// Fetches everything below `subdirectory` of the repository (its root when empty) into `to`
/// (the repository's own folder) except what `shouldSkip` rejects (a rejected folder is not
/// listed), `config.maxConcurrentFiles` at a time.
void download(Repo repo, const std::string& subdirectory, const std::filesystem::path& to, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler = nullptr,
              const std::function<bool(const std::string&)>& shouldSkip = nullptr,
              const platform::CancellationToken& token = {});

/// The listing filter of the repository form.
bool includesRepositoryEntry(const std::string& path, bool isDirectory, const std::optional<std::string>& subPath,
                             const std::vector<std::string>& wantedPrefixes);
/// Wanted names (other than model bundles) whose last component is not among `found`.
std::set<std::string> requiredNamesNotListed(const std::set<std::string>& wanted, const std::set<std::string>& found);
/// The root-gap filter: no folders; files whose last component is missing.
bool includesMissingRootFile(const std::string& path, bool isDirectory, const std::set<std::string>& missing);

/// True for a relative path of plain components: not empty, not absolute, no empty, "." or ".."
/// component, no control character (NUL, line breaks, escapes …).
bool isSafeRelativePath(std::string_view path);
/// `folder`/`relative` when `relative` is safe and no folder on the way below `folder` is a
/// symbolic link; nothing otherwise.
std::optional<std::filesystem::path> localPathInside(const std::filesystem::path& folder, std::string_view relative);

} // namespace halvenmoor::ModelHub
