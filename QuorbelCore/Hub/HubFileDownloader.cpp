/*
 * Brings one repository file up to date in the local mirror with as little transfer as possible.
 * download() checks the paths it will touch, reads the stored record, asks the hub for the current
 * headers, and then tries to keep the present copy: same commit, same entity tag, or same content
 * hash. If none applies, it passes a partial file to a Downloader and consumes its states until
 * one ends the transfer. The record is written only once the copy was confirmed or the transfer
 * reported completion.
 */
#include "QuorbelCore/Hub/HubFileDownloader.hpp"

#include <charconv>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Net/URLRequest.hpp"
#include "QuorbelCore/Hub/Downloader.hpp"
#include "QuorbelCore/Hub/LocalMirror.hpp"

namespace quorbel {
namespace {

// The fallback counts only when the preferred header is absent. A preferred value that later fails
// to parse is not replaced by the other one.
std::optional<std::string> firstHeader(const platform::HTTPURLResponse& response, const char* preferred, const char* fallback) {
    if (auto value = response.value(preferred)) return value;
    return response.value(fallback);
}

/// A revision as one path segment: "/" escaped too.
std::string revisionPathSegment(const std::string& revision) {
    // "refs/pr/1" becomes "refs%2Fpr%2F1", so the revision stays a single segment between
    // "resolve" and the file name.
    std::string encoded;
    for (const char c : platform::percentEncodePath(revision)) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    return encoded;
}

} // namespace

std::optional<std::int64_t> parseSizeHeader(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // from_chars accepts a minus sign itself, so without this loop "+-5" would pass as a number.
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    // Digits beyond the 64-bit range, such as "9223372036854775808", end in an error here and so
    // give no size.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

FileMetadata getFileMetadata(const HubApi& hub, const std::string& url, const platform::CancellationToken& cancellation) {
    const auto response = hub.authorizedHead(url, cancellation);
    FileMetadata metadata;
    metadata.commitHash = response.value("X-Repo-Commit");
    metadata.etag = normalizeEtag(firstHeader(response, "X-Linked-Etag", "Etag"));
    if (response.statusCode == 302) metadata.location = response.value("Location").value_or("");
    // Also covers a 302 that came without a "Location" header.
    if (metadata.location.empty()) metadata.location = response.url.empty() ? url : response.url;
    if (const auto size = firstHeader(response, "X-Linked-Size", "Content-Length")) metadata.size = parseSizeHeader(*size);
    return metadata;
}

std::string HubFileDownloader::source() const {
    // Works on a copy, so the endpoint override does not change the stored hub client.
    HubApi base = hub;
    if (endpoint) base.endpoint = *endpoint;
    std::string path;
    if (repo.type != HubApi::RepoType::models) path = HubApi::rawValue(repo.type) + "/";
    path += platform::percentEncodePath(repo.id) + "/resolve/" + revisionPathSegment(revision) + "/" +
            platform::percentEncodePath(relativeFilename);
    return base.endpointURL(path);
}

bool HubFileDownloader::localCopyExists() const {
    std::error_code error;
    // The overload with an error code does not throw; a failed lookup counts as no local copy.
    return std::filesystem::exists(localCopy(), error);
}

std::filesystem::path HubFileDownloader::download(const ProgressHandler& progressHandler,
                                                  const platform::CancellationToken& cancellation) const {
    // The name is checked before anything is read or requested, because both paths below are built
    // from it.
    checkRelativeFilename(relativeFilename);
    const auto destination = localCopy();
    const auto metadataPath = repoMetadataDestination / (relativeFilename + ".metadata");
    checkStaysInside(repoDestination, destination);
    checkStaysInside(repoDestination, metadataPath);

    const auto local = readDownloadMetadata(metadataPath);
    FileMetadata remote;
    try {
        remote = getFileMetadata(hub, source(), cancellation);
    } catch (...) {
        // A request that was stopped may fail with some other error. Asking the token first turns
        // that into a CancellationError; otherwise the original error goes on.
        cancellation.checkCancellation();
        throw;
    }
    const std::string remoteCommit = remote.commitHash.value_or("");
    // The cheapest way out: nothing is hashed or written. An absent commit header became an empty
    // string above and is meant to fail the pattern, so two empty commits do not count as equal.
    if (isValidHash(remoteCommit, HubApi::commitHashPattern) && localCopyExists() && local &&
        local->commitHash == remoteCommit)
        return destination;

    if (!remote.commitHash || !remote.etag || !remote.size || remote.location.empty())
        throw EnvironmentError::invalidMetadataError("File metadata must have been retrieved from server");
    const std::string& etag = *remote.etag;
    checkEtagForPath(etag);

    if (localCopyExists()) {
        // The commit moved on but this file did not change. Storing the new commit lets the next
        // call leave through the commit check above.
        if (local && local->etag == etag) {
            writeDownloadMetadata(remoteCommit, etag, metadataPath);
            return destination;
        }
        // Reached without a usable record or with a different tag. A copy whose content hashes to
        // the tag is adopted, and a record is written for it.
        if (isValidHash(etag, HubApi::sha256Pattern) && computeFileHash(destination) == etag) {
            writeDownloadMetadata(remoteCommit, etag, metadataPath);
            return destination;
        }
    }

    // With the tag in its name, a partial file is resumed only for the same content: "a.bin" with
    // tag "abc" uses "a.bin.abc.incomplete", and a new tag starts a new file.
    const auto incomplete = repoMetadataDestination / (relativeFilename + "." + etag + ".incomplete");
    checkStaysInside(repoDestination, incomplete);
    std::filesystem::create_directories(incomplete.parent_path());
    // checkStaysInside follows links, so a link to another place inside the repository folder
    // would pass it. symlink_status looks at the entry itself.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(incomplete)))
        throw EnvironmentError::invalidMetadataError("Refusing to write \"" + incomplete.string() + "\": it is a link");
    // An existing partial file is left alone, since its bytes are what a resumed transfer builds
    // on.
    if (!std::filesystem::exists(incomplete)) platform::writeFileAtomically(incomplete, "");

    const auto downloader = Downloader::create(destination, incomplete, backgroundSession);
    const auto registration = cancellation.onCancel([downloader] { downloader->cancel(); });
    // The file request follows the same rule as every other request of the hub client.
    HubApi rules = hub;
    rules.hfToken = hfToken;
    if (endpoint) rules.endpoint = *endpoint;
    const auto url = source();
    auto states = downloader->startDownload(url, rules.tokenFor(url), remote.size, 10, 5);
    for (;;) {
        const auto state = states->next();
        using Kind = Downloader::DownloadState::Kind;
        if (state.kind == Kind::downloading) {
            if (progressHandler) progressHandler(state.fraction, state.speed);
        } else if (state.kind == Kind::completed) {
            break;
        } else if (state.kind == Kind::failed) {
            // Cancelling the downloader can surface as a failed state, so the token is asked
            // before the transfer's own error is thrown.
            cancellation.checkCancellation();
            std::rethrow_exception(state.error);
        }
    }
    writeDownloadMetadata(remoteCommit, etag, metadataPath);
    return destination;
}

} // namespace quorbel
