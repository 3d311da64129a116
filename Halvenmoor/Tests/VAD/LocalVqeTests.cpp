/*
 * Runs the LocalVQE stream and manager against tiny generated models with predictable arithmetic,
 * so expected audio can be computed exactly instead of being judged by ear. The stream tests feed
 * audio in uneven pieces and join what each call returns with the final flush; the joined result
 * must equal microphone minus reference, sample for sample. Refusals, cancellation and queueing
 * are checked the same way, by what still comes out afterwards. The manager tests then cover whole
 * signals, WAV files and finding the model in a folder or through the hub.
 */
#include "Halvenmoor/VAD/LocalVqeManager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace halvenmoor {
namespace {

using testsupport::OnnxElementType;

// Switches for building a model that breaks one part of what the stream expects. The defaults give
// a complete model with a block of 256 samples.
struct TinyVqeOptions {
    // Block size per call. It must be at least 256, because the last 256 samples of a block are
    // split off as state.
    std::int64_t samples = 256;
    // Takes effect only together with `withState`; the stateless model outputs "enhanced"
    // regardless.
    bool withEnhanced = true;
    // False drops just `out_tail`. `out_count` stays, so the model still has one complete state
    // pair and one input without a partner.
    bool withStateOutput = true;
    bool withState = true;
    // Without "ref" the graph subtracts "mic" from itself, which keeps it well formed while the
    // input is absent.
    bool withRef = true;
};

/// A model whose output is (mic − ref) one hop (256 samples) late: its state "tail" carries the
/// last hop of each block to the next call, plus a second state "count" that only counts calls.
/// After the delay is cut, a stream's output equals mic − ref exactly.
std::shared_ptr<platform::MLModel> tinyVqeModel(const std::filesystem::path& folder, const TinyVqeOptions& options = {}) {
    const auto n = options.samples;
    testsupport::OnnxModelBuilder builder;
    builder.addInput("mic", OnnxElementType::float32, {1, n});
    if (options.withRef) builder.addInput("ref", OnnxElementType::float32, {1, n});
    if (options.withState) {
        builder.addInput("in_tail", OnnxElementType::float32, {1, 256}).addInput("in_count", OnnxElementType::float32, {1, 1});
    }
    // The difference is split at n − 256. For n = 4096 the head is 3840 samples and the tail 256;
    // for n = 256 the head is empty, so the output of a call is exactly the tail of the call
    // before.
    builder.addInitializer("head_start", OnnxElementType::int64, {1}, {0})
        .addInitializer("head_end", OnnxElementType::int64, {1}, {static_cast<double>(n - 256)})
        .addInitializer("tail_end", OnnxElementType::int64, {1}, {static_cast<double>(n)})
        .addInitializer("axis", OnnxElementType::int64, {1}, {1})
        .addInitializer("one", OnnxElementType::float32, {1}, {1})
        .addNode("Sub", {"mic", options.withRef ? "ref" : "mic"}, {"difference"})
        .addNode("Slice", {"difference", "head_start", "head_end", "axis"}, {"head"})
        .addNode("Slice", {"difference", "head_end", "tail_end", "axis"}, {"tail"});
    // Putting the old tail in front of the new head creates the delay of 256 samples and keeps the
    // output at n samples.
    if (options.withEnhanced && options.withState) {
        builder.addNode("Concat", {"in_tail", "head"}, {"enhanced"}, {{"axis", std::int64_t{1}}})
            .addOutput("enhanced", OnnxElementType::float32, {1, n});
    }
    if (options.withState) {
        builder.addNode("Add", {"in_count", "one"}, {"out_count"}).addOutput("out_count", OnnxElementType::float32, {1, 1});
        if (options.withStateOutput) builder.addNode("Identity", {"tail"}, {"out_tail"}).addOutput("out_tail", OnnxElementType::float32, {1, 256});
    }
    // With no state there is nothing to delay, so the difference goes straight out.
    if (!options.withState) builder.addNode("Identity", {"difference"}, {"enhanced"}).addOutput("enhanced", OnnxElementType::float32, {1, n});
    platform::MLModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    // The bundle name holds just the block size, so two variants of equal size in one folder would
    // share a path. Tests that build such variants give each its own subfolder.
    return platform::MLModel::load(builder.writeBundle(folder / ("vqe" + std::to_string(n) + ".mlmodelc")), configuration);
}

// Rising values make a lost, repeated or shifted sample visible, which a constant signal would
// hide.
std::vector<float> ramp(std::size_t count, float scale = 1e-4f, float offset = 0) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = offset + static_cast<float>(i) * scale;
    return values;
}

// The length comes from `a`, so `b` must be at least as long. One float subtraction per sample, as
// in the model, is what allows exact comparison.
std::vector<float> minus(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) result[i] = a[i] - b[i];
    return result;
}

// Turns the outcome into text, so a test can also assert that nothing was thrown. Other exception
// types pass through and fail the test.
template <typename Action> std::string localVqeErrorText(Action&& action) {
    try {
        action();
    } catch (const LocalVqeError& error) {
        return error.what();
    }
    return "no error";
}

TEST(LocalVqeStream, OutputsAreDelayCompensatedAndAsLongAsTheInput) {
    testsupport::TemporaryDirectory folder;
    const auto small = tinyVqeModel(folder.path());
    const auto large = tinyVqeModel(folder.path(), {4096});
    const struct {
        std::size_t samplesPerCall;
        std::vector<std::size_t> pieces;
        // Only full blocks are run, and the first 256 output samples are cut as delay. For one
        // piece of 1000, three blocks give 768 samples, 512 after the cut, and the flush returns
        // the other 488. In the five-piece case the running totals 0, 10, 710, 712 and 967
        // complete 0, 0, 2, 2 and 3 blocks, hence 256 at the third and fifth calls and 455 at the
        // end.
        std::vector<std::size_t> outputs; // per enhancement, then the flush
    } cases[] = {
        {256, {256, 256}, {0, 256, 256}},
        {256, {300}, {0, 300}},
        {256, {1000}, {512, 488}},
        {256, {0, 10, 700, 2, 255}, {0, 0, 256, 0, 256, 455}},
        {4096, {4096}, {3840, 256}},
        {4096, {100}, {0, 100}},
        {4096, {}, {0}},
    };
    for (const auto& c : cases) {
        LocalVqeStream stream(c.samplesPerCall == 256 ? small : large, c.samplesPerCall);
        // "tail" and "count" are both recognised as state.
        EXPECT_EQ(stream.stateCount(), 2u);
        const std::size_t total = std::accumulate(c.pieces.begin(), c.pieces.end(), std::size_t{0});
        const auto mic = ramp(total), ref = ramp(total, 3e-5f, 0.1f);
        std::vector<float> all;
        std::vector<std::size_t> lengths;
        std::size_t at = 0;
        for (const auto piece : c.pieces) {
            const auto out = stream.enhance(std::span(mic).subspan(at, piece), std::span(ref).subspan(at, piece));
            at += piece;
            lengths.push_back(out.size());
            all.insert(all.end(), out.begin(), out.end());
        }
        const auto tail = stream.flush();
        lengths.push_back(tail.size());
        all.insert(all.end(), tail.begin(), tail.end());
        EXPECT_EQ(lengths, c.outputs) << c.samplesPerCall << "-sample stream";
        EXPECT_EQ(all, minus(mic, ref)) << "sample i of the output belongs to input sample i";

        // After the flush the stream takes the next signal from scratch.
        const auto again = stream.enhance(std::span(mic).first(std::min<std::size_t>(total, 300)),
                                          std::span(ref).first(std::min<std::size_t>(total, 300)));
        EXPECT_TRUE(again.empty() || c.samplesPerCall == 256);
        // The samples just fed are still pending here, so an empty flush shows that the reset
        // discarded them.
        stream.reset();
        EXPECT_TRUE(stream.flush().empty()) << "nothing pending after a reset";
    }
}

TEST(LocalVqeStream, MismatchesAreRefusedAndFailuresResetTheStream) {
    testsupport::TemporaryDirectory folder;
    LocalVqeStream stream(tinyVqeModel(folder.path()), 256);
    const auto mic = ramp(600);
    // 200 samples stay below one block and remain pending, so the two refused calls that follow
    // have something they could damage.
    ASSERT_TRUE(stream.enhance(std::span(mic).first(200), std::vector<float>(200, 0.0f)).empty());
    try {
        stream.enhance(std::vector<float>(10, 0.0f), std::vector<float>(9, 0.0f));
        FAIL();
    } catch (const LocalVqeError& error) {
        EXPECT_EQ(error.kind(), LocalVqeError::Kind::lengthMismatch);
        EXPECT_EQ(error.micCount(), 10u);
        EXPECT_EQ(error.referenceCount(), 9u);
        EXPECT_STREQ(error.what(), "LocalVQE mic (10) and reference (9) sample counts differ");
    }
    platform::CancellationSource cancelled;
    cancelled.cancel();
    // The token is cancelled before the call starts. The same samples from 200 on are sent again
    // below, so audio kept from this call would appear twice.
    EXPECT_THROW(stream.enhance(std::span(mic).subspan(200, 100), std::vector<float>(100, 0.0f), cancelled.token()),
                 platform::CancellationError);
    // Neither failure touched the stream.
    auto out = stream.enhance(std::span(mic).subspan(200, 400), std::vector<float>(400, 0.0f));
    const auto tail = stream.flush();
    out.insert(out.end(), tail.begin(), tail.end());
    EXPECT_EQ(out, std::vector<float>(mic.begin(), mic.end()));

    // A model without the "enhanced" output fails its first call and the stream starts over.
    LocalVqeStream broken(tinyVqeModel(folder.path() / "broken", {256, false}), 256);
    // 100 samples do not fill a block, so the model is not run and its missing output goes
    // unnoticed. The next 200 bring the total to 300 and trigger the first run.
    EXPECT_EQ(localVqeErrorText([&] { broken.enhance(std::vector<float>(100, 0.1f), std::vector<float>(100, 0.0f)); }),
              "no error");
    EXPECT_EQ(localVqeErrorText([&] { broken.enhance(std::vector<float>(200, 0.1f), std::vector<float>(200, 0.0f)); }),
              "LocalVQE processing failed: missing 'enhanced' output");
    EXPECT_TRUE(broken.flush().empty()) << "the failure reset the stream";
}

TEST(LocalVqeStream, ModelsOutsideTheContractAreRefused) {
    testsupport::TemporaryDirectory folder;
    const auto message = [&](const TinyVqeOptions& options, std::size_t samplesPerCall, const char* name) {
        const auto model = tinyVqeModel(folder.path() / name, options);
        // Building the stream is enough to get the error; no audio is needed.
        return localVqeErrorText([&] { LocalVqeStream(model, samplesPerCall); });
    };
    EXPECT_EQ(message({256, true, true, true, false}, 256, "noref"), "Failed to load LocalVQE model: model lacks 'mic'/'ref' inputs");
    EXPECT_EQ(message({4096}, 256, "size"), "Failed to load LocalVQE model: model consumes 4096 samples per call, expected 256");
    // `out_count` is still present, so the check has to pair states by name and not merely find
    // some state output.
    EXPECT_EQ(message({256, true, false}, 256, "unmatched"), "Failed to load LocalVQE model: state 'tail' has no matching output");
    EXPECT_EQ(message({256, true, true, false}, 256, "stateless"),
              "Failed to load LocalVQE model: model exposes no in_*/out_* state tensors");
}

/// Polls until `condition` holds (generous limit).
template <typename Condition> bool eventuallyLocalVqe(Condition condition) {
    // The limit makes a stuck condition return false instead of hanging the test run. The
    // condition is tested before the clock on each round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(LocalVqeStream, CallersAreServedInArrivalOrderAndACancelledWaiterBlocksNobody) {
    testsupport::TemporaryDirectory folder;
    LocalVqeStream stream(tinyVqeModel(folder.path()), 256);
    const auto mic = ramp(3000);
    const std::vector<float> silence(3000, 0.0f);
    auto& lock = stream.operationLock();
    // While the lock is held no caller can proceed, and each thread is started only after the
    // previous one is counted as waiting. That makes the arrival order certain.
    lock.acquire(); // the test holds the stream while the callers line up

    std::vector<float> first, second;
    std::thread one([&] { first = stream.enhance(std::span(mic).first(1500), std::span(silence).first(1500)); });
    ASSERT_TRUE(eventuallyLocalVqe([&] { return lock.waiterCount() == 1; }));
    platform::CancellationSource cancel;
    bool cancelledThrew = false;
    std::thread quitter([&] {
        try {
            // The value 9 lies far outside the ramp, which stays below 0.3, so leaked audio would
            // stand out.
            stream.enhance(std::vector<float>(500, 9.0f), std::vector<float>(500, 0.0f), cancel.token());
        } catch (const platform::CancellationError&) {
            cancelledThrew = true;
        }
    });
    ASSERT_TRUE(eventuallyLocalVqe([&] { return lock.waiterCount() == 2; }));
    std::thread two([&] { second = stream.enhance(std::span(mic).subspan(1500), std::span(silence).subspan(1500)); });
    ASSERT_TRUE(eventuallyLocalVqe([&] { return lock.waiterCount() == 3; }));
    cancel.cancel();
    // The join comes before the release: the cancelled caller must leave the queue without ever
    // getting the lock. It also makes reading `cancelledThrew` from this thread well defined.
    quitter.join();
    EXPECT_TRUE(cancelledThrew);
    ASSERT_TRUE(eventuallyLocalVqe([&] { return lock.waiterCount() == 2; }));
    lock.release();
    one.join();
    two.join();

    std::vector<float> all = first;
    all.insert(all.end(), second.begin(), second.end());
    const auto tail = stream.flush();
    all.insert(all.end(), tail.begin(), tail.end());
    // 1500 samples fill five blocks, 1280 samples, less the 256 of delay. Served second, this
    // caller would have found 220 samples left over, completed six blocks and received 1536.
    EXPECT_EQ(first.size(), 1024u) << "the first caller was served first";
    EXPECT_EQ(all, mic) << "whole calls in arrival order; the cancelled caller's audio never entered";
}

TEST(LocalVqeManager, WholeSignalsAndFilesComeBackAsLongAsTheMicrophone) {
    testsupport::TemporaryDirectory folder;
    LocalVqeManager manager(LocalVqeConfig{}, tinyVqeModel(folder.path(), {4096}));
    ASSERT_TRUE(manager.isAvailable());
    const auto mic = ramp(10000), ref = ramp(10000, 2e-5f, 0.05f);
    EXPECT_EQ(manager.process(mic, ref), minus(mic, ref));
    // Without a reference the microphone signal comes back unchanged, as if the reference were
    // silence.
    EXPECT_EQ(manager.process(std::span(mic).first(100)), std::vector<float>(mic.begin(), mic.begin() + 100));
    EXPECT_TRUE(manager.process(std::vector<float>{}, std::vector<float>{}).empty());
    // Sample buffers of different lengths are refused, unlike the files below, whose reference is
    // fitted to the microphone.
    EXPECT_EQ(localVqeErrorText([&] { manager.process(std::vector<float>(1000), std::vector<float>(999)); }),
              "LocalVQE mic (1000) and reference (999) sample counts differ");

    const auto micFile = folder.path() / "mic.wav";
    testsupport::writeWav(micFile, std::vector<float>(mic.begin(), mic.begin() + 8000),
                          testsupport::WavFormat{16000, 1, testsupport::WavSampleFormat::float32});
    // One reference ends before the 8000 microphone samples and one runs past them. The short one
    // counts as silence after its end, so sample 7999 is unchanged; the long one is cut.
    for (const std::size_t referenceLength : {4000, 12000}) {
        const auto refFile = folder.path() / ("ref" + std::to_string(referenceLength) + ".wav");
        testsupport::writeWav(refFile, std::vector<float>(referenceLength, 0.25f),
                              testsupport::WavFormat{16000, 1, testsupport::WavSampleFormat::float32});
        const auto out = manager.process(micFile, refFile);
        ASSERT_EQ(out.size(), 8000u);
        EXPECT_FLOAT_EQ(out[10], mic[10] - 0.25f);
        EXPECT_FLOAT_EQ(out[7999], referenceLength > 8000 ? mic[7999] - 0.25f : mic[7999]);
    }
    EXPECT_EQ(manager.process(micFile, std::nullopt).size(), 8000u);

    // A model built for the other block size, and no model at all.
    LocalVqeManager mismatched(LocalVqeConfig{LocalVqeVariant::v13, LocalVqeChunk::realtime16ms}, tinyVqeModel(folder.path(), {4096}));
    // The manager accepts the model when constructed; the block size is checked once a stream is
    // made, which `process` does as well.
    EXPECT_EQ(localVqeErrorText([&] { mismatched.makeStream(); }),
              "Failed to load LocalVQE model: model consumes 4096 samples per call, expected 256");
    EXPECT_EQ(localVqeErrorText([&] { mismatched.process(mic); }),
              "Failed to load LocalVQE model: model consumes 4096 samples per call, expected 256");
    // A null model is accepted at construction, and the error comes on first use.
    LocalVqeManager empty(LocalVqeConfig{}, std::shared_ptr<platform::MLModel>());
    EXPECT_FALSE(empty.isAvailable());
    EXPECT_EQ(localVqeErrorText([&] { empty.process(mic); }), "LocalVQE not initialized");
}

TEST(LocalVqeManager, LoadsTheConfiguredFileFromAFolder) {
    testsupport::TemporaryDirectory folder;
    const LocalVqeConfig config{LocalVqeVariant::v12, LocalVqeChunk::realtime16ms, platform::MLComputeUnits::cpuOnly};
    const auto missing = localVqeErrorText([&] { LocalVqeManager(config, folder.path()); });
    // `rfind` with position 0 tests for a prefix: the path must be named, while the reason after
    // it is left open.
    EXPECT_EQ(missing.rfind("Failed to load LocalVQE model: " + (folder.path() / "localvqe-v1.2-1.3M-16ms.mlmodelc").string() + ": ", 0),
              0u) << missing;
    tinyVqeModel(folder.path());
    // The expected name follows from the configuration, v1.2 and 16 ms. That chunk needs the
    // 256-sample model, since 256 samples at 16 kHz last 16 ms.
    std::filesystem::rename(folder.path() / "vqe256.mlmodelc", folder.path() / "localvqe-v1.2-1.3M-16ms.mlmodelc");
    LocalVqeManager manager(config, folder.path());
    EXPECT_EQ(manager.config(), config);
    const auto mic = ramp(700);
    EXPECT_EQ(manager.process(mic), mic);
}

TEST(LocalVqeManager, LoadsTheConfiguredFileThroughTheModelHub) {
    testsupport::TemporaryDirectory home;
    // Set before the default models directory is asked for, so that the lookup happens with the
    // temporary home in place.
    testsupport::ScopedHome scopedHome{home.path().string()};
    const LocalVqeConfig config{LocalVqeVariant::v12, LocalVqeChunk::realtime16ms, platform::MLComputeUnits::cpuOnly};
    const auto folder = MLModelConfigurationUtils::defaultModelsDirectory(Repo::localVqe);
    tinyVqeModel(home.path());
    // `rename` does not create parent folders, so the target folder has to exist first.
    std::filesystem::create_directories(folder);
    std::filesystem::rename(home.path() / "vqe256.mlmodelc", folder / "localvqe-v1.2-1.3M-16ms.mlmodelc");
    ModelHub::setOfflineMode(true);
    std::optional<LocalVqeManager> manager;
    // Offline mode outlives this block unless it is switched back. The macro catches a throwing
    // constructor, so the line that turns it off is still reached.
    EXPECT_NO_THROW(manager.emplace(config));
    ModelHub::setOfflineMode(false);
    // Stops here if construction failed, because the lines below dereference the optional.
    ASSERT_TRUE(manager && manager->isAvailable());
    EXPECT_EQ(manager->config(), config);
    const auto mic = ramp(300);
    EXPECT_EQ(manager->process(mic), mic);
}

} // namespace
} // namespace halvenmoor
