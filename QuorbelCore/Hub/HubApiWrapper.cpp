/*
 * Forwards repository operations to the HubApi held in impl, translating between two parallel sets
 * of types on the way. Calls go in through Repo::hubRepo, and values read from text or JSON come
 * back through wrapperRepoType. Validation, token handling and requests stay in HubApi, whose
 * errors pass through unchanged. The only state of its own is the shared default instance.
 */
#include "QuorbelCore/Hub/HubApiWrapper.hpp"

#include <functional>

namespace quorbel {
namespace {

// Maps by name rather than by cast, so the two enums need not keep the same order. A new kind must
// be added here and in wrapperRepoType, or it falls through to models.
HubApi::RepoType hubRepoType(HubApiWrapper::RepoType type) {
    switch (type) {
    case HubApiWrapper::RepoType::models: return HubApi::RepoType::models;
    case HubApiWrapper::RepoType::datasets: return HubApi::RepoType::datasets;
    case HubApiWrapper::RepoType::spaces: return HubApi::RepoType::spaces;
    }
    return HubApi::RepoType::models;
}

HubApiWrapper::RepoType wrapperRepoType(HubApi::RepoType type) {
    switch (type) {
    case HubApi::RepoType::models: return HubApiWrapper::RepoType::models;
    case HubApi::RepoType::datasets: return HubApiWrapper::RepoType::datasets;
    case HubApi::RepoType::spaces: return HubApiWrapper::RepoType::spaces;
    }
    return HubApiWrapper::RepoType::models;
}

} // namespace

std::string HubApiWrapper::rawValue(RepoType type) { return HubApi::rawValue(hubRepoType(type)); }

std::optional<HubApiWrapper::RepoType> HubApiWrapper::repoTypeFromRawValue(std::string_view text) {
    const auto type = HubApi::repoTypeFromRawValue(text);
    if (!type) return std::nullopt;
    return wrapperRepoType(*type);
}

std::string HubApiWrapper::Repo::encoded() const { return hubRepo().encoded(); }

// HubApi::Repo does the parsing and checking; only an accepted value is converted.
std::optional<HubApiWrapper::Repo> HubApiWrapper::Repo::decoded(std::string_view json) {
    const auto repo = HubApi::Repo::decoded(json);
    if (!repo) return std::nullopt;
    return Repo{repo->id, wrapperRepoType(repo->type)};
}

HubApi::Repo HubApiWrapper::Repo::hubRepo() const { return HubApi::Repo{id, hubRepoType(type)}; }

// An absent folder or token is passed on as absent, and HubApi's constructor fills it in. The
// final nullopt leaves the offline decision open.
HubApiWrapper::HubApiWrapper(std::optional<std::filesystem::path> downloadBase, std::optional<std::string> hfToken,
                             std::optional<std::string> endpoint, bool useBackgroundSession)
    : impl(std::move(downloadBase), std::move(hfToken), endpoint ? std::move(endpoint) : HubApi::defaultEndpoint(),
           useBackgroundSession, std::nullopt) {}

// The first call reads the environment and token files, and later calls return the same object, so
// a token set afterwards is not picked up here. Initialisation is thread-safe.
const HubApiWrapper& HubApiWrapper::shared() {
    static const HubApiWrapper wrapper;
    return wrapper;
}

std::filesystem::path HubApiWrapper::snapshot(const Repo& repo, const std::string& revision, const std::vector<std::string>& patterns,
                                              const SnapshotProgressHandler& progressHandler,
                                              const platform::CancellationToken& cancellation) const {
    // The qualified name reaches the free function; plain snapshot would find this member instead.
    return quorbel::snapshot(impl, repo.hubRepo(), revision, patterns, progressHandler, cancellation);
}

std::vector<std::string> HubApiWrapper::getFilenames(const Repo& repo, const std::string& revision,
                                                     const std::vector<std::string>& patterns,
                                                     const platform::CancellationToken& cancellation) const {
    return impl.getFilenames(repo.hubRepo(), revision, patterns, cancellation);
}

std::filesystem::path HubApiWrapper::localRepoLocation(const Repo& repo) const { return impl.localRepoLocation(repo.hubRepo()); }

} // namespace quorbel

// Feeds in both fields that operator== compares, so equal repositories hash alike. The shifts and
// the added constant keep the two hashes from simply cancelling: with a bare XOR, a repository
// whose id is "models" and whose kind is models would hash to 0. Unsigned overflow wraps and is
// harmless.
std::size_t std::hash<quorbel::HubApiWrapper::Repo>::operator()(const quorbel::HubApiWrapper::Repo& repo) const noexcept {
    const std::size_t idHash = std::hash<std::string>{}(repo.id);
    return idHash ^ (std::hash<std::string>{}(quorbel::HubApiWrapper::rawValue(repo.type)) + 0x9e3779b97f4a7c15ULL + (idHash << 6) + (idHash >> 2));
}
