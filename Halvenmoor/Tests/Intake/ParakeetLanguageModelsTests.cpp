// Per-language Parakeet model sets over three made-up families of one repository, with tiny
// bundles on disk and a loopback model hub.

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Halvenmoor/ASR/Parakeet/Languages/ParakeetLanguageModels.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using halvenmoor::AsrModelsError;
using halvenmoor::ParakeetLanguageModels;
using halvenmoor::Repo;
using halvenmoor::testing::contains;

/// A family with a joint and one encoder.
struct JointFamily {
    // The position of "<blank>" in the vocab.json written by the fixture.
    static constexpr int blankId = 2;
    // The remote path and revision of the test hub come from the same value, so the two must
    // change together.
    static constexpr Repo repo = Repo::parakeetJa;
    // Appears in the log lines, as in "Successfully loaded Parakeet Test models with 3 tokens".
    static constexpr std::string_view displayName = "Parakeet Test";
    static constexpr std::string_view logCategory = "ParakeetTestModels";
    static constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
    static constexpr std::string_view encoderFile = "Encoder.mlmodelc";
    static constexpr std::string_view decoderFile = "Decoderv2.mlmodelc";
    static constexpr std::string_view vocabularyFile = "vocab.json";
    // A value means that the set includes a joint, which then counts for loading and for
    // modelsExist; nullopt leaves the joint null.
    static constexpr std::optional<std::string_view> jointFile = "Jointerv2.mlmodelc";
    static constexpr bool hasEncoderVariants = false;
    static constexpr std::optional<std::string_view> fp32EncoderFile = std::nullopt;
};

/// Two encoders, no joint.
struct VariantFamily : JointFamily {
    // Hides the inherited member. The choice is made at compile time from the family type given to
    // the template, so this works without virtual functions, and whatever is not hidden keeps the
    // values of JointFamily.
    static constexpr std::optional<std::string_view> jointFile = std::nullopt;
    static constexpr bool hasEncoderVariants = true;
    static constexpr std::optional<std::string_view> fp32EncoderFile = "Encoder_fp32.mlmodelc";
};

/// Encoder variants offered without a 32-bit encoder, and a vocabulary under its own name.
struct HalfVariantFamily : JointFamily {
    // The inherited fp32EncoderFile stays nullopt, so a request for the 32-bit encoder has to fall
    // back to Encoder.mlmodelc.
    static constexpr bool hasEncoderVariants = true;
    static constexpr std::string_view vocabularyFile = "tokens.json";
};

// Stops the build if the family no longer has what the template asks for, ahead of longer errors
// from inside it.
static_assert(halvenmoor::ParakeetLanguageModelConfig<JointFamily>);

// The model bundles of all three families together, since the hub offers one repository for them
// all.
const std::vector<std::string>& bundles() {
    static const std::vector<std::string> names = {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Encoder_fp32.mlmodelc",
                                                   "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"};
    return names;
}

// Passes its input through. The tests only load the models and do not run them, so one graph can
// stand for every role.
testsupport::OnnxModelBuilder tinyModel() {
    testsupport::OnnxModelBuilder builder;
    builder.addInput("x", testsupport::OnnxElementType::float32, {1})
        .addNode("Identity", {"x"}, {"y"})
        .addOutput("y", testsupport::OnnxElementType::float32, {1});
    return builder;
}

void writeText(const fs::path& path, const std::string& text) {
    // The stream does not create missing parent folders itself.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class ParakeetLanguageModelsTest : public ::testing::Test {
protected:
    // The model is written to disk once and read back into modelBytes before its temporary folder
    // disappears; the hub then serves the same bytes under every bundle name. Publishing comes
    // last, after all files are added.
    ParakeetLanguageModelsTest() {
        environment.unset("CI");
        testsupport::TemporaryDirectory made;
        tinyModel().writeBundle(made.path() / "model");
        modelBytes = halvenmoor::testing::readFile(made.path() / "model/model.onnx");
        for (const auto& name : bundles()) hub.addFile(name + "/model.onnx", modelBytes);
        hub.addFile("vocab.json", R"(["a", "b", "<blank>"])");
        // The object form, with one key that has a plus sign and one that is not a number; the
        // copy written by fillFolder is a plain array instead.
        hub.addFile("tokens.json", R"({"0": "x", "+1": "y", "x": "z"})");
        hub.publish();
    }

    /// The family's folder as the hub loader keeps it: root/<repository folder>.
    fs::path folder() const { return root.path() / "parakeet-ja"; }
    // Names ending in .json become vocabularies, and all others become model bundles. Leaving a
    // name out of the list is how a test makes an incomplete set.
    void fillFolder(const std::vector<std::string>& names) const {
        for (const auto& name : names) {
            if (name.ends_with(".json"))
                writeText(folder() / name, name == "vocab.json" ? R"(["a", "b", "<blank>"])" : R"(["x"])");
            else
                tinyModel().writeBundle(folder() / name);
        }
    }

    testsupport::TemporaryDirectory root;
    testsupport::ScopedEnvironment environment;
    halvenmoor::testing::FakeHub hub{halvenmoor::remotePath(Repo::parakeetJa),
                                     std::string(halvenmoor::revision(Repo::parakeetJa))};
    std::string modelBytes;
};

// All files of all families are present, so which encoder is loaded and whether there is a joint
// depends on the family and the flag, not on what happens to be on disk.
TEST_F(ParakeetLanguageModelsTest, LoadsTheChosenEncoderAndTheJointOnlyWhenTheFamilyHasOne) {
    fillFolder({"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Encoder_fp32.mlmodelc", "Decoderv2.mlmodelc",
                "Jointerv2.mlmodelc", "vocab.json", "tokens.json"});
    // Captures from before the first load, as the messages of all four loads are compared at the
    // end.
    halvenmoor::testing::LogCapture logs;
    // Differs from the default configuration, so finding it again in the result shows that the
    // given one was used.
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = platform::MLComputeUnits::cpuOnly;
    configuration.intraOpThreads = 1;

    // This family has no variants, so the false has no effect on the encoder, and the log calls it
    // "default".
    const auto joint = ParakeetLanguageModels<JointFamily>::load(folder(), false, configuration);
    EXPECT_EQ(joint.encoder->url().filename(), "Encoder.mlmodelc");
    ASSERT_NE(joint.joint, nullptr);
    EXPECT_EQ(joint.configuration, configuration);
    EXPECT_EQ(joint.encoder->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(joint.blankId, 2);
    EXPECT_EQ(joint.vocabulary, (halvenmoor::CtcVocabulary{{0, "a"}, {1, "b"}, {2, "<blank>"}}));

    // With variants, false picks the 32-bit encoder and true the int8 one, which is
    // Encoder.mlmodelc. No configuration is passed, so the default one has to come back.
    const auto fp32 = ParakeetLanguageModels<VariantFamily>::load(folder(), false);
    EXPECT_EQ(fp32.encoder->url().filename(), "Encoder_fp32.mlmodelc");
    EXPECT_EQ(fp32.joint, nullptr);
    EXPECT_EQ(fp32.configuration, ParakeetLanguageModels<VariantFamily>::defaultConfiguration());
    EXPECT_EQ(fp32.configuration.computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(fp32.configuration.allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(ParakeetLanguageModels<VariantFamily>::load(folder(), true).encoder->url().filename(), "Encoder.mlmodelc");

    // Variants without a 32-bit encoder fall back to the default one, still labelled "fp32".
    const auto half = ParakeetLanguageModels<HalfVariantFamily>::load(folder(), false);
    EXPECT_EQ(half.encoder->url().filename(), "Encoder.mlmodelc");
    EXPECT_EQ(half.vocabulary, (halvenmoor::CtcVocabulary{{0, "x"}}));

    // The lines differ in the encoder label and in the ending ", and joint", which is there only
    // for families that have one. The count of 3 tokens comes from vocab.json.
    const auto messages = logs.messages("ParakeetTestModels");
    for (const char* line : {"Loaded preprocessor, encoder (default), decoder, and joint",
                             "Loaded preprocessor, encoder (fp32), decoder", "Loaded preprocessor, encoder (int8), decoder",
                             "Loaded preprocessor, encoder (fp32), decoder, and joint",
                             "Successfully loaded Parakeet Test models with 3 tokens"})
        EXPECT_TRUE(contains(messages, line)) << line;
    EXPECT_TRUE(contains(messages, "Loading Parakeet Test models from: " + folder().string()));
    EXPECT_EQ(hub.fileRequests(), 0u) << "everything was on disk";
}

TEST_F(ParakeetLanguageModelsTest, ModelsExistFollowsTheFamilysFiles) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool joint, variant;
    };
    // A family with variants is satisfied by either encoder: the 32-bit one alone is enough for it
    // but not for the joint family. Files a family does not name are ignored, so the complete
    // joint set also counts for the variant family.
    const std::vector<Case> cases = {
        {"nothing", {}, false, false},
        {"a joint family, complete", {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc", "vocab.json"}, true, true},
        {"only the 32-bit encoder", {"Preprocessor.mlmodelc", "Encoder_fp32.mlmodelc", "Decoderv2.mlmodelc", "vocab.json"}, false, true},
        {"no vocabulary", {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"}, false, false},
        {"no encoder at all", {"Preprocessor.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc", "vocab.json"}, false, false},
    };
    for (const auto& c : cases) {
        // Removes what the previous case left, since a leftover encoder or vocabulary would
        // complete the next set. The folder is made again so that the empty case tests an existing
        // folder.
        fs::remove_all(folder());
        fs::create_directories(folder());
        fillFolder(c.files);
        EXPECT_EQ(ParakeetLanguageModels<JointFamily>::modelsExist(folder()), c.joint) << c.what;
        EXPECT_EQ(ParakeetLanguageModels<VariantFamily>::modelsExist(folder()), c.variant) << c.what;
    }
}

// This family keeps its vocabulary in tokens.json, which makes the fixed name in the messages
// visible. The path in the not-found message is still the real one.
TEST_F(ParakeetLanguageModelsTest, VocabularyErrorsNameTheFileAsVocabJson) {
    const auto family = ParakeetLanguageModels<HalfVariantFamily>::family();
    const fs::path file = folder() / "tokens.json";
    try {
        halvenmoor::parakeet_languages::loadVocabulary(family, file);
        // Reached only if nothing was thrown; FAIL then ends the test.
        FAIL() << "a missing vocabulary loads";
    } catch (const AsrModelsError& error) {
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::modelNotFound);
        EXPECT_EQ(std::string(error.what()), "ASR model 'vocab.json' not found at: " + file.string());
    }
    // An object whose value is not a string, valid JSON of the wrong kind, and text that is no
    // JSON at all lead to the same message.
    for (const char* broken : {"{\"0\": 7}", "\"text\"", "not json"}) {
        writeText(file, broken);
        try {
            halvenmoor::parakeet_languages::loadVocabulary(family, file);
            // Not fatal, so the remaining broken texts are still tried.
            ADD_FAILURE() << broken;
        } catch (const AsrModelsError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Failed to load ASR models: Failed to parse vocab.json - expected array or dictionary format");
        }
    }
}

TEST_F(ParakeetLanguageModelsTest, DownloadsWhatIsMissingAndOnlyWhenAskedAgain) {
    EXPECT_EQ(ParakeetLanguageModels<JointFamily>::defaultCacheDirectory().filename(), "parakeet-ja");

    // An empty folder: every file, the vocabulary included, comes from the hub, and the set loads.
    const auto models = ParakeetLanguageModels<JointFamily>::downloadAndLoad(folder());
    EXPECT_NE(models.joint, nullptr);
    EXPECT_EQ(models.vocabulary.size(), 3u);
    EXPECT_TRUE(ParakeetLanguageModels<JointFamily>::modelsExist(folder()));

    // Forgets the requests of the first download, so that the count below covers only the second.
    hub.server.clearRequests();
    EXPECT_EQ(ParakeetLanguageModels<JointFamily>::download(folder()), folder());
    EXPECT_EQ(hub.fileRequests(), 0u) << "complete: answered at once";

    // Both encoders of a variant family, when asked for, and a forced download starts afresh.
    fs::create_directories(folder() / "stale");
    // The "stale" folder is a marker: the files were complete already, so its disappearance proves
    // that the folder was really cleared and not just topped up.
    EXPECT_EQ(ParakeetLanguageModels<VariantFamily>::download(folder(), true, true, true), folder());
    EXPECT_FALSE(fs::exists(folder() / "stale"));
    EXPECT_TRUE(fs::exists(folder() / "Encoder_fp32.mlmodelc/model.onnx"));
    EXPECT_TRUE(fs::exists(folder() / "Encoder.mlmodelc/model.onnx"));
    EXPECT_TRUE(fs::exists(folder() / "vocab.json"));

    // The call above left a 32-bit encoder here; without removing it, its absence after the next
    // download could not be tested.
    fs::remove_all(folder());
    ParakeetLanguageModels<VariantFamily>::download(folder(), true, false);
    EXPECT_FALSE(fs::exists(folder() / "Encoder_fp32.mlmodelc")) << "one encoder unless both are asked for";
}

} // namespace
