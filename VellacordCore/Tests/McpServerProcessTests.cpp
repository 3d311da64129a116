// Drives the real "vellacord --mcp" executable as an AI assistant does: spawn it, write request
// lines to its standard input, read reply lines from its standard output.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CoreTestSupport.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/TranscriptLibrary.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

// These tests run the server as a child process and talk to it over pipes, one JSON message per
// line. The fixture first builds a temporary home with a copied library, links leading out of it
// and a saved configuration, and only then does a test body construct McpProcess, which inherits
// the environment at that moment. Requests go out through send() or raw write(), replies come back
// through readLine(), and finish() closes the input and collects the remaining output with the
// exit status. Replies are matched to requests by order alone, so an extra or missing reply shifts
// each later check in the same session.
extern char** environ;

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

#ifdef VELLACORD_EXECUTABLE
constexpr const char* executable = VELLACORD_EXECUTABLE;
#else
// A null path makes SetUp() skip the test, which keeps the body from running. McpProcess depends
// on that, because it builds a std::string from this pointer.
constexpr const char* executable = nullptr;
#endif

// Both notices are searched for as fragments, so text before or after them in a reply does not
// matter.
constexpr std::string_view removedNotice = "Names and other identifiers were removed and replaced by codes";
constexpr std::string_view keptNotice = "Identifiers were NOT removed: names and other identifiers appear as spoken.";

// One running server with pipes on its standard input and output; standard error goes to a file.
class McpProcess {
public:
    // The child gets the read end of one pipe as standard input and the write end of the other as
    // standard output, while this object keeps the two opposite ends.
    McpProcess(const fs::path& errorLog, std::vector<std::string> arguments = {"--mcp"}) {
        int input[2], output[2];
        // O_CLOEXEC makes the original pipe descriptors disappear when the server starts, while
        // the copies made by adddup2 stay open. Without it the server would inherit the write end
        // of its own input and never see that input end after closeInput().
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // Diagnostics go to a file so that they cannot mix with the reply lines on standard
        // output. The log is emptied at each start.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The strings must all be in place before argv takes pointers into them, since a later
        // insertion could move them. argv[0] is the executable path, and the list has to end with
        // a null pointer.
        std::vector<std::string> all{executable};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // posix_spawn returns its error number directly. It is kept until the cleanup below is
        // done and only then turned into an exception.
        const int failed = ::posix_spawn(&pid_, executable, &actions, nullptr, argv.data(), environ);
        // After the spawn the parent gives up its copies of the child's pipe ends. If it kept
        // output[1] open, reading would never report the end of output once the server has exited.
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        in_ = input[1];
        out_ = output[0];
        if (failed != 0) throw std::runtime_error("posix_spawn failed");
    }
    // Cleans up after tests that stop early through an exception or a fatal assertion. The server
    // is then killed and reaped, so no process outlives its test.
    ~McpProcess() {
        closeInput();
        if (out_ >= 0) ::close(out_);
        // After finish() the process has already been reaped and its number may belong to another
        // process, so it must not be signalled again.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    // A pipe may accept only part of the bytes, so the rest is offered again until nothing is
    // left. The call blocks while the pipe is full. Callers therefore read each reply before
    // sending much more, or both sides could end up waiting for each other.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t count = ::write(in_, bytes.data(), bytes.size());
            if (count < 0) {
                // A signal interrupted the call before any byte was written, so the same bytes are
                // tried again.
                if (errno == EINTR) continue;
                throw std::runtime_error("the server stopped reading");
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
    }
    // dump() writes compact JSON with line feeds inside strings escaped, so one message is exactly
    // one line. It throws on invalid UTF-8, which is why tests with broken input call write()
    // directly.
    void send(const Json& message) { write(message.dump() + "\n"); }

    /// The next reply line; none when the output ended or nothing came within a minute.
    std::optional<std::string> readLine() {
        for (;;) {
            // One read may bring several replies or only part of one. A full line is served from
            // the buffer before the pipe is touched, and whatever follows its line feed stays for
            // the next call.
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd descriptor{out_, POLLIN, 0};
            // The minute applies to each wait, so it starts anew after every chunk that arrives. A
            // poll error ends the read in the same way as a timeout.
            if (::poll(&descriptor, 1, 60000) <= 0) return std::nullopt;
            char chunk[65536];
            const ssize_t count = ::read(out_, chunk, sizeof chunk);
            // Zero means that the server closed its output. Bytes of an unfinished last line stay
            // in buffer_, where finish() picks them up.
            if (count <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }
    // Throwing turns a missing reply into a test failure at this point, instead of a dereferenced
    // empty optional.
    Json reply() {
        const auto line = readLine();
        if (!line) throw std::runtime_error("no reply");
        return Json::parse(*line);
    }
    Json request(const Json& message) {
        send(message);
        return reply();
    }

    pid_t pid() const { return pid_; }

    // Closing the pipe is how the server learns that its input has ended. Setting in_ to -1 makes
    // a second call do nothing, which matters because both finish() and the destructor call this.
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    /// Everything written after the input closed, and the exit status.
    std::pair<std::string, int> finish() {
        // The input must be closed before reading to the end. Otherwise the server would keep
        // waiting for requests and readLine() would return only after its timeout.
        closeInput();
        std::string rest;
        while (auto line = readLine()) rest += *line + "\n";
        // Adds bytes that had no final line feed, so that a test comparing the text exactly
        // notices an unterminated reply.
        rest += buffer_;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        // The value -1 stands for a process ended by a signal, which keeps a crash distinct from
        // an ordinary exit status of 0 to 255.
        return {rest, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool exited_ = false;
    // Bytes read from the server but not yet returned as a line.
    std::string buffer_;
};

// Builds a tools/call request. Without arguments it sends an empty object, not null.
Json call(int id, const std::string& tool, Json arguments = Json::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
}

// at() throws if the reply carries a protocol error in place of a result. Tool errors arrive as
// results with isError set, so their text is read the same way.
std::string toolText(const Json& reply) { return reply.at("result").at("content").at(0).at("text").get<std::string>(); }

class McpServerProcessTest : public ::testing::Test {
protected:
    // Declaration order matters: the other members are built from home, and they are destroyed
    // before it.
    testsupport::TemporaryDirectory home{"vellacord-mcp"};
    testsupport::ScopedHome scopedHome{home.path().string()};
    fs::path library = home / "Library";
    fs::path outside = home / "Outside";
    fs::path errorLog = home / "server.log";

    void SetUp() override {
        if (!executable) GTEST_SKIP() << "the vellacord executable is not part of this build";
        // The tests work on a copy, so the links added below do not end up in the fixtures
        // themselves.
        fs::copy(testing::fixture("Library"), library, fs::copy_options::recursive);
        fs::create_directories(outside);
        // The outside file has the same content as a transcript in the library. If a link to it
        // were followed, a search would find additional hits.
        fs::copy_file(testing::fixture("Library/2024/field-notes.vellacord.json"), outside / "escaped.vellacord.json");
        // Links that lead out of the library: to a transcript file and to a folder of them.
        fs::create_symlink(outside / "escaped.vellacord.json", library / "linked.vellacord.json");
        fs::create_symlink(outside, library / "linked-folder");
        // Saved before the test body starts a server. Identifiers are to be replaced unless a test
        // changes this.
        writeConfig(false);
    }

    // Can also be called while a server is running, to change its settings in the middle of a
    // session.
    void writeConfig(bool includeIdentifiers) {
        LibraryConfig({{library.string()}}, includeIdentifiers).save(LibraryConfig::defaultFileURL());
    }

    // The id is computed from the full path, which lies in a temporary directory, so it cannot be
    // written into the tests as a constant.
    std::string consentID() const { return TranscriptLibrary::id((library / "consent-interview.vellacord.json").string()); }

    // The sentence every reply carries while identifiers are to be replaced: the plain one only
    // when every detector could run.
    std::optional<std::string> detectionNotice() const {
        // The report is made in the test process. Comparing it with a server reply relies on the
        // same detectors being available to both.
        auto document = ReviewDocument::load(library / "consent-interview.vellacord.json");
        return document.detectionReport().notice();
    }
};

TEST_F(McpServerProcessTest, FullSessionAnswersEveryMethodInOrderAndEndsWithInput) {
    McpProcess server(errorLog);

    // Version negotiation; tools/list before initialize is answered too.
    const Json tools = server.request({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "tools/list"}});
    // The names are compared as an ordered list further down, which also confirms that index 0 is
    // the listing, 1 the search and 2 the reading tool.
    std::vector<std::string> names;
    for (const auto& tool : tools.at("result").at("tools")) {
        names.push_back(tool.at("name"));
        // The whole object is compared, so an extra hint would fail as well as a changed one.
        EXPECT_EQ(tool.at("annotations"), Json({{"readOnlyHint", true}, {"openWorldHint", false}}));
        EXPECT_EQ(tool.at("inputSchema").at("type"), "object");
        // Assistants read only a type and a description per argument: no defaults or bounds.
        for (const auto& [argument, schema] : tool.at("inputSchema").at("properties").items())
            EXPECT_EQ(schema.size(), 2u) << argument;
    }
    EXPECT_EQ(tools.at("result").at("tools").at(2).at("inputSchema").at("required"), Json::array({"id"}));
    EXPECT_FALSE(tools.at("result").at("tools").at(0).at("inputSchema").contains("required"));
    EXPECT_EQ(names, (std::vector<std::string>{"list_transcripts", "search_transcripts", "get_transcript"}));
    EXPECT_EQ(tools.at("result").at("tools").at(1).at("inputSchema").at("required"), Json::array({"query"}));

    // Each pair is the version asked for and the version answered. The two older versions listed
    // here are echoed, while an unknown one, a missing one and a number all get 2025-06-18.
    const std::vector<std::pair<Json, std::string>> versions = {
        {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"}, {"1999-01-01", "2025-06-18"}, {nullptr, "2025-06-18"}, {7, "2025-06-18"}};
    int id = 1;
    for (const auto& [asked, answered] : versions) {
        Json params = Json::object();
        // A null entry stands for leaving the field out, not for sending null.
        if (!asked.is_null()) params["protocolVersion"] = asked;
        const Json reply = server.request({{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", params}});
        EXPECT_EQ(reply.at("id"), id++);
        EXPECT_EQ(reply.at("result").at("protocolVersion"), answered) << asked;
        EXPECT_EQ(reply.at("result").at("serverInfo"),
                  Json({{"name", "vellacord"}, {"title", "Vellacord transcripts"}, {"version", "1.0"}}));
        EXPECT_EQ(reply.at("result").at("capabilities"), Json({{"tools", {{"listChanged", false}}}}));
    }

    // Notifications, blank lines and a lone carriage return get no reply: the next reply is the ping's.
    server.write("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n\n   \n\r\n");
    // This ping has no id, which makes it a notification, so it gets no reply although the method
    // is known.
    server.write("{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n");
    // Had one of the lines above been answered, that answer would be read here and the comparison
    // would fail. The string id must come back as a string.
    EXPECT_EQ(server.request({{"jsonrpc", "2.0"}, {"id", "p"}, {"method", "ping"}}),
              Json({{"jsonrpc", "2.0"}, {"id", "p"}, {"result", Json::object()}}));
    // An id that is present but null still counts as a request, unlike a missing one, and is
    // answered with a null id.
    EXPECT_EQ(server.request({{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "ping"}}).at("id"), nullptr);

    // The listing: two transcripts (not the key file, redacted copy, plain JSON or linked ones).
    const std::string list = toolText(server.request(call(20, "list_transcripts", {{"ignored", 1}})));
    EXPECT_TRUE(list.starts_with("2 transcripts. ")) << list;
    // With identifiers replaced, the title starts with the neutral "Transcript, ". The same
    // document is called "consent interview 2024" once identifiers are kept.
    EXPECT_NE(list.find("\nid: " + consentID() + "\n  title: Transcript, "), std::string::npos) << list;
    EXPECT_NE(list.find("  speakers: Speaker A, Speaker B\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("Interviewer"), std::string::npos) << "names the user gave are identifiers too";
    const auto notice = detectionNotice();
    // Which sentence is right depends on the detectors of the machine running the test. If some
    // could not run, the plain promise of removal must be absent and the more guarded notice must
    // take its place.
    if (notice) {
        EXPECT_EQ(list.find(removedNotice), std::string::npos) << "detection did not fully run: " << *notice;
        EXPECT_NE(list.find(*notice), std::string::npos) << list;
    } else {
        EXPECT_NE(list.find(removedNotice), std::string::npos) << list;
    }

    // Plain search, accents ignored, e-mail address replaced.
    const std::string cafe = toolText(server.request(call(21, "search_transcripts", {{"query", " CAFE "}})));
    // The query " CAFE " has to lose its outer spaces, its case and the missing accent before it
    // matches "café" in the transcript.
    EXPECT_TRUE(cafe.starts_with("1 match (case and accents ignored). ")) << cafe;
    EXPECT_NE(cafe.find("[" + consentID() + "] Transcript, "), std::string::npos) << cafe;
    EXPECT_NE(cafe.find("Speaker B: The physician was kind, and the café near the clinic was quiet."), std::string::npos);
    // The stored transcript does contain this address. Searching for it must find nothing, or a
    // client could confirm a replaced identifier by guessing it.
    const std::string mail = toolText(server.request(call(22, "search_transcripts", {{"query", "anna.smith@example.org"}})));
    EXPECT_TRUE(mail.starts_with("No matches. ")) << mail;
    EXPECT_EQ(toolText(server.request(call(23, "search_transcripts", {{"query", "zebracode"}}))).find("No matches. "), 0u);

    // Ranked search: direct matches only without word vectors, with "matched:" lines.
    const std::string ranked =
        toolText(server.request(call(24, "search_transcripts", {{"query", "consent form"}, {"related", true}, {"limit", 1}})));
    // The limit of 1 also brings out the singular "match" in the heading.
    EXPECT_TRUE(ranked.starts_with("1 match, best first, including words close in meaning")) << ranked;
    EXPECT_NE(ranked.find("\n  matched: consent, form\n"), std::string::npos) << ranked;

    // Argument problems are tool errors, not protocol errors.
    const Json blank = server.request(call(25, "search_transcripts", {{"query", "   "}}));
    // The problem is reported inside a normal result, so the assistant gets a text it can act on.
    // A protocol error would have no "result" member at all.
    EXPECT_EQ(blank.at("result").at("isError"), true);
    EXPECT_EQ(toolText(blank), "search_transcripts needs a non-empty \"query\".");
    const Json noID = server.request(call(26, "get_transcript", {{"id", 5}}));
    // A number is refused as an id and not converted to text.
    EXPECT_EQ(toolText(noID), "get_transcript needs an \"id\" from list_transcripts.");

    // Reading one transcript, whole and in a range.
    const std::string whole = toolText(server.request(call(27, "get_transcript", {{"id", consentID()}})));
    EXPECT_TRUE(whole.starts_with("Transcript: Transcript, ")) << whole;
    EXPECT_NE(whole.find("\nThis is a draft machine transcript and may contain recognition errors.\n\n[00:00] Speaker A: "
                         "Thanks for joining."),
              std::string::npos)
        << whole;
    EXPECT_EQ(whole.find("anna.smith@example.org"), std::string::npos) << whole;
    // No to_seconds is given, so the range runs to the end. The start of 5000 seconds is 1 hour
    // (3600), 23 minutes (1380) and 20 seconds, shown as 1:23:20. An empty range is an ordinary
    // answer and not an error.
    const std::string late = toolText(server.request(call(28, "get_transcript", {{"id", consentID()}, {"from_seconds", 5000}})));
    EXPECT_NE(late.find("Showing 1:23:20 to the end.\n\n(No speech in that range.)\n"), std::string::npos) << late;

    // Protocol errors; the server keeps serving after each.
    struct Case {
        std::string line;
        Json id;
        int code;
        std::string message;
    };
    // The id is echoed where the request could be read as an object, as with 7 to 12, and is null
    // for unreadable lines and for an array. Long method names are shortened in the message: 100
    // letters become the first 80 followed by "...".
    const std::vector<Case> errors = {
        {"{not json", nullptr, -32700, "Parse error"},
        {"\"a string\"", nullptr, -32700, "Parse error"},
        {"[1,2]", nullptr, -32600, "Invalid request"},
        {R"({"jsonrpc":"1.0","id":7,"method":"ping"})", 7, -32600, "Invalid request"},
        {R"({"jsonrpc":"2.0","id":8})", 8, -32600, "Invalid request"},
        {R"({"jsonrpc":"2.0","id":9,"method":"resources/list"})", 9, -32601, "Method not found: resources/list"},
        {R"({"jsonrpc":"2.0","id":10,"method":")" + std::string(100, 'm') + "\"}", 10, -32601,
         "Method not found: " + std::string(80, 'm') + "..."},
        {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"delete_transcripts"}})", 11, -32602,
         "Unknown tool: delete_transcripts"},
        {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{}})", 12, -32602, "Unknown tool: "},
        // Nesting too deep to copy or write back safely, as the id, in the params and bare.
        {R"({"jsonrpc":"2.0","method":"ping","id":)" + std::string(200000, '[') + std::string(200000, ']') + "}", nullptr,
         -32700, "Parse error"},
        {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"search_transcripts","arguments":{"query":)" +
             std::string(100000, '{') + "}",
         nullptr, -32700, "Parse error"},
        {std::string(1000000, '['), nullptr, -32700, "Parse error"},
        // Brackets inside strings are text, and moderate nesting is served.
        {R"({"jsonrpc":"2.0","id":[[[["x"]]]],"method":")" + std::string(600, '[') + "\"}", Json::parse(R"([[[["x"]]]])"),
         -32601, "Method not found: " + std::string(80, '[') + "..."},
    };
    for (const auto& error : errors) {
        // The deeply nested lines are far larger than a pipe holds, so write() returns only after
        // the server has taken most of the line. Reading one reply per line then shows that each
        // line caused exactly one error.
        server.write(error.line + "\n");
        const Json reply = server.reply();
        EXPECT_EQ(reply.at("id"), error.id) << error.line;
        EXPECT_EQ(reply.at("error").at("code"), error.code) << error.line;
        EXPECT_EQ(reply.at("error").at("message"), error.message) << error.line;
    }

    // A last request without a final line feed is still answered, then the process exits 0.
    server.write(R"({"jsonrpc":"2.0","id":99,"method":"ping"})");
    const auto [rest, status] = server.finish();
    // The exact text fixes the alphabetical key order and the single closing line feed, and shows
    // that nothing else was written after the input ended.
    EXPECT_EQ(rest, "{\"id\":99,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(status, 0);
}

TEST_F(McpServerProcessTest, NothingOutsideTheLibraryFoldersIsServed) {
    McpProcess server(errorLog);
    const std::string escapedTarget = (outside / "escaped.vellacord.json").string();
    // Most of these ids are computed the same way as valid ones, so they must be refused for what
    // they point to and not for their form. They cover the outside file, both links and two key
    // files. The raw path of a served transcript is there to show that a path is not accepted in
    // place of an id.
    const std::vector<std::string> attempts = {
        escapedTarget,
        TranscriptLibrary::id(escapedTarget),
        TranscriptLibrary::id((library / "linked.vellacord.json").string()),
        TranscriptLibrary::id((library / "linked-folder" / "escaped.vellacord.json").string()),
        TranscriptLibrary::id((library / "identifier-key.vellacord.json").string()),
        TranscriptLibrary::id((library / "consent-interview.key.json").string()),
        (library / "consent-interview.vellacord.json").string(),
        "../Outside/escaped.vellacord.json",
        "../../../../../../etc/passwd",
        "/etc/passwd",
    };
    int id = 1;
    for (const auto& attempt : attempts) {
        const Json reply = server.request(call(id++, "get_transcript", {{"id", attempt}}));
        EXPECT_EQ(reply.at("result").at("isError"), true) << attempt;
        // The same opening is expected for each attempt, so it does not tell whether the named
        // file exists.
        EXPECT_TRUE(toolText(reply).starts_with("No transcript with id \"")) << attempt << ": " << toolText(reply);
    }
    // The linked transcript holds "volunteers" too, but only the one inside the library is found.
    const std::string hits = toolText(server.request(call(id++, "search_transcripts", {{"query", "volunteers"}})));
    // The linked file is a copy of the field notes, so following a link would raise the count
    // above 2.
    EXPECT_TRUE(hits.starts_with("2 matches")) << hits;
    EXPECT_EQ(hits.find(TranscriptLibrary::id(escapedTarget)), std::string::npos);
    const std::string fieldNotes = TranscriptLibrary::id((library / "2024" / "field-notes.vellacord.json").string());
    EXPECT_NE(hits.find("[" + fieldNotes + "]"), std::string::npos) << hits;
    EXPECT_EQ(server.finish().second, 0);
}

TEST_F(McpServerProcessTest, OverlongLinesAndInvalidTextAreRefusedAndServingGoesOn) {
    McpProcess server(errorLog);
    // The limit is 8 * 1024 * 1024 = 8388608 bytes.
    const std::string tooLong = "Invalid request: the line is longer than 8388608 bytes";
    // A 10 MB line: one reply for all of it, then the next line is handled normally.
    std::string huge = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    // 10 * 1024 * 1024 = 10485760 characters, well above the limit. The next statement completes
    // the JSON, so length is the only reason to refuse the line.
    huge += std::string(10 * 1024 * 1024, 'x');
    huge += "\"}}\n";
    server.write(huge);
    const Json refused = server.reply();
    // The line does contain id 1, but an overlong line is refused without its id being read.
    EXPECT_EQ(refused.at("id"), nullptr);
    EXPECT_EQ(refused.at("error").at("code"), -32600);
    EXPECT_EQ(refused.at("error").at("message"), tooLong);
    // Receiving id 2 here proves that the remainder of the long line did not produce a second
    // error.
    EXPECT_EQ(server.request({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}}).at("id"), 2);

    // Invalid UTF-8 inside a string and as a bare byte.
    for (const std::string& line : {std::string("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"pi\xffng\"}"),
                                   std::string("\xc3\x28\n"), std::string("{\"jsonrpc\":\"2.0\",\"id\":\"\xed\xa0\x80\",\"method\":\"ping\"}")}) {
        // The second entry brings its own line feed, and the others get one here. The bytes are
        // invalid for different reasons: 0xFF never occurs in UTF-8, 0xC3 must be followed by a
        // continuation byte, and 0xED 0xA0 0x80 would encode a surrogate.
        server.write(line + (line.back() == '\n' ? "" : "\n"));
        const Json reply = server.reply();
        EXPECT_EQ(reply.at("error").at("code"), -32700);
        EXPECT_EQ(reply.at("id"), nullptr);
    }
    EXPECT_EQ(server.request({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "ping"}}).at("id"), 4);

    // An unterminated line that grows past the limit is answered once when the input ends.
    server.write(std::string(8388609, ' '));
    // The line sent is one byte over the limit. It holds only spaces, which would be passed over
    // without a reply if it were shorter, so the error shows that length counts even for a blank
    // line.
    const auto [rest, status] = server.finish();
    EXPECT_EQ(Json::parse(rest).at("error").at("message"), tooLong);
    // One line feed means one reply, however many reads the line was spread over.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1);
    EXPECT_EQ(status, 0);
}

// The same process answers before and after the change, so the setting has to be read again for a
// tool call and not just at startup.
TEST_F(McpServerProcessTest, TurningIdentifiersOnTakesEffectAtTheNextToolCall) {
    McpProcess server(errorLog);
    const std::string before = toolText(server.request(call(1, "get_transcript", {{"id", consentID()}})));
    EXPECT_EQ(before.find("anna.smith@example.org"), std::string::npos);
    EXPECT_EQ(before.find(keptNotice), std::string::npos);

    // The file is completely saved before the next request is sent, so no waiting is needed.
    writeConfig(true);
    const std::string after = toolText(server.request(call(2, "get_transcript", {{"id", consentID()}})));
    // The reply now shows the real title, and below it the name given to the speaker where a
    // letter stood before.
    EXPECT_TRUE(after.starts_with("Transcript: consent interview 2024 (id " + consentID() + ")\n")) << after;
    EXPECT_NE(after.find(keptNotice), std::string::npos);
    EXPECT_NE(after.find("Participant: Yes, I read the interview consent form. You can write to me at "
                         "anna.smith@example.org if anything changes."),
              std::string::npos)
        << after;
    EXPECT_EQ(server.finish().second, 0);
}

// The file names of the shared objects a running process has mapped.
std::set<std::string> mappedLibraries(pid_t pid) {
    // A set, because one library is usually mapped in several segments that all name the same
    // file. The process must still exist. If its maps cannot be opened the result is empty, so
    // callers should first check for a library they expect.
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    // Looking for ".so" only from the last slash onwards ignores directory names that contain it.
    // Version suffixes are kept, as in "libstdc++.so.6".
    for (std::string line; std::getline(maps, line);)
        if (const auto slash = line.rfind('/'); slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names.insert(line.substr(slash + 1));
    return names;
}

// An assistant starts the server anew for each conversation: it loads what the library needs and
// none of the window's libraries (speech engines, FFmpeg, the sound server, OCR, PDF, Qt), even
// after it has read, searched and de-identified transcripts.
TEST_F(McpServerProcessTest, ServerLoadsNoneOfTheWindowsLibraries) {
    McpProcess server(errorLog);
    const Json initialized = server.request(
        {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}});
    ASSERT_TRUE(initialized.contains("result")) << initialized.dump();
    // The tools are used before the maps are read, so a library loaded only on first use would
    // show up too.
    EXPECT_TRUE(toolText(server.request(call(2, "search_transcripts", {{"query", "volunteers"}}))).starts_with("2 matches"));
    const std::string text = toolText(server.request(call(3, "get_transcript", {{"id", consentID()}})));
    EXPECT_EQ(text.find("anna.smith@example.org"), std::string::npos) << text;

    // Must come before finish(), because the /proc entry is gone once the process has been reaped.
    const auto loaded = mappedLibraries(server.pid());
    // Comparing prefixes makes the check independent of the version: "libQt6Core.so" also matches
    // "libQt6Core.so.6".
    const auto has = [&loaded](std::string_view prefix) {
        return std::any_of(loaded.begin(), loaded.end(), [prefix](const std::string& name) { return name.starts_with(prefix); });
    };
    std::string listed;
    for (const auto& name : loaded) listed += name + " ";
    // The maps were read: the server's own libraries are there.
    ASSERT_TRUE(has("libstdc++.so") && has("libicuuc.so")) << listed;
    // Unwanted libraries are collected first, so a single failure names them all. The entry
    // "libpoppler" has no ".so", which lets it match the variants whose names continue
    // differently.
    std::string heavyLoaded;
    for (const char* heavy : {"libvellacord-window.so", "libQt6Core.so", "libQt6Gui.so", "libavcodec.so", "libavformat.so",
                              "libswresample.so", "libpulse.so", "libpocketsphinx.so", "libtesseract.so", "libpoppler",
                              "libheif.so", "libcurl.so", "libX11.so", "libfst.so"})
        if (has(heavy)) heavyLoaded += std::string(heavy) + " ";
    EXPECT_EQ(heavyLoaded, "") << "all loaded: " << listed;
    EXPECT_EQ(server.finish().second, 0);
}

} // namespace
} // namespace vellacord
