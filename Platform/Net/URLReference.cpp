/*
 * Resolves references by slicing the base into scheme, origin and path and joining the pieces that
 * the reference leaves out. The first characters of the reference decide which pieces are used.
 * Each result, joined or already absolute, must get through URLComponents::parse before it is
 * returned.
 */
#include "Platform/Net/URLReference.hpp"

#include <cctype>
#include <vector>

#include "Platform/Net/URLRequest.hpp"

namespace platform {
namespace {

/// A path with its "." and ".." segments applied.
std::string withoutDotSegments(std::string_view path) {
    // A stack of views into path: a name is pushed and ".." pops the latest one. At the root there
    // is nothing to pop, so "/../a" gives "/a".
    std::vector<std::string_view> segments;
    std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
    // Remembers a closing "." or "..", which names a folder and so needs a slash at the end:
    // "/a/b/.." becomes "/a/".
    bool endsInFolder = false;
    // The bound is inclusive so that a trailing slash yields one last empty segment, which keeps
    // "/a/" from turning into "/a".
    while (start <= path.size()) {
        const auto slash = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, slash - start);
        const bool last = slash == path.size();
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            endsInFolder = last;
        } else if (segment == ".") {
            endsInFolder = last;
        } else {
            segments.push_back(segment);
            endsInFolder = false;
        }
        start = slash + 1;
    }
    std::string result;
    for (const auto segment : segments) {
        result += '/';
        result += segment;
    }
    if (endsInFolder || result.empty()) result += '/';
    return result;
}

// A slash before the colon rules a scheme out, so "a/b:c" is a path. "mailto:x" does count as
// having one, and is then refused by the parser for lack of "://".
bool hasScheme(std::string_view reference) {
    const auto colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(reference.front()))) return false;
    for (const char c : reference.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

} // namespace

std::optional<std::string> resolveURLReference(std::string_view base, std::string_view reference) {
    for (const char c : reference)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    reference = reference.substr(0, reference.find('#'));
    if (hasScheme(reference)) {
        if (!URLComponents::parse(reference)) return std::nullopt;
        return std::string(reference);
    }
    if (!URLComponents::parse(base)) return std::nullopt;
    base = base.substr(0, base.find('#'));
    const auto schemeEnd = base.find("://");
    const auto authorityEnd = std::min(base.find_first_of("/?", schemeEnd + 3), base.size());
    const auto origin = base.substr(0, authorityEnd);
    const auto queryStart = std::min(base.find('?', authorityEnd), base.size());
    const auto basePath = base.substr(authorityEnd, queryStart - authorityEnd);

    std::string resolved;
    // Must be tested before the single leading slash further down, which would take the host for a
    // path.
    if (reference.starts_with("//")) {
        resolved = std::string(base.substr(0, schemeEnd + 1)) + std::string(reference);
    } else if (reference.empty()) {
        // Also the outcome for a reference that was just a fragment; the base keeps its query.
        resolved = std::string(base);
    } else if (reference.front() == '?') {
        resolved = std::string(origin) + std::string(basePath) + std::string(reference);
    } else {
        // The query is set aside so that dots and slashes inside it are not treated as path
        // segments.
        const auto queryAt = std::min(reference.find('?'), reference.size());
        const auto path = reference.substr(0, queryAt);
        std::string merged;
        if (path.empty()) {
            merged = std::string(basePath);
        } else if (path.front() == '/') {
            merged = std::string(path);
        } else {
            // Beside "/a/b", the reference "../c" merges to "/a/../c" and ends up as "/c". A base
            // without a path counts as the root.
            const auto lastSlash = basePath.rfind('/');
            merged = (lastSlash == std::string_view::npos ? std::string("/")
                                                          : std::string(basePath.substr(0, lastSlash + 1))) +
                     std::string(path);
        }
        resolved = std::string(origin) + withoutDotSegments(merged) + std::string(reference.substr(queryAt));
    }
    // Joining can still give something unusable: "//" alone leaves no host.
    if (!URLComponents::parse(resolved)) return std::nullopt;
    return resolved;
}

} // namespace platform
