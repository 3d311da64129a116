/*
 * Checks the layer that loads a streaming model bundle and runs single steps on it, using tiny
 * ONNX models with predictable answers. A config determines the shapes, a matching bundle is
 * written and loaded, and runMainModel is given the chunk, cache and FIFO directly, with no
 * diarizer around it. Further cases cover output names, embedded metadata and the choice of
 * compute units. The hub cases download from a local fake server into temporary folders; the home
 * folder, environment variables and offline mode they touch are shared by the whole process.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerModels.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"
#include "Halvenmoor/Tests/Sortformer/SortformerTestModels.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using platform::MLComputeUnits;
using testing::messageOf;
using testing::sigmoid;
using Variant = SortformerConfig::Variant;
using Precision = SortformerConfig::ModelPrecision;

/// A small geometry: chunks of 2 core frames, left 1, right 1; FIFO 3, cache 16.
SortformerConfig smallConfig(std::optional<Variant> variant = std::nullopt) {
    // Passing no variant matters beyond the sizes: such a config can load a bundle from disk, but
    // it names no hub bundle and gets no special treatment when compute units are recommended.
    return SortformerConfig(variant, Precision::fp16, 2, 1, 1, 3, 16, 2, 0.2f, 3, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f, false);
}

/// The streaming model of `config`; its chunk length is written with a plus sign.
testing::TinyCacheModelSpec sortformerSpec(const SortformerConfig& config) {
    auto spec = testing::sortformerModelSpec(config);
    // The first metadata entry is the chunk length, so it becomes +2 here and must still be read
    // as 2.
    spec.metadata.front().second = "+" + spec.metadata.front().second;
    return spec;
}

TEST(SortformerModels, RunsAStepAndReadsTheEmbeddedGeometry) {
    testsupport::TemporaryDirectory folder;
    const auto config = smallConfig();
    const auto bundle = testing::writeTinyCacheModel(folder / "Tiny.mlmodelc", sortformerSpec(config));
    auto models = SortformerModels::load(config, bundle, MLComputeUnits::cpuOnly);
    EXPECT_EQ(models.embeddedConfig(), (SortformerModels::EmbeddedConfig{2, 1, 1, 3, 16}));

    // Speaker k of chunk frame i has logit i - k; one cache row and no FIFO rows in front.
    std::vector<float> chunk(32 * 128 + 500, 7.0f); // longer than the buffer: cut to it
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) chunk[static_cast<std::size_t>(i * 8 * 128 + k)] = float(i - k);
    std::vector<float> cache(512, 0.0f);
    cache[2] = 3.0f;
    const auto output = models.runMainModel(chunk, 25, cache, 1, {}, 0, config);
    EXPECT_EQ(output.chunkLength, 4) << "25 mel frames are 4 encoder frames";
    // The output has a fixed number of rows, 16 for the cache, 3 for the FIFO and 4 for the chunk,
    // however many of them are filled.
    ASSERT_EQ(output.predictions.size(), (16u + 3 + 4) * 4);
    EXPECT_NEAR(output.predictions[2], sigmoid(3.0f), 1e-6f);
    // Filled rows are packed together: the single cache row is row 0 and the chunk starts at row
    // 1, not at row 19. Row 3 is thus chunk frame 2, and speaker 1 has logit 2 - 1 = 1.
    EXPECT_NEAR(output.predictions[(1 + 2) * 4 + 1], sigmoid(1.0f), 1e-6f);
    // Row 5 follows one cache row and four chunk rows; its logits are zero, and sigmoid(0) is 0.5.
    EXPECT_NEAR(output.predictions[5 * 4], 0.5f, 1e-6f) << "zero rows after the chunk";
    EXPECT_EQ(output.chunkEmbeddings.size(), 4u * 512);
    EXPECT_EQ(output.chunkEmbeddings[3 * 512 + 0], 3.0f);

    // A shorter chunk leaves zeros after its end.
    const auto shorter = models.runMainModel(std::vector<float>(8 * 128, 1.0f), 8, {}, 0, {}, 0, config);
    EXPECT_EQ(shorter.chunkEmbeddings[0], 1.0f);
    // The previous step had the value 1 at this position, so data carried over from it would show
    // up here.
    EXPECT_EQ(shorter.chunkEmbeddings[512], 0.0f);

    for (const auto& [name, chunkLength, cacheLength] :
         {std::tuple{"chunk", 1LL << 31, 0LL}, std::tuple{"cache", 8LL, -(1LL << 40)}}) {
        SCOPED_TRACE(name);
        try {
            models.runMainModel(chunk, chunkLength, {}, cacheLength, {}, 0, config);
            // Reached when no exception was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const SortformerError& error) {
            EXPECT_EQ(error.kind(), SortformerError::Kind::invalidState);
        }
    }
}

TEST(SortformerModels, OutputNamesFallBackAndMissingOnesAreNamed) {
    testsupport::TemporaryDirectory folder;
    const auto config = smallConfig();
    const auto run = [&](testing::TinyCacheModelSpec spec, testing::TinyNemotron3Options options = {}) {
        // The static counter gives each model a folder of its own, so one bundle never overwrites
        // another within the test.
        static int count = 0;
        const auto bundle = testing::writeTinyCacheModel(folder / ("M" + std::to_string(++count) + ".mlmodelc"), spec, options);
        auto models = SortformerModels::load(config, bundle, MLComputeUnits::cpuOnly);
        return models.runMainModel(std::vector<float>(32 * 128, 2.0f), 32, {}, 0, {}, 0, config);
    };
    auto plain = sortformerSpec(config);
    plain.predsName = "speaker_preds";
    plain.embsName = "chunk_pre_encoder_embs";
    plain.lengthsName = "chunk_pre_encoder_lengths";
    EXPECT_EQ(run(plain).chunkEmbeddings[0], 2.0f) << "names without _out";
    auto half = sortformerSpec(config);
    // The value 2 is exact in half precision, so the converted embedding can be compared without a
    // tolerance.
    const auto halfOutput = run(half, {.float16Embeddings = true});
    EXPECT_EQ(halfOutput.chunkEmbeddings[0], 2.0f) << "float16 embeddings under the _out name";

    auto noLengths = sortformerSpec(config);
    // With its name cleared, the lengths output is absent from the model. The error lists both
    // accepted names.
    noLengths.lengthsName.clear();
    EXPECT_EQ(messageOf([&] { run(noLengths); }),
              "Inference failed: Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out");
    auto halfPlain = plain;
    // The output exists under an accepted name, but its element type does not fit, and it is
    // reported as missing. Embeddings differ in this: their float16 form is read, as shown above.
    EXPECT_EQ(messageOf([&] { run(halfPlain, {.float16Outputs = true}); }),
              "Inference failed: Missing speaker_preds or speaker_preds_out")
        << "float16 probabilities are not read";
    EXPECT_EQ(messageOf([&] { run(sortformerSpec(config), {.withoutEmbeddings = true}); }),
              "Inference failed: Missing chunk_pre_encoder_embs_out");
}

TEST(SortformerModels, EmbeddedGeometryNeedsAllFiveWholeNumbers) {
    testsupport::TemporaryDirectory folder;
    const auto config = smallConfig();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> metadata;
    };
    // Four keys out of five, a number with trailing letters and a bare sign each void the whole
    // geometry; no partly filled result is returned.
    const Case cases[] = {
        {"no metadata", {}},
        {"a key missing", {{"chunk_len", "2"}, {"chunk_left_context", "1"}, {"chunk_right_context", "1"}, {"fifo_len", "3"}}},
        {"not a number", {{"chunk_len", "12a"}, {"chunk_left_context", "1"}, {"chunk_right_context", "1"},
                          {"fifo_len", "3"}, {"spkcache_len", "16"}}},
        {"sign alone", {{"chunk_len", "-"}, {"chunk_left_context", "1"}, {"chunk_right_context", "1"},
                        {"fifo_len", "3"}, {"spkcache_len", "16"}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = sortformerSpec(config);
        spec.metadata = c.metadata;
        const auto bundle = testing::writeTinyCacheModel(folder / ("E" + std::to_string(++index) + ".mlmodelc"), spec);
        // Unusable metadata does not prevent loading: the model loads, and just its embedded
        // geometry is empty.
        EXPECT_FALSE(SortformerModels::load(config, bundle, MLComputeUnits::cpuOnly).embeddedConfig());
    }
}

TEST(SortformerModels, LargeFp16HeadsRunOnTheCpuOfSmallMachines) {
    // Built in a lambda called on the spot so that the changed copy can be const. It differs from
    // the high-context preset in its precision alone.
    const auto palettized = [] {
        auto config = SortformerConfig::highContextV2_1();
        config.precision = Precision::palettized;
        return config;
    }();
    const std::uint64_t gib = 1ull << 30;
    // The second argument is the machine's memory in bytes. The restriction needs a high-context
    // variant, fp16 precision and little memory together: 4 GiB triggers it, while 8 GiB,
    // palettized weights or a fast variant do not.
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(SortformerConfig::highContextV2_1(), 4 * gib), MLComputeUnits::cpuOnly);
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(SortformerConfig::highContextV2(), 4 * gib), MLComputeUnits::cpuOnly);
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(SortformerConfig::highContextV2_1(), 8 * gib), MLComputeUnits::all);
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(palettized, 4 * gib), MLComputeUnits::all);
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(SortformerConfig::fastV2(), 4 * gib), MLComputeUnits::all);
    EXPECT_EQ(SortformerModels::recommendedComputeUnits(smallConfig(), 1 * gib), MLComputeUnits::all);

    testsupport::ScopedEnvironment environment;
    // The variable is read when defaultConfiguration is called, so setting and then unsetting it
    // changes the answer within one process.
    environment.set("CI", "");
    EXPECT_EQ(SortformerModels::defaultConfiguration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    environment.unset("CI");
    EXPECT_EQ(SortformerModels::defaultConfiguration().computeUnits, MLComputeUnits::all);
}

TEST(SortformerModels, HubLoadsTheVariantsBundle) {
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::TemporaryDirectory base;
    testing::FakeHub hub{"Dravenholt/diar-streaming-sortformer-coreml"};
    testsupport::TemporaryDirectory bundles;
    const auto config = SortformerConfig::fastV2_1();
    const auto bundle = testing::writeTinyCacheModel(bundles / "b.mlmodelc", sortformerSpec(config));
    hub.addFile("v3/fp16/Sortformer_v2.1.mlmodelc/model.onnx", testing::readFile(bundle / "model.onnx"));
    hub.publish();

    // An unsupported config is turned down first, so the request list must still be empty
    // afterwards.
    EXPECT_EQ(messageOf([&] { SortformerModels::loadFromHuggingFace(smallConfig(), base.path()); }),
              "Failed to load Sortformer model: Unsupported Sortformer configuration");
    EXPECT_TRUE(hub.server.requests().empty()) << "refused before any network use";

    const auto models = SortformerModels::loadFromHuggingFace(config, base.path(), MLComputeUnits::cpuOnly);
    // An explicit base folder takes the place of the default under home, which must not even be
    // created.
    EXPECT_EQ(models.mainModel()->url(), base / "sortformer/v3/fp16/Sortformer_v2.1.mlmodelc");
    EXPECT_FALSE(fs::exists(home / ".local/share/Halvenmoor"));

    // Offline, a broken cache is left in place and the error passes through.
    fs::remove(base / "sortformer/v3/fp16/Sortformer_v2.1.mlmodelc/model.onnx");
    // A marker file beside the bundle: if the cache folder were wiped after the failed load, it
    // would vanish too.
    base.write("sortformer/keep.txt", "kept");
    ModelHub::setOfflineMode(true);
    EXPECT_THROW(SortformerModels::loadFromHuggingFace(config, base.path(), MLComputeUnits::cpuOnly), std::exception);
    // Offline mode is global and would make later downloads fail. EXPECT_THROW lets the test
    // continue after a failure, so this line is reached, which an ASSERT would not guarantee.
    ModelHub::setOfflineMode(false);
    EXPECT_TRUE(fs::exists(base / "sortformer/keep.txt"));
}

TEST(SortformerModels, HubLoadRecoversFromServerErrorsAndACorruptCache) {
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::TemporaryDirectory base;
    testing::FakeHub hub{"Dravenholt/diar-streaming-sortformer-coreml"};
    testsupport::TemporaryDirectory bundles;
    const auto config = SortformerConfig::fastV2_1();
    const auto bundle = testing::writeTinyCacheModel(bundles / "b.mlmodelc", sortformerSpec(config));
    const auto modelPath = std::string("v3/fp16/Sortformer_v2.1.mlmodelc/model.onnx");
    hub.addFile(modelPath, testing::readFile(bundle / "model.onnx"));
    hub.publish();
    const auto cached = base / "sortformer" / modelPath;

    // A transient server error on the model file is retried within the download.
    hub.server.addFault(hub.filePath(modelPath), testsupport::HttpFault::errorStatus(502).times(1));
    SortformerModels::loadFromHuggingFace(config, base.path(), MLComputeUnits::cpuOnly);
    EXPECT_EQ(hub.server.requestCount(hub.filePath(modelPath)), 2u);
    EXPECT_EQ(testing::readFile(cached), testing::readFile(bundle / "model.onnx"));

    // A cached file that no longer loads is deleted and fetched once more, then the set loads.
    {
        // The inner scope closes the stream, so the damage is on disk before the next load reads
        // the file.
        std::ofstream damage(cached, std::ios::binary | std::ios::trunc);
        damage << "not a model";
    }
    // Clearing the list lets the count below cover the repair alone: exactly one new request for
    // the model file.
    hub.server.clearRequests();
    const auto models = SortformerModels::loadFromHuggingFace(config, base.path(), MLComputeUnits::cpuOnly);
    EXPECT_EQ(models.mainModel()->url(), base / "sortformer/v3/fp16/Sortformer_v2.1.mlmodelc");
    EXPECT_EQ(hub.server.requestCount(hub.filePath(modelPath)), 1u);
    EXPECT_EQ(testing::readFile(cached), testing::readFile(bundle / "model.onnx"));

    // When the file is gone from the hub, the damaged cache is not loaded and the error reaches the caller.
    {
        std::ofstream damage(cached, std::ios::binary | std::ios::trunc);
        damage << "not a model";
    }
    hub.server.addFault(hub.filePath(modelPath), testsupport::HttpFault::errorStatus(404));
    EXPECT_THROW(SortformerModels::loadFromHuggingFace(config, base.path(), MLComputeUnits::cpuOnly), std::exception);
    // Holds when the file is gone or its content differs. The existence test comes first so that a
    // missing file is not read.
    EXPECT_FALSE(fs::exists(cached) && testing::readFile(cached) == "not a model")
        << "the damaged file is never kept as if whole";
}

} // namespace
} // namespace halvenmoor
