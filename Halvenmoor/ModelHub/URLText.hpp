#pragma once
// Checking and taking apart URL texts (RFC 3986) for the model hub's addresses and the proxy
// variables. Only absolute URLs with an authority ("scheme://host…") are accepted.

#include <optional>
#include <string>
#include <string_view>

namespace halvenmoor {

struct URLParts {
    std::string scheme;
    /// Without the brackets of an IP literal.
    std::string host;
    /// Absent when the authority names no port.
    std::optional<int> port;
    bool operator==(const URLParts&) const = default;
};

/// The parts of `text`, or nothing when it is not a well-formed absolute URL with a host: a
/// scheme, "//", a non-empty host, an optional numeric port up to 65535, and only characters
/// allowed in URLs (percent-escapes well formed).
std::optional<URLParts> parseURL(std::string_view text);

} // namespace halvenmoor
