// The local language model against a scripted chat server on loopback: addresses, availability,
// the request, streamed answers and every way they fail, and Stop.

#include "Platform/LanguageModel/LanguageModel.hpp"
#include "Platform/LanguageModel/ChatAnswerReader.hpp"

#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/Http/ChatServerAnswers.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/Http/RefusingPort.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::GenerationError;
using platform::SystemLanguageModel;
using testsupport::HttpAnswer;
using testsupport::HttpFault;
using testsupport::HttpTestServer;
using Reason = SystemLanguageModel::UnavailableReason;

// Runs the language model client over real loopback connections and checks both ends of the
// exchange: the text or GenerationError that comes back, and the requests the server recorded. A
// generation test queues its scripted answer in a ChatServer first, then calls respond, or
// failureOf when an error is expected. The client fetches the model list before it posts the chat,
// so the server has to offer both. Servers are local to their test, so queued answers and recorded
// requests do not carry over. ChatAnswerReader is also fed directly, without a server, where a
// small bound can be set.
const platform::GenerationSchema kSchema{"GenAnswer", R"({"type":"object","properties":{"a":{"type":"integer"}}})"};

/// A server that lists one model and answers chats from its queue.
struct ChatServer {
    HttpTestServer http;
    // The list has to be there before any chat: a generation reads it first and sends the listed
    // name as the request's "model".
    ChatServer() { http.setFile("/v1/models", testsupport::chatModelList("tiny-model.gguf"), "application/json"); }
    SystemLanguageModel model() const { return SystemLanguageModel(http.baseUrl()); }
};

// Uses a fixed prompt and instructions, appends the schema to the prompt and keeps the default
// greedy sampling. The request test compares the sent body with these exact strings, so changing
// one here means changing it there.
std::string respond(const SystemLanguageModel& model, const platform::CancellationToken& token = {}) {
    return platform::LanguageModelSession(model, "Be brief.").respond("Say it.", kSchema, true, {}, token);
}

/// Runs a generation that must fail; its error.
std::optional<GenerationError> failureOf(const SystemLanguageModel& model) {
    // Only GenerationError is caught; a CancellationError or other exception leaves this function
    // and fails the calling test. An unexpected answer is recorded as a failure and gives nullopt,
    // so callers assert on the result before reading it.
    try {
        const auto text = respond(model);
        ADD_FAILURE() << "answered: " << text;
    } catch (const GenerationError& error) {
        return error;
    }
    return std::nullopt;
}

// A base path is kept in front of the requested one, as "/llm" gives "/llm/v1/models", but a
// trailing "/v1/" is not doubled. The host must be loopback as a whole: "127.0.0.1.example.com"
// merely begins like one and gets no endpoint. A query, a missing scheme and an empty address are
// refused too.
TEST(LanguageModelAddress, OnlyAddressesOnThisComputerAreUsed) {
    const struct {
        const char* address;
        std::optional<std::string> models;
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/models"},
        {"http://localhost:1234/v1/", "http://localhost:1234/v1/models"},
        {"http://[::1]:8080/", "http://[::1]:8080/v1/models"},
        {"http://127.0.0.2:9000/llm", "http://127.0.0.2:9000/llm/v1/models"},
        {"http://192.168.1.5:8080", std::nullopt},
        {"https://api.example.com/v1", std::nullopt},
        {"http://127.0.0.1.example.com:8080", std::nullopt},
        {"ftp://127.0.0.1/", std::nullopt},
        {"http://127.0.0.1:8080/?key=1", std::nullopt},
        {"127.0.0.1:8080", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemLanguageModel(c.address).endpoint("/v1/models"), c.models) << c.address;

    testsupport::TemporaryDirectory folder;
    platform::UserDefaults settings(folder.path() / "settings.json");
    testsupport::ScopedEnvironment environment;
    // Has to come before the first check, since a value already set on the machine running the
    // test would win over both the setting and the default.
    environment.unset(SystemLanguageModel::addressVariable);
    EXPECT_EQ(SystemLanguageModel::configuredAddress(settings), "http://127.0.0.1:8080");
    settings.set("summaryServer", "http://localhost:9999");
    EXPECT_EQ(SystemLanguageModel::configured(settings).address(), "http://localhost:9999");
    // The setting still holds the port 9999 address here, so getting port 7000 back shows that the
    // variable takes precedence.
    environment.set(SystemLanguageModel::addressVariable, "http://[::1]:7000");
    EXPECT_EQ(SystemLanguageModel::configuredAddress(settings), "http://[::1]:7000");
}

TEST(LanguageModelAvailability, TheModelListDecides) {
    HttpTestServer server;
    testsupport::RefusingPort refusing;
    server.setFile("/up/v1/models", testsupport::chatModelList("first"), "application/json");
    server.setFile("/none/v1/models", R"({"object":"list","data":[]})", "application/json");
    server.setFile("/junk/v1/models", "<html>hello</html>", "text/html");
    server.addFault("/loading/v1/models", HttpFault::errorStatus(503, std::nullopt,
                                                                 R"({"error":{"code":503,"message":"Loading model"}})"));
    server.addFault("/broken/v1/models", HttpFault::errorStatus(500));
    // The 60 seconds are far beyond the one-second probe limit given to this case below, so the
    // client must give up by itself and report noServer.
    server.addFault("/slow/v1/models", HttpFault::delayBeforeHeaders(60s));
    // A list of two mebibytes, and one dripped a byte at a time (which no time-out without data ends).
    server.setFile("/huge/v1/models", R"({"data":[{"id":")" + std::string(2 * 1024 * 1024, 'm') + R"("}]})",
                   "application/json");
    server.setFile("/drip/v1/models", testsupport::chatModelList("first"), "application/json");
    // At a byte every 50 ms, about ten bytes arrive within the 500 ms this case allows. Data keeps
    // coming, so only a limit on the whole probe can end it.
    server.addFault("/drip/v1/models", HttpFault::drip(50ms));

    // The timeouts are given as probe, then silence. The two cases that set them shorten the probe
    // and leave silence at ten minutes, so a prompt noServer can only come from the probe limit;
    // the others use the default of three seconds.
    const struct {
        std::string address;
        std::optional<Reason> reason;
        SystemLanguageModel::Timeouts timeouts = {};
    } cases[] = {
        {server.url("/up"), std::nullopt},
        {server.url("/loading"), Reason::modelLoading},
        {server.url("/none"), Reason::other},
        {server.url("/junk"), Reason::other},
        {server.url("/broken"), Reason::other},
        {refusing.url(""), Reason::noServer},
        {server.url("/slow"), Reason::noServer, {1000ms, 10min}},
        {server.url("/huge"), Reason::other},
        {server.url("/drip"), Reason::noServer, {500ms, 10min}},
        {"http://10.1.2.3:8080", Reason::addressUnusable},
        {"not an address", Reason::addressUnusable},
    };
    for (const auto& c : cases) {
        const auto availability = SystemLanguageModel(c.address, c.timeouts).availability();
        EXPECT_EQ(availability.reason, c.reason) << c.address << ": " << availability.detail;
    }
    EXPECT_EQ(SystemLanguageModel(server.url("/up")).modelIdentifier(), "first");
    EXPECT_EQ(SystemLanguageModel(server.url("/up")).availability().detail, "first");
    // Reason::other is shared by several cases, so the detail text is what shows that the size
    // limit turned this list down.
    EXPECT_NE(SystemLanguageModel(server.url("/huge")).availability().detail.find("exceeds the maximum size"),
              std::string::npos);
    // The refusing port is a separate listener address and adds nothing to this count. The exact
    // number also means that one probe sends one request: a retry would change it.
    EXPECT_EQ(server.requests().size(), 11u); // eight probes and three more; nothing for the unusable addresses
}

TEST(LanguageModelSession, SendsOneGreedyStreamedRequestWithTheSchemaAndReadsTheWholeAnswer) {
    ChatServer server;
    server.http.addAnswer("/v1/chat/completions", testsupport::streamedChatAnswer(R"({"a": 42, "text": "caf\u00e9 \u2014 ok"})", "stop", 3));
    EXPECT_EQ(respond(server.model()), R"({"a": 42, "text": "caf\u00e9 \u2014 ok"})");

    const auto requests = server.http.requestsFor("/v1/chat/completions");
    // An assertion rather than an expectation, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["model"], "tiny-model.gguf");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_FALSE(body.contains("max_tokens") || body.contains("top_p"));
    EXPECT_EQ(body["messages"].size(), 2u);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(body["messages"][0], (nlohmann::json{{"role", "system"}, {"content", "Be brief."}}));
    EXPECT_EQ(body["messages"][1], (nlohmann::json{{"role", "user"},
                                                   {"content", "Say it.\n\nAnswer with JSON that follows this schema:\n" +
                                                                   kSchema.jsonSchema}}));
    EXPECT_EQ(body["response_format"]["type"], "json_schema");
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "GenAnswer");
    // Comparing parsed values ignores spacing and key order, and also requires the schema to be
    // sent as a JSON object: the same text sent as a string would not be equal.
    EXPECT_EQ(body["response_format"]["json_schema"]["schema"], nlohmann::json::parse(kSchema.jsonSchema));

    // A server that ignores "stream" and sends the whole answer as one JSON object.
    server.http.addAnswer("/v1/chat/completions",
                          HttpAnswer::json(R"({"choices":[{"message":{"content":"{}"},"finish_reason":"stop"}]})"));
    // Here the text sits in "message" instead of in "delta" pieces, and both forms must give the
    // same kind of result.
    EXPECT_EQ(respond(server.model()), "{}");
}

TEST(LanguageModelSession, EachFailureIsSortedForTheCaller) {
    using Kind = GenerationError::Kind;
    // Turns each string into one server-sent event and adds no closing [DONE], so a case built
    // with it describes the whole stream.
    const auto events = [](std::vector<std::string> data) {
        std::vector<std::string> pieces;
        for (auto& item : data) pieces.push_back(HttpAnswer::serverSentEvent(item));
        return HttpAnswer::stream(std::move(pieces));
    };
    // The context errors and the content filter all arrive with status 400, so the status alone
    // cannot decide the kind. The message is usually the server's own, with control characters
    // made printable and the end trimmed: "Internal\x01 error\n" becomes "Internal? error". A
    // model still loading gets a fixed text instead. As the request sets no token limit, a finish
    // of "length" is taken as a full context. An empty finish fails even though {"a":1} is
    // complete JSON, and text received before a failure is not returned.
    const struct {
        const char* why;
        HttpAnswer answer;
        Kind kind;
        std::string message;
    } cases[] = {
        {"llama.cpp's context error",
         testsupport::chatErrorAnswer(400, "the request exceeds the available context size, try increasing it",
                                      "exceed_context_size_error"),
         Kind::exceededContextWindowSize, "the request exceeds the available context size, try increasing it"},
        {"OpenAI's context error", testsupport::chatErrorAnswer(400, "too many tokens", "context_length_exceeded"),
         Kind::exceededContextWindowSize, "too many tokens"},
        {"a model still loading", testsupport::chatErrorAnswer(503, "Loading model", "unavailable_error"),
         Kind::assetsUnavailable, "The local language model is not ready yet."},
        {"a content filter", testsupport::chatErrorAnswer(400, "blocked", "content_filter"), Kind::guardrailViolation,
         "blocked"},
        {"any other error keeps the server's message", testsupport::chatErrorAnswer(500, "out of memory", "server_error"),
         Kind::failed, "out of memory"},
        {"an error page without JSON", HttpAnswer::json("Internal\x01 error\n", 502), Kind::failed, "Internal? error"},
        {"a refusal in the stream", events({R"({"choices":[{"delta":{"refusal":"I can't help with that."}}]})"}),
         Kind::refusal, "I can't help with that."},
        {"the content filter ends the stream",
         events({R"({"choices":[{"delta":{"content":"{\"a\""},"finish_reason":"content_filter"}]})"}),
         Kind::guardrailViolation, "the server's content filter stopped the answer"},
        {"the context ran out mid-answer", testsupport::streamedChatAnswer(R"({"a":)", "length"),
         Kind::exceededContextWindowSize, "the model's context ran out before the answer was complete"},
        {"an error event mid-stream",
         events({R"({"choices":[{"delta":{"content":"{"}}]})", R"({"error":{"code":500,"message":"slot failed"}})"}),
         Kind::failed, "slot failed"},
        {"a stream that ends without a finish", testsupport::streamedChatAnswer(R"({"a":1})", ""), Kind::failed,
         "the model's answer ended before it was complete"},
        {"an unreadable event", events({"{not json"}), Kind::failed, "the server's answer could not be read"},
        {"content of the wrong type", events({R"({"choices":[{"delta":{"content":7}}]})"}), Kind::failed,
         "the server's answer could not be read"},
    };
    for (const auto& c : cases) {
        // A new server for each case keeps an answer left unused by one case from being served to
        // the next.
        ChatServer server;
        server.http.addAnswer("/v1/chat/completions", c.answer);
        const auto error = failureOf(server.model());
        ASSERT_TRUE(error) << c.why;
        EXPECT_EQ(error->kind(), c.kind) << c.why;
        EXPECT_EQ(error->what(), c.message) << c.why;
    }

    // A stream cut off mid-way, and a server that sends the request elsewhere.
    ChatServer server;
    // This answer does carry a finish of "stop", yet a connection cut before the response has
    // properly ended still counts as a failure.
    server.http.addAnswer("/v1/chat/completions",
                          testsupport::streamedChatAnswer(R"({"a": 1})", "stop").cutOffAfterPieces());
    auto cut = testsupport::streamedChatAnswer(R"({"a": 1})", "");
    cut.pieces.pop_back(); // no [DONE] either
    server.http.addAnswer("/v1/chat/completions", cut.cutOffAfterPieces());
    // The two queued answers are used in order, one per pass, which leaves the queue empty before
    // the redirect is set up.
    for (int i = 0; i < 2; ++i) {
        const auto error = failureOf(server.model());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::failed) << error->what();
    }
    HttpTestServer elsewhere;
    // A 307 asks the client to repeat the same method and body at the new address, so following it
    // would hand the prompt to another server. The empty request list of that server is the real
    // check; the error kind says nothing about where the request went.
    server.http.addFault("/v1/chat/completions", HttpFault::redirect(307, elsewhere.url("/v1/chat/completions")));
    const auto redirected = failureOf(server.model());
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->kind(), Kind::failed);
    EXPECT_EQ(elsewhere.requests().size(), 0u);

    // No server at all.
    testsupport::RefusingPort refusing;
    const auto absent = failureOf(SystemLanguageModel(refusing.url("")));
    ASSERT_TRUE(absent);
    // The model list is fetched first, so the failure arises there, before any chat is posted. The
    // message names the configured address.
    EXPECT_EQ(absent->what(), "no local language model server answers at " + refusing.url(""));
}

TEST(LanguageModelSession, AnAnswerPastTheBoundFailsWithoutBeingHeld) {
    // Four mebibytes and more of "data:" lines that no blank line ends, and one endless line.
    const std::string line = "data: " + std::string(1018, 'x') + "\n";
    // A line is 6 + 1018 + 1 = 1025 bytes, so a piece of 16 lines has 16,400 and the 320 pieces
    // 5,248,000, beyond the 4,194,304 of four mebibytes. The endless line below comes to 320 ×
    // 16,384 = 5,242,880. Neither stream ever completes an event, so a limit applied just to
    // finished answer text would not stop them.
    std::vector<std::string> manyLines(5 * 64, std::string());
    for (auto& piece : manyLines)
        for (int count = 0; count < 16; ++count) piece += line;
    const std::vector<std::string> endlessLine(5 * 64, std::string(16 * 1024, 'y'));
    for (const auto& pieces : {manyLines, endlessLine}) {
        ChatServer server;
        server.http.addAnswer("/v1/chat/completions", HttpAnswer::stream(pieces));
        const auto error = failureOf(server.model());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), GenerationError::Kind::failed);
        // Both sides are C strings here, so EXPECT_EQ would compare pointers rather than text.
        EXPECT_STREQ(error->what(), "the model's answer was far too long");
    }
}

// Feeds the reader one byte at a time, so every line and event is split across calls and the
// reader has to keep the unfinished part itself. Each view is valid just during its call. An error
// may come from consume or from finish; both are inside the try and give the same "error:"
// outcome.
TEST(ChatAnswerReaderTest, EverythingItHoldsStaysWithinItsBound) {
    const auto outcome = [](std::string_view stream) {
        platform::ChatAnswerReader reader(128);
        try {
            for (const char c : stream) reader.consume(std::string_view(&c, 1));
            return "text:" + reader.finish();
        } catch (const GenerationError& error) {
            return std::string("error:") + error.what();
        }
    };
    const std::string tooLong = "error:the model's answer was far too long";
    // The content is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    // The blank line at the end is what completes the event.
    const auto event = [](std::string_view content, std::string_view finish = "") {
        std::string data = R"({"choices":[{"delta":{"content":")" + std::string(content) + R"("})";
        if (!finish.empty()) data += R"(,"finish_reason":")" + std::string(finish) + R"(")";
        return "data: " + data + "}]}\n\n";
    };
    std::string tenEvents;
    // Each event's line is just 59 bytes, but the text adds up: eight events give 120 characters
    // and the ninth makes 135, past the bound of 128.
    for (int index = 0; index < 10; ++index) tenEvents += event(std::string(15, 'a'));
    // Each failing case overfills a different store. The two data lines fit singly, but their 60 +
    // 70 = 130 characters wait together for a blank line; the unfinished line reaches 206 bytes;
    // the comment line has 152, and counts although it adds nothing to the answer.
    const struct {
        const char* why;
        std::string stream;
        std::string outcome;
    } cases[] = {
        {"an answer within the bound", event("ab") + event("c", "stop") + "data: [DONE]\n\n", "text:abc"},
        {"text past the bound", tenEvents + event("", "stop"), tooLong},
        {"data lines no blank line ends", "data: " + std::string(60, 'x') + "\ndata: " + std::string(70, 'x') + "\n",
         tooLong},
        {"a line without an end", "data: " + std::string(200, 'z'), tooLong},
        {"comments are lines too", ": " + std::string(150, 'c') + "\n", tooLong},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.stream), c.outcome) << c.why;
}

TEST(LanguageModelSession, StopEndsTheRequestAndClosesTheConnection) {
    ChatServer server;
    server.http.addAnswer("/v1/chat/completions",
                          testsupport::streamedChatAnswer(R"({"a": 1)", "").stallingAfterPieces(120s));
    platform::CancellationSource source;
    // Keep this declared after the server and the source: the future's destructor waits for the
    // task, which uses both by reference, even when an assertion leaves the test early.
    auto running = std::async(std::launch::async, [&] { return respond(server.model(), source.token()); });
    // Waiting until the server has sent its pieces and stalled makes sure the cancel hits a
    // request in progress, not one that has yet to start.
    ASSERT_TRUE(server.http.waitForStalledConnections(1, 60s));

    const auto stoppedAt = std::chrono::steady_clock::now();
    source.cancel();
    // get() rethrows on this thread what the generation threw on its own.
    EXPECT_THROW(running.get(), platform::CancellationError);
    // Far sooner than the server's hold of two minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 60s);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The server may notice the closed connection a little after the client has returned, so the
    // count is polled up to a deadline instead of being read once.
    while (server.http.openConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.http.openConnectionCount(), 0u);
    EXPECT_EQ(server.http.stalledConnectionCount(), 0u);

    // A token cancelled beforehand sends nothing.
    server.http.clearRequests();
    EXPECT_THROW(respond(server.model(), source.token()), platform::CancellationError);
    EXPECT_TRUE(server.http.requests().empty());
}

} // namespace
