// Loading helpers of the multilingual Nemotron recognizer: compute-unit overrides, output
// backings, and first-run compilation of model packages.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronModelLoading.hpp"
#include "Halvenmoor/Download/ModelFolderLock.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using halvenmoor::AppLogger;
using halvenmoor::EnvironmentReader;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

// Has to match the name given to each AppLogger in these tests, because captured messages are
// looked up by it. A different spelling would break the exact-line checks and let the "no
// messages" checks pass without proving anything.
const std::string nemotronCategory = "NemotronMultilingualStreaming";

// Matches a substring, for lines with a part that varies, such as the reason in parentheses in the
// fallback message. Where the complete line is known, the tests compare the message list instead,
// which also proves that nothing else was logged.
bool nemotronLoadingLogHas(const halvenmoor::testing::LogCapture& log, const std::string& text) {
    const auto messages = log.messages(nemotronCategory);
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

// Values come from an EnvironmentReader built from a map, so the process environment plays no
// part. Matching ignores case, and the log shows the upper-cased word with the number of the
// chosen unit: "Cpu_And_Gpu" is reported as CPU_AND_GPU with 1.
TEST(NemotronComputeUnitsOverride, RecognisedWordsGiveFreshConfigurationsAndLogTheirNumbers) {
    struct Case {
        std::string value;
        platform::MLComputeUnits units;
        std::string line;
    };
    const std::vector<Case> cases{
        {"CPU", platform::MLComputeUnits::cpuOnly, "HALVENMOOR_ENCODER_CU=CPU \u2192 MLComputeUnits.0"},
        {"cpu_only", platform::MLComputeUnits::cpuOnly, "HALVENMOOR_ENCODER_CU=CPU_ONLY \u2192 MLComputeUnits.0"},
        {"Cpu_And_Gpu", platform::MLComputeUnits::cpuAndGPU, "HALVENMOOR_ENCODER_CU=CPU_AND_GPU \u2192 MLComputeUnits.1"},
        {"cpu_and_ne", platform::MLComputeUnits::cpuAndNeuralEngine,
         "HALVENMOOR_ENCODER_CU=CPU_AND_NE \u2192 MLComputeUnits.3"},
        {"ALL", platform::MLComputeUnits::all, "HALVENMOOR_ENCODER_CU=ALL \u2192 MLComputeUnits.2"},
    };
    // The fields are set away from what the result should hold, so returning a copy of the base
    // would be noticed. For the cpu_and_ne case the units alone could not show this, since they
    // equal the base; the other two fields do.
    platform::MLModelConfiguration base;
    base.computeUnits = platform::MLComputeUnits::cpuAndNeuralEngine;
    base.allowLowPrecisionAccumulationOnGPU = true;
    base.intraOpThreads = 3;
    const AppLogger logger("NemotronMultilingualStreaming");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A capture for each case, so the whole-list comparison below sees one line and not those
        // of earlier cases as well.
        halvenmoor::testing::LogCapture log;
        const auto result = halvenmoor::computeUnitsOverride(
            "HALVENMOOR_ENCODER_CU", base, logger, EnvironmentReader::fromValues({{"HALVENMOOR_ENCODER_CU", c.value}}));
        EXPECT_EQ(result.computeUnits, c.units);
        // Nothing else of the caller's configuration reaches the model.
        EXPECT_FALSE(result.allowLowPrecisionAccumulationOnGPU);
        // 0 is what a fresh configuration holds; the 3 of the base must not come through.
        EXPECT_EQ(result.intraOpThreads, 0);
        EXPECT_EQ(log.messages(nemotronCategory), std::vector<std::string>{c.line});
    }
}

// Here the base comes back whole, unlike the recognised words, which start from a fresh
// configuration. An unset variable does this silently, an unknown word with one log line.
TEST(NemotronComputeUnitsOverride, UnsetOrUnknownValuesKeepTheBase) {
    platform::MLModelConfiguration base;
    base.computeUnits = platform::MLComputeUnits::cpuAndGPU;
    // A value other than the fresh configuration's 0, so the equality with the base fails if a
    // fresh configuration is returned.
    base.intraOpThreads = 5;
    const AppLogger logger("NemotronMultilingualStreaming");
    {
        halvenmoor::testing::LogCapture log;
        EXPECT_EQ(halvenmoor::computeUnitsOverride("HALVENMOOR_JOINT_CU", base, logger, EnvironmentReader::fromValues({})),
                  base);
        EXPECT_TRUE(log.messages(nemotronCategory).empty());
    }
    // The value is upper-cased but not trimmed: " all" keeps its leading space, is not taken for
    // ALL, and shows up in the message as two spaces after the colon. The underscore in CPU_ONLY
    // is required too.
    const std::vector<std::pair<std::string, std::string>> unknown{
        {"GPU", "Unknown value for HALVENMOOR_JOINT_CU: GPU; ignoring"},
        {" all", "Unknown value for HALVENMOOR_JOINT_CU:  ALL; ignoring"},
        {"", "Unknown value for HALVENMOOR_JOINT_CU: ; ignoring"},
        {"cpuonly", "Unknown value for HALVENMOOR_JOINT_CU: CPUONLY; ignoring"},
    };
    for (const auto& [value, line] : unknown) {
        SCOPED_TRACE(value);
        halvenmoor::testing::LogCapture log;
        EXPECT_EQ(halvenmoor::computeUnitsOverride("HALVENMOOR_JOINT_CU", base, logger,
                                                   EnvironmentReader::fromValues({{"HALVENMOOR_JOINT_CU", value}})),
                  base);
        EXPECT_EQ(log.messages(nemotronCategory), std::vector<std::string>{line});
    }
}

/// A model whose "logits" [1, 4, 8], "dynamic" [1, n] and state outputs are all copies of
/// its inputs.
std::filesystem::path writeBackingModel(const std::filesystem::path& bundle, bool withLogits) {
    // The outputs cover the reasons for leaving one out: h_out and c_out have fixed shapes but are
    // decoder state, and "dynamic" has a length n that is known only from the input, so no array
    // can be sized for it beforehand.
    OnnxModelBuilder builder;
    builder.addInput("x", OnnxElementType::float32, {1, 4, 8})
        .addInput("h_in", OnnxElementType::float32, {2, 1, 3})
        .addInput("v", OnnxElementType::float32, {1, "n"})
        .addNode("Identity", {"h_in"}, {"h_out"})
        .addNode("Identity", {"h_in"}, {"c_out"})
        .addNode("Identity", {"v"}, {"dynamic"})
        .addOutput("h_out", OnnxElementType::float32, {2, 1, 3})
        .addOutput("c_out", OnnxElementType::float32, {2, 1, 3})
        .addOutput("dynamic", OnnxElementType::float32, {1, "n"});
    // Without logits, just the state and dynamic outputs remain, which is the case where there is
    // nothing to back.
    if (withLogits) {
        // Doubling makes the output differ from its input, so a check on the values proves that
        // the model wrote the array: an x of 5 must read as 10.
        builder.addInitializer("two", OnnxElementType::float32, {1}, {2.0})
            .addNode("Mul", {"x", "two"}, {"logits"})
            .addOutput("logits", OnnxElementType::float32, {1, 4, 8});
    }
    return builder.writeBundle(bundle);
}

// A backing is an array allocated once and handed to each prediction to write into. The test
// follows one through two predictions and checks that the state outputs do not share that
// treatment.
TEST(NemotronPredictionOptions, BacksFixedNonStateOutputsAndReusesThemAcrossPredictions) {
    testsupport::TemporaryDirectory folder;
    const auto model = platform::MLModel::load(writeBackingModel(folder / "decoder_joint.mlmodelc", true));
    const auto options = halvenmoor::makePredictionOptions(model);
    ASSERT_TRUE(options.has_value());
    // One of four outputs: h_out and c_out are left out as state, "dynamic" for its open length.
    ASSERT_EQ(options->outputBackings.size(), 1U);
    const auto backing = options->outputBackings.at("logits");
    EXPECT_EQ(backing->shape(), (std::vector<std::int64_t>{1, 4, 8}));
    EXPECT_EQ(backing->dataType(), platform::MLMultiArrayDataType::float32);

    // Passes the same options to each prediction, which is what makes the reuse visible. The value
    // goes into x and h_in; v needs no particular content, just a length that can stand for n,
    // here 2.
    auto run = [&](float value) {
        platform::MLDictionaryFeatureProvider input;
        auto x = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 4, 8},
                                                          platform::MLMultiArrayDataType::float32);
        x->fill(value);
        auto h = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{2, 1, 3},
                                                          platform::MLMultiArrayDataType::float32);
        h->fill(value);
        auto v = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 2},
                                                          platform::MLMultiArrayDataType::float32);
        input.set("x", platform::MLFeatureValue(x));
        input.set("h_in", platform::MLFeatureValue(h));
        input.set("v", platform::MLFeatureValue(v));
        return model->prediction(input, *options);
    };
    const auto first = run(1);
    const auto firstState = first.multiArray("h_out");
    // Compares pointers, not contents: the prediction must hand out the very array from the
    // options.
    EXPECT_EQ(first.multiArray("logits"), backing);
    const auto second = run(5);
    EXPECT_EQ(second.multiArray("logits"), backing);
    // 5 * 2 = 10. The first run's 1 * 2 = 2 has been overwritten in the same memory, so logits
    // must be used before the next prediction with these options.
    EXPECT_EQ(backing->value<float>(0), 10.0F);
    // State outputs come back fresh, so the first one still holds its own values.
    EXPECT_NE(second.multiArray("h_out"), firstState);
    // Had the state been backed as well, this would read 5 after the second run, and a caller
    // holding an earlier state would see it change.
    EXPECT_EQ(firstState->value<float>(0), 1.0F);
    EXPECT_EQ(second.multiArray("h_out")->value<float>(0), 5.0F);
}

// An empty optional has two sources here: a null model, which is accepted and not an error, and a
// model whose outputs are all state or of open length.
TEST(NemotronPredictionOptions, NothingToBackGivesNone) {
    testsupport::TemporaryDirectory folder;
    EXPECT_FALSE(halvenmoor::makePredictionOptions(nullptr).has_value());
    const auto model = platform::MLModel::load(writeBackingModel(folder / "decoder.mlmodelc", false));
    EXPECT_FALSE(halvenmoor::makePredictionOptions(model).has_value());
}

// With both forms on disk the compiled one is returned without a compile or a log line. An empty
// temporaryFolder tells the loader that it has nothing to delete afterwards.
TEST(NemotronCompiledModel, CompiledEntryWinsAndMissingPairIsAnError) {
    testsupport::TemporaryDirectory folder;
    const AppLogger logger("NemotronMultilingualStreaming");
    writeBackingModel(folder / "joint.mlmodelc", true);
    writeBackingModel(folder / "joint.mlpackage", true);
    halvenmoor::testing::LogCapture log;
    const auto resolved = halvenmoor::compiledModelURL(folder.path(), "joint.mlmodelc", "joint.mlpackage", logger);
    EXPECT_EQ(resolved.url, folder / "joint.mlmodelc");
    EXPECT_TRUE(resolved.temporaryFolder.empty());
    EXPECT_TRUE(log.messages(nemotronCategory).empty());
    // The message is checked as well as the type, hence the try block. An exception of another
    // type is not caught here and fails the test.
    try {
        halvenmoor::compiledModelURL(folder.path(), "decoder.mlmodelc", "decoder.mlpackage", logger);
        FAIL() << "expected an error";
    } catch (const halvenmoor::ASRError& error) {
        EXPECT_EQ(error.message(), "Could not find decoder.mlmodelc or decoder.mlpackage in " + folder.path().string());
    }
}

// The first call compiles the package and stores the result next to it; the second finds that
// result as an ordinary compiled entry.
TEST(NemotronCompiledModel, PackageCompilesOnceBesideItself) {
    testsupport::TemporaryDirectory folder;
    const AppLogger logger("NemotronMultilingualStreaming");
    writeBackingModel(folder / "encoder.mlpackage", true);
    {
        // Ends with this block, so the capture below holds the second call's messages alone.
        halvenmoor::testing::LogCapture log;
        const auto resolved = halvenmoor::compiledModelURL(folder.path(), "encoder.mlmodelc", "encoder.mlpackage", logger);
        EXPECT_EQ(resolved.url, folder / "encoder.mlmodelc");
        EXPECT_TRUE(resolved.temporaryFolder.empty());
        EXPECT_EQ(log.messages(nemotronCategory), std::vector<std::string>{"Compiling encoder.mlpackage to .mlmodelc (first run only)..."});
        EXPECT_NE(halvenmoor::loadResolvedModel(resolved, {}), nullptr);
    }
    halvenmoor::testing::LogCapture log;
    EXPECT_EQ(halvenmoor::compiledModelURL(folder.path(), "encoder.mlmodelc", "encoder.mlpackage", logger).url,
              folder / "encoder.mlmodelc");
    // Silence is the proof that nothing was compiled again, since each compile logs a line.
    EXPECT_TRUE(log.messages(nemotronCategory).empty());
    // No partial bundle is left beside the package.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// Four threads ask for the same uncompiled package. Whichever compiles it, all must get the same
// path, and the log must show a single compile.
TEST(NemotronCompiledModel, ConcurrentLoadersCompileOnce) {
    testsupport::TemporaryDirectory folder;
    const AppLogger logger("NemotronMultilingualStreaming");
    writeBackingModel(folder / "joint.mlpackage", true);
    halvenmoor::testing::LogCapture log;
    // Sized before the threads start: each writes its own element and the vector never grows, so
    // no lock is needed.
    std::vector<std::filesystem::path> urls(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < urls.size(); ++i)
        threads.emplace_back([&, i] {
            const auto resolved = halvenmoor::compiledModelURL(folder.path(), "joint.mlmodelc", "joint.mlpackage", logger);
            urls[i] = resolved.url;
            // Loading inside the thread can overlap with others still resolving, so a bundle that
            // became visible before it was complete could fail to load here.
            halvenmoor::loadResolvedModel(resolved, {});
        });
    for (auto& thread : threads) thread.join();
    for (const auto& url : urls) EXPECT_EQ(url, folder / "joint.mlmodelc");
    const auto messages = log.messages(nemotronCategory);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Compiling joint.mlpackage to .mlmodelc (first run only)..."),
              1);
}

// When the result cannot be stored beside the package, it goes to a temporary folder named in the
// resolved value. loadResolvedModel removes that folder, so such a result can be loaded just once.
TEST(NemotronCompiledModel, UnwritableFolderFallsBackToATemporaryBundleThatLoadingRemoves) {
    testsupport::TemporaryDirectory folder;
    const AppLogger logger("NemotronMultilingualStreaming");
    writeBackingModel(folder / "encoder.mlpackage", true);
    // The folder's lock cannot be made (its place is taken by a folder), as in a read-only
    // model folder; this holds even for a test run as root.
    std::filesystem::create_directories(halvenmoor::ModelFolderLock::lockFile(folder / "encoder.mlmodelc"));
    // The second round shows that the fallback leaves no cache: it starts from the same folder
    // contents and must compile again.
    for (int round = 0; round < 2; ++round) {
        halvenmoor::testing::LogCapture log;
        const auto resolved = halvenmoor::compiledModelURL(folder.path(), "encoder.mlmodelc", "encoder.mlpackage", logger);
        EXPECT_NE(resolved.url, folder / "encoder.mlmodelc");
        // Stops the test here, because with an empty path the later check that the folder is gone
        // would pass without proving anything.
        ASSERT_FALSE(resolved.temporaryFolder.empty());
        // The text between the parentheses is the reason for the failure and is not fixed, so the
        // parts before and after it are matched separately.
        EXPECT_TRUE(nemotronLoadingLogHas(log, "Could not cache compiled model next to .mlpackage ("));
        EXPECT_TRUE(nemotronLoadingLogHas(log, "); using temp path."));
        EXPECT_TRUE(nemotronLoadingLogHas(log, "Compiling encoder.mlpackage")); // compiles again every time
        EXPECT_NE(halvenmoor::loadResolvedModel(resolved, {}), nullptr);
        EXPECT_FALSE(std::filesystem::exists(resolved.temporaryFolder));
        EXPECT_FALSE(std::filesystem::exists(folder / "encoder.mlmodelc"));
    }
}

} // namespace
