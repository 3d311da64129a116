/*
 * Exercises the local mirror of hub repositories, from metadata text, etags and response headers
 * up to whole downloads that keep, fetch, refuse or resume a file. Tests that need a server start
 * a FakeHub and point its client at a temporary directory. downloaderFor joins the two: it takes
 * the destination and metadata folders from the client, so a test can put a local copy or metadata
 * where the download will look. The fake server's request counts then show whether a file was
 * fetched, which contents alone could not tell when both copies are equal.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Log/Logger.hpp"
#include "QuorbelCore/Hub/Downloader.hpp"
#include "QuorbelCore/Hub/HubFileDownloader.hpp"
#include "QuorbelCore/Hub/LocalMirror.hpp"
#include "QuorbelCore/Tests/HubFakeHub.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using hubtest::FakeHub;
using hubtest::fakeCommit;

std::string contentsOf(const fs::path& path) { return platform::readFileContents(path); }

TEST(LocalMirror, MetadataFilesAreReadOrRemoved) {
    testsupport::TemporaryDirectory folder;
    struct Case {
        const char* name;
        std::string contents;
        std::optional<LocalDownloadFileMetadata> expected;
        // Reason expected inside the single log line. It stays null for rows that parse, and their
        // log is not examined.
        const char* logged = nullptr;
    };
    // The text holds commit, etag and Unix seconds, one to a line. Blanks around a value are
    // trimmed, the last line feed may be absent, and `1e3` reads as 1000. The file name comes from
    // the path without `.metadata`, even when that ending is doubled: `x.metadata.metadata` gives
    // `x`.
    const std::vector<Case> cases = {
        {"a.json.metadata", std::string(fakeCommit) + "\netag\n1790000000.25\n",
         LocalDownloadFileMetadata{fakeCommit, "etag", "a.json", platform::Date::fromUnixSeconds(1790000000.25)}},
        {"blanks.metadata", "  abc  \n\tetag \n 12 \n", LocalDownloadFileMetadata{"abc", "etag", "blanks", platform::Date::fromUnixSeconds(12)}},
        {"x.metadata.metadata", "c\ne\n1e3", LocalDownloadFileMetadata{"c", "e", "x", platform::Date::fromUnixSeconds(1000)}},
        {"two.metadata", "c\ne", std::nullopt, "Metadata file is missing required fields"},
        {"word.metadata", "c\ne\nyesterday\n", std::nullopt, "Invalid timestamp format"},
    };
    for (const auto& test : cases) {
        const auto path = folder.write(test.name, test.contents);
        // The capture starts after the write and is new for each row, so the count of one below
        // covers just this read.
        testsupport::CapturedLog log;
        EXPECT_EQ(readDownloadMetadata(path), test.expected) << test.name;
        EXPECT_EQ(fs::exists(path), test.expected.has_value()) << test.name;
        if (test.logged) {
            const auto messages = log.messages();
            ASSERT_EQ(messages.size(), 1u) << test.name;
            EXPECT_EQ(messages[0], "Invalid metadata file " + fileURLText(path) + ": Invalid metadata: " + test.logged +
                                       ". Removing it from disk and continuing.")
                << test.name;
        }
    }
    // A missing file returns the same empty result as an invalid one, so a caller cannot tell them
    // apart by the value.
    EXPECT_EQ(readDownloadMetadata(folder / "absent.metadata"), std::nullopt);

    // Written as three lines, each ended by a line feed, the time with a fractional part.
    const auto written = folder / "deep/er/b.bin.metadata";
    // Neither `deep` nor `er` exists yet, so the writer has to create the parent folders itself.
    writeDownloadMetadata(fakeCommit, "tag", written);
    const auto text = contentsOf(written);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_TRUE(text.starts_with(std::string(fakeCommit) + "\ntag\n")) << text;
    // Starting at size() - 2 steps over the final line feed, so rfind stops at the one ending the
    // etag line and the substring is the time line alone. The count of three asserted above keeps
    // the subtraction from wrapping on a short text.
    EXPECT_NE(text.substr(text.rfind('\n', text.size() - 2)).find('.'), std::string::npos) << text;
    const auto back = readDownloadMetadata(written);
    ASSERT_TRUE(back);
    // The writer takes no time argument and stamps the file from the clock, hence a tolerance of a
    // minute rather than an equal value.
    EXPECT_NEAR(back->timestamp.unixSeconds(), platform::Date::now().unixSeconds(), 60);
    // A metadata folder that cannot be made: the write error names the file.
    folder.write("blocked", "a file where a folder should be");
    try {
        writeDownloadMetadata("c", "e", folder / "blocked/c.metadata");
        FAIL() << "written below a file";
    } catch (const EnvironmentError& error) {
        EXPECT_EQ(error.kind(), EnvironmentError::Kind::fileWriteError);
        // The comparison ends at the colon, which leaves the cause that follows free to differ
        // between systems.
        EXPECT_NE(std::string(error.what()).find("Failed to write metadata to " + (folder / "blocked/c.metadata").string() + ": "),
                  std::string::npos);
    }
}

TEST(LocalMirror, EtagsSizesAndHashes) {
    // One leading `W/` is dropped, then all the quotes at both ends. `W/W/x` therefore keeps its
    // second prefix and becomes `W/x`, while an absent etag stays absent instead of turning into
    // an empty string.
    const std::pair<std::optional<std::string>, std::optional<std::string>> etags[] = {
        {"W/\"0123\"", "0123"}, {"\"\"\"x\"\"", "x"}, {"plain", "plain"}, {"W/W/x", "W/x"}, {std::nullopt, std::nullopt}};
    for (const auto& [raw, normalized] : etags) EXPECT_EQ(normalizeEtag(raw), normalized) << raw.value_or("(none)");
    // The whole text must be a number, with an optional sign: `12a` gives nothing rather than 12,
    // and a leading space or a lone `+` is refused too.
    const std::pair<const char*, std::optional<std::int64_t>> sizes[] = {
        {"12", 12}, {"+7", 7}, {"-3", -3}, {"12a", std::nullopt}, {"", std::nullopt}, {" 1", std::nullopt}, {"+", std::nullopt}};
    for (const auto& [text, size] : sizes) EXPECT_EQ(parseSizeHeader(text), size) << text;

    EXPECT_TRUE(isValidHash(fakeCommit, HubApi::commitHashPattern));
    // One character more than a commit hash must fail, so the pattern has to bound the length as
    // well as the characters.
    EXPECT_FALSE(isValidHash(std::string(fakeCommit) + "0", HubApi::commitHashPattern));
    EXPECT_FALSE(isValidHash("ABCDEF", "^[a-f]+$"));
    // A pattern that does not compile counts as no match; the regex error must not reach the
    // caller.
    EXPECT_FALSE(isValidHash("x", "(unclosed"));

    testsupport::TemporaryDirectory folder;
    // This is the well-known SHA-256 test vector for `abc`, so the check does not depend on
    // another hash computed by the project.
    EXPECT_EQ(computeFileHash(folder.write("abc", "abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    try {
        computeFileHash(folder / "gone.bin");
        FAIL() << "hashed a missing file";
    } catch (const Hub::HubClientError& error) {
        EXPECT_EQ(error.kind(), Hub::HubClientError::Kind::fileNotFound);
        // The message carries the file name alone, without the folder it was looked for in.
        EXPECT_STREQ(error.what(), "File not found: gone.bin");
    }
    // A read error fails the hash rather than giving the digest of what was read.
    EXPECT_THROW(computeFileHash(folder.path()), platform::FileError);
}

TEST(LocalMirror, HeadersBecomeFileMetadata) {
    FakeHub hub;
    testsupport::TemporaryDirectory base;
    const auto client = hub.client(base.path());
    struct Case {
        const char* path;
        testsupport::HttpResource resource;
        FileMetadata expected;
    };
    const auto url = [&](const char* path) { return hub.server.url(path); };
    // The linked headers win over the plain ones: `/linked` reports 99 although its body has 4
    // bytes. Without them the plain etag and the body length are used. A linked size that cannot
    // be parsed leaves the size empty and does not fall back to 4.
    const std::vector<Case> cases = {
        {"/linked", hubtest::hubResource("body", "text/plain", {{"X-Repo-Commit", "c1"}, {"X-Linked-Etag", "\"lfs\""}, {"Etag", "\"plain\""}, {"X-Linked-Size", "99"}}),
         {"c1", "lfs", url("/linked"), 99}},
        {"/plain", hubtest::hubResource("body", "text/plain", {{"Etag", "W/\"plain\""}}), {std::nullopt, "plain", url("/plain"), 4}},
        {"/badsize", hubtest::hubResource("body", "text/plain", {{"X-Linked-Size", "12a"}}), {std::nullopt, std::nullopt, url("/badsize"), std::nullopt}},
    };
    for (const auto& test : cases) {
        hub.server.setFile(test.path, test.resource);
        auto metadata = getFileMetadata(client, url(test.path));
        if (!test.expected.etag) metadata.etag.reset();  // the server's own tag
        EXPECT_EQ(metadata, test.expected) << test.path;
    }
    // For a redirect the location is its target, where the rows above gave back the requested
    // address.
    hub.server.addFault("/moved", testsupport::HttpFault::redirect(302, "https://cdn.example.org/blob/1"));
    EXPECT_EQ(getFileMetadata(client, url("/moved")).location, "https://cdn.example.org/blob/1");
}

// Passes the client's own endpoint and the folders it derives for a models repository, so requests
// reach the fake server and paths built by a test agree with those download() uses.
HubFileDownloader downloaderFor(const FakeHub& hub, const HubApi& client, const std::string& name, const std::string& revision = "main") {
    const auto repo = HubApi::Repo{hub.repoId, HubApi::RepoType::models};
    const auto folder = client.localRepoLocation(repo);
    return HubFileDownloader{client, repo, revision, folder, repoMetadataLocation(folder), name, std::nullopt, client.endpoint, false};
}

TEST(LocalMirror, SourceAddresses) {
    HubApi client(fs::path("/unused"), std::nullopt, "https://hub.example.org", false, false);
    HubFileDownloader file{client, {"o/n", HubApi::RepoType::models}, "refs/pr/1", "/r", "/m", "dir/a b.json", std::nullopt, std::nullopt, false};
    // The revision is a single path segment, so its slashes are escaped as `%2F`. Slashes in the
    // file name stay separators and just the space is escaped.
    EXPECT_EQ(file.source(), "https://hub.example.org/o/n/resolve/refs%2Fpr%2F1/dir/a%20b.json");
    file.repo.type = HubApi::RepoType::datasets;
    // An endpoint set on the downloader takes precedence over the client's, and a dataset gains a
    // `/datasets` prefix that a model does not have.
    file.endpoint = "http://127.0.0.1:9";
    EXPECT_EQ(file.source(), "http://127.0.0.1:9/datasets/o/n/resolve/refs%2Fpr%2F1/dir/a%20b.json");
}

// Covers the order of the decision. Metadata with the hub's commit keeps the file, then a matching
// etag does, then a local digest equal to the etag, and otherwise the file is fetched.
TEST(LocalMirror, KeepsOrFetchesEachFile) {
    FakeHub hub;
    testsupport::TemporaryDirectory base;
    const auto client = hub.client(base.path());
    const std::string body = "model weights v2";
    const std::string digest = platform::SHA256::hexString(platform::SHA256::hash(body));

    struct Case {
        const char* name;
        std::optional<std::string> localCopy;
        std::optional<std::string> metadata;  // commit and etag lines
        std::optional<std::string> remoteEtag;  // none: the body's SHA-256
        bool fetched;
        bool metadataWritten;
    };
    // In `same-etag` the commit differs but `short` matches, so the file stays and its metadata
    // moves to the new commit. `short-etag` holds the right body, yet `abc123` is no SHA-256 to
    // compare a digest with, so it is fetched again.
    const std::vector<Case> cases = {
        {"same-commit", "stale but trusted", std::string(fakeCommit) + "\nold\n1.5\n", std::nullopt, false, false},
        {"same-etag", "kept as it is", "ffffffffffffffffffffffffffffffffffffffff\nshort\n1.5\n", "short", false, true},
        {"matching-digest", body, std::nullopt, std::nullopt, false, true},
        {"short-etag", body, std::nullopt, "abc123", true, true},
        {"changed-digest", "old weights", "ffffffffffffffffffffffffffffffffffffffff\nold\n1.5\n", std::nullopt, true, true},
        {"absent", std::nullopt, std::nullopt, std::nullopt, true, true},
    };
    for (const auto& test : cases) {
        const std::string name = std::string(test.name) + ".bin";
        hub.file(name, body, test.remoteEtag);
        auto file = downloaderFor(hub, client, name);
        fs::create_directories(file.repoDestination);
        if (test.localCopy) platform::writeFileAtomically(file.localCopy(), *test.localCopy);
        const auto metadataPath = file.repoMetadataDestination / (name + ".metadata");
        if (test.metadata) {
            fs::create_directories(metadataPath.parent_path());
            platform::writeFileAtomically(metadataPath, *test.metadata);
        }
        int reports = 0;
        EXPECT_EQ(file.download([&](double, std::optional<double>) { ++reports; }), file.localCopy()) << test.name;
        // Every row has its own file name, so the counts of the shared hub do not mix between
        // rows.
        EXPECT_EQ(hub.getCount(name), test.fetched ? 1u : 0u) << test.name;
        // Progress is tied to a transfer: a kept file must not call the callback at all.
        EXPECT_EQ(reports > 0, test.fetched) << test.name;
        // A kept file must be left as it was, even where it differs from the hub's body. A row
        // with `fetched` false needs a local copy, because this line dereferences it.
        EXPECT_EQ(contentsOf(file.localCopy()), test.fetched ? body : *test.localCopy) << test.name;
        const auto metadata = readDownloadMetadata(metadataPath);
        ASSERT_TRUE(metadata) << test.name;
        if (test.metadataWritten) {
            EXPECT_EQ(metadata->commitHash, fakeCommit) << test.name;
            EXPECT_EQ(metadata->etag, test.remoteEtag.value_or(digest)) << test.name;
        } else {
            EXPECT_EQ(metadata->etag, "old") << test.name;  // the commit fast path writes nothing
        }
    }

    // Metadata the hub did not complete (no commit here) fails before anything is fetched.
    hub.server.setFile(hub.resolvePath("nocommit.bin"), hubtest::hubResource(body, "application/octet-stream", {{"X-Linked-Etag", "\"e\""}}));
    try {
        downloaderFor(hub, client, "nocommit.bin").download();
        FAIL() << "incomplete metadata accepted";
    } catch (const EnvironmentError& error) {
        EXPECT_EQ(error.kind(), EnvironmentError::Kind::invalidMetadataError);
        EXPECT_EQ(error.message(), "File metadata must have been retrieved from server");
    }
    EXPECT_EQ(hub.getCount("nocommit.bin"), 0u);
}

// Each row must end in an invalid metadata error with the directory tree unchanged. Etags are
// covered as well as names because the etag becomes part of the partial file's name, where a slash
// would lead to another folder.
TEST(LocalMirror, HostileNamesAndEtagsAreRefusedBeforeAnyWrite) {
    FakeHub hub;
    testsupport::TemporaryDirectory root;
    // The mirror sits one level below the root so that a write landing beside it still shows in
    // the listing.
    const auto base = root / "mirror";
    const auto client = hub.client(base);
    const auto outside = root / "outside";
    fs::create_directories(outside);
    const auto repoFolder = client.localRepoLocation({hub.repoId, HubApi::RepoType::models});
    fs::create_directories(repoFolder);
    // With this link `escape/planted` has no dots and looks like an ordinary relative name; its
    // real target shows up only once the link is resolved.
    fs::create_directory_symlink(outside, repoFolder / "escape");
    // Paths are sorted because directory iteration has no fixed order. The iterator does not
    // follow directory links by default, so a file written through `escape` would appear under
    // `outside`. Contents are not compared.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root.path())) names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    struct Case {
        std::string name;
        std::optional<std::string> etag;
    };
    // The name with a zero byte is given its length explicitly, since a plain literal would end at
    // `a`.
    const std::vector<Case> cases = {
        {"/etc/passwd", std::nullopt}, {"a/../../../x", std::nullopt}, {"./a", std::nullopt}, {"a//b", std::nullopt},
        {"..", std::nullopt},          {std::string("a\0b", 3), std::nullopt}, {"escape/planted", std::nullopt},
        {"ok.bin", "../../../../x"},   {"ok2.bin", "a/b"},
        // The mirror's own bookkeeping, and names no file system shows as they are.
        {".cache/huggingface/download/config.json.metadata", std::nullopt}, {".cache/huggingface", std::nullopt},
        {"model\n.bin", std::nullopt}, {"model\x1b[2J.bin", std::nullopt},
    };
    for (const auto& test : cases) {
        // The file is registered on the hub so that a missing resource is not what makes the
        // download fail. The name with the zero byte is registered as `ab`.
        hub.file(test.name == std::string("a\0b", 3) ? "ab" : test.name, "payload", test.etag);
        const auto before = listing();
        try {
            downloaderFor(hub, client, test.name).download();
            ADD_FAILURE() << test.name << ": accepted";
        } catch (const EnvironmentError& error) {
            EXPECT_EQ(error.kind(), EnvironmentError::Kind::invalidMetadataError) << test.name;
            // The message names the etag where the row has one, else the file name, with control
            // characters shown as `?`: `model\n.bin` is looked for as `model?.bin`. Without the
            // cast to unsigned char, bytes above 0x7F would be negative where char is signed and
            // be replaced too.
            std::string named = test.etag ? *test.etag : test.name;
            std::replace_if(named.begin(), named.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << test.name << ": " << error.what();
        }
        EXPECT_EQ(listing(), before) << test.name;
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

// A transfer killed with its process resumes from the partial file on the next run.
TEST(LocalMirror, ResumesAfterTheProcessWasKilledMidFile) {
    FakeHub hub;
    testsupport::TemporaryDirectory base;
    // 12 MiB is more than one block of 10 MiB, and the stall at 11 MiB falls inside the second.
    // One block is therefore complete and one is cut short.
    std::string body(12 * 1024 * 1024, '\0');
    // The value rises by 1 or 2 at every step, modulo 256: position 42 gives 42 and position 43
    // gives 44. Neighbouring bytes thus always differ, and a resume off by one position would show
    // in the contents.
    for (std::size_t at = 0; at < body.size(); ++at) body[at] = static_cast<char>((at * 131) >> 7);
    hub.file("big.bin", body);
    // The fault applies once, so the second run gets the file, and to GET alone, so a HEAD request
    // for the metadata does not use it up.
    hub.server.addFault(hub.resolvePath("big.bin"),
                        testsupport::HttpFault::stallAfter(11 * 1024 * 1024, std::chrono::seconds(300)).times(1).forMethod("GET"));
    // The child is forked before this process makes a hub client: a fork copies locks held by
    // other threads (the dispatch workers the client starts) and the child would wait on them
    // for ever.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit, even after an exception. Returning would run its copies
    // of the destructors of `hub` and `base` and carry on with the test run in a second process.
    if (child == 0) {
        try {
            downloaderFor(hub, hub.client(base.path()), "big.bin").download();
        } catch (...) {
        }
        ::_exit(0);
    }
    // Whatever this test does next, the child never outlives it (it holds the test's output).
    struct ChildReaper {
        pid_t pid;
        ~ChildReaper() {
            // Zero marks a child already waited for. The check also matters for kill itself, which
            // treats zero or a negative number as a group of processes.
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            int ignored = 0;
            ::waitpid(pid, &ignored, 0);
        }
    } reaper{child};
    const auto client = hub.client(base.path());
    const auto file = downloaderFor(hub, client, "big.bin");
    const auto digest = platform::SHA256::hexString(platform::SHA256::hash(body));
    // A partial file is named after the file, its etag and `.incomplete`. The hub's default etag
    // is the body's SHA-256, so the test can work the path out without asking the child.
    const auto partial = file.repoMetadataDestination / ("big.bin." + digest + ".incomplete");
    ASSERT_TRUE(hub.server.waitForStalledConnections(1, std::chrono::minutes(2)));
    // The first 10 MiB block reaches the partial file before the stall.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The stall tells what the server has sent, not what the child has written, so the file size
    // is polled as well. The deadline ends the loop if the block never arrives.
    while (Downloader::incompleteFileSize(partial) < Downloader::chunkSize && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Once waited for, the number may be given to another process, so the reaper must not signal
    // it.
    reaper.pid = 0;
    hub.server.releaseStalls();
    // Of the 11 MiB sent, just the complete block counts: the piece of the second block was not
    // yet on disk.
    ASSERT_EQ(Downloader::incompleteFileSize(partial), Downloader::chunkSize);
    EXPECT_FALSE(fs::exists(file.repoMetadataDestination / "big.bin.metadata"));

    EXPECT_EQ(file.download(), file.localCopy());
    EXPECT_EQ(contentsOf(file.localCopy()), body);
    const auto gets = hub.server.requestsFor(hub.resolvePath("big.bin"));
    ASSERT_FALSE(gets.empty());
    // With a chunk of 10 MiB this is `bytes=10485760-`, so the second run asks for the last 2 MiB
    // alone.
    EXPECT_EQ(gets.back().header("Range"), "bytes=" + std::to_string(Downloader::chunkSize) + "-");
    EXPECT_EQ(readDownloadMetadata(file.repoMetadataDestination / "big.bin.metadata")->etag, digest);
}

} // namespace
} // namespace quorbel
