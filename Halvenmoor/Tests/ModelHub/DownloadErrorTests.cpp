/*
 * Fixes the text of download errors, the equality of configuration and progress values, and the
 * sorting of failures into transient, cancelled or neither. Failures travel as exception pointers,
 * so one table can mix unrelated types, including one that is no exception class at all. A domain
 * error carries a domain, a code and possibly a cause, and the domain decides how the code is
 * read. Cancellation is searched for along the chain of causes, while a cause of another kind does
 * not make its wrapper transient.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace halvenmoor {
namespace {

// Builds a bare HTTP failure. The classification cases wrap it in a download error, since the
// status counts there only together with the http domain: 503 under "Other" is not transient.
std::exception_ptr httpStatus(long status) {
    return std::make_exception_ptr(DomainError(std::string(ErrorDomain::http), status));
}

// Builds a URL-level failure, used both on its own and as the cause inside other errors.
std::exception_ptr urlError(long code) {
    return std::make_exception_ptr(DomainError(std::string(ErrorDomain::url), code));
}

TEST(DownloadError, Messages) {
    // The stall cases pin down how seconds become a whole number: 0.9 is cut to 0 and not rounded,
    // NaN becomes 0, and infinity is held at the largest 64-bit integer, because converting such
    // values directly would be undefined. A failed download appends the text of its cause, and an
    // empty list of missing models leaves the message ending after the colon and space.
    const struct {
        DownloadError error;
        const char* message;
    } cases[] = {
        {DownloadError::rateLimited(503, "listing (503)"), "Hugging Face rate limit encountered: listing (503)"},
        {DownloadError::downloadFailed("Encoder.mlmodelc/model.onnx", httpStatus(404)),
         "Failed to download Encoder.mlmodelc/model.onnx: The operation couldn’t be completed. (HTTP error 404.)"},
        {DownloadError::modelNotFound("vocab.json"), "Model file not found: vocab.json"},
        {DownloadError::htmlErrorResponse("tree/main", "<!DOCTYPE html>"),
         "HuggingFace returned HTML instead of JSON for tree/main (rate limit or server issue): <!DOCTYPE html>"},
        {DownloadError::invalidArtifact("a.bin", "empty file"),
         "Downloaded artifact for a.bin is invalid (empty file); refusing to cache it."},
        {DownloadError::stalled("a.bin", 120.0),
         "Download of a.bin stalled (no meaningful progress for 120s); cancelled for retry."},
        {DownloadError::stalled("a.bin", 0.9),
         "Download of a.bin stalled (no meaningful progress for 0s); cancelled for retry."},
        {DownloadError::stalled("a.bin", std::numeric_limits<double>::quiet_NaN()),
         "Download of a.bin stalled (no meaningful progress for 0s); cancelled for retry."},
        {DownloadError::stalled("a.bin", std::numeric_limits<double>::infinity()),
         "Download of a.bin stalled (no meaningful progress for 9223372036854775807s); cancelled for retry."},
        {DownloadError::networkDisabled("download(a.bin)"), "Halvenmoor offline mode: download(a.bin) blocked"},
        {DownloadError::modelMissing("kokoro", {}), "Halvenmoor offline mode: required models missing for kokoro: "},
        {DownloadError::modelMissing("kokoro", {"a.mlmodelc", "b.json"}),
         "Halvenmoor offline mode: required models missing for kokoro: a.mlmodelc, b.json"},
        {DownloadError::invalidResponse(), "Received an invalid response from Hugging Face."},
    };
    for (const auto& item : cases) {
        // Turned into a string because both sides are character pointers, which EXPECT_EQ would
        // compare by address.
        EXPECT_EQ(std::string(item.error.what()), item.message);
        EXPECT_EQ(item.error.errorDescription(), item.message);
    }
    // The status and the missing names stay available as values, so callers need not parse the
    // message.
    EXPECT_EQ(DownloadError::rateLimited(429, "x").statusCode(), 429);
    EXPECT_EQ(DownloadError::modelMissing("r", {"a", "b"}).missing(), (std::vector<std::string>{"a", "b"}));
}

TEST(DownloadConfig, Defaults) {
    EXPECT_EQ(DownloadConfig::defaultConfig(), DownloadConfig(1800, 1048576, 120, 4));
    // Differs from the defaults in the last value alone, which shows that this field takes part in
    // the comparison.
    EXPECT_NE(DownloadConfig::defaultConfig(), DownloadConfig(1800, 1048576, 120, 2));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((DownloadProgress{0.5, DownloadPhase::compiling("Encoder")}),
              (DownloadProgress{0.5, DownloadPhase::compiling("Encoder")}));
    // Phases compare by kind and by their numbers: the same total with a different first count is
    // unequal, and a listing differs from a download even when both counts are zero.
    EXPECT_NE(DownloadPhase::downloading(1, 2), DownloadPhase::downloading(2, 2));
    EXPECT_NE(DownloadPhase::listing(), DownloadPhase::downloading(0, 0));
}

// A retry hint is not transient itself although it wraps a rate limit, so code that catches one
// has to unwrap it before asking.
TEST(RetryPolicy, ClassifiesEachKindOfFailure) {
    auto cyclic = std::make_exception_ptr(DomainError("Other", 1));
    try {
        // Rethrowing and catching by reference reaches the stored exception, provided the
        // platform's rethrow does not copy it, so its cause can be set after the pointer to it
        // exists.
        std::rethrow_exception(cyclic);
    } catch (DomainError& error) {
        error.setUnderlying(cyclic); // points back to itself
    }

    // For HTTP statuses, 500 and 599 are transient while 404 and 600 are not, which marks the
    // edges of the server error range. Cancellation is found one or two causes down. The last case
    // loops back to itself, so a search along the causes must have a way to stop.
    const struct {
        const char* label;
        std::exception_ptr error;
        bool transient;
        bool cancellation;
    } cases[] = {
        {"timed out", urlError(URLErrorCode::timedOut), true, false},
        {"cannot find host", urlError(URLErrorCode::cannotFindHost), true, false},
        {"cannot connect", urlError(URLErrorCode::cannotConnectToHost), true, false},
        {"connection lost", urlError(URLErrorCode::networkConnectionLost), true, false},
        {"dns", urlError(URLErrorCode::dnsLookupFailed), true, false},
        {"resource unavailable", urlError(URLErrorCode::resourceUnavailable), true, false},
        {"offline", urlError(URLErrorCode::notConnectedToInternet), true, false},
        {"tls", urlError(URLErrorCode::secureConnectionFailed), true, false},
        {"url cancelled", urlError(URLErrorCode::cancelled), false, true},
        {"bad url", urlError(-1000), false, false},
        {"task cancelled", std::make_exception_ptr(platform::CancellationError()), false, true},
        {"rate limited", std::make_exception_ptr(DownloadError::rateLimited(429, "m")), true, false},
        {"stalled", std::make_exception_ptr(DownloadError::stalled("p", 120)), true, false},
        {"invalid artifact", std::make_exception_ptr(DownloadError::invalidArtifact("p", "empty file")), true, false},
        {"503", std::make_exception_ptr(DownloadError::downloadFailed("p", httpStatus(503))), true, false},
        {"500", std::make_exception_ptr(DownloadError::downloadFailed("p", httpStatus(500))), true, false},
        {"599", std::make_exception_ptr(DownloadError::downloadFailed("p", httpStatus(599))), true, false},
        {"404", std::make_exception_ptr(DownloadError::downloadFailed("p", httpStatus(404))), false, false},
        {"600", std::make_exception_ptr(DownloadError::downloadFailed("p", httpStatus(600))), false, false},
        {"503 of another domain",
         std::make_exception_ptr(
             DownloadError::downloadFailed("p", std::make_exception_ptr(DomainError("Other", 503)))),
         false, false},
        {"model not found", std::make_exception_ptr(DownloadError::modelNotFound("p")), false, false},
        {"html", std::make_exception_ptr(DownloadError::htmlErrorResponse("p", "<html>")), false, false},
        {"network disabled", std::make_exception_ptr(DownloadError::networkDisabled("op")), false, false},
        {"model missing", std::make_exception_ptr(DownloadError::modelMissing("r", {"a"})), false, false},
        {"invalid response", std::make_exception_ptr(DownloadError::invalidResponse()), false, false},
        {"retry hint",
         std::make_exception_ptr(
             RetryPolicy::RetryAfterHint(std::make_exception_ptr(DownloadError::rateLimited(503, "m")), 2)),
         false, false},
        {"plain error", std::make_exception_ptr(std::runtime_error("x")), false, false},
        {"not an exception", std::make_exception_ptr(42), false, false},
        {"cause is a URL cancellation",
         std::make_exception_ptr(
             DomainError("Other", 7, std::nullopt, std::nullopt, urlError(URLErrorCode::cancelled))),
         false, true},
        {"cause is a user cancellation",
         std::make_exception_ptr(DomainError(
             "Other", 7, std::nullopt, std::nullopt,
             std::make_exception_ptr(DomainError(std::string(ErrorDomain::cocoa), CocoaErrorCode::userCancelled)))),
         false, true},
        {"cancellation two causes down",
         std::make_exception_ptr(DomainError("A", 1, std::nullopt, std::nullopt,
                                             std::make_exception_ptr(DomainError("B", 2, std::nullopt, std::nullopt,
                                                                                 urlError(URLErrorCode::cancelled))))),
         false, true},
        {"cause of another kind",
         std::make_exception_ptr(DomainError("Other", 7, std::nullopt, std::nullopt, urlError(-1001))), false, false},
        {"cycle", cyclic, false, false},
    };
    // The case holding the integer 42 does not derive from std::exception, so both checks must
    // give an answer for it and not let it escape.
    for (const auto& item : cases) {
        // No case is both transient and cancelled, so a caller can test the two in either order.
        EXPECT_EQ(RetryPolicy::isTransientNetworkError(item.error), item.transient) << item.label;
        EXPECT_EQ(RetryPolicy::isCancellation(item.error), item.cancellation) << item.label;
    }

    const RetryPolicy::RetryAfterHint hint(std::make_exception_ptr(DownloadError::rateLimited(503, "m")), 2.5);
    // The wrapped rate limit keeps its own classification, and the delay is carried beside it.
    EXPECT_TRUE(RetryPolicy::isTransientNetworkError(hint.underlying()));
    EXPECT_EQ(hint.retryAfter(), 2.5);
    // The self-referencing error would otherwise keep itself alive.
    try {
        std::rethrow_exception(cyclic);
    } catch (DomainError& error) {
        // Done after the table has been walked, because the cycle case needs the loop in place.
        error.setUnderlying(nullptr);
    }
}

} // namespace
} // namespace halvenmoor
