#pragma once
// Requests, responses and URL texts of the URL-loading layer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

/// Header fields in order; names compare without regard to case.
using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

/// The first value of `name` (any case), if present.
std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name);

/// How closely `URLComponents::parse` checks a text.
enum class URLSyntax {
    /// Any text without spaces or control characters that has a scheme, "://" and a host: what
    /// the network layer is handed (it percent-encodes paths itself).
    lenient,
    /// Also only the characters RFC 3986 allows, in their places: percent-escapes well formed,
    /// a host of name characters or an IP literal of hex digits, colons and dots, a port of at
    /// most five digits. For addresses a person configured (registry, proxies).
    strict,
};

/// An absolute URL taken apart.
struct URLComponents {
    std::string scheme;  ///< lower case
    std::string host;    ///< lower case, without the brackets of an IPv6 literal
    std::optional<int> port; ///< absent when the authority names none (or an empty one)
    std::string path;    ///< as written (percent-escapes kept); "/" when empty
    std::optional<std::string> query;

    /// The explicit port, else 443 for https and 80 for http (0 for other schemes).
    int effectivePort() const;

    /// Nothing when `text` is not an absolute URL with a scheme and a host.
    static std::optional<URLComponents> parse(std::string_view text, URLSyntax syntax = URLSyntax::lenient);

    bool operator==(const URLComponents&) const = default;
};

/// `host` as it stands in a URL: an IPv6 address in brackets ("[::1]"), any other host as it is.
std::string hostForURL(std::string_view host);
/// "host:port", with an IPv6 address in brackets ("[::1]:3128").
std::string hostAndPort(std::string_view host, int port);

/// True when both URLs parse and have the same scheme, host and effective port.
bool sameOrigin(std::string_view a, std::string_view b);
/// "localhost", 127.0.0.0/8 and ::1.
bool isLoopbackHost(std::string_view host);
/// Percent-encodes everything but the characters allowed in a URL path ("/" stays).
std::string percentEncodePath(std::string_view path);

struct URLRequest {
    std::string url;
    std::string httpMethod = "GET";
    /// Seconds without any data before the request fails with a time-out; 0 takes the session's.
    double timeoutInterval = 0;
    /// Seconds the whole request may take, redirects included, however steadily data arrives;
    /// past them it fails with URLError (timedOut). 0: no such limit. For metadata and listings,
    /// whose answers are small: a server that drips them must not hold the request for ever.
    double deadline = 0;
    /// The most bytes the final answer's body may bring; one byte more ends the transfer with
    /// URLError (dataLengthExceedsMaximum) before that byte is handed on. None: no limit. Every
    /// body gathered in memory should name one.
    std::optional<std::uint64_t> maximumBodyBytes;
    HTTPHeaderFields headers;
    /// The body sent with the request (POST and the like); none for GET and HEAD. A redirect
    /// answered with 303 drops it, as it turns the request into a GET.
    std::optional<std::string> httpBody;

    URLRequest() = default;
    explicit URLRequest(std::string url, double timeoutInterval = 0)
        : url(std::move(url)), timeoutInterval(timeoutInterval) {}

    /// Replaces every field of that name.
    void setValue(std::string value, std::string_view field);
    void removeValue(std::string_view field);
    std::optional<std::string> value(std::string_view field) const;

    bool operator==(const URLRequest&) const = default;
};

struct HTTPURLResponse {
    /// The address that answered (after redirects).
    std::string url;
    int statusCode = 0;
    HTTPHeaderFields headers;

    std::optional<std::string> value(std::string_view field) const { return headerValue(headers, field); }
    /// Content-Length, or -1 when the response gives none.
    std::int64_t expectedContentLength() const;

    bool operator==(const HTTPURLResponse&) const = default;
};

} // namespace platform
