/*
 * Checks how the two diarizer models are loaded, first from bundles on disk and then through a
 * fake hub that serves the same tiny bundles. The disk tests look at which configuration reaches
 * the models and which error comes out. The hub tests go through download, downloadIfNeeded and
 * load on a folder, and count the model files requested from the server to tell a cached load from
 * a repaired or failed one.
 */
#include "Halvenmoor/Diarizer/Core/DiarizerModels.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/Diarizer/TinyDiarizerModels.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using halvenmoor::DiarizerModels;
using halvenmoor::Repo;
using platform::MLComputeUnits;

// Reads through stream buffer iterators, which keep whitespace and binary bytes as they are. A
// file that cannot be opened gives an empty string, not an error.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DiarizerModelsTest, DefaultsFollowTheCIVariable) {
    testsupport::TemporaryDirectory home;
    // Declared after the directory, so the home setting is restored before the directory is
    // removed.
    testsupport::ScopedHome scopedHome(home.path().string());
    EXPECT_EQ(DiarizerModels::requiredModelNames(),
              (std::set<std::string>{"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}));
    EXPECT_EQ(DiarizerModels::defaultModelsDirectory().filename(), "speaker-diarization");

    testsupport::TemporaryDirectory dir;
    halvenmoor::testing::writeTinyDiarizerBundles(dir.path());
    struct Case {
        bool ci;
        MLComputeUnits expected;
    };
    for (const Case& c : {Case{true, MLComputeUnits::cpuAndNeuralEngine}, Case{false, MLComputeUnits::all}}) {
        // Lives for one pass of the loop, so each case starts from the original environment.
        testsupport::ScopedEnvironment environment;
        if (c.ci)
            environment.set("CI", "");
        else
            environment.unset("CI");
        EXPECT_EQ(DiarizerModels::defaultConfiguration().computeUnits, c.expected);
        EXPECT_TRUE(DiarizerModels::defaultConfiguration().allowLowPrecisionAccumulationOnGPU);
        // No configuration is passed, so the default one is used, and it has to be worked out at
        // the time of the call for both cases to pass.
        const auto models = DiarizerModels::load(dir.path() / "pyannote_segmentation.mlmodelc",
                                                 dir.path() / "wespeaker_v2.mlmodelc");
        EXPECT_EQ(models.segmentationModel->configuration().computeUnits, c.expected);
        EXPECT_EQ(models.embeddingModel->configuration().computeUnits, c.expected);
        EXPECT_GT(models.compilationDuration, 0);
    }
}

TEST(DiarizerModelsTest, LocalLoadUsesTheWholeConfigurationAndPassesErrorsThrough) {
    testsupport::TemporaryDirectory dir;
    halvenmoor::testing::writeTinyDiarizerBundles(dir.path());
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = MLComputeUnits::cpuOnly;
    configuration.intraOpThreads = 1;
    const auto models = DiarizerModels::load(dir.path() / "pyannote_segmentation.mlmodelc",
                                             dir.path() / "wespeaker_v2.mlmodelc", configuration);
    // Compares the whole configuration, so the thread count of 1 must arrive as well. The download
    // path differs: it hands on only the compute units.
    EXPECT_EQ(models.embeddingModel->configuration(), configuration);
    // One missing bundle is enough to fail. The platform's own error type comes out, not a
    // DiarizerError.
    EXPECT_THROW(DiarizerModels::load(dir.path() / "missing.mlmodelc", dir.path() / "wespeaker_v2.mlmodelc"),
                 platform::MLModelError);
}

class DiarizerModelsFetchTest : public ::testing::Test {
protected:
    DiarizerModelsFetchTest() {
        // Needed only while the constructor runs: the bytes are copied into the hub before this
        // directory is deleted.
        testsupport::TemporaryDirectory bundles;
        halvenmoor::testing::writeTinyDiarizerBundles(bundles.path());
        for (const char* name : {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"})
            hub.addFile(std::string(name) + "/model.onnx", readBytes(bundles.path() / name / "model.onnx"));
        // Published next to the models but not among the required names; modelFileRequests does
        // not count it.
        hub.addFile("plda-parameters.json", "{}");
        hub.publish();
        // Keeps the default configuration the same on a build server and on a developer's machine.
        environment.unset("CI");
    }
    // The last path component is the one defaultModelsDirectory() ends in.
    fs::path folder() const { return root.path() / "speaker-diarization"; }
    // Counts requests whose path holds both parts, so listings and other files do not disturb the
    // expected numbers. The condition is a bool and adds 0 or 1.
    std::size_t modelFileRequests() {
        std::size_t count = 0;
        for (const auto& request : hub.server.requests())
            count += request.path.find("/resolve/") != std::string::npos &&
                     request.path.find("model.onnx") != std::string::npos;
        return count;
    }

    halvenmoor::testing::FakeHub hub{halvenmoor::remotePath(Repo::diarizer),
                                     std::string(halvenmoor::revision(Repo::diarizer))};
    testsupport::TemporaryDirectory root;
    testsupport::ScopedEnvironment environment;
};

TEST_F(DiarizerModelsFetchTest, DownloadsLoadsAndPassesOnlyTheComputeUnits) {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = MLComputeUnits::cpuAndGPU;
    configuration.intraOpThreads = 3;
    std::vector<double> fractions;
    const auto models = DiarizerModels::download(folder(), configuration, [&](const halvenmoor::DownloadProgress& p) {
        fractions.push_back(p.fractionCompleted);
    });
    EXPECT_EQ(models.segmentationModel->configuration().computeUnits, MLComputeUnits::cpuAndGPU);
    // The caller's 3 threads are dropped and the model keeps 0; only the compute units survive the
    // download path.
    EXPECT_EQ(models.segmentationModel->configuration().intraOpThreads, 0);
    EXPECT_TRUE(fs::exists(folder() / "wespeaker_v2.mlmodelc/model.onnx"));
    // One request for each of the two bundles.
    EXPECT_EQ(modelFileRequests(), 2u);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_GT(models.compilationDuration, 0);

    // Present now: loading again fetches nothing.
    hub.server.clearRequests();
    DiarizerModels::downloadIfNeeded(folder());
    EXPECT_EQ(modelFileRequests(), 0u);
}

TEST_F(DiarizerModelsFetchTest, ACorruptCacheCostsOneDeletionAndOneDownload) {
    // Marks the cached files as belonging to the current revision, so it is their content that
    // makes the load fail and not an outdated marker.
    writeBytes(folder() / ".halvenmoor-revision", std::string(halvenmoor::revision(Repo::diarizer)));
    writeBytes(folder() / "pyannote_segmentation.mlmodelc/model.onnx", "not a model");
    writeBytes(folder() / "wespeaker_v2.mlmodelc/model.onnx", "not a model either");
    const auto models = DiarizerModels::load(folder());
    EXPECT_NE(models.segmentationModel, nullptr);
    // Both files are fetched again, once each, and the load then succeeds without the caller
    // noticing.
    EXPECT_EQ(modelFileRequests(), 2u);
}

TEST_F(DiarizerModelsFetchTest, ABrokenRepositoryIsFetchedTwiceAtMostAndTheErrorReported) {
    // Replaces the good file under the same path; publishing again makes the hub serve the new
    // content.
    hub.addFile("wespeaker_v2.mlmodelc/model.onnx", "published broken");
    hub.publish();
    EXPECT_THROW(DiarizerModels::download(folder()), platform::MLModelError);
    // Two attempts of two files each; no second recovery around the hub loader's own.
    EXPECT_EQ(modelFileRequests(), 4u);
}

} // namespace
