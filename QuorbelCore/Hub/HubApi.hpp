#pragma once
// The client of the public model hub: its settings (mirror root, access token, hub address,
// background and offline switches), the token search, repository listings selected by globs,
// and the authenticated GET and HEAD the rest of the hub client sends.
//
// The bearer token goes only to the hub address's own origin (scheme, host and port), and only
// over https or, for a loopback host, over http; a hub address elsewhere over plain http is
// asked without it (with one warning). A token's trailing line break never reaches the header,
// and a token with a line break inside is not sent at all.

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Net/URLRequest.hpp"
#include "QuorbelCore/Hub/HubClientError.hpp"
#include "QuorbelCore/Hub/NetworkMonitor.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbel {

/// The "Authorization" value for `token`: "Bearer " and the token without its trailing line
/// breaks (an empty token gives "Bearer "). Nothing when a line break remains inside it.
std::optional<std::string> bearerAuthorization(std::string_view token);

/// Bounds of the answers this client holds in memory and of the time its small requests
/// may take; a hub that answers past them gets HubClientError (downloadError) in place of
/// all the memory or time it asks for. Tests lower them.
struct HubRequestLimits {
    /// Body bytes of a revision listing (a real one of a large repository is a few MiB).
    std::uint64_t listingBytes = 16 * 1024 * 1024;
    /// Files one listing may name (more than any model repository holds).
    std::size_t listingEntries = 100'000;
    /// Seconds a listing may take in all, however steadily it drips.
    double listingDeadline = 300;
    /// Seconds a metadata request (HEAD, no body) may take in all.
    double metadataDeadline = 60;
};

class HubApi {
public:
    enum class RepoType { models, datasets, spaces };
    static std::string rawValue(RepoType type);
    static std::optional<RepoType> repoTypeFromRawValue(std::string_view text);

    struct Repo {
        std::string id; ///< owner/name
        RepoType type = RepoType::models;

        /// {"id": …, "type": …}
        std::string encoded() const;
        /// Nothing unless the text is such an object with a known kind.
        static std::optional<Repo> decoded(std::string_view json);
        bool operator==(const Repo&) const = default;
    };

    /// Every argument has a default: the mirror in the Documents folder's "huggingface", the token
    /// search, `defaultEndpoint()`, no background transfers, the network monitor deciding offline.
    explicit HubApi(std::optional<std::filesystem::path> downloadBase = std::nullopt,
                    std::optional<std::string> hfToken = std::nullopt,
                    std::optional<std::string> endpoint = std::nullopt, bool useBackgroundSession = false,
                    std::optional<bool> useOfflineMode = std::nullopt);

    using Limits = HubRequestLimits;

    std::filesystem::path downloadBase;
    std::optional<std::string> hfToken;
    std::string endpoint;
    bool useBackgroundSession = false;
    /// Absent: the shared network monitor decides; true: always offline; false: never.
    std::optional<bool> useOfflineMode;
    Limits limits;

    /// The monitor made with this client; copies share it.
    const std::shared_ptr<NetworkMonitor>& networkMonitor() const { return networkMonitor_; }
    /// An entity tag of this form is the SHA-256 digest of the file.
    static constexpr std::string_view sha256Pattern = "^[0-9a-f]{64}$";
    static constexpr std::string_view commitHashPattern = "^[0-9a-f]{40}$";

    /// HF_TOKEN, HUGGING_FACE_HUB_TOKEN, the file at HF_TOKEN_PATH, "token" in HF_HOME,
    /// ~/.cache/huggingface/token, ~/.huggingface/token: the first non-empty one, as read.
    static std::optional<std::string> resolveAccessToken();
    /// HF_ENDPOINT as it stands when set, else the public hub's address.
    static std::string defaultEndpoint();

    /// downloadBase / kind / owner / name.
    std::filesystem::path localRepoLocation(const Repo& repo) const;

    /// The repository's file paths at `revision`: all of them in listing order without globs,
    /// else each name that some glob matches, once, in no particular order.
    std::vector<std::string> getFilenames(const Repo& repo, const std::string& revision,
                                          const std::vector<std::string>& globs = {},
                                          const platform::CancellationToken& cancellation = {}) const;
    /// The file paths of a revision listing's body ({"siblings": [{"rfilename": …}, …]}), in
    /// listing order. Throws HubClientError (parse) for anything else, and HubClientError
    /// (downloadError) when it names more than `maximumEntries` files.
    static std::vector<std::string> listedFilenames(std::string_view body,
                                                    std::size_t maximumEntries = HubRequestLimits().listingEntries);

    /// GET of a listing through the shared session (redirects followed), within the listing
    /// limits. Statuses outside 200-299 and transport failures become HubClientError.
    std::pair<std::string, platform::HTTPURLResponse> authorizedGet(const std::string& url,
                                                                    const platform::CancellationToken& cancellation = {}) const;
    /// HEAD through the redirect session: a redirect to an absolute address comes back as the 3xx
    /// response, within the metadata deadline. Transport failures pass on as URLError.
    platform::HTTPURLResponse authorizedHead(const std::string& url,
                                             const platform::CancellationToken& cancellation = {}) const;

    /// The token a request to `url` may carry (see above), without trailing line breaks.
    std::optional<std::string> tokenFor(const std::string& url) const;
    /// The request to `url` as this client sends it: the time-out and the "Authorization" header
    /// where the token may go.
    platform::URLRequest authorizedRequest(const std::string& url, double timeoutInterval = 60) const;

    /// The endpoint followed by `segments` (already percent-encoded, "/" separating them).
    /// Throws HubClientError (downloadError naming it) when the endpoint is not an absolute URL.
    std::string endpointURL(std::string_view encodedPath) const;

private:
    std::shared_ptr<NetworkMonitor> networkMonitor_;
};

} // namespace quorbel
