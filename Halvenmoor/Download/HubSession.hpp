#pragma once
// The one URL session of the model code that listings and whole-file fetches share, and the
// conversion of the URL layer's failures into the error objects that retry classification reads.

#include <exception>
#include <memory>
#include <string>

#include "Platform/Net/URLSession.hpp"

namespace halvenmoor::ModelHub {

/// The configuration of the shared session: the proxies of `https_proxy` and `http_proxy`.
/// Each single-file transfer makes its own session from it.
const platform::URLSessionConfiguration& sessionURLConfiguration();

/// Made once, on first use; lives for the process.
platform::URLSession& session();

} // namespace halvenmoor::ModelHub

namespace halvenmoor {

/// A URL-layer failure as the DomainError of the URL error domain with the same code; any other
/// error unchanged.
std::exception_ptr asDomainError(std::exception_ptr error);

/// The error's message ("unknown error" for what is not a std::exception).
std::string errorDescription(const std::exception_ptr& error);

/// Runs `body`, turning URL-layer failures into DomainError.
template <class F>
decltype(auto) translatingTransportErrors(F&& body) {
    try {
        return body();
    } catch (const platform::URLError&) {
        std::rethrow_exception(asDomainError(std::current_exception()));
    }
}

} // namespace halvenmoor
