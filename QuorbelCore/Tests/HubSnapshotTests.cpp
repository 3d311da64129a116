/*
 * Runs snapshot() and HubApiWrapper against a loopback FakeHub and compares three things: the
 * mirror folder on disk, the progress reports and the requests the server recorded. The tests
 * first set up a listing and file headers, then take a snapshot into a temporary folder. Offline
 * cases need an earlier online snapshot into the same base, because its files and metadata are
 * what the offline checks read. Environment variables and the shared network monitor belong to the
 * whole process, so the tests that change them hold a guard object for the change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Net/URLError.hpp"
#include "QuorbelCore/Hub/HubApiWrapper.hpp"
#include "QuorbelCore/Hub/HubSnapshot.hpp"
#include "QuorbelCore/Hub/LocalMirror.hpp"
#include "QuorbelCore/Hub/NetworkMonitor.hpp"
#include "QuorbelCore/Tests/HubFakeHub.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using hubtest::FakeHub;

// The id must equal FakeHub::repoId: the fake builds its listing and file paths from that, so
// another id would ask for paths it does not serve.
const HubApi::Repo snapshotRepo{"owner/name", HubApi::RepoType::models};

TEST(HubSnapshot, OnlineFetchesEachListedFileWithOverallProgress) {
    FakeHub hub;
    testsupport::TemporaryDirectory base;
    hub.listing({"config.json", "weights/model.onnx", "README.md"});
    hub.file("config.json", "{}");
    hub.file("weights/model.onnx", std::string(20 * 1024 * 1024, 'w'));
    hub.file("README.md", "# model");
    const auto client = hub.client(base.path());

    std::vector<std::pair<double, std::optional<double>>> reports;
    // README.md matches neither pattern, so the total is 2 units, one per selected file, whatever
    // the file sizes. An empty pattern list, as used further down, selects all listed files.
    const auto folder = snapshot(client, snapshotRepo, "main", {"*.json", "weights/*"}, [&](const platform::Progress& overall) {
        reports.emplace_back(overall.fractionCompleted(), overall.throughput());
        EXPECT_EQ(overall.totalUnitCount(), 2);
    });
    EXPECT_EQ(folder, base / "models/owner/name");
    EXPECT_EQ(platform::readFileContents(folder / "config.json"), "{}");
    EXPECT_EQ(fs::file_size(folder / "weights/model.onnx"), 20u * 1024 * 1024);
    EXPECT_FALSE(fs::exists(folder / "README.md"));
    // The metadata path repeats the file's relative path, subfolder included, and appends
    // ".metadata" to the full name.
    EXPECT_TRUE(fs::exists(folder / ".cache/huggingface/download/weights/model.onnx.metadata"));
    // Must be an ASSERT: back() on an empty vector is undefined, so the test has to end here if
    // nothing was reported.
    ASSERT_FALSE(reports.empty());
    EXPECT_DOUBLE_EQ(reports.back().first, 1.0);  // the final report
    // The 20 MiB file reports after its first 10 MiB: 50 of its 100 units, with a speed that
    // the overall object carries too.
    bool halfway = false;
    // The small file is done by then, 1 of 2 units, and half of the large one adds 0.5, so the
    // overall fraction is 1.5 / 2 = 0.75. That value is exact in binary, which makes == usable
    // here.
    for (const auto& [fraction, speed] : reports)
        if (fraction == 0.75 && speed && *speed > 0) halfway = true;
    EXPECT_TRUE(halfway);

    // Listed again with nothing new: nothing is fetched a second time.
    const auto gets = hub.getCount("weights/model.onnx");
    // Compared with the count taken just before. Only GETs are counted, so a HEAD that checks for
    // changes would not fail this.
    snapshot(client, snapshotRepo, "main", {"weights/*"});
    EXPECT_EQ(hub.getCount("weights/model.onnx"), gets);

    // An empty listing: the folder, one report of 0 units.
    FakeHub empty;
    empty.listing({});
    int calls = 0;
    EXPECT_EQ(snapshot(empty.client(base / "other"), snapshotRepo, "main", {},
                       [&](const platform::Progress& overall) {
                           ++calls;
                           EXPECT_EQ(overall.totalUnitCount(), 0);
                       }),
              base / "other/models/owner/name");
    EXPECT_EQ(calls, 1);
}

TEST(HubSnapshot, FileRequestsCarryTheTokenOnlyWhereTheHubRuleAllows) {
    testsupport::ScopedEnvironment environment;
    // A no_proxy entry could exempt the second hub's host from the proxy set below, and its
    // requests would then never reach the test server.
    environment.unset("no_proxy").unset("NO_PROXY").unset("HF_ENDPOINT");
    FakeHub hub;
    hub.listing({"config.json"});
    hub.file("config.json", "{}");
    testsupport::TemporaryDirectory base;

    // A loopback hub over http: every request carries it.
    snapshot(HubApi(base / "a", "secret", hub.server.baseUrl(), false, false), snapshotRepo, "main", {});
    for (const auto& request : hub.server.requests()) EXPECT_EQ(request.header("Authorization"), "Bearer secret") << request.method;

    // A hub elsewhere over plain http (reached through a proxy that is the test server): none
    // does, the file's own GET included.
    hub.server.clearRequests();
    environment.set("http_proxy", hub.server.baseUrl());
    // Names under .invalid never resolve, so these requests can only arrive through the proxy. The
    // separate base "b" starts without a mirror; with the files of "a" in place the GET might be
    // skipped.
    snapshot(HubApi(base / "b", "secret", "http://hub.invalid", false, false), snapshotRepo, "main", {});
    const auto requests = hub.server.requests();
    EXPECT_EQ(requests.size(), 3u);  // listing, HEAD, GET
    // Makes sure that the request for the file's content is among the three checked for a missing
    // token.
    EXPECT_EQ(hub.getCount("config.json"), 1u);
    for (const auto& request : requests) EXPECT_FALSE(request.header("Authorization")) << request.method << " " << request.target;
}

TEST(HubSnapshot, AFileLargerThanItsStatedSizeIsStoppedRemovedAndNotAskedForAgain) {
    FakeHub hub;
    testsupport::TemporaryDirectory base;
    hub.listing({"model.bin"});
    const std::string body(3 * 1024 * 1024, 'x');
    // The hub states 10 bytes and sends three mebibytes.
    hub.server.setFile(hub.resolvePath("model.bin"),
                       hubtest::hubResource(body, "application/octet-stream",
                                            {{"X-Repo-Commit", hubtest::fakeCommit},
                                             {"X-Linked-Etag", "\"" + platform::SHA256::hexString(platform::SHA256::hash(body)) + "\""},
                                             {"X-Linked-Size", "10"}}));
    try {
        snapshot(hub.client(base.path()), snapshotRepo, "main", {});
        FAIL() << "no error";
    } catch (const platform::URLError& error) {
        EXPECT_EQ(error.code(), platform::URLError::dataLengthExceedsMaximum);
        EXPECT_NE(std::string(error.what()).find("more than 10 bytes, the size the server stated"), std::string::npos);
    }
    // One GET means the length error is final and does not lead to a retry.
    EXPECT_EQ(hub.getCount("model.bin"), 1u);
    const auto folder = base / "models/owner/name";
    EXPECT_FALSE(fs::exists(folder / "model.bin"));
    // The walk enters hidden folders too, so a partial download left beside the metadata would be
    // found.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_FALSE(entry.path().string().ends_with(".incomplete")) << entry.path();
}

TEST(HubSnapshot, CancelledDuringTheSecondFileReturnsTheFolderAndFetchesNoMore) {
    FakeHub hub;
    testsupport::TemporaryDirectory base;
    hub.listing({"a.bin", "b.bin", "c.bin"});
    // Filling each body with its name's first letter gives the files different contents, and so
    // different digests as entity tags.
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) hub.file(name, std::string(1024, name[0]));
    std::stop_source stop;
    std::vector<double> reports;
    const auto folder = snapshot(hub.client(base.path()), snapshotRepo, "main", {}, [&](const platform::Progress& overall) {
        reports.push_back(overall.fractionCompleted());
        // One completed unit means a.bin is finished, so the stop is requested from inside the
        // progress callback. b.bin is left out of the checks below; only c.bin must not be asked
        // for.
        if (overall.completedUnitCount() == 1) stop.request_stop();
    }, platform::CancellationToken(stop.get_token()));
    // Cancelling is no error: the call returns the folder with what was fetched so far.
    EXPECT_EQ(folder, base / "models/owner/name");
    EXPECT_EQ(hub.getCount("a.bin"), 1u);
    EXPECT_TRUE(hub.server.requestsFor(hub.resolvePath("c.bin")).empty());
    ASSERT_FALSE(reports.empty());
    EXPECT_LT(reports.back(), 1.0);  // no final report
    EXPECT_TRUE(fs::exists(folder / "a.bin"));
}

TEST(HubSnapshot, OfflineServesTheMirrorAfterItsChecks) {
    testsupport::TemporaryDirectory base;
    FakeHub hub;
    hub.listing({"config.json", "model.bin", "notes.txt"});
    hub.file("config.json", "{\"a\": 1}");
    hub.file("model.bin", "weights");
    // "abc" is not a SHA-256 in hex, which has 64 digits, so this tag cannot be compared with a
    // hash of the file.
    hub.file("notes.txt", "short tag", std::string("abc"));
    const auto online = hub.client(base.path());
    const auto folder = snapshot(online, snapshotRepo, "main", {});
    const auto offline = hub.client(base.path(), true);
    const auto metadata = repoMetadataLocation(folder);
    // Turns the outcome into text: "served" on success, otherwise the error's message. The
    // revision "ignored" was never listed, which shows that offline mode does not depend on it.
    const auto offlineError = [&](const std::vector<std::string>& patterns) -> std::string {
        try {
            snapshot(offline, snapshotRepo, "ignored", patterns);
            return "served";
        } catch (const EnvironmentError& error) {
            return error.message();
        }
    };

    // Drops the requests of the online snapshot, so that the check for an empty list further down
    // speaks for the offline calls alone.
    hub.server.clearRequests();
    EXPECT_EQ(snapshot(offline, snapshotRepo, "whatever", {}), folder);
    EXPECT_EQ(snapshot(offline, snapshotRepo, "main", {"*.json"}), folder);
    EXPECT_EQ(offlineError({"*.onnx"}), "No files matching the requested patterns are available locally");
    // A file whose tag is no digest is not hashed; a changed digest-tagged file is caught.
    platform::writeFileAtomically(folder / "notes.txt", "edited by hand");
    EXPECT_EQ(offlineError({}), "served");
    platform::writeFileAtomically(folder / "model.bin", "tampered");
    EXPECT_EQ(offlineError({}), "Hash mismatch for model.bin");
    // Only files that match the patterns are checked, so the changed model.bin does not stand in
    // the way here.
    EXPECT_EQ(offlineError({"*.json"}), "served");
    // Files in hidden folders are never looked at.
    platform::writeFileAtomically(folder / "model.bin", "weights");
    // This file has no metadata. If hidden folders were searched, the call would fail with
    // "Metadata not available" instead of serving.
    fs::create_directories(folder / ".git");
    platform::writeFileAtomically(folder / ".git/HEAD", "ref");
    EXPECT_EQ(offlineError({}), "served");
    // A damaged metadata file is removed and counts as missing, every time.
    platform::writeFileAtomically(metadata / "config.json.metadata", "one line");
    EXPECT_EQ(offlineError({"config.json"}), "Metadata not available for config.json");
    EXPECT_FALSE(fs::exists(metadata / "config.json.metadata"));
    // The first call deleted the damaged file, so this one meets a missing file instead and must
    // give the same message.
    EXPECT_EQ(offlineError({"config.json"}), "Metadata not available for config.json");
    // A link out of the folder: dropped by patterns, refused without them.
    testsupport::TemporaryDirectory elsewhere;
    // config.json has lost its metadata and would fail the unfiltered call below by itself;
    // without it, the link is what that call reports.
    fs::remove(folder / "config.json");
    fs::create_symlink(elsewhere.write("x.json", "{}"), folder / "linked.json");
    EXPECT_EQ(offlineError({"linked.json"}), "No files matching the requested patterns are available locally");
    EXPECT_EQ(offlineError({}), "Metadata not available for linked.json");
    EXPECT_TRUE(hub.server.requests().empty());

    // A folder with no visible file, and no folder at all.
    const auto bare = hub.client(base / "bare", true);
    // The repository folder exists but holds only a hidden entry, which gives a different message
    // from a folder that was never made, as with "none" below.
    fs::create_directories(base / "bare/models/owner/name/.cache");
    const auto bareError = [&](const HubApi& client) -> std::string {
        try {
            snapshot(client, snapshotRepo, "main", {});
            return "served";
        } catch (const EnvironmentError& error) {
            EXPECT_EQ(error.kind(), EnvironmentError::Kind::offlineModeError);
            return error.message();
        }
    };
    EXPECT_EQ(bareError(bare), "No files available locally for this repository");
    EXPECT_EQ(bareError(hub.client(base / "none", true)), "Repository not available locally");
}

TEST(HubSnapshot, TheMonitorDecidesOnlyWhenTheSwitchIsAbsent) {
    testsupport::ScopedEnvironment environment;
    environment.unset("CI_DISABLE_NETWORK_MONITOR");
    FakeHub hub;
    hub.listing({"a.txt"});
    hub.file("a.txt", "a");
    testsupport::TemporaryDirectory base;
    const auto forcedOnline = hub.client(base.path(), false);
    // nullopt leaves the choice to the monitor, while false above forces online. The base "fresh"
    // has no mirror, so going offline shows as an error.
    const auto monitorDecides = hub.client(base / "fresh", std::nullopt);
    auto& state = NetworkMonitor::shared().state();
    // Its destructor puts the shared state back to online on every way out of the test, failures
    // included. Otherwise later clients in this process that rely on the monitor could start
    // offline.
    struct Restore {
        NetworkStateActor& state;
        ~Restore() {
            platform::NWPath path;
            path.status = platform::NWPath::Status::satisfied;
            state.update(path);
        }
    } restore{state};
    // Making a client restarts the shared monitor, whose first report may still be on its way:
    // the state is set offline again before each attempt, and a late report costs one retry.
    bool wentOffline = false;
    // The limit of 20 makes the test fail, not hang, if the offline state never takes hold.
    for (int attempt = 0; attempt < 20 && !wentOffline; ++attempt) {
        state.update(platform::NWPath{});
        try {
            snapshot(monitorDecides, snapshotRepo, "main", {});
            // Getting here means the snapshot ran online and filled the mirror. It is removed so
            // that the next offline attempt again finds no repository.
            fs::remove_all(base / "fresh");
        } catch (const EnvironmentError& error) {
            EXPECT_EQ(error.message(), "Repository not available locally");
            wentOffline = true;
        }
    }
    EXPECT_TRUE(wentOffline);
    // Offline is set once more, so the download below can succeed only because the client's own
    // switch overrules the monitor.
    state.update(platform::NWPath{});
    EXPECT_EQ(snapshot(forcedOnline, snapshotRepo, "main", {}), base / "models/owner/name");
    EXPECT_EQ(platform::readFileContents(base / "models/owner/name/a.txt"), "a");
}

TEST(HubApiWrapper, KindsLocationsAndDefaults) {
    // The match is exact and case-sensitive: the singular "model" and the capitalised "Models" are
    // both refused.
    for (const char* text : {"model", "Models", "", "dataset"}) EXPECT_EQ(HubApiWrapper::repoTypeFromRawValue(text), std::nullopt) << text;
    for (const auto type : {HubApiWrapper::RepoType::models, HubApiWrapper::RepoType::datasets, HubApiWrapper::RepoType::spaces})
        EXPECT_EQ(HubApiWrapper::repoTypeFromRawValue(HubApiWrapper::rawValue(type)), type);
    const HubApiWrapper::Repo repo{"owner/name", HubApiWrapper::RepoType::models};
    EXPECT_EQ(HubApiWrapper::Repo::decoded(repo.encoded()), repo);

    FakeHub hub;
    hub.listing({"tokenizer.json"});
    hub.file("tokenizer.json", "{}");
    testsupport::TemporaryDirectory base;
    const HubApiWrapper wrapper(hub.client(base.path()));
    EXPECT_EQ(wrapper.localRepoLocation(repo), base / "models/owner/name");
    EXPECT_EQ(wrapper.getFilenames(repo, "main", {"*.json"}), std::vector<std::string>{"tokenizer.json"});
    EXPECT_EQ(wrapper.snapshot(repo, "main", {}), wrapper.localRepoLocation(repo));

    testsupport::ScopedEnvironment environment;
    environment.unset("HF_ENDPOINT");
    // Made after HF_ENDPOINT is unset, so that the default address is expected whatever the
    // machine's environment holds.
    const HubApiWrapper defaults;
    EXPECT_EQ(defaults.impl.endpoint, "https://huggingface.co");
    // Only the last path component is compared, since the folders above it may differ between
    // machines.
    EXPECT_EQ(defaults.impl.downloadBase.filename(), "huggingface");
    EXPECT_EQ(defaults.impl.useOfflineMode, std::nullopt);
    // Compares addresses: both calls must return the same object, not equal copies.
    EXPECT_EQ(&HubApiWrapper::shared(), &HubApiWrapper::shared());
}

} // namespace
} // namespace quorbel
