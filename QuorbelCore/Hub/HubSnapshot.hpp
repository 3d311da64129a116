#pragma once
// Making a repository, or the files of it that match glob patterns, available in the local mirror.
// Online, the repository is listed and each file kept current one after the other
// (HubFileDownloader), with one overall progress object; offline, nothing touches the network and
// the mirror is served after every file was checked against its metadata file and, where the
// recorded entity tag is a SHA-256, against its content.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Foundation/Progress.hpp"
#include "QuorbelCore/Hub/HubApi.hpp"

namespace quorbel {

using SnapshotProgressHandler = std::function<void(const platform::Progress&)>;

/// The repository folder, online or offline. Throws the listing's and the downloads' errors, and
/// EnvironmentError (offlineModeError, fileIntegrityError) offline. A cancellation noticed after a
/// file returns the folder at once, without a final report.
std::filesystem::path snapshot(const HubApi& hub, const HubApi::Repo& repo, const std::string& revision,
                               const std::vector<std::string>& patterns, const SnapshotProgressHandler& progressHandler = {},
                               const platform::CancellationToken& cancellation = {});

/// The offline road alone: serves `repoFolder` after the checks.
std::filesystem::path offlineSnapshot(const std::filesystem::path& repoFolder, const std::vector<std::string>& patterns);

/// The regular, visible files below a folder, hidden folders not entered, in the order the file
/// system yields them; empty when the folder cannot be enumerated.
std::vector<std::filesystem::path> regularFileURLs(const std::filesystem::path& folder);

} // namespace quorbel
