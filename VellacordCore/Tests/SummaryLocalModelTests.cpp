// The summarizer's local model against a scripted chat server on loopback: what it asks, how it
// reads the answers, how failures become SummaryError, Stop, and one document summarized, saved,
// reloaded and exported end to end.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "TestSupport/Http/ChatServerAnswers.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/Http/RefusingPort.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Export/TextExports.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Summary/LocalSummaryModel.hpp"
#include "VellacordCore/Tests/ExportTestSupport.hpp"

namespace vellacord {
namespace local_model_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::HttpAnswer;
using testsupport::HttpFault;
using testsupport::HttpTestServer;

// Both the scripted answers and the request log are keyed by this path, so it has to be the exact
// path the model posts to.
constexpr const char* chatPath = "/v1/chat/completions";

// Bundles the scripted server with a model bound to it. The model is given only the server's
// address, so the server object has to outlive the calls made through a model taken from it.
struct LocalChatServer {
    HttpTestServer http;
    // The model list is published before any model is built. The name in it, "notes-model", is the
    // one the first test expects to find in the request body.
    LocalChatServer() { http.setFile("/v1/models", testsupport::chatModelList("notes-model"), "application/json"); }
    LocalSummaryModel model() const { return LocalSummaryModel(platform::SystemLanguageModel(http.baseUrl())); }
    // Adds one complete streamed answer for the chat path. The tests add an answer before the call
    // that uses it, one for each request.
    void answer(std::string content) { http.addAnswer(chatPath, testsupport::streamedChatAnswer(content)); }
    // Takes the newest request on the chat path. Calling `back()` on an empty list is undefined,
    // so use this only after a call has reached the server.
    json lastRequest() const { return json::parse(http.requestsFor(chatPath).back().body); }
};

/// The error a call ends with, as a SummaryError.
template <typename Call>
std::optional<SummaryError> summaryFailure(Call call) {
    try {
        call();
        // ADD_FAILURE records the failure without leaving the function, so control goes on to the
        // empty return at the end.
        ADD_FAILURE() << "the call succeeded";
    } catch (const SummaryError& error) {
        // Handlers are tried in order, so the specific type stands before the general one.
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "failed with another error: " << error.what();
    }
    return std::nullopt;
}

TEST(LocalSummaryModel, AsksWithTheInstructionsTheSchemaAndGreedySampling) {
    LocalChatServer server;
    auto model = server.model();
    server.answer(R"({"topics":[{"title":"  Budget ","line":99,"note":""}],"quotes":[{"line":3,"text":"made up"}]})");
    EXPECT_EQ(model.sectionNotes("PROMPT", {}),
              (RawNotes{{{"  Budget ", 99, ""}}, {{3, "made up"}}})); // returned as given: the summarizer checks it

    const auto body = server.lastRequest();
    EXPECT_EQ(body["model"], "notes-model");
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_EQ(body["stream"], true);
    // No limit on the answer's length is sent. An answer that ends for reason "length" is
    // therefore reported as a context that is too long, as the server failure test shows.
    EXPECT_FALSE(body.contains("max_tokens"));
    EXPECT_EQ(body["messages"][0]["content"], std::string(LocalSummaryModel::instructions));
    // Fixes the length of the instructions, so adding or dropping a character fails here even
    // though the comparison above would follow the change.
    EXPECT_EQ(std::string(LocalSummaryModel::instructions).size(), 278u);
    // The schema is sent twice: as text after the prompt and a blank line, and by name in
    // `response_format`. This assertion covers the text and the next one covers the name.
    EXPECT_EQ(body["messages"][1]["content"],
              "PROMPT\n\nAnswer with JSON that follows this schema:\n" + LocalSummaryModel::notesSchema());
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "GenNotes");

    // The schemas keep the records' property order, descriptions and largest counts.
    const auto notes = nlohmann::ordered_json::parse(LocalSummaryModel::notesSchema());
    EXPECT_EQ(notes["description"], "Notes on one section of a transcript");
    EXPECT_EQ(notes["properties"]["topics"]["maxItems"], 6);
    EXPECT_EQ(notes["properties"]["quotes"]["maxItems"], 2);
    // A brace list of plain strings becomes a JSON array, not an object, and arrays compare in
    // order. "topics" must therefore come before "quotes" in the schema.
    EXPECT_EQ(notes["required"], (json{"topics", "quotes"}));
    const auto& topic = notes["properties"]["topics"]["items"];
    EXPECT_EQ(topic["description"], "One topic discussed in a recording");
    EXPECT_EQ(topic["required"], (json{"title", "line", "note"}));
    EXPECT_EQ(topic["properties"]["line"]["type"], "integer");
    EXPECT_EQ(topic["properties"]["title"]["description"], "A short title of at most eight words");
    EXPECT_EQ(notes["properties"]["quotes"]["items"]["properties"]["text"]["description"],
              "A short passage copied exactly from that line, without changing any word");
    // Merged notes keep the limit of 6 topics that one section has, while the final summary below
    // may hold 10.
    EXPECT_EQ(json::parse(LocalSummaryModel::mergedSchema())["properties"]["topics"]["maxItems"], 6);
    const auto summary = json::parse(LocalSummaryModel::summarySchema());
    EXPECT_EQ(summary["properties"]["topics"]["maxItems"], 10);
    EXPECT_EQ(summary["properties"]["overview"]["description"],
              "An overview of two to four sentences that uses only what the notes say");

    // The answer carries a quote although merging returns topics only. The expected notes have an
    // empty quote list, so the extra member is dropped without an error.
    server.answer(R"({"topics":[{"title":"A","line":1,"note":"n"}],"quotes":[{"line":1,"text":"q"}]})");
    EXPECT_EQ(model.mergeNotes("M", {}), (RawNotes{{{"A", 1, "n"}}, {}}));
    EXPECT_EQ(server.lastRequest()["response_format"]["json_schema"]["name"], "GenMerged");
    // An empty topic list is a valid answer. Only a missing list or one of the wrong type is an
    // error.
    server.answer(R"({"overview":"Short.","topics":[]})");
    EXPECT_EQ(model.finalSummary("F", {}), (RawSummary{"Short.", {}}));
    EXPECT_EQ(server.lastRequest()["response_format"]["json_schema"]["name"], "GenSummary");
}

TEST(LocalSummaryModel, AnswersThatAreNotWhatWasAskedForFailWithADetail) {
    // Each case breaks the expected shape in one way. Numbers are not converted: the string "12"
    // and the fraction 1.5 both fail as line numbers. A null text counts as lacking, and positions
    // in the details count from one, so the first entry is "topic 1".
    const struct {
        const char* answer;
        std::string detail;
    } cases[] = {
        {R"({"topics":[{"title":"A","line":1,"note":"n"}],"quotes":[)", "is not valid JSON"},
        {R"([1,2])", "is not a JSON record"},
        {R"({"topics":[{"title":"A","line":"12","note":"n"}],"quotes":[]})",
         "has a \"line\" that is not a whole number in topic 1"},
        {R"({"topics":[{"title":"A","line":1.5,"note":"n"}],"quotes":[]})",
         "has a \"line\" that is not a whole number in topic 1"},
        {R"({"topics":[{"title":"A","line":1}],"quotes":[]})", "lacks \"note\" in topic 1"},
        {R"({"topics":{},"quotes":[]})", "has \"topics\" that is not a list"},
        {R"({"topics":[]})", "lacks \"quotes\""},
        {R"({"topics":[],"quotes":[{"line":1,"text":null}]})", "lacks \"text\" in quote 1"},
        {R"({"topics":["A"],"quotes":[]})", "has a topic that is not a record"},
    };
    LocalChatServer server;
    auto model = server.model();
    // One server and one model serve all the cases, so a rejected answer must leave the model able
    // to make the next call.
    for (const auto& c : cases) {
        server.answer(c.answer);
        EXPECT_EQ(summaryFailure([&] { model.sectionNotes("P", {}); }),
                  SummaryError::failed("the local language model's answer " + c.detail))
            << c.answer;
    }
    // The final summary is read by the same rules, here with a number where text is needed.
    server.answer(R"({"overview":7,"topics":[]})");
    EXPECT_EQ(summaryFailure([&] { model.finalSummary("P", {}); }),
              SummaryError::failed("the local language model's answer has a \"overview\" that is not text"));
    // A stream cut off in the middle never yields part of an answer.
    server.http.addAnswer(chatPath, testsupport::streamedChatAnswer(R"({"topics":[],"quotes":[]})", "").cutOffAfterPieces());
    const auto cut = summaryFailure([&] { model.sectionNotes("P", {}); });
    // Stops the test when there is no error, because the next line reads through the optional.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->kind(), SummaryError::Kind::failed);
}

TEST(LocalSummaryModel, ServerFailuresBecomeSummaryErrors) {
    // Two different server signals lead to each of `contextTooLong` and `declined`. The content
    // "{" is not valid JSON, yet the expected error is not the parse error, so the finish reason
    // has to be looked at before the content. For status 503 a fixed sentence replaces the
    // server's text, while for status 500 the server's own message is passed on.
    const struct {
        HttpAnswer answer;
        SummaryError expected;
    } cases[] = {
        {testsupport::chatErrorAnswer(400, "the request exceeds the available context size", "exceed_context_size_error"),
         SummaryError::contextTooLong()},
        {testsupport::streamedChatAnswer("{", "length"), SummaryError::contextTooLong()},
        {testsupport::streamedChatAnswer("{", "content_filter"), SummaryError::declined()},
        {HttpAnswer::stream({HttpAnswer::serverSentEvent(R"({"choices":[{"delta":{"refusal":"No."}}]})")}),
         SummaryError::declined()},
        {testsupport::chatErrorAnswer(503, "Loading model", "unavailable_error"),
         SummaryError::failed("The local language model is not ready yet.")},
        {testsupport::chatErrorAnswer(500, "CUDA out of memory", "server_error"), SummaryError::failed("CUDA out of memory")},
    };
    LocalChatServer server;
    auto model = server.model();
    for (const auto& c : cases) {
        server.http.addAnswer(chatPath, c.answer);
        EXPECT_EQ(summaryFailure([&] { model.mergeNotes("P", {}); }), c.expected) << c.expected.what();
    }
    // `failed` keeps the bare detail, and `what()` puts the fixed opening in front of it. The
    // equality checks in the table rely on the same detail being passed in.
    EXPECT_STREQ(SummaryError::failed("The local language model is not ready yet.").what(),
                 "The summary could not be made: The local language model is not ready yet.");
}

TEST(LocalSummaryModel, AvailabilityNamesWhatToDo) {
    // One server plays three states under different path prefixes. The model adds "/v1/models" to
    // its base address, so a base ending in "/loading" reaches the path that answers 503.
    HttpTestServer server;
    testsupport::RefusingPort refusing;
    server.setFile("/ready/v1/models", testsupport::chatModelList("m"), "application/json");
    server.addFault("/loading/v1/models", HttpFault::errorStatus(503));
    server.addFault("/odd/v1/models", HttpFault::errorStatus(404));
    // Maps each way of reaching a server to a reason: a host that is not this machine, a refused
    // connection, status 503 and another error status each get their own.
    const struct {
        std::string address;
        SummaryAvailability expected;
    } cases[] = {
        {server.url("/ready"), SummaryAvailability::available()},
        {"http://203.0.113.7:8080", SummaryAvailability::unavailable(SummaryUnavailableReason::deviceNotEligible)},
        {refusing.url(""), SummaryAvailability::unavailable(SummaryUnavailableReason::appleIntelligenceNotEnabled)},
        {server.url("/loading"), SummaryAvailability::unavailable(SummaryUnavailableReason::modelNotReady)},
        {server.url("/odd"), SummaryAvailability::unavailable(SummaryUnavailableReason::other)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalSummaryModel(platform::SystemLanguageModel(c.address)).availability(), c.expected) << c.address;
    // Only a telling fragment of each sentence is checked, so the wording around it can change
    // freely.
    EXPECT_NE(sentence(SummaryUnavailableReason::deviceNotEligible).find("never leave"), std::string::npos);
    EXPECT_NE(sentence(SummaryUnavailableReason::appleIntelligenceNotEnabled).find("llama-server"), std::string::npos);
}

/// The summarizer's answers for the interview fixture, chosen by the schema asked for.
HttpAnswer interviewAnswer(const testsupport::RecordedRequest& request) {
    // The schema name in the request tells the two steps apart, so the handler needs no count of
    // earlier calls.
    const auto name = json::parse(request.body)["response_format"]["json_schema"]["name"].get<std::string>();
    // The notes are untidy on purpose: a title with padding and a line break, a first quote
    // without the transcript's inner quotation marks and full stop, and a second quote that nobody
    // said.
    if (name == "GenNotes")
        return testsupport::streamedChatAnswer(json{
            {"topics",
             {{{"title", "  Growing up\nby the river "}, {"line", 1}, {"note", "Lisbon, then Porto."}},
              {{"title", "Rents"}, {"line", 5}, {"note", "They rose 3.5 percent."}},
              {{"title", "Work in Tokyo"}, {"line", 9}, {"note", ""}}}},
            {"quotes",
             {{{"line", 1}, {"text", "My mother still says home & means Lisbon"}},
              {{"line", 2}, {"text", "I never said any of this"}}}}}.dump());
    // Every other schema name gets the final summary. Its topics come in the line order 5, 1, 3
    // and its overview has a double space, so the summarizer has something to sort and tidy.
    return testsupport::streamedChatAnswer(json{
        {"overview", "Ana grew up in Lisbon and moved to Porto.  Much later the talk turned to rents."},
        {"topics",
         {{{"title", "Rents"}, {"line", 5}, {"note", "They rose 3.5 percent."}},
          {{"title", "Growing up by the river"}, {"line", 1}, {"note", "Lisbon, then Porto."}},
          {{"title", "Tokyo"}, {"line", 3}, {"note", ""}}}}}.dump());
}

TEST(LocalSummaryModel, ADocumentSummarizedSavedReloadedAndExported) {
    LocalChatServer server;
    server.http.setHandler(chatPath, interviewAnswer);
    ReviewDocument document(testing::interview());
    // Names are set before the turns are built, because the turns carry display names and the
    // checked quote takes its speaker from them.
    document.speakerNames = testing::interviewNames();

    DraftSummarizer summarizer(std::make_shared<LocalSummaryModel>(server.model()));
    std::vector<std::string> progress;
    auto summary = summarizer.summarize(SummarySource::turns(document),
                                        [&](const std::string& text) { progress.push_back(text); });
    // The caller fills in these two fields after `summarize` returns. They must be set before the
    // save, since the reloaded summary is compared as a whole.
    summary.usedRedactedText = false;
    summary.transcriptFingerprint = SummarySource::fingerprint(document);
    // The interview fits into one section, so there is no merging step: one request for notes and
    // one for the overview make the two counted below.
    EXPECT_EQ(progress, (std::vector<std::string>{"Section 1 of 1", "Writing the overview"}));
    EXPECT_EQ(server.http.requestCount(chatPath), 2u);
    EXPECT_EQ(summary.overview, "Ana grew up in Lisbon and moved to Porto. Much later the talk turned to rents.");
    ASSERT_EQ(summary.topics.size(), 3u);
    EXPECT_EQ(summary.topics[0].startSeconds, 4.5);
    EXPECT_EQ(summary.topics[1].title, "Tokyo");
    EXPECT_EQ(summary.topics[2].startSeconds, 3725.96);
    ASSERT_EQ(summary.quotes.size(), 1u);
    // The stored quote is the transcript's own wording, with its quotation marks and full stop,
    // not the text the model sent. The invented second quote is gone.
    EXPECT_EQ(summary.quotes[0].text, "My mother still says \"home\" & means Lisbon.");
    EXPECT_EQ(summary.quotes[0].speaker, "Ana \"Nan\" <R&D>");

    document.draftSummary = summary;
    testsupport::TemporaryDirectory folder;
    const auto path = folder.path() / "interview.vellacord.json";
    document.save(path);
    const auto reloaded = ReviewDocument::load(path);
    ASSERT_TRUE(reloaded.draftSummary);
    EXPECT_EQ(*reloaded.draftSummary, summary);
    // The fingerprint is computed again from the reloaded words, so texts and rounded starts have
    // to survive the round trip for the summary to still match its transcript.
    EXPECT_EQ(reloaded.draftSummary->transcriptFingerprint, SummarySource::fingerprint(reloaded));
    testing::expectGolden("interview.summary.md",
                          TextExports::markdown(reloaded.transcript, testing::interviewOptions(), reloaded.draftSummary));
}

TEST(LocalSummaryModel, StopDuringTheSecondSectionClosesTheConnection) {
    LocalChatServer server;
    server.http.addAnswer(chatPath, testsupport::streamedChatAnswer(R"({"topics":[],"quotes":[]})"));
    // Sends the beginning of an answer and then holds the connection open. The 120 s stall is
    // longer than the 60 s allowed for closing below, so a timely close comes from the stop and
    // not from the stall running out.
    server.http.addAnswer(chatPath, testsupport::streamedChatAnswer(R"({"topics":[)", "").stallingAfterPieces(120s));
    ReviewDocument document(testing::interview());
    SummaryConfig config;
    // A budget this small cuts the interview into more than one section, which is what brings
    // about a second notes request.
    config.sectionChars = 100;
    DraftSummarizer summarizer(std::make_shared<LocalSummaryModel>(server.model()), config);
    platform::CancellationSource stop;
    // Runs on a thread of its own, so this one is free to cancel. The future is declared after
    // everything the lambda refers to and is therefore destroyed first, and its destructor waits
    // for the call to end.
    auto run = std::async(std::launch::async, [&] {
        return summarizer.summarize(SummarySource::turns(document), nullptr, stop.token());
    });
    // Waits until the second answer is really stalled. Cancelling earlier could stop the run
    // before the second request and leave the open connection untested.
    ASSERT_TRUE(server.http.waitForStalledConnections(1, 60s));
    stop.cancel();
    // `get()` rethrows on this thread what the worker threw. The stop has to arrive as a
    // cancellation, not wrapped in a SummaryError.
    EXPECT_THROW(run.get(), platform::CancellationError);
    // Still two requests: a stopped run neither repeats the section nor goes on to the overview.
    EXPECT_EQ(server.http.requestCount(chatPath), 2u);
    // The server may notice the closed connection a little after the call returns, so the count is
    // polled up to a deadline instead of being read once.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (server.http.openConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.http.openConnectionCount(), 0u);
}

} // namespace local_model_tests
} // namespace vellacord
