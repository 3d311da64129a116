/*
 * Checks the HTTP test server over real loopback connections, from plain files and ranges to
 * paging, injected faults, request records and shutdown. Each test starts its own server on its
 * own port, sets up content and faults, then compares what a client receives with what was set up.
 * Ordinary requests go through curl; raw sockets serve where exact bytes, pipelining or the moment
 * of closing matter. Timing tests wait for a reported server state or use lower bounds, so a slow
 * machine does not break them.
 */
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/Tests/HttpClients.hpp"

#include <chrono>
#include <curl/curl.h>
#include <dirent.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using testsupport::HttpFault;
using testsupport::HttpHeaders;
using testsupport::HttpResource;
using testsupport::HttpTestServer;
using testsupport::tests::CurlClient;
using testsupport::tests::CurlOptions;
using testsupport::tests::fetch;
using testsupport::tests::RawConnection;

namespace {

// A missing header reads as "<absent>", so one string comparison covers both a wrong value and no
// header, and the failure message shows which it was.
std::string header(const testsupport::tests::CurlResult& result, std::string_view name) {
    return testsupport::findHeader(result.headers, name).value_or("<absent>");
}

CurlOptions withHeaders(HttpHeaders headers, std::string method = "GET") {
    CurlOptions options;
    options.headers = std::move(headers);
    options.method = std::move(method);
    return options;
}

// Linux lists one entry per thread of the process here; names starting with a dot are the folder's
// own "." and "..". The result is 0 when the folder cannot be opened.
std::size_t threadCount() {
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(tasks);
    }
    return count;
}

const std::string kDigits = "0123456789";

/// Polls `condition` until it holds; the bound only guards against a hang.
template <typename Condition>
bool eventually(Condition condition) {
    // The steady clock keeps the limit independent of changes to the system time. The condition is
    // tested first, so one that already holds returns without a sleep.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Files, validators, HEAD, 404

TEST(HttpTestServer, ServesMemoryFilesWithValidatorsOnGetAndHead) {
    HttpTestServer server;
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()));
    // The space in the name has to be encoded in the URL and decoded again by the server to find
    // this entry.
    server.setFile("/repo/resolve/main/config file.json", "{\"a\":1}", "application/json");

    const auto get = fetch(server.url("/repo/resolve/main/config file.json"));
    EXPECT_EQ(server.url("/repo/resolve/main/config file.json"),
              server.baseUrl() + "/repo/resolve/main/config%20file.json");
    ASSERT_EQ(get.code, CURLE_OK);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "{\"a\":1}");
    EXPECT_EQ(header(get, "Content-Type"), "application/json");
    // The body {"a":1} is seven bytes long.
    EXPECT_EQ(header(get, "Content-Length"), "7");
    EXPECT_EQ(header(get, "Accept-Ranges"), "bytes");
    const std::string etag = header(get, "ETag");
    // An ETag's quotes are part of its value, and clients send them back in If-Range.
    EXPECT_EQ(etag.front(), '"');
    EXPECT_EQ(etag.back(), '"');
    // An HTTP date has a fixed width: "Sun, 06 Nov 1994 08:49:37 GMT" is 29 characters.
    EXPECT_EQ(header(get, "Last-Modified").size(), 29u) << header(get, "Last-Modified");

    // HEAD has to describe the same file as GET, with the length 7 and the same ETag, but without
    // the body.
    const auto head = fetch(server.url("/repo/resolve/main/config file.json"), withHeaders({}, "HEAD"));
    ASSERT_EQ(head.code, CURLE_OK);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(header(head, "Content-Length"), "7");
    EXPECT_EQ(header(head, "ETag"), etag);

    // New content, new ETag; the old path stays served until removed.
    server.setFile("/repo/resolve/main/config file.json", "{\"a\":2}", "application/json");
    // Both versions are seven bytes long, so an ETag built from the length alone would fail here.
    EXPECT_NE(header(fetch(server.url("/repo/resolve/main/config file.json")), "ETag"), etag);
    server.removeFile("/repo/resolve/main/config file.json");
    const auto missing = fetch(server.url("/repo/resolve/main/config file.json"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(fetch(server.url("/nothing/here")).status, 404);
    // A path without a leading slash is refused at the call itself, before a request could miss
    // it.
    EXPECT_THROW(server.setFile("relative/path", "x"), std::invalid_argument);
}

// A resource can carry its own status and modification time, and both have to reach the client
// unchanged.
TEST(HttpTestServer, ResourceStatusAndLastModifiedAreServedAsGiven) {
    HttpTestServer server;
    HttpResource refused;
    refused.body = "{\"error\":\"Repository not found\"}";
    refused.contentType = "application/json";
    refused.status = 401;
    server.setFile("/api/models/private/tree/main", refused);
    HttpResource dated;
    dated.body = kDigits;
    dated.lastModified = std::chrono::system_clock::from_time_t(784111777);  // 1994-11-06 08:49:37
    server.setFile("/dated", dated);

    // The request asks for two bytes, yet the full error body is expected: a range does not apply
    // to a resource with status 401.
    const auto answer = fetch(server.url("/api/models/private/tree/main"), withHeaders({{"Range", "bytes=0-1"}}));
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body, refused.body);
    EXPECT_EQ(header(fetch(server.url("/dated")), "Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

// ---------------------------------------------------------------------------------------------
// Ranges and If-Range

TEST(HttpTestServer, AnswersByteRanges) {
    // A Content-Range of "<absent>" means the answer must not have that header at all.
    struct Case {
        std::string range;
        long status;
        std::string body;
        std::string contentRange;
    };
    // Both ends of a range are inclusive, so 2-5 is four bytes. A suffix counts from the end: -3
    // of ten bytes starts at 10 - 3 = 7. An end past the file is cut to 9, and a suffix longer
    // than the file gives the whole file, still as 206. A start at 10 or later, or a suffix of
    // zero, selects nothing and gives 416 with the file's size.
    const std::vector<Case> cases{
        {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=-20", 206, kDigits, "bytes 0-9/10"},
        {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {"bytes=9-9", 206, "9", "bytes 9-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=10-20", 416, "", "bytes */10"},
        {"bytes=-0", 416, "", "bytes */10"},
        {"bytes=5-2", 200, kDigits, "<absent>"},     // invalid: ignored
        {"bytes=0-1,4-5", 200, kDigits, "<absent>"}, // several ranges: whole file
        {"items=0-1", 200, kDigits, "<absent>"},
    };
    HttpTestServer server;
    server.setFile("/digits", kDigits);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto answer = fetch(server.url("/digits"), withHeaders({{"Range", c.range}}));
        ASSERT_EQ(answer.code, CURLE_OK);
        EXPECT_EQ(answer.status, c.status);
        // The text of a 416 answer is left open; the empty body in those rows is not compared.
        if (c.status != 416) {
            EXPECT_EQ(answer.body, c.body);
        }
        EXPECT_EQ(header(answer, "Content-Range"), c.contentRange);
        // A partial answer announces the length of the part, 4 for bytes=2-5, not the 10 of the
        // file.
        if (c.status == 206) {
            EXPECT_EQ(header(answer, "Content-Length"), std::to_string(c.body.size()));
        }
    }

    server.setFile("/empty", "");
    // In an empty file even offset 0 lies past the end, so an open range from the start cannot be
    // met.
    EXPECT_EQ(fetch(server.url("/empty"), withHeaders({{"Range", "bytes=0-"}})).status, 416);
    // HEAD takes part in range handling too: from offset 4, 10 - 4 = 6 bytes would follow.
    const auto head = fetch(server.url("/digits"), withHeaders({{"Range", "bytes=4-"}}, "HEAD"));
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(header(head, "Content-Length"), "6");
}

// If-Range lets a client resume a download only if the file is still the one it started: a match
// gives the rest, a mismatch the whole file.
TEST(HttpTestServer, IfRangeServesTheRangeOnlyWhenTheValidatorStillMatches) {
    HttpTestServer server;
    HttpResource file;
    file.body = kDigits;
    // This is the same instant as the date text below, so the date row can match to the second.
    file.lastModified = std::chrono::system_clock::from_time_t(784111777);
    server.setFile("/file", file);
    const std::string etag = header(fetch(server.url("/file")), "ETag");
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";

    struct Case {
        std::string ifRange;
        long status;
    };
    // A date has to be equal, not merely later: one second more already gives the whole file. Text
    // that is neither an ETag nor a date counts as a mismatch, not as a bad request.
    const std::vector<Case> cases{
        {etag, 206},
        {"\"something-else\"", 200},
        {"W/" + etag, 200},  // weak validators never match for ranges
        {date, 206},
        {"Sun, 06 Nov 1994 08:49:38 GMT", 200},
        {"not a date", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ifRange);
        const auto answer = fetch(server.url("/file"), withHeaders({{"Range", "bytes=3-"}, {"If-Range", c.ifRange}}));
        EXPECT_EQ(answer.status, c.status);
        // From offset 3 the ten digits leave "3456789"; in the other rows the range is dropped and
        // the full body comes.
        EXPECT_EQ(answer.body, c.status == 206 ? "3456789" : kDigits);
    }

    // After the file changes on the server, a resume with the old ETag gets the whole new file.
    server.setFile("/file", "abcdefghij");
    // The new content is ten bytes long as well, so the size gives no hint of the change and the
    // ETag has to reveal it.
    const auto resumed = fetch(server.url("/file"), withHeaders({{"Range", "bytes=3-"}, {"If-Range", etag}}));
    EXPECT_EQ(resumed.status, 200);
    EXPECT_EQ(resumed.body, "abcdefghij");
}

// ---------------------------------------------------------------------------------------------
// Folders on disk

TEST(HttpTestServer, ServesAFolderAndNothingOutsideIt) {
    // The secret file lies beside the served folder, one ".." away, so an escape from the folder
    // would find real content.
    testsupport::TemporaryDirectory root;
    root.write("served/model.onnx", "weights");
    root.write("served/sub/vocab.txt", "a\nb\n");
    root.write("secret.txt", "do not serve");
    HttpTestServer server;
    server.serveDirectory(root / "served", "/files");

    const auto model = fetch(server.url("/files/model.onnx"));
    EXPECT_EQ(model.status, 200);
    EXPECT_EQ(model.body, "weights");
    EXPECT_NE(header(model, "ETag"), "<absent>");
    EXPECT_NE(header(model, "Last-Modified"), "<absent>");
    // "a\nb\n" is four bytes, and from offset 2 the second line remains. Ranges thus work for
    // files on disk and in subfolders.
    EXPECT_EQ(fetch(server.url("/files/sub/vocab.txt"), withHeaders({{"Range", "bytes=2-"}})).body, "b\n");
    EXPECT_EQ(fetch(server.url("/files/sub")).status, 404);  // folders are not listed
    EXPECT_EQ(fetch(server.url("/files/missing")).status, 404);

    // A changed file on disk gets a new ETag, so an If-Range resume restarts from the start.
    const std::string before = header(model, "ETag");
    // The rewrite changes both content and size, from 7 to 12 bytes.
    root.write("served/model.onnx", "new weights!");
    const auto changed = fetch(server.url("/files/model.onnx"), withHeaders({{"Range", "bytes=4-"}, {"If-Range", before}}));
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "new weights!");

    // curl would normalise dot segments away, so these go over a raw socket.
    for (const std::string target : {"/files/../secret.txt", "/files/%2e%2e/secret.txt", "/files/sub/%2E%2E/../secret.txt",
                                     "/files//model.onnx"}) {
        SCOPED_TRACE(target);
        // The targets try a plain "..", an encoded one in lower and upper case, a climb out of a
        // subfolder and a doubled slash. Each has to end in a plain 404.
        RawConnection connection(server.port());
        // Asking for the close lets readAll finish at the end of the stream instead of waiting for
        // its time-out.
        connection.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string response = connection.readAll();
        EXPECT_EQ(response.rfind("HTTP/1.1 404", 0), 0u) << response;
        // The status alone would not show a leak in the body, so the secret's text is searched for
        // as well.
        EXPECT_EQ(response.find("do not serve"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------------
// Connections

TEST(HttpTestServer, KeepsConnectionsAliveUntilAskedToClose) {
    // Connection reuse is judged from both sides: by the server's own count and by what happens on
    // a raw socket.
    HttpTestServer server;
    server.setFile("/a", "A");
    CurlClient client;
    // One client makes all three requests so that curl can reuse its connection. The free fetch
    // function would open a new one each time.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.fetch(server.url("/a")).body, "A");
    EXPECT_EQ(server.connectionCount(), 1u);
    // Connections are numbered from 1, so all three records have to name the first one.
    for (const auto& request : server.requestsFor("/a")) EXPECT_EQ(request.connection, 1u);

    // Over one raw connection: two requests answered, then "Connection: close" ends it.
    RawConnection raw(server.port());
    raw.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    // Finding the body right after the blank line shows that nothing stands between head and
    // content.
    EXPECT_NE(raw.readResponse().find("\r\n\r\nA"), std::string::npos);
    // A short wait is enough here: false means that no close arrived within 100 ms after the first
    // answer.
    EXPECT_FALSE(raw.closedByPeer(100));
    raw.send("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The second answer on the same socket has to announce the close before the close happens.
    const std::string last = raw.readResponse();
    EXPECT_NE(last.find("Connection: close\r\n"), std::string::npos) << last;
    EXPECT_TRUE(raw.closedByPeer());

    // HTTP/1.0 closes unless keep-alive is asked for.
    RawConnection old(server.port());
    // The request has no Host header, which HTTP/1.0 does not require. The answer still carries an
    // HTTP/1.1 status line.
    old.send("GET /a HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.readAll().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST(HttpTestServer, AnswersPipelinedRequestsInOrderAndRefusesBadOnes) {
    HttpTestServer server;
    server.setFile("/a", "A");
    server.setFile("/b", "BB");
    RawConnection raw(server.port());
    // Three requests go out in one write before an answer is read. The reader keeps surplus bytes
    // in its buffer, so each call below takes the next answer in order.
    raw.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nHEAD /b HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(raw.readResponse().find("\r\n\r\nA"), std::string::npos);
    // Passing true tells the reader that no body follows. Without it, it would take two bytes of
    // the next answer as the body.
    const std::string head = raw.readResponse(true);
    EXPECT_NE(head.find("Content-Length: 2\r\n"), std::string::npos);
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
    EXPECT_NE(raw.readResponse().find("\r\n\r\nBB"), std::string::npos);

    struct Case {
        std::string request;
        std::string statusLine;
    };
    // Each row breaks one thing. An unreadable request line, version, escape, header or length
    // gives 400, a method that is not served 405, a body announced as too large 413, a chunked
    // body 501 and a header of 70 KiB 431.
    const std::vector<Case> cases{
        {"NONSENSE\r\n\r\n", "HTTP/1.1 400"},
        {"GET /a HTTP/2.0\r\n\r\n", "HTTP/1.1 400"},
        {"GET /a%zz HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"GET /a HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400"},
        {"POST /a HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", "HTTP/1.1 405"},
        {"GET /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400"},
        {"GET /a HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413"},
        {"GET /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501"},
        {"GET /a HTTP/1.1\r\nX-Big: " + std::string(70 * 1024, 'x') + "\r\n\r\n", "HTTP/1.1 431"},
    };
    for (const auto& c : cases) {
        // Cutting the text to 40 characters keeps the 70 KiB header out of the failure messages.
        SCOPED_TRACE(c.request.substr(0, 40));
        // Every case gets a new connection, so bytes left over from one bad request cannot affect
        // the next.
        RawConnection connection(server.port());
        connection.send(c.request);
        // Apart from the POST, these requests do not ask for a close, so readAll ends promptly
        // only when the server closes after refusing.
        const std::string response = connection.readAll();
        // rfind with position 0 looks at the start alone, so this is a test for a prefix.
        EXPECT_EQ(response.rfind(c.statusLine, 0), 0u) << response.substr(0, 200);
    }
}

// Reads the kernel's socket table instead of trying other addresses, so the test does not depend
// on the machine's network interfaces.
TEST(HttpTestServer, ListensOnLoopbackOnly) {
    HttpTestServer server;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char expected[32];
    std::snprintf(expected, sizeof expected, "0100007F:%04X", server.port());
    bool found = false;
    // State 0A means listening. It has to be on the same line as the address, since accepted
    // connections show the same address and port in another state.
    while (std::getline(table, line))
        if (line.find(expected) != std::string::npos && line.find(" 0A ") != std::string::npos) found = true;
    EXPECT_TRUE(found) << "no listening socket at " << expected;
}

// ---------------------------------------------------------------------------------------------
// Paged listings and custom headers

TEST(HttpTestServer, PagesAJsonListingThroughLinkHeaders) {
    // Five items at two per page make pages of 2, 2 and 1. The test follows the links as a client
    // would, without building a cursor itself.
    HttpTestServer server;
    std::vector<std::string> items;
    for (int i = 0; i < 5; ++i) items.push_back(R"({"type":"file","path":"f)" + std::to_string(i) + R"(.bin","size":)" +
                                                 std::to_string(i) + "}");
    server.setPagedJsonListing("/api/models/org/repo/tree/main", items, 2);

    std::vector<std::string> paths;
    // These extra parameters have to survive in each next link; the recorded requests are checked
    // for one of them below.
    std::string next = server.url("/api/models/org/repo/tree/main") + "?recursive=true&expand=false";
    int pages = 0;
    // The limit of ten ends the loop if the server kept sending next links.
    while (!next.empty() && pages < 10) {
        const auto page = fetch(next);
        ASSERT_EQ(page.status, 200) << next;
        EXPECT_EQ(header(page, "Content-Type"), "application/json");
        for (const auto& item : nlohmann::json::parse(page.body)) paths.push_back(item.at("path"));
        ++pages;
        // Cleared before the header is read, so a page without a Link header ends the loop.
        next.clear();
        const std::string link = header(page, "Link");
        if (link != "<absent>") {
            ASSERT_EQ(link.front(), '<');
            const auto close = link.find(">; rel=\"next\"");
            ASSERT_NE(close, std::string::npos) << link;
            // The header has the form <URL>; rel="next". With the closing bracket at index 4,
            // substr(1, 3) is the text between the brackets.
            next = link.substr(1, close - 1);
        }
    }
    EXPECT_EQ(pages, 3);
    // The order matters too: pages may neither overlap, skip an item nor swap two.
    EXPECT_EQ(paths, (std::vector<std::string>{"f0.bin", "f1.bin", "f2.bin", "f3.bin", "f4.bin"}));
    const auto requests = server.requestsFor("/api/models/org/repo/tree/main");
    ASSERT_EQ(requests.size(), 3u);
    // The first request carries no cursor; the cursors come from the server's links.
    EXPECT_FALSE(requests[0].queryValue("cursor"));
    for (const auto& request : requests) EXPECT_EQ(request.queryValue("recursive"), "true");
    // Different cursors show that each link moves forward instead of pointing back to the same
    // page.
    EXPECT_NE(requests[1].queryValue("cursor"), requests[2].queryValue("cursor"));

    // An unknown cursor has to fail. Starting again at the first page would hide a client's
    // mistake and could make it loop.
    const auto badCursor = fetch(server.url("/api/models/org/repo/tree/main") + "?cursor=bogus");
    EXPECT_EQ(badCursor.status, 400);
    server.setPagedJsonListing("/empty", {}, 3);
    // An empty listing is still one valid page, an empty array without a link to follow.
    const auto empty = fetch(server.url("/empty"));
    EXPECT_EQ(empty.body, "[]");
    EXPECT_EQ(header(empty, "Link"), "<absent>");
}

TEST(HttpTestServer, AddsCustomHeadersToEveryAnswerForAPath) {
    HttpTestServer server;
    server.setFile("/repo/resolve/main/model.bin", kDigits);
    // Three headers are additions, while ETag replaces the one the server would make for the
    // content.
    server.setHeaders("/repo/resolve/main/model.bin", {{"X-Repo-Commit", "0123abcd"},
                                                       {"X-Linked-Size", "1048576"},
                                                       {"X-Linked-Etag", "\"sha256-of-blob\""},
                                                       {"ETag", "\"custom\""}});
    const auto head = fetch(server.url("/repo/resolve/main/model.bin"), withHeaders({}, "HEAD"));
    EXPECT_EQ(header(head, "X-Repo-Commit"), "0123abcd");
    EXPECT_EQ(header(head, "X-Linked-Size"), "1048576");
    EXPECT_EQ(header(head, "X-Linked-Etag"), "\"sha256-of-blob\"");
    EXPECT_EQ(header(head, "ETag"), "\"custom\"");
    // The replaced ETag is the one If-Range is judged by.
    EXPECT_EQ(fetch(server.url("/repo/resolve/main/model.bin"),
                    withHeaders({{"Range", "bytes=8-"}, {"If-Range", "\"custom\""}}))
                  .body,
              "89");
    server.addFault("/repo/resolve/main/model.bin", HttpFault::changingEtag().times(1));
    // The fault works on the replaced ETag and puts its counter inside the quotes: "custom"
    // becomes "custom-v1".
    EXPECT_EQ(header(fetch(server.url("/repo/resolve/main/model.bin")), "ETag"), "\"custom-v1\"");

    // Headers for a path without content: the hub's redirect answer to a HEAD.
    server.addFault("/repo/resolve/main/big.bin", HttpFault::redirect(302, "https://cdn.example/blob"));
    server.setHeaders("/repo/resolve/main/big.bin", {{"X-Repo-Commit", "0123abcd"}, {"X-Linked-Size", "99"}});
    // fetch does not follow redirects by default, so the 302 itself is examined and its target is
    // not contacted.
    const auto redirect = fetch(server.url("/repo/resolve/main/big.bin"), withHeaders({}, "HEAD"));
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(header(redirect, "Location"), "https://cdn.example/blob");
    EXPECT_EQ(header(redirect, "X-Linked-Size"), "99");
}

// ---------------------------------------------------------------------------------------------
// Faults

TEST(HttpTestServer, ErrorStatusFaultClearsAfterItsCount) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    // The arguments arrive as the status, the Retry-After value and the body, as the checks below
    // show; times(2) limits the fault to two answers.
    server.addFault("/file", HttpFault::errorStatus(503, "7", "busy").times(2));
    server.addFault("/other", HttpFault::errorStatus(429));

    for (int i = 0; i < 2; ++i) {
        const auto refused = fetch(server.url("/file"));
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(header(refused, "Retry-After"), "7");
        EXPECT_EQ(refused.body, "busy");
    }
    // The third request finds the fault used up and gets the file.
    EXPECT_EQ(fetch(server.url("/file")).status, 200);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(server.url("/other")).status, 429);  // no count: every time
    server.clearFaults();
    // Nothing was stored under this path, so without its fault it is an unknown path.
    EXPECT_EQ(fetch(server.url("/other")).status, 404);
}

// Faults queue up in the order they were added: each answers once, then the next takes over, and
// after the last the file is served normally.
TEST(HttpTestServer, FaultsForOnePathRunInSequence) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    server.addFault("/file", HttpFault::errorStatus(500).times(1));
    server.addFault("/file", HttpFault::shortBody(3).times(1));
    server.addFault("/file", HttpFault::htmlErrorPage().times(1));

    EXPECT_EQ(fetch(server.url("/file")).status, 500);
    const auto cut = fetch(server.url("/file"));
    // The status is still 200 here; curl reports the cut because fewer bytes came than
    // Content-Length promised.
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
    const auto html = fetch(server.url("/file"));
    // An error page with status 200 looks like success, so a client has to notice it by type or
    // content.
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(header(html, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(html.body.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(fetch(server.url("/file")).body, kDigits);
    const auto statuses = server.requestsFor("/file");
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[0].status, 500);
    // The record holds the status that was sent, so the shortened answer counts as 200 although
    // its body was cut.
    EXPECT_EQ(statuses[1].status, 200);

    // A fault for one method leaves the other alone and is not used up by it.
    server.addFault("/file", HttpFault::errorStatus(502).forMethod("GET").times(1));
    // HEAD goes first on purpose: had it used up the single count, the GET after it would not get
    // the 502.
    EXPECT_EQ(fetch(server.url("/file"), withHeaders({}, "HEAD")).status, 200);
    EXPECT_EQ(fetch(server.url("/file")).status, 502);
    EXPECT_EQ(fetch(server.url("/file")).status, 200);
}

TEST(HttpTestServer, ShortBodyAnnouncesTheFullLengthThenCloses) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    server.addFault("/file", HttpFault::shortBody(4));
    const auto cut = fetch(server.url("/file"));
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
    // The promised length stays 10 although four bytes are sent, which lets the client detect the
    // cut.
    EXPECT_EQ(header(cut, "Content-Length"), "10");
    EXPECT_EQ(cut.body, "0123");

    // Within a range the short count applies to the range's bytes.
    const auto ranged = fetch(server.url("/file"), withHeaders({{"Range", "bytes=5-"}}));
    EXPECT_EQ(ranged.code, CURLE_PARTIAL_FILE);
    // The range from 5 is "56789", and the first four bytes of it are "5678".
    EXPECT_EQ(ranged.body, "5678");
}

TEST(HttpTestServer, StallHoldsTheConnectionUntilTheClientGivesUp) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    // Without a hold limit the server keeps the connection open, so the client has to be the one
    // that ends it.
    server.addFault("/file", HttpFault::stallAfter(3));
    CurlOptions options;
    options.lowSpeedSeconds = 1;  // the client's stall watchdog
    // Three bytes stay far below curl's limit of 1000 bytes per second, so it gives up after about
    // a second, well before the overall limit of 30 seconds.
    const auto stalled = fetch(server.url("/file"), options);
    EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
    // Bytes sent before the stall have to reach the client; they must not wait in a buffer on the
    // server.
    EXPECT_EQ(stalled.body, "012");
    // The server notices the client left and frees the connection.
    EXPECT_TRUE(eventually([&] { return server.stalledConnectionCount() == 0; }))
        << server.stalledConnectionCount() << " connections still stalled";
}

TEST(HttpTestServer, ReleasedStallSendsTheRestAndAHoldLimitCloses) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    server.addFault("/file", HttpFault::stallAfter(6).times(1));
    // The fetch blocks until the stall is released, so it runs on its own thread. The future is
    // declared after the server and waits in its destructor, so the server outlives the fetch even
    // if an assertion returns early.
    auto pending = std::async(std::launch::async, [&] { return fetch(server.url("/file")); });
    // Waiting here makes sure that the release below meets a connection that is already stalled.
    ASSERT_TRUE(server.waitForStalledConnections(1, 30s));
    // Still unfinished after 50 ms: the client is being held and has not received a shortened
    // answer.
    EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
    server.releaseStalls();
    const auto released = pending.get();
    EXPECT_EQ(released.code, CURLE_OK);
    // After the release the remaining four digits follow on the same connection, so the client
    // sees a normal download.
    EXPECT_EQ(released.body, kDigits);

    // With a hold limit of 100 ms the server ends the stall itself by closing, and the client sees
    // a cut after two bytes.
    server.addFault("/file", HttpFault::stallAfter(2, 100ms).times(1));
    const auto closed = fetch(server.url("/file"));
    EXPECT_EQ(closed.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(closed.body, "01");
    EXPECT_EQ(fetch(server.url("/file")).body, kDigits);
}

TEST(HttpTestServer, ChangingEtagGivesEveryRequestANewValidator) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    // The count of three covers the first fetch and the two in the loop, so the request after them
    // sees the normal ETag.
    server.addFault("/file", HttpFault::changingEtag().times(3));
    std::set<std::string> seen;
    std::string previous = header(fetch(server.url("/file")), "ETag");
    seen.insert(previous);
    for (int i = 0; i < 2; ++i) {
        // A resume judged by the ETag of the previous answer finds the file changed.
        const auto answer = fetch(server.url("/file"), withHeaders({{"Range", "bytes=4-"}, {"If-Range", previous}}));
        // A 206 here would mean that the old ETag still matched, and a client would join parts of
        // two versions.
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, kDigits);
        previous = header(answer, "ETag");
        seen.insert(previous);
    }
    // A set drops duplicates, so three entries mean three different ETags.
    EXPECT_EQ(seen.size(), 3u);
    // Once the fault is used up the ETag is stable again.
    const std::string settled = header(fetch(server.url("/file")), "ETag");
    // The stable ETag must differ from the three temporary ones, or a resume with one of those
    // could match by chance.
    EXPECT_EQ(seen.count(settled), 0u);
    const auto resumed = fetch(server.url("/file"), withHeaders({{"Range", "bytes=4-"}, {"If-Range", settled}}));
    EXPECT_EQ(resumed.status, 206);
    EXPECT_EQ(resumed.body, "456789");
}

TEST(HttpTestServer, IgnoringRangeAnswersTheWholeBodyOnce) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    server.addFault("/file", HttpFault::ignoringRange().times(1));
    const auto ignored = fetch(server.url("/file"), withHeaders({{"Range", "bytes=4-"}}));
    // A server may ignore Range and answer 200. A client that appends this body to its partial
    // file would damage it, so it has to look at the status.
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.body, kDigits);
    EXPECT_EQ(header(ignored, "Content-Range"), "<absent>");
    // The same request again gets the range, since the single count is used up.
    const auto honoured = fetch(server.url("/file"), withHeaders({{"Range", "bytes=4-"}}));
    EXPECT_EQ(honoured.status, 206);
    EXPECT_EQ(honoured.body, "456789");
}

TEST(HttpTestServer, RedirectsToAnotherServerOrPath) {
    HttpTestServer server;
    // A second server has its own port, so the redirect leads to a different origin, as with a
    // separate download host.
    HttpTestServer cdn;
    cdn.setFile("/blobs/abc", "blob bytes");
    server.setFile("/moved-here", "here");
    for (const int code : {301, 302, 307}) {
        SCOPED_TRACE(code);
        server.addFault("/file", HttpFault::redirect(code, cdn.url("/blobs/abc")).times(1));
        // Without following, curl returns the redirect itself, so its status and Location can be
        // compared.
        const auto raw = fetch(server.url("/file"));
        EXPECT_EQ(raw.status, code);
        EXPECT_EQ(header(raw, "Location"), cdn.url("/blobs/abc"));
    }
    server.addFault("/file", HttpFault::redirect(302, cdn.url("/blobs/abc")).times(1));
    CurlOptions follow;
    follow.followRedirects = true;
    const auto followed = fetch(server.url("/file"), follow);
    // After a followed redirect the status is that of the last answer, not the 302.
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "blob bytes");
    // The three redirects that were not followed never reached the second server, so one request
    // is recorded there.
    EXPECT_EQ(cdn.requestCount("/blobs/abc"), 1u);

    // This Location is just a path, which curl resolves against the address of the server that
    // sent it.
    server.addFault("/old", HttpFault::redirect(301, "/moved-here"));
    EXPECT_EQ(fetch(server.url("/old"), follow).body, "here");
}

TEST(HttpTestServer, DelayHoldsBackTheHeaders) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    // Far longer than the impatient client waits, however slowly it is scheduled.
    server.addFault("/file", HttpFault::delayBeforeHeaders(30s).times(1));
    // withDelay combines a delay with another fault, here a late 503.
    server.addFault("/file", HttpFault::errorStatus(503).withDelay(400ms).times(1));
    CurlOptions impatient;
    impatient.timeoutMs = 100;
    // The abandoned request uses up the first fault, so the next fetch meets the 503 and not the
    // 30-second delay.
    EXPECT_EQ(fetch(server.url("/file"), impatient).code, CURLE_OPERATION_TIMEDOUT);

    const auto start = std::chrono::steady_clock::now();
    const auto delayed = fetch(server.url("/file"));
    // Only a lower bound is checked: a busy machine may take longer, but the answer must not come
    // early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    EXPECT_EQ(delayed.status, 503);
    EXPECT_EQ(fetch(server.url("/file")).status, 200);
}

// ---------------------------------------------------------------------------------------------
// Recording and shutdown

TEST(HttpTestServer, RecordsEveryRequestFromManyThreads) {
    HttpTestServer server;
    server.setFile("/file", kDigits);
    // Taken before the request so that the recorded time can be bounded from both sides.
    const auto before = std::chrono::system_clock::now();
    const auto single =
        fetch(server.url("/file") + "?name=a%20b&x=1+2&flag", withHeaders({{"Authorization", "Bearer token"}}));
    ASSERT_EQ(single.status, 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/file");
    // The target keeps the text exactly as sent, while path has the query removed and queryValue
    // decodes it.
    EXPECT_EQ(request.target, "/file?name=a%20b&x=1+2&flag");
    // Both %20 and "+" stand for a space in a query, so "1+2" below reads as "1 2".
    EXPECT_EQ(request.queryValue("name"), "a b");
    EXPECT_EQ(request.queryValue("x"), "1 2");
    // A name without "=" is present with an empty value, unlike an absent name, which gives no
    // value.
    EXPECT_EQ(request.queryValue("flag"), "");
    EXPECT_FALSE(request.queryValue("absent"));
    // Header names compare without regard to case, so the lower-case name finds "Authorization".
    EXPECT_EQ(request.header("authorization"), "Bearer token");
    EXPECT_EQ(request.status, 200);
    EXPECT_GE(request.time, before);
    EXPECT_LE(request.time, std::chrono::system_clock::now());
    // Drops the first request so that the counts below start from zero.
    server.clearRequests();

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // A curl handle must not be used by two threads at once, so each thread has its own
            // client.
            CurlClient client;
            for (int i = 0; i < 15; ++i) client.fetch(server.url(t % 2 ? "/file" : "/missing"));
        });
    for (auto& thread : threads) thread.join();
    // Eight threads send 15 requests each, 120 in all. The four odd ones ask for the file and the
    // four even ones for the missing path, 60 each.
    EXPECT_EQ(server.requests().size(), 120u);
    EXPECT_EQ(server.requestCount("/file"), 60u);
    EXPECT_TRUE(server.waitForRequests("/missing", 60, 30s));
    for (const auto& r : server.requestsFor("/missing")) EXPECT_EQ(r.status, 404);
}

// Destroying the server has to end connections in three different waits: in the middle of a body,
// before the headers and before a request has come.
TEST(HttpTestServer, ShutsDownWithStalledDelayedAndIdleConnectionsOpen) {
    // Counted before the server exists, so the comparison at the end shows whether its threads are
    // gone.
    const std::size_t threadsBefore = threadCount();
    // Declared outside the block so that the client ends outlive the server and can see it close
    // them.
    std::unique_ptr<RawConnection> stalled, delayed, idle;
    {
        auto server = std::make_unique<HttpTestServer>();
        // One MiB leaves nearly the whole body unsent when the stall sets in after 100 bytes.
        server->setFile("/file", std::string(1 << 20, 'x'));
        server->setFile("/small", "s");
        server->addFault("/file", HttpFault::stallAfter(100, std::chrono::minutes(10)));
        server->addFault("/small", HttpFault::delayBeforeHeaders(std::chrono::minutes(10)));
        stalled = std::make_unique<RawConnection>(server->port());
        stalled->send("GET /file HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(server->waitForStalledConnections(1, 30s));
        delayed = std::make_unique<RawConnection>(server->port());
        delayed->send("GET /small HTTP/1.1\r\nHost: x\r\n\r\n");
        // This connection sends nothing, so the server has no request to answer on it.
        idle = std::make_unique<RawConnection>(server->port());
        ASSERT_TRUE(server->waitForRequests("/file", 1, 30s));
        // connect can return before the server has accepted the connection, so the count is polled
        // first and then checked exactly.
        EXPECT_TRUE(eventually([&] { return server->openConnectionCount() >= 3; }));
        EXPECT_EQ(server->openConnectionCount(), 3u);
        EXPECT_GT(threadCount(), threadsBefore);

        // Destruction runs on a second thread so that this one can time it. The faults would hold
        // for ten minutes, far beyond the ten seconds allowed, so waiting them out would fail.
        auto destroyed = std::async(std::launch::async, [&] { server.reset(); });
        ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready) << "the server hung on shutdown";
    }
    // closedByPeer discards the bytes sent before the stall and then looks for the end of the
    // stream.
    EXPECT_TRUE(stalled->closedByPeer());
    EXPECT_TRUE(delayed->closedByPeer());
    EXPECT_TRUE(idle->closedByPeer());
    // A joined thread can linger in /proc/self/task for a moment while the kernel reaps it.
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before the server";
}
