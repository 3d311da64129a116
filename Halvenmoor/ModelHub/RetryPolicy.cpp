/*
 * Sorts errors into those worth another attempt and those that mean cancellation, judging by an
 * error's dynamic type, domain and code. Both questions have an overload for an error object,
 * which holds the logic, and one for an exception_ptr, which rethrows the error to reach that
 * object. The transient check looks at the error itself and, for a failed download, at the cause
 * directly below it. The cancellation check walks down the chain of causes.
 */
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace halvenmoor::RetryPolicy {
namespace {

// An exception_ptr cannot be inspected directly, so the error is rethrown and the predicate runs
// inside the handler, while the reference is valid. A null pointer gives false before the rethrow,
// which would be undefined for it, and so does anything not derived from std::exception.
template <typename Predicate> bool withException(const std::exception_ptr& error, Predicate predicate) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return predicate(caught);
    } catch (...) {
        return false;
    }
}

// Looks at the given error alone, not at its causes: an HTTP 503 gives true, a 404 or a null
// pointer false.
bool isHttpServerError(const std::exception_ptr& error) {
    return withException(error, [](const std::exception& caught) {
        const auto* domainError = dynamic_cast<const DomainError*>(&caught);
        return domainError && domainError->domain() == ErrorDomain::http && domainError->code() >= 500 &&
               domainError->code() <= 599;
    });
}

bool isCancellationObject(const std::exception& error) {
    const auto* domainError = dynamic_cast<const DomainError*>(&error);
    if (!domainError) return false;
    return (domainError->domain() == ErrorDomain::url && domainError->code() == URLErrorCode::cancelled) ||
           (domainError->domain() == ErrorDomain::cocoa && domainError->code() == CocoaErrorCode::userCancelled);
}

} // namespace

RetryAfterHint::RetryAfterHint(std::exception_ptr underlying, double retryAfter)
    : std::runtime_error("The server asked to retry after " + std::to_string(retryAfter) + " seconds."),
      underlying_(std::move(underlying)), retryAfter_(retryAfter) {}

bool isTransientNetworkError(const std::exception& error) {
    // An error of the URL domain is settled here by its code. A DomainError of another domain goes
    // on to the checks below.
    if (const auto* domainError = dynamic_cast<const DomainError*>(&error);
        domainError && domainError->domain() == ErrorDomain::url) {
        switch (domainError->code()) {
        case URLErrorCode::timedOut:
        case URLErrorCode::cannotFindHost:
        case URLErrorCode::cannotConnectToHost:
        case URLErrorCode::networkConnectionLost:
        case URLErrorCode::dnsLookupFailed:
        case URLErrorCode::resourceUnavailable:
        case URLErrorCode::notConnectedToInternet:
        case URLErrorCode::secureConnectionFailed: return true;
        default: return false;
        }
    }
    if (const auto* downloadError = dynamic_cast<const DownloadError*>(&error)) {
        switch (downloadError->kind()) {
        case DownloadError::Kind::rateLimited:
        case DownloadError::Kind::stalled:
        case DownloadError::Kind::invalidArtifact: return true;
        // The kind alone does not decide here. A cause with an HTTP status of 500 to 599 makes it
        // transient; another cause, or none, does not.
        case DownloadError::Kind::downloadFailed: return isHttpServerError(downloadError->underlying());
        case DownloadError::Kind::modelNotFound:
        case DownloadError::Kind::htmlErrorResponse:
        case DownloadError::Kind::networkDisabled:
        case DownloadError::Kind::modelMissing:
        case DownloadError::Kind::invalidResponse: return false;
        }
    }
    return false;
}

bool isTransientNetworkError(const std::exception_ptr& error) {
    return withException(error, [](const std::exception& caught) { return isTransientNetworkError(caught); });
}

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const platform::CancellationError*>(&error)) return true;
    // Every error object visited, by identity, so that a chain that points back into itself ends.
    std::unordered_set<const std::exception*> visited;
    // Owning the causes keeps their objects alive, so an address stored in `visited` cannot be
    // reused by a later error and be mistaken for a repeat.
    std::vector<std::exception_ptr> visitedCauses;
    const std::exception* current = &error;
    // The cause being looked at; the chain from `error` keeps every earlier one alive.
    std::exception_ptr cause;
    while (current && visited.insert(current).second) {
        if (isCancellationObject(*current)) return true;
        cause = underlyingError(*current);
        if (!cause) return false;
        for (const auto& seen : visitedCauses)
            if (seen == cause) return false;
        visitedCauses.push_back(cause);
        current = nullptr;
        try {
            std::rethrow_exception(cause);
        } catch (const std::exception& caught) {
            // The pointer is used after the handler ends, which relies on `cause` still owning the
            // object and on the rethrow not having made a copy.
            current = &caught;
        } catch (...) {
            return false;
        }
    }
    return false;
}

bool isCancellation(const std::exception_ptr& error) {
    return withException(error, [](const std::exception& caught) { return isCancellation(caught); });
}

} // namespace halvenmoor::RetryPolicy
