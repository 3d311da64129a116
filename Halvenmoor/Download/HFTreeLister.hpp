#pragma once
// The model hub's listing client, and the small helpers the hub requests share: the access token
// and where it may go, recognising web pages where JSON or a model file was expected, and the
// server's Retry-After hint.

#include <cstddef>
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

/// What one listing may cost at most. A hub (or a mirror posing as one) that answers past these
/// makes the listing fail rather than run for ever or fill the memory; no real model repository
/// comes near them. Tests lower them.
struct ListingLimits {
    /// Folder levels below the listed folder (real repositories nest a handful).
    std::size_t maximumDepth = 32;
    /// Entries of all pages of all folders together.
    std::size_t maximumEntries = 100'000;
    /// Pages fetched for the whole listing, every folder's first page included.
    std::size_t maximumPages = 2'000;
    /// Body bytes of one page (a page of a thousand entries is a few hundred kilobytes).
    std::uint64_t maximumPageBytes = 8 * 1024 * 1024;
    /// Seconds one page may take in all, however steadily it drips.
    double pageDeadline = 300;
};

/// The files of `repo` (before registry overrides) at `revision` below `path` ("" for the root)
/// that `include` keeps, depth first in the hub's order, following the "Link" pages. Each folder
/// is listed once, however often listings name it. Throws ModelRegistry::Error, DownloadError
/// (rateLimited, htmlErrorResponse, invalidResponse; the last also past `limits`, with the
/// reason logged), JSON parse errors and whatever `fetch` throws.
std::vector<RemoteFile> listTree(const std::string& repo, const std::string& revision, const std::string& path,
                                 const EntryFilter& include, const PageFetch& fetch, const ListingLimits& limits = {});

/// One GET over `session`, honouring offline mode, within the page limits of `limits`; the
/// access token goes along only where `mayCarryAccessToken` allows. Throws DownloadError
/// (networkDisabled) and transport errors as DomainError (a page past its size or deadline
/// included).
Page fetchPage(const std::string& url, platform::URLSession& session, const platform::CancellationToken& token = {},
               const ListingLimits& limits = {});
/// `fetchPage` over the shared session.
PageFetch sharedSessionFetch(const platform::CancellationToken& token = {}, const ListingLimits& limits = {});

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
