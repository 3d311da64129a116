/*
 * Runs HTTP transfers on curl's multi interface and hands their results to a completion handler, a
 * delegate or a blocking byte stream. A resumed task goes through submit() into a queue, from
 * which one worker thread per session starts it, drives it and finishes it; the thread ends when
 * it runs out of tasks, and a later resume starts another. Redirects are not left to curl: the
 * header callback decides on them, and the worker starts the same task again with the next
 * request. Callers on other threads share little with the worker: a queue and flags under the
 * engine's mutex, the task's state and response under its own, and an atomic cancel flag followed
 * by a wake-up. A process-wide list of engines lets the shutdown cancel and join what still runs.
 */
#include "Platform/Net/URLSession.hpp"

#include <curl/curl.h>

#include "Platform/Lifetime/ProcessServices.hpp"
#include "Platform/Lifetime/ThreadSet.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Net/URLReference.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform {
namespace net_internal {

/// The body of a streamed transfer between the worker, which fills it, and the reader.
struct ByteQueue {
    /// Past this many unread bytes the transfer pauses; it goes on once the reader took them.
    static constexpr std::size_t pauseThreshold = 8 * 1024 * 1024;

    // Guards the fields of the queue except resumeRequested, which is atomic.
    std::mutex mutex;
    // Signalled when the response arrives, when bytes come in for a waiting reader, and at the
    // end.
    std::condition_variable changed;
    /// Bytes received and not yet read, in one piece: the reader takes all of them at once.
    std::string pending;
    /// The reader waits for bytes (only then does the worker wake it).
    bool readerWaiting = false;
    // Set once the final answer's headers are complete; bytes() waits for this or for done.
    std::optional<HTTPURLResponse> response;
    // No more bytes will follow. Bytes may still be pending, so the reader empties those first.
    bool done = false;
    // Why the transfer failed; null after a success. It means something only once done is set.
    std::exception_ptr error;
    // The worker told curl to pause. The reader clears it when it takes the bytes and asks for
    // more through resumeRequested.
    bool paused = false;
    // Atomic because the worker looks at it on every round of its loop without taking the mutex.
    std::atomic<bool> resumeRequested{false};
};

// What a task and the worker share. The mutex guards response and state; completion and stream are
// set before resume() and belong to the worker from then on, so they need no lock.
struct TaskState {
    std::uint64_t identifier = 0;
    URLRequest originalRequest;
    // A strong reference: a task can still wake or use its engine after the session object has
    // gone.
    std::shared_ptr<Engine> engine;
    URLSession::CompletionHandler completion;
    std::shared_ptr<ByteQueue> stream;

    mutable std::mutex mutex;
    std::optional<HTTPURLResponse> response;
    URLSessionDataTask::State state = URLSessionDataTask::State::suspended;
    std::atomic<bool> cancelRequested{false};

    // Worker thread only.
    URLRequest currentRequest;
    // Exists from start() to releaseTransfer(); a redirect gets a new one.
    CURL* easy = nullptr;
    // curl reads this list during the transfer without copying it, so it is freed after the easy
    // handle.
    curl_slist* headerList = nullptr;
    // Fields of the header block being read. Each status line empties it, so an interim answer's
    // fields do not mix with the final one's.
    HTTPHeaderFields pendingHeaders;
    // The final answer's headers were handed on. onData refuses body bytes before that, and done()
    // treats a success without it as a bad server response.
    bool responseDelivered = false;
    // The current answer is a redirect being followed: its body is dropped and done() starts
    // nextRequest.
    bool redirecting = false;
    std::optional<URLRequest> nextRequest;
    // Redirects followed so far. start() leaves it alone, because it counts across all hops of the
    // task.
    int redirects = 0;
    /// Body bytes of the current answer handed on so far.
    std::uint64_t bodyBytes = 0;
    /// When the request's deadline passes (set at its first start).
    std::optional<std::chrono::steady_clock::time_point> deadlineAt;
    // Gathered for a completion handler; streams and delegates get their bytes directly.
    std::string body;
    // An exception from a delegate, or a passed body limit, kept here because it must not travel
    // through curl's C code. done() reports it in place of curl's own error.
    std::exception_ptr callbackError;
    // curl writes into this buffer while the easy handle lives, so it has to stay at one address
    // as long as the handle does.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The task object handed to delegate callbacks. It is a plain pointer, kept valid by the
    // engine's list of active tasks, and null again after finish().
    URLSessionDataTask* handle = nullptr;
};

namespace {

std::once_flag curlInitialized;

// Counts from 1 across all sessions of the process, so two tasks do not share an identifier even
// when their sessions differ.
std::uint64_t nextTaskIdentifier() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// Codes without a case become unknown. That includes the write error curl reports when a callback
// here returns 0, which is why done() looks at cancelRequested and callbackError before it asks
// this function.
URLError::Code mapCurlCode(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return URLError::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return URLError::cannotFindHost;
    case CURLE_COULDNT_CONNECT: return URLError::cannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return URLError::networkConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return URLError::secureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return URLError::serverCertificateUntrusted;
    case CURLE_URL_MALFORMAT: return URLError::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL: return URLError::unsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS: return URLError::httpTooManyRedirects;
    case CURLE_BAD_CONTENT_ENCODING: return URLError::cannotDecodeContentData;
    case CURLE_WEIRD_SERVER_REPLY: return URLError::badServerResponse;
    case CURLE_ABORTED_BY_CALLBACK: return URLError::cancelled;
    default: return URLError::unknown;
    }
}

/// A name or value that would end the header line early and smuggle in lines of its own.
bool breaksHeaderLine(std::string_view text) {
    // The length 3 is given because the set contains a NUL, at which a plain literal would end. A
    // value such as "a\r\nX: 1" would otherwise reach the server as two fields.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Other 3xx answers, such as 304, go to the caller as ordinary responses.
bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whitespace inside the text stays: " a b\r\n" becomes "a b", and text of nothing but whitespace
// becomes empty.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// A lower-case variable that is set but empty still wins, so it hides the upper-case one.
std::string environmentValue(const char* lower, const char* upper) {
    if (const char* value = std::getenv(lower)) return value;
    if (const char* value = std::getenv(upper)) return value;
    return {};
}

} // namespace

/// Every session's worker thread, and the sessions alive, so that the process's shutdown can
/// cancel every transfer and join every worker. Never destroyed: sessions may outlive main.
struct Transfers {
    // Guards engines and shutDown together, so that a new engine is either in the list the
    // shutdown takes or learns that the shutdown has happened.
    std::mutex mutex;
    // Weak, so that the list does not keep the engine of a closed session alive.
    std::vector<std::weak_ptr<Engine>> engines;
    bool shutDown = false;
    ThreadSet threads;
};

Transfers& transfers();

ThreadSet& transferThreads() { return transfers().threads; }

// One session's worker and its curl multi handle. The curl handles, the callbacks and active_
// belong to the thread inside run(); other threads leave work or flags under mutex_ and call
// wakeup(). The engine holds submitted tasks and they hold the engine, a cycle that finish()
// breaks by dropping the task from active_.
class Engine : public std::enable_shared_from_this<Engine> {
public:
    Engine(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDataDelegate> delegate)
        : configuration_(std::move(configuration)), delegate_(std::move(delegate)) {
        // curl's global set-up has to happen before any handle is made, and sessions may be
        // created on several threads at once.
        std::call_once(curlInitialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        if (!multi_) throw std::runtime_error("Could not create a transfer handle.");
    }

    ~Engine() { curl_multi_cleanup(multi_); }

    const URLSessionConfiguration& configuration() const { return configuration_; }

    bool isInvalidated() {
        std::lock_guard lock(mutex_);
        return invalidated_;
    }

    // Queues a task and makes sure a worker will take it. running_ is set under the same lock as
    // the push, so two simultaneous submits start one thread between them. The thread's closure
    // holds a shared_ptr to the engine, which keeps it alive until run() returns.
    void submit(std::shared_ptr<URLSessionDataTask> task) {
        bool startThread = false;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(task));
            if (!running_) {
                running_ = true;
                startThread = true;
            }
        }
        if (startThread) {
            // Once the process's transfers are shut down no thread starts: the run ends the
            // session's tasks as cancelled on this thread.
            if (!transferThreads().start([self = shared_from_this()] { self->run(); })) {
                // Comes before run() so that cancelAll_ is already set when the queue is taken;
                // the tasks then finish as cancelled without touching the network, and run()
                // returns.
                invalidate(true);
                run();
            }
        } else {
            wakeup();
        }
    }

    // curl allows this call from any thread, unlike the other multi functions. A wake-up sent
    // while the worker is not polling makes its next poll return at once, so it is not lost.
    void wakeup() { curl_multi_wakeup(multi_); }

    void registerTask(const std::shared_ptr<URLSessionDataTask>& task) {
        std::lock_guard lock(mutex_);
        // Each registration sweeps out tasks that are gone, which keeps the list from growing over
        // a long session.
        std::erase_if(registry_, [](const auto& weak) { return weak.expired(); });
        registry_.push_back(task);
    }

    // Lists tasks not yet completed, suspended ones included. state() takes the task's mutex while
    // mutex_ is held, so the order is engine first, then task: a task's mutex must be released
    // before calling a method that locks the engine, as resume() does.
    std::vector<std::shared_ptr<URLSessionDataTask>> registeredTasks() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<URLSessionDataTask>> tasks;
        for (const auto& weak : registry_)
            if (auto task = weak.lock(); task && task->state() != URLSessionDataTask::State::completed)
                tasks.push_back(std::move(task));
        return tasks;
    }

    // With cancel false, submitted tasks run to their end; with true, the worker ends them as
    // cancelled. Cancelling sticks: a later call with false does not undo it.
    void invalidate(bool cancel) {
        // Declared outside the locked block so that the delegate's destructor, which may call back
        // into the session, runs after the mutex is released.
        std::shared_ptr<URLSessionDataDelegate> released;
        {
            std::lock_guard lock(mutex_);
            invalidated_ = true;
            if (cancel) cancelAll_ = true;
            // A running worker uses delegate_ without a lock, so it may be taken away here only
            // when there is none. Otherwise run() lets it go on its way out.
            if (!running_) released = std::move(delegate_);
        }
        wakeup();
    }

    /// Waits until the worker has ended (not when called from the worker itself).
    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        // A session can be destroyed inside one of its own callbacks; waiting there would make the
        // worker wait for itself.
        if (running_ && workerThread_ == std::this_thread::get_id()) return;
        idle_.wait(lock, [&] { return !running_; });
    }

private:
    // The worker's loop. Each round takes the newly submitted tasks, ends cancelled ones, resumes
    // paused streams, lets curl move data, finishes what curl reports as done and then sleeps
    // until there is something to do.
    void run() {
        {
            std::lock_guard lock(mutex_);
            workerThread_ = std::this_thread::get_id();
        }
        for (;;) {
            std::vector<std::shared_ptr<URLSessionDataTask>> toStart;
            bool cancelEverything = false;
            std::shared_ptr<URLSessionDataDelegate> released;
            {
                std::lock_guard lock(mutex_);
                toStart.swap(pending_);
                cancelEverything = cancelAll_;
                // Looking at the queue and clearing running_ happen under one lock. A concurrent
                // submit() therefore either has its task taken in this round or sees running_
                // false and starts a new worker; no task is left behind.
                if (toStart.empty() && active_.empty()) {
                    running_ = false;
                    workerThread_ = {};
                    if (invalidated_) released = std::move(delegate_);
                    idle_.notify_all();
                    return;
                }
            }
            for (auto& task : toStart) {
                // A task cancelled before its start is still reported, as cancelled, without
                // opening a connection.
                if (cancelEverything || task->state_->cancelRequested) {
                    finish(task, std::make_exception_ptr(URLError(URLError::cancelled, task->state_->originalRequest.url)));
                } else {
                    start(task);
                }
            }
            // Walks a copy, because finish() erases from active_.
            for (auto task : std::vector(active_)) {
                if (cancelEverything || task->state_->cancelRequested) {
                    // The easy handle must leave the multi handle before finish() frees it.
                    curl_multi_remove_handle(multi_, task->state_->easy);
                    finish(task, std::make_exception_ptr(URLError(URLError::cancelled, task->state_->currentRequest.url)));
                }
            }
            for (auto& task : active_) {
                const auto& stream = task->state_->stream;
                // The exchange clears the request before curl is resumed, so one made during the
                // call stays for the next round. curl may call onData from inside curl_easy_pause,
                // and the stream may pause again right there.
                if (stream && stream->resumeRequested.exchange(false)) curl_easy_pause(task->state_->easy, CURLPAUSE_CONT);
            }
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                const auto found = std::find_if(active_.begin(), active_.end(), [&](const auto& task) {
                    return task->state_->easy == message->easy_handle;
                });
                if (found == active_.end()) continue;
                // The result is passed by value because removing the handle inside done() makes
                // the message invalid.
                done(*found, message->data.result);
            }
            // Sleeps until a socket is ready, a curl timer is due, wakeup() is called or a second
            // has passed. With nothing active it is skipped, so the next round can end the worker
            // at once.
            if (!active_.empty()) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    // Sets up one hop: the first request or the next one after a redirect. What belongs to a
    // single answer is reset here, while redirects and deadlineAt carry over. A failure on the way
    // goes to finish() before the handle has joined the multi handle.
    void start(const std::shared_ptr<URLSessionDataTask>& task) {
        auto& state = *task->state_;
        state.handle = task.get();
        state.pendingHeaders.clear();
        state.responseDelivered = false;
        state.redirecting = false;
        state.nextRequest.reset();
        state.body.clear();
        state.bodyBytes = 0;
        state.errorBuffer[0] = 0;
        // Checked for every hop, since a delegate may have changed the headers of a redirected
        // request.
        for (const auto& [field, value] : state.currentRequest.headers) {
            if (breaksHeaderLine(field) || breaksHeaderLine(value)) {
                finish(task, std::make_exception_ptr(URLError(URLError::badURL, state.currentRequest.url,
                                                              "a header field holds a line break; nothing was sent")));
                return;
            }
        }
        CURL* easy = curl_easy_init();
        if (!easy) {
            finish(task, std::make_exception_ptr(URLError(URLError::unknown, state.currentRequest.url)));
            return;
        }
        state.easy = easy;
        const auto& request = state.currentRequest;
        const double timeout = request.timeoutInterval > 0 ? request.timeoutInterval
                                                           : configuration_.timeoutIntervalForRequest;
        // Taken from the original request, so a delegate that rewrites a redirect cannot move the
        // deadline. Zero, negative and non-finite values set none.
        if (state.originalRequest.deadline > 0 && std::isfinite(state.originalRequest.deadline) && !state.deadlineAt)
            state.deadlineAt = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(state.originalRequest.deadline));
        if (state.deadlineAt) {
            // Redirects share the one deadline: each hop gets what is left of it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*state.deadlineAt -
                                                                                    std::chrono::steady_clock::now());
            // Zero has to be caught here, because curl reads a timeout of 0 as no limit. With a
            // deadline of 30 seconds and 12 used by the first hop, the second gets about 18000 ms.
            if (left.count() <= 0) {
                finish(task, std::make_exception_ptr(URLError(URLError::timedOut, request.url, "the request's deadline passed")));
                return;
            }
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &state);
        // Keeps curl from using signals for its time-outs, which do not mix with a program of
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.errorBuffer);
        // Any other scheme, also one a redirect leads to, fails as unsupportedURL.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed by onHeader and done(), so that the delegate is asked and
        // credentials can be dropped.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Without this, a proxy's answer to CONNECT would reach onHeader and pass for the server's
        // response.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Vellacord/1.0 (Linux)");
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(std::clamp<std::size_t>(
                                                       configuration_.receiveBufferSize, 1024, CURL_MAX_READ_SIZE)));
        // A time-out without data is expressed as less than 1 byte per second over a number of
        // whole seconds, rounded up and at least 1: 2.5 gives 3 seconds, 0.4 gives 1. Connecting
        // has its own limit in milliseconds, 2500 for 2.5.
        if (timeout > 0 && std::isfinite(timeout)) {
            const long seconds = std::max(1L, static_cast<long>(std::ceil(timeout)));
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
        // NOBODY tells curl that no body will follow the headers; replacing the method name alone
        // would leave it waiting for one.
        if (request.httpMethod == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.httpMethod != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
        }
        if (request.httpBody && request.httpMethod != "HEAD") {
            // The size has to be set before COPYPOSTFIELDS, which copies that many bytes;
            // otherwise curl would measure the body up to its first NUL.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.httpBody->size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.httpBody->c_str());
        }
        for (const auto& [field, value] : request.headers) {
            // curl sends "Name;" as a header with an empty value.
            const auto line = value.empty() ? field + ";" : field + ": " + value;
            state.headerList = curl_slist_append(state.headerList, line.c_str());
        }
        // No "Expect" and no "Accept" of curl's own.
        state.headerList = curl_slist_append(state.headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state.headerList);
        // Chosen again for each hop, as a redirect may change the scheme and with it the proxy.
        applyProxies(easy, request.url);

        {
            std::lock_guard lock(state.mutex);
            state.state = URLSessionDataTask::State::running;
        }
        active_.push_back(task);
        curl_multi_add_handle(multi_, easy);
    }

    // Without a proxy configuration curl keeps its default, the proxies named in the environment.
    // With one, https URLs take the https entry and anything else the http entry.
    void applyProxies(CURL* easy, const std::string& url) {
        if (!configuration_.proxies) return;
        const auto components = URLComponents::parse(url);
        const auto& proxies = *configuration_.proxies;
        const auto& entry = components && components->scheme == "https" ? proxies.https : proxies.http;
        if (entry) {
            const auto proxy = "http://" + hostAndPort(entry->host, entry->port);
            curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
            const auto noProxy = environmentValue("no_proxy", "NO_PROXY");
            if (!noProxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
        } else {
            // An empty proxy turns off the environment's proxies for this transfer.
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        }
    }

    // curl calls this for each header line, the status line and the closing blank line included.
    // Returning anything but the length ends the transfer, and done() then finds the reason in
    // cancelRequested or callbackError.
    static size_t onHeader(char* buffer, size_t size, size_t count, void* userData) {
        auto& state = *static_cast<TaskState*>(userData);
        const size_t length = size * count;
        if (state.cancelRequested) return 0;
        const std::string_view line(buffer, length);
        if (line.rfind("HTTP/", 0) == 0) {
            state.pendingHeaders.clear();
            state.redirecting = false;
            return length;
        }
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
            // Interim 1xx answers are passed over; the final status line comes later and starts a
            // fresh block.
            if (status < 200) return length;
            auto& engine = *state.engine;
            // Once the limit is reached, the redirect itself becomes the answer. With a maximum of
            // 2, two redirects are followed and a third is delivered with its status, headers and
            // body.
            if (isRedirectStatus(status) && headerValue(state.pendingHeaders, "Location") &&
                state.redirects < engine.configuration_.maximumRedirects) {
                switch (engine.decideRedirect(state, status)) {
                case RedirectDecision::follow: return length;
                case RedirectDecision::stop: break;
                case RedirectDecision::failed: return 0;
                }
            }
            return engine.deliverResponse(state, status) ? length : 0;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            state.pendingHeaders.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        return length;
    }

    // follow drops this answer's body and goes on to nextRequest; stop delivers the redirect as
    // the final response; failed ends the transfer with the stored callbackError.
    enum class RedirectDecision { follow, stop, failed };

    HTTPURLResponse responseSoFar(TaskState& state, long status) const {
        HTTPURLResponse response;
        char* effective = nullptr;
        curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &effective);
        response.url = effective ? effective : state.currentRequest.url;
        response.statusCode = static_cast<int>(status);
        response.headers = state.pendingHeaders;
        return response;
    }

    /// Asks the delegate whether to follow a redirect; the answer waits in `nextRequest`.
    RedirectDecision decideRedirect(TaskState& state, long status) {
        // Location may be relative and is resolved against the address of this hop. The
        // dereference relies on onHeader having found the field.
        const auto target = resolveURLReference(state.currentRequest.url, *headerValue(state.pendingHeaders, "Location"));
        if (!target) return RedirectDecision::stop;
        URLRequest proposed = state.currentRequest;
        proposed.url = *target;
        // A 303 asks for the result by GET. The other redirect statuses keep method and body, so a
        // POST answered with 302 is sent again as a POST.
        if (status == 303 && proposed.httpMethod != "HEAD") {
            proposed.httpMethod = "GET";
            proposed.httpBody.reset();
        }
        const auto keepCredentialsAtHome = [&](URLRequest& next) {
            // The credentials belong to the origin they were given for.
            if (!sameOrigin(state.currentRequest.url, next.url)) {
                next.removeValue("Authorization");
                next.removeValue("Cookie");
            }
        };
        // Done before the delegate sees the proposal, and again on its answer below, because it
        // may return another address or put the fields back.
        keepCredentialsAtHome(proposed);
        std::optional<URLRequest> next = std::move(proposed);
        if (delegate_) {
            try {
                next = delegate_->willPerformHTTPRedirection(*state.handle, responseSoFar(state, status), std::move(*next));
            } catch (...) {
                state.callbackError = std::current_exception();
                return RedirectDecision::failed;
            }
        }
        if (!next) return RedirectDecision::stop;
        keepCredentialsAtHome(*next);
        state.nextRequest = std::move(next);
        state.redirecting = true;
        return RedirectDecision::follow;
    }

    // Publishes the final headers. A stream's reader is woken, a completion handler gets the
    // response later from finish(), and a delegate is asked now whether to go on. Returns false to
    // end the transfer.
    bool deliverResponse(TaskState& state, long status) {
        HTTPURLResponse response = responseSoFar(state, status);
        {
            std::lock_guard lock(state.mutex);
            state.response = response;
        }
        state.responseDelivered = true;
        if (state.stream) {
            {
                std::lock_guard lock(state.stream->mutex);
                state.stream->response = std::move(response);
            }
            state.stream->changed.notify_all();
            return true;
        }
        if (state.completion || !delegate_) return true;
        try {
            if (delegate_->didReceiveResponse(*state.handle, response) == ResponseDisposition::cancel) {
                // Set so that done() reports a cancellation and not the write error that follows
                // from stopping curl.
                state.cancelRequested = true;
                return false;
            }
        } catch (...) {
            state.callbackError = std::current_exception();
            return false;
        }
        return true;
    }

    // Passes body bytes to the stream, the completion's buffer or the delegate, in that order of
    // preference. As in onHeader, a return value other than the length ends the transfer.
    static size_t onData(char* buffer, size_t size, size_t count, void* userData) {
        auto& state = *static_cast<TaskState*>(userData);
        const size_t length = size * count;
        if (state.redirecting) return length;
        if (state.cancelRequested || !state.responseDelivered) return 0;
        // The piece that would pass the limit is refused whole. With a limit of 10 and 8 bytes
        // handed on, a piece of 2 still fits, while one of 3 makes 11 and ends the transfer.
        if (const auto& limit = state.currentRequest.maximumBodyBytes; limit && state.bodyBytes + length > *limit) {
            state.callbackError = std::make_exception_ptr(
                URLError::bodyTooLarge(state.currentRequest.url, *limit, "the most this request accepts"));
            return 0;
        }
        if (state.stream) {
            auto& queue = *state.stream;
            bool wake = false;
            {
                std::lock_guard lock(queue.mutex);
                // Checked before appending, so pending can exceed the threshold by up to one
                // piece. curl keeps the refused piece and delivers it again after the pause, which
                // is why it is neither stored nor counted in bodyBytes here.
                if (queue.pending.size() >= ByteQueue::pauseThreshold) {
                    queue.paused = true;
                    return CURL_WRITEFUNC_PAUSE;
                }
                queue.pending.append(buffer, length);
                wake = queue.readerWaiting;
            }
            state.bodyBytes += length;
            if (wake) queue.changed.notify_all();
            return length;
        }
        state.bodyBytes += length;
        if (state.completion) {
            state.body.append(buffer, length);
            return length;
        }
        auto& engine = *state.engine;
        if (!engine.delegate_) return length;
        try {
            engine.delegate_->didReceiveData(*state.handle, buffer, length);
        } catch (...) {
            state.callbackError = std::current_exception();
            return 0;
        }
        // The delegate may have cancelled the task during the call; no further piece should reach
        // it then.
        return state.cancelRequested ? 0 : length;
    }

    // Takes the task by value, because the caller's reference points into active_, from which it
    // is erased here.
    void done(std::shared_ptr<URLSessionDataTask> task, CURLcode result) {
        auto& state = *task->state_;
        curl_multi_remove_handle(multi_, state.easy);
        // curl's result is not consulted for a followed redirect: the next address is already
        // known, so a redirect body that broke off does not matter.
        if (state.redirecting && state.nextRequest && !state.cancelRequested && !state.callbackError) {
            state.redirects += 1;
            // start() makes a new easy handle and appends to headerList, so both must be released
            // first. The task also leaves active_, since start() adds it again.
            releaseTransfer(state);
            std::erase(active_, task);
            state.currentRequest = std::move(*state.nextRequest);
            state.nextRequest.reset();
            start(task);
            return;
        }
        std::exception_ptr error;
        // The order matters: a callback that stops the transfer also makes curl report an error,
        // so the real reason is looked at first.
        if (state.cancelRequested) {
            error = std::make_exception_ptr(URLError(URLError::cancelled, state.currentRequest.url));
        } else if (state.callbackError) {
            error = state.callbackError;
        } else if (result != CURLE_OK) {
            error = std::make_exception_ptr(URLError(mapCurlCode(result), state.currentRequest.url, state.errorBuffer));
        } else if (!state.responseDelivered) {
            error = std::make_exception_ptr(URLError(URLError::badServerResponse, state.currentRequest.url));
        }
        finish(task, error);
    }

    // May be called twice or before a handle exists; the pointers are null then and nothing
    // happens.
    void releaseTransfer(TaskState& state) {
        if (state.easy) curl_easy_cleanup(state.easy);
        state.easy = nullptr;
        curl_slist_free_all(state.headerList);
        state.headerList = nullptr;
    }

    // Ends a task on every path, with its easy handle already removed from the multi handle or not
    // yet added. The state becomes completed before anyone is told, so a receiver that asks the
    // task sees it finished.
    void finish(std::shared_ptr<URLSessionDataTask> task, std::exception_ptr error) {
        auto& state = *task->state_;
        releaseTransfer(state);
        std::erase(active_, task);
        std::optional<HTTPURLResponse> response;
        {
            std::lock_guard lock(state.mutex);
            state.state = URLSessionDataTask::State::completed;
            response = state.response;
        }
        if (state.stream) {
            {
                std::lock_guard lock(state.stream->mutex);
                state.stream->done = true;
                state.stream->error = error;
            }
            state.stream->changed.notify_all();
        } else if (state.completion) {
            // Moved out first, so that the handler and whatever it captured, perhaps the task
            // itself, are released after the call.
            auto completion = std::move(state.completion);
            state.completion = nullptr;
            // After a failure the handler gets the bytes that arrived before it together with the
            // error.
            completion(std::move(state.body), std::move(response), error);
        } else if (delegate_) {
            try {
                delegate_->didComplete(*task, error);
            } catch (...) {
                // A delegate's failure at completion has nowhere left to go.
            }
        }
        state.handle = nullptr;
    }

    URLSessionConfiguration configuration_;
    // Used by the worker without a lock; invalidate() and run() release it only when no worker
    // needs it any more.
    std::shared_ptr<URLSessionDataDelegate> delegate_;
    CURLM* multi_ = nullptr;

    // Guards the flags, workerThread_, pending_ and registry_, as well as the release of
    // delegate_.
    std::mutex mutex_;
    std::condition_variable idle_;
    bool running_ = false;
    bool invalidated_ = false;
    bool cancelAll_ = false;
    std::thread::id workerThread_;
    // Tasks resumed but not yet taken by the worker.
    std::vector<std::shared_ptr<URLSessionDataTask>> pending_;
    // Every task made by the session, held weakly, so that one that is never resumed can
    // disappear.
    std::vector<std::weak_ptr<URLSessionDataTask>> registry_;

    // Worker thread only.
    std::vector<std::shared_ptr<URLSessionDataTask>> active_;
};

Transfers& transfers() {
    static auto* instance = [] {
        auto* made = new Transfers();
        // Registered on first use. The handler marks the shutdown and takes the engines under one
        // lock, then cancels their transfers before joining the workers; joining first would wait
        // for transfers to end by themselves.
        ProcessServices::add(ServiceStage::network, "URL sessions", [made] {
            std::vector<std::weak_ptr<Engine>> engines;
            {
                std::lock_guard lock(made->mutex);
                made->shutDown = true;
                engines.swap(made->engines);
            }
            for (auto& weak : engines)
                if (auto engine = weak.lock()) engine->invalidate(true);
            made->threads.close();
            made->threads.joinAll();
        });
        return made;
    }();
    return *instance;
}

/// Adds a new session's engine to those the shutdown cancels; after the shutdown it starts
/// invalidated.
void track(const std::shared_ptr<Engine>& engine) {
    // The flag is read and the engine added under one lock, so the shutdown cannot slip in between
    // and miss it.
    auto& all = transfers();
    bool closed = false;
    {
        std::lock_guard lock(all.mutex);
        closed = all.shutDown;
        if (!closed) {
            std::erase_if(all.engines, [](const std::weak_ptr<Engine>& weak) { return weak.expired(); });
            all.engines.push_back(engine);
        }
    }
    if (closed) engine->invalidate(true);
}

} // namespace net_internal

std::uint64_t URLSessionDataTask::taskIdentifier() const { return state_->identifier; }
const URLRequest& URLSessionDataTask::originalRequest() const { return state_->originalRequest; }

// Returns a copy, because the worker may store the response at the same time.
std::optional<HTTPURLResponse> URLSessionDataTask::response() const {
    std::lock_guard lock(state_->mutex);
    return state_->response;
}

URLSessionDataTask::State URLSessionDataTask::state() const {
    std::lock_guard lock(state_->mutex);
    return state_->state;
}

// Only asks: the worker ends the task and reports it. A suspended task stays suspended, and its
// cancellation is reported once it is resumed.
void URLSessionDataTask::cancel() {
    state_->cancelRequested = true;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->state == State::running) state_->state = State::canceling;
    }
    // Without this the worker might notice the flag only when its poll runs out, up to a second
    // later.
    state_->engine->wakeup();
}

void URLSessionDataTask::resume() {
    {
        std::lock_guard lock(state_->mutex);
        // Testing and changing the state under one lock means a task is submitted once, however
        // often or from however many threads it is resumed.
        if (state_->state != State::suspended) return;
        state_->state = State::running;
    }
    state_->engine->submit(shared_from_this());
}

URLSessionConfiguration URLSessionConfiguration::background(std::string identifier) {
    URLSessionConfiguration configuration;
    configuration.identifier = std::move(identifier);
    return configuration;
}

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration,
                                               std::shared_ptr<URLSessionDataDelegate> delegate) {
    if (configuration.identifier) {
        // Told once per process, so the notice names only the first identifier.
        static std::once_flag told;
        std::call_once(told, [&] {
            Logger("llc.kestravine.vellacord", "URLSession")
                .notice("Background transfer sessions do not exist on this system; \"%s\" runs as an ordinary session.",
                        configuration.identifier->c_str());
        });
    }
    auto session = std::shared_ptr<URLSession>(new URLSession());
    session->engine_ = std::make_shared<net_internal::Engine>(std::move(configuration), std::move(delegate));
    // After the process's shutdown the new session comes back already invalidated, and dataTask()
    // throws for it.
    net_internal::track(session->engine_);
    return session;
}

URLSession::~URLSession() {
    // There is no engine when create() threw while making it.
    if (!engine_) return;
    // Cancels before waiting, so that the destructor does not sit through whole downloads.
    // Afterwards no callback runs, unless the session is destroyed on its own worker.
    engine_->invalidate(true);
    engine_->waitUntilIdle();
}

const URLSessionConfiguration& URLSession::configuration() const { return engine_->configuration(); }

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request) {
    return dataTask(std::move(request), nullptr);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, CompletionHandler completion) {
    if (engine_->isInvalidated()) throw std::logic_error("A task was asked of an invalidated URL session.");
    auto task = std::shared_ptr<URLSessionDataTask>(new URLSessionDataTask());
    task->state_ = std::make_shared<net_internal::TaskState>();
    task->state_->identifier = net_internal::nextTaskIdentifier();
    task->state_->originalRequest = request;
    // originalRequest stays as given; currentRequest is replaced at each redirect.
    task->state_->currentRequest = std::move(request);
    task->state_->engine = engine_;
    task->state_->completion = std::move(completion);
    engine_->registerTask(task);
    return task;
}

std::vector<std::shared_ptr<URLSessionDataTask>> URLSession::allTasks() const { return engine_->registeredTasks(); }

URLSession& URLSession::shared() {
    // Never destroyed: tasks may still be in flight while the process ends.
    static auto* session = new std::shared_ptr<URLSession>(URLSession::create());
    return **session;
}

// Blocks until the completion handler has run on the worker. It must not be called from a callback
// of the same session, where the worker would wait for itself.
std::pair<std::string, HTTPURLResponse> URLSession::data(const URLRequest& request, const CancellationToken& token) {
    token.checkCancellation();
    struct Outcome {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::string body;
        std::optional<HTTPURLResponse> response;
        std::exception_ptr error;
    };
    // Shared with the handler, so the mutex still exists while the worker unlocks it, even if the
    // caller has already returned.
    auto outcome = std::make_shared<Outcome>();
    auto task = dataTask(request, [outcome](std::string body, std::optional<HTTPURLResponse> response,
                                            std::exception_ptr error) {
        std::lock_guard lock(outcome->mutex);
        outcome->body = std::move(body);
        outcome->response = std::move(response);
        outcome->error = error;
        outcome->done = true;
        outcome->finished.notify_all();
    });
    // A token that fires before resume() just sets the flag; the task is still submitted and ends
    // as cancelled, so the wait below comes to an end.
    auto registration = token.onCancel([task] { task->cancel(); });
    task->resume();
    std::unique_lock lock(outcome->mutex);
    outcome->finished.wait(lock, [&] { return outcome->done; });
    lock.unlock();
    registration.reset();
    // The error comes before the response: a transfer that breaks off after its headers throws
    // although a response exists.
    if (outcome->error) std::rethrow_exception(outcome->error);
    if (!outcome->response) throw URLError(URLError::badServerResponse, request.url);
    return {std::move(outcome->body), std::move(*outcome->response)};
}

// Returns as soon as the headers are there, while the body goes on arriving in the queue. An error
// after that point comes out of next().
std::pair<std::unique_ptr<URLSessionByteStream>, HTTPURLResponse> URLSession::bytes(const URLRequest& request,
                                                                                    const CancellationToken& token) {
    token.checkCancellation();
    auto task = dataTask(request, nullptr);
    auto queue = std::make_shared<net_internal::ByteQueue>();
    // Must be set before resume(), because the worker reads it without a lock. With a stream, the
    // delegate is asked about redirects but gets no response, data or completion.
    task->state_->stream = queue;
    auto stream = std::unique_ptr<URLSessionByteStream>(new URLSessionByteStream());
    stream->task_ = task;
    stream->queue_ = queue;
    stream->registration_ = token.onCancel([task] { task->cancel(); });
    task->resume();
    std::unique_lock lock(queue->mutex);
    queue->changed.wait(lock, [&] { return queue->response || queue->done; });
    if (!queue->response) {
        const auto error = queue->error;
        lock.unlock();
        if (error) std::rethrow_exception(error);
        throw URLError(URLError::badServerResponse, request.url);
    }
    auto response = *queue->response;
    return {std::move(stream), std::move(response)};
}

URLSessionByteStream::~URLSessionByteStream() {
    // The token lets go of the task first; the cancel then ends a transfer that nobody reads,
    // which might otherwise stay paused.
    registration_.reset();
    if (task_) task_->cancel();
}

void URLSessionByteStream::cancel() { task_->cancel(); }

// Blocks until bytes or the end arrive and returns false at a clean end. Meant for one reader at a
// time, as readerWaiting is a single flag.
bool URLSessionByteStream::next(std::string& chunk) {
    auto& queue = *queue_;
    std::unique_lock lock(queue.mutex);
    queue.readerWaiting = true;
    queue.changed.wait(lock, [&] { return !queue.pending.empty() || queue.done; });
    queue.readerWaiting = false;
    // Pending bytes come before the error, so what arrived ahead of a failure is still read. Only
    // the call after that throws.
    if (!queue.pending.empty()) {
        // The caller's buffer comes back empty and is filled next time: no allocation per piece.
        chunk.clear();
        chunk.swap(queue.pending);
        if (queue.paused) {
            queue.paused = false;
            queue.resumeRequested = true;
            lock.unlock();
            // Gets the worker out of its poll, so the paused transfer goes on at once.
            task_->state_->engine->wakeup();
        }
        return true;
    }
    if (queue.error) std::rethrow_exception(queue.error);
    return false;
}

// Neither this nor invalidateAndCancel() waits; the tasks end on the worker after the call has
// returned.
void URLSession::finishTasksAndInvalidate() { engine_->invalidate(false); }
void URLSession::invalidateAndCancel() { engine_->invalidate(true); }

} // namespace platform
