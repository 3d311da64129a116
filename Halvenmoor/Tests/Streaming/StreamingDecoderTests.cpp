/*
 * Tests two greedy RNNT decoders against small ONNX models whose answers are known in advance. A
 * scripted joint picks its token from the frame and the number of tokens emitted so far, so a
 * wrong decoder state shows up as a wrong or missing token. The tests follow the last token and
 * the hidden state through decoding, split calls, the end of an utterance, empty ranges, failures
 * and resets. Models are written to a temporary folder and loaded from there, which is why each
 * test keeps its directory alive while it decodes.
 */
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/Eou/RnntDecoder.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedRnntDecoder.hpp"
#include "Halvenmoor/Tests/Streaming/StreamingTestModels.hpp"
#include "Halvenmoor/Tests/TDT/TdtTestModels.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

using halvenmoor::RnntDecoder;
using halvenmoor::UnifiedConfig;
using halvenmoor::UnifiedRnntDecoder;
using platform::MLModel;

/// A joint scripted over (frame, run): `script[{frame, run}]` is the token, everything else `blank`.
/// Run 1 + the tokens emitted so far is the run a frame is asked at.
std::shared_ptr<MLModel> scriptedJoint(const std::filesystem::path& folder, const std::map<std::pair<int, int>, int>& script,
                                       int blank) {
    // The probability encodes the frame, 0.5 + 0.01 * frame, so a test can tell from an emission
    // which frame the joint was really asked about: frame 12 gives 0.62.
    return tdttest::makeJointModel(
        folder,
        [&](int frame, int run) {
            const auto found = script.find({frame, run});
            return tdttest::JointStep{found == script.end() ? blank : found->second, 0.5f + 0.01f * static_cast<float>(frame), 1};
        },
        tdttest::JointShape{4, 32, 32, 0});
}

std::shared_ptr<MLModel> loadBytes(const std::filesystem::path& file, const std::string& bytes) {
    streamingtest::writeFile(file, bytes);
    return MLModel::load(file);
}

// The array has shape {1, 2, N}, and the N codes fill the first N of its 2N values; the second
// half is not written here.
std::shared_ptr<platform::MLMultiArray> codeFrames(const std::vector<float>& codes) {
    auto array = std::make_shared<platform::MLMultiArray>(
        std::vector<std::int64_t>{1, 2, static_cast<std::int64_t>(codes.size())}, platform::MLMultiArrayDataType::float32);
    std::copy(codes.begin(), codes.end(), array->data<float>());
    return array;
}

TEST(EouRnntDecoder, DecodesValidFramesAndEmitsAtMostTwoSymbolsPerFrame) {
    testsupport::TemporaryDirectory dir;
    // Frame 1 would emit three tokens (runs 2, 3, 4); frame 2 is then asked at run 4.
    const std::map<std::pair<int, int>, int> script{{{0, 1}, 5}, {{1, 2}, 6}, {{1, 3}, 7}, {{1, 4}, 8},
                                                    {{2, 4}, 9}, {{3, 5}, 10}};
    const auto joint = scriptedJoint(dir.path(), script, RnntDecoder::blankId);
    const auto decoder = loadBytes(dir / "decoder.onnx", streamingtest::decoderModel(1));
    struct Case {
        std::int64_t skip;
        std::optional<std::int64_t> valid;
        RnntDecoder::DecodeResult expected;
    };
    // Full trace: frame 0 gives 5, frame 1 gives 6 and 7 and then hits the limit of two, so 8 is
    // not emitted; frame 2 gives 9 at run 4 and frame 3 gives 10 at run 5. A valid count of 99 is
    // held to the four frames present, a count of 2 stops after frame 1, and the last two cases
    // leave no frame to decode.
    const std::vector<Case> cases{
        {0, std::nullopt, {{5, 6, 7, 9, 10}, {0, 1, 1, 2, 3}, false}},
        {0, 99, {{5, 6, 7, 9, 10}, {0, 1, 1, 2, 3}, false}},
        {0, 2, {{5, 6, 7}, {0, 1, 1}, false}},
        {4, std::nullopt, {}},
        {3, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skip);
        // Each case needs a fresh decoder, because the state kept from an earlier case would shift
        // the run at which the joint is asked.
        RnntDecoder rnnt(decoder, joint);
        EXPECT_EQ(rnnt.decodeWithEOU(tdttest::encoderFrames(4), 0, c.skip, c.valid), c.expected);
        if (c.expected.tokenIds.empty()) {
            EXPECT_EQ(rnnt.lastToken(), RnntDecoder::blankId);
            EXPECT_EQ(rnnt.hState()->value<float>(0), 0.0f);
        } else {
            EXPECT_EQ(rnnt.lastToken(), c.expected.tokenIds.back());
            // The test decoder model counts its steps in the first hidden value, so this equals
            // the number of emitted tokens, 5 for the full trace. Blanks must not advance it.
            EXPECT_EQ(rnnt.hState()->value<float>(0), static_cast<float>(c.expected.tokenIds.size()));
        }
    }
}

TEST(EouRnntDecoder, EndOfUtteranceStopsAndLeavesTheStateAsBefore) {
    testsupport::TemporaryDirectory dir;
    const std::map<std::pair<int, int>, int> script{{{0, 1}, 5}, {{1, 2}, RnntDecoder::eouId}, {{2, 2}, 6}};
    RnntDecoder rnnt(loadBytes(dir / "decoder.onnx", streamingtest::decoderModel(1)),
                     scriptedJoint(dir.path(), script, RnntDecoder::blankId));
    const auto frames = tdttest::encoderFrames(4);
    // The end symbol at frame 1 sets the flag but is not listed as a token, and frame 2 is not
    // decoded in this call.
    EXPECT_EQ(rnnt.decodeWithEOU(frames, 0, 0), (RnntDecoder::DecodeResult{{5}, {0}, true}));
    EXPECT_EQ(rnnt.lastToken(), 5);
    EXPECT_EQ(rnnt.hState()->value<float>(0), 1.0f);
    // The next call goes on from token 5 as if the end-of-utterance symbol had not come.
    EXPECT_EQ(rnnt.decodeWithEOU(frames, 0, 2), (RnntDecoder::DecodeResult{{6}, {2}, false}));
    rnnt.resetState();
    EXPECT_EQ(rnnt.lastToken(), RnntDecoder::blankId);
    EXPECT_EQ(rnnt.hState()->value<float>(0), 0.0f);
    EXPECT_EQ(rnnt.cState()->value<float>(639), 0.0f);
}

TEST(EouRnntDecoder, FeedsTheLastDecoderColumnAndTheFusedModelAgrees) {
    testsupport::TemporaryDirectory dir;
    // Code -1 gives no token, the second 101 in a row adds none, and -2 ends the utterance at
    // frame 4, so the 101 after it is not decoded. What remains is 101 at frame 1 and 202 at frame
    // 3.
    const auto codes = codeFrames({-1, 101, 101, 202, -2, 101, 0, 0, 0, 0, 0, 0});
    const RnntDecoder::DecodeResult expected{{101, 202}, {1, 3}, true};
    const auto joint = loadBytes(dir / "joint.onnx", streamingtest::jointModel(streamingtest::eouBlank, true));
    // A decoder output of one column and one of three must lead to the same tokens; reading a
    // fixed first column would pass with one column alone.
    for (const std::int64_t columns : {1, 3}) {
        SCOPED_TRACE(columns);
        RnntDecoder reference(loadBytes(dir / ("decoder" + std::to_string(columns) + ".onnx"),
                                        streamingtest::decoderModel(1, columns)),
                              joint);
        EXPECT_EQ(reference.decodeWithEOU(codes, 0, 0, 6), expected);
    }
    // With both separate models null, the fused model has to do the whole step and reach the same
    // result.
    RnntDecoder fused(nullptr, nullptr, loadBytes(dir / "fused.onnx", streamingtest::fusedEouModel()));
    EXPECT_EQ(fused.decodeWithEOU(codes, 0, 0, 6), expected);
    EXPECT_EQ(fused.lastToken(), 202);
}

TEST(EouRnntDecoder, AMissingOutputIsNamed) {
    testsupport::TemporaryDirectory dir;
    testsupport::OnnxModelBuilder builder;
    // This joint loads and runs but calls its output "token", so the failure appears when decoding
    // looks up "token_id".
    builder.addInput("encoder_step", testsupport::OnnxElementType::float32, {1, 2, 1})
        .addInput("decoder_step", testsupport::OnnxElementType::float32, {1, 640, 1})
        .addNode("Identity", {"encoder_step"}, {"token"})
        .addOutput("token", testsupport::OnnxElementType::float32, {1, 2, 1});
    RnntDecoder rnnt(loadBytes(dir / "decoder.onnx", streamingtest::decoderModel(1)),
                     loadBytes(dir / "joint.onnx", builder.serialize()));
    try {
        rnnt.decodeWithEOU(codeFrames({101}), 0, 0);
        FAIL() << "decoded without a token output";
    } catch (const halvenmoor::RnntDecoderError& error) {
        EXPECT_EQ(error.outputName(), "token_id");
        EXPECT_STREQ(error.what(), "RNNT decoder missing expected output: token_id");
    }
    // An encoder array of two dimensions instead of three is refused with an ASRError.
    EXPECT_THROW(rnnt.decodeWithEOU(std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{2, 3},
                                                                            platform::MLMultiArrayDataType::float32),
                                    0, 0),
                 halvenmoor::ASRError);
}

// Gives each test a decoder model and a way to pair it with a scripted joint whose blank is 1024.
// `dir` must be declared before `decoder`: members are initialized in order of declaration, and
// the initializer of `decoder` writes its model file into `dir`.
class UnifiedDecoderTest : public ::testing::Test {
protected:
    UnifiedRnntDecoder make(const std::map<std::pair<int, int>, int>& script) {
        return UnifiedRnntDecoder(decoder, scriptedJoint(dir.path(), script, 1024), UnifiedConfig::standard());
    }
    testsupport::TemporaryDirectory dir;
    std::shared_ptr<MLModel> decoder = loadBytes(dir / "decoder.onnx", streamingtest::decoderModel(2));
};

TEST_F(UnifiedDecoderTest, TwoCallsOverSplitFramesEqualOneCall) {
    // The split after frame 12 falls between tokens 9 and 10. Token 10 is scripted for run 4, so
    // the second call finds it only if the state after three tokens was carried over.
    const std::map<std::pair<int, int>, int> script{{{2, 1}, 7}, {{12, 2}, 8}, {{12, 3}, 9}, {{13, 4}, 10},
                                                    {{20, 5}, 11}, {{25, 6}, 12}};
    auto whole = make(script);
    const auto frames = tdttest::encoderFrames(26);
    const auto once = whole.decode(frames, 0, 26, 0);
    auto split = make(script);
    auto twice = split.decode(frames, 0, 13, 0);
    // The range is half-open and indexes the whole array, so the second call starts at 13 and its
    // emissions compare equal without shifting.
    const auto second = split.decode(frames, 13, 26, 0);
    twice.insert(twice.end(), second.begin(), second.end());
    EXPECT_EQ(twice, once);
    ASSERT_EQ(once.size(), 6u);
    EXPECT_EQ(once[2].token, 9);
    EXPECT_EQ(once[2].frame, 12);
    EXPECT_FLOAT_EQ(once[2].prob, 0.62f);
    EXPECT_EQ(whole.lastToken(), 12);
    EXPECT_EQ(split.hState()->value<float>(0), 6.0f);
}

TEST_F(UnifiedDecoderTest, ATenthSymbolEndsTheFrameAndOffsetsAddUp) {
    std::map<std::pair<int, int>, int> script;
    for (int run = 1; run <= 14; ++run) script[{1, run}] = 100 + run; // never blank on frame 1
    script[{2, 11}] = 50;
    auto rnnt = make(script);
    const auto emissions = rnnt.decode(tdttest::encoderFrames(4), 0, 4, 8);
    ASSERT_EQ(emissions.size(), 11u);
    // Ten symbols, 101 to 110, come from frame 1 before the limit moves decoding on; the offset 8
    // makes the reported frame 8 + 1 = 9.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(emissions[static_cast<std::size_t>(i)].frame, 9) << i;
    EXPECT_EQ(emissions[9].token, 110);
    // Frame 2 is asked at run 11, after ten tokens. Its probability is 0.52, from the index 2
    // within the array, while the reported frame is 8 + 2 = 10.
    EXPECT_EQ(emissions[10].token, 50);
    EXPECT_EQ(emissions[10].frame, 10);
    EXPECT_FLOAT_EQ(emissions[10].prob, 0.52f);
}

TEST_F(UnifiedDecoderTest, AnEmptyRangeOrAFailureKeepsTheState) {
    auto rnnt = make({{{0, 1}, 7}});
    ASSERT_EQ(rnnt.decode(tdttest::encoderFrames(2), 0, 1, 0).size(), 1u);
    const auto h = rnnt.hState();
    // The range from 1 to 1 holds no frame: nothing is emitted, and both the hidden state and the
    // last token stay as the first call left them.
    EXPECT_TRUE(rnnt.decode(tdttest::encoderFrames(2), 1, 1, 0).empty());
    EXPECT_EQ(rnnt.hState(), h);
    EXPECT_EQ(rnnt.lastToken(), 7);

    testsupport::OnnxModelBuilder builder;
    builder.addInput("encoder_step", testsupport::OnnxElementType::float32, {1, 4, 1})
        .addInput("decoder_step", testsupport::OnnxElementType::float32, {1, 640, 1})
        .addNode("Identity", {"encoder_step"}, {"token"})
        .addOutput("token", testsupport::OnnxElementType::float32, {1, 4, 1});
    UnifiedRnntDecoder broken(decoder, loadBytes(dir / "broken.onnx", builder.serialize()), UnifiedConfig::standard());
    try {
        broken.decode(tdttest::encoderFrames(2), 0, 2, 0);
        FAIL() << "decoded without a token output";
    } catch (const halvenmoor::ASRError& error) {
        EXPECT_EQ(error.message(), "Unified joint decision missing token_id");
    }
    // The failed call has not moved the last token away from the initial blank, 1024.
    EXPECT_EQ(broken.lastToken(), 1024);
    rnnt.reset();
    EXPECT_EQ(rnnt.lastToken(), 1024);
    EXPECT_EQ(rnnt.hState()->shape(), (std::vector<std::int64_t>{2, 1, 640}));
    EXPECT_EQ(rnnt.hState()->value<float>(0), 0.0f);
}

} // namespace
