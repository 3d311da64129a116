/*
 * Runs ModelHub downloads against a FakeHub server and checks the files on disk, the requests the
 * server saw, the log and the progress. A typical test adds files to the hub, publishes the
 * listing, downloads into a temporary folder and then compares. Faults set on the server make
 * listings or transfers fail or stall at a chosen point. Further tests call the path and listing
 * filters directly with tables of cases. The last ones watch threads: how many transfers run at
 * once while the compute pool is busy, and whether a failed download leaves any thread behind.
 */
#include "Halvenmoor/Download/RepositoryDownload.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "FakeHub.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Platform/Dispatch/WorkerPool.hpp"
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

/// Collects progress from any thread.
struct ProgressLog {
    // Guards values while a download runs. Tests read values directly only after the download has
    // returned or its thread has been joined.
    std::mutex mutex;
    std::vector<DownloadProgress> values;
    DownloadProgressHandler handler() {
        // Captures this, so the log must outlive the download that holds the handler.
        return [this](const DownloadProgress& progress) {
            std::lock_guard lock(mutex);
            values.push_back(progress);
        };
    }
    void expectNeverBackwards() {
        std::lock_guard lock(mutex);
        // Starts at the second value, so an empty or one-value log passes. Equal neighbours are
        // allowed: standing still is not going back.
        for (std::size_t index = 1; index < values.size(); ++index)
            EXPECT_GE(values[index].fractionCompleted, values[index - 1].fractionCompleted) << "at " << index;
    }
};

const DownloadConfig downloadConfig(30, 1024, 60, 4);

TEST(RepositoryDownloadTest, FetchesWhatTheFamilyNeedsFromItsSubFolderAndTheRootGap) {
    // The 160 ms variant lives in the folder "160ms" of a repository it shares with other variants.
    FakeHub hub("Dravenholt/parakeet-realtime-eou-120m-coreml");
    const auto encoderWeights = bodyOfSize(300000);
    hub.addFile("160ms/decoder.mlmodelc/model.onnx", "decoder");
    hub.addFile("160ms/joint_decision.mlmodelc/model.onnx", "joint");
    hub.addFile("160ms/streaming_encoder.mlmodelc/model.onnx", "encoder");
    hub.addFile("160ms/streaming_encoder.mlmodelc/weights/weight.bin", encoderWeights);
    hub.addFile("160ms/config.json", "{}");
    hub.addFile("160ms/notes.txt", "not wanted");
    // A file of size 0 must appear on disk although nothing is requested for it, as the checks
    // below show.
    hub.addFile("160ms/empty.bin", "");
    hub.addFile("320ms/decoder.mlmodelc/model.onnx", "other variant");
    hub.addFile("vocab.json", "{\"1\":\"a\"}");
    hub.addFile("README.md", "readme");
    hub.publish(3);
    testsupport::TemporaryDirectory root;
    testing::LogCapture log;
    ProgressLog progress;

    ModelHub::download(Repo::parakeetEou160, root.path(), std::nullopt, {}, downloadConfig, progress.handler());

    // The sub-folder name is kept locally. vocab.json sits at the root of the repository, yet it
    // must land in this same folder beside the variant's own files.
    const auto folder = root / "parakeet-eou-streaming" / "160ms";
    EXPECT_EQ(readFile(folder / "decoder.mlmodelc/model.onnx"), "decoder");
    EXPECT_EQ(readFile(folder / "streaming_encoder.mlmodelc/weights/weight.bin"), encoderWeights);
    EXPECT_EQ(readFile(folder / "config.json"), "{}");
    EXPECT_EQ(readFile(folder / "vocab.json"), "{\"1\":\"a\"}");
    EXPECT_TRUE(fs::exists(folder / "empty.bin"));
    // Text files in a sub-folder are left out when particular bundles are wanted, and a README at
    // the root is not among the names the family needs.
    EXPECT_FALSE(fs::exists(folder / "notes.txt"));
    EXPECT_FALSE(fs::exists(folder / "README.md"));
    // Other variants are not merely filtered out file by file: their folder is never listed at
    // all.
    EXPECT_EQ(hub.server.requestCount(hub.listingPath("320ms")), 0u);
    EXPECT_EQ(hub.server.requestCount(hub.filePath("160ms/empty.bin")), 0u);
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();

    const auto messages = log.messages("DownloadUtils");
    EXPECT_TRUE(contains(messages, "Downloading parakeet-eou-streaming/160ms from HuggingFace..."));
    // The seven are the decoder, the joint model, the encoder with its weights, config.json,
    // empty.bin and, from the root, vocab.json. The empty file counts although it is not
    // transferred.
    EXPECT_TRUE(contains(messages, "Found 7 files to download"));
    EXPECT_TRUE(contains(messages, "Downloaded 7/7 files"));
    EXPECT_TRUE(contains(messages, "Downloaded all required models for parakeet-eou-streaming/160ms"));

    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.front(), (DownloadProgress{0, DownloadPhase::listing()}));
    // Downloading a model family fills only the first half of the bar, so the last value here is
    // 0.5 and not 1.
    EXPECT_EQ(progress.values.back(), (DownloadProgress{0.5, DownloadPhase::downloading(7, 7)}));
    progress.expectNeverBackwards();

    // A second run finds everything in place and transfers nothing.
    hub.server.clearRequests();
    ModelHub::download(Repo::parakeetEou160, root.path(), std::nullopt, {}, downloadConfig, nullptr);
    // rfind with position 0 tests for a prefix. Listing requests start with /api/models/, so a
    // file transfer in the second run would fail this check.
    for (const auto& request : hub.server.requests()) EXPECT_EQ(request.path.rfind("/api/models/", 0), 0u) << request.path;
}

TEST(RepositoryDownloadTest, AWantedBundleTheHubLacksEndsInModelNotFound) {
    FakeHub hub("Dravenholt/campplus-coreml");
    hub.addFile("CamPlusPreprocessor.mlmodelc/model.onnx", "pre");
    hub.publish();
    testsupport::TemporaryDirectory root;
    try {
        // Neither the extra bundle nor CamPlusPlus.mlmodelc is on the hub. The error must name the
        // one the family itself needs.
        ModelHub::download(Repo::campPlus, root.path(), std::nullopt, {"extra.mlmodelc"}, downloadConfig, nullptr);
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::modelNotFound);
        EXPECT_EQ(error.path(), "CamPlusPlus.mlmodelc");
    }
    // What the hub does have is fetched and kept, even though the download as a whole ends in an
    // error.
    EXPECT_TRUE(fs::exists(root / "campplus/CamPlusPreprocessor.mlmodelc/model.onnx"));
}

TEST(RepositoryDownloadTest, ANewRevisionReplacesTheFolderOnlyAfterItsListingSucceeded) {
    FakeHub hub("Dravenholt/campplus-coreml", "v2");
    hub.addFile("CamPlusPlus.mlmodelc/model.onnx", "plus v2");
    hub.addFile("CamPlusPreprocessor.mlmodelc/model.onnx", "pre v2");
    testsupport::TemporaryDirectory root;
    const auto folder = root / "campplus";
    // Sets up a folder as an earlier download would leave it, but with no revision marker. The
    // same file name exists in v2 with other content, so its mere presence must not count as up to
    // date.
    fs::create_directories(folder / "CamPlusPlus.mlmodelc");
    std::ofstream(folder / "CamPlusPlus.mlmodelc/model.onnx") << "plus at main";
    // v2 has no such file, so it can only vanish if the old folder is cleared. The temporary
    // stream closes at the end of the statement, which puts the text on disk before the download
    // looks.
    std::ofstream(folder / "stale.bin") << "old";
    // The override is static state that outlasts this test's objects, so it is emptied again after
    // the last download.
    ModelRegistry::setRevisionOverrides({{"Dravenholt/campplus-coreml", "v2"}});

    // The listing fails first: the folder stays as it was.
    hub.server.addFault(hub.listingPath(""), HttpFault::errorStatus(503).times(1));
    EXPECT_THROW(ModelHub::download(Repo::campPlus, root.path(), std::nullopt, {}, downloadConfig, nullptr), DownloadError);
    // Had the folder been cleared before the listing arrived, a failed request would have cost the
    // user a working model.
    EXPECT_EQ(readFile(folder / "CamPlusPlus.mlmodelc/model.onnx"), "plus at main");

    hub.publish();
    ModelHub::download(Repo::campPlus, root.path(), std::nullopt, {}, downloadConfig, nullptr);
    ModelRegistry::setRevisionOverrides({});
    EXPECT_EQ(readFile(folder / "CamPlusPlus.mlmodelc/model.onnx"), "plus v2");
    EXPECT_FALSE(fs::exists(folder / "stale.bin"));
    // The marker holds the revision and a line break. It lets a later run tell which revision the
    // folder belongs to.
    EXPECT_EQ(readFile(folder / ".halvenmoor-revision"), "v2\n");
}

TEST(RepositoryDownloadTest, DownloadsIntoOneFolderTakeTurns) {
    FakeHub hub("Dravenholt/campplus-coreml");
    hub.addFile("CamPlusPlus.mlmodelc/model.onnx", bodyOfSize(300000, 'p'));
    hub.addFile("CamPlusPreprocessor.mlmodelc/model.onnx", bodyOfSize(200000, 'q'));
    hub.publish();
    testsupport::TemporaryDirectory root;
    std::vector<std::thread> downloads;
    std::atomic<int> failures = 0;
    for (int index = 0; index < 4; ++index)
        downloads.emplace_back([&] {
            // An exception that leaves a thread function ends the whole process, so a failure is
            // counted here and checked after the join.
            try {
                ModelHub::download(Repo::campPlus, root.path(), std::nullopt, {}, downloadConfig, nullptr);
            } catch (...) {
                ++failures;
            }
        });
    for (auto& download : downloads) download.join();
    EXPECT_EQ(failures, 0);
    // Whoever came later found the files in place: each was fetched once, whole.
    EXPECT_EQ(hub.fileRequests(), 2u);
    // Comparing the whole body shows that no two downloads wrote into the same file at once.
    EXPECT_EQ(readFile(root / "campplus/CamPlusPlus.mlmodelc/model.onnx"), bodyOfSize(300000, 'p'));
    // The lock file lies beside the folder and not in it, so clearing the folder for a new
    // revision does not take the lock away. It stays after the downloads end.
    EXPECT_TRUE(fs::exists(root / ".campplus.lock"));
}

TEST(RepositoryDownloadTest, OfflineModeTouchesNeitherNetworkNorDisk) {
    FakeHub hub("Dravenholt/silero-vad-coreml");
    hub.publish();
    testsupport::TemporaryDirectory root;
    ModelHub::setOfflineMode(true);
    // Covers both forms of download, the one for a model family and the one for a single
    // sub-folder, since each has to check the offline switch before doing anything.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { ModelHub::download(Repo::vad, root.path(), std::nullopt, {}, downloadConfig, nullptr); },
             [&] { ModelHub::download(Repo::vad, "voices", root / "silero-vad", downloadConfig, nullptr, nullptr); }}) {
        try {
            run();
            // Unlike FAIL, this does not return from the test, so the second form is still tried
            // when the first one does not throw.
            ADD_FAILURE() << "no error";
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
            // Both forms put the repository's local name first in the operation, whatever follows
            // it.
            EXPECT_EQ(error.operation().rfind("download(silero-vad", 0), 0u) << error.operation();
        }
    }
    EXPECT_TRUE(hub.server.requests().empty());
    // Not even the repository folder or its lock file may be created.
    EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(RepositoryDownloadTest, ListingPathsNeverLeaveTheRepositoryFolder) {
    FakeHub hub("Dravenholt/silero-vad-coreml");
    testsupport::TemporaryDirectory root;
    // The models folder is one level below the temporary root so that an escape stays observable:
    // models/silero-vad/../../escape.json would end up as escape.json directly in root.
    const auto models = root / "models";
    const auto bundle = std::string("silero-vad-unified-256ms-v6.2.1.mlmodelc");
    // The listing is written by hand because it needs entries that climb out, are absolute, name
    // the parent folder or contain a "." component. The one good entry is the bundle the family
    // needs, so the download can still succeed.
    hub.server.setFile(hub.listingPath(""),
                       R"([{"type":"file","path":"../../escape.json","size":4},)"
                       R"({"type":"file","path":")" + (root / "absolute.json").string() + R"(","size":4},)"
                       R"({"type":"directory","path":".."},)"
                       R"({"type":"file","path":"ok/./dot.json","size":4},)"
                       R"({"type":"directory","path":")" + bundle + R"("}])",
                       "application/json");
    // Folders are listed one request at a time, so the bundle needs a listing of its own.
    hub.server.setFile(hub.listingPath(bundle), R"([{"type":"file","path":")" + bundle + R"(/model.onnx","size":5}])",
                       "application/json");
    hub.addFile(bundle + "/model.onnx", "model");
    // The refused files do have content on the server. Their absence on disk therefore shows that
    // they were skipped, not that the request failed.
    for (const auto& name : {"../../escape.json", "ok/./dot.json"}) hub.server.setFile(hub.filePath(name), "evil");
    hub.server.setFile("/" + (root / "absolute.json").string(), "evil");
    testing::LogCapture log;

    ModelHub::download(Repo::vad, models, std::nullopt, {}, downloadConfig, nullptr);
    // One bad entry must not stop the good ones: the bundle still arrives.
    EXPECT_EQ(readFile(models / "silero-vad" / bundle / "model.onnx"), "model");
    EXPECT_FALSE(fs::exists(root / "escape.json"));
    EXPECT_FALSE(fs::exists(models / "escape.json"));
    EXPECT_FALSE(fs::exists(root / "absolute.json"));
    EXPECT_FALSE(fs::exists(models / "silero-vad/ok"));
    // A folder entry is checked before it is followed, so ".." is never asked for.
    EXPECT_EQ(hub.server.requestCount(hub.listingPath("..")), 0u);
    EXPECT_TRUE(contains(log.messages("DownloadUtils"), "Skipping unsafe path in repository listing: ../../escape.json"));

    // A link inside the repository folder that leads elsewhere is refused, not followed.
    const auto outside = root / "outside";
    fs::create_directories(outside);
    // With the bundle gone the next run has to fetch it again, and the link put in its place would
    // carry the write into the outside folder.
    fs::remove_all(models / "silero-vad" / bundle);
    fs::create_directory_symlink(outside, models / "silero-vad" / bundle);
    try {
        ModelHub::download(Repo::vad, models, std::nullopt, {}, downloadConfig, nullptr);
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        // Here the download fails as a whole. A bad name in a listing is skipped, but a link in
        // the way of a needed file is an error.
        EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(RepositoryDownloadTest, SafePathsAreThoseOfPlainComponents) {
    // A path passes only if it is not empty, not absolute, and has no component that is empty, "."
    // or "..". Only whole components count, so "..a/b" is accepted, while "a/" fails on its empty
    // last part. The NUL case passes its length, 3, because a plain literal would be cut to "a".
    // Bytes above 0x7f, as in the UTF-8 name, are not control characters.
    const std::pair<std::string, bool> cases[] = {
        {"a/b.json", true}, {"a.mlmodelc/weights/w.bin", true}, {"..a/b", true},
        {"", false}, {"/etc/passwd", false}, {"../x", false}, {"a/../../x", false}, {"a/./b", false},
        {"a//b", false}, {"a/", false}, {std::string("a\0b", 3), false},
        // Control characters (a line break, an escape) would be written into names as they are.
        {"model\n.bin", false}, {"a/\x1b[2Jb", false}, {"tab\t", false}, {"del\x7f", false},
        {"caf\xc3\xa9.bin", true},
    };
    for (const auto& [path, safe] : cases) EXPECT_EQ(ModelHub::isSafeRelativePath(path), safe) << path;
}

TEST(RepositoryDownloadTest, ListingFilterKeepsWantedEntriesAndSmallAuxiliaryFiles) {
    // An empty optional stands for a download without a sub-folder.
    const std::optional<std::string> root;
    const std::optional<std::string> sub("160ms");
    // Wanted names end in a slash so that only whole components match. "tokenizer.model" is kept
    // although it is a file without the slash, while "tokenizer.modelx" and the folder "Enc" match
    // nothing.
    const std::vector<std::string> atRoot{"Encoder.mlmodelc/", "tokenizer.model/"};
    // Below a sub-folder the prefixes carry its name. Plain .json, .model and .bin files there are
    // kept, .txt files are not, and inside an unwanted bundle even config.json is dropped.
    const std::vector<std::string> inSub{"160ms/decoder.mlmodelc/"};
    // An empty list means no choice was made: everything in scope is kept, including the .txt
    // files and bundles that a list would drop.
    const std::vector<std::string> none;
    // subPath and prefixes are references to the locals above, so those must stay alive as long as
    // the table.
    const struct {
        const char* path;
        bool isDirectory;
        const std::optional<std::string>& subPath;
        const std::vector<std::string>& prefixes;
        bool included;
    } cases[] = {
        // Without a sub-folder: wanted entries, the folders on the way, every ".json" and ".txt".
        {"Encoder.mlmodelc", true, root, atRoot, true},
        {"Encoder.mlmodelc/weights", true, root, atRoot, true},
        {"Other.mlmodelc", true, root, atRoot, false},
        {"Enc", true, root, atRoot, false},
        {"Encoder.mlmodelc/weights/weight.bin", false, root, atRoot, true},
        {"tokenizer.model", false, root, atRoot, true},
        {"tokenizer.modelx", false, root, atRoot, false},
        {"Other.mlmodelc/model.onnx", false, root, atRoot, false},
        {"README.md", false, root, atRoot, false},
        {"notes.txt", false, root, atRoot, true},
        {"configs/config.json", false, root, atRoot, true},
        {"anything", true, root, none, true},
        {"README.md", false, root, none, true},
        // With a sub-folder: nothing outside it; bundles only when wanted.
        {"160ms", true, sub, inSub, true},
        {"160ms/extra", true, sub, inSub, true},
        {"320ms", true, sub, inSub, false},
        {"160ms/other.mlmodelc", true, sub, inSub, false},
        {"160ms/decoder.mlmodelc", true, sub, inSub, true},
        {"160ms/other.mlmodelc", true, sub, none, true},
        {"160ms/decoder.mlmodelc/model.onnx", false, sub, inSub, true},
        {"160ms/other.mlmodelc/model.onnx", false, sub, inSub, false},
        {"160ms/other.mlmodelc/config.json", false, sub, inSub, false},
        {"160ms/config.json", false, sub, inSub, true},
        {"160ms/tokenizer.model", false, sub, inSub, true},
        {"160ms/weights.bin", false, sub, inSub, true},
        {"160ms/notes.txt", false, sub, inSub, false},
        {"160ms/notes.txt", false, sub, none, true},
        {"vocab.json", false, sub, inSub, false},
        {"160msx/config.json", false, sub, inSub, false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(ModelHub::includesRepositoryEntry(item.path, item.isDirectory, item.subPath, item.prefixes),
                  item.included)
            << item.path << (item.isDirectory ? " (folder)" : "") << (item.subPath ? " below 160ms" : " at the root")
            << (item.prefixes.empty() ? " with nothing wanted" : "");

    // The root gap: wanted plain files whose name the first listing did not show; bundles are
    // never looked for there.
    const auto missing = ModelHub::requiredNamesNotListed(
        {"Encoder.mlmodelc", "Model.mlpackage", "vocab.json", "tokenizer/merges.txt", "config.json"},
        {"config.json", "merges.txt"});
    // Both bundles are left out by kind, config.json is listed, and tokenizer/merges.txt is not
    // reported while merges.txt is listed. Only vocab.json remains.
    EXPECT_EQ(missing, (std::set<std::string>{"vocab.json"}));
    EXPECT_TRUE(ModelHub::includesMissingRootFile("vocab.json", false, missing));
    // A folder that happens to have the missing name does not fill the gap.
    EXPECT_FALSE(ModelHub::includesMissingRootFile("vocab.json", true, missing));
    EXPECT_FALSE(ModelHub::includesMissingRootFile("other.json", false, missing));
}

TEST(RepositoryDownloadTest, UnsizedFilesProgressByCountAndOnlyTransfersAreCounted) {
    // Eleven auxiliary files the listing gives no size for; the tenth is already in place.
    FakeHub hub("Dravenholt/silero-vad-coreml");
    constexpr int fileCount = 11;
    // Two digits keep the names in the order of their index: f10 would otherwise sort before f2.
    // The positions checked below depend on that order.
    const auto name = [](int index) { return "f" + std::string(index < 10 ? "0" : "") + std::to_string(index) + ".json"; };
    // The empty optional as the size makes the hub list the file without one.
    for (int index = 0; index < fileCount; ++index)
        hub.addFile(name(index), "{\"index\":" + std::to_string(index) + "}", std::optional<std::int64_t>());
    hub.publish();
    testsupport::TemporaryDirectory root;
    const auto folder = root / "silero-vad";
    // The bundle the family needs is already there, so the download can succeed although the hub
    // has none, and only the auxiliary files are left to count.
    fs::create_directories(folder / "silero-vad-unified-256ms-v6.2.1.mlmodelc");
    std::ofstream(folder / "silero-vad-unified-256ms-v6.2.1.mlmodelc/model.onnx") << "model";
    // The text differs from the hub's in content and length. With no size listed there is nothing
    // to compare, so the existing file is taken as it is.
    std::ofstream(folder / name(9)) << "kept";
    testing::LogCapture log;
    ProgressLog progress;

    ModelHub::download(Repo::vad, root.path(), std::nullopt, {}, downloadConfig, progress.handler());

    EXPECT_EQ(readFile(folder / name(10)), "{\"index\":10}");
    EXPECT_EQ(readFile(folder / name(9)), "kept");
    EXPECT_EQ(hub.server.requestCount(hub.filePath(name(9))), 0u);
    const auto messages = log.messages("DownloadUtils");
    EXPECT_FALSE(contains(messages, "Downloaded 10/11 files")) << "the tenth was skipped";
    EXPECT_TRUE(contains(messages, "Downloaded 11/11 files"));
    // Files 1 to 9 are transferred but log no line of their own.
    for (int position = 1; position < 10; ++position)
        EXPECT_FALSE(contains(messages, "Downloaded " + std::to_string(position) + "/11 files"));

    // Without sizes nothing moves during a transfer; each transferred file adds its share of the
    // downloading half, and the skipped one reports nothing.
    std::vector<DownloadProgress> expected{{0, DownloadPhase::listing()}};
    // The skipped file's share is not lost: index 8 gives 0.5 * 9 / 11, about 0.41, and index 10
    // gives 0.5 * 11 / 11 = 0.5, a step of two shares at once.
    for (int index = 0; index < fileCount; ++index)
        if (index != 9)
            expected.push_back({0.5 * (static_cast<double>(index + 1) / fileCount),
                                DownloadPhase::downloading(index + 1, fileCount)});
    // The loop below indexes both lists by position, so a different length has to stop the test
    // here.
    ASSERT_EQ(progress.values.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_DOUBLE_EQ(progress.values[index].fractionCompleted, expected[index].fractionCompleted) << index;
        EXPECT_EQ(progress.values[index].phase, expected[index].phase) << index;
    }
}

/// Holds all but `free` threads of the shared compute pool, as a busy recognizer would.
class BusyComputePool {
public:
    // Each posted job occupies one pool thread until the destructor releases it. The comparison
    // before the subtraction matters because the counts are unsigned: with 8 threads and 2 free it
    // holds 6, with 1 thread and 2 free it holds none.
    explicit BusyComputePool(std::size_t free) {
        auto& pool = platform::WorkerPool::shared();
        const std::size_t held = pool.threadCount() > free ? pool.threadCount() - free : 0;
        for (std::size_t index = 0; index < held; ++index)
            pool.post([this] {
                std::unique_lock lock(mutex_);
                ++running_;
                changed_.notify_all();
                // Waiting gives up the mutex, which lets the other jobs enter and count themselves
                // while this one keeps its thread.
                changed_.wait(lock, [this] { return released_; });
                --running_;
                // Notified with the mutex still held, so the destructor cannot see the count reach
                // 0 and destroy the condition variable before this call is done.
                changed_.notify_all();
            });
        std::unique_lock lock(mutex_);
        // Returns only when all the jobs are running. Otherwise the test could begin while the
        // pool still had more free threads than asked for.
        changed_.wait(lock, [&] { return running_ == held; });
    }
    // The jobs use this object's members, so it must not go away before the last one has left its
    // wait and counted itself out.
    ~BusyComputePool() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return running_ == 0; });
    }

private:
    // Guards running_ and released_; both are read and changed only with it held.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    bool released_ = false;
};

// Stalls each of eight transfers once, so that the number running together can be counted while
// they hang. Expects two rounds of four, then checks the files and the progress. It is a plain
// function because the test below repeats it under different pool loads.
void expectFourFilesAtOnceWithProgressThatNeverGoesBack() {
    FakeHub hub("Dravenholt/silero-vad-coreml");
    constexpr int fileCount = 8;
    for (int index = 0; index < fileCount; ++index) {
        const auto path = "voices/v" + std::to_string(index) + ".bin";
        hub.addFile(path, bodyOfSize(50000, static_cast<char>('a' + index)));
        // The transfer hangs after 1000 of its 50000 bytes until releaseStalls is called. That
        // leaves time to count, and some bytes to report, before any file is complete.
        hub.server.addFault(hub.filePath(path), HttpFault::stallAfter(1000).times(1));
    }
    hub.addFile("voices/skipped.bin", "skip me");
    hub.publish();
    testsupport::TemporaryDirectory root;
    const auto repoFolder = root / "silero-vad";
    ProgressLog progress;

    const auto transferCount = [&] {
        std::size_t count = 0;
        // File transfers go through /resolve/ and listings do not, so this leaves the listing
        // requests out. The comparison adds 1 or 0.
        for (const auto& request : hub.server.requests()) count += request.path.find("/resolve/") != std::string::npos;
        return count;
    };
    // Written by the download thread and read only after the join, which is why it needs no lock.
    // The finished flag is read while that thread runs, so it is atomic.
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    std::thread downloader([&] {
        try {
            // This form takes the repository folder itself instead of its parent. The skip
            // callback receives the path as it is in the repository, with the sub-folder in front.
            ModelHub::download(Repo::vad, "voices", repoFolder, downloadConfig, progress.handler(),
                               [](const std::string& path) { return path == "voices/skipped.bin"; });
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    });
    // A failed check below ends the helper early: the download is then let run to its end.
    struct Finish {
        FakeHub& hub;
        std::thread& downloader;
        std::atomic<bool>& finished;
        // A failed ASSERT returns from the function, and destroying a thread that is still
        // joinable would end the process. One release is not enough, since the next four transfers
        // stall in turn, so it repeats until the download is done. After the normal join below it
        // does nothing.
        ~Finish() {
            while (downloader.joinable() && !finished) {
                hub.server.releaseStalls();
                std::this_thread::sleep_for(20ms);
            }
            if (downloader.joinable()) downloader.join();
        }
    } finish{hub, downloader, finished};
    for (int round = 0; round < 2; ++round) {
        // A batch begins only as the one before it ends, so once all its requests have arrived
        // the earlier batch has left its stalls and the stalled connections are this batch's.
        const auto batchStarted = std::chrono::steady_clock::now() + 30s;
        // Waits for 4 requests in the first round and 8 in the second. The time limit only keeps a
        // broken download from hanging the test; the checks after it then report the failure.
        while (transferCount() < static_cast<std::size_t>(4 * (round + 1)) &&
               std::chrono::steady_clock::now() < batchStarted)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(hub.server.waitForStalledConnections(4, 30s));
        // Four transfers hold every slot; no fifth one starts meanwhile.
        std::this_thread::sleep_for(100ms);
        // Counted after the pause: a fifth transfer (a ninth in the second round) would have sent
        // its request by now.
        EXPECT_EQ(transferCount(), static_cast<std::size_t>(4 * (round + 1)));
        hub.server.releaseStalls();
    }
    downloader.join();
    // Checked before the files, so that a download error is not reported as a series of missing
    // files.
    ASSERT_FALSE(failure);

    for (int index = 0; index < fileCount; ++index)
        EXPECT_EQ(readFile(repoFolder / ("voices/v" + std::to_string(index) + ".bin")),
                  bodyOfSize(50000, static_cast<char>('a' + index)));
    EXPECT_FALSE(fs::exists(repoFolder / "voices/skipped.bin"));
    ASSERT_FALSE(progress.values.empty());
    // This form gives downloading the whole bar, so it ends at 1.0 where the family download stops
    // at 0.5. The skipped file is not in the count of 8.
    EXPECT_EQ(progress.values.back(), (DownloadProgress{1.0, DownloadPhase::downloading(fileCount, fileCount)}));
    progress.expectNeverBackwards();
    // Bytes in flight moved the bar before the first file finished.
    const auto firstCompletion = std::find_if(progress.values.begin(), progress.values.end(), [](const auto& value) {
        // get_if gives null for the listing phase, so those values are passed over instead of
        // throwing.
        const auto* downloading = std::get_if<DownloadPhase::Downloading>(&value.phase.value);
        return downloading && downloading->completedFiles > 0;
    });
    // std::prev on the first element would be out of range, so the test stops here if nothing came
    // before the first completion.
    ASSERT_NE(firstCompletion, progress.values.begin());
    // For scale: 1000 bytes from each of four files, out of 8 * 50000, would put the bar at 0.01.
    EXPECT_GT(std::prev(firstCompletion)->fractionCompleted, 0.0);
}

// Transfers have threads of their own: four files move at once however few threads the compute
// pool has free (the core count of a small machine, or a pool busy with recognition).
TEST(RepositoryDownloadTest, SubFolderDownloadRunsFourFilesAtOnceWithProgressThatNeverGoesBack) {
    expectFourFilesAtOnceWithProgressThatNeverGoesBack();
    for (const std::size_t free : {1u, 2u}) {
        // The helper's failures point at the same lines in each run, so the trace tells which pool
        // load they belong to.
        SCOPED_TRACE(std::to_string(free) + " compute threads free");
        // Built before the helper runs and destroyed at the end of each pass, so the pool is free
        // again before the next count is tried.
        const BusyComputePool busy(free);
        expectFourFilesAtOnceWithProgressThatNeverGoesBack();
    }
}

// A transfer that fails ends the download with its error, and every transfer thread is joined.
TEST(RepositoryDownloadTest, AFailingTransferLeavesNoThreadBehind) {
    const DownloadConfig config(30, 1024, 60, 4);
    // The process's threads, id to name. Threads of earlier work may end meanwhile, so what
    // counts is a thread that started during the download and stays. The dispatch pool's
    // threads ("dispatch-pool") are left out: the process's queue work of any kind (that of
    // earlier tests too) starts them, and they end on their own once idle.
    const auto threads = [] {
        std::map<std::string, std::string> named;
        // On Linux this folder has one entry per thread of the process, named by the thread's id.
        for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            // A thread may end between the folder being read and its name being opened. The name
            // is then empty, but the id is still recorded, and a later look no longer finds it.
            std::getline(comm, name);
            if (name != "dispatch-pool") named[entry.path().filename().string()] = name;
        }
        return named;
    };
    testsupport::TemporaryDirectory root;
    // A download that succeeds first starts what lives as long as the process (the compute pool,
    // the shared session, the timer thread). Each hub is gone, its connection threads joined,
    // before a look.
    (void)platform::WorkerPool::shared();
    {
        FakeHub warm("Dravenholt/silero-vad-coreml");
        warm.addFile("warm/w.bin", bodyOfSize(10, 'w'));
        warm.publish();
        ModelHub::download(Repo::vad, "warm", root / "warm", config);
    }
    // The baseline comes after the first download so that the lasting threads it started are not
    // taken for leftovers.
    const auto before = threads();
    {
        FakeHub hub("Dravenholt/silero-vad-coreml");
        for (int index = 0; index < 6; ++index)
            hub.addFile("voices/v" + std::to_string(index) + ".bin", bodyOfSize(2000, 'v'));
        // The refused file is neither the first nor the last of the six, so the error arises in
        // the midst of a download with other files to fetch.
        hub.server.addFault(hub.filePath("voices/v3.bin"), HttpFault::errorStatus(403));
        hub.publish();
        // Any exception will do: what matters here is the state of the threads afterwards, not the
        // kind of error.
        EXPECT_ANY_THROW(ModelHub::download(Repo::vad, "voices", root / "silero-vad", config, nullptr, nullptr));
    }
    const auto startedSince = [&] {
        std::vector<std::string> added;
        // Takes a fresh snapshot on each call and compares by id, since several threads can share
        // one name.
        for (const auto& [id, name] : threads())
            if (!before.contains(id)) added.push_back(id + " " + name);
        return added;
    };
    // A transfer thread that has handed over its result still takes a moment to end (on a busy
    // machine, a while); one left behind never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!startedSince().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Compared with an empty list rather than by size, so a failure prints the id and name of each
    // thread still there after the 30 seconds.
    EXPECT_EQ(startedSince(), std::vector<std::string>{});
}
} // namespace
} // namespace halvenmoor
