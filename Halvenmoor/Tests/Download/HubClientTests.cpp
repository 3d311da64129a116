/*
 * Checks how a repository tree is listed: walking folders page by page, finding the next page in
 * Link headers, stopping at limits, sorting failures into kinds and deciding which requests carry
 * the token. The tests that need a server build a FakeHub first, since its constructor points the
 * registry at the loopback server and clears tokens and offline mode; they then script answers
 * under listingPath(), list through listAll or listTree, and compare both the returned files and
 * the recorded requests. The others hand built responses, strings or environment variables
 * straight to the static helpers of HFTreeLister. Registry, offline mode and environment are
 * shared state, so these tests must not run side by side in one process.
 */
#include "Halvenmoor/Download/HFTreeLister.hpp"

#include <gtest/gtest.h>

#include "FakeHub.hpp"
#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"

namespace halvenmoor {
namespace {

using testing::FakeHub;
using testsupport::HttpFault;
using namespace std::chrono_literals;

// Both the FakeHub and listAll use this name, and listAll's "main" equals FakeHub's default
// revision; if either differed, the client would ask for paths the server has no answers for.
constexpr const char* repoId = "Dravenholt/tiny-coreml";

// The filter is asked with a path and whether it is a directory, and the default accepts
// everything. No limits are passed here, so listTree's defaults apply.
std::vector<RemoteFile> listAll(const std::string& folder = "",
                                HFTreeLister::EntryFilter include = [](const std::string&, bool) { return true; }) {
    return HFTreeLister::listTree(repoId, "main", folder, include, HFTreeLister::sharedSessionFetch());
}

// Runs the body and reports which kind of DownloadError it threw. An exception of another type
// passes through and fails the test that called it.
DownloadError::Kind kindOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const DownloadError& error) {
        return error.kind();
    }
    // The value returned below is only a filler and equals the kind many tests expect, so this
    // recorded failure is what catches a body that throws nothing.
    ADD_FAILURE() << "no DownloadError";
    return DownloadError::Kind::invalidResponse;
}

TEST(HubClientTest, ListsPagedFoldersDepthFirstAndSkipsRefusedFolders) {
    FakeHub hub(repoId);
    hub.addFile("config.json", "{}");
    hub.addFile("a.txt", "text");
    // The argument fills the outer optional with an empty inner one, which makes publish() leave
    // out the size key. Without the argument the listing would publish 3, the length of the
    // content.
    hub.addFile("b.bin", "bin", std::optional<std::int64_t>());  // listed without a size
    hub.addFile("model.mlmodelc/model.onnx", "onnx");
    hub.addFile("model.mlmodelc/weights/w.bin", "weights");
    hub.addFile("unwanted/big.bin", "big");
    // Has to follow the last addFile, because the listings are built from the files known at this
    // moment. The root holds three files and two folders, so two entries a page give pages of 2, 2
    // and 1.
    hub.publish(2);

    // Only the folder itself is refused; big.bin would pass the filter. Its absence and the zero
    // requests below therefore show that a refused folder is not even listed.
    const auto files = listAll("", [](const std::string& path, bool isDirectory) {
        return !(isDirectory && path == "unwanted");
    });
    // A file listed without a size comes back as -1, which keeps it apart from an empty file of
    // size 0.
    const std::vector<RemoteFile> expected = {
        {"a.txt", 4}, {"b.bin", -1}, {"config.json", 2}, {"model.mlmodelc/model.onnx", 4}, {"model.mlmodelc/weights/w.bin", 7}};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(hub.server.requestCount(hub.listingPath("unwanted")), 0u);
    // Three pages of the root (two entries each, then the last) were fetched.
    EXPECT_EQ(hub.server.requestCount(hub.listingPath("")), 3u);
}

TEST(HubClientTest, MalformedEntriesAreSkippedAndARepeatingCursorStops) {
    FakeHub hub(repoId);
    // One good entry, then one without a path, one without a type, one of an unknown type and one
    // whose path is a number: those four are dropped. The last has its size as a string, which
    // costs it only the size, so it stays with -1.
    hub.server.setFile(hub.listingPath(""),
                       R"([{"type":"file","path":"ok.json","size":3},{"type":"file"},{"path":"x"},)"
                       R"({"type":"symlink","path":"l"},{"type":"file","path":7},{"type":"file","path":"s.json","size":"12"}])",
                       "application/json");
    // The page names itself as its successor, so following the link blindly would loop for ever.
    hub.server.setHeaders(hub.listingPath(""),
                          {{"Link", "<" + hub.server.url(hub.listingPath("")) + ">; rel=\"next\""}});
    testing::LogCapture log;
    const auto files = listAll();
    // The repeated cursor ends the listing normally: what was read so far is returned and no error
    // is thrown.
    EXPECT_EQ(files, (std::vector<RemoteFile>{{"ok.json", 3}, {"s.json", -1}}));
    // A single request shows that the cursor is compared before the page is fetched again, not
    // after.
    EXPECT_EQ(hub.server.requestCount(hub.listingPath("")), 1u);
    const auto messages = log.messages("HFTreeLister");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Pagination cursor for repo root repeats " + hub.server.url(hub.listingPath("")) +
                               "; stopping after 1 page(s).");
}

TEST(HubClientTest, FoldersThatListThemselvesOrEndlesslyDeeperFolderEnd) {
    FakeHub hub(repoId);
    // The root holds a file and a folder that names itself as its own sub-folder.
    hub.server.setFile(hub.listingPath(""),
                       R"([{"type":"directory","path":"loop"},{"type":"directory","path":"deep"},)"
                       R"({"type":"file","path":"a.bin","size":1}])",
                       "application/json");
    // Both entries lead back to folders already visited, the empty path being the root. If the
    // root were walked again, a.bin would appear twice in the result below.
    hub.server.setFile(hub.listingPath("loop"), R"([{"type":"directory","path":"loop"},{"type":"directory","path":""}])",
                       "application/json");
    testing::LogCapture log;
    // Keeps the first pass to the loop alone, as "deep" has no listing registered yet.
    const auto skipDeep = [](const std::string& path, bool isDirectory) { return !(isDirectory && path == "deep"); };
    EXPECT_EQ(listAll("", skipDeep), (std::vector<RemoteFile>{{"a.bin", 1}}));
    EXPECT_EQ(hub.server.requestCount(hub.listingPath("loop")), 1u);
    EXPECT_TRUE(testing::contains(log.messages("HFTreeLister"),
                                  "The folder loop is listed again inside loop; it was listed once already."));

    // Each folder names one a level deeper, past any real repository's depth.
    std::string folder = "deep";
    // Registers 40 levels, more than the 32 that are allowed, so it is the depth limit that ends
    // the walk and not a missing listing.
    for (int level = 1; level <= 40; ++level) {
        hub.server.setFile(hub.listingPath(folder), R"([{"type":"directory","path":")" + folder + R"(/d"}])",
                           "application/json");
        folder += "/d";
    }
    // This time nothing is filtered, so the same root listing now leads into "deep".
    EXPECT_EQ(kindOf([] { listAll(); }), DownloadError::Kind::invalidResponse);
    std::size_t deepRequests = 0;
    // Every folder of the chain has "/deep" in its request path, and the first pass refused that
    // folder, so the sum counts the second pass only.
    for (const auto& request : hub.server.requests()) deepRequests += request.path.find("/deep") != std::string::npos;
    EXPECT_EQ(deepRequests, 32u);  // the folder and 31 levels below it: 32 deep
    const auto errors = log.messages("HFTreeLister");
    EXPECT_TRUE(testing::contains(errors, "The listing of " + std::string(repoId) +
                                              " goes more than 32 folders deep (at deep" + [] {
                                                  // The message names the first folder refused. "deep"
                                                  // is level 1 and "deep" with 31 times "/d" is level
                                                  // 32, so 32 times "/d" is level 33.
                                                  std::string tail;
                                                  for (int level = 0; level < 32; ++level) tail += "/d";
                                                  return tail;
                                              }() + "); giving up."));
}

TEST(HubClientTest, EndlessPagesOversizedAndDrippingPagesEndAtTheirLimits) {
    FakeHub hub(repoId);
    // Every page links to the next, for ever.
    hub.server.setHandler(hub.listingPath(""), [&](const testsupport::RecordedRequest& request) {
        // The first request has no cursor and counts as page 0, which holds f0.bin and g0.bin and
        // links to cursor 1. Each cursor is new, so the check for repeated cursors cannot end this
        // listing.
        const int cursor = std::stoi(request.queryValue("cursor").value_or("0"));
        auto answer = testsupport::HttpAnswer::json(R"([{"type":"file","path":"f)" + std::to_string(cursor) +
                                                    R"(.bin","size":1},{"type":"file","path":"g)" +
                                                    std::to_string(cursor) + R"(.bin","size":1}])");
        answer.headers.emplace_back("Link", "<" + hub.server.url(hub.listingPath("")) + "?cursor=" +
                                                std::to_string(cursor + 1) + ">; rel=\"next\"");
        return answer;
    });
    // The limits go in twice: to the fetch, which reads the single page, and to listTree, which
    // keeps count across pages.
    const auto listWithin = [&](const std::string& folder, HFTreeLister::ListingLimits limits) {
        return HFTreeLister::listTree(repoId, "main", folder, [](const std::string&, bool) { return true; },
                                      HFTreeLister::sharedSessionFetch({}, limits), limits);
    };
    testing::LogCapture log;
    HFTreeLister::ListingLimits pages;
    // Only the page limit is lowered. Page 25 still links onward, and the exact request count
    // shows that page 26 is not fetched before giving up.
    pages.maximumPages = 25;
    EXPECT_EQ(kindOf([&] { listWithin("", pages); }), DownloadError::Kind::invalidResponse);
    EXPECT_EQ(hub.server.requestCount(hub.listingPath("")), 25u);
    HFTreeLister::ListingLimits entries;
    // With two entries a page, four pages give 8, which is within 9, and the fifth gives 10. Hence
    // 5 requests, counted after the 25 of the first listing are cleared.
    entries.maximumEntries = 9;
    hub.server.clearRequests();
    EXPECT_EQ(kindOf([&] { listWithin("", entries); }), DownloadError::Kind::invalidResponse);
    EXPECT_EQ(hub.server.requestCount(hub.listingPath("")), 5u);
    const auto errors = log.messages("HFTreeLister");
    EXPECT_TRUE(testing::contains(errors, "The listing of " + std::string(repoId) + " takes more than 25 pages; giving up."));
    EXPECT_TRUE(testing::contains(errors, "The listing of " + std::string(repoId) + " names more than 9 entries; giving up."));

    // One page too large, one dripped: transport errors of the URL domain, the first not to be retried.
    std::string big = "[";
    // Each entry is 30 characters long, so with 99 commas and two brackets the page has 3101
    // bytes, about three times the limit of 1000 set below.
    for (int index = 0; index < 100; ++index) big += std::string(index ? "," : "") + R"({"type":"file","path":"x.bin"})";
    hub.server.setFile(hub.listingPath("big"), big + "]", "application/json");
    hub.server.setFile(hub.listingPath("slow"), big + "]", "application/json");
    hub.server.addFault(hub.listingPath("slow"), HttpFault::drip(20ms));
    HFTreeLister::ListingLimits small;
    small.maximumPageBytes = 1000;
    // In seconds. The slow folder serves the same oversized body, so the deadline has to strike
    // before the byte limit does; a much longer one could change the code that is reported.
    small.pageDeadline = 0.3;
    for (const auto& [folder, code] : {std::pair<std::string, long>{"big", platform::URLError::dataLengthExceedsMaximum},
                                       std::pair<std::string, long>{"slow", platform::URLError::timedOut}}) {
        SCOPED_TRACE(folder);
        // These errors arrive as DomainError with a URL code, so kindOf, which catches
        // DownloadError, is of no use here.
        try {
            listWithin(folder, small);
            ADD_FAILURE() << "no error";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.code(), code);
            // A timeout may pass on another try and counts as transient, while an oversized page
            // would be just as large again.
            EXPECT_EQ(RetryPolicy::isTransientNetworkError(std::make_exception_ptr(error)),
                      code == platform::URLError::timedOut);
        }
    }
}

TEST(HubClientTest, RefusesWebPagesErrorObjectsAndRateLimits) {
    FakeHub hub(repoId);
    // The leading newline and the capitals are deliberate: the page must still be recognised, and
    // the snippet checked below starts at the doctype without the newline.
    hub.server.addFault(hub.listingPath("html"), HttpFault::htmlErrorPage("\n<!DOCTYPE HTML><Title>Down</Title>"));
    testsupport::HttpResource notFound;
    // Well-formed JSON, but an object where a listing is an array; together with the 404 it must
    // give invalidResponse and not be taken for a web page.
    notFound.body = R"({"error":"Repository not found"})";
    notFound.contentType = "application/json";
    notFound.status = 404;
    hub.server.setFile(hub.listingPath("missing"), notFound);
    hub.server.addFault(hub.listingPath("busy"), HttpFault::errorStatus(429, "5"));
    // XML falls under the same kind as HTML, even with blanks before the declaration.
    hub.server.setFile(hub.listingPath("xml"), "  \n<?xml version=\"1.0\"?><Error/>", "application/xml");

    try {
        listAll("html");
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::htmlErrorResponse);
        // The error carries the folder that was being listed, not the full request path.
        EXPECT_EQ(error.path(), "html");
        EXPECT_EQ(error.snippet(), "<!DOCTYPE HTML><Title>Down</Title>");
    }
    EXPECT_EQ(kindOf([] { listAll("missing"); }), DownloadError::Kind::invalidResponse);
    EXPECT_EQ(kindOf([] { listAll("xml"); }), DownloadError::Kind::htmlErrorResponse);
    try {
        listAll("busy");
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::rateLimited);
        EXPECT_EQ(error.statusCode(), 429);
        // Pins the whole text: callers see the folder and the status in what() as well as in the
        // fields.
        EXPECT_STREQ(error.what(), "Hugging Face rate limit encountered: Rate limited while listing files in busy (HTTP 429)");
    }
}

TEST(HubClientTest, OfflineModeMakesNoRequest) {
    FakeHub hub(repoId);
    // Registers an empty root listing even though no file was added, so offline mode is the only
    // reason left for the listing to fail.
    hub.publish();
    // Must come after the FakeHub, whose constructor switches offline mode off; its destructor
    // does so again for the next test.
    ModelHub::setOfflineMode(true);
    try {
        listAll();
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
        // The operation names the listing's path without the host.
        EXPECT_EQ(error.operation(), std::string("listTree(/api/models/") + repoId + "/tree/main)");
    }
    EXPECT_TRUE(hub.server.requests().empty());
}

TEST(HubClientTest, TheTokenGoesOnlyToTheRegistrysOwnOrigin) {
    FakeHub hub(repoId);
    // Both servers are alive at the same time, so they cannot share an address and count as
    // different origins.
    testsupport::HttpTestServer elsewhere;
    // The registry's listing names a next page on another host.
    hub.server.setFile(hub.listingPath(""), R"([{"type":"file","path":"a.json","size":1}])", "application/json");
    hub.server.setHeaders(hub.listingPath(""), {{"Link", "<" + elsewhere.url("/page2") + ">; rel=\"next\""}});
    elsewhere.setFile("/page2", R"([{"type":"file","path":"b.json","size":1}])", "application/json");
    // Set after the FakeHub is built, because its constructor unsets the token variables.
    hub.environment().set("HF_TOKEN", "hf_secret");

    // Two files mean that the foreign page was followed and read; it is only the token that stays
    // behind.
    EXPECT_EQ(listAll().size(), 2u);
    EXPECT_EQ(hub.server.requestsFor(hub.listingPath(""))[0].header("Authorization"), "Bearer hf_secret");
    EXPECT_FALSE(elsewhere.requestsFor("/page2")[0].header("Authorization"));

    struct Case {
        std::string base;
        std::string url;
        bool carries;
    };
    // The origin is scheme, host and port together: for a registry on port 8080 of the loopback
    // address, port 8081 is already foreign. Plain http passes for loopback but not for a remote
    // host, even where the origin matches exactly.
    const Case cases[] = {
        {"https://hub.example", "https://hub.example/x/resolve/main/f", true},
        {"https://hub.example", "https://cdn.example/f", false},
        {"https://hub.example", "http://hub.example/f", false},
        {"http://hub.example", "http://hub.example/f", false},  // plain http to a remote host
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/f", true},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8081/f", false},
    };
    for (const auto& c : cases) {
        // Replaces the loopback address the FakeHub registered; its destructor resets the registry
        // when the test ends.
        ModelRegistry::setBaseURL(c.base);
        EXPECT_EQ(HFTreeLister::mayCarryAccessToken(c.url), c.carries) << c.base << " → " << c.url;
    }
}

TEST(HubClientTest, TokenLookupFollowsTheVariablesInOrder) {
    testsupport::ScopedEnvironment environment;
    // Clears whatever the machine running the tests has set, or the first check would find a real
    // token.
    environment.unset("HF_TOKEN").unset("HUGGING_FACE_HUB_TOKEN").unset("HUGGINGFACEHUB_API_TOKEN");
    EXPECT_FALSE(HFTreeLister::hubAccessToken());
    // The variables are set from the last in the order to the first and none is removed, so each
    // check shows the newer one overriding those below it.
    environment.set("HUGGINGFACEHUB_API_TOKEN", "third");
    EXPECT_EQ(HFTreeLister::hubAccessToken(), "third");
    environment.set("HUGGING_FACE_HUB_TOKEN", "second");
    EXPECT_EQ(HFTreeLister::hubAccessToken(), "second");
    // HF_TOKEN is asked first, so what it holds is returned although the two other variables are
    // still set.
    environment.set("HF_TOKEN", "");
    EXPECT_EQ(HFTreeLister::hubAccessToken(), "");
}

TEST(HubClientTest, LinkHeadersYieldTheNextPage) {
    struct Case {
        platform::HTTPHeaderFields headers;
        std::optional<std::string> expected;
    };
    // The base for the relative targets below. A target of only a query keeps the path, while
    // "main-2" replaces the last segment, "main".
    const std::string page = "https://h/api/models/o/r/tree/main?cursor=1";
    // Parameter names and relation words are matched without regard to case. A rel value is a list
    // of whole words, so "last next" matches and "nextpage" does not, and a target without angle
    // brackets is ignored.
    const std::vector<Case> cases{
        {{{"link", "<https://h/p1>; rel=\"prev\", <https://h/p2>; rel=\"next\""}}, "https://h/p2"},
        {{{"link", "<https://h/P2>; REL=NEXT"}}, "https://h/P2"},
        {{{"link", "<https://h/p2>; rel=\"last next\""}}, "https://h/p2"},
        {{{"link", "<https://h/p2>; rel=\"nextpage\""}}, std::nullopt},
        {{{"link", "<https://h/p2>; title=x"}}, std::nullopt},
        {{{"link", "https://h/p2; rel=next"}}, std::nullopt},
        // Every Link line counts, as one comma-joined list.
        {{{"Link", "<https://h/p1>; rel=\"prev\""}, {"Content-Type", "application/json"}, {"LINK", "<https://h/p3>; rel=next"}},
         "https://h/p3"},
        // Relative targets are read against the page that carried them.
        {{{"link", "</api/models/o/r/tree/main?cursor=2>; rel=next"}}, "https://h/api/models/o/r/tree/main?cursor=2"},
        {{{"link", "<?cursor=2>; rel=next"}}, "https://h/api/models/o/r/tree/main?cursor=2"},
        {{{"link", "<main-2>; rel=next"}}, "https://h/api/models/o/r/tree/main-2"},
    };
    for (const auto& [headers, expected] : cases) {
        platform::HTTPURLResponse response;
        response.url = page;
        response.headers = headers;
        EXPECT_EQ(HFTreeLister::nextPageURL(response), expected) << headers.back().second;
    }
    // Neither a Link header nor a URL is simply the last page, not an error.
    EXPECT_FALSE(HFTreeLister::nextPageURL(platform::HTTPURLResponse{}));

    // A next page that cannot be reached ends the listing with an error, never silently.
    for (const std::string header : {"<not a url>; rel=next", "<http://[::1>; rel=next"}) {
        platform::HTTPURLResponse response;
        response.url = page;
        response.headers = {{"Link", header}};
        EXPECT_EQ(kindOf([&] { HFTreeLister::nextPageURL(response); }), DownloadError::Kind::invalidResponse) << header;
    }
    // A response that does not know its own URL. The relative target is then read against the
    // optional second argument, and with neither there is nothing to resolve it against, so the
    // call throws.
    platform::HTTPURLResponse unanchored;
    unanchored.headers = {{"Link", "</p2>; rel=next"}};
    EXPECT_EQ(HFTreeLister::nextPageURL(unanchored, page), "https://h/p2") << "the request's URL anchors it";
    EXPECT_EQ(kindOf([&] { HFTreeLister::nextPageURL(unanchored); }), DownloadError::Kind::invalidResponse);
}

TEST(HubClientTest, ListingsFollowRelativeAndRepeatedLinkLinesToTheEnd) {
    FakeHub hub(repoId);
    // Gives a path ending in "main-page-2", which is where the relative link below leads once it
    // replaces the last segment of the root's listing path.
    const std::string second = hub.listingPath("") + "-page-2";
    hub.server.setFile(hub.listingPath(""), R"([{"type":"file","path":"a.json","size":3}])", "application/json");
    // Two separate Link lines, the first pointing back at this very page as rel "first". A client
    // that read only one line, or ignored rel, would miss the second page.
    hub.server.setHeaders(hub.listingPath(""), {{"Link", "<" + hub.listingPath("") + ">; rel=\"first\""},
                                               {"Link", "<main-page-2>; rel=\"next\""}});
    hub.server.setFile(second, R"([{"type":"file","path":"b.json","size":4}])", "application/json");
    EXPECT_EQ(listAll(), (std::vector<RemoteFile>{{"a.json", 3}, {"b.json", 4}}));
    EXPECT_EQ(hub.server.requestCount(second), 1u);

    // Both pages still arrive, but the second now names a next page that cannot be used. The files
    // already read must not be returned as if they were the whole repository.
    hub.server.setHeaders(second, {{"Link", "<http://[::1>; rel=next"}});
    EXPECT_EQ(kindOf([] { listAll(); }), DownloadError::Kind::invalidResponse) << "a listing cut short is an error";
}

TEST(HubClientTest, RetryAfterReadsSecondsAndDates) {
    const auto now = std::chrono::system_clock::now();
    // Negative seconds and dates gone by are raised to 0, so no wait is negative. The whole value
    // has to be a number or a date: "12abc" gives nothing and not 12.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"120", 120.0}, {"1.5", 1.5}, {"-3", 0.0}, {testsupport::httpDate(now - std::chrono::hours(1)), 0.0},
        {"soon", std::nullopt}, {"12abc", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        platform::HTTPURLResponse response;
        response.headers = {{"Retry-After", value}};
        EXPECT_EQ(HFTreeLister::retryAfterInterval(response), expected) << value;
    }
    // A date an hour ahead: the wait runs up to it. The date is written in whole seconds, and the
    // margin leaves room for a slow machine between writing it and reading it back.
    platform::HTTPURLResponse ahead;
    // The clock is read afresh here, so the time spent in the loop above does not eat into the
    // margin.
    const auto written = std::chrono::system_clock::now();
    ahead.headers = {{"Retry-After", testsupport::httpDate(written + std::chrono::hours(1))}};
    const auto seconds = HFTreeLister::retryAfterInterval(ahead);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(seconds);
    EXPECT_GT(*seconds, 3600.0 - 30.0);
    EXPECT_LE(*seconds, 3600.0);
    EXPECT_FALSE(HFTreeLister::retryAfterInterval(platform::HTTPURLResponse{}));
}

TEST(HubClientTest, RecognisesWebPagesByTheirStart) {
    // Blanks before the first tag are skipped, but only within a limited stretch: 600 spaces push
    // the tag out of it. Markup alone is not enough, as the "<div>" case shows.
    const std::pair<std::string, bool> cases[] = {
        {"  \n<!DOCTYPE html><html>", true}, {"<HTML><body>", true}, {"<?xml version='1.0'?>", true},
        {"{\"a\":1}", false}, {std::string("\x08\x01\x12\x04onnx", 7), false}, {"<div>", false},
        {std::string(600, ' ') + "<html>", false},
    };
    // The label is cut to 20 characters so that the case with 600 blanks stays readable when it
    // fails.
    for (const auto& [bytes, html] : cases) EXPECT_EQ(HFTreeLister::looksLikeHTML(bytes), html) << bytes.substr(0, 20);
}

} // namespace
} // namespace halvenmoor
