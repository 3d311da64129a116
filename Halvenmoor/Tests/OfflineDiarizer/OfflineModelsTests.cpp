// The offline model set through the real hub road (a loopback server serving the repository), the
// PLDA parameter file, and the PLDA projection.

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerModels.hpp"
#include "Halvenmoor/Diarizer/Offline/PLDATransform.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/OfflineDiarizer/TinyOfflineModels.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using testing::FakeHub;
using testing::LogCapture;
using namespace testing::offline;

/// The tiny repository published by a loopback hub.
class OfflineHubTest : public ::testing::Test {
protected:
    // The bundles are written to a folder that lives only as long as this constructor, so their
    // bytes are handed to the hub before it ends. Publishing comes last, when the file list is
    // complete.
    OfflineHubTest() {
        testsupport::TemporaryDirectory bundles;
        writeTinyOfflineRepository(bundles.path());
        forEachRepositoryFile(bundles.path(), [this](const std::string& path, const std::string& bytes) {
            hub.addFile(path, bytes);
        });
        hub.publish();
    }

    // Uses the same repository path and revision constants as the loader, so the loader's requests
    // match what is served.
    FakeHub hub{std::string(remotePath(Repo::diarizer)), std::string(revision(Repo::diarizer))};
    testsupport::TemporaryDirectory root;
};

// The first load starts from an empty root and has to download; the second finds the models in
// place and shows what the caller can override.
TEST_F(OfflineHubTest, LoadsTheFourModelsAndPsiThroughTheHub) {
    LogCapture log;
    const auto models = OfflineDiarizerModels::load(root.path());
    // A missing model ends the test here, because the pointers are dereferenced below.
    ASSERT_TRUE(models.segmentationModel && models.fbankModel && models.embeddingModel && models.pldaRhoModel);
    EXPECT_EQ(models.pldaPsi, std::vector<double>(128, repositoryPsi));
    // Without a configuration the models run on all compute units, except the FBANK model, which
    // is kept on the CPU.
    EXPECT_EQ(models.segmentationModel->configuration().computeUnits, platform::MLComputeUnits::all);
    EXPECT_EQ(models.fbankModel->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_TRUE(fs::exists(root.path() / "speaker-diarization" / "FBank.mlmodelc" / "model.onnx"));
    EXPECT_GT(models.compilationDuration, 0);
    const auto lines = log.messages("OfflineDiarizerModels");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Loading offline diarization models from " + root.path().string());
    EXPECT_TRUE(lines[1].starts_with("Offline diarization models ready (compile: ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("s, computeUnits: segmentation/embedding/plda=.all, fbank=.cpuOnly)")) << lines[1];

    // A parameter file directly in the root wins over the repository's own.
    std::ofstream(root.path() / "plda-parameters.json") << pldaParameters({2.5f, 3.5f});
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = platform::MLComputeUnits::cpuAndGPU;
    // The parameter file was written through a temporary stream, which closes at the end of its
    // statement, so it is complete before this load reads it.
    const auto again = OfflineDiarizerModels::load(root.path(), configuration);
    // Two values are accepted as they are: loading does not insist on 128.
    EXPECT_EQ(again.pldaPsi, (std::vector<double>{2.5, 3.5}));
    EXPECT_EQ(again.embeddingModel->configuration().computeUnits, platform::MLComputeUnits::cpuAndGPU);
    // The caller's choice of units does not reach the FBANK model, which stays on the CPU.
    EXPECT_EQ(again.fbankModel->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
}

// All four model files and the revision marker are present, so the cache looks complete and the
// damage shows only when a model is loaded.
TEST_F(OfflineHubTest, ACorruptModelIsFetchedAgainOnce) {
    const auto folder = root.path() / "speaker-diarization";
    fs::create_directories(folder / "Embedding.mlmodelc");
    // Marks the cached folder with the revision the loader expects, so that it is tried before
    // anything is downloaded.
    std::ofstream(folder / ".halvenmoor-revision") << revision(Repo::diarizer);
    std::ofstream(folder / "Embedding.mlmodelc" / "model.onnx") << "not a model";
    for (const char* name : {"Segmentation", "FBank", "PldaRho"}) {
        fs::create_directories(folder / (std::string(name) + ".mlmodelc"));
        std::ofstream(folder / (std::string(name) + ".mlmodelc") / "model.onnx") << "nor this";
    }
    // A valid file with a single value. Finding 128 values afterwards proves that the whole folder
    // was replaced, not just the broken models.
    std::ofstream(folder / "plda-parameters.json") << pldaParameters({1.0f});
    LogCapture log;
    const auto models = OfflineDiarizerModels::load(root.path());
    EXPECT_NE(models.embeddingModel, nullptr);
    EXPECT_EQ(models.pldaPsi.size(), 128u); // the cache was replaced with the published file
    EXPECT_TRUE(testing::contains(log.messages("DownloadUtils"), "Deleting cache and re-downloading\u2026"));
}

TEST(OfflineDiarizerModels, PldaParametersFileCases) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<double> psi; // empty: fails
        std::string error;
    };
    // Four characters carry three bytes and a value takes four bytes, so eight characters give one
    // value and two spare bytes that are dropped. Three bytes decode but hold no value, hence the
    // separate "empty" error. Five characters leave six bits over, which is no whole byte, and
    // decoding fails. The second text equals the first once the newline, the space and the padding
    // signs are skipped, so padding does not end the data.
    const std::vector<Case> cases{
        {"six bytes give one value", R"({"tensors":{"psi":{"data_base64":"AADAPwAA"}}})", {1.5}, ""},
        {"characters outside the alphabet are skipped", R"({"tensors":{"psi":{"data_base64":"AAD\nAP w==AA"}}})", {1.5}, ""},
        {"three bytes", R"({"tensors":{"psi":{"data_base64":"AAAA"}}})", {}, "Processing failed: PLDA psi tensor is empty"},
        {"no data", R"({"tensors":{"psi":{"shape":[128]}}})", {}, "Processing failed: Failed to decode PLDA psi parameters"},
        {"data of another type", R"({"tensors":{"psi":{"data_base64":12}}})", {},
         "Processing failed: Failed to decode PLDA psi parameters"},
        {"no tensors", R"({"psi":{}})", {}, "Processing failed: Failed to decode PLDA psi parameters"},
        {"a lone sixth of a byte", R"({"tensors":{"psi":{"data_base64":"AAAAA"}}})", {},
         "Processing failed: Failed to decode PLDA psi parameters"},
    };
    for (const Case& c : cases) {
        // The expected error text decides which way a case is checked; `psi` is not looked at for
        // the failing ones.
        if (c.error.empty()) {
            EXPECT_EQ(OfflineDiarizerModels::parsePldaPsi(c.text), c.psi) << c.name;
        } else {
            EXPECT_EQ(errorText([&] { OfflineDiarizerModels::parsePldaPsi(c.text); }), c.error) << c.name;
        }
    }
    // Text that is not JSON must fail too, but the wording is left open.
    EXPECT_FALSE(errorText([] { OfflineDiarizerModels::parsePldaPsi("{not json"); }).empty());
}

class PLDATransformTest : public ::testing::Test {
protected:
    // Builds a projection model that differs from the standard one only in the given arguments.
    // Each call writes its own bundle, so one test can hold several variants.
    std::shared_ptr<platform::MLModel> model(bool revealBatch = false, std::int64_t rhoWidth = 128,
                                             testsupport::OnnxElementType type = testsupport::OnnxElementType::float32) {
        const auto bundle = folder.path() / ("PldaRho" + std::to_string(counter++) + ".mlmodelc");
        writePldaRho(bundle, revealBatch, rhoWidth, type);
        return platform::MLModel::load(bundle);
    }
    testsupport::TemporaryDirectory folder;
    int counter = 0;
};

// Cycles through four voices, so neighbouring rows differ and a row returned in the wrong place
// can be noticed.
std::vector<std::vector<float>> embeddingsOfVoices(std::size_t count) {
    std::vector<std::vector<float>> embeddings;
    for (std::size_t i = 0; i < count; ++i) embeddings.push_back(voiceEmbedding(static_cast<int>(i % 4)));
    return embeddings;
}

TEST_F(PLDATransformTest, BatchesOfAtMost32RowsEachProjected) {
    const PLDATransform transform(model(true), std::vector<double>(128, 1.0));
    // 32 rows just fill one model call; 33 need a second call for the last row.
    for (const std::size_t count : {32u, 33u}) {
        const auto embeddings = embeddingsOfVoices(count);
        const auto rows = transform.transform(embeddings);
        ASSERT_EQ(rows.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(rows[i].size(), 128u);
            // rho[k] = e[k] + e[k + 128]; the last value also counts the rows of the call.
            EXPECT_DOUBLE_EQ(rows[i][4], embeddings[i][4] + embeddings[i][132]);
            // Removing both embedding values leaves the row count of the call: 32 for the first 32
            // rows and 1 for row 32, which travels alone.
            EXPECT_DOUBLE_EQ(rows[i][127] - embeddings[i][127] - embeddings[i][255], i < 32 ? 32.0 : 1.0)
                << count << " rows, row " << i;
        }
    }
    const auto single = transform.transform(voiceEmbedding(1));
    // Voice 1 has no share in values 127 and 255, so only the count of the single row remains.
    EXPECT_DOUBLE_EQ(single[127], 1.0);
    EXPECT_DOUBLE_EQ(single[1], 2 * 0.625);
}

TEST_F(PLDATransformTest, RefusedInputsAndOutputs) {
    // No model at all: an empty list and a wrong length are decided before any model call.
    const PLDATransform withoutModel(std::vector<double>(128, 1.0));
    // The element type is spelled out to select the overload for lists of embeddings.
    EXPECT_TRUE(withoutModel.transform(std::vector<std::vector<float>>{}).empty());
    auto embeddings = embeddingsOfVoices(3);
    // Only the second of three embeddings is too short, and the whole list is refused for it. The
    // message then says "embeddings", while the overload for a single one says "embedding".
    embeddings[1].resize(255);
    EXPECT_EQ(errorText([&] { withoutModel.transform(embeddings); }),
              "Invalid configuration: Expected 256-dim embeddings, got 255");
    EXPECT_EQ(errorText([&] { withoutModel.transform(std::vector<float>(192)); }),
              "Invalid configuration: Expected 256-dim embedding, got 192");

    // Two embeddings at 64 values each give 128, where 2 * 128 = 256 are needed. The total is
    // checked, so a narrow model cannot shift values between rows unnoticed.
    const PLDATransform narrow(model(false, 64), {});
    EXPECT_EQ(errorText([&] { narrow.transform(embeddingsOfVoices(2)); }),
              "Processing failed: PldaRho model produced 128 rho values for 2 embeddings, expected 256");

    // Another element type is converted on reading.
    const PLDATransform wide(model(false, 128, testsupport::OnnxElementType::float64), {});
    // Voice 2 holds 0.625 at positions 2 and 130, and the projection adds them to 1.25.
    EXPECT_DOUBLE_EQ(wide.transform(voiceEmbedding(2))[2], 2 * 0.625);

    platform::CancellationSource cancelled;
    // Cancelled before the call, so the transform must throw instead of returning rows.
    cancelled.cancel();
    EXPECT_THROW(wide.transform(embeddingsOfVoices(2), cancelled.token()), platform::CancellationError);
}

TEST(PLDATransform, ScoreIsTheCosineOfRhoVectors) {
    // Scoring uses neither the model nor psi, so both can be absent.
    const PLDATransform transform(std::vector<double>{});
    std::vector<double> a(128, 0.0);
    a[0] = 3;
    std::vector<double> b(128, 0.0);
    b[0] = 1;
    b[1] = 1;
    EXPECT_DOUBLE_EQ(transform.score(a, a), 1.0);
    // The product is 3 and the lengths are 3 and √2, so the score is 3 / (3√2) = 1/√2: the length
    // of a vector does not count, only its direction.
    EXPECT_NEAR(transform.score(a, b), 1 / std::sqrt(2.0), 1e-12);
    // A zero vector has no direction and would lead to a division by zero; the score is 0 instead
    // of NaN.
    EXPECT_EQ(transform.score(a, std::vector<double>(128, 0.0)), 0.0);
    // The vectors are equal and would score 1, but 127 values are not a rho vector, so the score
    // is 0 without an error.
    EXPECT_EQ(transform.score(std::vector<double>(127, 1.0), std::vector<double>(127, 1.0)), 0.0);
}

} // namespace
} // namespace halvenmoor
