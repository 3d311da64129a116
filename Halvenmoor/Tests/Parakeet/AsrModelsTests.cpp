// The Parakeet model set: its vocabulary reader, the presence checks and folder rule, the local
// loader's errors, and the hub road when the cache is corrupt or the hub lacks a file.

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Parakeet/ParakeetTestModels.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;

// Exercises AsrModels as a set of files on disk: reading the vocabulary, deciding whether a folder
// is complete, loading it, and fetching it from a loopback hub. Tests build a folder from
// generated model files or from placeholder text, then damage or remove one part and check which
// error, log message or download follows. Presence checks accept placeholder contents, whereas
// loading needs real models, so the two kinds of folder are not interchangeable. Offline mode is
// switched through a static call outside the fixtures, so it has to be turned off again before
// later tests use the hub.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Catches AsrModelsError alone, so another exception type escapes and fails the test. When nothing
// is thrown it returns a fixed text that matches no expected message, which makes the missing
// error show up in the comparison.
std::string loadingError(const std::function<void()>& action) {
    try {
        action();
    } catch (const AsrModelsError& error) {
        return error.what();
    }
    return "no AsrModelsError";
}

TEST(AsrModelsTest, ReadsBothVocabularyFormsAndRejectsAnythingElse) {
    testsupport::TemporaryDirectory folder;
    const fs::path file = folder.path() / "parakeet_vocab.json";
    using Vocabulary = std::unordered_map<int, std::string>;
    struct Case {
        std::string json;
        Vocabulary expected;
    };
    // An array numbers its entries by position. An object uses its keys as ids: "x" is not an
    // integer and is skipped without an error, while signed keys are accepted, so "+2" becomes 2
    // and "-3" stays negative.
    for (const auto& test : {Case{R"(["a", "b"])", {{0, "a"}, {1, "b"}}},
                             Case{R"({"0": "a", "x": "b", "+2": "c", "-3": "d"})", {{0, "a"}, {2, "c"}, {-3, "d"}}}}) {
        writeText(file, test.json);
        EXPECT_EQ(AsrModels::loadVocabulary(file), test.expected) << test.json;
    }
    struct Failure {
        std::string json;
        std::string message;
    };
    // Two failures are kept apart: valid JSON of the wrong shape, including values that are not
    // strings, is an unexpected format, while text that is not JSON at all is a parsing failure.
    for (const auto& test : {Failure{R"({"0": 1})", "Failed to load ASR models: Vocabulary file has unexpected format"},
                             Failure{"[1, 2]", "Failed to load ASR models: Vocabulary file has unexpected format"},
                             Failure{"\"text\"", "Failed to load ASR models: Vocabulary file has unexpected format"},
                             Failure{"not json", "Failed to load ASR models: Vocabulary parsing failed"}}) {
        writeText(file, test.json);
        EXPECT_EQ(loadingError([&] { AsrModels::loadVocabulary(file); }), test.message) << test.json;
    }
    // A file that does not exist is reported by name and full path, not as a vocabulary that
    // failed to load.
    EXPECT_EQ(loadingError([&] { AsrModels::loadVocabulary(folder.path() / "vocab.json"); }),
              "ASR model 'vocab.json' not found at: " + (folder.path() / "vocab.json").string());
}

TEST(AsrModelsTest, FindsAVersionsFilesInTheRepositoryFolderBesideTheGivenOne) {
    testsupport::TemporaryDirectory root;
    // Writes one placeholder file into each required bundle, plus a vocabulary. That is enough for
    // modelsExist, which looks at presence and does not open the models.
    const auto makeSet = [&](AsrModelVersion version, ParakeetEncoderPrecision precision) {
        const fs::path folder = root.path() / std::string(folderName(repo(version)));
        for (const auto& name : AsrModels::requiredFiles(version, precision)) writeText(folder / name / "model.onnx", "x");
        writeText(folder / AsrModels::modelFileNames(version, precision).vocabulary, "{}");
    };
    makeSet(AsrModelVersion::v2, ParakeetEncoderPrecision::int8);
    makeSet(AsrModelVersion::tdtCtc110m, ParakeetEncoderPrecision::int8);
    // v3 is given the int4 encoder alone, so asking for it with int8 must fail while int4
    // succeeds; the checks below depend on this difference.
    makeSet(AsrModelVersion::v3, ParakeetEncoderPrecision::int4);

    // The path contains the version's name, so no version argument is needed to choose the v2
    // files.
    EXPECT_TRUE(AsrModels::modelsExist(root.path() / "parakeet-tdt-0.6b-v2"));
    EXPECT_TRUE(AsrModels::modelsExist(root.path() / "My-PARAKEET-TDT-CTC-110M-copy"))
        << "the version is guessed from the lower-cased path; the files are looked for beside the folder";
    // A path that names no known version is treated as v3 with int8. The folder "unknown" does not
    // exist either; the search goes to the v3 folder beside it.
    EXPECT_FALSE(AsrModels::modelsExist(root.path() / "unknown")) << "v3 with int8 needs Encoder.mlmodelc";
    EXPECT_TRUE(AsrModels::modelsExist(root.path() / "unknown", AsrModelVersion::v3, ParakeetEncoderPrecision::int4));
    // An explicit version outweighs the one in the path, and the trailing slash must not change
    // which parent folder the sibling is looked up in.
    EXPECT_TRUE(AsrModels::modelsExist(root.path() / "parakeet-tdt-0.6b-v2/", AsrModelVersion::v3,
                                       ParakeetEncoderPrecision::int4))
        << "asked for v3 with the v2 folder, the sibling v3 folder is checked";
    EXPECT_TRUE(AsrModels::modelsExist(root.path() / "parakeet-tdt-0.6b-v2", AsrModelVersion::v2,
                                       ParakeetEncoderPrecision::int4))
        << "the precision matters for v3 only";

    // All model bundles are still there at this point, so the result shows that the vocabulary
    // counts as a required part of the set.
    fs::remove(root.path() / "parakeet-tdt-0.6b-v2" / "parakeet_vocab.json");
    EXPECT_FALSE(AsrModels::modelsExist(root.path() / "parakeet-tdt-0.6b-v2"));
}

TEST(AsrModelsTest, ComputeUnitsFollowTheCIVariable) {
    testsupport::ScopedEnvironment environment;
    // Having the variable set selects the CPU alone. The test sets and unsets it explicitly so
    // that the result does not depend on the machine it runs on.
    environment.set("CI", "");
    EXPECT_EQ(AsrModels::optimizedConfiguration(false).computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_FALSE(AsrModels::optimizedConfiguration(false).allowLowPrecisionAccumulationOnGPU);
    // Without the variable both the optimized and the default configuration choose the CPU and
    // Neural Engine, so it has to be removed before either is checked.
    environment.unset("CI");
    EXPECT_EQ(AsrModels::optimizedConfiguration(true).computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(AsrModels::defaultConfiguration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
}

class AsrModelsFilesTest : public ::testing::Test {
protected:
    std::map<std::string, std::string> files(AsrModelVersion version) {
        return parakeettest::repositoryFiles(version, {{3, 5, 0.9f}}, {{5, "\u2581yes"}}, scratch.path());
    }

    testsupport::TemporaryDirectory root;
    testsupport::TemporaryDirectory scratch;
};

TEST_F(AsrModelsFilesTest, LocalLoadNamesWhatIsMissingOrIncomplete) {
    const fs::path folder = root.path() / "v2";
    parakeettest::writeFiles(folder, files(AsrModelVersion::v2));
    // The requested compute units reach the encoder only. The preprocessor stays on the CPU and
    // the joint model on the CPU and Neural Engine, whatever the caller asks for the encoder.
    const auto models = AsrModels::loadLocal(folder, AsrModelVersion::v2, std::nullopt, ParakeetEncoderPrecision::int8,
                                             platform::MLComputeUnits::cpuAndGPU);
    EXPECT_EQ(models.preprocessor->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(models.encoder->configuration().computeUnits, platform::MLComputeUnits::cpuAndGPU);
    EXPECT_EQ(models.joint->configuration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_FALSE(models.ctcHead);
    // The v2 vocabulary holds ids 0 to 1023; the blank is the next number, 1024, and is not an
    // entry itself.
    EXPECT_EQ(models.vocabulary.size(), 1024u);

    const fs::path fusedFolder = root.path() / "fused";
    parakeettest::writeFiles(fusedFolder, files(AsrModelVersion::tdtCtc110m));
    const auto fused = AsrModels::loadLocal(fusedFolder, AsrModelVersion::tdtCtc110m);
    EXPECT_FALSE(fused.encoder);
    // In the fused set the preprocessor also does the encoder's work, and it runs on the Neural
    // Engine units instead of the CPU alone.
    EXPECT_EQ(fused.preprocessor->configuration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);

    // A damaged CTC head fails the whole load.
    writeText(fusedFolder / "CtcHead.mlmodelc" / "model.onnx", "damaged");
    EXPECT_THROW(AsrModels::loadLocal(fusedFolder, AsrModelVersion::tdtCtc110m), std::exception);

    // One entry fewer leaves id 1023 without a text. The loader refuses such a vocabulary instead
    // of letting a decode meet an id it cannot spell.
    writeText(folder / "parakeet_vocab.json", parakeettest::vocabularyJson(1023, {}));
    EXPECT_EQ(loadingError([&] { AsrModels::loadLocal(folder, AsrModelVersion::v2); }),
              "Failed to load ASR models: Local vocabulary must contain every token before the blank ID");
    // The full vocabulary is put back first, so the next error can come only from the removed
    // decoder bundle.
    writeText(folder / "parakeet_vocab.json", parakeettest::vocabularyJson(1024, {}));
    fs::remove_all(folder / "Decoder.mlmodelc");
    EXPECT_EQ(loadingError([&] { AsrModels::loadLocal(folder, AsrModelVersion::v2); }),
              "ASR model 'Decoder.mlmodelc' not found at: " + (folder / "Decoder.mlmodelc").string());
}

/// The v2 repository on the loopback hub, and a complete copy of it in the cache folder.
class AsrModelsHubTest : public AsrModelsFilesTest {
protected:
    // The cache folder is filled directly and not through the hub, so the hub's request counts
    // start at zero and later counts belong to the test's own downloads.
    AsrModelsHubTest() {
        for (const auto& [path, bytes] : repository) hub.addFile(path, bytes);
        hub.publish();
        parakeettest::writeFiles(folder, repository);
    }

    testing::FakeHub hub{"Dravenholt/parakeet-tdt-0.6b-v2-coreml"};
    // Members are built in the order they are declared, after the base class. files() needs the
    // base's scratch folder, and the constructor body then needs hub, repository and folder, so
    // none of these should be moved without checking what it uses.
    const std::map<std::string, std::string> repository = files(AsrModelVersion::v2);
    const fs::path folder = root.path() / "parakeet-tdt-0.6b-v2";
};

TEST_F(AsrModelsHubTest, ACorruptCacheIsFetchedAgainFromTheHub) {
    // The file is still present, so a presence check would pass; the damage shows up when the
    // model is loaded, and that is what must trigger the new download.
    writeText(folder / "Encoder.mlmodelc" / "model.onnx", "truncated");

    const auto models = AsrModels::load(folder, std::nullopt, AsrModelVersion::v2);

    EXPECT_TRUE(models.encoder);
    // Comparing bytes proves that the damaged file itself was replaced, and not just that an
    // encoder was obtained from somewhere.
    EXPECT_EQ(testing::readFile(folder / "Encoder.mlmodelc" / "model.onnx"), repository.at("Encoder.mlmodelc/model.onnx"));
    EXPECT_EQ(models.vocabulary.at(5), "\u2581yes");
}

TEST_F(AsrModelsHubTest, ForcedDownloadReplacesACompleteFolder) {
    // A file that is not part of the repository serves as a marker: it disappears only if the
    // whole folder is cleared, not if the models are merely overwritten.
    writeText(folder / "stale.txt", "left over");

    EXPECT_EQ(AsrModels::download(folder, true, AsrModelVersion::v2), folder);

    EXPECT_FALSE(fs::exists(folder / "stale.txt"));
    EXPECT_TRUE(AsrModels::modelsExist(folder));
    // The cached decoder was complete, so without the forced flag this count would be zero.
    EXPECT_EQ(hub.server.requestCount(hub.filePath("Decoder.mlmodelc/model.onnx")), 1u);
    EXPECT_EQ(hub.server.requestCount(hub.filePath("parakeet_vocab.json")), 1u)
        << "the vocabulary the model download left out is fetched on its own";

    // A target of another name keeps what it holds; the models beside it are fetched again.
    const fs::path other = root.path() / "Speech";
    writeText(other / "notes.txt", "mine");
    writeText(folder / "stale.txt", "left over");
    // The returned path is the target that was asked for, although the models go into the
    // repository folder beside it. The second marker disappears and the decoder count rises to 2,
    // which shows that this sibling was cleared and fetched again.
    EXPECT_EQ(AsrModels::download(other, true, AsrModelVersion::v2), other);
    EXPECT_EQ(testing::readFile(other / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(folder / "stale.txt"));
    EXPECT_EQ(hub.server.requestCount(hub.filePath("Decoder.mlmodelc/model.onnx")), 2u);
}

TEST_F(AsrModelsFilesTest, AFileTheHubLacksFailsTheDownload) {
    testing::FakeHub hub("Dravenholt/parakeet-tdt-0.6b-v2-coreml");
    for (const auto& [path, bytes] : files(AsrModelVersion::v2))
        if (!path.starts_with("JointDecision.mlmodelc")) hub.addFile(path, bytes);
    hub.publish();
    const fs::path folder = root.path() / "parakeet-tdt-0.6b-v2";

    // The error from the hub reaches the caller as a DownloadError; the load step must not go on
    // with an incomplete set. No folder for the absent bundle is left behind either, so it cannot
    // be taken for a downloaded one.
    EXPECT_THROW(AsrModels::downloadAndLoad(folder, std::nullopt, AsrModelVersion::v2), DownloadError);
    EXPECT_FALSE(fs::exists(folder / "JointDecision.mlmodelc"));
}

TEST_F(AsrModelsFilesTest, DownloadFetchesOnlyTheBundlesOfTheVersionAndPrecision) {
    struct Case {
        AsrModelVersion version;
        ParakeetEncoderPrecision precision;
        std::string remote;
        std::string encoder; // the bundle the precision names; empty for the fused version
    };
    const Case cases[] = {
        {AsrModelVersion::v3, ParakeetEncoderPrecision::int4, "parakeet-tdt-0.6b-v3-coreml", "EncoderInt4.mlmodelc"},
        {AsrModelVersion::tdtCtc110m, ParakeetEncoderPrecision::int8, "parakeet-tdt-ctc-110m-coreml", ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(caseName(item.version)));
        auto repository = files(item.version);
        if (!item.encoder.empty()) {
            // The generator names the encoder bundle Encoder.mlmodelc, so its bytes are moved to
            // the int4 name. The copy must come before the erase, since it reads the old entry.
            repository[item.encoder + "/model.onnx"] = repository.at("Encoder.mlmodelc/model.onnx");
            repository.erase("Encoder.mlmodelc/model.onnx");
        }
        testing::FakeHub hub("Dravenholt/" + item.remote);
        for (const auto& [path, bytes] : repository) hub.addFile(path, bytes);
        // A bundle the request does not name, which must stay on the hub.
        hub.addFile("Encoder.mlmodelc/model.onnx", repository.at("Decoder.mlmodelc/model.onnx"));
        hub.publish();
        const fs::path folder = root.path() / std::string(folderName(repo(item.version)));

        EXPECT_EQ(AsrModels::download(folder, false, item.version, item.precision), folder);

        // The unrequested encoder is on the hub under a valid path, so a zero count means that the
        // download chose its files by name and did not fetch whatever was offered.
        EXPECT_EQ(hub.server.requestCount(hub.filePath("Encoder.mlmodelc/model.onnx")), 0u);
        EXPECT_FALSE(fs::exists(folder / "Encoder.mlmodelc"));
        if (!item.encoder.empty()) {
            EXPECT_EQ(hub.server.requestCount(hub.filePath(item.encoder + "/model.onnx")), 1u);
        }
        EXPECT_TRUE(AsrModels::modelsExist(folder, item.version, item.precision));
        // Being offline also shows that the downloaded folder is sufficient by itself. The mode is
        // switched off straight after the load because the next loop pass downloads again.
        ModelHub::setOfflineMode(true); // the fused version would look for a CTC head on the hub
        const auto models = AsrModels::load(folder, std::nullopt, item.version, item.precision);
        ModelHub::setOfflineMode(false);
        EXPECT_EQ(static_cast<bool>(models.encoder), !item.encoder.empty());
        // The blank id comes right after the last token, so it equals the number of vocabulary
        // entries: 1024 for v2, for example.
        EXPECT_EQ(models.vocabulary.size(), static_cast<std::size_t>(blankId(item.version)));
    }
}

TEST_F(AsrModelsFilesTest, TheFusedSetLoadsWithoutACtcHeadWhenNoneIsAvailable) {
    const fs::path folder = root.path() / "parakeet-tdt-ctc-110m";
    parakeettest::writeFiles(folder, files(AsrModelVersion::tdtCtc110m));
    // With no network the CTC head cannot be fetched, which makes it unavailable without needing a
    // hub that refuses the request.
    ModelHub::setOfflineMode(true);
    testing::LogCapture log;
    std::optional<AsrModels> models;
    // The result is assigned to a variable declared outside the macro so that it can be examined
    // later. The macro also catches an exception, so the line that ends offline mode still runs.
    EXPECT_NO_THROW(models = AsrModels::load(folder, std::nullopt, AsrModelVersion::tdtCtc110m));
    ModelHub::setOfflineMode(false);

    ASSERT_TRUE(models);
    EXPECT_FALSE(models->ctcHead);
    EXPECT_FALSE(models->encoder);
    // The absent head is reported in the log and the load goes on. A head that is present but
    // damaged is treated differently by the local loader, which fails the whole load.
    const auto messages = log.messages("AsrModels");
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.starts_with("CTC head model not available: ");
    }));
}

TEST_F(AsrModelsFilesTest, ValidityLoadsEveryModelOfTheDefaultCacheFolder) {
    testsupport::ScopedEnvironment environment;
    // Both variables point into the temporary folder before the default cache path is worked out,
    // so the test neither reads nor changes models belonging to the account that runs it.
    environment.set("XDG_DATA_HOME", (root.path() / "data").string()).set("HOME", root.path().string());
    EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v2)) << "nothing downloaded yet";

    const fs::path folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v2);
    EXPECT_EQ(folder, root.path() / "data" / "Halvenmoor" / "Models" / "parakeet-tdt-0.6b-v2");
    parakeettest::writeFiles(folder, files(AsrModelVersion::v2));
    EXPECT_TRUE(AsrModels::isModelValid(AsrModelVersion::v2));
    // Offline mode makes the load depend on the cache folder alone; a silent download would
    // otherwise hide a wrong path.
    ModelHub::setOfflineMode(true);
    EXPECT_EQ(AsrModels::loadFromCache(std::nullopt, AsrModelVersion::v2).vocabulary.at(5), "\u2581yes");
    ModelHub::setOfflineMode(false);

    writeText(folder / "Encoder.mlmodelc" / "model.onnx", "damaged");
    testing::LogCapture log;
    // Damage is reported as false and not as an exception. The log message names the model that
    // failed, so the capture has to be in place before this call.
    EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v2));
    const auto messages = log.messages("AsrModels");
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.starts_with("Model validation failed: Encoder - ");
    }));
}

} // namespace
} // namespace halvenmoor
