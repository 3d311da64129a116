/*
 * Settles the hub's address, the token a request may carry and the place of a repository on disk,
 * and turns the hub's HTTP answers into file names or HubClientError values. A listing runs from
 * getFilenames through endpointURL and authorizedGet to listedFilenames, after which globs narrow
 * the result. GET and HEAD both start from authorizedRequest, which asks tokenFor whether the
 * token may travel, and both hand their status to checkHubStatus. The settings are public fields
 * read at request time, so changing the endpoint also changes which origin gets the token.
 */
#include "QuorbelCore/Hub/HubApi.hpp"

#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Net/URLSession.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Hub/RedirectSession.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

namespace quorbel {
namespace {

constexpr const char* publicHubEndpoint = "https://huggingface.co";

// The logger is built on first use, and the language makes that initialisation thread-safe.
const platform::Logger& hubClientLog() {
    static const platform::Logger logger("com.quorbel.quorbelcore", "HubApi");
    return logger;
}

// Copies the value at once, because a later change to the environment may invalidate the pointer
// from getenv. A variable that is set but empty gives an empty string, not nullopt, so callers
// that mind the difference test for it.
std::optional<std::string> hubEnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// Expands only a lone "~" or a leading "~/"; a form such as "~name/x" is returned as it stands.
// Dropping both characters matters: appending "/x" with its slash would be an absolute path and
// replace the home folder instead of extending it.
std::filesystem::path expandingHomeTilde(const std::string& path) {
    if (path == "~") return platform::StandardFolders::home();
    if (path.starts_with("~/")) return platform::StandardFolders::home() / path.substr(2);
    return path;
}

/// The file's text, when it can be read and is UTF-8.
std::optional<std::string> tokenFileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !platform::isWellFormedUtf8(text)) return std::nullopt;
    return text;
}

/// Percent-encodes a value as one path segment: "/" becomes %2F.
std::string percentEncodeSegment(std::string_view text) {
    std::string encoded;
    // Relies on percentEncodePath leaving "/" as it is, so that only the separators remain to be
    // replaced: "refs/pr/1" becomes "refs%2Fpr%2F1".
    for (const char c : platform::percentEncodePath(text)) {
        if (c == '/') {
            encoded += "%2F";
        } else {
            encoded += c;
        }
    }
    return encoded;
}

// Decodes leniently: an escape that is cut short or is not a number stays in the text as written.
// "a%20b" gives "a b", while "%zz" and a final "%4" come out unchanged.
std::string percentDecodeHubSegment(std::string_view text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            const auto hex = std::string(text.substr(index + 1, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            // The end pointer shows whether both characters were consumed; strtol alone would also
            // accept "4z" as 4.
            if (hex.size() == 2 && end == hex.c_str() + 2) {
                decoded += static_cast<char>(value);
                // Skips the two digits; the loop's own increment steps past the "%".
                index += 2;
                continue;
            }
        }
        decoded += text[index];
    }
    return decoded;
}

/// The last path segment of a URL, decoded ("" for a bare origin).
std::string lastHubPathComponent(const std::string& url) {
    const auto components = platform::URLComponents::parse(url);
    // This view points into components or url, so both must outlive it. Text that does not parse
    // as a URL is searched whole.
    std::string_view path = components ? std::string_view(components->path) : std::string_view(url);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    // Decoding follows the split, since a decoded %2F would otherwise count as a separator. For
    // "/" the loop above stops at one character, and the part after that slash is empty.
    return percentDecodeHubSegment(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

/// Says once per process and hub address that the token stays home.
void warnTokenWithheld(const std::string& endpoint) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        // The lock covers only the set. An address already present makes insert report false and
        // ends the call, and the message is written after the lock is released.
        std::lock_guard lock(mutex);
        if (!warned.insert(endpoint).second) return;
    }
    hubClientLog().error("The hub address %s is not https: the access token is not sent to it.", endpoint.c_str());
}

void warnTokenUnusable() {
    static std::once_flag once;
    std::call_once(once, [] {
        hubClientLog().error("The access token holds a line break inside it and is not sent.");
    });
}

} // namespace

// Strips line breaks only from the end, as a token file commonly closes with one: "abc\r\n" gives
// "Bearer abc". One left inside would split the header line, so "ab\ncd" gives nothing.
std::optional<std::string> bearerAuthorization(std::string_view token) {
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.remove_suffix(1);
    if (token.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    return "Bearer " + std::string(token);
}

// These words serve as the API path segment, the folder name under downloadBase and the "type" in
// a repository's JSON. Changing one would therefore orphan existing folders and stored values;
// repoTypeFromRawValue must stay its exact inverse.
std::string HubApi::rawValue(RepoType type) {
    switch (type) {
    case RepoType::models: return "models";
    case RepoType::datasets: return "datasets";
    case RepoType::spaces: return "spaces";
    }
    // Reached only by an enum value outside the three above.
    return "models";
}

std::optional<HubApi::RepoType> HubApi::repoTypeFromRawValue(std::string_view text) {
    if (text == "models") return RepoType::models;
    if (text == "datasets") return RepoType::datasets;
    if (text == "spaces") return RepoType::spaces;
    return std::nullopt;
}

// The nested braces become a JSON object because each inner pair starts with a string. For
// example: {"id":"owner/name","type":"models"}.
std::string HubApi::Repo::encoded() const { return nlohmann::json{{"id", id}, {"type", rawValue(type)}}.dump(); }

std::optional<HubApi::Repo> HubApi::Repo::decoded(std::string_view json) {
    // With exceptions switched off, malformed text yields a discarded value, which is_object then
    // rejects. The contains checks must come before the lookups, because operator[] on a const
    // object requires the key to exist. Further keys are ignored.
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object() || !value.contains("id") || !value.contains("type") || !value["id"].is_string() ||
        !value["type"].is_string())
        return std::nullopt;
    const auto type = repoTypeFromRawValue(value["type"].get<std::string>());
    if (!type) return std::nullopt;
    return Repo{value["id"].get<std::string>(), *type};
}

// The parameters share the members' names and are moved from in the initialisers, so the body has
// to say this-> to reach the stored values. The token search runs only when no token is passed: an
// explicit empty string is kept, and tokenFor then sends none.
HubApi::HubApi(std::optional<std::filesystem::path> downloadBase, std::optional<std::string> hfToken,
               std::optional<std::string> endpoint, bool useBackgroundSession, std::optional<bool> useOfflineMode)
    : hfToken(hfToken ? std::move(hfToken) : resolveAccessToken()),
      endpoint(endpoint ? std::move(*endpoint) : defaultEndpoint()), useBackgroundSession(useBackgroundSession),
      useOfflineMode(useOfflineMode), networkMonitor_(NetworkMonitor::create()) {
    if (const auto disabled = hubEnvironmentText("CI_DISABLE_NETWORK_MONITOR"); disabled && *disabled == "1") {
        // Whether a token was found, never the token.
        std::cout << (this->hfToken ? "✅ got token" : "🔴 NO TOKEN **") << std::endl;
    }
    this->downloadBase = downloadBase ? std::move(*downloadBase) : platform::StandardFolders::documents() / "huggingface";
    NetworkMonitor::shared().startMonitoring();
}

// Tries the environment first and the files after it, and an empty value counts as absent at each
// stage. Line breaks are kept here; bearerAuthorization removes them when a request is built.
std::optional<std::string> HubApi::resolveAccessToken() {
    const auto present = [](const std::optional<std::string>& text) { return text && !text->empty(); };
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN"})
        if (auto value = hubEnvironmentText(name); present(value)) return value;
    // Only the candidate paths are gathered here; files are read later, one by one, until one has
    // text. HF_TOKEN_PATH names the file itself, whereas HF_HOME names the folder holding "token".
    std::vector<std::filesystem::path> files;
    if (const auto path = hubEnvironmentText("HF_TOKEN_PATH"); present(path)) files.push_back(expandingHomeTilde(*path));
    if (const auto home = hubEnvironmentText("HF_HOME"); present(home)) files.push_back(expandingHomeTilde(*home) / "token");
    const auto userHome = platform::StandardFolders::home();
    files.push_back(userHome / ".cache" / "huggingface" / "token");
    files.push_back(userHome / ".huggingface" / "token");
    // An unreadable, non-UTF-8 or empty file does not end the search; the next candidate is tried.
    for (const auto& file : files)
        if (auto text = tokenFileText(file); present(text)) return text;
    return std::nullopt;
}

std::string HubApi::defaultEndpoint() { return hubEnvironmentText("HF_ENDPOINT").value_or(publicHubEndpoint); }

// The slash in an "owner/name" id makes two folder levels, so models "a/b" lands in
// downloadBase/models/a/b.
std::filesystem::path HubApi::localRepoLocation(const Repo& repo) const {
    return downloadBase / rawValue(repo.type) / repo.id;
}

std::string HubApi::endpointURL(std::string_view encodedPath) const {
    if (!platform::URLComponents::parse(endpoint))
        throw Hub::HubClientError::downloadError("The hub address \"" + endpoint + "\" is not an absolute URL.");
    const auto queryAt = std::min(endpoint.find_first_of("?#"), endpoint.size());
    std::string base = endpoint.substr(0, queryAt);
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url = base + "/" + std::string(encodedPath);
    // Without a "#", find returns npos and the count is huge, which substr cuts to the end of the
    // string.
    if (queryAt < endpoint.size() && endpoint[queryAt] == '?') url += endpoint.substr(queryAt, endpoint.find('#') - queryAt);
    return url;
}

std::vector<std::string> HubApi::getFilenames(const Repo& repo, const std::string& revision,
                                              const std::vector<std::string>& globs,
                                              const platform::CancellationToken& cancellation) const {
    // The id keeps its slash, as owner and name are two path segments, but the revision must fit
    // in one, so a branch such as "a/b" is sent as "a%2Fb".
    const auto url = endpointURL("api/" + rawValue(repo.type) + "/" + platform::percentEncodePath(repo.id) +
                                 "/revision/" + percentEncodeSegment(revision));
    const auto [body, response] = authorizedGet(url, cancellation);
    auto names = listedFilenames(body, limits.listingEntries);
    if (globs.empty()) return names;
    // The set drops names that several globs match. It also sorts the result, so the listing's
    // order survives only when no globs are given.
    std::set<std::string> selected;
    for (const auto& glob : globs)
        for (auto& name : matching(names, glob)) selected.insert(std::move(name));
    return {selected.begin(), selected.end()};
}

std::vector<std::string> HubApi::listedFilenames(std::string_view body, std::size_t maximumEntries) {
    std::vector<std::string> names;
    const auto listing = nlohmann::json::parse(body, nullptr, false);
    if (!listing.is_object() || !listing.contains("siblings") || !listing["siblings"].is_array())
        throw Hub::HubClientError::parse();
    // Checked before any name is copied, so an oversized listing costs no further memory.
    if (listing["siblings"].size() > maximumEntries)
        throw Hub::HubClientError::downloadError("The listing names more than " + std::to_string(maximumEntries) +
                                                 " files.");
    // One malformed entry rejects the whole listing, so a caller never takes a partial list for a
    // complete one.
    for (const auto& sibling : listing["siblings"]) {
        if (!sibling.is_object() || !sibling.contains("rfilename") || !sibling["rfilename"].is_string())
            throw Hub::HubClientError::parse();
        names.push_back(sibling["rfilename"].get<std::string>());
    }
    return names;
}

// Gives the token only when every test passes, and nullopt otherwise; the request then goes out
// without it rather than failing. The endpoint is parsed anew on each call because it is a public
// field that may have changed.
std::optional<std::string> HubApi::tokenFor(const std::string& url) const {
    if (!hfToken || hfToken->empty()) return std::nullopt;
    const auto hub = platform::URLComponents::parse(endpoint);
    if (!hub) return std::nullopt;
    const bool secure = hub->scheme == "https" || (hub->scheme == "http" && platform::isLoopbackHost(hub->host));
    if (!secure) {
        warnTokenWithheld(endpoint);
        return std::nullopt;
    }
    // Keeps the token from other hosts even when the hub itself is secure, since url need not come
    // from endpointURL.
    if (!platform::sameOrigin(endpoint, url)) return std::nullopt;
    auto header = bearerAuthorization(*hfToken);
    if (!header) {
        warnTokenUnusable();
        return std::nullopt;
    }
    // Takes the prefix off again to return the bare token; authorizedRequest adds it back.
    auto token = header->substr(std::strlen("Bearer "));
    // A token made only of line breaks, such as "\n", passes the first check but is empty once
    // trimmed.
    if (token.empty()) return std::nullopt;
    return token;
}

platform::URLRequest HubApi::authorizedRequest(const std::string& url, double timeoutInterval) const {
    platform::URLRequest request(url, timeoutInterval);
    if (const auto token = tokenFor(url)) request.setValue("Bearer " + *token, "Authorization");
    return request;
}

namespace {

/// What both requests make of a status; 3xx is left to the caller.
void checkHubStatus(const platform::HTTPURLResponse& response, const std::string& url) {
    const int status = response.statusCode;
    // Lets 3xx pass because authorizedHead returns redirects to its caller; authorizedGet rejects
    // them itself.
    if (status >= 200 && status <= 399) return;
    if (status == 401 || status == 403) throw Hub::HubClientError::authorizationRequired();
    // Only the last path segment is named, so a 404 on a listing reports the revision, for
    // instance "main".
    if (status == 404) throw Hub::HubClientError::fileNotFound(lastHubPathComponent(url));
    throw Hub::HubClientError::httpStatusCode(status);
}

} // namespace

std::pair<std::string, platform::HTTPURLResponse> HubApi::authorizedGet(const std::string& url,
                                                                        const platform::CancellationToken& cancellation) const {
    auto request = authorizedRequest(url);
    // Bounds the body while it is being fetched; listedFilenames limits the number of entries
    // afterwards.
    request.maximumBodyBytes = limits.listingBytes;
    request.deadline = limits.listingDeadline;
    try {
        auto answer = platform::URLSession::shared().data(request, cancellation);
        checkHubStatus(answer.second, url);
        // The session follows redirects, so a 3xx that still arrives here has no listing to offer.
        if (answer.second.statusCode >= 300) throw Hub::HubClientError::httpStatusCode(answer.second.statusCode);
        return answer;
    } catch (const Hub::HubClientError&) {
        // Passes status errors on with their kind intact; the handler below would otherwise turn
        // an authorization or not-found error into downloadError.
        throw;
    } catch (const std::exception& error) {
        // The transport error stays attached, so callers can tell an unreachable hub apart.
        std::throw_with_nested(Hub::HubClientError::downloadError(error.what()));
    }
}

platform::HTTPURLResponse HubApi::authorizedHead(const std::string& url,
                                                 const platform::CancellationToken& cancellation) const {
    auto request = authorizedRequest(url);
    request.httpMethod = "HEAD";
    // Asks for the file without compression, so that the length in the headers describes the file
    // itself.
    request.setValue("identity", "Accept-Encoding");
    request.deadline = limits.metadataDeadline;
    // Unlike authorizedGet, this has no try block, so transport errors reach the caller with their
    // own type. The body half of the answer is dropped.
    auto response = RedirectSessionActor::shared().session()->data(request, cancellation).second;
    checkHubStatus(response, url);
    return response;
}

} // namespace quorbel
