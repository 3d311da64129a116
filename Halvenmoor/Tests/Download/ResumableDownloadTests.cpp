/*
 * Drives the resumable download against a fake hub and checks three things after each run: the
 * outcome, the files left on disk and the requests the server recorded. A resume rests on two side
 * files next to the destination, one with the bytes received so far and one with the validator
 * that ties those bytes to a version on the server. Tests arm a fault on the file's path, start
 * the download, then read the recorded Range headers to see where each attempt began. The last
 * tests call the wait, validator and total-size helpers directly, with no transfer at all.
 */
#include "Halvenmoor/Download/ResumableDownload.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "FakeHub.hpp"
#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::bodyOfSize;
using testing::contains;
using testing::FakeHub;
using testing::readFile;
using testsupport::HttpFault;

constexpr const char* tinyRepoId = "Dravenholt/tiny-coreml";
constexpr const char* fileName = "weights/model.bin";

fs::path partialOf(const fs::path& destination) { return fs::path(destination.string() + ".partial"); }
fs::path validatorOf(const fs::path& destination) { return fs::path(destination.string() + ".partial.etag"); }

/// Thresholds short enough for a test: a stall is noticed within a second, while a healthy
/// transfer on a busy machine may pause for most of a second before it is taken for a stall.
/// Being under a second, the window is logged as "0s".
DownloadConfig quickConfig() { return DownloadConfig(30, 1024, 0.9, 4); }

/// Waits until the partial file holds `size` bytes; the bound only guards against a hang.
void waitForPartialSize(const fs::path& partial, std::int64_t size) {
    // Running out of time raises no failure here: the function just returns, and the size check in
    // the calling test reports the shortfall.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (partialFileSize(partial) < size && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
}

// Each test gets its own hub, folder and file content, so side files and faults from one test do
// not reach the next. The destination does not exist at the start, and neither does its parent
// folder, which is why tests that plant a partial file create the directories first.
class ResumableDownloadTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the hub can be given the finished content and
    // the destination can be derived from the temporary folder. The 200000 bytes leave room for
    // faults at 5000, 64000 and 70000 bytes to strike mid-file.
    ResumableDownloadTest() : content(bodyOfSize(200000)) {
        hub.addFile(fileName, content);
        destination = folder / "repo" / fileName;
    }

    // A size of -1 stands for a length the listing does not give, and 0 for a file known to be
    // empty. The quick configuration allows 4 attempts, so a fault armed with times(1) leaves room
    // for a successful retry.
    RepoFileOutcome download(std::int64_t size, ByteProgressHandler onProgress = nullptr,
                             const platform::CancellationToken& token = {}) {
        return downloadRepoFile(fileName, size, tinyRepoId, destination, "main", quickConfig(), std::nullopt,
                                std::move(onProgress), token);
    }
    // Returns the requests recorded for this one file's path. Tests store the result before
    // calling serverETag(), which adds a request of its own to the same list.
    std::vector<testsupport::RecordedRequest> requests() { return hub.server.requestsFor(hub.filePath(fileName)); }
    // Asks the server for the file and reads the header from the answer, so it counts as a request
    // for that path and would also meet a fault armed there. Call it before arming faults, and
    // clear the recorded requests afterwards when a test counts them. The header must be present,
    // because the optional is dereferenced unchecked.
    std::string serverETag() {
        return *ModelHub::session().data(platform::URLRequest(hub.server.url(hub.filePath(fileName)))).second.value("ETag");
    }

    FakeHub hub{tinyRepoId};
    testsupport::TemporaryDirectory folder;
    std::string content;
    fs::path destination;
};

// Covers the plain path: one request, the side files gone once the file is in place, and a second
// call that is answered from disk.
TEST_F(ResumableDownloadTest, DownloadsIntoThePartialFileAndMovesItIntoPlace) {
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    EXPECT_EQ(download(static_cast<std::int64_t>(content.size()),
                       [&](std::int64_t bytes, std::int64_t total) { progress.emplace_back(bytes, total); }),
              RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    EXPECT_FALSE(fs::exists(partialOf(destination)));
    EXPECT_FALSE(fs::exists(validatorOf(destination)));
    ASSERT_FALSE(progress.empty());
    // The last report must carry the full length as both values, so a caller's progress display
    // ends at 200000 of 200000.
    EXPECT_EQ(progress.back(), std::make_pair(static_cast<std::int64_t>(content.size()), static_cast<std::int64_t>(content.size())));

    // Present now: no request, whatever the size says.
    EXPECT_EQ(download(5), RepoFileOutcome::alreadyPresent);
    // The second call stated 5 bytes for a file of 200000, yet the count stays at the single
    // request of the first call: existence decides, not size.
    EXPECT_EQ(requests().size(), 1u);
}

// A stated size of 0 is enough to create the file locally, so it succeeds even in offline mode.
// Any content to fetch fails before a request goes out.
TEST_F(ResumableDownloadTest, EmptyFilesAndOfflineModeNeedNoNetwork) {
    ModelHub::setOfflineMode(true);
    EXPECT_EQ(download(0), RepoFileOutcome::createdEmpty);
    EXPECT_EQ(fs::file_size(destination), 0u);
    // The empty file has to go, or the next call would find it and return alreadyPresent instead
    // of reaching the offline check.
    fs::remove(destination);
    try {
        download(5);
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
        // The operation names the file as well, so the error tells which download was blocked.
        EXPECT_EQ(error.operation(), std::string("download(") + fileName + ")");
    }
    EXPECT_TRUE(hub.server.requests().empty());
}

TEST_F(ResumableDownloadTest, ServerErrorsAreRetriedHonouringRetryAfter) {
    // One 503 with a Retry-After of 2 seconds. The fault is used up by the first request, so the
    // second attempt gets the real file.
    hub.server.addFault(hub.filePath(fileName), HttpFault::errorStatus(503, "2").times(1));
    testing::LogCapture log;
    EXPECT_EQ(download(static_cast<std::int64_t>(content.size())), RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    EXPECT_EQ(requests().size(), 2u);
    const auto messages = log.messages("DownloadUtils");
    ASSERT_FALSE(messages.empty());
    // The wait of 2.0s is the server's value, and the ending in brackets marks it as such. The
    // comparison is exact, so a change to the wording of the error or of the retry line has to be
    // made here too.
    EXPECT_EQ(messages.front(), std::string("Download attempt 1 for ") + fileName +
                                    " failed: Hugging Face rate limit encountered: Rate limited while downloading " +
                                    fileName + " (HTTP 503). Retrying in 2.0s (server Retry-After).");
}

TEST_F(ResumableDownloadTest, ClientErrorsAreNotRetried) {
    // The fault has no times() limit, so a retry would meet 404 again and show up as a second
    // request below.
    hub.server.addFault(hub.filePath(fileName), HttpFault::errorStatus(404));
    try {
        download(static_cast<std::int64_t>(content.size()));
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed);
        // The apostrophe in the expected text is the typographic U+2019, not the ASCII one, and
        // the comparison is byte for byte.
        EXPECT_EQ(std::string(error.what()), std::string("Failed to download ") + fileName +
                                                 ": The operation couldn\u2019t be completed. (HTTP error 404.)");
    }
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_FALSE(fs::exists(destination));
}

// The 5000 bytes that arrive exceed the 1024-byte threshold, yet the transfer still counts as
// stalled: the threshold applies to a window of time, and once the server goes quiet a later
// window brings in fewer than 1024 bytes.
TEST_F(ResumableDownloadTest, AStallIsCaughtAndTheNextAttemptResumes) {
    hub.server.addFault(hub.filePath(fileName), HttpFault::stallAfter(5000).times(1));
    testing::LogCapture log;
    EXPECT_EQ(download(static_cast<std::int64_t>(content.size())), RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // The first attempt has nothing on disk, so it asks for the whole file.
    EXPECT_FALSE(sent[0].header("Range"));
    // Byte offsets start at 0, so with 5000 bytes on disk (0 to 4999) the next one needed is
    // number 5000. The open end asks for the rest of the file.
    EXPECT_EQ(sent[1].header("Range"), "bytes=5000-");
    // If-Range makes the range conditional: the server sends the remainder if the validator still
    // matches, and the whole file otherwise. Without it, bytes of two versions could be joined
    // into one file.
    EXPECT_EQ(sent[1].header("If-Range"), serverETag());
    const auto messages = log.messages("DownloadUtils");
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        std::string("Download of ") + fileName + " stalled (<1024 bytes in 0s); cancelling for retry."),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        std::string("Resuming ") + fileName + " from byte 5000 (attempt 2)"),
              messages.end());
}

TEST_F(ResumableDownloadTest, AServerThatNeverAnswersStallsTooAndTheRetryStartsFromZero) {
    // No headers at all within the first window: nothing has moved, so the watchdog gives up on it.
    hub.server.addFault(hub.filePath(fileName), HttpFault::delayBeforeHeaders(10s).times(1));
    testing::LogCapture log;
    // The headers are held back for 10 seconds, far beyond the 0.9-second window, so the first
    // attempt is given up before an answer comes.
    EXPECT_EQ(download(static_cast<std::int64_t>(content.size())), RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].header("Range")) << "no answer, so nothing to resume";
    EXPECT_TRUE(contains(log.messages("DownloadUtils"),
                         std::string("Download of ") + fileName + " stalled (<1024 bytes in 0s); cancelling for retry."));
}

TEST_F(ResumableDownloadTest, AShortBodyIsResumedWhereItBroke) {
    // Here the body ends early, at 70000 of 200000 bytes, instead of going quiet. What did arrive
    // is kept, and the second attempt fetches the remaining 130000.
    hub.server.addFault(hub.filePath(fileName), HttpFault::shortBody(70000).times(1));
    EXPECT_EQ(download(static_cast<std::int64_t>(content.size())), RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("Range"), "bytes=70000-");
}

// The retry asks for the rest of the old version, but the validator no longer matches and the
// server answers with the whole new file. The 5000 old bytes must then be overwritten, not
// extended.
TEST_F(ResumableDownloadTest, AFileThatChangedMidResumeStartsAgainFromZero) {
    hub.server.addFault(hub.filePath(fileName), HttpFault::stallAfter(5000).times(1));
    // Both length and content differ from the original, so leftover bytes of the old version would
    // show up in the final comparison.
    const auto changed = bodyOfSize(150000, 'k');
    // The change has to land between the stall and the retry. Waiting for the stalled connection
    // ensures that the first attempt has already received the old version's headers. A failed
    // ASSERT in here leaves just this lambda, not the test.
    std::thread changer([&] {
        // Once the first attempt is stuck, the file changes on the server.
        ASSERT_TRUE(hub.server.waitForStalledConnections(1, 10s));
        hub.server.setFile(hub.filePath(fileName), changed);
    });
    // The listing's size is unknown here, so the new length is accepted.
    EXPECT_EQ(download(-1), RepoFileOutcome::downloaded);
    // The thread uses local variables by reference, so it must end before they go out of scope.
    changer.join();
    EXPECT_EQ(readFile(destination), changed);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("Range"), "bytes=5000-");
    // Status 200 instead of 206 is the sign that the server ignored the range and sent everything
    // from byte 0.
    EXPECT_EQ(sent[1].status, 200);
}

// Status 416 means the server cannot serve the requested range. Repeating the same range would
// fail again, so the partial file is dropped and the second attempt goes out without a Range
// header.
TEST_F(ResumableDownloadTest, ARefusedRangeDiscardsThePartialFileAndRetriesFromZero) {
    fs::create_directories(destination.parent_path());
    std::ofstream(partialOf(destination), std::ios::binary) << content.substr(0, 100);
    // This must come before the fault is armed, because serverETag() requests the same path and
    // would use up the single 416. The line break at the end does not keep the downloader from
    // resuming, as the Range header of the first request shows.
    std::ofstream(validatorOf(destination)) << serverETag() << "\n";
    // Drops the request that serverETag() just made, so that sent[0] below is the downloader's
    // first.
    hub.server.clearRequests();
    hub.server.addFault(hub.filePath(fileName), HttpFault::errorStatus(416).times(1));

    EXPECT_EQ(download(static_cast<std::int64_t>(content.size())), RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Range"), "bytes=100-");
    EXPECT_FALSE(sent[1].header("Range"));
}

// Without a validator nothing tells which version the bytes came from, so they cannot be
// continued. The missing Range header shows a start from zero, and the final content shows that
// the old bytes were replaced.
TEST_F(ResumableDownloadTest, APartialFileWithoutValidatorIsNotTrusted) {
    fs::create_directories(destination.parent_path());
    std::ofstream(partialOf(destination), std::ios::binary) << "garbage that is not the file";
    EXPECT_EQ(download(static_cast<std::int64_t>(content.size())), RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    EXPECT_FALSE(requests()[0].header("Range"));
}

// The partial file already has the stated 200000 bytes, so just the final move is left, as after a
// process that ended right before it. The validator is not compared with the server's, since no
// request is made.
TEST_F(ResumableDownloadTest, ACompletePartialFileIsMovedWithoutARequest) {
    fs::create_directories(destination.parent_path());
    std::ofstream(partialOf(destination), std::ios::binary) << content;
    std::ofstream(validatorOf(destination)) << "\"v1\"";
    EXPECT_EQ(download(static_cast<std::int64_t>(content.size())), RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    EXPECT_TRUE(requests().empty());
}

// Each case sends a complete answer that must still be rejected as an invalid artifact. The cases
// run in order against one server: clearFaults() removes the HTML page of the first, while content
// set with setFile() stays until the next case replaces it.
TEST_F(ResumableDownloadTest, WhatArrivesIsCheckedBeforeItIsKept) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        // The stated size, with -1 for unknown. The two cases with -1 show that markup and an
        // empty body are caught even without a length to compare.
        std::int64_t expectedSize;
        std::string reason;
    };
    const auto path = hub.filePath(fileName);
    const std::vector<Case> cases = {
        {"web page", [&] { hub.server.addFault(path, HttpFault::htmlErrorPage("<html>Sign in</html>")); },
         static_cast<std::int64_t>(content.size()), "server returned Content-Type: text/html"},
        {"markup as octets", [&] { hub.server.setFile(path, "\n\n<!DOCTYPE html><p>rate limited</p>"); }, -1,
         "response body begins with HTML markup"},
        {"empty", [&] { hub.server.setFile(path, ""); }, -1, "empty file"},
        {"wrong size", [&] { hub.server.setFile(path, content.substr(0, 1000)); }, 2000,
         "size mismatch (expected 2000 bytes, got 1000)"},
    };
    const auto partial = partialOf(destination);
    const auto validator = validatorOf(destination);
    fs::create_directories(destination.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hub.server.clearFaults();
        c.arrange();
        platform::URLRequest request(hub.server.url(path), 30);
        try {
            // Runs a single attempt directly. These errors count as transient, so going through
            // downloadRepoFile would retry them and hide what one attempt leaves behind.
            downloadAttempt(1, fileName, request, partial, validator, c.expectedSize, 0, 0, std::nullopt, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
            // Compares just the beginning, because the reason may go on with further detail.
            EXPECT_EQ(error.reason().substr(0, c.reason.size()), c.reason);
            // A bad body may be a passing condition, such as a rate-limit page, so the retry
            // policy has to let another attempt follow.
            EXPECT_TRUE(RetryPolicy::isTransientNetworkError(std::make_exception_ptr(error)));
        }
        // Both side files must go. Otherwise the next attempt would resume behind the rejected
        // bytes.
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(validator));
    }
}

// Unlike the rejected bodies above, this error ends the download at once: one request, and no file
// left of any kind. The second round starts with 4 planted bytes, so the limit of 10 must hold for
// a resumed transfer too.
TEST_F(ResumableDownloadTest, MoreThanTheStatedSizeStopsTheTransferAndIsNeitherKeptNorRetried) {
    // The listing states 10 bytes; the server sends 200000, then (on a resume) all of them again.
    for (const std::int64_t already : {0, 4}) {
        SCOPED_TRACE(already);
        hub.server.clearRequests();
        if (already > 0) {
            fs::create_directories(destination.parent_path());
            std::ofstream(partialOf(destination), std::ios::binary) << content.substr(0, static_cast<std::size_t>(already));
            std::ofstream(validatorOf(destination), std::ios::binary) << serverETag();
            // serverETag() above has added a request for the same path, which would break the
            // count of one below.
            hub.server.clearRequests();
        }
        try {
            download(10);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.domain(), ErrorDomain::url);
            EXPECT_EQ(error.code(), platform::URLError::dataLengthExceedsMaximum);
            EXPECT_NE(std::string(error.what()).find("more than 10 bytes, the size the server stated"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(requests().size(), 1u);
        EXPECT_FALSE(fs::exists(partialOf(destination)));
        EXPECT_FALSE(fs::exists(validatorOf(destination)));
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(ResumableDownloadTest, CancellingStopsTheTransferAndKeepsThePartialFile) {
    // The fault has no limit, so a retry after the cancellation would stall again and be counted
    // as a second request.
    hub.server.addFault(hub.filePath(fileName), HttpFault::stallAfter(5000));
    platform::CancellationSource source;
    std::thread canceller([&] {
        ASSERT_TRUE(hub.server.waitForStalledConnections(1, 10s));
        // A stall on the server's side says what was sent, not what the client has written.
        // Waiting for the file itself makes the size check below reliable.
        waitForPartialSize(partialOf(destination), 5000);
        source.cancel();
    });
    // A long stall window, so only the cancellation can end the transfer.
    try {
        downloadRepoFile(fileName, static_cast<std::int64_t>(content.size()), tinyRepoId, destination, "main",
                         DownloadConfig(30, 1024, 60, 4), std::nullopt, nullptr, source.token());
        ADD_FAILURE() << "not cancelled";
    } catch (const std::exception& error) {
        // The download must end with an error that the retry policy recognises as a cancellation,
        // or the retry loop could take it for a network failure.
        EXPECT_TRUE(RetryPolicy::isCancellation(error)) << error.what();
    }
    canceller.join();
    EXPECT_EQ(requests().size(), 1u);
    // The bytes and their validator both stay, since a later call needs the pair to resume.
    EXPECT_EQ(fs::file_size(partialOf(destination)), 5000u);
    EXPECT_TRUE(fs::exists(validatorOf(destination)));
}

// A child process starts the download and is killed at 64000 bytes; the parent then resumes from
// what the child left on disk. No cleanup code runs in the killed process, so the side files must
// already be usable while the transfer is under way.
TEST_F(ResumableDownloadTest, ResumesAfterTheProcessWasStoppedMidFile) {
    hub.server.addFault(hub.filePath(fileName), HttpFault::stallAfter(64000).times(1));
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The process that gets stopped: it never finishes on its own.
        try {
            downloadRepoFile(fileName, static_cast<std::int64_t>(content.size()), tinyRepoId, destination, "main",
                             DownloadConfig(30, 1024, 600, 4));
        } catch (...) {
        }
        // Leaves the child without running destructors or exit handlers. Returning instead would
        // let the child carry on with the test body and remove the temporary folder it shares with
        // the parent. The empty catch above keeps an exception from escaping for the same reason.
        _exit(0);
    }
    ASSERT_TRUE(hub.server.waitForStalledConnections(1, 10s));
    // The bytes reach the file as they arrive; wait for them to be on disk before the stop.
    waitForPartialSize(partialOf(destination), 64000);
    // SIGKILL cannot be caught, so the child gets no chance to flush or tidy up.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Confirms that the signal ended the child, not the _exit(0) after an early return from the
    // download.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(fs::file_size(partialOf(destination)), 64000u);
    // The validator is on disk although the body never finished, so it is written before the
    // transfer ends. The call also adds a request to the record, which is why the check below
    // looks at the last one.
    EXPECT_EQ(readFile(validatorOf(destination)), serverETag());
    EXPECT_FALSE(fs::exists(destination));

    std::vector<std::int64_t> progress;
    EXPECT_EQ(download(static_cast<std::int64_t>(content.size()),
                       [&](std::int64_t bytes, std::int64_t) { progress.push_back(bytes); }),
              RepoFileOutcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    const auto sent = requests();
    EXPECT_EQ(sent.back().header("Range"), "bytes=64000-");
    ASSERT_FALSE(progress.empty());
    // Progress counts from the start of the file, not of the request, so the first report after
    // the resume already lies above 64000.
    EXPECT_GT(progress.front(), 64000);
}

// Calls the wait calculation directly, so no time passes. The wait doubles from a base of 1
// second, a longer hint from the server replaces it, and the hint is capped at 30 seconds.
TEST(DownloadRetryTest, WaitsGrowAndHonourTheServersHintUpToThirtySeconds) {
    testing::LogCapture log;
    const AppLogger logger("DownloadUtils");
    const auto rateLimited = std::make_exception_ptr(DownloadError::rateLimited(429, "x"));
    struct Case {
        std::exception_ptr error;
        int attempt;
        double expectedSeconds;
        bool fromServer;
    };
    // In order: a hint of 10 beats the 1 second of attempt 1; a hint of 100 is cut to 30; a hint
    // of 1 loses to the 4 seconds (1 x 2 x 2) of attempt 3, so the server is not named; and with
    // no hint, attempt 2 waits 2 seconds.
    const Case cases[] = {
        {std::make_exception_ptr(RetryPolicy::RetryAfterHint(rateLimited, 10)), 1, 10, true},
        {std::make_exception_ptr(RetryPolicy::RetryAfterHint(rateLimited, 100)), 1, 30, true},
        {std::make_exception_ptr(RetryPolicy::RetryAfterHint(rateLimited, 1)), 3, 4, false},
        {std::make_exception_ptr(DomainError(std::string(ErrorDomain::url), URLErrorCode::timedOut)), 2, 2, false},
    };
    for (const auto& c : cases) {
        const auto wait = download_internal::retryWait(c.error, c.attempt, 4, 1.0, "f", logger);
        EXPECT_DOUBLE_EQ(std::chrono::duration<double>(wait).count(), c.expectedSeconds);
        // Each call logs its own line, so the latest message belongs to this case.
        const auto message = log.messages("DownloadUtils").back();
        EXPECT_EQ(message.find("(server Retry-After)") != std::string::npos, c.fromServer) << message;
    }
    // The last attempt, and errors that are not transient, leave with the unwrapped error.
    EXPECT_THROW(download_internal::retryWait(std::make_exception_ptr(RetryPolicy::RetryAfterHint(rateLimited, 1)), 4,
                                              4, 1.0, "f", logger),
                 DownloadError);
    // A cancellation is passed on at attempt 1 although three attempts remain.
    EXPECT_THROW(download_internal::retryWait(std::make_exception_ptr(platform::CancellationError()), 1, 4, 1.0, "f", logger),
                 platform::CancellationError);
}

} // namespace
} // namespace halvenmoor

namespace halvenmoor {
namespace {

platform::HTTPURLResponse answer(int status, platform::HTTPHeaderFields headers) {
    platform::HTTPURLResponse response;
    response.statusCode = status;
    response.headers = std::move(headers);
    return response;
}

// A 200 answer begins a new body, so it replaces the stored validator or removes it. A 206
// continues the stored version and a 500 carries no file content, so both leave the stored one
// alone. HTTP does not allow weak ETags in If-Range, which is why Last-Modified is used in their
// place.
TEST(ResumeValidatorTest, OnlyStrongValidatorsOfFreshAnswersAreKept) {
    testsupport::TemporaryDirectory folder;
    const auto file = folder / "f.partial.etag";
    struct Case {
        std::string name;
        platform::HTTPURLResponse response;
        std::optional<std::string> stored;  // what the validator file holds afterwards
    };
    const std::vector<Case> cases = {
        {"strong ETag", answer(200, {{"ETag", "\"abc\""}, {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}}), "\"abc\""},
        {"weak ETag, Last-Modified", answer(200, {{"ETag", "W/\"abc\""}, {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}}),
         "Mon, 01 Jan 2024 00:00:00 GMT"},
        {"weak ETag alone", answer(200, {{"ETag", "W/\"abc\""}}), std::nullopt},
        {"partial answer keeps the stored one", answer(206, {{"ETag", "\"new\""}}), "previous"},
        {"error answer keeps the stored one", answer(500, {{"ETag", "\"new\""}}), "previous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening the file truncates it, so each case starts from the same stored value, even
        // after a case that deleted it.
        std::ofstream(file) << "previous";
        persistResumeValidator(c.response, file);
        if (c.stored) {
            EXPECT_EQ(readFile(file), *c.stored);
        } else {
            // The old validator has to go too: kept, it would vouch for bytes of a different
            // answer.
            EXPECT_FALSE(fs::exists(file));
        }
    }
}

TEST(ResumeValidatorTest, ExpectedTotalComesFromContentRangeElseTheLength) {
    struct Case {
        platform::HTTPHeaderFields headers;
        std::int64_t start;
        std::int64_t total;
    };
    // A total in Content-Range is taken as it is. With "*" in its place, start and length are
    // added: 100 + 4900 = 5000. If the length is missing too, the result is -1 for unknown.
    // Without Content-Range, the sum is 0 + 700.
    const Case cases[] = {
        {{{"Content-Range", "bytes 100-4999/5000"}, {"Content-Length", "4900"}}, 100, 5000},
        {{{"Content-Range", "bytes 100-4999/*"}, {"Content-Length", "4900"}}, 100, 5000},
        {{{"Content-Range", "bytes 100-4999/*"}}, 100, -1},
        {{{"Content-Length", "700"}}, 0, 700},
        {{}, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(expectedTotalSize(answer(206, c.headers), c.start), c.total);
}

} // namespace
} // namespace halvenmoor
