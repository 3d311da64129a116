#pragma once
// URL-loading failures, with the codes of the URL error domain that callers classify.

#include <stdexcept>
#include <string>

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

private:
    Code code_;
    std::string failingURL_;
};

} // namespace platform
