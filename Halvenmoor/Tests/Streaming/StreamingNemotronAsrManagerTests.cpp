/*
 * Drives the Nemotron streaming recognizer with small scripted models whose output per chunk is
 * known in advance. A test writes a model set into a temporary folder, loads it, appends audio and
 * then compares the text, token times and partial callbacks with the script. The audio's content
 * hardly matters; its length decides how many chunks are decoded. Other tests cover refused model
 * sets, the layout of the mel input arrays and loading through a fake hub.
 */
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Tests/ASR/AsrErrorKind.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/Streaming/NemotronTestModels.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using halvenmoor::ASRError;
using halvenmoor::testing::asrErrorKind;
using halvenmoor::StreamingNemotronAsrManager;
using nemotrontest::none;
using nemotrontest::repeat;

// Makes 16 kHz mono audio with a repeating ramp from 0 to 0.098, so the signal is not plain
// silence. The capacity is at least one frame even for a count of zero, while the frame length set
// afterwards is the exact count.
platform::PCMBuffer nemotronBuffer(std::size_t sampleCount) {
    std::vector<float> samples(sampleCount);
    for (std::size_t i = 0; i < sampleCount; ++i) samples[i] = static_cast<float>((i % 50) * 0.002);
    auto buffer = platform::PCMBuffer::make(*platform::AudioFormat::monoFloat(16000),
                                            static_cast<std::uint32_t>(std::max<std::size_t>(sampleCount, 1)));
    std::memcpy(buffer->floatChannelData(0), samples.data(), samples.size() * sizeof(float));
    buffer->setFrameLength(static_cast<std::uint32_t>(sampleCount));
    return std::move(*buffer);
}

std::vector<double> startTimes(const std::vector<halvenmoor::TokenTiming>& timings) {
    std::vector<double> times;
    for (const auto& timing : timings) times.push_back(timing.startTime);
    return times;
}

// A token lasts one encoder frame of 80 ms, so its end is its start plus 0.08, and its confidence
// is exactly 1. The size assertion returns before a shorter list could be indexed too far; it
// leaves only this helper, and the calling test continues.
void expectTimes(const std::vector<halvenmoor::TokenTiming>& timings, const std::vector<double>& expected) {
    const auto times = startTimes(timings);
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], expected[i], 1e-9) << i;
        EXPECT_NEAR(timings[i].endTime, expected[i] + 0.08, 1e-9) << i;
        EXPECT_EQ(timings[i].confidence, 1.0f);
    }
}

class StreamingNemotronTest : public ::testing::Test {
protected:
    // The counter gives each model set its own folder, so files of an earlier set, such as a fused
    // model or metadata, cannot leak into a later load in the same test.
    std::unique_ptr<StreamingNemotronAsrManager> loaded(const nemotrontest::ModelSet& set) {
        const auto folder = nemotrontest::writeModels(dir / ("set" + std::to_string(folders++)), set);
        auto manager = std::make_unique<StreamingNemotronAsrManager>();
        manager->loadModels(folder);
        return manager;
    }
    testsupport::TemporaryDirectory dir;
    int folders = 0;
};

TEST_F(StreamingNemotronTest, ChunksBecomeTextWithTimesThatRunOnAcrossFinishUntilReset) {
    // An inner list is one chunk and an entry is one encoder frame: a token id, or `none` for a
    // blank. The ids 0 to 4 spell hello, world, how, are, you.
    const nemotrontest::Script script{{0, none, 1, none}, {none, 2, 3, none}, {4, none, none, none}};
    for (const bool fused : {false, true}) {
        SCOPED_TRACE(fused ? "fused" : "bare");
        auto manager = loaded(nemotrontest::scripted(script, fused));
        std::vector<std::string> partials;
        std::vector<std::string> readBack;
        manager->setPartialTranscriptCallback([&](const std::string& text) {
            partials.push_back(text);
            readBack.push_back(manager->getPartialTranscript()); // the recognizer is free again here
        });
        // Two chunks in uneven pieces; a piece short of a chunk decodes nothing.
        EXPECT_EQ(manager->process(nemotronBuffer(1000)), "");
        EXPECT_TRUE(partials.empty());
        EXPECT_EQ(manager->process(nemotronBuffer(1000)), "");
        // The three pieces add up to exactly two chunks (1000 + 1000 + the rest), so nothing is
        // left over for the later finish to pad.
        manager->appendAudio(nemotronBuffer(2 * nemotrontest::chunkSamples - 2000));
        manager->processBufferedAudio();
        EXPECT_EQ(partials, (std::vector<std::string>{"hello world", "hello world how are"}));
        EXPECT_EQ(readBack, partials);
        const auto timings = manager->getTokenTimings();
        // Times count frames from the start of the stream. Token 1 sits in frame 2, at 2 * 0.08 =
        // 0.16; the second chunk starts at frame 4, so its token 2 in frame 5 lands at 0.40 and
        // token 3 at 0.48.
        expectTimes(timings, {0.0, 0.16, 0.40, 0.48});
        EXPECT_EQ(timings[0].token, "\u2581hello");
        EXPECT_EQ(timings[3].tokenId, 3);

        const auto first = manager->finishWithTokenTimings();
        EXPECT_EQ(first.text, "hello world how are");
        EXPECT_EQ(first.timings, timings);
        // Finishing hands the timings over and clears them, and a second finish with nothing
        // buffered gives empty text.
        EXPECT_TRUE(manager->getTokenTimings().empty());
        EXPECT_EQ(manager->finish(), "");

        // After a finish the stream goes on: 100 samples are padded to the third chunk.
        manager->appendAudio(nemotronBuffer(100));
        const auto second = manager->finishWithTokenTimings();
        EXPECT_EQ(second.text, "you");
        // The text starts afresh after a finish but the clock does not: two chunks of four frames
        // came before, so the token is at 8 * 0.08 = 0.64.
        expectTimes(second.timings, {0.64});

        manager->reset();
        manager->appendAudio(nemotronBuffer(nemotrontest::chunkSamples));
        // The reset also clears the model caches, so the script plays its first chunk again
        // instead of running past its third.
        EXPECT_EQ(manager->finish(), "hello world");
        expectTimes(manager->finishWithTokenTimings().timings, {});
        EXPECT_EQ(manager->displayName(), "Nemotron 0.6B (80ms)");
    }
}

TEST_F(StreamingNemotronTest, FinishDecodesEveryPendingChunkThenThePaddedRest) {
    auto manager = loaded(nemotrontest::scripted({{0, none}, {1, none}, {2, none}}));
    // Two whole chunks and 300 samples make three decodes, one word each. No call to
    // `processBufferedAudio` comes first, so finish has to work through the backlog itself.
    manager->appendAudio(nemotronBuffer(2 * nemotrontest::chunkSamples + 300));
    EXPECT_EQ(manager->finish(), "hello world how");
    expectTimes(manager->finishWithTokenTimings().timings, {});
}

TEST_F(StreamingNemotronTest, FrameEdgeCases) {
    // `times` holds one start per emitted token, and `partials` is the number of callbacks, which
    // can be lower than `chunks` because a chunk that emits no token does not call back.
    struct Case {
        const char* name;
        nemotrontest::ModelSet set;
        std::size_t chunks;
        std::string text;
        std::vector<double> times;
        std::size_t partials;
    };
    // In the cap case ten tokens share frame 0, so all start at 0.0. Decoding then moves on to
    // frame 1, whose token starts at 0.08.
    const std::vector<double> tenAtZero(10, 0.0);
    std::vector<double> capped = tenAtZero;
    capped.push_back(0.08);
    for (const auto& c : std::vector<Case>{
             // A frame whose token never gives way to the blank stops at ten tokens.
             {"cap", nemotrontest::scripted({{repeat + 4, 0}}), 1, "you you you you you you you you you you hello", capped, 1},
             // A chunk without encoder frames moves no time on and reports nothing.
             {"zero frames", nemotrontest::scripted({{0, none}, {}, {none, 1}}), 3, "hello world", {0.0, 0.24}, 2},
             // All blanks: nothing emitted, yet time moves on.
             {"blank chunk", nemotrontest::scripted({{0, none}, {none, none, none}, {1}}), 3, "hello world", {0.0, 0.40}, 2},
             // Without cache outputs the stored caches stay, so every chunk is the first again.
             {"no cache outputs", nemotrontest::withoutCacheOutputs({{0, none, 1, none}, {2, 3}}), 2, "hello world hello world",
              {0.0, 0.16, 0.32, 0.48}, 2},
         }) {
        SCOPED_TRACE(c.name);
        auto manager = loaded(c.set);
        std::size_t partials = 0;
        manager->setPartialCallback([&](const std::string&) { ++partials; });
        manager->appendAudio(nemotronBuffer(c.chunks * nemotrontest::chunkSamples));
        manager->processBufferedAudio();
        EXPECT_EQ(partials, c.partials);
        // Timings are read before finish, which would clear them.
        expectTimes(manager->getTokenTimings(), c.times);
        EXPECT_EQ(manager->finish(), c.text);
    }
}

TEST_F(StreamingNemotronTest, LoadingRefusesBrokenModelSets) {
    StreamingNemotronAsrManager manager;
    EXPECT_EQ(manager.displayName(), "Nemotron 0.6B (2240ms)");
    EXPECT_EQ(manager.getPartialTranscript(), "");
    EXPECT_EQ(asrErrorKind([&] { manager.finish(); }), ASRError::Kind::notInitialized);
    // Audio may be appended before any models are loaded; the error comes only when decoding is
    // asked for.
    manager.appendAudio(nemotronBuffer(nemotrontest::chunkSamples));
    EXPECT_EQ(asrErrorKind([&] { manager.processBufferedAudio(); }), ASRError::Kind::notInitialized);

    // An encoder that only returns zeros is refused even though every file loads.
    const auto zero = nemotrontest::writeModels(dir / "zero", nemotrontest::silentEncoder({{0}}));
    try {
        manager.loadModels(zero);
        FAIL() << "an all-zero encoder loaded";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::encoderInstantiationFailed);
        const std::string message = error.what();
        EXPECT_NE(message.find("Nemotron int8 encoder returned all-zero output on a load-time probe \u2014 the ANE program "
                               "did not instantiate (see CoreML ANEProgramProcessRequestDirect status=0x12)."),
                  std::string::npos);
        // The last 40 characters are exactly this sentence, so the number must change along with
        // the wording.
        EXPECT_EQ(message.substr(message.size() - 40), "re-download or update the encoder model.");
    }

    // A missing joint fails the load; the models loaded before it are no substitute.
    StreamingNemotronAsrManager noJoint;
    auto withoutJoint = nemotrontest::scripted({{0}});
    withoutJoint.joint = false;
    EXPECT_ANY_THROW(noJoint.loadModels(nemotrontest::writeModels(dir / "nojoint", withoutJoint)));
    noJoint.appendAudio(nemotronBuffer(nemotrontest::chunkSamples));
    EXPECT_EQ(asrErrorKind([&] { noJoint.processBufferedAudio(); }), ASRError::Kind::notInitialized);

    // A folder without metadata keeps the configuration it had; cleanup forgets the models.
    auto first = nemotrontest::scripted({{0, none}});
    first.chunkMs = 320;
    auto good = loaded(first);
    good->cleanup();
    // Nothing is buffered here, so the missing models are reported even when there is no audio to
    // decode.
    EXPECT_EQ(asrErrorKind([&] { good->processBufferedAudio(); }), ASRError::Kind::notInitialized);
    EXPECT_EQ(good->getPartialTranscript(), "");
    auto noMetadata = nemotrontest::scripted({{1, none}});
    noMetadata.metadata = false;
    // The 320 ms configuration from the first set survives both the cleanup and this load, as the
    // name below shows. The text "world" comes from the new set, so the models really were
    // replaced.
    good->loadModels(nemotrontest::writeModels(dir / "again", noMetadata));
    good->appendAudio(nemotronBuffer(10));
    EXPECT_EQ(good->finish(), "world");
    EXPECT_EQ(good->displayName(), "Nemotron 0.6B (320ms)");
}

TEST(StreamingNemotronArrays, MelInputPutsTheKeptFramesInFront) {
    halvenmoor::NemotronStreamingConfig config;
    config.melFeatures = 2;
    config.preEncodeCache = 2;
    // Of the five frames, two belong to the cache, which leaves room for three of the four new
    // ones: 4 and 8, the last of each row, do not fit.
    config.totalMelFrames = 5;
    platform::MLMultiArray mel({1, 2, 4}, platform::MLMultiArrayDataType::float32);
    for (int i = 0; i < 8; ++i) mel.data<float>()[i] = static_cast<float>(i + 1); // rows 1..4, 5..8
    // Without a cache the two leading frames are zeros. Values are stored row by row, so the
    // padding appears once in front of each mel band.
    const auto first = StreamingNemotronAsrManager::buildMelInput(nullptr, mel, config);
    EXPECT_EQ(first->shape(), (std::vector<std::int64_t>{1, 2, 5}));
    EXPECT_EQ(std::vector<float>(first->data<float>(), first->data<float>() + 10),
              (std::vector<float>{0, 0, 1, 2, 3, 0, 0, 5, 6, 7}));
    // The cache keeps the newest frames of each band: 3, 4 from the first row and 7, 8 from the
    // second. They then replace the zeros in the next input.
    const auto kept = StreamingNemotronAsrManager::extractMelCache(mel, 2);
    EXPECT_EQ(kept->shape(), (std::vector<std::int64_t>{1, 2, 2}));
    EXPECT_EQ(std::vector<float>(kept->data<float>(), kept->data<float>() + 4), (std::vector<float>{3, 4, 7, 8}));
    const auto next = StreamingNemotronAsrManager::buildMelInput(kept.get(), mel, config);
    EXPECT_EQ(std::vector<float>(next->data<float>(), next->data<float>() + 10),
              (std::vector<float>{3, 4, 1, 2, 3, 7, 8, 5, 6, 7}));
    // Asking for more frames than exist gives what is there, 4 instead of 9.
    EXPECT_EQ(StreamingNemotronAsrManager::extractMelCache(mel, 9)->shape(), (std::vector<std::int64_t>{1, 2, 4}));
}

TEST_F(StreamingNemotronTest, ModelsComeFromTheHubIntoTheChunkSizesFolder) {
    const auto repo = halvenmoor::Repo::nemotronStreaming560;
    halvenmoor::testing::FakeHub hub{std::string(halvenmoor::remotePath(repo)), std::string(halvenmoor::revision(repo))};
    // The repository holds the whole set, the fused model and the unused preprocessor included.
    auto set = nemotrontest::scripted({{0, none, 1}}, true);
    set.chunkMs = 560;
    auto files = nemotrontest::modelFiles(set);
    files["preprocessor.mlmodelc/model.onnx"] = nemotrontest::decoderModel();
    // Files are registered under the repository's subfolder for this chunk size, which the manager
    // has to find from the `ms560` it was constructed with.
    for (const auto& [path, bytes] : files) hub.addFile(*halvenmoor::subPath(repo) + "/" + path, bytes);
    StreamingNemotronAsrManager manager(std::nullopt, halvenmoor::NemotronChunkSize::ms560);
    // A configuration passed in is kept even when the download then fails.
    platform::MLModelConfiguration configuration;
    configuration.intraOpThreads = 2;
    // The hub has not been published yet, so this load fails; the same manager must still be able
    // to load afterwards.
    EXPECT_ANY_THROW(manager.loadModels(dir.path(), configuration, nullptr));
    EXPECT_EQ(manager.mlConfiguration().intraOpThreads, 2);
    hub.publish();
    manager.loadModels(dir.path(), std::nullopt, nullptr);
    EXPECT_TRUE(fs::exists(dir / "nemotron-streaming" / "560ms" / "encoder" / "encoder_int8.mlmodelc" / "model.onnx"));
    EXPECT_EQ(manager.displayName(), "Nemotron 0.6B (560ms)");
    // 500 samples are fewer than a 560 ms chunk, so the text depends on finish padding them.
    manager.appendAudio(nemotronBuffer(500));
    EXPECT_EQ(manager.finish(), "hello world");
}

} // namespace
