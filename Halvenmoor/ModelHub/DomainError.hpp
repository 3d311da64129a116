#pragma once
// An error described the way the platform's error objects are: a domain, a numeric code, a
// user-facing description, an optional file path and an optional underlying error. URL-loading
// failures, file errors of the model folders and HTTP-status errors of downloads take this form,
// so that retry classification can read a domain and a code and walk the chain of causes.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvenmoor {

/// Error domains used by the model code.
namespace ErrorDomain {
/// URL-loading failures; codes as in `URLErrorCode`.
inline constexpr std::string_view url = "NSURLErrorDomain";
/// File-system and general failures; codes as in `CocoaErrorCode`.
inline constexpr std::string_view cocoa = "NSCocoaErrorDomain";
/// A server's HTTP status outside 200 to 299; the code is the status.
inline constexpr std::string_view http = "HTTP";
} // namespace ErrorDomain

/// Codes of the URL-loading domain.
namespace URLErrorCode {
inline constexpr long cancelled = -999;
inline constexpr long timedOut = -1001;
inline constexpr long cannotFindHost = -1003;
inline constexpr long cannotConnectToHost = -1004;
inline constexpr long networkConnectionLost = -1005;
inline constexpr long dnsLookupFailed = -1006;
inline constexpr long resourceUnavailable = -1008;
inline constexpr long notConnectedToInternet = -1009;
inline constexpr long secureConnectionFailed = -1200;
} // namespace URLErrorCode

/// Codes of the Cocoa domain.
namespace CocoaErrorCode {
inline constexpr long fileNoSuchFile = 4;
inline constexpr long fileReadCorruptFile = 259;
inline constexpr long userCancelled = 3072;
} // namespace CocoaErrorCode

class DomainError : public std::runtime_error {
public:
    /// Without a description, `what()` is the platform's generic sentence:
    /// "The operation couldn’t be completed. (<domain> error <code>.)".
    DomainError(std::string domain, long code, std::optional<std::string> description = std::nullopt,
                std::optional<std::string> filePath = std::nullopt, std::exception_ptr underlying = nullptr);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const std::optional<std::string>& filePath() const { return filePath_; }
    /// The error this one was caused by, if any.
    const std::exception_ptr& underlying() const { return underlying_; }
    void setUnderlying(std::exception_ptr underlying) { underlying_ = std::move(underlying); }

private:
    std::string domain_;
    long code_;
    std::optional<std::string> filePath_;
    std::exception_ptr underlying_;
};

/// The cause of `error` when it carries one: the underlying error of a `DomainError`, or the
/// nested exception of a `std::nested_exception`.
std::exception_ptr underlyingError(const std::exception& error);

} // namespace halvenmoor
