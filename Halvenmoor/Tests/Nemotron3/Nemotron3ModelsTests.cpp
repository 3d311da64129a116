/*
 * Checks how Nemotron3Models validates its files on load, packs state and chunk into one model
 * call, and obtains its files from a model hub. The models are tiny generated bundles whose
 * outputs can be worked out by hand, since a speaker's probability is the sigmoid of one input
 * value. The run tests share a fixture that rewrites the bundle in a temporary folder before each
 * load. The hub tests run against a fake server and a temporary home folder, and judge each load
 * by the files requested, the files left on disk and the captured log.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Models.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Nemotron3/Nemotron3TestModels.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace halvenmoor {
namespace {

namespace fs = std::filesystem;
using platform::MLComputeUnits;
using testing::floatBytes;
using testing::sigmoid;
using ::testing::HasSubstr;

/// A small custom geometry: chunks of 2 core frames with 1 frame of context each side.
Nemotron3Config smallGeometry(bool split = false) {
    // The arguments give 4 encoder frames per chunk (1 + 2 + 1), so a full chunk has 32 mel
    // frames. The two variants differ in file name and can therefore lie in one folder.
    return Nemotron3Config(2, 1, 1, 3, 24, 2, split ? "TinySplit.mlmodelc" : "Tiny.mlmodelc", split);
}

using testing::messageOf;

/// A chunk whose encoder frame i has value `logit(i, k)` in band k of its first mel frame.
template <typename Logit> std::vector<float> chunkWith(const Nemotron3Config& config, Logit logit) {
    std::vector<float> chunk(static_cast<std::size_t>(config.chunkMelFrames() * 128), 0.0f);
    // One encoder frame covers 8 mel frames of 128 bands, so frame i starts at value i * 1024.
    // Only bands 0 to 7 of its first mel frame are set, one for each speaker; the rest stay zero.
    for (std::int64_t i = 0; i < config.chunkEncFrames(); ++i)
        for (std::int64_t k = 0; k < 8; ++k) chunk[static_cast<std::size_t>(i * 8 * 128 + k)] = logit(i, k);
    return chunk;
}

// Each step supplies just the file the previous error asked for, so the expected messages also fix
// the order of the checks: the bundle first, then the silence embedding, then the projection for
// split configurations.
TEST(Nemotron3Models, LoadingChecksTheBundleAndItsAuxiliaryFiles) {
    testsupport::TemporaryDirectory folder;
    const auto dir = folder.path().string();
    const auto tiny = smallGeometry();
    const auto split = smallGeometry(true);
    // Returns the load as a closure, so that messageOf can run it and give back the error's text,
    // or "no error" if nothing is thrown.
    const auto load = [&](const Nemotron3Config& config) {
        return [&, config] { Nemotron3Models::load(config, folder.path(), MLComputeUnits::cpuOnly); };
    };

    EXPECT_EQ(messageOf(load(tiny)), "Failed to load Nemotron 3 diarization model: Neither Tiny.mlmodelc nor its "
                                     ".mlpackage found at " + dir);
    testing::writeTinyNemotron3Bundle(folder / "Tiny.mlmodelc", tiny);
    EXPECT_EQ(messageOf(load(tiny)),
              "Failed to load Nemotron 3 diarization model: Missing learnable_sil_emb.bin in " + dir);
    // 2044 bytes are 511 floats of 4 bytes, one short of the 512 needed.
    folder.write("learnable_sil_emb.bin", std::string(2044, '\0'));
    EXPECT_EQ(messageOf(load(tiny)),
              "Failed to load Nemotron 3 diarization model: learnable_sil_emb.bin has 511 floats, expected 512");
    folder.write("learnable_sil_emb.bin", floatBytes(testing::tinySilenceEmbedding()) + "xy");
    EXPECT_EQ(messageOf(load(tiny)), "no error") << "2050 bytes hold 512 values";

    testing::writeTinyNemotron3SplitBundle(folder / "TinySplit.mlmodelc", split);
    auto projection = floatBytes(testing::identityProjection());
    // Dropping one byte leaves 2097151 of the 1024 * 512 * 4 bytes. The error is the same as for a
    // file that does not exist, which the next step checks.
    folder.write("pre_encode_proj_t.bin", projection.substr(1));
    const auto splitMessage = "Failed to load Nemotron 3 diarization model: Split-graph mode requires "
                              "pre_encode_proj_t.bin ([1024,512] fp32) in " + dir;
    EXPECT_EQ(messageOf(load(split)), splitMessage);
    fs::remove(folder / "pre_encode_proj_t.bin");
    EXPECT_EQ(messageOf(load(split)), splitMessage);
    folder.write("pre_encode_proj_t.bin", projection);
    const auto models = Nemotron3Models::load(split, folder.path(), MLComputeUnits::cpuOnly);
    EXPECT_EQ(models.preEncodeProjection()->size(), 1024u * 512);
    // The test embedding counts up from 1000, so its last value, 1511, shows that the vector was
    // read to its end.
    EXPECT_EQ(models.silenceEmbedding()[511], 1511.0f);
    EXPECT_GE(models.compilationDuration(), 0.0);

    // A source package beside the folder loads as it is.
    testing::writeTinyNemotron3Bundle(folder / "Nemotron3Diarizer_fast128.mlpackage", Nemotron3Config::fast128());
    const auto fromPackage = Nemotron3Models::load(Nemotron3Config::fast128(), folder.path(), MLComputeUnits::cpuOnly);
    // The projection file from the split steps is still in the folder, yet a configuration without
    // a split graph does not pick it up.
    EXPECT_FALSE(fromPackage.preEncodeProjection());
}

// Writes a bundle for a configuration and loads it from one folder per test. The constructor
// supplies the silence embedding, without which no load succeeds.
class Nemotron3ModelRun : public ::testing::Test {
protected:
    Nemotron3Models loaded(const Nemotron3Config& config, testing::TinyNemotron3Options options = {}) {
        const auto directory = folder / config.modelFileName;
        // Tests load the same configuration repeatedly with different options, and the file name
        // does not depend on them. Clearing the old bundle first keeps its files from mixing with
        // the new ones.
        fs::remove_all(directory);
        if (config.splitGraph) {
            testing::writeTinyNemotron3SplitBundle(folder / config.modelFileName, config);
            folder.write("pre_encode_proj_t.bin", floatBytes(testing::identityProjection()));
        } else {
            testing::writeTinyNemotron3Bundle(folder / config.modelFileName, config, options);
        }
        return Nemotron3Models::load(config, folder.path(), MLComputeUnits::cpuOnly);
    }

    testsupport::TemporaryDirectory folder;
    Nemotron3ModelRun() { folder.write("learnable_sil_emb.bin", floatBytes(testing::tinySilenceEmbedding())); }
};

// Packed rows follow the filled lengths and not the capacities: cache in rows 0 and 1, FIFO in row
// 2, chunk from row 3. A value at position k of a row comes back as the sigmoid for speaker k.
TEST_F(Nemotron3ModelRun, MonolithicRunPacksCacheFifoAndChunk) {
    const auto config = Nemotron3Config::fast128();
    auto models = loaded(config);
    Nemotron3StreamingState state(config);
    state.spkcacheLength = 2;
    state.fifoLength = 1;
    state.spkcache[0 * 512 + 3] = 4.0f;
    state.spkcache[1 * 512 + 5] = -4.0f;
    state.fifo[0 * 512 + 0] = 2.0f;
    const auto chunk = chunkWith(config, [](std::int64_t i, std::int64_t k) { return k == 1 ? 0.01f * float(i) : 0.0f; });

    // Encoder length is the mel length divided by 8 and rounded up: 1000 gives 125, and 1001 gives
    // 126 because a partly filled frame counts.
    for (const auto& [melLength, encoderLength] : {std::pair{1000, 125}, std::pair{1001, 126}}) {
        const auto output = models.run(chunk, melLength, state, config);
        EXPECT_EQ(output.chunkLength, encoderLength);
        // 436 rows are the full capacity, 264 for the cache, 40 for the FIFO and 132 for the
        // chunk. The output keeps this size however few rows are filled.
        ASSERT_EQ(output.predictions.size(), 436u * 8);
        ASSERT_EQ(output.highResPredictions.size(), 436u * 8 * 8);
        ASSERT_EQ(output.chunkEmbeddings.size(), 132u * 512);
        EXPECT_NEAR(output.predictions[0 * 8 + 3], sigmoid(4.0f), 1e-6f);
        EXPECT_NEAR(output.predictions[1 * 8 + 5], sigmoid(-4.0f), 1e-6f);
        EXPECT_NEAR(output.predictions[2 * 8 + 0], sigmoid(2.0f), 1e-6f);
        EXPECT_NEAR(output.predictions[(3 + 50) * 8 + 1], sigmoid(0.5f), 1e-6f) << "chunk frame 50 after three rows";
        // Row 135 is the first one past the chunk. Its logits are zero, and this graph does not
        // mask it, so it reads sigmoid(0) = 0.5 and not 0. Callers must go by the lengths to tell
        // unused rows apart.
        EXPECT_NEAR(output.predictions[(3 + 132) * 8 + 1], 0.5f, 1e-6f) << "zero rows after the chunk";
        // Each packed row has 8 fine rows. Row 53 owns fine rows 424 to 431, and this reads the
        // last of them.
        EXPECT_NEAR(output.highResPredictions[((3 + 50) * 8 + 7) * 8 + 1], sigmoid(0.5f), 1e-6f);
        // Chunk embeddings are indexed by chunk frame alone, without the offset of three rows for
        // cache and FIFO.
        EXPECT_NEAR(output.chunkEmbeddings[50 * 512 + 1], 0.5f, 1e-6f);
    }
    EXPECT_TRUE(models.usesOutputBackings());
}

TEST_F(Nemotron3ModelRun, SplitRunProjectsOnTheCpuAndMasksUnusedRows) {
    const auto config = *Nemotron3Config::preset("c128-split");
    auto models = loaded(config);
    // With an empty state the chunk starts at packed row 0, so its 1056 / 8 = 132 frames fill rows
    // 0 to 131.
    const Nemotron3StreamingState state(config);
    const auto chunk = chunkWith(config, [](std::int64_t, std::int64_t k) { return k == 0 ? 5.0f : 0.0f; });
    const auto output = models.runSplit(chunk, 1056, state, config);
    EXPECT_EQ(output.chunkLength, 132);
    EXPECT_NEAR(output.chunkEmbeddings[131 * 512], 5.0f, 1e-6f) << "the identity projection keeps the stack's start";
    // 132 filled rows; the mask zeroes "speaker_preds" after them, the bias the 10 ms rows.
    for (std::size_t r = 0; r < 436; ++r) {
        SCOPED_TRACE(r);
        // Speaker 1 has a zero logit throughout: filled rows give 0.5 and masked rows exactly 0,
        // which separates a quiet row from an unused one.
        const bool filled = r < 132;
        ASSERT_NEAR(output.predictions[r * 8 + 0], filled ? sigmoid(5.0f) : 0.0f, 1e-6f);
        ASSERT_NEAR(output.predictions[r * 8 + 1], filled ? 0.5f : 0.0f, 1e-6f);
        ASSERT_NEAR(output.highResPredictions[(r * 8) * 8 + 1], filled ? 0.5f : 0.0f, 1e-6f);
    }

    auto monolithic = loaded(Nemotron3Config::fast128());
    // The configuration passed in is the split one, so the refusal has to come from how these
    // models were loaded.
    EXPECT_EQ(messageOf([&] { monolithic.runSplit(chunk, 1056, state, config); }),
              "Invalid Nemotron 3 diarization state: runSplit called on a non-split configuration");
}

// Cut to 32 bits, 1 << 32 and 1 << 33 would both become 0 and pass as valid empty lengths. The
// checks must therefore see the full 64-bit value. The -1 case covers the lower bound, and both
// run paths have to refuse all three.
TEST_F(Nemotron3ModelRun, LengthsBeyond32BitsAreRefused) {
    const auto tiny = smallGeometry();
    const auto split = smallGeometry(true);
    auto monolithic = loaded(tiny);
    auto splitModels = loaded(split);
    const auto chunk = chunkWith(tiny, [](std::int64_t, std::int64_t) { return 0.0f; });
    for (const auto& [name, cacheLength, fifoLength, melLength] :
         {std::tuple{"chunk", 0LL, 0LL, 1LL << 32}, std::tuple{"cache", 1LL << 33, 0LL, 32LL},
          std::tuple{"fifo", 0LL, -1LL, 32LL}}) {
        SCOPED_TRACE(name);
        Nemotron3StreamingState state(tiny);
        state.spkcacheLength = cacheLength;
        state.fifoLength = fifoLength;
        for (const bool useSplit : {false, true}) {
            try {
                useSplit ? splitModels.runSplit(chunk, melLength, state, split) : monolithic.run(chunk, melLength, state, tiny);
                ADD_FAILURE() << "accepted";
            } catch (const Nemotron3Error& error) {
                EXPECT_EQ(error.kind(), Nemotron3Error::Kind::invalidState);
            }
        }
    }
}

TEST_F(Nemotron3ModelRun, OutputsReadBackFromFloat16AndFromBuffersTheModelRefuses) {
    const auto config = smallGeometry();
    const Nemotron3StreamingState state(config);
    // The logits run from -7 to 3 and change with both frame and speaker, so a swapped axis or a
    // wrong row stride would show in the comparisons below.
    const auto chunk = chunkWith(config, [](std::int64_t i, std::int64_t k) { return float(i) - float(k); });
    auto reference = loaded(config).run(chunk, 32, state, config);

    auto half = loaded(config, {.float16Outputs = true}).run(chunk, 32, state, config);
    ASSERT_EQ(half.predictions.size(), reference.predictions.size());
    // Probabilities lie below 1, where float16 values are at most about 0.0005 apart, so rounding
    // stays well inside the tolerance.
    for (std::size_t i = 0; i < half.predictions.size(); ++i) EXPECT_NEAR(half.predictions[i], reference.predictions[i], 1e-3);
    EXPECT_EQ(half.chunkEmbeddings, reference.chunkEmbeddings) << "small integers are exact in float16";

    // A model whose "speaker_preds" has one row more refuses the packed-size buffer: one warning,
    // then the buffers are dropped for good and the results come from the model's own outputs.
    testing::LogCapture log;
    auto refusing = loaded(config, {.extraPredictionRow = true});
    // The second call shows that the fallback lasts: it gives the same results and adds no further
    // warning to the count below.
    for (int call = 0; call < 2; ++call) {
        const auto output = refusing.run(chunk, 32, state, config);
        ASSERT_EQ(output.predictions.size(), reference.predictions.size() + 8);
        EXPECT_EQ(std::vector<float>(output.predictions.begin(), output.predictions.end() - 8), reference.predictions);
        EXPECT_EQ(output.highResPredictions, reference.highResPredictions);
        EXPECT_FALSE(refusing.usesOutputBackings());
    }
    const auto warnings = log.messages("Nemotron3Models");
    const auto rejected = std::count_if(warnings.begin(), warnings.end(), [](const std::string& line) {
        return line.starts_with("Output backings rejected (") && line.ends_with("); retrying without them");
    });
    EXPECT_EQ(rejected, 1);

    // Loading such a model succeeds; the absent output is noticed only when a run asks for it.
    auto withoutEmbeddings = loaded(config, {.withoutEmbeddings = true});
    EXPECT_EQ(messageOf([&] { withoutEmbeddings.run(chunk, 32, state, config); }),
              "Nemotron 3 diarization inference failed: Missing chunk_pre_encode_embs output");
}

// Publishes a fake repository with the two files the fast128 preset needs and two it does not, so
// that a test can tell a selective download from a full one.
class Nemotron3ModelHub : public ::testing::Test {
protected:
    static constexpr const char* bundleFile = "monolithic/v2/Nemotron3Diarizer_fast128.mlmodelc/model.onnx";

    Nemotron3ModelHub() {
        testsupport::TemporaryDirectory bundles;
        const auto bundle = testing::writeTinyNemotron3Bundle(bundles / "b.mlmodelc", Nemotron3Config::fast128());
        hub.addFile(bundleFile, testing::readFile(bundle / "model.onnx"));
        hub.addFile("learnable_sil_emb.bin", floatBytes(testing::tinySilenceEmbedding()));
        hub.addFile("pre_encode_proj_t.bin", "not needed by monolithic presets");
        hub.addFile("split/Nemotron3Diarizer_c128_split.mlmodelc/model.onnx", "another preset");
        hub.publish();
    }

    // Lists the files requested, in request order. Other hub requests are skipped, and 14 is the
    // length of "/resolve/main/", which leaves the path within the repository.
    std::vector<std::string> fetched() const {
        std::vector<std::string> paths;
        for (const auto& request : hub.server.requests())
            if (request.path.find("/resolve/") != std::string::npos)
                paths.push_back(request.path.substr(request.path.find("/resolve/main/") + 14));
        return paths;
    }

    Nemotron3Models load(const DownloadProgressHandler& progress = nullptr) {
        return Nemotron3Models::loadFromHuggingFace(Nemotron3Config::fast128(), base.path(), MLComputeUnits::cpuOnly,
                                                    progress);
    }

    fs::path repo() const { return base / "nemotron-3-diarization"; }

    testsupport::TemporaryDirectory home;
    // Must stay below home, because members are initialised in declaration order and this one
    // reads home's path.
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::TemporaryDirectory base;
    testing::FakeHub hub{"Dravenholt/nemotron-3-diarization-coreml"};
    testing::LogCapture log;
};

TEST_F(Nemotron3ModelHub, DownloadsThePresetMarksTheFolderAndThenUsesItAsItIs) {
    std::atomic<int> progressCalls{0};
    const auto models = load([&](const DownloadProgress&) { ++progressCalls; });
    EXPECT_EQ(models.model()->url(), repo() / "monolithic/v2/Nemotron3Diarizer_fast128.mlmodelc");
    EXPECT_GT(progressCalls.load(), 0);
    EXPECT_EQ(fetched(), (std::vector<std::string>{bundleFile, "learnable_sil_emb.bin"}));
    EXPECT_EQ(testing::readFile(repo() / ".halvenmoor-nemotron3-weights"), "ga-2026-09-23\n");
    EXPECT_FALSE(fs::exists(home / ".local/share/Halvenmoor")) << "the caller's folder is the models base";

    hub.server.clearRequests();
    // The marker and both files are now in place, so the second load must not request any file.
    load();
    EXPECT_TRUE(fetched().empty());
}

TEST_F(Nemotron3ModelHub, AFolderWithoutTheCurrentMarkerIsReplaced) {
    struct Case {
        const char* name;
        std::optional<std::string> marker;
        std::string logged;
    };
    const Case cases[] = {
        {"no marker", std::nullopt, "an earlier release"},
        {"older release", "ga-2026-01-01\n", "ga-2026-01-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a complete, current folder, so that the marker changed next is the
        // only reason to replace it.
        load();
        fs::remove(repo() / ".halvenmoor-nemotron3-weights");
        if (c.marker) base.write("nemotron-3-diarization/.halvenmoor-nemotron3-weights", *c.marker);
        // This file is not in the repository. It disappears only if the whole folder is replaced,
        // not if files are merely written over.
        base.write("nemotron-3-diarization/stale.bin", "old");
        hub.server.clearRequests();
        load();
        EXPECT_TRUE(testing::contains(log.messages("Nemotron3Models"), "Cached Nemotron 3 models are from " + c.logged +
                                                                           "; replacing with ga-2026-09-23."));
        EXPECT_FALSE(fs::exists(repo() / "stale.bin"));
        EXPECT_EQ(fetched().size(), 2u);
    }

    // A current marker with trailing white space keeps the folder as it is.
    base.write("nemotron-3-diarization/.halvenmoor-nemotron3-weights", "ga-2026-09-23 \n\n");
    base.write("nemotron-3-diarization/kept.bin", "kept");
    hub.server.clearRequests();
    load();
    EXPECT_TRUE(fs::exists(repo() / "kept.bin"));
    EXPECT_TRUE(fetched().empty());
}

TEST_F(Nemotron3ModelHub, ALinkedStaleFolderLosesItsLinkNotItsTarget) {
    testsupport::TemporaryDirectory elsewhere;
    const auto target = elsewhere.write("models/precious.bin", "keep me").parent_path();
    // The link's target has no marker and so counts as stale. Replacing it must remove the link
    // itself, since deleting through it would destroy the caller's files elsewhere.
    fs::create_directory_symlink(target, repo());
    load();
    EXPECT_EQ(testing::readFile(target / "precious.bin"), "keep me");
    EXPECT_FALSE(fs::is_symlink(repo()));
    EXPECT_TRUE(fs::exists(repo() / ".halvenmoor-nemotron3-weights"));
}

TEST_F(Nemotron3ModelHub, AMissingSilenceEmbeddingIsFetchedAlone) {
    load();
    fs::remove(repo() / "learnable_sil_emb.bin");
    hub.server.clearRequests();
    std::atomic<int> progressCalls{0};
    load([&](const DownloadProgress&) { ++progressCalls; });
    EXPECT_EQ(fetched(), (std::vector<std::string>{"learnable_sil_emb.bin"}));
    // Fetching this one file does not report progress, unlike the download of the preset.
    EXPECT_EQ(progressCalls.load(), 0);
    EXPECT_FALSE(fs::exists(repo() / "pre_encode_proj_t.bin"));
    EXPECT_FALSE(fs::exists(repo() / "split"));
}

TEST_F(Nemotron3ModelHub, AMarkerThatCannotBeWrittenIsLoggedWithItsPath) {
    load();
    // No file may grow while the model loads again from its complete folder.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Ignoring it
    // before the limit is lowered turns the write into an ordinary error.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = saved;
    // Only the soft limit drops. The hard limit stays as it was, so the process may raise the soft
    // one again afterwards.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    // messageOf holds any error until the limit and the signal handler are restored, and the
    // checks wait until then too. The load succeeds although the marker cannot be written: that
    // failure is only logged.
    const auto loadedAnyway = messageOf([&] { load(); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(loadedAnyway, "no error");
    const auto messages = log.messages("Nemotron3Models");
    const auto marker = (repo() / ".halvenmoor-nemotron3-weights").string();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& line) {
        return line.starts_with("Could not write the Nemotron 3 weights marker at " + marker);
    }));
}

} // namespace
} // namespace halvenmoor
