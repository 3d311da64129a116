// The resumable downloader moving real transfers from the loopback server into files: states,
// ranges, retries, idle time-outs, the two range answers it mends, and cancellation.

#include "QuorbelCore/Hub/Downloader.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/Http/HttpTestServer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quorbel {
namespace {

using namespace std::chrono_literals;
using State = Downloader::DownloadState;
using testsupport::HttpFault;
using testsupport::HttpTestServer;
using testsupport::TemporaryDirectory;

// Sizes below are multiples of this because the downloader writes and reports in blocks of 10 MiB.
constexpr std::int64_t downloadMiB = 1024 * 1024;

// Builds a body in which misplaced data shows. The index * 7 part repeats every 256 bytes, and the
// second part shifts the pattern by one after every 65521 bytes, so a block that is lost, doubled
// or written at the wrong offset does not match its surroundings.
std::string patternedDownloadBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t index = 0; index < size; ++index) body[index] = static_cast<char>((index * 7 + index / 65521) & 0xff);
    return body;
}

/// The states a subscriber saw, up to and including the first final one.
std::vector<State> statesUntilTheEnd(Downloader::StateStream& stream) {
    std::vector<State> states;
    for (;;) {
        // The 120 seconds apply to each wait for a state, not to the whole transfer. When they run
        // out the test is marked as failed, and the states seen so far are returned rather than
        // blocking forever.
        auto state = stream.next(120s);
        if (!state) {
            ADD_FAILURE() << "no final state";
            return states;
        }
        states.push_back(*state);
        if (state->kind == State::Kind::completed || state->kind == State::Kind::failed) return states;
    }
}

// Keeps only the progress values, in order, so that tests can compare them apart from the first
// and final states.
std::vector<double> downloadingFractions(const std::vector<State>& states) {
    std::vector<double> fractions;
    for (const auto& state : states)
        if (state.kind == State::Kind::downloading) fractions.push_back(state.fraction);
    return fractions;
}

// Gives the failure as the requested type, or null when it is of another type. Rethrowing is the
// only standard way to look inside an exception pointer, and it must hold an exception, so call
// this on failed states.
template <class Error>
const Error* failureAs(const State& state) {
    try {
        std::rethrow_exception(state.error);
    } catch (const Error& error) {
        // The copy outlives the handler, so the returned pointer stays usable. There is one slot
        // for each error type and thread, and the next successful call for the same type replaces
        // what an earlier pointer refers to.
        static thread_local std::optional<Error> kept;
        kept.emplace(error);
        return &*kept;
    } catch (...) {
    }
    return nullptr;
}

std::string downloadedContents(const std::filesystem::path& path) { return platform::readFileContents(path); }

// One folder, one loopback server and the two paths of a download. The folder is declared first
// because the paths are computed from it, and members are initialised in order of declaration.
struct DownloadFixture {
    TemporaryDirectory folder;
    HttpTestServer server;
    // The folders "mirror" and "sub" are not created here, so putting the file in place has to
    // create them.
    std::filesystem::path destination = folder / "mirror" / "sub" / "model.bin";
    std::filesystem::path partial = folder / "model.bin.incomplete";

    std::shared_ptr<Downloader> downloader(std::string partialContents = "") {
        // The partial file is written even when empty, because a download without one fails before
        // sending anything. Its size decides where the transfer resumes.
        folder.write("model.bin.incomplete", partialContents);
        auto made = Downloader::create(destination, partial);
        // Keeps the tests with repeated attempts short.
        made->setRetryDelay(5ms);
        return made;
    }
};

} // namespace

TEST(DownloaderTest, ReportsOncePerTenMebibytesAndPutsTheFileInPlace) {
    struct Case {
        std::string name;
        std::size_t size;
        std::optional<std::int64_t> expected;
        std::vector<double> fractions;
    };
    // Progress is reported at the start and then after each full block of 10 MiB. For 25 MiB that
    // gives 0, 10/25 = 0.4 and 20/25 = 0.8; the last 5 MiB fill no block and are followed by
    // completion alone. Without an expected size there is no total to divide by, so only the start
    // is reported even though two blocks pass.
    const std::vector<Case> cases{
        {"short body: start only", 5000, 5000, {0}},
        {"exactly one block", static_cast<std::size_t>(10 * downloadMiB), 10 * downloadMiB, {0, 1.0}},
        {"two and a half blocks", static_cast<std::size_t>(25 * downloadMiB), 25 * downloadMiB, {0, 0.4, 0.8}},
        {"size unknown: no progress, no check", static_cast<std::size_t>(21 * downloadMiB), std::nullopt, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadFixture f;
        const auto body = patternedDownloadBody(c.size);
        f.server.setFile("/file", body);
        auto downloader = f.downloader();
        // Subscribing before the start is what makes the notStarted state visible as the first
        // entry.
        auto early = downloader->subscribe();
        auto stream = downloader->startDownload(f.server.url("/file"), std::nullopt, c.expected);
        const auto states = statesUntilTheEnd(*early);
        // The lines below read the first and last entries, which would be undefined on an empty
        // list.
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front().kind, State::Kind::notStarted);
        ASSERT_EQ(states.back().kind, State::Kind::completed);
        EXPECT_EQ(states.back().url, f.destination);
        const auto fractions = downloadingFractions(states);
        ASSERT_EQ(fractions.size(), c.fractions.size());
        for (std::size_t index = 0; index < fractions.size(); ++index) EXPECT_NEAR(fractions[index], c.fractions[index], 1e-9);
        // Entry 0 is notStarted, entry 1 the opening progress and the last one completion. The
        // reports between them carry a speed; the opening one has nothing to measure yet.
        for (std::size_t index = 2; index < states.size() - 1; ++index) EXPECT_TRUE(states[index].speed);
        EXPECT_FALSE(states[1].speed);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of body.
        EXPECT_TRUE(downloadedContents(f.destination) == body);
        EXPECT_FALSE(std::filesystem::exists(f.partial));
        // With an empty partial file the request asks for the whole file and carries no range.
        EXPECT_FALSE(f.server.requestsFor("/file").at(0).header("Range"));
        // The subscription handed back, and one made after the end, both end with the file.
        EXPECT_EQ(statesUntilTheEnd(*stream).back().kind, State::Kind::completed);
        // A late subscriber is handed the current state at once, so it does not wait for an event
        // that has already happened.
        EXPECT_EQ(downloader->subscribe()->next(), states.back());
    }
}

TEST(DownloaderTest, ResumesFromThePartialFileAndSendsTheToken) {
    DownloadFixture f;
    const auto body = patternedDownloadBody(4000);
    f.server.setFile("/file", body);
    // The first 1000 bytes are genuine, so the finished file equals the body only if the rest is
    // appended at exactly that offset.
    auto downloader = f.downloader(body.substr(0, 1000));
    auto early = downloader->subscribe();
    // The line break at the end of the token has to be trimmed, since a header value cannot
    // contain one.
    downloader->startDownload(f.server.url("/file"), std::string("secret\n"), 4000);
    const auto states = statesUntilTheEnd(*early);
    // The opening report already counts the bytes on disk: 1000 of 4000 is 0.25. The remaining
    // 3000 fill no block and add no further report.
    EXPECT_EQ(downloadingFractions(states), (std::vector<double>{0.25}));
    EXPECT_EQ(states.back().kind, State::Kind::completed);
    EXPECT_EQ(downloadedContents(f.destination), body);
    const auto request = f.server.requestsFor("/file").at(0);
    EXPECT_EQ(request.header("Range"), "bytes=1000-");
    EXPECT_EQ(request.header("Authorization"), "Bearer secret");

    // An empty token still says "Bearer"; a token with a line break inside is not sent.
    for (const auto& [token, header] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"", "Bearer"}, {"a\nb", std::nullopt}}) {
        // A fresh server and folder for each token, so that request 0 belongs to this download.
        DownloadFixture g;
        g.server.setFile("/file", "x");
        auto other = g.downloader();
        EXPECT_EQ(statesUntilTheEnd(*other->startDownload(g.server.url("/file"), token, 1)).back().kind,
                  State::Kind::completed);
        EXPECT_EQ(g.server.requestsFor("/file").at(0).header("Authorization"), header);
    }
}

TEST(DownloaderTest, ANetworkErrorResumesFromTheBytesOnDisk) {
    struct Case {
        std::string name;
        HttpFault fault;
        double timeout;
    };
    // 25 downloadMiB arrive before the break; only the 20 downloadMiB written count.
    const std::vector<Case> cases{
        {"connection closed", HttpFault::shortBody(static_cast<std::size_t>(25 * downloadMiB)).times(1), 10},
        {"connection idle past the time-out", HttpFault::stallAfter(static_cast<std::size_t>(25 * downloadMiB), 60s).times(1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadFixture f;
        const auto body = patternedDownloadBody(static_cast<std::size_t>(30 * downloadMiB));
        f.server.setFile("/file", body);
        f.server.addFault("/file", c.fault);
        // Starting from 1000 bytes shows that the second offset is the old size plus what was
        // written since, and not only the bytes of this run.
        const std::string already = body.substr(0, 1000);
        auto downloader = f.downloader(already);
        const auto states = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt,
                                                                         30 * downloadMiB, c.timeout));
        // The interruption is not a final state: subscribers see one transfer that ends in
        // completion.
        ASSERT_EQ(states.back().kind, State::Kind::completed);
        EXPECT_TRUE(downloadedContents(f.destination) == body);
        const auto requests = f.server.requestsFor("/file");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
        // Of the 25 MiB received, two whole blocks reached the disk and the unfinished third was
        // dropped. The new range therefore starts at 1000 + 20971520 = 20972520.
        EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(1000 + 20 * downloadMiB) + "-");
    }
}

TEST(DownloaderTest, SixFailuresInARowEndTheTransferAndTheFileStays) {
    DownloadFixture f;
    f.server.setFile("/file", patternedDownloadBody(50000));
    // Without a count the fault hits every request. Each attempt delivers 100 bytes, far less than
    // a block, so nothing is written and every retry begins at zero again.
    f.server.addFault("/file", HttpFault::shortBody(100));
    auto downloader = f.downloader();
    const auto states = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt, 50000));
    ASSERT_EQ(states.back().kind, State::Kind::failed);
    const auto* error = failureAs<platform::URLError>(states.back());
    ASSERT_TRUE(error);
    // The error reported is the network failure itself, not a general one about too many attempts.
    EXPECT_EQ(error->code(), platform::URLError::networkConnectionLost);
    // One first attempt and five retries.
    EXPECT_EQ(f.server.requestCount("/file"), 6u);
    EXPECT_TRUE(std::filesystem::exists(f.partial));
    // The file is kept for a later start, but holds nothing because no block was ever filled.
    EXPECT_EQ(Downloader::incompleteFileSize(f.partial), 0);
}

TEST(DownloaderTest, RangeAnswersThatDoNotFitAreMended) {
    const auto body = patternedDownloadBody(300000);
    {
        SCOPED_TRACE("200 to a ranged request replaces the partial file");
        DownloadFixture f;
        f.server.setFile("/file", body);
        f.server.addFault("/file", HttpFault::ignoringRange().times(1));
        // The filler differs from the true body. The server ignores the range and sends everything
        // from the start, so appending would give 301000 bytes beginning with the filler; the old
        // contents have to go first.
        auto downloader = f.downloader(std::string(1000, 'z'));
        const auto states = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt, 300000));
        ASSERT_EQ(states.back().kind, State::Kind::completed);
        EXPECT_TRUE(downloadedContents(f.destination) == body);
    }
    {
        SCOPED_TRACE("416 removes the partial file; the next start is clean");
        DownloadFixture f;
        f.server.setFile("/file", body);
        // The partial file is longer than the 300000 bytes the server has, so the requested range
        // starts past the end and cannot be met.
        auto downloader = f.downloader(std::string(400000, 'z'));
        const auto states = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt, 300000));
        ASSERT_EQ(states.back().kind, State::Kind::failed);
        const auto* error = failureAs<Downloader::DownloadError>(states.back());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Downloader::DownloadError::Kind::unexpectedError);
        // Keeping the file would make every later start ask for the same impossible range.
        EXPECT_FALSE(std::filesystem::exists(f.partial));
        // A start needs a partial file to be present, so the caller creates an empty one again;
        // the same downloader then works from the beginning.
        f.folder.write("model.bin.incomplete", "");
        const auto again = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt, 300000));
        EXPECT_EQ(again.back().kind, State::Kind::completed);
        EXPECT_TRUE(downloadedContents(f.destination) == body);
    }
    {
        SCOPED_TRACE("a length short of the expected size fails and keeps the partial file");
        DownloadFixture f;
        f.server.setFile("/file", body);
        auto downloader = f.downloader();
        // One byte more is expected than the server has. The response itself ends normally, so
        // only the final size check can notice the difference.
        const auto states = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt, 300001));
        ASSERT_EQ(states.back().kind, State::Kind::failed);
        EXPECT_TRUE(failureAs<Downloader::DownloadError>(states.back()));
        // All 300000 bytes stay on disk, and nothing appears at the destination until the size is
        // right.
        EXPECT_EQ(Downloader::incompleteFileSize(f.partial), 300000);
        EXPECT_FALSE(std::filesystem::exists(f.destination));
    }
    {
        SCOPED_TRACE("a body past the expected size is stopped, not kept and not asked for again");
        DownloadFixture f;
        f.server.setFile("/file", body);
        auto downloader = f.downloader();
        // One byte fewer is expected than the server sends, so the body runs past the limit.
        const auto states = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt, 299999));
        ASSERT_EQ(states.back().kind, State::Kind::failed);
        const auto* error = failureAs<platform::URLError>(states.back());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), platform::URLError::dataLengthExceedsMaximum);
        // Bytes beyond the expected size mean the contents cannot be the wanted file, so unlike a
        // short body they are not kept for resuming.
        EXPECT_FALSE(std::filesystem::exists(f.partial));
        EXPECT_FALSE(std::filesystem::exists(f.destination));
        // Asking again would bring the same oversized body, so this error is left out of the
        // retries although it has the same type as a network error.
        EXPECT_EQ(f.server.requestCount("/file"), 1u);
    }
}

TEST(DownloaderTest, FailuresBeforeAnyByteAndCancellation) {
    {
        SCOPED_TRACE("no partial file: nothing is sent");
        DownloadFixture f;
        f.server.setFile("/file", "x");
        // Created directly, because the fixture's helper would write the partial file whose
        // absence is wanted here.
        auto downloader = Downloader::create(f.destination, f.folder / "missing.incomplete");
        const auto states = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt, 1));
        EXPECT_TRUE(failureAs<platform::FileError>(states.back()));
        // The file is opened before any connection is made, so a local problem costs no request.
        EXPECT_EQ(f.server.requestCount("/file"), 0u);
    }
    {
        SCOPED_TRACE("an error status is not retried");
        DownloadFixture f;
        // The fault stays in place for every request, so a retry would show up in the request
        // count below.
        f.server.addFault("/file", HttpFault::errorStatus(503));
        auto downloader = f.downloader();
        const auto states = statesUntilTheEnd(*downloader->startDownload(f.server.url("/file"), std::nullopt, 1));
        EXPECT_TRUE(failureAs<Downloader::DownloadError>(states.back()));
        EXPECT_EQ(f.server.requestCount("/file"), 1u);
    }
    {
        SCOPED_TRACE("cancel reaches a stalled transfer");
        DownloadFixture f;
        f.server.setFile("/file", patternedDownloadBody(100000));
        f.server.addFault("/file", HttpFault::stallAfter(5000, 60s));
        auto downloader = f.downloader();
        // The idle time-out is a full 60 seconds, so that it does not end the transfer before the
        // cancellation does.
        auto stream = downloader->startDownload(f.server.url("/file"), std::nullopt, 100000, 60);
        // Waits until the server has really stopped in the middle of the body; cancelling earlier
        // would test a transfer that had not got that far.
        ASSERT_TRUE(f.server.waitForStalledConnections(1, 30s));
        downloader->cancel();
        const auto states = statesUntilTheEnd(*stream);
        auto last = states.back();
        // The transfer's own failure may come first; the cancellation is the latest state.
        if (!failureAs<platform::URLError>(last) || failureAs<platform::URLError>(last)->code() != platform::URLError::cancelled)
            last = statesUntilTheEnd(*stream).back();
        ASSERT_TRUE(failureAs<platform::URLError>(last));
        EXPECT_EQ(failureAs<platform::URLError>(last)->code(), platform::URLError::cancelled);
        // Cancelling keeps the partial file, so a later start can resume from it.
        EXPECT_TRUE(std::filesystem::exists(f.partial));
        EXPECT_FALSE(std::filesystem::exists(f.destination));
        // A cancelled transfer must not be taken for a lost connection and tried again.
        EXPECT_EQ(f.server.requestCount("/file"), 1u);
    }
}

TEST(DownloaderTest, BackgroundFlagKeepsTheIdentifierAndFilesMoveIntoPlace) {
    TemporaryDirectory folder;
    // The third argument selects a background session. No transfer is started; only the resulting
    // settings are read.
    auto background = Downloader::create(folder / "a", folder / "a.incomplete", true);
    EXPECT_EQ(background->sessionConfig().identifier, "corvelline.hub.downloader");
    EXPECT_FALSE(background->sessionConfig().isDiscretionary);
    EXPECT_TRUE(background->sessionConfig().sessionSendsLaunchEvents);
    // Without the flag there is no identifier at all, rather than an empty one.
    EXPECT_FALSE(Downloader::create(folder / "b", folder / "b.incomplete")->sessionConfig().identifier);

    // A file the session handed over replaces what stood at the destination.
    const auto target = folder / "deep" / "er" / "file";
    // An existing file at the target makes a plain move without replacement fail the content check
    // below.
    folder.write("deep/er/file", "old");
    const auto temporary = folder.write("tmp", "new");
    auto downloader = Downloader::create(target, folder / "unused");
    // The session callbacks are called directly from here on, so no server is involved, and each
    // new subscription reads the state the last callback left.
    downloader->didFinishDownloadingTo(temporary);
    EXPECT_EQ(downloader->subscribe()->next(), State::completed(target));
    EXPECT_EQ(downloadedContents(target), "new");
    downloader->didWriteData(10, 30, 120);
    // The arguments are the bytes just written, the total so far and the expected total, so the
    // fraction is 30/120 = 0.25 and the first value plays no part in it.
    EXPECT_DOUBLE_EQ(downloader->subscribe()->next().fraction, 0.25);
    // The file handed over does not exist, so the move fails, and that has to arrive as a failed
    // state rather than as an exception from the callback.
    downloader->didFinishDownloadingTo(folder / "gone");
    EXPECT_EQ(downloader->subscribe()->next().kind, State::Kind::failed);
    // A missing partial file counts as zero bytes, so callers can ask for the size without
    // checking that it exists.
    EXPECT_EQ(Downloader::incompleteFileSize(folder / "nothing"), 0);
}

} // namespace quorbel
