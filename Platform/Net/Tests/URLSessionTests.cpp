/*
 * Runs URLSession against HttpTestServer instances and checks what comes back through a
 * delegate-driven task, the blocking data call and the pulled byte stream. Each test sets the
 * files and faults of a path before it sends the request. Tests with a delegate resume a task,
 * wait on the recorder's condition variable and then read the recorded events, body and error
 * under the same mutex. The others look at the returned body and response or catch the thrown
 * error. A few checks at the end of two groups call the size and host helpers directly, with no
 * server involved.
 */
#include "Platform/Net/URLSession.hpp"

#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/Http/RefusingPort.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

#include <gtest/gtest.h>


#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::HTTPURLResponse;
using platform::ResponseDisposition;
using platform::URLError;
using platform::URLRequest;
using platform::URLSession;
using platform::URLSessionDataTask;
using testsupport::HttpFault;
using testsupport::HttpTestServer;
using testsupport::RefusingPort;

/// Writes down what a session tells it, in order.
class RecordingDelegate : public platform::URLSessionDataDelegate {
public:
    // Set this before the task is resumed: tests write it without taking the mutex, while
    // didReceiveResponse reads it during the transfer.
    ResponseDisposition disposition = ResponseDisposition::allow;

    ResponseDisposition didReceiveResponse(URLSessionDataTask&, const HTTPURLResponse& response) override {
        std::lock_guard lock(mutex_);
        events_.push_back("response");
        response_ = response;
        return disposition;
    }
    void didReceiveData(URLSessionDataTask&, const char* data, std::size_t size) override {
        std::lock_guard lock(mutex_);
        // Consecutive chunks fold into one "data" entry, so the event list does not depend on how
        // the transfer splits the body: three chunks still read as response, data, complete.
        if (events_.empty() || events_.back() != "data") events_.push_back("data");
        body_.append(data, size);
        // Wakes waitForBytes to compare the new size. A thread in waitForCompletion wakes too, but
        // its predicate sends it back to sleep while done_ is false.
        finished_.notify_all();
    }
    void didComplete(URLSessionDataTask&, std::exception_ptr error) override {
        std::lock_guard lock(mutex_);
        events_.push_back("complete");
        error_ = error;
        // Set under the same lock as error_ and the last event, so a waiter that sees done_ also
        // sees both of them.
        done_ = true;
        finished_.notify_all();
    }

    // Returns false when the time runs out, which is why callers assert on the result. Because the
    // predicate is tested before sleeping, a transfer that finished before this call is not
    // missed.
    bool waitForCompletion(std::chrono::seconds timeout = 30s) {
        std::unique_lock lock(mutex_);
        return finished_.wait_for(lock, timeout, [&] { return done_; });
    }
    // Also returns true once the transfer is over, however few bytes came, so that an early
    // failure does not cost the whole time-out. True alone therefore does not prove that count
    // bytes arrived.
    bool waitForBytes(std::size_t count, std::chrono::seconds timeout = 30s) {
        std::unique_lock lock(mutex_);
        return finished_.wait_for(lock, timeout, [&] { return body_.size() >= count || done_; });
    }
    // Like the other getters, hands out a copy made under the lock, so a test can compare it while
    // callbacks may still be running.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::string body() {
        std::lock_guard lock(mutex_);
        return body_;
    }
    std::optional<HTTPURLResponse> response() {
        std::lock_guard lock(mutex_);
        return response_;
    }
    std::exception_ptr error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    std::mutex mutex_;
    // Shared by both kinds of wait, which is why the callbacks use notify_all: waking just one
    // thread could pick the one whose condition is still false.
    std::condition_variable finished_;
    bool done_ = false;
    std::vector<std::string> events_;
    std::string body_;
    std::optional<HTTPURLResponse> response_;
    std::exception_ptr error_;
};

// Rethrowing is the way to look inside an exception_ptr. Any exception other than a URLError gives
// 0, which none of the URLError codes uses. The pointer must not be null, since rethrow_exception
// requires a real exception.
long urlErrorCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const URLError& urlError) {
        return urlError.code();
    } catch (...) {
        return 0;
    }
}

std::string bodyOfSize(std::size_t size) {
    std::string body(size, '\0');
    // A repeating alphabet makes a wrong offset visible: byte 100 is 'w' (100 % 26 = 22), so a
    // body sent from the start cannot pass for one sent from 100.
    for (std::size_t index = 0; index < size; ++index) body[index] = static_cast<char>('a' + index % 26);
    return body;
}

TEST(URLSessionTest, DelegateSeesResponseThenDataThenCompletion) {
    HttpTestServer server;
    const auto content = bodyOfSize(3 * 1024 * 1024);
    server.setFile("/file.bin", content);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create({}, delegate);
    auto task = session->dataTask(URLRequest(server.url("/file.bin")));
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletion());

    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"response", "data", "complete"}));
    EXPECT_FALSE(delegate->error());
    EXPECT_EQ(delegate->body(), content);
    // Asserted rather than expected because the next lines dereference the optional.
    ASSERT_TRUE(delegate->response());
    EXPECT_EQ(delegate->response()->statusCode, 200);
    EXPECT_EQ(delegate->response()->expectedContentLength(), static_cast<std::int64_t>(content.size()));
    // The task has to count as completed by the time its delegate has been told so.
    EXPECT_EQ(task->state(), URLSessionDataTask::State::completed);
}

TEST(URLSessionTest, RangesResumeOnlyWhileTheValidatorStillMatches) {
    HttpTestServer server;
    const auto content = bodyOfSize(1000);
    server.setFile("/f", content);
    auto session = URLSession::create();
    // This plain request only serves to learn the validator the server gives the file, which the
    // first case sends back in If-Range.
    const auto etag = session->data(URLRequest(server.url("/f"))).second.value("ETag");
    ASSERT_TRUE(etag);

    struct Case {
        std::string ifRange;
        int status;
        std::string body;
    };
    // With the matching validator the server sends the 900 bytes from offset 100 as a 206. With
    // another one it sends all 1000 as a 200, and a caller must then start over instead of
    // appending to what it has.
    const Case cases[] = {
        {*etag, 206, content.substr(100)},
        {"\"some-other-version\"", 200, content},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ifRange);
        URLRequest request(server.url("/f"));
        request.setValue("bytes=100-", "Range");
        request.setValue(c.ifRange, "If-Range");
        const auto [body, response] = session->data(request);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(body, c.body);
    }
}

TEST(URLSessionTest, RedirectsKeepRangeButDropAuthorizationWhenTheOriginChanges) {
    HttpTestServer hub;
    HttpTestServer cdn;
    const auto content = bodyOfSize(500);
    hub.setFile("/same", content);
    cdn.setFile("/blob", content);
    // The 302 stays on the hub, while the 307 leads to a second server and so to another origin.
    hub.addFault("/to-same", HttpFault::redirect(302, hub.url("/same")));
    hub.addFault("/to-cdn", HttpFault::redirect(307, cdn.url("/blob")));

    auto session = URLSession::create();
    // The server in each tuple is the one that must receive the followed request, so its log is
    // the one examined below.
    for (const auto& [start, server, target] :
         {std::tuple{"/to-same", &hub, "/same"}, std::tuple{"/to-cdn", &cdn, "/blob"}}) {
        SCOPED_TRACE(start);
        URLRequest request(hub.url(start));
        request.setValue("Bearer secret", "Authorization");
        request.setValue("bytes=400-", "Range");
        const auto [body, response] = session->data(request);
        EXPECT_EQ(response.statusCode, 206);
        EXPECT_EQ(body, content.substr(400));
        // The response carries the URL that finally answered, not the one the request started
        // with.
        EXPECT_EQ(response.url, server->url(target));
        const auto followed = server->requestsFor(target);
        // Exactly one followed request is needed before indexing; an empty list would make
        // followed[0] invalid.
        ASSERT_EQ(followed.size(), 1u);
        EXPECT_EQ(followed[0].header("Range"), "bytes=400-");
        // Range must survive both redirects, but the credentials may reach the target only where
        // that target is the hub itself.
        EXPECT_EQ(followed[0].header("Authorization").has_value(), server == &hub);
    }
}

TEST(URLSessionTest, FailuresMapToURLErrorCodes) {
    HttpTestServer server;
    server.setFile("/short", bodyOfSize(10000));
    // A body that ends early must surface as a lost connection, not as a short but successful
    // result.
    server.addFault("/short", HttpFault::shortBody(100));
    server.setFile("/slow", "late");
    // Far longer than the client's time-out, however slowly it is scheduled.
    server.addFault("/slow", HttpFault::delayBeforeHeaders(30s));
    const RefusingPort refusing;
    const std::string closedPort = refusing.url("/x");

    struct Case {
        std::string url;
        double timeout;
        long code;
    };
    // Only the slow path sets a time-out: 1 s against a delay of 30 s, so the client gives up long
    // before the headers come.
    const Case cases[] = {
        {server.url("/short"), 0, URLError::networkConnectionLost},
        {server.url("/slow"), 1, URLError::timedOut},
        {closedPort, 0, URLError::cannotConnectToHost},
        {"ftp://127.0.0.1/file", 0, URLError::unsupportedURL},
    };
    auto session = URLSession::create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            session->data(URLRequest(c.url, c.timeout));
            // Reached only when data returns normally; without it a missing error would pass
            // unnoticed. It does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const URLError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(std::string(URLError::domain), "NSURLErrorDomain");
        }
    }
}

TEST(URLSessionTest, ABodyPastItsLimitEndsTheTransferBeforeItIsHandedOn) {
    HttpTestServer server;
    const auto body = bodyOfSize(300000);
    server.setFile("/big", body);
    // Across a redirect the limit holds for the final answer's body only.
    server.addFault("/moved", HttpFault::redirect(302, "/big"));
    auto session = URLSession::create();
    const auto limited = [&](const std::string& path, std::uint64_t limit) {
        URLRequest request(server.url(path));
        request.maximumBodyBytes = limit;
        return request;
    };

    // A limit of exactly 300000 bytes lets the 300000-byte body through: the limit is inclusive.
    EXPECT_EQ(session->data(limited("/moved", body.size())).first, body);
    try {
        // One byte less than the body, the smallest excess there can be.
        session->data(limited("/big", body.size() - 1));
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::dataLengthExceedsMaximum);
        // The text has the shape URLError::bodyTooLarge builds: the sentence for the code, then in
        // parentheses the limit and whose limit it was.
        EXPECT_STREQ(error.what(), "The response exceeds the maximum size allowed. (more than 299999 bytes, the most "
                                   "this request accepts)");
    }
    // A streamed body never hands on a byte past the limit either.
    auto [stream, response] = session->bytes(limited("/big", 1000));
    std::string received, chunk;
    try {
        while (stream->next(chunk)) received += chunk;
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::dataLengthExceedsMaximum);
    }
    // An upper bound and not an equality, because the stream may fail before it has handed on all
    // of the first 1000 bytes.
    EXPECT_LE(received.size(), 1000u);

    // What a download checks before writing: more than the server stated is refused.
    EXPECT_NO_THROW(platform::checkWithinStatedSize(10, 10, "u"));
    // A size of -1 is what expectedContentLength gives when there is no usable header, so no
    // received count is too large for it.
    EXPECT_NO_THROW(platform::checkWithinStatedSize(99, -1, "u"));
    EXPECT_THROW(platform::checkWithinStatedSize(11, 10, "u"), URLError);
}

TEST(URLSessionTest, ADeadlineEndsARequestThatDripsTooSlowlyToTimeOut) {
    HttpTestServer server;
    // At 20 ms a byte the whole body would take 100 s, so the request cannot simply finish before
    // its deadline of 0.3 s.
    server.setFile("/drip", bodyOfSize(5000));
    // One byte every 20 ms: the time-out without data (5 s here) never fires.
    server.addFault("/drip", HttpFault::drip(20ms));
    auto session = URLSession::create();
    URLRequest request(server.url("/drip"), 5);
    request.deadline = 0.3;
    const auto started = std::chrono::steady_clock::now();
    try {
        session->data(request);
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::timedOut);
    }
    // The deadline and the time-out without data both report timedOut, so only the elapsed time
    // shows which of them ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(URLSessionTest, NonSuccessStatusIsAResponseNotAnError) {
    HttpTestServer server;
    server.addFault("/busy", HttpFault::errorStatus(503, "7", "try later"));
    auto session = URLSession::create();
    const auto [body, response] = session->data(URLRequest(server.url("/busy")));
    EXPECT_EQ(response.statusCode, 503);
    // The lower-case name also checks that response headers are looked up without regard to case.
    EXPECT_EQ(response.value("retry-after"), "7");
    EXPECT_EQ(body, "try later");
}

TEST(URLSessionTest, CancellationFromAnotherThreadEndsAStalledTransfer) {
    HttpTestServer server;
    server.setFile("/stall", bodyOfSize(100000));
    server.addFault("/stall", HttpFault::stallAfter(1000));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create({}, delegate);
    auto task = session->dataTask(URLRequest(server.url("/stall")));
    task->resume();
    // Waits until the server has gone quiet, so that the cancellation meets a transfer with
    // nothing left to read and not one still making progress.
    ASSERT_TRUE(server.waitForStalledConnections(1, 10s));
    // The server has sent its part; cancel once the client has taken it in.
    ASSERT_TRUE(delegate->waitForBytes(1000));
    // The lambda holds its own copy of the task, and join ensures that cancel has returned before
    // the wait for completion begins.
    std::thread([task] { task->cancel(); }).join();
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_EQ(urlErrorCode(delegate->error()), URLError::cancelled);
    // Shows that the response had already been delivered when the cancellation took effect.
    EXPECT_EQ(delegate->events().front(), "response");
}

TEST(URLSessionTest, TokenCancelledBeforeTheStartMakesNoRequest) {
    HttpTestServer server;
    server.setFile("/f", "x");
    platform::CancellationSource source;
    source.cancel();
    auto session = URLSession::create();
    // A cancelled token surfaces as CancellationError, unlike cancelling a task, which gives its
    // delegate a URLError with the code cancelled.
    EXPECT_THROW(session->data(URLRequest(server.url("/f")), source.token()), platform::CancellationError);
    EXPECT_EQ(server.requestCount("/f"), 0u);
}

TEST(URLSessionTest, DelegateCanRefuseAResponse) {
    HttpTestServer server;
    server.setFile("/f", bodyOfSize(100));
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->disposition = ResponseDisposition::cancel;
    auto session = URLSession::create({}, delegate);
    // The task is not kept in a variable, so the test also relies on a resumed task reaching its
    // completion without the caller holding on to it.
    session->dataTask(URLRequest(server.url("/f")))->resume();
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_EQ(urlErrorCode(delegate->error()), URLError::cancelled);
    // No "data" entry may appear: a refused response goes straight to completion.
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"response", "complete"}));
}

TEST(URLSessionTest, ProxiesComeFromTheConfigurationOrTheEnvironment) {
    HttpTestServer proxy;
    proxy.setFile("/model.bin", "through the proxy");
    const int proxyPort = proxy.port();
    // A name that never resolves: only a proxy can answer for it.
    const std::string target = "http://models.invalid/model.bin";

    {
        platform::URLSessionConfiguration configuration;
        configuration.proxies = platform::ProxySettings{platform::ProxyEntry{"127.0.0.1", proxyPort}, std::nullopt};
        auto session = URLSession::create(configuration);
        EXPECT_EQ(session->data(URLRequest(target)).first, "through the proxy");
    }
    {
        testsupport::ScopedEnvironment environment;
        // Both spellings of the bypass list are removed, since one inherited from the machine
        // running the tests could keep the request away from the proxy.
        environment.set("http_proxy", "http://127.0.0.1:" + std::to_string(proxyPort)).unset("no_proxy").unset("NO_PROXY");
        auto session = URLSession::create();
        EXPECT_EQ(session->data(URLRequest(target)).first, "through the proxy");
    }
    const auto requests = proxy.requestsFor("/model.bin");
    ASSERT_EQ(requests.size(), 2u);
    // A request sent through a proxy names the whole URL in its request line, where a direct one
    // would name just the path.
    for (const auto& request : requests) EXPECT_EQ(request.target, target);
}

TEST(URLSessionTest, AProxyAtAnIPv6AddressIsReachedAndNoProxyIsHonoured) {
    HttpTestServer proxy(HttpTestServer::Loopback::ipv6);
    proxy.setFile("/model.bin", "through the proxy");
    const std::string target = "http://models.invalid/model.bin";
    platform::URLSessionConfiguration configuration;
    // The address is given bare, without brackets; its own colons must not be mistaken for the one
    // before the port.
    configuration.proxies = platform::ProxySettings{platform::ProxyEntry{"::1", proxy.port()}, std::nullopt};
    {
        testsupport::ScopedEnvironment environment;
        environment.unset("no_proxy").unset("NO_PROXY");
        auto session = URLSession::create(configuration);
        EXPECT_EQ(session->data(URLRequest(target)).first, "through the proxy");
    }
    ASSERT_EQ(proxy.requestsFor("/model.bin").size(), 1u);
    EXPECT_EQ(proxy.requestsFor("/model.bin").front().target, target);
    {
        // A host on the bypass list goes direct, and this one cannot be reached directly.
        testsupport::ScopedEnvironment environment;
        // The configured proxy is unchanged and only the environment differs, so this shows that
        // the bypass list also applies to a proxy set in the configuration.
        environment.set("no_proxy", "models.invalid").unset("NO_PROXY");
        auto session = URLSession::create(configuration);
        EXPECT_THROW(session->data(URLRequest(target)), platform::URLError);
    }
    // Still the one request from the first block: the failure above did not come by way of the
    // proxy.
    EXPECT_EQ(proxy.requestsFor("/model.bin").size(), 1u);
}

TEST(URLTextTest, HostsAndPortsKeepTheBracketsOfIPv6Addresses) {
    EXPECT_EQ(platform::hostAndPort("::1", 3128), "[::1]:3128");
    // The "%25" is an already escaped percent sign in front of the zone name, and it must pass
    // through without being escaped again.
    EXPECT_EQ(platform::hostAndPort("fe80::1%25eth0", 8080), "[fe80::1%25eth0]:8080");
    EXPECT_EQ(platform::hostAndPort("proxy.test", 3128), "proxy.test:3128");
    EXPECT_EQ(platform::hostAndPort("127.0.0.1", 80), "127.0.0.1:80");
}

} // namespace
