// The MCP server's tool texts, through its line handler over libraries made for each case.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "LibraryTestSupport.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Export/TextExports.hpp"
#include "VellacordCore/Library/MCPServer.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// These tests check the wording and limits of the tool replies by calling the server inside the
// test process. A case writes its own documents into a temporary library folder, sends a request
// through call() and examines the string that text() takes from the reply. server() keeps
// identifiers, so replies can be compared with the words put in, while the test about a marked
// name builds its own server that replaces them. The line limit test runs the full read loop over
// pipes instead, and the configuration snippet is tested without the fixture.
class McpServerToolTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory home{"vellacord-mcp-tools"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path folder = home / "Library";

    MCPServer server() { return MCPServer(TranscriptLibrary(LibraryConfig({{folder.string()}}, true)), "2.5"); }
    // Returns the path because the tests derive the transcript id from it. The fixed default time
    // keeps modification dates the same from run to run.
    fs::path add(const std::string& name, const Transcript& transcript, double modified = 1714600000) {
        return testing::writeDocument(folder / name, ReviewDocument(transcript), modified);
    }
    // The reply is dereferenced unchecked, so this suits only requests that are answered. A
    // constant id is enough because calls run one at a time.
    static Json call(MCPServer& server, const std::string& tool, const Json& arguments) {
        const Json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
        return Json::parse(*server.handle(request.dump()));
    }
    static std::string text(const Json& reply) { return reply.at("result").at("content").at(0).at("text"); }
};

TEST_F(McpServerToolTest, ALongTranscriptIsReadInPiecesThatContinueAtTheFirstWordLeftOut) {
    std::vector<Segment> words;
    // Word i starts at i * 0.25 seconds, so the last one, w11999, starts at 2999.75. Quarters are
    // exact in binary, which lets a start time be turned back into a word number without rounding
    // trouble.
    for (int i = 0; i < 12000; ++i) words.push_back(testing::word(i * 0.25, i * 0.25 + 0.2, "w" + std::to_string(i), "A"));
    // A single word of 2500 characters, which is expected to be shortened to 2000 characters and
    // "..." in the first piece.
    words[3].text = std::string(2500, 'L');
    const auto path = add("long.vellacord.json", testing::transcriptOf(words));
    auto mcp = server();
    const std::string id = TranscriptLibrary::id(path.string());

    std::set<std::string> seen;
    std::optional<double> from;
    // The bound of ten pieces keeps the test finite if the server never reaches the end. That case
    // falls through to the failure after the loop.
    for (int piece = 0; piece < 10; ++piece) {
        // The end lies far beyond the last word and must be repeated in each notice, so that a
        // follow-up call keeps the range first asked for.
        Json arguments = {{"id", id}, {"to_seconds", 100000}};
        if (from) arguments["from_seconds"] = *from;
        const std::string part = text(call(mcp, "get_transcript", arguments));
        // The extra 200 characters leave room for the closing notice.
        EXPECT_LE(part.size(), MCPServer::maxOutputCharacters + 200);
        // Skips the heading: the search finds the blank line before the first time mark, and
        // adding 2 lands on its "[".
        const auto body = part.substr(part.find("\n\n[") + 2);
        if (from) {
            // The piece starts exactly at the word the previous one left out, with its own time.
            const int first = static_cast<int>(std::lround(*from / 0.25));
            // With from at 300.0, for example, the first word must be 300 / 0.25 = w1200. The
            // space after it keeps w1200 from being accepted where w120 is expected.
            EXPECT_TRUE(body.starts_with("[" + TranscriptLibrary::timestamp(*from) + "] Speaker A: w" + std::to_string(first) + " "))
                << body.substr(0, 80);
        } else {
            EXPECT_TRUE(body.starts_with("[00:00] Speaker A: w0 w1 w2 " + std::string(2000, 'L') + "... w4 ")) << body.substr(0, 40);
        }
        const std::regex notice(R"(\n\(Output cut here to keep it short\. Call get_transcript again with from_seconds ([0-9.]+) and to_seconds 100000\.0 for the rest\.\)\n$)");
        std::smatch match;
        // A piece without the notice is the last one, so it has to end with the final word.
        if (!std::regex_search(part, match, notice)) {
            EXPECT_TRUE(part.ends_with(" w11999\n")) << part.substr(part.size() - 80);
            return;
        }
        const double next = std::stod(match[1]);
        // Each piece must begin later than the one before, or a client following the notices would
        // go round in circles.
        EXPECT_GT(next, from.value_or(0));
        from = next;
    }
    ADD_FAILURE() << "the transcript never ended";
}

// A name the user marked inside a spoken e-mail address wins the words it covers; the rest of
// the address, found by the e-mail rule, is still replaced wherever the transcript leaves.
TEST_F(McpServerToolTest, NoWordOfAnAddressAroundAMarkedNameIsLeftReadable) {
    ReviewDocument document(testing::spokenTranscript(
        {{"A", "How can people reach you?"}, {"B", "Write to maria dot lopez at gmail dot com please."}}));
    // The mark is capitalised while the transcript has "maria", so the match has to ignore case.
    document.markForRemoval("Maria", IdentifierKind::person);
    const std::vector<std::string> address = {"maria", "lopez", "gmail", "dot", "com"};
    const auto expectNoPartOf = [&](const std::string& where, const std::string& text) {
        std::string lowered = text;
        // std::tolower needs a value in the range of unsigned char, and a plain char can be
        // negative for the bytes of non-ASCII text.
        for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& piece : address) EXPECT_EQ(lowered.find(piece), std::string::npos) << where << ": " << text;
    };

    RedactionKey key;
    const Transcript redacted = document.redacted(key);
    EXPECT_EQ(redacted.segments.back().text, "Write to [PERSON 1] [EMAIL 1] please.");
    // The key stores only the words left to the e-mail rule. "maria" is missing because the person
    // code already covers it.
    EXPECT_EQ(key.codes.at("email:dot lopez at gmail dot com"), "[EMAIL 1]");
    // A fresh key keeps the export independent of the codes given out by the first redaction.
    RedactionKey exportKey;
    const auto exported = document.redactedForExport(exportKey);
    expectNoPartOf("text export",
                   TextExports::plain(exported.transcript, ExportOptions(exported.speakerNames, TranscriptTheme::paper, false)));

    testing::writeDocument(folder / "reach.vellacord.json", document);
    // This server is set to replace identifiers, unlike the one from server().
    MCPServer mcp(TranscriptLibrary(LibraryConfig({{folder.string()}}, false)), "2.5");
    const auto id = TranscriptLibrary::id((folder / "reach.vellacord.json").string());
    const std::string reply = text(call(mcp, "get_transcript", {{"id", id}}));
    EXPECT_NE(reply.find("Write to [PERSON 1] [EMAIL 1] please."), std::string::npos) << reply;
    expectNoPartOf("MCP reply", reply);
}

TEST_F(McpServerToolTest, SearchLimitsAreClampedAndListsAreCutWithACount) {
    std::vector<std::pair<std::string, std::string>> turns;
    // Sixty turns with one hit each exceed the largest permitted limit of 50, so every expected
    // count comes from the limit and not from a lack of hits.
    for (int i = 0; i < 60; ++i) turns.emplace_back(i % 2 ? "A" : "B", "an apple a day");
    add("apples.vellacord.json", testing::spokenTranscript(turns));
    auto mcp = server();
    const auto hits = [&](const Json& limit) {
        Json arguments = {{"query", "apple"}};
        if (!limit.is_null()) arguments["limit"] = limit;
        const std::string result = text(call(mcp, "search_transcripts", arguments));
        // The reply starts with its count, so "10 matches" yields 10.
        return std::stoi(result.substr(0, result.find(' ')));
    };
    // A missing limit, a string and a boolean fall back to 10, numbers are held between 1 and 50,
    // and 2.9 is cut to 2. The values 1e300 and 18000000000000000000 do not fit a signed 64-bit
    // integer, so they show that huge numbers reach the upper bound without wrapping round.
    const std::vector<std::pair<Json, int>> limits = {{nullptr, 10}, {0, 1}, {-4, 1}, {500, 50}, {"5", 10}, {2.9, 2}, {1e300, 50}, {true, 10},
                                                      {Json(std::uint64_t{18000000000000000000ULL}), 50}, {-9e18, 1}};
    for (const auto& [limit, expected] : limits) EXPECT_EQ(hits(limit), expected) << limit;
    EXPECT_TRUE(text(call(mcp, "search_transcripts", {{"query", "apple"}, {"limit", 1}})).starts_with("1 match (case"));

    // With the apples document this makes 151 transcripts. Source names of more than 250
    // characters make the entries long enough to overflow the listing.
    for (int i = 0; i < 150; ++i)
        add("t" + std::to_string(i) + ".vellacord.json", testing::spokenTranscript({{"A", "hi"}}, std::string(250, 'x') + std::to_string(i) + ".m4a"),
            1714600000 - i);
    const std::string list = text(call(mcp, "list_transcripts", Json::object()));
    EXPECT_TRUE(list.starts_with("151 transcripts. Identifiers were NOT removed")) << list.substr(0, 80);
    EXPECT_LE(list.size(), 39700u + 200);
    const std::regex more(R"(\n\((\d+) more not shown to keep the list short\. Use search_transcripts with a word or phrase to find the one you need\.\)\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(list, match, more)) << list.substr(list.size() - 200);
    int shown = 0;
    // Counts the entries by the "id: " line that begins each of them.
    for (std::size_t at = list.find("\nid: "); at != std::string::npos; at = list.find("\nid: ", at + 1)) ++shown;
    // The entries shown and the number reported as left out must add up to the total, so none is
    // dropped without being counted.
    EXPECT_EQ(shown + std::stoi(match[1]), 151);
    EXPECT_GT(shown, 100);
}

TEST_F(McpServerToolTest, LineLimitIsSettableAndCountsBytesBeforeTheLineFeed) {
    auto mcp = server();
    mcp.maxLineBytes = 60;
    // A ping of exactly `length` bytes: JSON allows the trailing spaces.
    const auto ping = [](int id, std::size_t length) {
        // With a one-digit id the bare request is 40 bytes, so ping(1, 60) adds 20 spaces. A
        // length below the bare size would make the subtraction wrap round.
        std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
        return line + std::string(length - line.size(), ' ');
    };
    // The last line is longer than one read and has no line feed: it is dropped as it arrives.
    const std::string input = ping(1, 60) + "\n" + ping(2, 61) + "\n" + ping(3, 59) + "\r\n" + std::string(200000, 'x') + "\n" +
                              ping(4, 60) + "\n" + std::string(70, ' ');
    // In the input above, the third ping has 59 bytes plus a carriage return. It is accepted, so
    // it reaches the limit of 60 without passing it, while the second ping with 61 bytes is
    // refused.
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    // run() blocks the test thread and the input is larger than a pipe usually holds, so writing
    // and reading need threads of their own. Closing in[1] at the end is what lets run() finish.
    std::thread writer([&] {
        std::string_view rest = input;
        while (!rest.empty()) {
            const ssize_t count = ::write(in[1], rest.data(), rest.size());
            if (count <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(count));
        }
        ::close(in[1]);
    });
    std::string replies;
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t count; (count = ::read(out[0], chunk, sizeof chunk)) > 0;) replies.append(chunk, static_cast<std::size_t>(count));
    });
    // Returns when the input ends. The write end of the output must then be closed before the
    // reader is joined, because the reader loops until it sees the end of the pipe.
    mcp.run(in[0], out[1]);
    ::close(out[1]);
    writer.join();
    reader.join();
    ::close(in[0]);
    ::close(out[0]);

    const Json tooLong = {{"code", -32600}, {"message", "Invalid request: the line is longer than 60 bytes"}};
    // One entry for each input line, in order: an id stands for an answered ping and the error
    // object for a refused line. The last error belongs to the 70 spaces that have no line feed.
    std::vector<Json> expected = {1, tooLong, 3, tooLong, 4, tooLong};
    std::vector<Json> got;
    for (std::size_t start = 0, end; (end = replies.find('\n', start)) != std::string::npos; start = end + 1) {
        const Json reply = Json::parse(replies.substr(start, end - start));
        // Reduces each reply to the part that the expected list holds.
        got.push_back(reply.contains("error") ? reply.at("error") : reply.at("id"));
        if (reply.contains("error")) {
            EXPECT_EQ(reply.at("id"), nullptr);
        }
    }
    EXPECT_EQ(got, expected) << replies;
    EXPECT_TRUE(replies.ends_with("\n"));
}

TEST(McpConfigSnippetTest, RegistersTheExecutableWithTheMcpOption) {
    // The text is compared as a whole because it is meant to be read and pasted, so spacing and
    // key order count. Accented letters in the path stay as they are and are not escaped.
    EXPECT_EQ(MCPConfigSnippet::json("/opt/Vellacord Études/bin/vellacord"),
              "{\n"
              "  \"mcpServers\" : {\n"
              "    \"vellacord\" : {\n"
              "      \"args\" : [\n"
              "        \"--mcp\"\n"
              "      ],\n"
              "      \"command\" : \"/opt/Vellacord Études/bin/vellacord\"\n"
              "    }\n"
              "  }\n"
              "}");
    // A quote and a backslash in the path must each gain a backslash, or the snippet would not be
    // valid JSON.
    EXPECT_NE(MCPConfigSnippet::json("/a\"b\\c").find(R"("command" : "/a\"b\\c")"), std::string::npos);
    EXPECT_EQ(Json::parse(MCPConfigSnippet::json("/x"))["mcpServers"]["vellacord"]["args"], Json::array({"--mcp"}));
}

} // namespace
} // namespace vellacord
