/*
 * Runs AssetDownloader against a local HTTP server and checks what ends up on disk, what is thrown
 * and how many requests were made. The tests build a descriptor through the fixture, pass it to
 * ensure and then read the destination file back. Both transfer modes, in memory and through a
 * file, have to behave alike.
 */
#include "Halvenmoor/Download/AssetDownloader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "FakeHub.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testsupport::HttpFault;

// GoogleTest builds a new fixture for each test, so request counts and the folder start afresh.
class AssetDownloaderTest : public ::testing::Test {
protected:
    // The destination is the same for every path, and its parent folders do not exist yet. A test
    // that plants an older file has to create them first.
    AssetDownloader::Descriptor descriptor(const std::string& path, AssetDownloader::TransferMode mode,
                                           bool skipIfExists = false) {
        return {"lexicon cache", server.url(path), folder / "nested/folder/lexicon.bin", skipIfExists, std::move(mode)};
    }

    testsupport::HttpTestServer server;
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<platform::URLSession> session = platform::URLSession::create();
    const AppLogger logger{"AssetDownloader"};
};

TEST_F(AssetDownloaderTest, BothTransferModesPutTheAssetInPlaceAndReplaceAnOldOne) {
    const auto body = testing::bodyOfSize(2 * 1024 * 1024);
    server.setFile("/asset", body);
    for (const auto& mode : {AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter),
                             AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover)}) {
        const auto wanted = descriptor("/asset", mode);
        fs::create_directories(wanted.destinationURL.parent_path());
        // Planted again for each mode, so the second pass also replaces an old file rather than
        // the first pass's result.
        std::ofstream(wanted.destinationURL) << "old";
        EXPECT_EQ(AssetDownloader::ensure(wanted, *session, logger), wanted.destinationURL);
        EXPECT_EQ(readFile(wanted.destinationURL), body);
        // Nothing but the asset is left in its folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(wanted.destinationURL.parent_path()), fs::directory_iterator()), 1);
    }
    // One request per mode: without skipIfExists, a file already in place does not prevent the
    // download.
    EXPECT_EQ(server.requestCount("/asset"), 2u);
}

TEST_F(AssetDownloaderTest, AnExistingAssetIsKeptWhenAsked) {
    server.setFile("/asset", "new");
    const auto wanted = descriptor("/asset", AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter), true);
    fs::create_directories(wanted.destinationURL.parent_path());
    std::ofstream(wanted.destinationURL) << "old";
    AssetDownloader::ensure(wanted, *session, logger);
    EXPECT_EQ(readFile(wanted.destinationURL), "old");
    // Zero requests shows that the existing file is noticed before the server is contacted, not
    // after a download.
    EXPECT_EQ(server.requestCount("/asset"), 0u);
}

TEST_F(AssetDownloaderTest, OnlySuccessfulAnswersAreKept) {
    testsupport::HttpResource noContent;
    noContent.status = 204;
    server.setFile("/empty", noContent);
    server.addFault("/gone", HttpFault::errorStatus(404, std::nullopt, "not here"));
    testsupport::HttpResource notModified;
    notModified.status = 304;
    server.setFile("/cached", notModified);

    // A 204 counts as success and leaves an empty file. The folder is not created here, so ensure
    // has to do it, and the loop below relies on that because std::ofstream creates no
    // directories.
    const auto empty = descriptor("/empty", AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter));
    AssetDownloader::ensure(empty, *session, logger);
    EXPECT_EQ(fs::file_size(empty.destinationURL), 0u);

    for (const auto& [path, status] : {std::pair{"/gone", 404}, std::pair{"/cached", 304}}) {
        for (const auto& mode : {AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter),
                                 AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover)}) {
            auto wanted = descriptor(path, mode);
            std::ofstream(wanted.destinationURL) << "previous";
            try {
                AssetDownloader::ensure(wanted, *session, logger);
                // Without this line, a call that fails to throw would skip the checks in the
                // handler unnoticed. ADD_FAILURE does not end the test, so the remaining
                // combinations still run.
                ADD_FAILURE() << "accepted " << path;
            } catch (const AssetDownloader::Error& error) {
                EXPECT_EQ(error.statusCode(), status);
                EXPECT_EQ(std::string(error.what()),
                          "Unexpected response (status " + std::to_string(status) + ") while downloading lexicon cache");
            }
            // A refused answer must leave the earlier file as it was, so the destination may be
            // replaced only once the status is known to be good.
            EXPECT_EQ(readFile(wanted.destinationURL), "previous");
        }
    }
    // fetchData returns the body instead of writing a file, but rejects a bad status with the same
    // error type.
    EXPECT_THROW(AssetDownloader::fetchData(server.url("/gone"), "x", *session, logger), AssetDownloader::Error);
    server.setFile("/data", "bytes");
    EXPECT_EQ(AssetDownloader::fetchData(server.url("/data"), "x", *session, logger), "bytes");
}

} // namespace
} // namespace halvenmoor
