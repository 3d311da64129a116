#pragma once
// The one session through which the hub client asks for file metadata. Its delegate follows a
// redirect only to a relative reference (same scheme, host and port); any other redirect comes
// back to the caller as the 3xx response itself, with its headers.

#include "Platform/Net/URLSession.hpp"

#include <memory>
#include <mutex>

namespace quorbel {

class RedirectDelegate : public platform::URLSessionDataDelegate {
public:
    /// The request to follow: the original request's address with the location's path and query,
    /// every header of the original request, its method, a 60-second time-out and "Location" set
    /// to the address followed. Nothing for an absolute location, a status outside 300 to 399, no
    /// or an unusable "Location".
    std::optional<platform::URLRequest> willPerformHTTPRedirection(platform::URLSessionDataTask& task,
                                                                   const platform::HTTPURLResponse& redirectResponse,
                                                                   platform::URLRequest proposed) override;
};

class RedirectSessionActor {
public:
    static RedirectSessionActor& shared();
    /// The shared session, made on the first call.
    std::shared_ptr<platform::URLSession> session();

private:
    std::mutex mutex_;
    std::shared_ptr<platform::URLSession> urlSession_;
};

} // namespace quorbel
