// Requests with a body, and answers streamed piece by piece that end well, stall or break off,
// against the loopback server's scripted answers.

#include "Platform/Net/URLSession.hpp"

#include "TestSupport/Http/HttpTestServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::URLError;
using platform::URLRequest;
using platform::URLSession;
using testsupport::HttpAnswer;
using testsupport::HttpFault;
using testsupport::HttpTestServer;

URLRequest postRequest(const std::string& url, std::string body) {
    URLRequest request(url);
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.httpBody = std::move(body);
    return request;
}

/// Reads a streamed body to its end, piece by piece.
std::string readToEnd(platform::URLSessionByteStream& stream) {
    std::string all, chunk;
    while (stream.next(chunk)) all += chunk;
    return all;
}

template <typename Condition>
bool holdsWithin30s(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(URLSessionPost, TheBodyArrivesAndScriptedAnswersComeInOrderThenTheHandler) {
    HttpTestServer server;
    server.addAnswer("/chat", HttpAnswer::json(R"({"n":1})"));
    server.addAnswer("/chat", HttpAnswer::json(R"({"error":"busy"})", 503));
    server.setHandler("/chat", [](const testsupport::RecordedRequest& request) {
        return HttpAnswer::json("echo:" + request.body);
    });
    auto session = URLSession::create();
    const std::string body = std::string("{\"text\":\"caf\xC3\xA9\"}") + std::string(100000, 'x');

    const auto [first, firstResponse] = session->data(postRequest(server.url("/chat"), body));
    EXPECT_EQ(firstResponse.statusCode, 200);
    EXPECT_EQ(first, R"({"n":1})");
    const auto [second, secondResponse] = session->data(postRequest(server.url("/chat"), "{}"));
    EXPECT_EQ(secondResponse.statusCode, 503);
    EXPECT_EQ(second, R"({"error":"busy"})");
    const auto [third, thirdResponse] = session->data(postRequest(server.url("/chat"), "{\"again\":true}"));
    EXPECT_EQ(third, "echo:{\"again\":true}");

    const auto recorded = server.requestsFor("/chat");
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].body, body);
    EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");

    // Without an answer a POST is refused; a fault still applies to it.
    const auto [refused, refusedResponse] = session->data(postRequest(server.url("/other"), "{}"));
    EXPECT_EQ(refusedResponse.statusCode, 405);
    server.addFault("/other", HttpFault::errorStatus(500, std::nullopt, "broken").times(1));
    EXPECT_EQ(session->data(postRequest(server.url("/other"), "{}")).second.statusCode, 500);
}

TEST(URLSessionPost, StreamedAnswersEndWellOrBreakOff) {
    HttpTestServer server;
    const std::vector<std::string> events = {HttpAnswer::serverSentEvent("one"), HttpAnswer::serverSentEvent("two")};
    server.addAnswer("/events", HttpAnswer::stream(events));
    server.addAnswer("/events", HttpAnswer::stream(events).cutOffAfterPieces());
    auto session = URLSession::create();

    auto [whole, response] = session->bytes(postRequest(server.url("/events"), "{}"));
    EXPECT_EQ(response.value("Content-Type"), "text/event-stream");
    EXPECT_EQ(readToEnd(*whole), "data: one\n\ndata: two\n\n");

    auto [broken, brokenResponse] = session->bytes(postRequest(server.url("/events"), "{}"));
    EXPECT_EQ(brokenResponse.statusCode, 200);
    EXPECT_THROW(readToEnd(*broken), URLError);
}

TEST(URLSessionPost, CancellingAStalledStreamClosesTheConnection) {
    HttpTestServer server;
    server.addAnswer("/events", HttpAnswer::stream({HttpAnswer::serverSentEvent("first")}).stallingAfterPieces(60s));
    auto session = URLSession::create();
    platform::CancellationSource source;
    auto [stream, response] = session->bytes(postRequest(server.url("/events"), "{}"), source.token());
    std::string chunk;
    ASSERT_TRUE(stream->next(chunk));
    EXPECT_EQ(chunk, "data: first\n\n");
    ASSERT_TRUE(server.waitForStalledConnections(1, 30s));

    source.cancel();
    EXPECT_THROW(stream->next(chunk), URLError);
    // The server sees the client leave long before its hold of a minute runs out.
    EXPECT_TRUE(holdsWithin30s([&] { return server.stalledConnectionCount() == 0 && server.openConnectionCount() == 0; }));
}

} // namespace
