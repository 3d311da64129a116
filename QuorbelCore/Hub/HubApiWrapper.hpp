#pragma once
// The public face of the hub client: the Whisper library, the tokenizer loader and configuration
// loading hold this wrapper, never HubApi itself. It chooses the defaults, converts its own
// repository value, and forwards every operation to the wrapped client.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorbelCore/Hub/HubApi.hpp"
#include "QuorbelCore/Hub/HubSnapshot.hpp"

namespace quorbel {

struct HubApiWrapper {
    enum class RepoType { models, datasets, spaces };
    static std::string rawValue(RepoType type);
    static std::optional<RepoType> repoTypeFromRawValue(std::string_view text);

    struct Repo {
        std::string id;  ///< owner/name
        RepoType type = RepoType::models;

        /// {"id": …, "type": …}
        std::string encoded() const;
        /// Nothing unless the text is such an object with a known kind.
        static std::optional<Repo> decoded(std::string_view json);
        HubApi::Repo hubRepo() const;
        bool operator==(const Repo&) const = default;
    };

    /// The wrapped client: the given values, `HubApi::defaultEndpoint()` without an endpoint, and
    /// the offline switch left to the network monitor.
    explicit HubApiWrapper(std::optional<std::filesystem::path> downloadBase = std::nullopt,
                           std::optional<std::string> hfToken = std::nullopt,
                           std::optional<std::string> endpoint = std::nullopt, bool useBackgroundSession = false);
    explicit HubApiWrapper(HubApi impl) : impl(std::move(impl)) {}

    /// The default wrapper, made once on first use.
    static const HubApiWrapper& shared();

    std::filesystem::path snapshot(const Repo& repo, const std::string& revision, const std::vector<std::string>& patterns,
                                   const SnapshotProgressHandler& progressHandler = {},
                                   const platform::CancellationToken& cancellation = {}) const;
    std::vector<std::string> getFilenames(const Repo& repo, const std::string& revision, const std::vector<std::string>& patterns,
                                          const platform::CancellationToken& cancellation = {}) const;
    /// downloadBase / kind / owner / name: the folder a snapshot of the repository fills.
    std::filesystem::path localRepoLocation(const Repo& repo) const;

    HubApi impl;
};

} // namespace quorbel

template <>
struct std::hash<quorbel::HubApiWrapper::Repo> {
    std::size_t operator()(const quorbel::HubApiWrapper::Repo& repo) const noexcept;
};
