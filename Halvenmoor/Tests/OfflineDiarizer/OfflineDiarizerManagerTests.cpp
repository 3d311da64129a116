// The offline diarizer end to end: the tiny models served by a loopback hub, a WAV file whose
// scripted voices the models tell apart, and the manager's failure, cancellation and export paths.

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerManager.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/OfflineDiarizer/TinyOfflineModels.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <mutex>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using namespace testing::offline;
using testing::FakeHub;
using testing::LogCapture;
using testsupport::OnnxElementType;

/// 60 s: voice 0 as local speaker 0 for 20 s, voice 1 as local speaker 1 for 20 s, voice 0 again.
std::vector<float> twoSpeakers() {
    // Voice 0 comes back after voice 1, so the first and last turns can only share a name if
    // clustering joins windows that lie far apart in time.
    return ScriptedOfflineAudio(60).span(0, 20, 1, 0).span(20, 40, 2, 1).span(40, 60, 1, 0).samples();
}

// Gives each test its own hub, folders and temporary directory. The folder bundles holds the tiny
// models the hub serves, root is the cache that prepareModels downloads into, and work takes audio
// files, exports and the scratch folder. Tests that need the download path call prepareModels with
// root; the others pass localModels to initialize and never touch the hub.
class OfflineDiarizerManagerTest : public ::testing::Test {
protected:
    OfflineDiarizerManagerTest() {
        writeTinyOfflineRepository(bundles.path());
        forEachRepositoryFile(bundles.path(), [this](const std::string& path, const std::string& bytes) {
            hub.addFile(path, bytes);
        });
        // Published only after every file has been added, so that the hub offers the complete
        // repository.
        hub.publish();
        // The folder must exist before a test runs: noSamplesFileLeft iterates over it, and a
        // directory_iterator throws on a missing folder. TMPDIR then points there, which is how
        // the decoder's samples file comes to lie where the check looks.
        fs::create_directories(scratch());
        environment.set("TMPDIR", scratch().string());
    }
    fs::path scratch() const { return work.path() / "tmp"; }
    /// No temporary samples file of the decoder is left (other libraries may leave their own).
    bool noSamplesFileLeft() const {
        for (const auto& entry : fs::directory_iterator(scratch()))
            if (entry.path().filename().string().starts_with("halvenmoor-streaming-")) return false;
        return true;
    }
    // Counts requests for model files only, leaving out listings and other files of the
    // repository. A complete download of the set gives 4: segmentation, filter bank, embedding and
    // PLDA.
    std::size_t modelRequests() {
        std::size_t count = 0;
        for (const auto& request : hub.server.requests())
            count += request.path.find("model.onnx") != std::string::npos;
        return count;
    }
    fs::path wav(const std::vector<float>& samples) {
        // The counter gives each file of a test a new name, so a later call doesn't overwrite
        // audio written earlier.
        const auto path = work.path() / ("audio" + std::to_string(counter++) + ".wav");
        testsupport::writeWav(path, samples, {16000, 1, testsupport::WavSampleFormat::float32});
        return path;
    }
    /// The tiny set, loaded locally, with another embedding model when given.
    OfflineDiarizerModels localModels(const fs::path& embeddingBundle = {}) {
        // Reads straight from the folder the fixture wrote, without a download or a cache.
        const auto load = [&](const char* name) { return platform::MLModel::load(bundles.path() / name); };
        return OfflineDiarizerModels{load("Segmentation.mlmodelc"), load("FBank.mlmodelc"),
                                     embeddingBundle.empty() ? load("Embedding.mlmodelc")
                                                             : platform::MLModel::load(embeddingBundle),
                                     load("PldaRho.mlmodelc"), std::vector<double>(128, 1.0), 0.25};
    }

    testsupport::TemporaryDirectory bundles;
    testsupport::TemporaryDirectory work;
    testsupport::TemporaryDirectory root;
    FakeHub hub{std::string(remotePath(Repo::diarizer)), std::string(revision(Repo::diarizer))};
    testsupport::ScopedEnvironment environment;
    int counter = 0;
};

TEST_F(OfflineDiarizerManagerTest, AFileOfTwoVoicesBecomesTheirTurns) {
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.prepareModels(root.path(), std::nullopt, false);
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto result = manager.process(wav(twoSpeakers()), [&](std::int64_t done, std::int64_t total) {
        // The lock keeps the vector whole if the callback runs on a worker thread.
        std::lock_guard lock(mutex);
        progress.emplace_back(done, total);
    });

    struct Turn {
        std::string speaker;
        float start;
        float end;
    };
    // Windows overlap heavily, 10 s long at a step of 2 s, yet the result must hold one segment
    // per turn, with borders within a millisecond of the script.
    const std::vector<Turn> expected{{"S1", 0, 20}, {"S2", 20, 40}, {"S1", 40, 60}};
    ASSERT_EQ(result.segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.segments[i].speakerId, expected[i].speaker) << i;
        EXPECT_NEAR(result.segments[i].startTimeSeconds, expected[i].start, 1e-3) << i;
        EXPECT_NEAR(result.segments[i].endTimeSeconds, expected[i].end, 1e-3) << i;
        EXPECT_GT(result.segments[i].qualityScore, 0.9f) << i;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> expectedProgress;
    // 60 s at a step of 2 s gives 30 windows, reported singly and in order from (1, 30) to (30,
    // 30). The last one starts at 58 s and reaches past the end of the audio.
    for (std::int64_t window = 1; window <= 30; ++window) expectedProgress.emplace_back(window, 30);
    EXPECT_EQ(progress, expectedProgress);
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    // Filled only on request through exposeChunkEmbeddings, which the default configuration leaves
    // off.
    EXPECT_FALSE(result.chunkEmbeddings);
    ASSERT_TRUE(result.timings);
    EXPECT_GT(result.timings->audioLoadingSeconds, 0);
    // Zero is allowed here, since so short a step can fall below what the clock resolves.
    EXPECT_GE(result.timings->postProcessingSeconds, 0);
    EXPECT_TRUE(noSamplesFileLeft()) << "the temporary samples file is gone";
}

TEST_F(OfflineDiarizerManagerTest, ModelPreparationLoadsOnceReloadsWhenForcedAndFallsBackAfterACorruptFile) {
    OfflineDiarizerManager manager({});
    manager.prepareModels(root.path(), std::nullopt, false);
    EXPECT_EQ(modelRequests(), 4u);
    const auto first = manager.models();
    {
        // The inner scope ends this capture before the one further down begins.
        LogCapture log;
        manager.prepareModels(root.path(), std::nullopt, false);
        EXPECT_TRUE(testing::contains(log.messages("OfflineDiarizer"), "Offline diarizer models already prepared; skipping load"));
        EXPECT_EQ(manager.models(), first);
    }
    // Cleared so that the next count covers the forced reload alone.
    hub.server.clearRequests();
    manager.prepareModels(root.path(), std::nullopt, true);
    EXPECT_EQ(modelRequests(), 4u) << "the repository folder was removed and fetched again";
    EXPECT_NE(manager.models(), first);

    // A damaged parameter file in the cache: the first load fails, the fallback fetches afresh.
    std::ofstream(root.path() / "speaker-diarization" / "plda-parameters.json") << R"({"tensors":{}})";
    // A new manager is needed: the first one already holds its models and would skip the load
    // without reading the damaged file. That file is valid JSON with no tensors in it, so the
    // failure comes from decoding the parameters and not from parsing.
    OfflineDiarizerManager fresh({});
    LogCapture log;
    fresh.prepareModels(root.path(), std::nullopt, false);
    ASSERT_NE(fresh.models(), nullptr);
    const auto lines = log.messages("OfflineDiarizer");
    EXPECT_TRUE(testing::contains(lines, "Initial offline diarizer model load failed: Processing failed: Failed to "
                                         "decode PLDA psi parameters"));
    EXPECT_TRUE(testing::contains(lines, "Attempting fallback download and compilation"));
    // Only the start and end of the line are compared, because the seconds between them vary from
    // run to run.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("Fallback download + compile completed in ") &&
               line.ends_with("s at " + root.path().string());
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Embedding stack prewarmed in "); }));
}

TEST_F(OfflineDiarizerManagerTest, FailuresCancellationAndEmptyAudioLeaveNoTemporaryFile) {
    // An embedding model that fails at run time once the loudest voice appears.
    auto builder = embeddingBuilder();
    // The failure is built into the output shape. The flag is 1 once the largest feature exceeds
    // 0.17, else 0, and columns is 256 minus the flag. Quiet batches are reshaped to (-1, 256),
    // which fits. A loud one asks for (-1, 255), and a batch of n rows has n × 256 values, which
    // 255 doesn't divide for batches of up to 32, so Reshape fails while the model runs and not
    // when it loads.
    builder.addInitializer("spread", OnnxElementType::float32, {voiceCount, 256}, voiceSpread())
        .addInitializer("limit", OnnxElementType::float32, {}, {0.17})
        .addInitializer("minusOne", OnnxElementType::int64, {1}, {-1})
        .addInitializer("width", OnnxElementType::int64, {1}, {256})
        .addNode("MatMul", {"voiceWeights", "spread"}, {"flat"})
        .addNode("ReduceMax", {"fbank_features"}, {"loudest"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Greater", {"loudest", "limit"}, {"tooLoud"})
        .addNode("Cast", {"tooLoud"}, {"flag"}, {{"to", std::int64_t{7}}})
        .addNode("Sub", {"width", "flag"}, {"columns"})
        .addNode("Concat", {"minusOne", "columns"}, {"shape"}, {{"axis", std::int64_t{0}}})
        .addNode("Reshape", {"flat", "shape"}, {"embedding"})
        .addOutput("embedding", OnnxElementType::float32, {"batch", 256});
    const auto failing = builder.writeBundle(work.path() / "Failing.mlmodelc");

    OfflineDiarizerManager manager({});
    manager.initialize(localModels(failing));
    auto audio = twoSpeakers();
    const auto loud = ScriptedOfflineAudio(60).span(0, 60, 3, 3).samples();
    // Both signals last 60 s, so copying the tail from sample 800000 on stays within audio. The
    // first 50 s keep their quieter voices, which lets the run get under way before the model
    // fails.
    std::copy(loud.begin() + 50 * 16000, loud.end(), audio.begin() + 50 * 16000); // voice 3 from 50 s on
    std::atomic<int> windows{0};
    // The model's own error type must reach the caller, not one wrapped in an
    // OfflineDiarizationError.
    EXPECT_THROW(manager.process(wav(audio), [&](std::int64_t, std::int64_t) { ++windows; }), platform::MLModelError);
    EXPECT_GT(windows.load(), 0) << "it failed mid-run";
    EXPECT_TRUE(noSamplesFileLeft());

    // Cancellation from the progress callback stops both workers.
    OfflineDiarizerManager working({});
    working.initialize(localModels());
    platform::CancellationSource cancel;
    std::atomic<int> reported{0};
    // 100 s: two segmentation batches; the request is seen after the first.
    EXPECT_THROW(working.process(wav(ScriptedOfflineAudio(100).span(0, 100, 1, 0).samples()),
                                 [&](std::int64_t done, std::int64_t) {
                                     reported = static_cast<int>(done);
                                     // Cancels from inside the run, at a moment that doesn't
                                     // depend on timing.
                                     if (done == 2) cancel.cancel();
                                 },
                                 cancel.token()),
                 platform::CancellationError);
    // 100 s at a step of 2 s makes 50 windows. Windows already segmented may still be reported
    // after the request, so the test only demands that the last one never is, and not that
    // reporting stops at 2.
    EXPECT_LT(reported.load(), 50);
    EXPECT_TRUE(noSamplesFileLeft());

    std::atomic<int> calls{0};
    // Empty input is refused both as an array and as a WAV file with a header and no samples. The
    // array case also shows that no progress is reported first.
    EXPECT_EQ(errorText([&] { working.process(std::vector<float>{}, [&](std::int64_t, std::int64_t) { ++calls; }); }),
              "No speech detected in audio");
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(errorText([&] { working.process(wav({})); }), "No speech detected in audio");
    EXPECT_TRUE(noSamplesFileLeft());

    OfflineDiarizerConfig invalid;
    invalid.clustering.threshold = 0;
    OfflineDiarizerManager refusing(invalid);
    // The audio is not empty, so the only thing to object to is the threshold. This manager was
    // never given models; that it still has none afterwards shows the configuration is checked
    // before any are prepared.
    EXPECT_EQ(errorText([&] { refusing.process(std::vector<float>(16000, 0.1f)); }),
              "Invalid configuration: clustering.threshold must be within (0, 2], got 0.0");
    EXPECT_EQ(refusing.models(), nullptr) << "no model was loaded for it";
}

/// An embedding of `voice`, with `otherShare` of voice 3 mixed in.
TimedEmbedding timedEmbedding(std::int64_t chunk, std::int64_t speaker, int voice, float otherShare = 0) {
    TimedEmbedding embedding;
    embedding.chunkIndex = chunk;
    embedding.speakerIndex = speaker;
    embedding.startFrame = 0;
    embedding.endFrame = 99;
    // Each chunk starts 2 s after the one before, and 100 frames of 0.02 s, 0 to 99, fill those 2
    // s.
    embedding.startTime = 2.0 * static_cast<double>(chunk);
    embedding.endTime = embedding.startTime + 2;
    embedding.embedding256 = voiceEmbedding(voice);
    // With a share of 0.1 the result is 0.9 of the voice plus 0.1 of voice 3: close enough to join
    // the same cluster, but a slightly worse match than the pure embedding. The sum is not
    // normalised again.
    const auto other = voiceEmbedding(3);
    for (std::size_t k = 0; k < 256; ++k)
        embedding.embedding256[k] = (1 - otherShare) * embedding.embedding256[k] + otherShare * other[k];
    embedding.rho128.assign(128, 0.0);
    // No PLDA model runs here. Folding the upper 128 values onto the lower ones gives a vector
    // that still differs by voice, which is what clustering needs.
    for (std::size_t k = 0; k < 128; ++k)
        embedding.rho128[k] = embedding.embedding256[k] + embedding.embedding256[k + 128];
    return embedding;
}

// Builds by hand the state that the segmentation and embedding stages would hand over, so that
// cluster can be tested alone. Of the segmentation only the counts and the frame length are set:
// 500 frames of 0.02 s make a window of 10 s. The audio is one second of silence.
PreparedDiarization preparedOf(std::vector<TimedEmbedding> timed, std::int64_t chunks) {
    PreparedDiarization prepared;
    prepared.audioSource = std::make_shared<ArrayAudioSampleSource>(std::vector<float>(16000, 0.0f));
    prepared.segmentation.numChunks = chunks;
    prepared.segmentation.numFrames = 500;
    prepared.segmentation.numSpeakers = 3;
    prepared.segmentation.frameDuration = 0.02;
    prepared.timedEmbeddings = std::move(timed);
    return prepared;
}

TEST_F(OfflineDiarizerManagerTest, ClusteringAssignsWithinWindowsAndRefusesOnlyNonFiniteEmbeddings) {
    OfflineDiarizerConfig config;
    config.exposeChunkEmbeddings = true;
    config.setEmbeddingExportPath((work.path() / "embeddings.json").string());
    OfflineDiarizerManager manager(config);
    // The input is usable, so the missing models are the only reason to fail; initialize follows
    // for the calls below.
    EXPECT_EQ(errorText([&] { manager.cluster(preparedOf({timedEmbedding(0, 0, 0)}, 1)); }),
              "Model not loaded: offline-diarizer");
    manager.initialize(localModels());
    EXPECT_EQ(errorText([&] { manager.cluster(preparedOf({}, 1)); }), "No speech detected in audio");

    // Window 0 holds three local speakers, two of one voice; two clusters exist.
    const auto result = manager.cluster(preparedOf(
        {timedEmbedding(0, 0, 0), timedEmbedding(0, 1, 0, 0.1f), timedEmbedding(0, 2, 1), timedEmbedding(1, 0, 1)}, 2));
    ASSERT_TRUE(result.chunkEmbeddings);
    std::vector<std::string> speakers;
    for (const auto& chunk : *result.chunkEmbeddings) speakers.push_back(chunk.speakerId);
    // Within one window a cluster goes to at most one local speaker. The pure embedding wins the
    // first cluster, and the mixed one is left with cluster -2. Labels are "S" plus the cluster
    // number plus one, so 0 becomes S1 and -2 becomes S-1.
    EXPECT_EQ(speakers, (std::vector<std::string>{"S1", "S-1", "S2", "S2"})) << "one of the same-voice pair is left out";

    const auto exported = nlohmann::ordered_json::parse(testing::readFile(work.path() / "embeddings.json"));
    ASSERT_EQ(exported.size(), 4u);
    std::vector<std::string> keys;
    // An ordered_json keeps the keys as they stand in the file, while the plain json type would
    // sort them; only so can the order be checked.
    for (const auto& item : exported[1].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"chunkIndex", "speakerIndex", "startFrame", "endFrame", "startTime",
                                              "endTime", "embedding256", "rho128", "cluster"}));
    EXPECT_EQ(exported[1]["cluster"], -2);
    EXPECT_EQ(exported[2]["rho128"].size(), 128u);
    EXPECT_EQ(testing::readFile(work.path() / "embeddings.json").find('\n'), std::string::npos) << "compact";

    auto poisoned = timedEmbedding(0, 0, 0);
    // Set after the embedding was built, so rho128 stays finite and the NaN sits in embedding256
    // alone. One finite embedding beside it would be enough to go on, but here it is the only one.
    poisoned.embedding256[3] = std::nanf("");
    EXPECT_EQ(errorText([&] { manager.cluster(preparedOf({poisoned}, 1)); }),
              "Processing failed: every one of the 1 speaker embeddings holds a non-finite value");
    // A non-finite value among finite ones is filtered from clustering, but the export refuses it
    // and leaves the earlier file whole.
    const auto before = testing::readFile(work.path() / "embeddings.json");
    EXPECT_THROW(manager.cluster(preparedOf({timedEmbedding(0, 0, 0), poisoned}, 1)), platform::JsonError);
    EXPECT_EQ(testing::readFile(work.path() / "embeddings.json"), before);
}

TEST_F(OfflineDiarizerManagerTest, PublicChunkEmbeddingsAndExportEdges) {
    OfflineDiarizerManager manager({});
    const std::vector<TimedEmbedding> timed{timedEmbedding(0, 0, 0), timedEmbedding(1, 0, 1), timedEmbedding(2, 1, 2)};
    std::vector<std::string> names;
    // The label comes from the cluster number itself, not from a count of the clusters in use: 0,
    // 0, 2 gives S1, S1, S3, with no S2. The manager has no models, and none of the calls in this
    // test needs them.
    for (const auto& chunk : manager.buildPublicChunkEmbeddings(timed, {0, 0, 2})) names.push_back(chunk.speakerId);
    EXPECT_EQ(names, (std::vector<std::string>{"S1", "S1", "S3"}));

    LogCapture log;
    // Lists of different length can't be paired, so the result is empty and a warning is logged;
    // nothing is thrown.
    EXPECT_TRUE(manager.buildPublicChunkEmbeddings(timed, {0, 1}).empty());
    EXPECT_TRUE(testing::contains(log.messages("OfflineDiarizer"),
                                  "buildPublicChunkEmbeddings: timedEmbeddings.count (3) != assignments.count (2); "
                                  "chunkEmbeddings will be empty"));
    const auto path = (work.path() / "short.json").string();
    // The export is more lenient than the method above: an embedding without an assignment is
    // still written, with cluster -1. That keeps it apart from the -2 of a speaker left out by
    // clustering.
    manager.exportEmbeddings(timed, {0, 1}, path);
    EXPECT_EQ(nlohmann::json::parse(testing::readFile(path))[2]["cluster"], -1);
    EXPECT_TRUE(testing::contains(log.messages("OfflineDiarizer"), "Exported 3 embeddings to " + path));
    // An empty export still replaces the file from the previous call, leaving an empty array and
    // not the old contents.
    manager.exportEmbeddings({}, {}, path);
    EXPECT_EQ(testing::readFile(path), "[]");
    // The folder "missing" was never made, and the export doesn't create it. Any exception type
    // will do.
    EXPECT_ANY_THROW(manager.exportEmbeddings(timed, {}, (work.path() / "missing" / "e.json").string()));
}

} // namespace
} // namespace halvenmoor
