#pragma once
// Which failures of a download or model load are worth trying again later, and which mean that
// the operation was cancelled. Loaders keep a partly downloaded cache on a transient failure and
// leave caches alone on a cancellation.

#include <exception>
#include <stdexcept>

namespace halvenmoor::RetryPolicy {

/// A server's requested wait, carried from a failing attempt to the retry routine, which always
/// unwraps it: callers of the download routines never see it.
class RetryAfterHint : public std::runtime_error {
public:
    RetryAfterHint(std::exception_ptr underlying, double retryAfter);

    /// The error the attempt really failed with.
    const std::exception_ptr& underlying() const { return underlying_; }
    /// Seconds the server asked to wait; not negative.
    double retryAfter() const { return retryAfter_; }

private:
    std::exception_ptr underlying_;
    double retryAfter_;
};

/// True when trying again later can succeed: URL-loading failures of the network (time-outs,
/// unknown or unreachable hosts, lost connections, DNS, unavailable resources, no connection,
/// failed secure connections), rate limits, stalls, invalid artifacts and server errors (5xx).
bool isTransientNetworkError(const std::exception& error);
bool isTransientNetworkError(const std::exception_ptr& error);

/// True when the error, or any error in its chain of causes, means the operation was cancelled.
bool isCancellation(const std::exception& error);
bool isCancellation(const std::exception_ptr& error);

} // namespace halvenmoor::RetryPolicy
