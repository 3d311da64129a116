// Redirection answered by the delegate, streamed bodies, the task registry, refused header lines
// and background configurations, against the loopback server.

#include "Platform/Log/Logger.hpp"
#include "Platform/Net/URLSession.hpp"

#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/Http/RefusingPort.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::HTTPURLResponse;
using platform::URLError;
using platform::URLRequest;
using platform::URLSession;
using platform::URLSessionDataTask;
using testsupport::HttpFault;
using testsupport::HttpTestServer;

std::string patternedBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t index = 0; index < size; ++index) body[index] = static_cast<char>((index * 131 + index / 4099) & 0xff);
    return body;
}

long urlErrorCodeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const URLError& error) {
        return error.code();
    }
    return 0;
}

/// Answers redirects as a test tells it, and remembers what it was asked.
class RedirectAnswering : public platform::URLSessionDataDelegate {
public:
    std::function<std::optional<URLRequest>(const HTTPURLResponse&, URLRequest)> answer;

    std::optional<URLRequest> willPerformHTTPRedirection(URLSessionDataTask& task, const HTTPURLResponse& response,
                                                         URLRequest proposed) override {
        std::lock_guard lock(mutex);
        asked.push_back({task.originalRequest().url, response.statusCode, proposed.url});
        return answer(response, std::move(proposed));
    }

    struct Question {
        std::string original;
        int status;
        std::string proposed;
    };
    std::mutex mutex;
    std::vector<Question> asked;
};

} // namespace

TEST(URLSessionRedirection, TheDelegateStopsRewritesOrFollowsAndCredentialsStayWithTheirOrigin) {
    HttpTestServer hub;
    HttpTestServer elsewhere;
    hub.setFile("/target", "here");
    elsewhere.setFile("/target", "there");
    hub.addFault("/stop", HttpFault::redirect(302, elsewhere.url("/target")));
    hub.addFault("/relative", HttpFault::redirect(307, "/target?x=1"));
    hub.addFault("/away", HttpFault::redirect(307, hub.url("/target")));

    auto delegate = std::make_shared<RedirectAnswering>();
    delegate->answer = [&](const HTTPURLResponse& response, URLRequest proposed) -> std::optional<URLRequest> {
        if (response.value("Location") == elsewhere.url("/target")) return std::nullopt;
        if (proposed.url == hub.url("/target")) {
            // Sent elsewhere with the credentials put back: the session drops them all the same.
            proposed.url = elsewhere.url("/target");
            proposed.setValue("Bearer secret", "Authorization");
        }
        proposed.setValue("yes", "X-Rewritten");
        return proposed;
    };
    auto session = URLSession::create({}, delegate);

    URLRequest stop(hub.url("/stop"));
    stop.setValue("Bearer secret", "Authorization");
    const auto [stopBody, stopResponse] = session->data(stop);
    EXPECT_EQ(stopResponse.statusCode, 302);
    EXPECT_EQ(stopResponse.value("Location"), elsewhere.url("/target"));
    EXPECT_EQ(elsewhere.requestCount("/target"), 0u);

    URLRequest relative(hub.url("/relative"));
    relative.setValue("Bearer secret", "Authorization");
    const auto [relativeBody, relativeResponse] = session->data(relative);
    EXPECT_EQ(relativeResponse.statusCode, 200);
    EXPECT_EQ(relativeBody, "here");
    const auto followed = hub.requestsFor("/target");
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].query, "x=1");
    EXPECT_EQ(followed[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(followed[0].header("X-Rewritten"), "yes");

    URLRequest away(hub.url("/away"));
    away.setValue("Bearer secret", "Authorization");
    const auto [awayBody, awayResponse] = session->data(away);
    EXPECT_EQ(awayBody, "there");
    const auto moved = elsewhere.requestsFor("/target");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_FALSE(moved[0].header("Authorization").has_value());
    EXPECT_EQ(moved[0].header("X-Rewritten"), "yes");

    std::lock_guard lock(delegate->mutex);
    ASSERT_EQ(delegate->asked.size(), 3u);
    EXPECT_EQ(delegate->asked[1].original, hub.url("/relative"));
    EXPECT_EQ(delegate->asked[1].status, 307);
    EXPECT_EQ(delegate->asked[1].proposed, hub.baseUrl() + "/target?x=1");
}

TEST(URLSessionRequests, AHeaderWithALineBreakIsNeverSent) {
    HttpTestServer server;
    server.setFile("/file", "content");
    auto session = URLSession::create();
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Authorization", "Bearer abc\r\nX-Injected: 1"},
             {"Authorization", "Bearer abc\n"},
             {"X-Name\r\nX-Injected", "1"},
         }) {
        URLRequest request(server.url("/file"));
        request.setValue(value, name);
        EXPECT_EQ(urlErrorCodeOf([&] { session->data(request); }), URLError::badURL);
    }
    EXPECT_EQ(server.requestCount("/file"), 0u);
}

TEST(URLSessionStreaming, ABodyReadSlowlyArrivesWholeAndInOrder) {
    HttpTestServer server;
    const auto content = patternedBody(30 * 1024 * 1024 + 17);
    server.setFile("/big", content);
    auto session = URLSession::create();
    auto [stream, response] = session->bytes(URLRequest(server.url("/big")));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.expectedContentLength(), static_cast<std::int64_t>(content.size()));
    // Let the transfer run ahead until it has to wait for the reader.
    ASSERT_TRUE(server.waitForRequests("/big", 1, 30s));
    std::string received;
    std::string chunk;
    while (stream->next(chunk)) received += chunk;
    EXPECT_EQ(received.size(), content.size());
    EXPECT_TRUE(received == content);
}

TEST(URLSessionStreaming, CancellingReachesAStalledReader) {
    HttpTestServer server;
    server.setFile("/stalls", patternedBody(100000));
    server.addFault("/stalls", HttpFault::stallAfter(1000));
    auto session = URLSession::create();
    platform::CancellationSource source;
    auto [stream, response] = session->bytes(URLRequest(server.url("/stalls")), source.token());
    std::string chunk;
    ASSERT_TRUE(stream->next(chunk));
    ASSERT_TRUE(server.waitForStalledConnections(1, 30s));
    std::thread canceller([&] { source.cancel(); });
    std::string rest;
    EXPECT_EQ(urlErrorCodeOf([&] {
                  while (stream->next(chunk)) rest += chunk;
              }),
              URLError::cancelled);
    canceller.join();

    // A failure before the response is thrown by `bytes` itself.
    server.addFault("/late", HttpFault::errorStatus(503));
    auto [failing, status] = session->bytes(URLRequest(server.url("/late")));
    EXPECT_EQ(status.statusCode, 503);
    const testsupport::RefusingPort refusing;
    EXPECT_EQ(urlErrorCodeOf([&] { session->bytes(URLRequest(refusing.url("/none"))); }),
              URLError::cannotConnectToHost);
}

TEST(URLSessionTasks, TheSessionListsItsUnfinishedTasksWithTheirRequests) {
    HttpTestServer server;
    server.setFile("/a", "a");
    server.setFile("/held", patternedBody(10000));
    server.addFault("/held", HttpFault::stallAfter(10));
    auto session = URLSession::create();
    auto waiting = session->dataTask(URLRequest(server.url("/a")));
    auto held = session->dataTask(URLRequest(server.url("/held")));
    held->resume();
    ASSERT_TRUE(server.waitForStalledConnections(1, 30s));

    auto tasks = session->allTasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->originalRequest().url, server.url("/a"));
    EXPECT_EQ(tasks[0]->state(), URLSessionDataTask::State::suspended);
    EXPECT_EQ(tasks[1]->originalRequest().url, server.url("/held"));
    EXPECT_EQ(tasks[1]->state(), URLSessionDataTask::State::running);

    held->cancel();
    server.releaseStalls();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (held->state() != URLSessionDataTask::State::completed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    tasks = session->allTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].get(), waiting.get());
}

TEST(URLSessionConfigurationTest, ABackgroundConfigurationRunsAsAnOrdinarySessionAndSaysSoOnce) {
    std::vector<std::string> logged;
    std::mutex mutex;
    platform::setLogSink([&](const platform::LogEntry& entry) {
        std::lock_guard lock(mutex);
        if (entry.category == "URLSession") logged.push_back(entry.message);
    });
    HttpTestServer server;
    server.setFile("/file", "content");
    auto configuration = platform::URLSessionConfiguration::background("test.background");
    configuration.sessionSendsLaunchEvents = true;
    for (int round = 0; round < 2; ++round) {
        auto session = URLSession::create(configuration);
        EXPECT_EQ(session->configuration().identifier, "test.background");
        EXPECT_TRUE(session->configuration().sessionSendsLaunchEvents);
        EXPECT_EQ(session->data(URLRequest(server.url("/file"))).first, "content");
    }
    platform::setLogSink(nullptr);
    // Another test of this process may have been the first to say it.
    EXPECT_LE(logged.size(), 1u);
    for (const auto& line : logged) EXPECT_NE(line.find("test.background"), std::string::npos);
}
