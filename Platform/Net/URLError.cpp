/*
 * Builds URL-loading errors and their messages. The constructor joins the fixed sentence for a
 * code with an optional detail, and the size-limit errors go through it too, so they share one
 * form of message.
 */
#include "Platform/Net/URLError.hpp"

namespace platform {

// The switch has no default, so a compiler can warn when a new code lacks a sentence; values
// without one end at the last return. Two codes share the text "unsupported URL", so tell errors
// apart by code and not by message.
std::string URLError::describe(Code code) {
    switch (code) {
    case cancelled: return "cancelled";
    case badURL: return "unsupported URL";
    case timedOut: return "The request timed out.";
    case unsupportedURL: return "unsupported URL";
    case cannotFindHost: return "A server with the specified hostname could not be found.";
    case cannotConnectToHost: return "Could not connect to the server.";
    case networkConnectionLost: return "The network connection was lost.";
    case dnsLookupFailed: return "The DNS lookup failed.";
    case httpTooManyRedirects: return "too many HTTP redirects";
    case resourceUnavailable: return "The requested resource is unavailable.";
    case notConnectedToInternet: return "The Internet connection appears to be offline.";
    case badServerResponse: return "The server returned an invalid response.";
    case dataLengthExceedsMaximum: return "The response exceeds the maximum size allowed.";
    case cannotDecodeContentData: return "The data could not be decoded.";
    case secureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case serverCertificateUntrusted: return "The certificate for this server is invalid.";
    case unknown: break;
    }
    return "An unknown error occurred.";
}

// An empty detail leaves the bare sentence, without parentheses. The failing URL is stored but
// does not appear in what().
URLError::URLError(Code code, std::string failingURL, std::string detail)
    : std::runtime_error(detail.empty() ? describe(code) : describe(code) + " (" + detail + ")"), code_(code),
      failingURL_(std::move(failingURL)) {}

URLError URLError::bodyTooLarge(std::string failingURL, std::uint64_t limit, std::string_view limitName) {
    return URLError(dataLengthExceedsMaximum, std::move(failingURL),
                    "more than " + std::to_string(limit) + " bytes, " + std::string(limitName));
}

void checkWithinStatedSize(std::int64_t received, std::int64_t stated, const std::string& url) {
    // Reaching the stated size exactly is fine: 10 of 10 passes, 11 of 10 throws. Testing for a
    // negative size first also keeps the cast to unsigned below from turning -1 into a huge limit.
    if (stated >= 0 && received > stated)
        throw URLError::bodyTooLarge(url, static_cast<std::uint64_t>(stated), "the size the server stated");
}

} // namespace platform
