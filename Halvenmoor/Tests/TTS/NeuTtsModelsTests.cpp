// The NeuTTS model set: found in the cache without the network, fetched from a fake model hub
// (the repository, then the speaker files one by one), and what a failed fetch or load reports.

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/TTS/NeuTtsTestRepository.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsBpeTokenizer.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsModels.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace NeuTtsNames = halvenmoor::ModelNames::NeuTts;
using halvenmoor::NeuTtsModels;

/// A repository whose three bundles are one-node models (loading is all these tests need).
void writeNeuTtsLoadableRepository(const fs::path& repoDir) {
    // Identity hands the single float x on as y. Such a bundle loads, but it has none of the
    // outputs the generation loop asks for, so these models cannot be used to synthesize.
    for (const auto bundle : {NeuTtsNames::prefillFile, NeuTtsNames::decodeFile, NeuTtsNames::codecFile})
        testsupport::OnnxModelBuilder()
            .addInput("x", testsupport::OnnxElementType::float32, {1})
            .addNode("Identity", {"x"}, {"y"})
            .addOutput("y", testsupport::OnnxElementType::float32, {1})
            .writeBundle(repoDir / std::string(bundle));
    // The tokenizer and the speaker files come from here. Writing them again also replaces a
    // damaged tokenizer, which the last steps of the failure test rely on.
    neutts_test::writeTextFiles(repoDir);
}

// Two separate folders: the hub publishes from source, and models is the cache folder handed to
// load. A file that turns up under models was therefore fetched, unless the test wrote it there
// itself.
class NeuTtsModelsTest : public ::testing::Test {
protected:
    /// A hub serving the whole repository, `withheld` left out.
    void serve(halvenmoor::testing::FakeHub& hub, const std::string& withheld = {}) {
        // The withheld file is still written to source and is only kept off the list given to the
        // hub, so asking for it ends in a 404. With the empty default no name matches and the
        // whole list is served.
        writeNeuTtsLoadableRepository(source.path());
        std::vector<std::string> names;
        for (const auto& name : neutts_test::repositoryFiles())
            if (name != withheld) names.push_back(name);
        hub.addFilesFrom(source.path(), names);
        hub.publish();
    }
    // Callers pass load the parent folder and it adds neutts-2e itself, while ensureSpeakerSamples
    // takes this folder directly.
    fs::path repo() const { return models.path() / "neutts-2e"; }
    static std::size_t sampleRequests(const halvenmoor::testing::FakeHub& hub, std::string_view speaker) {
        return hub.server.requestsFor(hub.filePath("samples/" + std::string(speaker) + ".json")).size();
    }

    testsupport::TemporaryDirectory source;
    testsupport::TemporaryDirectory models;
};

// The hub runs but has no files to offer, so a load that turned to it would leave a request
// behind.
TEST_F(NeuTtsModelsTest, CompleteCacheLoadsWithoutTheNetwork) {
    halvenmoor::testing::FakeHub hub("Dravenholt/neutts-2e-coreml");
    hub.publish();
    writeNeuTtsLoadableRepository(repo());
    halvenmoor::testing::LogCapture log;
    const auto loaded = NeuTtsModels::load(models.path());
    EXPECT_TRUE(hub.server.requests().empty());
    // The whole list is compared, so a second message in this category would fail the test too.
    EXPECT_EQ(log.messages("NeuTtsModels"), std::vector<std::string>{"NeuTTS-2E assets found in cache at " + repo().string()});
    EXPECT_EQ(loaded.repoDir, repo());
    EXPECT_EQ(loaded.dimensions, halvenmoor::NeuTtsDimensions::production());
    // The number of elements in one flat cache over all layers, 29360128. Only the product is
    // pinned here, not the two factors.
    EXPECT_EQ(loaded.dimensions.layerCount * loaded.dimensions.kvBufferElements, 28 * 1048576);
    EXPECT_EQ(loaded.prefill->configuration().computeUnits, platform::MLComputeUnits::all);
    EXPECT_EQ(loaded.decode->configuration().computeUnits, platform::MLComputeUnits::cpuAndGPU);
    EXPECT_EQ(loaded.codec->configuration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(loaded.prefill->url(), repo() / NeuTtsNames::prefillFile);
    EXPECT_EQ(loaded.codec->url(), repo() / NeuTtsNames::codecFile);
    EXPECT_EQ(loaded.tokenizer->addedTokens().at("<|speech_0|>"), neutts_test::speechZeroId);

    // Without a folder the set lives under the synthesis cache of the home, made when missing.
    const testsupport::ScopedHome home((models.path() / "home").string());
    // Asked for while the home points into the temporary folder, so the folder it creates
    // disappears with the test.
    const auto defaults = NeuTtsModels::defaultCacheDirectory();
    EXPECT_TRUE(fs::is_directory(defaults));
    EXPECT_EQ(defaults.filename(), "Models");
    writeNeuTtsLoadableRepository(defaults / "neutts-2e");
    // Called without arguments, load must settle on the same folder that defaultCacheDirectory
    // returned.
    EXPECT_EQ(NeuTtsModels::load().repoDir, defaults / "neutts-2e");
    EXPECT_TRUE(hub.server.requests().empty());
}

// The first load starts from an empty models folder. The second starts from the repository the
// first one left, with one speaker file removed.
TEST_F(NeuTtsModelsTest, HubBringsTheRepositoryAndSpeakerFilesComeOneByOne) {
    halvenmoor::testing::FakeHub hub("Dravenholt/neutts-2e-coreml");
    serve(hub);
    halvenmoor::testing::LogCapture log;
    std::vector<double> fractions;
    // The callback only has to be reached; the values it reports and their order are left open.
    const auto loaded = NeuTtsModels::load(models.path(), [&](const halvenmoor::DownloadProgress& progress) {
        fractions.push_back(progress.fractionCompleted);
    });
    EXPECT_FALSE(fractions.empty());
    EXPECT_EQ(loaded.tokenizer->vocab().at("Hi"), neutts_test::hiId);
    // The index ties the two lists together: speaker n must hold the fixture's reference n.
    // Exactly one request each also shows that the repository download does not fetch the speaker
    // files a second time.
    for (std::size_t n = 0; n < halvenmoor::NeuTtsConstants::speakers.size(); ++n) {
        const auto speaker = halvenmoor::NeuTtsConstants::speakers[n];
        EXPECT_EQ(halvenmoor::NeuTtsPrompt::SpeakerReference::read(halvenmoor::NeuTtsPrompt::speakerFile(repo(), speaker)),
                  neutts_test::speakerReference(n));
        EXPECT_EQ(sampleRequests(hub, speaker), 1u) << speaker;
    }
    const auto lines = log.messages("NeuTtsModels");
    ASSERT_FALSE(lines.empty());
    // Only this line has a fixed place. The line for coral may stand anywhere after it.
    EXPECT_EQ(lines[0], "Downloading NeuTTS-2E CoreML assets from HuggingFace\u2026");
    EXPECT_TRUE(halvenmoor::testing::contains(
        lines, "Fetching neutts samples/coral.json from " + hub.server.baseUrl() + hub.filePath("samples/coral.json")));

    // One speaker file missing: the repository is asked for again, and only that file is fetched;
    // the others stay as they are.
    fs::remove(halvenmoor::NeuTtsPrompt::speakerFile(repo(), "coral"));
    // The new text differs from what the hub serves, so fetching amber again would show in the
    // file's content as well as in the request count.
    neutts_test::writeTestFile(halvenmoor::NeuTtsPrompt::speakerFile(repo(), "amber"), R"({"codes": [], "text": "mine"})");
    hub.server.clearRequests();
    NeuTtsModels::load(models.path());
    EXPECT_FALSE(hub.server.requests().empty());
    EXPECT_EQ(sampleRequests(hub, "coral"), 1u);
    EXPECT_EQ(sampleRequests(hub, "amber") + sampleRequests(hub, "basil") + sampleRequests(hub, "dorian"), 0u);
    EXPECT_EQ(halvenmoor::testing::readFile(halvenmoor::NeuTtsPrompt::speakerFile(repo(), "amber")),
              R"({"codes": [], "text": "mine"})");
    EXPECT_TRUE(fs::exists(halvenmoor::NeuTtsPrompt::speakerFile(repo(), "coral")));
}

// The steps build on each other. The first load leaves a repository that lacks only dorian among
// the speakers, and that gap is what makes the offline step and the bad address step need a fetch
// at all.
TEST_F(NeuTtsModelsTest, FailedFetchesAndLoadsPassTheirErrorsThrough) {
    halvenmoor::testing::FakeHub hub("Dravenholt/neutts-2e-coreml");
    serve(hub, "samples/dorian.json");
    try {
        // ADD_FAILURE is reached only when nothing is thrown. An exception of another type passes
        // the catch and fails the test through the framework.
        NeuTtsModels::load(models.path());
        ADD_FAILURE() << "the missing speaker file went unnoticed";
    } catch (const halvenmoor::AssetDownloader::Error& error) {
        EXPECT_EQ(std::string(error.what()), "Unexpected response (status 404) while downloading neutts samples/dorian.json");
    }
    // The files fetched before the failure stay.
    EXPECT_TRUE(fs::exists(halvenmoor::NeuTtsPrompt::speakerFile(repo(), "coral")));
    EXPECT_FALSE(fs::exists(halvenmoor::NeuTtsPrompt::speakerFile(repo(), "dorian")));

    // Offline, nothing is fetched.
    halvenmoor::ModelHub::setOfflineMode(true);
    // From here on the request log is not cleared again, so the check at the very end covers every
    // later step as well.
    hub.server.clearRequests();
    try {
        NeuTtsModels::ensureSpeakerSamples(repo());
        ADD_FAILURE() << "fetched while offline";
    } catch (const halvenmoor::DownloadError& error) {
        EXPECT_EQ(error.kind(), halvenmoor::DownloadError::Kind::networkDisabled);
    }
    EXPECT_THROW(NeuTtsModels::load(models.path()), halvenmoor::DownloadError);
    EXPECT_TRUE(hub.server.requests().empty());
    // The mode is a static setting that outlives this step, so it has to be switched back by hand.
    halvenmoor::ModelHub::setOfflineMode(false);

    // An address that does not parse.
    halvenmoor::ModelRegistry::setBaseURL("http://bad host");
    // The space in the host makes the address invalid. The message shows how an address is put
    // together: base, repository, resolve/main, then the file.
    try {
        NeuTtsModels::ensureSpeakerSamples(repo());
        ADD_FAILURE() << "no error for a bad address";
    } catch (const halvenmoor::ModelRegistry::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Invalid URL construction: http://bad host/Dravenholt/neutts-2e-coreml/resolve/main/samples/dorian.json");
    }
    // With the hub's address back in place, a load that answered a broken cache with a new
    // download would show up in the hub's log.
    halvenmoor::ModelRegistry::setBaseURL(hub.server.baseUrl());

    // A complete cache with a broken bundle or tokenizer: the load fails and the next one tries again.
    writeNeuTtsLoadableRepository(repo());
    // The bundle folder is still there, so the cache counts as complete and the error comes from
    // loading the model, not from a download.
    neutts_test::writeTestFile(repo() / NeuTtsNames::decodeFile / "model.onnx", "not a model");
    EXPECT_THROW(NeuTtsModels::load(models.path()), platform::MLModelError);
    writeNeuTtsLoadableRepository(repo());
    // This parses as JSON but holds nothing beyond an empty vocabulary, so the tokenizer itself
    // refuses it.
    neutts_test::writeTestFile(repo() / NeuTtsNames::tokenizerFile, R"({"model": {"vocab": {}}})");
    EXPECT_THROW(NeuTtsModels::load(models.path()), halvenmoor::NeuTtsBpeTokenizer::TokenizerError);
    writeNeuTtsLoadableRepository(repo());
    // The same call that failed twice now succeeds, so neither failure was remembered.
    EXPECT_NO_THROW(NeuTtsModels::load(models.path()));
    EXPECT_TRUE(hub.server.requests().empty());
}

} // namespace
