#pragma once
// Cooperative cancellation: a source requests it, tokens observe it. Long work takes a
// `CancellationToken` and calls `checkCancellation()` at its check points.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>

namespace platform {

/// Thrown by work that noticed its token was cancelled.
class CancellationError : public std::runtime_error {
public:
    CancellationError();
};

/// Keeps a cancellation handler registered; destroying it (or `reset()`) unregisters the
/// handler, waiting for it to finish if it is running on another thread at that moment.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&&) noexcept = default;
    CancellationRegistration& operator=(CancellationRegistration&&) noexcept = default;
    ~CancellationRegistration();
    void reset();

private:
    friend class CancellationToken;
    std::unique_ptr<std::stop_callback<std::function<void()>>> callback_;
};

/// A view on one cancellation request. A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token) : token_(std::move(token)) {}

    /// A token that is never cancelled.
    static CancellationToken none() { return CancellationToken(); }

    bool isCancelled() const noexcept { return token_.stop_requested(); }
    /// False for a token no source can ever cancel.
    bool canBeCancelled() const noexcept { return token_.stop_possible(); }
    /// Throws `CancellationError` when cancelled.
    void checkCancellation() const;

    /// Runs `handler` once when cancellation is requested: at once, on this thread, when it
    /// already was; otherwise on the thread that requests it. The handler stays registered
    /// while the returned object lives.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> handler) const;

    const std::stop_token& stopToken() const noexcept { return token_; }

private:
    std::stop_token token_;
};

/// Owns one cancellation request. A source made with a parent token is cancelled as well
/// when the parent is (child work inherits the cancellation of its caller).
class CancellationSource {
public:
    CancellationSource() = default;
    explicit CancellationSource(const CancellationToken& parent);
    CancellationSource(CancellationSource&&) noexcept = default;
    CancellationSource& operator=(CancellationSource&&) noexcept = default;
    CancellationSource(const CancellationSource&) = delete;
    CancellationSource& operator=(const CancellationSource&) = delete;

    /// Idempotent; runs the registered handlers of the tokens on this thread.
    void cancel() noexcept { source_.request_stop(); }
    bool isCancelled() const noexcept { return source_.stop_requested(); }
    CancellationToken token() const { return CancellationToken(source_.get_token()); }

private:
    std::stop_source source_;
    CancellationRegistration parentLink_;
};

/// Sleeps for `duration`, waking early when `token` is cancelled; then throws
/// `CancellationError`.
void sleepFor(std::chrono::nanoseconds duration, const CancellationToken& token);

} // namespace platform
