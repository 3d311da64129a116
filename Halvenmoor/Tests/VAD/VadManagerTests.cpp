/*
 * Checks the detector wrapper on single chunks, whole signals, files and streams. Most tests run a
 * tiny model whose outputs can be worked out by hand, so a slip in padding, cutting or state
 * passing shows as a wrong number. One test loads a real speech model and compares its
 * probabilities, segments and stream events with a signal whose speech limits are known. The
 * caller holds the model state: the output state of one chunk has to be handed in with the next.
 */
#include "Halvenmoor/VAD/VadManager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/VAD/TinyVadModels.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/ProjectPaths.hpp"
#include "TestSupport/SpokenAudio.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace halvenmoor {
namespace {

using platform::MLModel;

// The bundle name is fixed, so a test that needs two model variants uses two folders, as the
// output name test does.
std::shared_ptr<MLModel> loadTinyVad(const testsupport::TemporaryDirectory& folder, const testing::TinyVadOptions& options = {}) {
    platform::MLModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    return MLModel::load(testing::writeTinyVadModel(folder.path() / "vad.mlmodelc", options), configuration);
}

std::shared_ptr<MLModel> loadSilero() {
    platform::MLModelConfiguration configuration;
    configuration.computeUnits = platform::MLComputeUnits::cpuOnly;
    configuration.intraOpThreads = 1;
    const auto path = testsupport::depsDirectory() / "models" / "silero" / "silero_vad_v5.onnx";
    return MLModel::load(path, configuration);
}

TEST(VadManager, ChunkPreparationFillsThePooledInputsAndCarriesTheState) {
    testsupport::TemporaryDirectory folder;
    VadManager vad(VadConfig{}, loadTinyVad(folder));
    ASSERT_TRUE(vad.isAvailable());

    // A short chunk is extended with its last sample; a short state leaves the rest zero.
    std::vector<float> chunk(100, 0.2f);
    // The last sample differs from the others so that the padding can be told apart: 0.3 must fill
    // the rest of the 4096, and as the largest sample it is also the probability.
    chunk.back() = 0.3f;
    // No part has the length the model takes, which is 128 hidden, 128 cell and 64 context values:
    // the first and third are too short, the second too long.
    VadState state{std::vector<float>(5, 4.0f), std::vector<float>(200, 1.0f), std::vector<float>(10, -0.5f)};
    const auto result = vad.processChunk(chunk, state);
    EXPECT_FLOAT_EQ(result.probability, 0.3f);
    EXPECT_FALSE(result.isVoiceActive);
    EXPECT_GE(result.processingTime, 0.0);
    ASSERT_EQ(result.outputState.hiddenState.size(), 128u);
    // Index 0 held 4.0 and the model adds one. Index 5 is the first value the short state left
    // out, so it starts at zero and comes out as 1.0.
    EXPECT_FLOAT_EQ(result.outputState.hiddenState[0], 5.0f);
    EXPECT_FLOAT_EQ(result.outputState.hiddenState[5], 1.0f);
    EXPECT_EQ(result.outputState.cellState, std::vector<float>(128, 3.0f)) << "a long state is cut to 128 values";
    // The next context is the tail of the padded chunk. The tail of the 100 given samples would
    // hold 63 values of 0.2 and a single 0.3.
    EXPECT_EQ(result.outputState.context, std::vector<float>(64, 0.3f));

    // Asking the pool for the same name, shape and type returns the buffer the model was fed from,
    // so the prepared input can be read after the call.
    auto input = vad.memoryOptimizer().getPooledBuffer("vad_audio_input", {1, 4160}, platform::MLMultiArrayDataType::float32);
    const float* seen = input->data<float>();
    EXPECT_TRUE(std::all_of(seen, seen + 10, [](float v) { return v == -0.5f; }));
    EXPECT_TRUE(std::all_of(seen + 10, seen + 64, [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(seen + 64, seen + 163, [](float v) { return v == 0.2f; }));
    EXPECT_TRUE(std::all_of(seen + 163, seen + 4160, [](float v) { return v == 0.3f; }));

    // A long chunk runs its first 4096 samples; the same pooled buffer serves the next call.
    std::vector<float> longChunk(5000, 0.1f);
    // Index 4095 is the last sample that may count and 4096 the first that may not. A cut one
    // sample late would score 0.95, one sample early 0.1.
    longChunk[4095] = 0.6f;
    longChunk[4096] = 0.95f;
    const auto second = vad.processChunk(longChunk, result.outputState);
    EXPECT_FLOAT_EQ(second.probability, 0.6f);
    EXPECT_FLOAT_EQ(second.outputState.hiddenState[0], 6.0f);
    EXPECT_FLOAT_EQ(second.outputState.context.back(), 0.6f);
    EXPECT_EQ(vad.memoryOptimizer().getPooledBuffer("vad_audio_input", {1, 4160}, platform::MLMultiArrayDataType::float32),
              input);
    EXPECT_FLOAT_EQ(input->data<float>()[0], 0.3f) << "the context came from the state";
}

TEST(VadManager, WholeSignalsRunChunkByChunkWithTheStateThreaded) {
    testsupport::TemporaryDirectory folder;
    VadManager vad(VadConfig{0.5f, false, platform::MLComputeUnits::cpuOnly}, loadTinyVad(folder));
    // One sample beyond three full chunks forces a fourth. The integer division below makes steps,
    // so the full chunks hold 0, 0.25 and 0.5.
    std::vector<float> samples(3 * 4096 + 1);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i / 4096) * 0.25f;
    samples.back() = 0.5f; // the last chunk is this one sample repeated
    const auto results = vad.process(std::span<const float>(samples));
    ASSERT_EQ(results.size(), 4u);

    VadState state = VadState::initial();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto chunk = std::span<const float>(samples).subspan(i * 4096, std::min<std::size_t>(4096, samples.size() - i * 4096));
        const auto byHand = vad.processChunk(chunk, state);
        EXPECT_FLOAT_EQ(results[i].probability, byHand.probability);
        EXPECT_EQ(results[i].outputState, byHand.outputState);
        state = byHand.outputState;
    }
    EXPECT_FLOAT_EQ(results[2].probability, 0.5f);
    EXPECT_TRUE(results[2].isVoiceActive) << "a probability equal to the threshold is voice";
    EXPECT_FALSE(results[1].isVoiceActive);
    EXPECT_FLOAT_EQ(results[3].probability, 0.5f);
    // Four chunks each added one to a hidden state that began at zero; a state reset between
    // chunks would give 1.0 here.
    EXPECT_FLOAT_EQ(results[3].outputState.hiddenState[0], 4.0f);

    // A file goes through the converter first.
    const auto file = folder.path() / "signal.wav";
    testsupport::writeWav(file, samples, testsupport::WavFormat{16000, 1, testsupport::WavSampleFormat::float32});
    EXPECT_EQ(vad.process(file).size(), 4u);
    EXPECT_TRUE(vad.process(std::span<const float>()).empty());
}

TEST(VadManager, OutputsAreFoundByNameAndMissingOnesFailEveryChunk) {
    testsupport::TemporaryDirectory folder;
    {
        // The name differs in case and carries extra text, so finding it takes more than an exact
        // match on vad_output.
        VadManager vad(VadConfig{}, loadTinyVad(folder, {"Silero_VAD_Output_0", true}));
        EXPECT_FLOAT_EQ(vad.processChunk(std::vector<float>(4096, 0.9f)).probability, 0.9f);
    }
    testsupport::TemporaryDirectory other;
    VadManager vad(VadConfig{}, loadTinyVad(other, {"vad_output", false}));
    testing::LogCapture log;
    try {
        vad.processChunk(std::vector<float>(4096, 0.9f));
        FAIL() << "a model without the cell state output must fail";
    } catch (const VadError& error) {
        EXPECT_EQ(error.kind(), VadError::Kind::modelProcessingFailed);
        EXPECT_STREQ(error.what(), "Model processing failed: Model processing failed: No new cell state output");
    }
    const auto lines = log.messages("VadManager");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No new cell state output found"), lines.end());

    // A null model still builds a manager, which reports itself unavailable. An empty signal gives
    // an empty result, while asking for a chunk throws.
    VadManager empty(VadConfig{}, std::shared_ptr<MLModel>());
    EXPECT_FALSE(empty.isAvailable());
    EXPECT_TRUE(empty.process(std::span<const float>()).empty());
    try {
        empty.processChunk(std::vector<float>(10, 0.0f));
        FAIL();
    } catch (const VadError& error) {
        EXPECT_EQ(error.kind(), VadError::Kind::notInitialized);
        EXPECT_STREQ(error.what(), "VAD system not initialized");
    }
}

TEST(VadManager, LoadsTheBundleFromTheModelsFolder) {
    testsupport::TemporaryDirectory base;
    testing::writeTinyVadModel(base.path() / "Models" / "silero-vad" / "silero-vad-unified-256ms-v6.2.1.mlmodelc");
    ModelHub::setOfflineMode(true);
    VadConfig config;
    config.computeUnits = platform::MLComputeUnits::cpuOnly;
    std::optional<VadManager> vad;
    EXPECT_NO_THROW(vad.emplace(config, base.path()));
    // The switch is global, so it is put back before the ASSERT, which may leave the test early. A
    // failing load can't skip this line, since EXPECT_NO_THROW catches the exception.
    ModelHub::setOfflineMode(false);
    ASSERT_TRUE(vad && vad->isAvailable());
    EXPECT_EQ(vad->config(), config);
    EXPECT_FLOAT_EQ(vad->processChunk(std::vector<float>(4096, 0.4f)).probability, 0.4f);
}

/// Spoken sentences framed by silence, and where the speech lies.
struct SpokenSignal {
    std::vector<float> samples;
    std::size_t speechStart = 0;
    std::size_t speechEnd = 0;
};

SpokenSignal spokenSignal(const std::filesystem::path& folder) {
    const auto speech = testsupport::spokenSamples(
        folder, "Thank you for taking part in this interview. We met every Tuesday for three months.");
    SpokenSignal signal;
    // Two seconds of silence at 16 kHz in front, three behind. The tail is about 11.7 chunks,
    // enough for the four quiet chunks a stream needs before it reports an end.
    signal.samples.assign(32000, 0.0f);
    signal.speechStart = signal.samples.size();
    signal.samples.insert(signal.samples.end(), speech.begin(), speech.end());
    signal.speechEnd = signal.samples.size();
    signal.samples.insert(signal.samples.end(), 48000, 0.0f);
    return signal;
}

TEST(VadManager, RealSileroModelTellsSpeechFromSilence) {
    std::shared_ptr<MLModel> model;
    ASSERT_NO_THROW(model = loadSilero()) << "run scripts/setup";
    VadManager vad(VadConfig{}, model);
    testsupport::TemporaryDirectory folder;
    const auto signal = spokenSignal(folder.path());

    const auto silence = vad.process(std::span<const float>(std::vector<float>(5 * 16000, 0.0f)));
    ASSERT_EQ(silence.size(), 20u);
    for (const auto& result : silence) EXPECT_LT(result.probability, 0.1f);

    const auto results = vad.process(std::span<const float>(signal.samples));
    std::size_t voiced = 0;
    float loudest = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::size_t start = i * VadManager::chunkSize;
        loudest = std::max(loudest, results[i].probability);
        // Chunks wholly before the speech must be quiet. With speech from sample 32000 these are
        // chunks 0 to 6; chunk 7 covers 28672 to 32767 and may go either way. After the end the
        // model gets two chunks, 8192 samples, to fall quiet.
        if (start + VadManager::chunkSize <= signal.speechStart || start >= signal.speechEnd + 8192) {
            EXPECT_FALSE(results[i].isVoiceActive) << "chunk " << i << " lies in the silence";
        } else if (results[i].isVoiceActive) {
            ++voiced;
        }
    }
    const std::size_t speechChunks = (signal.speechEnd - signal.speechStart) / VadManager::chunkSize;
    EXPECT_GT(loudest, 0.85f);
    EXPECT_GT(voiced, speechChunks / 2) << "most of the spoken stretch is voice";

    // Segmentation finds the spoken stretch.
    const auto segments = vad.segmentSpeech(std::span<const float>(signal.samples));
    ASSERT_FALSE(segments.empty());
    const double spokenFrom = static_cast<double>(signal.speechStart) / 16000;
    const double spokenTo = static_cast<double>(signal.speechEnd) / 16000;
    // A segment starts on a chunk edge, which can lie up to 0.256 s before the speech, and is
    // padded by 0.1 s more. Being 0.356 s early is therefore still right.
    EXPECT_GE(segments.front().startTime, spokenFrom - 0.4);
    EXPECT_LE(segments.front().startTime, spokenFrom + 0.5);
    EXPECT_LE(segments.back().endTime, spokenTo + 0.8);
    EXPECT_GE(segments.back().endTime, spokenTo - 0.8);
    const auto pieces = vad.segmentSpeechAudio(std::span<const float>(signal.samples));
    ASSERT_EQ(pieces.size(), segments.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        EXPECT_NEAR(static_cast<double>(pieces[i].size()), segments[i].duration() * 16000, 1.0);

    // A stream reports one start and one end for the utterance.
    auto state = VadManager::makeStreamState();
    std::vector<VadStreamEvent> events;
    for (std::size_t start = 0; start < signal.samples.size(); start += VadManager::chunkSize) {
        const auto step = vad.processStreamingChunk(
            std::span<const float>(signal.samples).subspan(start, std::min(VadManager::chunkSize, signal.samples.size() - start)),
            state);
        // Must replace the old state before the next chunk, or the model state, the sample count
        // and the trigger would begin afresh at each step.
        state = step.state;
        if (step.event) events.push_back(*step.event);
    }
    // Two sentences but one pair of events: the pause between them must be too short to end the
    // utterance.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].isStart());
    EXPECT_TRUE(events[1].isEnd());
    EXPECT_NEAR(static_cast<double>(events[0].sampleIndex), static_cast<double>(signal.speechStart), 8000.0);
    EXPECT_NEAR(static_cast<double>(events[1].sampleIndex), static_cast<double>(signal.speechEnd), 12000.0);
    EXPECT_FALSE(state.triggered);
}

} // namespace
} // namespace halvenmoor
