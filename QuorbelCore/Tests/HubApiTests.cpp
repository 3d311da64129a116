// The hub client against a loopback hub: request outcomes, listings, token search and where the
// token may go, the offline verdict, and the errors' sentences.

#include "QuorbelCore/Hub/HubApi.hpp"
#include "QuorbelCore/Hub/HubClientError.hpp"
#include "QuorbelCore/Hub/NetworkMonitor.hpp"

#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/Http/RefusingPort.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>


#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

namespace quorbel {
namespace {

using Hub::HubClientError;
using testsupport::HttpFault;
using testsupport::HttpTestServer;
using testsupport::ScopedEnvironment;
using testsupport::TemporaryDirectory;

/// Every variable the token search and the diagnostic line read, cleared for the scope.
struct CleanHubEnvironment {
    // Held as a member so that the cleared state lasts exactly as long as this object. HOME is not
    // among the names, so a test whose outcome depends on files in the home folder has to point
    // HOME at a temporary one itself.
    ScopedEnvironment environment;
    CleanHubEnvironment() {
        for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HF_TOKEN_PATH", "HF_HOME", "HF_ENDPOINT",
                                 "CI_DISABLE_NETWORK_MONITOR"})
            environment.unset(name);
    }
};

/// What a request ended in: "ok <status>", the error's kind and text, or "URLError <code>".
std::string outcomeOf(const std::function<int()>& request) {
    // Only these two exception types become text. Anything else passes through and fails the
    // calling test, so an unexpected error type cannot be mistaken for an outcome.
    try {
        return "ok " + std::to_string(request());
    } catch (const HubClientError& error) {
        return std::string("HubClientError ") + error.what();
    } catch (const platform::URLError& error) {
        return "URLError " + std::to_string(error.code());
    }
}

// Passing std::nullopt does not mean "no token": the constructor then searches the environment and
// the token files. The default "secret" keeps these tests independent of that search.
HubApi loopbackClient(const HttpTestServer& hub, std::optional<std::string> token = "secret") {
    return HubApi(std::filesystem::path("/nonexistent-mirror"), std::move(token), hub.baseUrl());
}

} // namespace

TEST(HubClientErrorTest, EveryCaseReadsAsItsSentence) {
    // Kept in a variable because the test later checks that the error hands back this very
    // exception pointer, not merely one with the same text.
    const auto error = std::make_exception_ptr(std::runtime_error("disk gone"));
    // The rows at index 5 and 8 are picked out by number after the loop, so a new row belongs at
    // the end. The prefix is added without looking at the text, which is why "Parse error: twice"
    // ends up with it doubled, while the JSON case shows its message alone and leaves the file
    // address out.
    const std::vector<std::pair<HubClientError, std::string>> cases{
        {HubClientError::httpStatusCode(500), "HTTP error with status code: 500"},
        {HubClientError::httpStatusCode(12345), "HTTP error with status code: 12345"},
        {HubClientError::jsonSerialization("file:///a.json", "as given"), "as given"},
        {HubClientError::downloadError("The request timed out."), "Download failed: The request timed out."},
        {HubClientError::fileNotFound(""), "File not found: "},
        {HubClientError::networkError(platform::URLError(platform::URLError::notConnectedToInternet, "x")),
         "Network error: The Internet connection appears to be offline."},
        {HubClientError::resourceNotFound("owner/name"), "Resource not found: owner/name"},
        {HubClientError::configurationMissing("config.json"), "Required configuration file missing: config.json"},
        {HubClientError::fileSystemError(error), "File system error: disk gone"},
        {HubClientError::parseError("Parse error: twice"), "Parse error: Parse error: twice"},
        {HubClientError::authorizationRequired(), "Authentication required. Please provide a valid Hugging Face token."},
        {HubClientError::parse(), "Failed to parse server response."},
        {HubClientError::unexpectedError(), "An unexpected error occurred."},
    };
    for (const auto& [value, sentence] : cases) {
        EXPECT_EQ(value.errorDescription(), sentence);
        EXPECT_FALSE(value.failureReason());
        EXPECT_FALSE(value.recoverySuggestion());
    }
    EXPECT_EQ(cases[5].first.urlError()->code(), platform::URLError::notConnectedToInternet);
    EXPECT_EQ(cases[8].first.underlyingError(), error);

    EXPECT_STREQ(EnvironmentError::invalidMetadataError("m").what(), "Invalid metadata: m");
    EXPECT_STREQ(EnvironmentError::offlineModeError("m").what(), "Offline mode error: m");
    EXPECT_STREQ(EnvironmentError::fileIntegrityError("m").what(), "File integrity check failed: m");
    EXPECT_STREQ(EnvironmentError::fileWriteError("m").what(), "Failed to write file: m");
}

TEST(HubApiRequests, GetAndHeadMapEveryOutcome) {
    HttpTestServer hub;
    // A second server gives the absolute redirect a target on another origin and records which
    // requests really arrive there.
    HttpTestServer elsewhere;
    const testsupport::RefusingPort refused;
    hub.setFile("/file.bin", "content");
    elsewhere.setFile("/blob", "blob");
    hub.addFault("/absolute", HttpFault::redirect(302, elsewhere.url("/blob")));
    // A 302 without a Location: there is nowhere to go, so GET reports the status as an error
    // while HEAD returns it as a response.
    hub.addFault("/bare", HttpFault::errorStatus(302));
    hub.addFault("/unauthorized", HttpFault::errorStatus(401));
    hub.addFault("/forbidden", HttpFault::errorStatus(403));
    hub.addFault("/broken", HttpFault::errorStatus(500));
    const CleanHubEnvironment clean;
    const auto api = loopbackClient(hub);

    struct Case {
        std::string url;
        std::string get;
        std::string head;
    };
    const std::string authentication = "HubClientError Authentication required. Please provide a valid Hugging Face token.";
    // 401 and 403 share one sentence, and a 404 names just the last path component, "name.json"
    // for /missing/name.json. The two methods differ on a refused connection: GET wraps it as a
    // download error, while HEAD lets the URLError through, so callers of HEAD have to handle both
    // types.
    const std::vector<Case> cases{
        {hub.url("/file.bin"), "ok 200", "ok 200"},
        // The shared session follows the absolute redirect itself; the HEAD stops at it.
        {hub.url("/absolute"), "ok 200", "ok 302"},
        {hub.url("/bare"), "HubClientError HTTP error with status code: 302", "ok 302"},
        {hub.url("/unauthorized"), authentication, authentication},
        {hub.url("/forbidden"), authentication, authentication},
        {hub.url("/missing/name.json"), "HubClientError File not found: name.json", "HubClientError File not found: name.json"},
        {hub.url("/broken"), "HubClientError HTTP error with status code: 500", "HubClientError HTTP error with status code: 500"},
        {refused.url("/x"), "HubClientError Download failed: Could not connect to the server.",
         "URLError " + std::to_string(platform::URLError::cannotConnectToHost)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The cut below relies on find returning npos, the largest size value, when there is no
        // parenthesis; min then picks the full length and the text stays whole.
        auto get = outcomeOf([&] { return api.authorizedGet(c.url).second.statusCode; });
        // Curl's own detail may follow the sentence in parentheses.
        get = get.substr(0, std::min(get.size(), get.find(" (")));
        EXPECT_EQ(get, c.get);
        EXPECT_EQ(outcomeOf([&] { return api.authorizedHead(c.url).statusCode; }), c.head);
    }

    const auto redirect = api.authorizedHead(hub.url("/absolute"));
    EXPECT_EQ(redirect.value("Location"), elsewhere.url("/blob"));
    // The redirect was requested three times, by the GET and the HEAD in the table and by the HEAD
    // just above. A single arrival shows that neither HEAD went on to the other server.
    EXPECT_EQ(elsewhere.requestsFor("/blob").size(), 1u) << "only the GET went on";
    // The table ran GET before HEAD for this path, so the last recorded request is the HEAD.
    const auto heads = hub.requestsFor("/file.bin");
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(heads.back().method, "HEAD");
    // Asking for the identity encoding keeps a reported length equal to the file's own size
    // instead of that of a compressed body.
    EXPECT_EQ(heads.back().header("Accept-Encoding"), "identity");
    EXPECT_EQ(heads.back().header("Authorization"), "Bearer secret");
}

TEST(HubApiRequests, AHeadFollowsARelativeRedirectWithItsHeaders) {
    HttpTestServer hub;
    hub.setFile("/renamed/file.bin", "content", "application/octet-stream");
    hub.addFault("/old/file.bin", HttpFault::redirect(307, "/renamed/file.bin"));
    hub.addFault("/dotted", HttpFault::redirect(307, "../renamed/file.bin"));
    const CleanHubEnvironment clean;
    const auto api = loopbackClient(hub);

    // The query is there to show that it gets lost: the new address is resolved from the Location
    // alone, and the followed request arrives with an empty query.
    const auto response = api.authorizedHead(hub.url("/old/file.bin") + "?download=true");
    EXPECT_EQ(response.statusCode, 200);
    // Seven is the length of "content", so the size comes from the final response and not from the
    // redirect.
    EXPECT_EQ(response.expectedContentLength(), 7);
    const auto followed = hub.requestsFor("/renamed/file.bin");
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].method, "HEAD");
    EXPECT_EQ(followed[0].query, "") << "a location without a query drops the original one";
    EXPECT_EQ(followed[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(followed[0].header("Accept-Encoding"), "identity");
    // The follow-up request carries the resolved address as a header of its own, made absolute
    // with the hub's base address.
    EXPECT_EQ(followed[0].header("Location"), hub.baseUrl() + "/renamed/file.bin");

    // A path that does not start at the root is not followed.
    EXPECT_EQ(api.authorizedHead(hub.url("/dotted")).statusCode, 307);
}

TEST(HubApiListing, ListsSelectsByGlobAndEncodesTheRevision) {
    HttpTestServer hub;
    // config.json appears twice on purpose, to tell a plain listing from a selected one, and the
    // extra keys "id" and "other" must not disturb the parsing.
    const std::string listing =
        R"({"id":"owner/name","siblings":[{"rfilename":"config.json"},{"rfilename":"a/b/model.bin"},)"
        R"({"rfilename":"config.json"},{"rfilename":".gitattributes"}],"other":1})";
    hub.setFile("/api/models/owner/name/revision/main", listing, "application/json");
    hub.setFile("/api/models/owner/name/revision/refs/pr/1", listing, "application/json");
    hub.setFile("/mirror/api/datasets/owner/name/revision/main", R"({"siblings":[]})", "application/json");
    // An entry without "rfilename" makes the whole listing fail with a HubClientError further
    // down; it is not skipped.
    hub.setFile("/api/models/owner/bad/revision/main", R"({"siblings":[{"name":"x"}]})", "application/json");
    const CleanHubEnvironment clean;
    const auto api = loopbackClient(hub);
    const HubApi::Repo repo{"owner/name", HubApi::RepoType::models};

    // Without globs the names come back as the hub sent them, in its order and with the duplicate.
    EXPECT_EQ(api.getFilenames(repo, "main"),
              (std::vector<std::string>{"config.json", "a/b/model.bin", "config.json", ".gitattributes"}));
    struct Case {
        std::vector<std::string> globs;
        std::vector<std::string> expected;
    };
    // With globs the result is a set: config.json matches both "config.json" and "*" and is listed
    // twice by the hub, yet it appears once. The names are sorted before the comparison, so the
    // expected lists are in byte order, with the dot before the letters, and the order of the
    // result itself is left open.
    for (const auto& c : std::vector<Case>{
             {{"config.json", "*"}, {".gitattributes", "a/b/model.bin", "config.json"}},
             {{"*.bin"}, {"a/b/model.bin"}},
             {{"a/?/*"}, {"a/b/model.bin"}},
             {{"*.JSON"}, {}},
         }) {
        auto names = api.getFilenames(repo, "main", c.globs);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected);
    }

    EXPECT_EQ(api.getFilenames(repo, "refs/pr/1").size(), 4u);
    const auto request = hub.requestsFor("/api/models/owner/name/revision/refs/pr/1");
    ASSERT_EQ(request.size(), 1u);
    // The slashes inside the revision go out as %2F so that refs/pr/1 stays one path segment. The
    // server looks files up by the decoded path, which is why the listing was stored under plain
    // slashes and only the raw target shows the encoding.
    EXPECT_EQ(request[0].target, "/api/models/owner/name/revision/refs%2Fpr%2F1");

    // A hub address with a path of its own keeps it.
    auto mirrored = api;
    // The trailing slash must not be doubled when the API path is joined on, since the listing is
    // stored under /mirror/api. That listing is empty, which is a valid answer and not an error.
    mirrored.endpoint = hub.baseUrl() + "/mirror/";
    EXPECT_TRUE(mirrored.getFilenames({"owner/name", HubApi::RepoType::datasets}, "main").empty());

    EXPECT_THROW(api.getFilenames({"owner/bad", HubApi::RepoType::models}, "main"), HubClientError);
    // The request address ends in the revision, so the 404 names "v1.0" and not the repository.
    // FAIL returns from the test rather than throwing, so the catch block below cannot swallow it.
    try {
        api.getFilenames({"owner/none", HubApi::RepoType::models}, "v1.0");
        FAIL() << "a missing repository lists nothing";
    } catch (const HubClientError& error) {
        EXPECT_EQ(error.kind(), HubClientError::Kind::fileNotFound);
        EXPECT_EQ(error.text(), "v1.0");
    }
    // An empty address, one with spaces and one without a scheme all end as a download error that
    // quotes the configured value, so the user can see which setting is wrong.
    for (const std::string endpoint : {"", "not a url", "hub.example/path"}) {
        auto broken = api;
        broken.endpoint = endpoint;
        try {
            broken.getFilenames(repo, "main");
            FAIL() << "no request without a hub address";
        } catch (const HubClientError& error) {
            EXPECT_EQ(error.kind(), HubClientError::Kind::downloadError);
            EXPECT_NE(std::string(error.what()).find("\"" + endpoint + "\""), std::string::npos) << error.what();
        }
    }
}

TEST(HubApiListing, AListingPastItsLimitsFailsWithoutBeingHeldWhole) {
    const CleanHubEnvironment clean;
    HttpTestServer hub;
    const std::string listingPath = "/api/models/owner/name/revision/main";
    // Builds a valid listing of the given size, with a comma before every entry but the first.
    const auto listingOf = [](int files) {
        std::string siblings;
        for (int index = 0; index < files; ++index)
            siblings += std::string(index ? "," : "") + R"({"rfilename":"file)" + std::to_string(index) + R"(.bin"})";
        return R"({"siblings":[)" + siblings + "]}";
    };
    struct Case {
        std::string name;
        std::function<void(HubApi::Limits&)> limit;
        std::optional<HttpFault> fault;
        std::string outcome;
    };
    // Twenty files make 544 bytes: ten entries of 25, ten of 26, 19 commas and 15 around them.
    // That is just over the limit of 500, and 20 names are one over the limit of 19. In the third
    // row the data keeps coming, so it takes a deadline on the whole transfer to end it.
    const std::vector<Case> cases{
        {"too many bytes", [](HubApi::Limits& limits) { limits.listingBytes = 500; }, std::nullopt,
         "Download failed: The response exceeds the maximum size allowed. (more than 500 bytes, the most this request "
         "accepts)"},
        {"too many files", [](HubApi::Limits& limits) { limits.listingEntries = 19; }, std::nullopt,
         "Download failed: The listing names more than 19 files."},
        {"dripped", [](HubApi::Limits& limits) { limits.listingDeadline = 0.3; }, HttpFault::drip(std::chrono::milliseconds(20)),
         "Download failed: The request timed out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay on the shared server until they are cleared, so the one from an earlier row
        // has to go before the next row starts.
        hub.clearFaults();
        hub.setFile(listingPath, listingOf(20), "application/json");
        if (c.fault) hub.addFault(listingPath, *c.fault);
        auto api = loopbackClient(hub);
        c.limit(api.limits);
        try {
            api.getFilenames({"owner/name", HubApi::RepoType::models}, "main");
            // ADD_FAILURE notes the problem and carries on, so the remaining rows still run; FAIL
            // would leave the test here.
            ADD_FAILURE() << "no error";
        } catch (const HubClientError& error) {
            EXPECT_EQ(error.kind(), HubClientError::Kind::downloadError);
            // Compares the beginning only, because the transport may add its own detail after the
            // sentence.
            EXPECT_TRUE(std::string(error.what()).starts_with(c.outcome)) << error.what();
        }
        // Within the limits the same listing reads.
        hub.clearFaults();
        // The tightened limits belonged to the other client object. This new one has the defaults,
        // so the same listing of 20 files is accepted.
        EXPECT_EQ(loopbackClient(hub).getFilenames({"owner/name", HubApi::RepoType::models}, "main").size(), 20u);
    }

    // A metadata request that never answers ends at its deadline, not after the minute without data.
    hub.setFile("/slow", "x");
    // Thirty seconds is inside the minute allowed without data, so if the deadline were ignored
    // the answer would still arrive and the outcome would read "ok 200" instead of a timeout.
    hub.addFault("/slow", HttpFault::delayBeforeHeaders(std::chrono::seconds(30)));
    auto api = loopbackClient(hub);
    api.limits.metadataDeadline = 0.3;
    EXPECT_EQ(outcomeOf([&] { return api.authorizedHead(hub.url("/slow")).statusCode; }),
              "URLError " + std::to_string(platform::URLError::timedOut));
}

TEST(HubApiToken, SearchesTheSourcesInOrder) {
    const TemporaryDirectory home;
    const CleanHubEnvironment clean;
    ScopedEnvironment environment;
    // Without this the fallback files would be looked up in the home folder of whoever runs the
    // test, and a real token there would change the results.
    environment.set("HOME", home.path().string());

    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> variables;
        std::vector<std::pair<std::string, std::string>> files; // relative to home
        std::optional<std::string> expected;
    };
    const auto at = [&](const std::string& relative) { return (home.path() / relative).string(); };
    // HF_TOKEN beats HUGGING_FACE_HUB_TOKEN, and either variable beats a token file. An empty
    // variable, an empty file, a missing file and invalid UTF-8 all let the search go on instead
    // of ending it. A file's text is returned as read, line break included; the break is dropped
    // only when the token is prepared for a request.
    const std::vector<Case> cases{
        {"nothing", {}, {}, std::nullopt},
        {"empty variable passed over", {{"HF_TOKEN", ""}, {"HUGGING_FACE_HUB_TOKEN", "second"}}, {}, "second"},
        {"HF_TOKEN first", {{"HF_TOKEN", "first"}, {"HUGGING_FACE_HUB_TOKEN", "second"}}, {}, "first"},
        {"token path kept as read", {{"HF_TOKEN_PATH", at("t")}}, {{"t", "from-path\n"}}, "from-path\n"},
        {"token path with a tilde", {{"HF_TOKEN_PATH", "~/tilde"}}, {{"tilde", "tilde"}}, "tilde"},
        {"empty file passed over", {{"HF_TOKEN_PATH", at("empty")}, {"HF_HOME", at("hf")}},
         {{"empty", ""}, {"hf/token", "from-home"}}, "from-home"},
        {"unreadable path passed over", {{"HF_TOKEN_PATH", at("none")}}, {{".cache/huggingface/token", "cached"}}, "cached"},
        {"not UTF-8 passed over", {}, {{".cache/huggingface/token", "\xff\xfe"}, {".huggingface/token", "legacy"}}, "legacy"},
        {"variables before files", {{"HUGGING_FACE_HUB_TOKEN", "variable"}}, {{".huggingface/token", "legacy"}}, "variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty home, otherwise a token file written for an earlier row
        // would be found by a later one.
        std::filesystem::remove_all(home.path());
        std::filesystem::create_directories(home.path());
        // Declared inside the loop so that a row's variables last only for that row.
        ScopedEnvironment variables;
        for (const auto& [name, value] : c.variables) variables.set(name, value);
        for (const auto& [relative, contents] : c.files) home.write(relative, contents);
        EXPECT_EQ(HubApi::resolveAccessToken(), c.expected);
        // A constructor called without a token runs the same search, so both ways in must agree.
        EXPECT_EQ(HubApi(home.path(), std::nullopt, "http://127.0.0.1:1").hfToken, c.expected);
    }
}

TEST(HubApiToken, TheDiagnosticLineSaysWhetherATokenWasFoundAndNeverShowsIt) {
    const TemporaryDirectory home;
    const CleanHubEnvironment clean;
    ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    struct Case {
        std::optional<std::string> variable;
        std::optional<std::string> token;
        std::string printed;
    };
    // Only the exact value "1" turns the line on; "0", "true" and an empty value print nothing. An
    // empty token counts as found, because the line asks whether there is a token and not whether
    // it has any text. Comparing the whole output also proves that "hidden-value" is not printed.
    for (const auto& c : std::vector<Case>{
             {"1", "", "✅ got token\n"},
             {"1", "hidden-value", "✅ got token\n"},
             {"1", std::nullopt, "🔴 NO TOKEN **\n"},
             {"0", "hidden-value", ""},
             {"true", std::nullopt, ""},
             {"", std::nullopt, ""},
             {std::nullopt, std::nullopt, ""},
         }) {
        ScopedEnvironment variable;
        if (c.variable) variable.set("CI_DISABLE_NETWORK_MONITOR", *c.variable);
        // Capturing has to start before the client is built, since the constructor itself prints
        // the line.
        testing::internal::CaptureStdout();
        const HubApi api(home.path(), c.token, "http://127.0.0.1:1");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // An empty token passed in is kept as it is; only std::nullopt starts the search.
        EXPECT_EQ(api.hfToken, c.token);
    }
}

TEST(HubApiToken, GoesOnlyToTheHubsOwnOriginOverASafeChannelAndWithoutLineBreaks) {
    const CleanHubEnvironment clean;
    struct Case {
        std::string endpoint;
        std::string token;
        std::string url;
        std::optional<std::string> sent;
    };
    // Scheme, host and port must all match the endpoint, with a missing port read as the default,
    // so :443 equals none for https while :8443 does not. Over plain http the token goes only to a
    // loopback address. Line breaks at the end are cut off, but one in the middle withholds the
    // token, because it would split the header. An endpoint that does not parse has no origin to
    // match.
    for (const auto& c : std::vector<Case>{
             {"https://hub.example", "secret", "https://hub.example/a/b", "secret"},
             {"https://hub.example/", "secret\n", "https://hub.example:443/a", "secret"},
             {"https://hub.example", "secret\r\n", "https://hub.example/a", "secret"},
             {"https://hub.example", "sec\nret", "https://hub.example/a", std::nullopt},
             {"https://hub.example", "", "https://hub.example/a", std::nullopt},
             {"https://hub.example", "secret", "https://cdn.example/a", std::nullopt},
             {"https://hub.example", "secret", "http://hub.example/a", std::nullopt},
             {"https://hub.example", "secret", "https://hub.example:8443/a", std::nullopt},
             {"http://hub.example", "secret", "http://hub.example/a", std::nullopt},
             {"http://127.0.0.1:8080", "secret", "http://127.0.0.1:8080/a", "secret"},
             {"http://[::1]:8080", "secret", "http://[::1]:8080/a", "secret"},
             {"not a url", "secret", "https://hub.example/a", std::nullopt},
         }) {
        SCOPED_TRACE(c.endpoint + " " + c.url);
        const HubApi api(std::filesystem::path("/nonexistent"), c.token, c.endpoint);
        EXPECT_EQ(api.tokenFor(c.url), c.sent);
        // When the token is withheld the header is missing altogether; it is not sent with an
        // empty value.
        EXPECT_EQ(api.authorizedRequest(c.url).value("Authorization"),
                  c.sent ? std::optional("Bearer " + *c.sent) : std::nullopt);
    }

    // Over the wire: a file token's line break stays home; another server never sees it.
    HttpTestServer hub;
    HttpTestServer other;
    hub.setFile("/f", "f");
    other.setFile("/f", "f");
    const auto api = loopbackClient(hub, "secret\n");
    api.authorizedGet(hub.url("/f"));
    // The request to the other server still goes out, just without the header. A foreign address
    // is no error.
    api.authorizedGet(other.url("/f"));
    EXPECT_EQ(hub.requestsFor("/f").at(0).header("Authorization"), "Bearer secret");
    EXPECT_FALSE(other.requestsFor("/f").at(0).header("Authorization"));
}

TEST(HubApiSettings, DefaultsRepositoriesAndMirrorFolders) {
    const TemporaryDirectory home;
    const CleanHubEnvironment clean;
    ScopedEnvironment environment;
    // The documents folder comes from XDG_DOCUMENTS_DIR here, so the default download folder lands
    // inside the temporary home and can be predicted.
    environment.set("HOME", home.path().string()).set("XDG_DOCUMENTS_DIR", (home.path() / "Docs").string());

    const HubApi api;
    EXPECT_EQ(api.endpoint, "https://huggingface.co");
    EXPECT_EQ(api.downloadBase, home.path() / "Docs" / "huggingface");
    EXPECT_FALSE(api.useBackgroundSession);
    EXPECT_FALSE(api.useOfflineMode);
    // A copied client shares its original's monitor instead of starting a second one.
    EXPECT_EQ(HubApi(api).networkMonitor(), api.networkMonitor());
    // The slash in the repository id becomes a folder level, below a folder named after the
    // repository type.
    EXPECT_EQ(api.localRepoLocation({"owner/name", HubApi::RepoType::models}),
              home.path() / "Docs" / "huggingface" / "models" / "owner" / "name");
    {
        ScopedEnvironment endpoint;
        // The variable is read when a client is constructed and kept exactly as written, trailing
        // slash included.
        endpoint.set("HF_ENDPOINT", "http://127.0.0.1:9/hub/");
        EXPECT_EQ(HubApi().endpoint, "http://127.0.0.1:9/hub/");
    }

    // Only the exact plural, lower-case names are accepted. The reverse mapping is checked just
    // for rows that have a type, since there is nothing to convert back otherwise.
    for (const auto& [text, type] : std::vector<std::pair<std::string, std::optional<HubApi::RepoType>>>{
             {"models", HubApi::RepoType::models},
             {"datasets", HubApi::RepoType::datasets},
             {"spaces", HubApi::RepoType::spaces},
             {"model", std::nullopt},
             {"Models", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(HubApi::repoTypeFromRawValue(text), type) << text;
        if (type) {
            EXPECT_EQ(HubApi::rawValue(*type), text);
        }
    }
    const HubApi::Repo repo{"owner/name", HubApi::RepoType::spaces};
    EXPECT_EQ(HubApi::Repo::decoded(repo.encoded()), repo);
    // An unknown type makes the whole decoding fail, even though the id is valid.
    EXPECT_FALSE(HubApi::Repo::decoded(R"({"id":"a/b","type":"space"})"));
}

TEST(NetworkMonitorTest, TheOfflineVerdictFollowsTheInjectedPathUnlessCIDisablesIt) {
    class HandDrivenSource : public platform::NWPathSource {
    public:
        void start(Listener listener) override {
            // The test reads and calls the listener itself, so both sides take this mutex before
            // touching it.
            std::lock_guard lock(mutex);
            this->listener = std::move(listener);
        }
        void stop() override {
            std::lock_guard lock(mutex);
            // Clearing the listener leaves a trace that the last check of the test uses to see
            // that stop was called.
            listener = nullptr;
        }
        std::mutex mutex;
        Listener listener;
    };
    const CleanHubEnvironment clean;
    // The test keeps its own reference, so the source can still be inspected after the monitor is
    // gone.
    auto source = std::make_shared<HandDrivenSource>();
    auto monitor = NetworkMonitor::create(source);
    EXPECT_FALSE(monitor->state().shouldUseOfflineMode()) << "connected until told otherwise";

    using Status = platform::NWPath::Status;
    struct Case {
        platform::NWPath path;
        bool offline;
    };
    // The satisfied row sits between disconnected ones, so the verdict has to change in both
    // directions. The last row must stay a disconnected one: the loop over the variable's values
    // below starts from that state.
    for (const auto& c : std::vector<Case>{
             {{Status::unsatisfied}, true},
             {{Status::requiresConnection}, true},
             {{Status::satisfied, true, true}, false},
             {{Status::unsatisfied, false, false}, true},
         }) {
        {
            // Holding the lock during the call keeps stop from clearing the listener halfway
            // through. The block ends before the wait so the lock is not held while polling.
            std::lock_guard lock(source->mutex);
            ASSERT_TRUE(source->listener);
            source->listener(c.path);
        }
        // The new state may not be visible as soon as the listener returns, so the test polls for
        // it. The time limit turns an update that never comes into a failed check instead of a
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (monitor->state().isConnected() != (c.path.status == Status::satisfied) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(monitor->state().shouldUseOfflineMode(), c.offline);
        EXPECT_EQ(monitor->state().isExpensive(), c.path.isExpensive);
    }
    // The monitor still sees no connection, so offline is the normal verdict and only "1"
    // overrides it. The same monitor answers differently from row to row, which shows that the
    // variable is read on each query and not once at creation.
    for (const auto& [value, offline] : std::vector<std::pair<std::string, bool>>{
             {"1", false}, {"0", true}, {"true", true}, {"", true}}) {
        ScopedEnvironment variable;
        variable.set("CI_DISABLE_NETWORK_MONITOR", value);
        EXPECT_EQ(monitor->state().shouldUseOfflineMode(), offline) << value;
    }
    // Must come before the lock below: destroying the monitor calls stop, which takes the same
    // non-recursive mutex and would deadlock if this thread already held it.
    monitor.reset();
    std::lock_guard lock(source->mutex);
    EXPECT_FALSE(source->listener) << "a monitor that goes away stops its source";
}

} // namespace quorbel
