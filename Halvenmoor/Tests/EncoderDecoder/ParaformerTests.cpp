// Paraformer: integrate-and-fire and the token timestamps as pure functions, and the recognizer
// with tiny stand-in models run by onnxruntime. The preprocessor cuts the scaled samples into
// 960-sample frames and keeps the first 560 values of each; the encoder undoes the scale and
// keeps 512; the alpha model reads value 0 of each row as the frame's weight; the decoder reads
// values 1 to 24 of each token embedding as its logits. So a frame whose first sample is 1.0
// and whose sample 1 + id is 1.0 fires exactly one token, id.

#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerConfig.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerIntegrateAndFire.hpp"
#include "Halvenmoor/ASR/EncoderDecoder/Paraformer/ParaformerManager.hpp"
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ML/BestTokenIds.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace paraformer_tests {

namespace fs = std::filesystem;
using halvenmoor::ParaformerManager;
using halvenmoor::ParaformerModels;
using halvenmoor::ParaformerPrecision;
using halvenmoor::TimestampedSegment;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;
namespace Timestamps = halvenmoor::ParaformerTimestamps;

// At 16 kHz a frame of 960 samples lasts 0.06 s, the step the timestamp tests count in when they
// expect later windows to move by 512 × 0.06 s.
constexpr int frameSamples = 960;
// Ids therefore run from 0 to 23. The decoder's logit width and the length of the vocabulary both
// follow this number and have to stay equal, or an id would have no piece.
constexpr int vocabularySize = 24;

// The cases fix the size of the tail from both sides: a leftover of 0.6 fires with it and one of
// 0.5 does not, so it adds at least 0.4 and less than 0.5. The tail brings weight but no
// embedding, which is why a lone 0.6 gives {0.6, 6} and not {1, 10}.
TEST(ParaformerCifTest, FiresOncePerUnitOfWeightWithTheTail) {
    const std::vector<float> a = {1, 10};
    const std::vector<float> b = {2, 20};
    const std::vector<float> c = {4, 40};
    struct Case {
        std::string name;
        std::vector<std::vector<float>> frames;
        std::vector<float> alphas;
        // One embedding per token: the sum of frame values times the weight each frame gave, not
        // divided by the total weight.
        std::vector<std::vector<float>> fired;
    };
    // Take 0.6, 0.6, 0.4. The second frame gives 0.4 to complete the first token and keeps 0.2;
    // the third adds 0.4, and the 0.6 so reached fires with the tail as 0.2 of b plus 0.4 of c.
    // With 2.5 in one frame the first token takes exactly 1 and the other 1.5 goes whole into the
    // second.
    const std::vector<Case> cases = {
        {"no frames", {}, {}, {}},
        {"0.6, 0.6: one token, the tail stays below", {a, b}, {0.6f, 0.6f}, {{0.6f * 1 + 0.4f * 2, 0.6f * 10 + 0.4f * 20}}},
        {"0.6, 0.6, 0.4: the tail fires the second",
         {a, b, c},
         {0.6f, 0.6f, 0.4f},
         {{0.6f * 1 + 0.4f * 2, 0.6f * 10 + 0.4f * 20}, {0.2f * 2 + 0.4f * 4, 0.2f * 20 + 0.4f * 40}}},
        {"2.5 fires once, its remainder with the tail once more", {a}, {2.5f}, {{1, 10}, {1.5f, 15}}},
        {"a leftover of 0.6 fires", {a}, {0.6f}, {{0.6f, 6}}},
        {"a leftover of 0.5 does not", {a}, {0.5f}, {}},
        {"only the first frame's width counts", {a, {3, 30, 300}}, {0.5f, 0.5f}, {{2, 20}}},
    };
    // Inside the loop c is the case and hides the frame vector of the same name above.
    for (const auto& c : cases) {
        const auto fired = halvenmoor::integrateAndFire(c.frames, c.alphas);
        // The lengths are asserted before the values are compared, as the loops below index the
        // expected vectors by the sizes of the actual ones.
        ASSERT_EQ(fired.size(), c.fired.size()) << c.name;
        for (std::size_t token = 0; token < fired.size(); ++token) {
            ASSERT_EQ(fired[token].size(), c.fired[token].size()) << c.name;
            for (std::size_t d = 0; d < fired[token].size(); ++d)
                EXPECT_NEAR(fired[token][d], c.fired[token][d], 1e-4) << c.name << ", token " << token;
        }
    }
}

// In the first check the sum reaches 1.0 at position 1 and starts again from 0. Position 2 brings
// 2.5, fires and keeps 1.5; position 3 adds nothing but fires on that 1.5 and keeps 0.5; position
// 4 ends at 0.9, short of the threshold.
TEST(ParaformerTimestampTest, HelpersOnTheFineGridAndTheLoudness) {
    // 2.5 fires once; its remainder fires again on the next position, whatever that weighs.
    EXPECT_EQ(Timestamps::firePositions({0.5f, 0.5f, 2.5f, 0.0f, 0.4f}, 1.0f), (std::vector<int>{1, 2, 3}));
    // Three weights of 0.3333 add up to 0.9999, so a threshold of 1.0 would not be reached here.
    // The slightly lower one makes the third position, index 2, fire.
    EXPECT_EQ(Timestamps::firePositions({0.3333f, 0.3333f, 0.3333f}, 0.9999f), (std::vector<int>{2}));
    // At 16 kHz a step of 0.01 s is 160 samples. Audio of exactly one such step yields no loudness
    // values at all, not a single one.
    EXPECT_TRUE(Timestamps::frameRms(std::vector<float>(160, 1.0f), 16000, 0.01).empty());
    // The 5 samples left over after two full steps give no value of their own.
    EXPECT_EQ(Timestamps::frameRms(std::vector<float>(2 * 160 + 5, 0.5f), 16000, 0.01), (std::vector<float>{0.5f, 0.5f}));
    // At the ends the mean is taken over the neighbours that exist: (3 + 6) / 2 = 4.5 and (9 + 0)
    // / 2 = 4.5, while the inner values are divided by 3.
    EXPECT_EQ(Timestamps::movingAverage({3, 6, 9, 0}, 3), (std::vector<float>{4.5f, 6, 5, 4.5f}));
    // Input no longer than the window comes back unchanged; averaging would have given 4.5, 6 and
    // 7.5.
    EXPECT_EQ(Timestamps::movingAverage({3, 6, 9}, 3), (std::vector<float>{3, 6, 9}));
    // The result is one of the sorted values 1, 2, 3, 4 and is not interpolated, so the middle is
    // 2 and not 2.5.
    EXPECT_EQ(Timestamps::percentile({4, 1, 3, 2}, 0.5f), 2.0f);
    EXPECT_EQ(Timestamps::percentile({4, 1, 3, 2}, 0.1f), 1.0f);
    // Empty input gives 0 instead of reading a value that is not there.
    EXPECT_EQ(Timestamps::percentile({}, 0.5f), 0.0f);
}

// Returns void because the fatal gtest assertions need that. A failed size check leaves only this
// helper, so the calling test goes on with its next case; name tells which case failed.
void expectSegments(const std::vector<TimestampedSegment>& actual, const std::vector<TimestampedSegment>& expected,
                    const std::string& name) {
    // Guards the indexing of expected in the loop below.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t index = 0; index < actual.size(); ++index) {
        EXPECT_EQ(actual[index].text, expected[index].text) << name;
        EXPECT_NEAR(actual[index].startTime, expected[index].startTime, 1e-6) << name << ", segment " << index;
        EXPECT_NEAR(actual[index].endTime, expected[index].endTime, 1e-6) << name << ", segment " << index;
    }
}

// The first half runs on silence, where only the fires and the cursor decide the times. The second
// half adds loud stretches, to which the segments are moved.
TEST(ParaformerTimestampTest, SegmentsFollowFiresAndSnapToSpeech) {
    // Weights of 1/3 fire once per frame on the fine grid (three steps of 0.02 s); a last 0.2
    // fires with the tail. So {1/3, 1/3, 1/3, 0.2} fires at 0.04, 0.10, 0.16 and 0.24 s: one
    // fire per token plus one, no rescaling.
    const float third = 1.0f / 3.0f;
    // A frame repeats its weight on its three fine steps. The first three frames each add up to 1
    // and fire on steps 2, 5 and 8; the last reaches 0.6 on steps 9 to 11 and needs the tail at
    // step 12, which is 0.24 s.
    const std::vector<float> threeTokens = {third, third, third, 0.2f};
    // Fires at 0.04 and 0.10 s, and with the tail at step 9, 0.18 s: again one fire more than
    // there are tokens.
    const std::vector<float> twoTokens = {third, third, 0.2f};
    // One second of audio, much longer than the weights cover, so that the last token can have its
    // full 0.4 s.
    const std::vector<float> silence(16000, 0.0f);
    struct Case {
        std::string name;
        std::vector<std::string> tokens;
        std::vector<float> alphas;
        std::vector<float> audio;
        // Segments are written as start, end, text.
        std::vector<TimestampedSegment> expected;
    };
    // A trailing @@ glues a token to the next one, and the word-start mark is dropped from the
    // text. In the sub-word case "play" takes 0 to 0.1 and "ing" 0.1 to 0.2, so the joined word
    // spans 0 to 0.2 and "z" starts from there.
    const std::vector<Case> cases = {
        // No loud frame: each token runs from the cursor for the gap to the next fire (at least
        // 0.1 s); the last for min(audio left, 0.4) as twice the 0.06-s gap is below 0.4.
        {"silence: back to back", {"\u2581a", "b", "\u2581c"}, threeTokens, silence, {{0, 0.1, "a"}, {0.1, 0.2, "b"}, {0.2, 0.6, "c"}}},
        // Audio of one loudness frame: the same, but nothing runs past its 0.01-s end.
        {"short audio: never past the end", {"\u2581a", "b", "\u2581c"}, threeTokens, std::vector<float>(160, 0.0f),
         {{0, 0.01, "a"}, {0.01, 0.01, "b"}, {0.01, 0.01, "c"}}},
        {"a word-start token alone gives nothing but moves the cursor", {"\u2581", "x"}, twoTokens, silence, {{0.1, 0.5, "x"}}},
        {"sub-words join across a word start", {"play@@", "\u2581ing", "z"}, threeTokens, silence,
         {{0, 0.2, "playing"}, {0.2, 0.6, "z"}}},
        {"a last sub-word keeps its own times", {"q", "end@@"}, twoTokens, silence, {{0, 0.1, "q"}, {0.1, 0.5, "end"}}},
        // No weight at all: rescaled, only the tail fires, once.
        {"fewer than two fires: nothing", {"a", "b", "c", "d", "e"}, {0.0f, 0.0f, 0.0f}, silence, {}},
    };
    for (const auto& c : cases)
        expectSegments(Timestamps::buildTimestampedSegments(c.tokens, c.alphas, c.audio), c.expected, c.name);

    // Weights rescaled to six in all still fire only four times: three of five tokens are timed.
    const auto rescaled = Timestamps::buildTimestampedSegments({"a", "b", "c", "d", "e"}, {0.0f, 0.0f, 2.0f}, silence);
    // A position fires at most once however much weight it holds, so the three fine steps of the
    // last frame and the tail give four fires. Each token needs a fire after its own, which leaves
    // times for three.
    ASSERT_EQ(rescaled.size(), 3u);
    EXPECT_EQ(rescaled[2].text, "c");

    // Speech: three bursts; each token takes the run of three or more loud (smoothed) frames
    // nearest its fire, searched from where the previous token ended.
    std::vector<float> speech(24000, 0.0f);
    // Fills the samples from from up to but not including to with a constant 0.3. The loudness
    // frames a burst touches follow from dividing by 160: 2000 / 160 = 12.5 and 2800 / 160 = 17.5,
    // hence 12 to 17.
    const auto burst = [&](int from, int to) { std::fill(speech.begin() + from, speech.begin() + to, 0.3f); };
    burst(2000, 2800);   // loudness frames 12 to 17, smoothed 11 to 18
    burst(8000, 8320);   // frames 50 and 51, smoothed 49 to 52
    burst(9600, 10400);  // frames 60 to 64, smoothed 59 to 65
    // The 18 frames end at 1.08 s, before the audio does at 1.5 s. Only the three frames set below
    // carry weight, so the two tokens have two fires and a closing one.
    std::vector<float> alphas(18, 0.0f);
    alphas[3] = third;   // fires at 0.22 s
    alphas[16] = third;  // fires at 1.00 s
    alphas[17] = 0.2f;   // with the tail, the closing fire
    // The middle burst is there to be passed over: its smoothed run 49 to 52 is long enough, but
    // 59 to 65 lies nearer to the fire at 1.00 s. Both ends of a segment are frame indices times
    // 0.01 s, so frames 11 to 18 give 0.11 to 0.18.
    expectSegments(Timestamps::buildTimestampedSegments({"\u2581one", "\u2581two"}, alphas, speech),
                   {{0.11, 0.18, "one"}, {0.59, 0.65, "two"}}, "speech runs");
}

// The -1 in the shape lets Reshape work out the number of frames, which succeeds only if the
// waveform is a whole multiple of 960 samples. The slice then runs along axis 2, the samples
// within a frame.
OnnxModelBuilder paraformerPreprocessor() {
    OnnxModelBuilder builder;
    builder.addInput("waveform", OnnxElementType::float32, {1, "samples"})
        .addInitializer("frameShape", OnnxElementType::int64, {3}, {1, -1, frameSamples})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {560})
        .addInitializer("axes", OnnxElementType::int64, {1}, {2})
        .addNode("Reshape", {"waveform", "frameShape"}, {"frames"})
        .addNode("Slice", {"frames", "starts", "ends", "axes"}, {"features"})
        .addOutput("features", OnnxElementType::float32, {1, "frames", 560});
    return builder;
}

// Multiplying by 1/32768 brings a marker sample of 1.0 back to 1.0 after the scaling; without it
// one frame would weigh 32768 instead of 1. The factor is a scalar, so it applies to all values of
// the slice. No node reads speech_lengths.
OnnxModelBuilder paraformerEncoder() {
    OnnxModelBuilder builder;
    builder.addInput("speech", OnnxElementType::float32, {1, "bucket", 560})
        .addInput("speech_lengths", OnnxElementType::int32, {1})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {512})
        .addInitializer("axes", OnnxElementType::int64, {1}, {2})
        .addInitializer("unscale", OnnxElementType::float32, {}, {1.0 / 32768.0})
        .addNode("Slice", {"speech", "starts", "ends", "axes"}, {"kept"})
        .addNode("Mul", {"kept", "unscale"}, {"enc_out"})
        .addOutput("enc_out", OnnxElementType::float32, {1, "bucket", 512});
    return builder;
}

// The slice leaves one value per row in the shape [1, bucket, 1], and the reshape drops the last
// axis. A row of zeros has weight 0 and adds nothing towards a token.
OnnxModelBuilder paraformerAlphas() {
    OnnxModelBuilder builder;
    builder.addInput("enc_out", OnnxElementType::float32, {1, "bucket", 512})
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {1})
        .addInitializer("axes", OnnxElementType::int64, {1}, {2})
        .addInitializer("flat", OnnxElementType::int64, {2}, {1, -1})
        .addNode("Slice", {"enc_out", "starts", "ends", "axes"}, {"first"})
        .addNode("Reshape", {"first", "flat"}, {"alphas"})
        .addOutput("alphas", OnnxElementType::float32, {1, "bucket"});
    return builder;
}

// The slice from 1 up to 25 puts the logit of id i at value 1 + i of the embedding, past the
// weight in value 0. Only ac is read, and its fixed 128 rows limit how many tokens one run can
// take. Another outputName builds a decoder that runs but has no logits.
OnnxModelBuilder paraformerDecoder(const std::string& outputName = "logits") {
    OnnxModelBuilder builder;
    builder.addInput("enc", OnnxElementType::float32, {1, 512, 512})
        .addInput("elen", OnnxElementType::int32, {1})
        .addInput("ac", OnnxElementType::float32, {1, 128, 512})
        .addInput("tn", OnnxElementType::int32, {1})
        .addInitializer("starts", OnnxElementType::int64, {1}, {1})
        .addInitializer("ends", OnnxElementType::int64, {1}, {1 + vocabularySize})
        .addInitializer("axes", OnnxElementType::int64, {1}, {2})
        .addNode("Slice", {"ac", "starts", "ends", "axes"}, {outputName})
        .addOutput(outputName, OnnxElementType::float32, {1, 128, vocabularySize});
    return builder;
}

// The position in the list is the id. The eleven pieces named here are ids 0 to 10, and the loop
// fills up to id 23 with "t11", "t12" and so on.
std::vector<std::string> paraformerPieces() {
    std::vector<std::string> pieces = {"<blank>", "<s>", "</s>", "你", "好", "世", "界", "\u2581hello", "\u2581world", "play@@", "ing"};
    while (pieces.size() < vocabularySize) pieces.push_back("t" + std::to_string(pieces.size()));
    // Blanked only after the filling, so the piece keeps its place and the later ids do not move.
    pieces[12] = "";
    return pieces;
}

// Only the encoder and the decoder have names that depend on the precision; the preprocessor, the
// alpha model and the vocabulary are shared. Writing both precisions into one folder therefore
// gives six bundles and one vocabulary.
void writeParaformerSet(const fs::path& folder, ParaformerPrecision precision) {
    const std::string suffix = precision == ParaformerPrecision::int8 ? "_int8" : "";
    paraformerPreprocessor().writeBundle(folder / "ParaformerPreprocessor.mlmodelc");
    paraformerEncoder().writeBundle(folder / ("ParaformerEncoder" + suffix + ".mlmodelc"));
    paraformerAlphas().writeBundle(folder / "ParaformerCifAlphas.mlmodelc");
    paraformerDecoder().writeBundle(folder / ("ParaformerDecoder" + suffix + ".mlmodelc"));
    // An ofstream does not create folders, so the target has to exist before the vocabulary is
    // written.
    fs::create_directories(folder);
    std::ofstream(folder / "vocab.json") << nlohmann::json(paraformerPieces()).dump();
}

/// Frames of audio; frame i fires id ids[i] when its weight is 1 (ids below 0 leave it silent).
std::vector<float> framesFiring(const std::vector<int>& ids) {
    std::vector<float> audio(ids.size() * frameSamples, 0.0f);
    for (std::size_t frame = 0; frame < ids.size(); ++frame) {
        // A negative id would turn into a huge index when cast to size_t below.
        if (ids[frame] < 0) continue;
        // Id 5 in frame 2, for example, sets samples 1920 and 1926: value 0 of the frame is its
        // weight, value 1 + 5 its logit. Ids have to stay below vocabularySize, or the mark falls
        // outside the slice the decoder reads.
        audio[frame * frameSamples] = 1.0f;
        audio[frame * frameSamples + 1 + static_cast<std::size_t>(ids[frame])] = 1.0f;
    }
    return audio;
}

// Each test gets its own folder with a complete fp16 set, so a test may overwrite files in it
// without touching the others.
class ParaformerTest : public ::testing::Test {
protected:
    ParaformerTest() { writeParaformerSet(folder.path(), ParaformerPrecision::fp16); }
    testsupport::TemporaryDirectory folder;
};

// Each case turns a list of ids into audio and expects the text back, so the whole chain from
// samples to joined pieces runs every time.
TEST_F(ParaformerTest, RecognisesEveryFiredTokenAcrossWindowsTheModelsAccept) {
    ParaformerManager manager(ParaformerModels::load(folder.path(), ParaformerPrecision::fp16));
    EXPECT_EQ(manager.models().preprocessor->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(manager.models().decoder->configuration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);

    // One frame more than the encoder's largest input of the decoder, 512. Tokens sit on the first
    // and last frame of the first window and on the single frame of the second, so a loss at
    // either side of the cut would show in the text.
    std::vector<int> beyondOneWindow(513, -1);
    beyondOneWindow[0] = 4;
    beyondOneWindow[511] = 5;
    beyondOneWindow[512] = 3;
    // More tokens than the 128 rows of the decoder. The ids cycle through 3 to 6, whose pieces
    // have no word-start mark, so the expected text is their plain concatenation.
    std::vector<int> manyTokens(200);
    std::string manyText;
    for (std::size_t index = 0; index < manyTokens.size(); ++index) {
        manyTokens[index] = 3 + static_cast<int>(index % 4);
        manyText += paraformerPieces()[static_cast<std::size_t>(manyTokens[index])];
    }
    struct Case {
        std::string name;
        std::vector<int> frames;
        std::string text;
    };
    // In the plain text the @@ marker stays, while the timestamped segments join the sub-words
    // without it. A space comes only from a word-start mark, so "你" and "play@@" stand side by
    // side.
    const std::vector<Case> cases = {
        {"ids 1, 5, 2, 7: specials skipped, 2 does not end", {1, -1, 5, 2, 7}, "世 hello"},
        {"words with a word start, one space between", {7, 8, -1}, "hello world"},
        {"sub-word marker kept", {3, 9, 10}, "你play@@ing"},
        {"empty pieces and unknown ids skipped", {12, 3, 23}, "你t23"},
        {"nothing fires", {-1, -1, -1}, ""},
        {"513 frames: the last frame is not lost", beyondOneWindow, "好世你"},
        {"200 tokens: none dropped", manyTokens, manyText},
    };
    for (const auto& c : cases) EXPECT_EQ(manager.transcribe(framesFiring(c.frames)), c.text) << c.name;

    const fs::path wav = folder.path() / "speech.wav";
    // Float samples keep the 1.0 of the markers exact; 16-bit samples would end just below it. The
    // silent first frame shifts the tokens without adding text.
    testsupport::writeWav(wav, framesFiring({-1, 3, 4}), {16000, 1, testsupport::WavSampleFormat::float32});
    EXPECT_EQ(manager.transcribe(wav), "你好");
    ASSERT_EQ(manager.transcribeWithTimestamps(wav).size(), 2u);
}

// The second half compares with the segments of the first, so those have to be right before the
// offset means anything.
TEST_F(ParaformerTest, TimestampsFollowTheSpeechAndOffsetLaterWindows) {
    ParaformerManager manager(ParaformerModels::load(folder.path(), ParaformerPrecision::fp16));
    EXPECT_TRUE(manager.transcribeWithTimestamps(framesFiring({-1, -1})).empty());

    // Tokens in frames 5 and 12: each segment lies on its frame's loud 10-ms frames (the impulses
    // at 0.30 s and 0.72 s), smoothed one frame to either side.
    std::vector<int> frames(20, -1);
    // Frame 5 starts at sample 4800, which is loudness frame 30. Smoothing spreads the impulse to
    // 29 to 31, just the three loud frames a run needs, hence 0.29 to 0.31 s.
    frames[5] = 7;
    frames[12] = 8;
    const auto segments = manager.transcribeWithTimestamps(framesFiring(frames));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "hello");
    EXPECT_EQ(segments[1].text, "world");
    EXPECT_NEAR(segments[0].startTime, 0.29, 1e-9);
    EXPECT_NEAR(segments[0].endTime, 0.31, 1e-9);
    EXPECT_NEAR(segments[1].startTime, 0.71, 1e-9);
    EXPECT_NEAR(segments[1].endTime, 0.73, 1e-9);

    // The same two tokens 512 frames later land 512 × 60 ms later.
    std::vector<int> later(532, -1);
    // 532 frames are a full window of 512 and one of 20, in which these are again frames 5 and 12.
    // The first window fires nothing but still has to count: "hello" starts at 30.72 + 0.29 =
    // 31.01 s.
    later[517] = 7;
    later[524] = 8;
    const auto shifted = manager.transcribeWithTimestamps(framesFiring(later));
    ASSERT_EQ(shifted.size(), 2u);
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(shifted[index].text, segments[index].text);
        EXPECT_NEAR(shifted[index].startTime, segments[index].startTime + 512 * 0.06, 1e-6);
        EXPECT_NEAR(shifted[index].endTime, segments[index].endTime + 512 * 0.06, 1e-6);
    }
}

// A frame count gets a bucket that holds it, as 129 gets 256, until the largest is passed: 4000
// frames still get 1800, so such input has to be cut by the caller.
TEST(ParaformerBestTokenTest, BucketsAndRowMaxima) {
    struct BucketCase {
        int frames;
        int bucket;
    };
    for (const auto& c : std::vector<BucketCase>{{1, 128}, {128, 128}, {129, 256}, {300, 512}, {512, 512}, {1025, 1800}, {4000, 1800}})
        EXPECT_EQ(halvenmoor::ParaformerConfig::pickEncoderBucket(c.frames), c.bucket) << c.frames;

    for (const auto type : {platform::MLMultiArrayDataType::float32, platform::MLMultiArrayDataType::float16,
                            platform::MLMultiArrayDataType::float64}) {
        // Filled through a flat index, row times 5 plus column, for three element types that must
        // give the same ids.
        platform::MLMultiArray logits({1, 4, 5}, type);
        const std::vector<std::vector<double>> rows = {{0, 2, 2, 1, 0}, {-3, -1, -2, -1, -5}, {0, 0, 0, 0, 7}, {9, 0, 0, 0, 0}};
        for (std::size_t row = 0; row < rows.size(); ++row)
            for (std::size_t column = 0; column < 5; ++column) logits.setValue(row * 5 + column, rows[row][column]);
        // In row 0 the values at 1 and 2 tie and the lower index wins. Row 1 is all negative, so a
        // search that starts from 0 would find nothing. The fourth row is left out because only 3
        // are asked for.
        EXPECT_EQ(halvenmoor::bestTokenIdsPerFrame(logits, 3), (std::vector<int>{1, 1, 4}));
        EXPECT_EQ(halvenmoor::bestTokenIdsPerFrame(logits, 10).size(), 4u) << "rows past the array are not read";
    }
}

TEST_F(ParaformerTest, MissingModelsOutputsAndVocabularies) {
    // Turns a thrown exception into its message, so that a call that does not fail shows up as a
    // readable mismatch with "no error".
    const auto failure = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // The fixture wrote only fp16, so the int8 encoder is the first file found missing.
    EXPECT_EQ(failure([&] { ParaformerModels::load(folder.path(), ParaformerPrecision::int8); }),
              "ASR processing failed: Paraformer model not found: ParaformerEncoder_int8");
    // Replaces the good decoder by one whose output has another name. It still loads, and the
    // mismatch comes out only when a token needs decoding.
    paraformerDecoder("scores").writeBundle(folder.path() / "ParaformerDecoder.mlmodelc");
    ParaformerManager broken(ParaformerModels::load(folder.path(), ParaformerPrecision::fp16));
    EXPECT_EQ(failure([&] { broken.transcribe(framesFiring({3})); }),
              "ASR processing failed: Paraformer decoder produced no `logits`");
    EXPECT_EQ(broken.transcribe(framesFiring({-1})), "") << "nothing fired: the decoder is not run";

    // The object form maps ids to pieces. The key "+1" is read as 1, and the entry whose key is
    // not a number is dropped.
    std::ofstream(folder.path() / "vocab.json") << R"({"0": "a", "+1": "b", "x": "c"})";
    EXPECT_EQ(ParaformerModels::loadVocabulary(folder.path()), (halvenmoor::CtcVocabulary{{0, "a"}, {1, "b"}}));
    std::ofstream(folder.path() / "vocab.json") << "not json";
    EXPECT_EQ(failure([&] { ParaformerModels::loadVocabulary(folder.path()); }),
              "ASR processing failed: Failed to parse vocab.json (expected array or dict)");
    EXPECT_EQ(halvenmoor::fromRawValue<ParaformerPrecision>("int8"), ParaformerPrecision::int8);
    EXPECT_EQ(halvenmoor::fromRawValue<ParaformerPrecision>("int4"), std::nullopt);
}

class ParaformerHubTest : public ::testing::Test {
protected:
    // The models are built once in a folder that is gone when the constructor ends. Both
    // precisions go into it, as the hub serves the whole repository.
    ParaformerHubTest() {
        // Keeps the outcome the same whether or not the suite is started with CI set.
        environment.unset("CI");
        testsupport::TemporaryDirectory bundles;
        writeParaformerSet(bundles.path(), ParaformerPrecision::fp16);
        writeParaformerSet(bundles.path(), ParaformerPrecision::int8);
        hub.addFilesFrom(bundles.path(), names());
        hub.publish();
    }
    static std::vector<std::string> names() {
        // Seven files, the number the tests expect as requests for a complete fetch.
        return {"ParaformerPreprocessor.mlmodelc/model.onnx", "ParaformerEncoder.mlmodelc/model.onnx",
                "ParaformerEncoder_int8.mlmodelc/model.onnx", "ParaformerCifAlphas.mlmodelc/model.onnx",
                "ParaformerDecoder.mlmodelc/model.onnx",      "ParaformerDecoder_int8.mlmodelc/model.onnx",
                "vocab.json"};
    }
    /// A cached set that looks complete but whose decoder is garbage.
    void writeCorruptCache() {
        // The decoder file is replaced only after a full set is written, so a check for existence
        // passes and the fault appears only on loading.
        writeParaformerSet(ParaformerModels::modelFolder(), ParaformerPrecision::fp16);
        std::ofstream(ParaformerModels::modelFolder() / "ParaformerDecoder.mlmodelc/model.onnx") << "not a model";
    }

    // Declared before scopedHome, which takes its path, and therefore also removed after the old
    // home is back in place.
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::ScopedEnvironment environment;
    halvenmoor::testing::FakeHub hub{halvenmoor::remotePath(halvenmoor::Repo::paraformerLargeZh),
                                     std::string(halvenmoor::revision(halvenmoor::Repo::paraformerLargeZh))};
};

// Order matters here: the offline attempts must leave the corrupt cache alone, since the online
// load further down has to meet it.
TEST_F(ParaformerHubTest, ACorruptCacheIsFetchedAgainOnceButNeverOffline) {
    const fs::path folder = ParaformerModels::modelFolder();
    EXPECT_EQ(folder, home.path() / ".local/share/Halvenmoor/Models/paraformer-large-zh");
    writeCorruptCache();
    EXPECT_TRUE(ParaformerModels::modelsExist(folder, ParaformerPrecision::fp16));
    EXPECT_FALSE(ParaformerModels::modelsExist(folder, ParaformerPrecision::int8));

    // The switch is static and holds beyond this object, so it is turned back below before the
    // online part.
    halvenmoor::ModelHub::setOfflineMode(true);
    EXPECT_ANY_THROW(ParaformerManager::load(ParaformerPrecision::fp16));
    EXPECT_EQ(hub.fileRequests(), 0u);
    EXPECT_TRUE(fs::exists(folder / "ParaformerDecoder.mlmodelc/model.onnx")) << "offline: the cache stays";
    // The int8 encoder and decoder were not cached, so this fails for want of files, unlike the
    // fp16 load above, whose files are there but unreadable.
    try {
        ParaformerManager::load(ParaformerPrecision::int8);
        ADD_FAILURE() << "offline with files missing";
    } catch (const halvenmoor::DownloadError& error) {
        EXPECT_EQ(error.kind(), halvenmoor::DownloadError::Kind::modelMissing);
    }
    halvenmoor::ModelHub::setOfflineMode(false);

    // Has to exist before the load whose messages are examined.
    halvenmoor::testing::LogCapture logs;
    const auto manager = ParaformerManager::load(ParaformerPrecision::fp16);
    EXPECT_EQ(manager->transcribe(framesFiring({3, 4})), "你好");
    // The int8 files are among the seven although fp16 was asked for.
    EXPECT_EQ(hub.fileRequests(), 7u) << "everything fetched again after the failed load";
    const auto lines = logs.messages("DownloadUtils");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("First load failed: "); }));

    // Starts the count afresh, so the next two numbers belong to the download calls alone.
    hub.server.clearRequests();
    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::fp16), folder);
    EXPECT_EQ(hub.fileRequests(), 0u) << "present: nothing fetched";
    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::int8, true), folder);
    EXPECT_EQ(hub.fileRequests(), 7u) << "forced: the whole repository, vocabulary included";
    EXPECT_NO_THROW(ParaformerModels::load(folder, ParaformerPrecision::int8));
}

} // namespace paraformer_tests
