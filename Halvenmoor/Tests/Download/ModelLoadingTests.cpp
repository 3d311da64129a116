/*
 * Checks how cached models are loaded, repaired and fetched, using tiny real ONNX models and a
 * loopback hub. The fixture publishes two bundles and a config file; each loading test then shapes
 * the cache folder to set the starting point: empty, complete, partly filled or corrupt. From
 * there a load downloads what is missing and runs; a failure that a fresh download might cure
 * deletes the cache, downloads and loads once more, while timeouts, server errors, cancellation
 * and offline mode leave the files in place. The tests tell these paths apart by the number of
 * loads, the recorded requests and the log lines.
 */
#include "Halvenmoor/Download/ModelLoading.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "FakeHub.hpp"
#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Platform/Net/URLError.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::FakeHub;
using testing::readFile;
using testsupport::HttpFault;
using testsupport::OnnxElementType;

/// y = x + bias, with a bias of its own per model.
std::string tinyModel(float bias) {
    // The bias is stored inside the model, so the output tells which file was loaded: with a bias
    // of 10, an input of 2 gives 12.
    return testsupport::OnnxModelBuilder()
        .addInput("x", OnnxElementType::float32, {1, 2})
        .addInitializer("bias", OnnxElementType::float32, {2}, {bias, bias})
        .addNode("Add", {"x", "bias"}, {"y"})
        .addOutput("y", OnnxElementType::float32, {1, 2})
        .serialize();
}

// Fills both elements of x with the input and returns the first element of y, which for a
// tinyModel is the input plus its bias.
float runModel(const platform::MLModel& model, float input) {
    auto x = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 2}, platform::MLMultiArrayDataType::float32);
    x->fill(input);
    platform::MLDictionaryFeatureProvider features({{"x", platform::MLFeatureValue(x)}});
    const auto output = model.prediction(features);
    return output.multiArray("y")->value<float>(0);
}

// The parent folders are created first because a stream does not create them. The stream is a
// temporary that closes at the end of its statement, so the content is on disk when this returns.
void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// The bundles a load requires. config.json is left out on purpose of this set, yet a download
// brings it along.
const std::set<std::string> campPlusBundles = {"CamPlusPlus.mlmodelc", "CamPlusPreprocessor.mlmodelc"};
const DownloadConfig config(30, 1024, 60, 4);

// Each test gets a server and a cache folder of its own. The two models differ in their bias, 1
// and 10, and publish() comes last because it lists the files added before it.
class ModelLoadingTest : public ::testing::Test {
protected:
    ModelLoadingTest() {
        hub.addFile("CamPlusPlus.mlmodelc/model.onnx", tinyModel(1));
        hub.addFile("CamPlusPreprocessor.mlmodelc/model.onnx", tinyModel(10));
        hub.addFile("config.json", "{}");
        hub.publish();
    }
    // Where the cache of Repo::campPlus lies below the root handed to the loader; files a test
    // writes here count as already downloaded.
    fs::path folder() const { return root / "campplus"; }
    // Counts downloads of files only: listings are served under "/tree/" and do not contain
    // "/resolve/". Each comparison adds 0 or 1.
    std::size_t fileRequests() {
        std::size_t count = 0;
        for (const auto& request : hub.server.requests()) count += request.path.find("/resolve/") != std::string::npos;
        return count;
    }

    // Has to be the repository name that Repo::campPlus asks for, or the requests would miss every
    // path registered here.
    FakeHub hub{"Dravenholt/campplus-coreml"};
    testsupport::TemporaryDirectory root;
};

TEST_F(ModelLoadingTest, LoadsTinyBundlesAndRecoversFromACorruptFile) {
    // A cache that looks complete, but one model file is garbage.
    writeFile(folder() / "CamPlusPreprocessor.mlmodelc/model.onnx", tinyModel(10));
    // The file exists, so the cache counts as complete and the fault shows only when the model is
    // loaded.
    writeFile(folder() / "CamPlusPlus.mlmodelc/model.onnx", "this is not a model");
    testing::LogCapture log;
    std::vector<DownloadProgress> progress;

    const auto models = ModelHub::loadModels(Repo::campPlus, {"CamPlusPreprocessor.mlmodelc", "CamPlusPlus.mlmodelc"},
                                             root.path(), platform::MLComputeUnits::cpuOnly, std::nullopt, config,
                                             [&](const DownloadProgress& value) { progress.push_back(value); });

    ASSERT_EQ(models.size(), 2u);
    // 2 + 10 = 12 here and 2 + 1 = 3 below, so each name is tied to its own model and the garbage
    // file has been replaced.
    EXPECT_FLOAT_EQ(runModel(*models.at("CamPlusPreprocessor.mlmodelc"), 2), 12);
    EXPECT_FLOAT_EQ(runModel(*models.at("CamPlusPlus.mlmodelc"), 2), 3);
    // Both models and config.json. The preprocessor's file was intact and is fetched all the same,
    // because recovery deletes the whole cache folder and not just the broken file.
    EXPECT_EQ(fileRequests(), 3u);

    const auto messages = log.messages("DownloadUtils");
    // Only the start is compared, as the rest is the text of the model runtime's own error.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& line) { return line.rfind("First load failed: ", 0) == 0; }));
    EXPECT_TRUE(contains(messages, "Deleting cache and re-downloading\u2026"));
    EXPECT_TRUE(contains(messages, "Models not found in cache at " + folder().string()));
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& line) {
        return line.rfind("Compiled model CamPlusPlus.mlmodelc in ", 0) == 0 && line.find(" ms :: ") != std::string::npos;
    }));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (DownloadProgress{1.0, DownloadPhase::compiling("")}));
    // Compiling covers the second half of the progress, shared evenly by the bundles in the order
    // they were asked for. The preprocessor comes first and starts at 0.5, so CamPlusPlus starts
    // at 0.5 + 0.5 * 1/2 = 0.75.
    const auto compilingPlus = std::find(progress.begin(), progress.end(),
                                         DownloadProgress{0.75, DownloadPhase::compiling("CamPlusPlus.mlmodelc")});
    EXPECT_NE(compilingPlus, progress.end());

    // Loaded again from the cache: nothing is fetched, progress starts at the compile half.
    hub.server.clearRequests();
    progress.clear();
    ModelHub::loadModels(Repo::campPlus, {"CamPlusPlus.mlmodelc"}, root.path(), platform::MLComputeUnits::cpuOnly,
                         std::nullopt, config, [&](const DownloadProgress& value) { progress.push_back(value); });
    EXPECT_TRUE(hub.server.requests().empty());
    ASSERT_EQ(progress.size(), 3u);
    // The download half is reported as done with zero files. With a single bundle, compiling then
    // starts at the same 0.5.
    EXPECT_EQ(progress[0], (DownloadProgress{0.5, DownloadPhase::downloading(0, 0)}));
    EXPECT_EQ(progress[1], (DownloadProgress{0.5, DownloadPhase::compiling("CamPlusPlus.mlmodelc")}));
}

TEST_F(ModelLoadingTest, LoadWithRecoveryDownloadsWhatIsMissingAndLoads) {
    int loads = 0;
    // The cache is empty, so the download runs before the closure is called for the first time;
    // one load is then enough and the recovery path is not entered.
    const auto value = ModelHub::loadWithRecovery(Repo::campPlus, root.path(), campPlusBundles, std::nullopt, config,
                                                  nullptr, [&] {
                                                      ++loads;
                                                      return platform::MLModel::load(folder() / "CamPlusPlus.mlmodelc");
                                                  });
    EXPECT_EQ(loads, 1);
    EXPECT_FLOAT_EQ(runModel(*value, 0), 1);
    // Arrives although it is not among the required bundles.
    EXPECT_TRUE(fs::exists(folder() / "config.json"));
}

TEST_F(ModelLoadingTest, FailuresThatADownloadCannotCureLeaveTheCacheAlone) {
    writeFile(folder() / "CamPlusPreprocessor.mlmodelc/model.onnx", tinyModel(10));
    writeFile(folder() / "CamPlusPlus.mlmodelc/model.onnx", tinyModel(1));
    // The hub does not have this file, so no download could bring it back: if it is still there,
    // the folder was not deleted.
    writeFile(folder() / "keep-me", "x");
    struct Case {
        std::string name;
        std::exception_ptr error;
        bool offline;
        std::string logLine;
    };
    // The 502 is wrapped in a DownloadError, so the cause inside has to be examined to see that it
    // is transient. The last case is an ordinary failure that would delete the cache if offline
    // mode did not forbid it.
    const std::vector<Case> cases = {
        {"time-out", std::make_exception_ptr(DomainError(std::string(ErrorDomain::url), URLErrorCode::timedOut)), false,
         "Load failed with transient network error; preserving model cache for resume. "},
        {"server error",
         std::make_exception_ptr(DownloadError::downloadFailed(
             "f", std::make_exception_ptr(DomainError(std::string(ErrorDomain::http), 502)))),
         false, "Load failed with transient network error; preserving model cache for resume. "},
        {"cancelled", std::make_exception_ptr(platform::CancellationError()), false, "Load cancelled; preserving model cache. "},
        {"offline", std::make_exception_ptr(std::runtime_error("corrupt")), true,
         "Offline mode: load failed and re-download blocked. corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each round, so a case does not inherit the mode of the one before it.
        ModelHub::setOfflineMode(c.offline);
        testing::LogCapture log;
        int loads = 0;
        try {
            ModelHub::loadWithRecovery(Repo::campPlus, root.path(), campPlusBundles, std::nullopt, config, nullptr,
                                       [&]() -> int {
                                           // The return type is spelled out because the body only
                                           // throws; otherwise the closure would return void and
                                           // give the load no value type.
                                           ++loads;
                                           std::rethrow_exception(c.error);
                                       });
            ADD_FAILURE() << "no error";
        } catch (...) {
        }
        EXPECT_EQ(loads, 1);
        EXPECT_TRUE(fs::exists(folder() / "keep-me"));
        const auto messages = log.messages("DownloadUtils");
        // The expected text is compared as a prefix, since the error's own description may follow
        // it.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [&](const std::string& line) { return line.rfind(c.logLine, 0) == 0; }));
    }
    ModelHub::setOfflineMode(false);
    // Holds for all four cases together, because the recorded requests are not cleared in between.
    EXPECT_TRUE(hub.server.requests().empty());
}

TEST_F(ModelLoadingTest, ASecondFailureIsDiagnosedAgainstThePublishedSizes) {
    testing::LogCapture log;
    int loads = 0;
    // The cache starts empty: download, first load, deletion and second download, second load. The
    // second failure is handed to the caller with its original type instead of starting another
    // round.
    EXPECT_THROW(ModelHub::loadWithRecovery(Repo::campPlus, root.path(), campPlusBundles, std::nullopt, config, nullptr,
                                            [&]() -> int {
                                                ++loads;
                                                throw std::runtime_error("unsupported operator");
                                            }),
                 std::runtime_error);
    EXPECT_EQ(loads, 2);
    const auto messages = log.messages("DownloadUtils");
    // After the second failure the files on disk are compared with the sizes in the listing. Both
    // models match, so the message blames the model and not the download; config.json is not
    // counted among the 2.
    EXPECT_TRUE(contains(messages,
                         "Load still failing but all 2 required campplus files match their published HuggingFace sizes "
                         "\u2014 the download is intact and re-downloading cannot fix this. The model likely cannot run "
                         "on this hardware/OS; try a different precision or variant."));
}

TEST_F(ModelLoadingTest, OfflineWithMissingFilesNamesThemWithoutARequest) {
    writeFile(folder() / "CamPlusPlus.mlmodelc/model.onnx", tinyModel(1));
    ModelHub::setOfflineMode(true);
    testing::LogCapture log;
    try {
        // The missing names are given as b before a and reported as a before b. The bundle that is
        // present is not named.
        ModelHub::loadWithRecovery(Repo::campPlus, root.path(), {"b.json", "a.json", "CamPlusPlus.mlmodelc"},
                                   std::nullopt, config, nullptr, [] { return 0; });
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::modelMissing);
        EXPECT_STREQ(error.what(), "Halvenmoor offline mode: required models missing for campplus: a.json, b.json");
    }
    // The log line adds the cache folder, which the error's text leaves out.
    EXPECT_TRUE(contains(log.messages("DownloadUtils"), "Offline mode: required models missing or incomplete at " +
                                                             folder().string() + ": [\"a.json\", \"b.json\"]"));
    EXPECT_TRUE(hub.server.requests().empty());
}

TEST_F(ModelLoadingTest, TruncatedFilesAreReportedWithBothSizes) {
    writeFile(folder() / "a.bin", std::string(400, 'x'));
    writeFile(folder() / "b.bin", std::string(1000, 'x'));
    // The listed paths start with "sub/" while the local files do not, so the third argument names
    // the folder to strip. a.bin is short with 400 of 1000 bytes, b.bin matches, and a file that
    // does not exist counts as 0 bytes. empty.bin and unsized do not exist either, but sizes of 0
    // and -1 give nothing to fall short of.
    const std::vector<RemoteFile> listed = {
        {"sub/a.bin", 1000}, {"sub/b.bin", 1000}, {"sub/missing.bin", 1000}, {"sub/empty.bin", 0}, {"sub/unsized", -1}};
    EXPECT_EQ(ModelHub::truncatedFiles(listed, folder(), std::string("sub")),
              (std::vector<std::string>{"a.bin (400/1000 bytes)", "missing.bin (0/1000 bytes)"}));
}

TEST_F(ModelLoadingTest, FetchesRetryTransientFailuresAndCarryTheTokenOnlyHome) {
    const auto path = hub.filePath("config.json");
    // Fails once and then serves the real content, so the first of the three attempts allowed
    // below gets the 502 and the second succeeds.
    hub.server.addFault(path, HttpFault::errorStatus(502).times(1));
    hub.environment().set("HF_TOKEN", "hf_secret");
    EXPECT_EQ(ModelHub::fetchFile(hub.server.url(path), "config", 3, 0.01), "{}");
    const auto sent = hub.server.requestsFor(path);
    ASSERT_EQ(sent.size(), 2u);
    // Looks at the second request, since a retry has to carry the token just as the first attempt
    // does.
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer hf_secret");

    testsupport::HttpTestServer elsewhere;
    elsewhere.setFile("/file", "content");
    EXPECT_EQ(ModelHub::fetchFile(elsewhere.url("/file"), "elsewhere", 1, 0), "content");
    // The token is still set in the environment and is withheld because this server is not the
    // registry's origin.
    EXPECT_FALSE(elsewhere.requestsFor("/file")[0].header("Authorization"));

    // One attempt only, whatever the failure.
    hub.server.addFault(path, HttpFault::errorStatus(503));
    // The path already has two requests from the retry above, which would spoil the count.
    hub.server.clearRequests();
    EXPECT_THROW(ModelHub::fetchFile(hub.server.url(path), "config", 1, 0), DownloadError);
    EXPECT_EQ(hub.server.requestCount(path), 1u);

    // A body past the limit is refused as it arrives, and a server that sends one is not asked again.
    elsewhere.setFile("/large", std::string(64, 'x'));
    try {
        // The body has 64 bytes and the limit is 16. Three attempts are allowed, yet the count
        // below stays at 1, because the same body would be too large again.
        ModelHub::fetchFile(elsewhere.url("/large"), "large", 3, 0, {}, 16);
        ADD_FAILURE() << "a body past the limit was read";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), ErrorDomain::url);
        EXPECT_EQ(error.code(), platform::URLError::dataLengthExceedsMaximum);
    }
    EXPECT_EQ(elsewhere.requestCount("/large"), 1u);
    // A body exactly as long as the limit is still accepted.
    EXPECT_EQ(ModelHub::fetchFile(elsewhere.url("/large"), "large", 1, 0, {}, 64), std::string(64, 'x'));

    // fetchWithAuth hands any status back.
    const auto [body, response] = ModelHub::fetchWithAuth(hub.server.url("/nothing-here"));
    // Unlike fetchFile, which throws a DownloadError for the 503 above, this call leaves judging
    // the status to its caller.
    EXPECT_EQ(response.statusCode, 404);

    ModelHub::setOfflineMode(true);
    try {
        ModelHub::fetchWithAuth(hub.server.url("/x"));
        FAIL() << "no error";
    } catch (const DownloadError& error) {
        // For a single fetch the operation names the full URL, host included.
        EXPECT_EQ(error.operation(), "fetchWithAuth(" + hub.server.url("/x") + ")");
    }
}

} // namespace
} // namespace halvenmoor
