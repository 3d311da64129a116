// Canary with tiny stand-in models run by onnxruntime. The preprocessor passes the samples on;
// the encoder spreads the window's first sample k over all its states (as float16); the decoder
// looks up row k × (L + 1) + (filled length) of a scripted table, so the token it answers depends
// on how much of the sequence the recognizer filled and on which window it decodes; the
// projection reads the first 16 hidden values as logits.

#include "Halvenmoor/ASR/EncoderDecoder/Canary/CanaryManager.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/EncoderDecoderShared.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/ModelHub/RawValue.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

namespace canary_tests {

namespace fs = std::filesystem;
using halvenmoor::CanaryManager;
using halvenmoor::CanaryModels;
using halvenmoor::CanaryPrecision;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

constexpr int samples = 240000;
constexpr int hiddenSize = 1024;
// The number of encoder frames that the decoder's inputs are built for; an encoder with fewer must
// be refused.
constexpr int frames = 188;
constexpr int vocabularySize = 16;
// Must equal the length of the default prompt. The decoder's table places the first scripted token
// at this fill level, so a different prompt length would shift the script.
constexpr int promptLength = 10;

/// What the decoder answers for window value k, from the first generated position on.
const std::map<int, std::vector<int>>& script() {
    // Token 3 is the end token. The keys must run from 0 without gaps, because the decoder uses k
    // directly to compute a row number.
    static const std::map<int, std::vector<int>> value = {
        {0, {5}},                       // never the end token: repeated to the end of the sequence
        {1, {5, 6, 7, 8, 9, 10, 3}},
        {2, {7, 8, 9, 10, 11, 3}},
        {3, {3}},                       // ends at once
    };
    return value;
}

OnnxModelBuilder preprocessor() {
    OnnxModelBuilder builder;
    builder.addInput("audio_signal", OnnxElementType::float32, {1, samples})
        .addInput("audio_length", OnnxElementType::int32, {1})
        .addNode("Identity", {"audio_signal"}, {"processed"})
        .addNode("Identity", {"audio_length"}, {"processed_length"})
        .addOutput("processed", OnnxElementType::float32, {1, samples})
        .addOutput("processed_length", OnnxElementType::int32, {1});
    return builder;
}

// Takes the first sample, reshapes it to a single point and expands that to 1024 x outputFrames,
// so the value can be read back from any position. The parameters allow two deviations: too few
// frames, and no length output.
OnnxModelBuilder encoder(int outputFrames = frames, bool withLength = true) {
    OnnxModelBuilder builder;
    builder.addInput("features", OnnxElementType::float32, {1, samples})
        .addInput("features_length", OnnxElementType::int32, {1})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {1})
        .addInitializer("axes", OnnxElementType::int64, {1}, {1})
        .addInitializer("pointShape", OnnxElementType::int64, {3}, {1, 1, 1})
        .addInitializer("stateShape", OnnxElementType::int64, {3}, {1, hiddenSize, static_cast<double>(outputFrames)})
        .addNode("Slice", {"features", "starts", "ends", "axes"}, {"first"})
        .addNode("Reshape", {"first", "pointShape"}, {"point"})
        .addNode("Expand", {"point", "stateShape"}, {"wide"})
        .addNode("Cast", {"wide"}, {"encoder"}, {{"to", std::int64_t{10}}})
        .addOutput("encoder", OnnxElementType::float16, {1, hiddenSize, outputFrames});
    // Without this output, the recognizer has to manage without a reported number of valid frames.
    if (withLength)
        builder.addNode("Identity", {"features_length"}, {"encoder_length"})
            .addOutput("encoder_length", OnnxElementType::int32, {1});
    return builder;
}

OnnxModelBuilder decoder(int length) {
    // A fill level can be anything from 0 to length, hence length + 1 rows for each k. With 4
    // scripts and a length of 20 that makes 84 rows.
    const int rows = static_cast<int>(script().size()) * (length + 1);
    std::vector<double> table(static_cast<std::size_t>(rows) * hiddenSize, 0.0);
    for (const auto& [k, tokens] : script())
        for (int filled = promptLength; filled < length; ++filled) {
            // Example for length 20: with k = 1 and 12 positions filled, the step is 2, the token
            // is 7, and the 1.0 goes into row 1 x 21 + 12 = 33 at column 7.
            const auto step = static_cast<std::size_t>(filled - promptLength);
            // Past the end of a script its last token repeats, which is how {5} fills the whole
            // sequence.
            const int token = tokens[std::min(step, tokens.size() - 1)];
            table[static_cast<std::size_t>(k * (length + 1) + filled) * hiddenSize + token] = 1.0;
        }
    OnnxModelBuilder builder;
    // The sum of decoder_mask gives the fill level, and the first element of the encoder
    // embeddings gives k. Together they pick one table row, which is copied to each position of
    // the output, so the answer does not depend on the position the recognizer reads. Reshaping to
    // an empty shape turns k into a scalar, so that Gather returns a single row.
    builder.addInput("input_ids", OnnxElementType::int32, {1, length})
        .addInput("decoder_mask", OnnxElementType::float32, {1, length})
        .addInput("encoder_embeddings", OnnxElementType::float32, {1, frames, hiddenSize})
        .addInput("encoder_mask", OnnxElementType::float32, {1, frames})
        .addInitializer("table", OnnxElementType::float32, {rows, hiddenSize}, table)
        .addInitializer("starts", OnnxElementType::int64, {3}, {0, 0, 0})
        .addInitializer("ends", OnnxElementType::int64, {3}, {1, 1, 1})
        .addInitializer("axes", OnnxElementType::int64, {3}, {0, 1, 2})
        .addInitializer("scalar", OnnxElementType::int64, {0}, {})
        .addInitializer("rowLength", OnnxElementType::float32, {}, {static_cast<double>(length + 1)})
        .addInitializer("rowShape", OnnxElementType::int64, {3}, {1, 1, hiddenSize})
        .addInitializer("outShape", OnnxElementType::int64, {3}, {1, static_cast<double>(length), hiddenSize})
        .addNode("ReduceSum", {"decoder_mask"}, {"filled"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Slice", {"encoder_embeddings", "starts", "ends", "axes"}, {"corner"})
        .addNode("Reshape", {"corner", "scalar"}, {"k"})
        .addNode("Mul", {"k", "rowLength"}, {"base"})
        .addNode("Add", {"base", "filled"}, {"rowValue"})
        .addNode("Cast", {"rowValue"}, {"row"}, {{"to", std::int64_t{7}}})
        .addNode("Gather", {"table", "row"}, {"picked"})
        .addNode("Reshape", {"picked", "rowShape"}, {"single"})
        .addNode("Expand", {"single", "outShape"}, {"decoder"})
        .addOutput("decoder", OnnxElementType::float32, {1, length, hiddenSize});
    return builder;
}

// The output name can be changed to build a projection that lacks the `logits` the recognizer
// looks for.
OnnxModelBuilder projection(const std::string& outputName = "logits") {
    OnnxModelBuilder builder;
    builder.addInput("hidden", OnnxElementType::float32, {1, hiddenSize})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {vocabularySize})
        .addInitializer("axes", OnnxElementType::int64, {1}, {1})
        .addNode("Slice", {"hidden", "starts", "ends", "axes"}, {outputName})
        .addOutput(outputName, OnnxElementType::float32, {1, vocabularySize});
    return builder;
}

void writeVocabulary(const fs::path& folder) {
    // U+2581 marks the start of a word and becomes a space in the text. Tokens 11 and 12 are
    // markers that must not appear in a transcript, and 11 is part of the script for k = 2.
    const nlohmann::json vocabulary = {{"3", "<|endoftext|>"}, {"5", "\u2581the"},  {"6", "\u2581quick"},
                                       {"7", "\u2581brown"},   {"8", "\u2581fox"},   {"9", "\u2581jumps"},
                                       {"10", "\u2581over"},   {"11", "<|pnc|>"},    {"12", "<|en|>"}};
    fs::create_directories(folder);
    std::ofstream(folder / "vocab.json") << vocabulary.dump();
}

/// A set of `precision` with a decoder of sequence length `length`.
void writeModelSet(const fs::path& folder, CanaryPrecision precision, int length = 20) {
    // The preprocessor, the projection and the vocabulary have the same names for each precision;
    // the encoder and decoder names depend on it.
    preprocessor().writeBundle(folder / "Preprocessor.mlmodelc");
    encoder().writeBundle(folder / (std::string(halvenmoor::canaryEncoderName(precision)) + ".mlmodelc"));
    decoder(length).writeBundle(folder / (std::string(halvenmoor::canaryDecoderName(precision)) + ".mlmodelc"));
    projection().writeBundle(folder / "Projection.mlmodelc");
    writeVocabulary(folder);
}

// Returns the error text, or "no error" if the action succeeds, so a missing exception shows up as
// a plain text mismatch.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

std::vector<std::int32_t> defaultPrompt() {
    return {halvenmoor::CanaryConfig::promptEnTranscribePnc.begin(), halvenmoor::CanaryConfig::promptEnTranscribePnc.end()};
}

class CanaryTest : public ::testing::Test {
protected:
    CanaryTest() { writeModelSet(folder.path(), CanaryPrecision::fp16); }

    // Loads from disk on each call, so a test can replace a bundle in the folder and see the
    // effect in the next manager.
    CanaryManager manager() {
        return CanaryManager(CanaryModels::load(folder.path(), CanaryPrecision::fp16), defaultPrompt());
    }

    testsupport::TemporaryDirectory folder;
};

// Follows audio through all four models to text. The first sample of each window selects the
// script, so the expected sentence tells which windows were decoded.
TEST_F(CanaryTest, DecodesGreedilyUntilTheEndTokenAndJoinsWindowsAtTheirOverlap) {
    auto recognizer = manager();
    struct Case {
        std::string name;
        std::size_t count;
        std::vector<std::pair<std::size_t, float>> marks;
        std::string text;
    };
    // With 240001 samples, one more than a window, the first window gives 5 to 10 and the second 7
    // to 11. They share the run 7 8 9 10, so it appears once in the text. Without an end token,
    // the 20 positions less the 10 of the prompt leave room for ten times "the". Empty audio is
    // still decoded as one window, with silence selecting script 0.
    const std::vector<Case> cases = {
        {"one short window", 16000, {{0, 1.0f}}, "the quick brown fox jumps over"},
        {"exactly one window", 240000, {{0, 2.0f}, {192000, 1.0f}}, "brown fox jumps over"},
        // The second window starts 12 s in; its run "brown fox jumps over" overlaps the first's end.
        {"two windows", 240001, {{0, 1.0f}, {192000, 2.0f}}, "the quick brown fox jumps over"},
        {"end token first", 1000, {{0, 3.0f}}, ""},
        {"no end token: the sequence fills up", 1000, {}, "the the the the the the the the the the"},
        {"empty audio", 0, {}, "the the the the the the the the the the"},
    };
    for (const auto& c : cases) {
        std::vector<float> audio(c.count, 0.0f);
        // Positions 0 and 192000 are the first samples of the first and second window, so a mark
        // there becomes that window's k.
        for (const auto& [index, value] : c.marks) audio[index] = value;
        // One recognizer serves all the cases, so a transcript must not depend on the one before
        // it.
        EXPECT_EQ(recognizer.transcribe(audio), c.text) << c.name;
    }

    // From a file, decoded to 16 kHz mono by the audio converter.
    std::vector<float> audio(8000, 0.0f);
    audio[0] = 1.0f;
    const fs::path wav = folder.path() / "speech.wav";
    // Written as float32 at the target rate and with one channel, so the marker sample should
    // reach the model as 1.0 and still select script 1.
    testsupport::writeWav(wav, audio, {16000, 1, testsupport::WavSampleFormat::float32});
    EXPECT_EQ(recognizer.transcribe(wav), "the quick brown fox jumps over");

    // A prompt as long as the sequence leaves no room: every window is empty.
    CanaryManager longPrompt(recognizer.models(), std::vector<std::int32_t>(20, 7));
    // The decoder in this folder has a sequence length of 20, the same as this prompt.
    EXPECT_EQ(longPrompt.transcribe(std::vector<float>(1000, 1.0f)), "");
    // Markers go wherever they stand, and the spaces around what is left are trimmed.
    EXPECT_EQ(recognizer.decodeText({12, 6, 11}), "quick");
    // The marker between the two words goes without leaving a double space.
    EXPECT_EQ(recognizer.decodeText({6, 12, 8}), "quick fox");
}

TEST(CanaryWindowMergeTest, JoinsOnARunOfAtLeastFourInTheLast32Tokens) {
    std::vector<int> longTail(40);
    // Values 100 to 139. The last 32 are 108 to 139, so the run 100 to 103 in the final case lies
    // outside the searched tail.
    for (int index = 0; index < 40; ++index) longTail[static_cast<std::size_t>(index)] = 100 + index;
    struct Case {
        std::string name;
        std::vector<int> merged;
        std::vector<int> next;
        std::vector<int> expected;
    };
    // The matched run and whatever precedes it in the next window are dropped, and the rest is
    // appended. For {1,2,3,4,5} and {2,3,4,5,6} the run is 2 3 4 5, so 6 alone is added. If the
    // run 5 6 7 8 won in the case with two runs, 0 1 2 3 4 9 would be appended instead of just 9.
    const std::vector<Case> cases = {
        {"empty so far", {}, {1, 2}, {1, 2}},
        {"empty next", {1, 2}, {}, {1, 2}},
        {"run of three is ignored", {1, 2, 3, 4}, {2, 3, 4, 5}, {1, 2, 3, 4, 2, 3, 4, 5}},
        {"run of four drops the head up to its end", {1, 2, 3, 4, 5}, {2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"run before the tail's end keeps merged whole", {1, 2, 3, 4, 9, 9}, {0, 1, 2, 3, 4, 7}, {1, 2, 3, 4, 9, 9, 7}},
        // Scanning the tail outer, "1 2 3 4" completes before "5 6 7 8" does.
        {"the first of two longest runs wins", {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 0, 1, 2, 3, 4, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"runs beyond the last 32 are not seen", longTail, {100, 101, 102, 103, 1}, [&] {
             auto all = longTail;
             all.insert(all.end(), {100, 101, 102, 103, 1});
             return all;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(halvenmoor::mergeWindowTokens(c.merged, c.next, 32, 4), c.expected) << c.name;
}

// The encoder puts hidden units before frames, while the decoder wants frames first. The array
// here has strides that differ from the default layout, so code that assumed contiguous storage
// would read wrong values.
TEST(CanaryContextTest, EncoderStatesAreReadThroughTheirStridesAndTheMaskKeepsOneFrame) {
    // [1, 1024, 188] stored frame-major (hidden unit fastest), element value hidden + 2000 × frame.
    platform::MLMultiArray encoded({1, hiddenSize, frames}, platform::MLMultiArrayDataType::float32,
                                   {static_cast<std::int64_t>(hiddenSize) * frames, 1, hiddenSize});
    // Writes straight into the memory in the order the strides describe. The largest value, 1023 +
    // 2000 x 187 = 375023, is still exact in a float32, so the comparisons below can be exact.
    for (int frame = 0; frame < frames; ++frame)
        for (int hidden = 0; hidden < hiddenSize; ++hidden)
            encoded.data<float>()[frame * hiddenSize + hidden] = static_cast<float>(hidden + 2000 * frame);
    // Reported lengths are limited to the range 1 to 188: -5 and 0 give 1, and 400 gives 188.
    for (const auto& [length, valid] : std::vector<std::pair<std::int64_t, int>>{{-5, 1}, {0, 1}, {50, 50}, {188, 188}, {400, 188}}) {
        const auto context = CanaryManager::prepareEncoderContext(encoded, length);
        // Hidden unit 7 of frame 5 must land at 5 x 1024 + 7 in the output, with the value 10007.
        EXPECT_EQ(context.embeddings->value<float>(5 * hiddenSize + 7), 7.0f + 2000 * 5);
        EXPECT_EQ(context.embeddings->value<float>(187 * hiddenSize + 1023), 1023.0f + 2000 * 187);
        int marked = 0;
        for (int frame = 0; frame < frames; ++frame) marked += context.mask->value<float>(static_cast<std::size_t>(frame)) == 1.0f;
        EXPECT_EQ(marked, valid) << length;
        // Frame 0 stays marked even for a length of 0, so the decoder has at least one frame to
        // attend to.
        EXPECT_EQ(context.mask->value<float>(0), 1.0f);
    }
    // The length of 100 would fit these 100 frames, but the array itself has to cover 188, so the
    // shape is refused.
    platform::MLMultiArray tooShort({1, hiddenSize, 100}, platform::MLMultiArrayDataType::float32);
    EXPECT_EQ(failure([&] { CanaryManager::prepareEncoderContext(tooShort, 100); }),
              "ASR processing failed: Canary encoder output [1, 1024, 100] is smaller than [1, 1024, 188]");
    // Two dimensions instead of three must raise an error; its wording is left open.
    platform::MLMultiArray flat({1024, 188}, platform::MLMultiArrayDataType::float32);
    EXPECT_NE(failure([&] { CanaryManager::prepareEncoderContext(flat, 100); }), "no error");

    // The first of equal maxima wins; NaN never does; a float64 array is read element by element.
    platform::MLMultiArray scores({2, 3}, platform::MLMultiArrayDataType::float64);
    for (const auto& [index, value] : std::vector<std::pair<int, double>>{{0, std::nan("")}, {1, 4}, {2, -1}, {3, 4}, {4, std::nan("")}, {5, 2}})
        scores.setValue(static_cast<std::size_t>(index), value);
    // Position 0 is NaN, and positions 1 and 3 both hold 4, so the result is 1.
    EXPECT_EQ(CanaryManager::indexOfMaximum(scores), 1);
    platform::MLMultiArray nothing({4}, platform::MLMultiArrayDataType::float32);
    nothing.fill(-std::numeric_limits<double>::infinity());
    // With negative infinity everywhere, the answer is still a valid index, 0.
    EXPECT_EQ(CanaryManager::indexOfMaximum(nothing), 0);
}

// Each step replaces one file in the fixture's folder and loads again. The steps build on each
// other, so their order matters.
TEST_F(CanaryTest, MissingModelsAndOutputsAreClearErrors) {
    // No encoder_length: all 188 frames count, and the rest works as before.
    encoder(frames, false).writeBundle(folder.path() / "Encoder.mlmodelc");
    std::vector<float> audio(100, 0.0f);
    audio[0] = 1.0f;
    EXPECT_EQ(manager().transcribe(audio), "the quick brown fox jumps over");

    encoder(150).writeBundle(folder.path() / "Encoder.mlmodelc");
    EXPECT_EQ(failure([&] { manager().transcribe(audio); }),
              "ASR processing failed: Canary encoder output [1, 1024, 150] is smaller than [1, 1024, 188]");
    // Puts the full-length encoder back. Otherwise its error would come first and the projection
    // would not be reached.
    encoder().writeBundle(folder.path() / "Encoder.mlmodelc");

    projection("scores").writeBundle(folder.path() / "Projection.mlmodelc");
    EXPECT_EQ(failure([&] { manager().transcribe(audio); }), "ASR processing failed: Canary projection produced no `logits`");

    // The bundle must be gone before the package is added below, or the load would succeed through
    // the bundle.
    fs::remove_all(folder.path() / "Projection.mlmodelc");
    EXPECT_EQ(failure([&] { CanaryModels::load(folder.path(), CanaryPrecision::fp16); }),
              "ASR processing failed: Canary model not found: Projection");
    // A package is loaded as it is; the presence check counts only compiled bundles.
    projection().writeBundle(folder.path() / "Projection.mlpackage");
    EXPECT_NO_THROW(CanaryModels::load(folder.path(), CanaryPrecision::fp16));
    // Loading and the presence check differ on purpose here: the same folder loads but does not
    // count as complete.
    EXPECT_FALSE(CanaryModels::modelsExist(folder.path(), CanaryPrecision::fp16));
}

// Publishes an int8 set on a fake hub and points the home directory at a temporary folder, so the
// download lands there. The home folder is declared before scopedHome, which needs its path.
class CanaryHubTest : public ::testing::Test {
protected:
    CanaryHubTest() {
        environment.unset("CI");
        testsupport::TemporaryDirectory bundles;
        writeModelSet(bundles.path(), CanaryPrecision::int8);
        // Five files in all, which is the number the forced download is checked against. Just the
        // int8 encoder and decoder are offered, so the fp16 set stays incomplete.
        hub.addFilesFrom(bundles.path(), {"Preprocessor.mlmodelc/model.onnx", "EncoderInt8.mlmodelc/model.onnx",
                                          "DecoderInt8.mlmodelc/model.onnx", "Projection.mlmodelc/model.onnx",
                                          "vocab.json"});
        hub.publish();
    }

    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::ScopedEnvironment environment;
    halvenmoor::testing::FakeHub hub{halvenmoor::remotePath(halvenmoor::Repo::canary1bV2),
                                     std::string(halvenmoor::revision(halvenmoor::Repo::canary1bV2))};
};

TEST_F(CanaryHubTest, FetchesOnePrecisionIntoTheSharedFolderAndRecognisesWithIt) {
    const fs::path folder = CanaryModels::modelFolder();
    // The folder name carries no precision; sets of different precision share it and are told
    // apart by their encoder and decoder names.
    EXPECT_EQ(folder, home.path() / ".local/share/Halvenmoor/Models/canary-1b-v2");
    const auto manager = CanaryManager::load(CanaryPrecision::int8);
    EXPECT_EQ(manager->prompt(), defaultPrompt());
    // For int8, the encoder runs on the CPU alone, while the projection may also use the Neural
    // Engine.
    EXPECT_EQ(manager->models().encoder->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(manager->models().preprocessor->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(manager->models().projection->configuration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);
    std::vector<float> audio(100, 0.0f);
    audio[0] = 2.0f;
    EXPECT_EQ(manager->transcribe(audio), "brown fox jumps over");

    EXPECT_TRUE(CanaryModels::modelsExist(folder, CanaryPrecision::int8));
    EXPECT_FALSE(CanaryModels::modelsExist(folder, CanaryPrecision::fp16));
    // Forgets the requests of the first download, so the counts below start from zero.
    hub.server.clearRequests();
    EXPECT_EQ(CanaryModels::download(CanaryPrecision::int8), folder);
    EXPECT_EQ(hub.fileRequests(), 0u) << "present: nothing fetched";
    EXPECT_EQ(CanaryModels::download(CanaryPrecision::int8, true), folder);
    // The count stands at 5 because the call before it fetched nothing.
    EXPECT_EQ(hub.fileRequests(), 5u) << "forced: everything fetched again";
    EXPECT_EQ(halvenmoor::canaryEncoderDecoderComputeUnits(CanaryPrecision::int4), platform::MLComputeUnits::cpuAndNeuralEngine);
    // Raw values are matched with their case, so the upper-case spelling is not accepted.
    EXPECT_EQ(halvenmoor::fromRawValue<CanaryPrecision>("INT8"), std::nullopt);
}

} // namespace canary_tests
