#pragma once
// Sessions of HTTP transfers on libcurl's multi interface. Each session runs its transfers on
// one worker thread of its own (started when a task is resumed, ended when the session is idle),
// so a delegate's callbacks come one at a time, in order: the response (status and headers) first,
// then the body in chunks, then completion. Any thread may cancel a task; the transfer then ends
// with URLError (cancelled).
//
// Redirects are followed by the session itself: every header of the request carries over
// (ranges and validators included), except that "Authorization" is dropped as soon as the new
// address leaves the origin (scheme, host and port) of the original request. A delegate may
// answer each redirect with the request to send instead, or with none to end the task with the
// redirect response itself.
//
// A header field whose name or value holds a line break is never sent: the task ends with
// URLError (badURL) before any connection is made.
//
// A request may bound what it costs: a deadline for the whole exchange (URLError timedOut, which
// a server dripping its answer cannot put off) and a most number of body bytes (URLError
// dataLengthExceedsMaximum before a byte past it reaches the caller, whichever way it reads).

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Net/URLError.hpp"
#include "Platform/Net/URLRequest.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ProxyEntry {
    std::string host;
    int port = 0;
    bool operator==(const ProxyEntry&) const = default;
};

/// Proxies per scheme of the requested address; a scheme without an entry goes direct.
struct ProxySettings {
    std::optional<ProxyEntry> http;
    std::optional<ProxyEntry> https;
    bool operator==(const ProxySettings&) const = default;
};

struct URLSessionConfiguration {
    /// Seconds without data before a request fails with a time-out, when the request names none.
    double timeoutIntervalForRequest = 60;
    /// None: the environment decides (http_proxy, https_proxy, all_proxy, no_proxy). Set: these
    /// proxies and no others (no_proxy from the environment still applies).
    std::optional<ProxySettings> proxies;
    int maximumRedirects = 10;
    /// Bytes curl hands over per chunk at most.
    std::size_t receiveBufferSize = 512 * 1024;
    /// Set for a background configuration. Linux has no background transfer service: such a
    /// session runs as an ordinary one (said once in the log); the values are kept for callers.
    std::optional<std::string> identifier;
    bool isDiscretionary = false;
    bool sessionSendsLaunchEvents = false;

    static URLSessionConfiguration defaultConfiguration() { return {}; }
    static URLSessionConfiguration background(std::string identifier);
    bool operator==(const URLSessionConfiguration&) const = default;
};

class URLSessionDataTask;

enum class ResponseDisposition { allow, cancel };

/// Receives one session's transfers. Callbacks run on the session's worker thread, one at a time.
class URLSessionDataDelegate {
public:
    virtual ~URLSessionDataDelegate() = default;
    /// The final response (after redirects), before any of its body. `cancel` ends the transfer
    /// with URLError (cancelled).
    virtual ResponseDisposition didReceiveResponse(URLSessionDataTask&, const HTTPURLResponse&) {
        return ResponseDisposition::allow;
    }
    virtual void didReceiveData(URLSessionDataTask&, const char* /*data*/, std::size_t /*size*/) {}
    /// A 3xx answer with a "Location" the session is about to follow, for every task of the
    /// session (completion-handler tasks included). `proposed` is the request the session would
    /// send next. Answer it (or another request) to follow, or nothing to end the task with
    /// `redirectResponse` as its response and body. Whatever the answer, "Authorization" and
    /// "Cookie" go only to the origin of the request that was redirected.
    virtual std::optional<URLRequest> willPerformHTTPRedirection(URLSessionDataTask&,
                                                                 const HTTPURLResponse& /*redirectResponse*/,
                                                                 URLRequest proposed) {
        return proposed;
    }
    /// Exactly once per resumed task; `error` is null on success.
    virtual void didComplete(URLSessionDataTask&, std::exception_ptr /*error*/) {}
};

class URLSession;

namespace net_internal {
class Engine;
struct TaskState;
struct ByteQueue;
} // namespace net_internal

class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
public:
    enum class State { suspended, running, canceling, completed };

    std::uint64_t taskIdentifier() const;
    const URLRequest& originalRequest() const;
    /// The final response once it has arrived.
    std::optional<HTTPURLResponse> response() const;
    State state() const;

    /// Starts the transfer; later calls do nothing.
    void resume();
    /// May be called from any thread, also before `resume()`.
    void cancel();

private:
    friend class URLSession;
    friend class URLSessionByteStream;
    friend class net_internal::Engine;
    URLSessionDataTask() = default;
    std::shared_ptr<net_internal::TaskState> state_;
};

/// A response body read while it arrives (see `URLSession::bytes`). The transfer waits while
/// the reader lags a few mebibytes behind, so memory stays bounded.
class URLSessionByteStream {
public:
    ~URLSessionByteStream();
    URLSessionByteStream(const URLSessionByteStream&) = delete;
    URLSessionByteStream& operator=(const URLSessionByteStream&) = delete;

    /// Replaces `chunk` with the next piece of the body, waiting for it. False at the end of the
    /// body; throws URLError when the transfer fails (URLError (cancelled) once cancelled).
    bool next(std::string& chunk);
    /// Ends the transfer; a reader waiting in `next` wakes with URLError (cancelled).
    void cancel();
    const std::shared_ptr<URLSessionDataTask>& task() const { return task_; }

private:
    friend class URLSession;
    URLSessionByteStream() = default;
    std::shared_ptr<URLSessionDataTask> task_;
    std::shared_ptr<net_internal::ByteQueue> queue_;
    CancellationRegistration registration_;
};

class URLSession {
public:
    using CompletionHandler =
        std::function<void(std::string body, std::optional<HTTPURLResponse> response, std::exception_ptr error)>;

    /// Transfers made with `dataTask(request)` report to `delegate`, which the session holds until
    /// it is invalidated.
    static std::shared_ptr<URLSession> create(URLSessionConfiguration configuration = {},
                                              std::shared_ptr<URLSessionDataDelegate> delegate = nullptr);
    /// Cancels whatever still runs and waits for the worker to end.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const;

    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request);
    /// The body is gathered in memory and handed over at completion (on the worker thread).
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, CompletionHandler completion);

    /// Fetches the whole body, waiting for it. Throws URLError; a token cancelled before the
    /// start throws CancellationError without any request, one cancelled later URLError (cancelled).
    std::pair<std::string, HTTPURLResponse> data(const URLRequest& request, const CancellationToken& token = {});

    /// Sends the request and waits for the response; the body is then read from the stream.
    /// Failures before the response throw as `data` does; cancelling `token` later makes the
    /// stream's reader see URLError (cancelled). The session's delegate hears of the task only
    /// through its redirection callback.
    std::pair<std::unique_ptr<URLSessionByteStream>, HTTPURLResponse> bytes(const URLRequest& request,
                                                                             const CancellationToken& token = {});

    /// The session's tasks that have not completed, each with its original request and state.
    std::vector<std::shared_ptr<URLSessionDataTask>> allTasks() const;

    /// The process's shared session (default configuration, no delegate), made on first use.
    static URLSession& shared();

    /// Lets running tasks finish, refuses new ones and then lets the delegate go.
    void finishTasksAndInvalidate();
    /// Cancels every task, refuses new ones and then lets the delegate go.
    void invalidateAndCancel();

private:
    URLSession() = default;
    std::shared_ptr<net_internal::Engine> engine_;
};

} // namespace platform
