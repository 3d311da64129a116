#pragma once
// Where model files come from: the one place that turns a repository id and a file path into a
// model-hub address. A deployment can point every download at a mirror with the same layout,
// substitute whole repositories or owners, and pin revisions; the proxy variables of the
// environment become the proxy settings of the library's downloads.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvenmoor::ModelRegistry {

/// An address could not be formed.
class Error : public std::runtime_error {
public:
    enum class Kind { invalidURL };

    /// "Invalid URL construction: " followed by the text.
    static Error invalidURL(std::string text);

    Kind kind() const { return kind_; }
    /// The text that failed to parse as a URL.
    const std::string& text() const { return text_; }

private:
    Error(Kind kind, std::string text);
    Kind kind_;
    std::string text_;
};

/// The model hub's public endpoint, used when nothing else names one.
inline constexpr std::string_view publicEndpoint = "https://huggingface.co";

/// Stores a base address (nothing clears it); it wins over the environment.
void setBaseURL(std::optional<std::string> baseURL);
/// The same as `currentBaseURL()`.
std::string baseURL();
/// Chosen afresh on every call: the stored value, else REGISTRY_URL, else MODEL_REGISTRY_URL
/// (an empty value counts as present), else the public endpoint. Used verbatim.
std::string currentBaseURL();

/// Keys are repository ids or leading parts of them (an owner, or an owner and a repository
/// name); the value replaces that part. Set before any download starts.
std::map<std::string, std::string> repoOverrides();
void setRepoOverrides(std::map<std::string, std::string> overrides);
/// Keys as for the repository overrides; the value is the revision to fetch instead.
std::map<std::string, std::string> revisionOverrides();
void setRevisionOverrides(std::map<std::string, std::string> overrides);

/// The id after the repository overrides: the longest key that equals the id, or is followed
/// by "/" at its start, replaces that part; else the id unchanged.
std::string resolvedRepo(std::string_view repo);
/// The revision override of the longest matching key, else `defaultRevision`.
std::string resolvedRevision(std::string_view repo, std::string_view defaultRevision);

/// base + "/" + resolved repo + "/resolve/" + revision + "/" + path. Throws Error.
std::string resolveModel(std::string_view repo, std::string_view path, std::string_view revision);
/// base + "/api/models/" + resolved repo + "/" + path. Throws Error.
std::string apiModels(std::string_view repo, std::string_view path);
/// base + "/api/datasets/" + dataset + "/" + path; datasets take no overrides. Throws Error.
std::string apiDatasets(std::string_view dataset, std::string_view path);
/// base + "/datasets/" + dataset + "/resolve/" + revision + "/" + path. Throws Error.
std::string resolveDataset(std::string_view dataset, std::string_view path, std::string_view revision);
/// base + "/datasets/" + dataset + "/resolve/" + revision, as text without any check.
std::string resolveDatasetBase(std::string_view dataset, std::string_view revision);

/// One proxy of one scheme.
struct ProxyEntry {
    bool enabled = true;
    std::string host;
    int port = 0;
    bool operator==(const ProxyEntry&) const = default;
};

/// The proxies of the library's downloads, per scheme of the requested address.
struct ProxyConfiguration {
    std::optional<ProxyEntry> https;
    std::optional<ProxyEntry> http;
    bool operator==(const ProxyConfiguration&) const = default;
};

/// Reads `https_proxy` and `http_proxy`; a value that parses as a URL with a host and a port
/// gives that scheme's proxy (logged as configured), any other value is logged as invalid and
/// ignored. Nothing when neither gives a proxy.
std::optional<ProxyConfiguration> proxyConfiguration();

} // namespace halvenmoor::ModelRegistry
