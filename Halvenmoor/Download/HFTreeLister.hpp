#pragma once
// The model hub's listing client, and the small helpers the hub requests share: the access token
// and where it may go, recognising web pages where JSON or a model file was expected, and the
// server's Retry-After hint.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Net/URLSession.hpp"

namespace halvenmoor {

/// One file of a repository listing.
struct RemoteFile {
    /// From the repository root, folders separated by "/", exactly as the hub reports it.
    std::string path;
    /// The published size in bytes; -1 when the listing gives none.
    std::int64_t size = -1;

    bool operator==(const RemoteFile&) const = default;
};

namespace HFTreeLister {

/// One page: its body and the HTTP response.
using Page = std::pair<std::string, platform::HTTPURLResponse>;
using PageFetch = std::function<Page(const std::string& url)>;
/// Whether to descend into a folder (`isDirectory`) or keep a file.
using EntryFilter = std::function<bool(const std::string& path, bool isDirectory)>;

/// The files of `repo` (before registry overrides) at `revision` below `path` ("" for the root)
/// that `include` keeps, depth first in the hub's order, following the "Link" pages. Throws
/// ModelRegistry::Error, DownloadError (rateLimited, htmlErrorResponse, invalidResponse), JSON
/// parse errors and whatever `fetch` throws.
std::vector<RemoteFile> listTree(const std::string& repo, const std::string& revision, const std::string& path,
                                 const EntryFilter& include, const PageFetch& fetch);

/// One GET over `session`, honouring offline mode; the access token goes along only where
/// `mayCarryAccessToken` allows. Throws DownloadError (networkDisabled) and transport errors as
/// DomainError.
Page fetchPage(const std::string& url, platform::URLSession& session, const platform::CancellationToken& token = {});
/// `fetchPage` over the shared session.
PageFetch sharedSessionFetch(const platform::CancellationToken& token = {});

/// The first of HF_TOKEN, HUGGING_FACE_HUB_TOKEN, HUGGINGFACEHUB_API_TOKEN that is set, read
/// afresh at every call (an empty value counts).
std::optional<std::string> hubAccessToken();
/// The token may go only to the registry's own origin, and over plain http only on loopback.
bool mayCarryAccessToken(std::string_view url);
/// Sets "Authorization: Bearer …" when there is a token and it may go to the request's address.
void authorize(platform::URLRequest& request);

/// Whether the first 512 bytes begin like a web page ("<!doctype html", "<html", "<?xml").
bool looksLikeHTML(std::string_view bytes);
/// Refuses a listing body that begins with "<" or looks like a web page.
void rejectHTMLBody(std::string_view body, const std::string& path);
/// The URL of the "Link" entry whose rel lists "next", every Link line of the response read as
/// one list; a relative target is resolved against the URL that answered (`requestURL` when the
/// response does not name it). None when there is no next page; DownloadError::invalidResponse
/// when there is one that cannot be followed.
std::optional<std::string> nextPageURL(const platform::HTTPURLResponse& response, std::string_view requestURL = {});
/// Retry-After as seconds (a number or an HTTP date), never negative.
std::optional<double> retryAfterInterval(const platform::HTTPURLResponse& response);

} // namespace HFTreeLister
} // namespace halvenmoor
