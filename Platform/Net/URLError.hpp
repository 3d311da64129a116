#pragma once
// URL-loading failures, with the codes of the URL error domain that callers classify.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class URLError : public std::runtime_error {
public:
    enum Code : long {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
        cannotDecodeContentData = -1016,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
    };

    URLError(Code code, std::string failingURL, std::string detail = {});

    static constexpr const char* domain = "NSURLErrorDomain";
    Code code() const { return code_; }
    const std::string& failingURL() const { return failingURL_; }

    /// The sentence the error reads as for a code ("The request timed out." …).
    static std::string describe(Code code);

    /// dataLengthExceedsMaximum for a body that brought more than `limit` bytes; `limitName`
    /// says whose limit it was ("the size the server stated").
    static URLError bodyTooLarge(std::string failingURL, std::uint64_t limit, std::string_view limitName);

private:
    Code code_;
    std::string failingURL_;
};

/// Throws URLError::bodyTooLarge once `received` bytes of a file pass the size the server
/// `stated` for it (a negative size states nothing). Downloads call it before writing what they
/// received, so a server that sends more than it announced never fills the disk.
void checkWithinStatedSize(std::int64_t received, std::int64_t stated, const std::string& url);

} // namespace platform
