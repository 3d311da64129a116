/*
 * Builds model-hub addresses by joining a base address, a repository id and a path as plain text,
 * then parsing the result to reject a malformed one. The base and both override maps sit in one
 * process-wide Settings behind a mutex; readers copy values out under the lock, so matching,
 * joining and parsing run without it. resolveModel and apiModels apply repository overrides
 * themselves, but a revision override counts only if the caller passes on what resolvedRevision
 * returned. Proxy settings come from the environment alone and do not touch that shared state.
 */
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Halvenmoor/ModelHub/URLText.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"

namespace halvenmoor::ModelRegistry {
namespace {

// One mutex guards all three members, but each accessor locks for a single member, so two reads in
// a row can straddle another thread's update.
struct Settings {
    std::mutex mutex;
    std::optional<std::string> baseURL;
    std::map<std::string, std::string> repoOverrides;
    std::map<std::string, std::string> revisionOverrides;
};

// Constructed on the first call, which C++ performs once even when threads race, so static
// initialisers in other files can call it too.
Settings& settings() {
    static Settings value;
    return value;
}

using Overrides = std::map<std::string, std::string>;

// The member pointer picks the map, so both kinds of override share one locking path. The returned
// copy is made before the guard unlocks.
Overrides readOverrides(Overrides Settings::*member) {
    auto& shared = settings();
    std::lock_guard lock(shared.mutex);
    return shared.*member;
}

// Replaces the whole map instead of merging: keys missing from the new map are gone, and an empty
// map clears the overrides.
void writeOverrides(Overrides Settings::*member, Overrides overrides) {
    auto& shared = settings();
    std::lock_guard lock(shared.mutex);
    shared.*member = std::move(overrides);
}

const AppLogger& logger() {
    static const AppLogger value("ModelRegistry");
    return value;
}

/// The value of the longest key that equals `id` or is a leading part of it followed by "/",
/// with the rest of the id after that key.
std::optional<std::pair<std::string, std::string_view>>
longestMatch(const std::map<std::string, std::string>& overrides, std::string_view id) {
    // Pointers spare copying the entries and need the map only during this call. The result holds
    // a copy of the value, because callers pass a temporary map, but a view into `id`, which must
    // outlive it.
    std::vector<const std::pair<const std::string, std::string>*> ordered;
    for (const auto& entry : overrides) ordered.push_back(&entry);
    // Longest first makes the first hit the most specific one: with keys "owner" and
    // "owner/model", the id "owner/model/x" takes the second and leaves "/x".
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    for (const auto* entry : ordered) {
        const std::string_view key = entry->first;
        if (id == key) return std::pair{entry->second, std::string_view()};
        // The size test comes first so that `id[key.size()]` is in range. The "/" test keeps the
        // key "own" from matching "owner/model".
        if (id.size() > key.size() && id.substr(0, key.size()) == key && id[key.size()] == '/')
            return std::pair{entry->second, id.substr(key.size())};
    }
    return std::nullopt;
}

// Parsing serves only as a test; the text is returned exactly as it was built, not normalised.
std::string checked(std::string text) {
    if (!parseURL(text)) throw Error::invalidURL(std::move(text));
    return text;
}

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string result;
    for (const auto part : parts) result += part;
    return result;
}

/// The value with any user name and password replaced, so that a warning never shows them.
std::string withoutCredentials(const std::string& value) {
    const auto at = value.rfind('@');
    if (at == std::string::npos) return value;
    const auto schemeEnd = value.find("://");
    // Without a scheme before the "@", masking starts at the first character, so "u:p@host"
    // becomes "***@host".
    const auto start = schemeEnd != std::string::npos && schemeEnd < at ? schemeEnd + 3 : 0;
    return value.substr(0, start) + "***" + value.substr(at);
}

// An unset variable gives nothing silently, while a set but unusable one also logs a warning. User
// name and password are not carried into the entry.
std::optional<ProxyEntry> proxyEntry(const char* variable, std::string_view scheme) {
    const char* value = std::getenv(variable);
    if (!value) return std::nullopt;
    const auto parts = parseURL(value);
    if (!parts || parts->host.empty() || !parts->port) {
        logger().warning(concat({"Invalid ", scheme, " proxy URL: ", withoutCredentials(value)}));
        return std::nullopt;
    }
    logger().info(concat({"Configured ", scheme, " proxy: ", platform::hostAndPort(parts->host, *parts->port)}));
    return ProxyEntry{true, parts->host, *parts->port};
}

} // namespace

// The base class is initialised first, so the message copies `text` before `text_` moves it away.
Error::Error(Kind kind, std::string text)
    : std::runtime_error("Invalid URL construction: " + text), kind_(kind), text_(std::move(text)) {}

Error Error::invalidURL(std::string text) { return Error(Kind::invalidURL, std::move(text)); }

// An empty optional removes the stored address, and currentBaseURL then falls back to the
// environment.
void setBaseURL(std::optional<std::string> baseURL) {
    auto& shared = settings();
    std::lock_guard lock(shared.mutex);
    shared.baseURL = std::move(baseURL);
}

std::string baseURL() { return currentBaseURL(); }

std::string currentBaseURL() {
    {
        auto& shared = settings();
        std::lock_guard lock(shared.mutex);
        if (shared.baseURL) return *shared.baseURL;
    }
    if (const char* value = std::getenv("REGISTRY_URL")) return value;
    if (const char* value = std::getenv("MODEL_REGISTRY_URL")) return value;
    return std::string(publicEndpoint);
}

std::map<std::string, std::string> repoOverrides() { return readOverrides(&Settings::repoOverrides); }

void setRepoOverrides(std::map<std::string, std::string> overrides) {
    writeOverrides(&Settings::repoOverrides, std::move(overrides));
}

std::map<std::string, std::string> revisionOverrides() { return readOverrides(&Settings::revisionOverrides); }

void setRevisionOverrides(std::map<std::string, std::string> overrides) {
    writeOverrides(&Settings::revisionOverrides, std::move(overrides));
}

std::string resolvedRepo(std::string_view repo) {
    // The unmatched rest keeps its leading "/", so the override "owner" to "mirror" turns
    // "owner/model" into "mirror/model". The result is not matched again, so overrides do not
    // chain.
    if (const auto match = longestMatch(repoOverrides(), repo)) return match->first + std::string(match->second);
    return std::string(repo);
}

std::string resolvedRevision(std::string_view repo, std::string_view defaultRevision) {
    // The rest of the id is ignored, so a key that names only an owner pins all of that owner's
    // repositories.
    if (const auto match = longestMatch(revisionOverrides(), repo)) return match->first;
    return std::string(defaultRevision);
}

std::string resolveModel(std::string_view repo, std::string_view path, std::string_view revision) {
    return checked(concat({currentBaseURL(), "/", resolvedRepo(repo), "/resolve/", revision, "/", path}));
}

std::string apiModels(std::string_view repo, std::string_view path) {
    return checked(concat({currentBaseURL(), "/api/models/", resolvedRepo(repo), "/", path}));
}

std::string apiDatasets(std::string_view dataset, std::string_view path) {
    return checked(concat({currentBaseURL(), "/api/datasets/", dataset, "/", path}));
}

std::string resolveDataset(std::string_view dataset, std::string_view path, std::string_view revision) {
    return checked(concat({currentBaseURL(), "/datasets/", dataset, "/resolve/", revision, "/", path}));
}

// The text ends without a "/", so a caller that appends a path has to supply the separator.
std::string resolveDatasetBase(std::string_view dataset, std::string_view revision) {
    return concat({currentBaseURL(), "/datasets/", dataset, "/resolve/", revision});
}

std::optional<ProxyConfiguration> proxyConfiguration() {
    ProxyConfiguration configuration;
    configuration.https = proxyEntry("https_proxy", "HTTPS");
    configuration.http = proxyEntry("http_proxy", "HTTP");
    if (!configuration.https && !configuration.http) return std::nullopt;
    return configuration;
}

} // namespace halvenmoor::ModelRegistry
