// The joint evaluation's output checks, the decoder output's conversion into the joint's
// layout, the reusable joint input, and the decoder state's construction and update.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/TDT/TdtConfig.hpp"
#include "Halvenmoor/ASR/TDT/TdtDecoderState.hpp"
#include "Halvenmoor/ASR/TDT/TdtModelInference.hpp"
#include "Halvenmoor/Tests/TDT/TdtTestModels.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using halvenmoor::ASRError;
using halvenmoor::EncoderFrameView;
using halvenmoor::ReusableJointInputProvider;
using halvenmoor::TdtConfig;
using halvenmoor::TdtDecoderState;
using halvenmoor::TdtModelInference;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;
using testing::ElementsAre;

namespace {

// A new array starts with its elements at zero, which the tests below lean on when they set just
// some of them. The shape is taken by value and moved on, so callers can pass a braced list.
std::shared_ptr<MLMultiArray> array(std::vector<std::int64_t> shape, MLMultiArrayDataType type = MLMultiArrayDataType::float32) {
    return std::make_shared<MLMultiArray>(std::move(shape), type);
}

/// The ASRError message `action` throws, or "" when it throws none.
template <typename F> std::string failureOf(F&& action) {
    try {
        action();
    } catch (const ASRError& error) {
        // This check is non-fatal, so the message still goes back to the caller and is compared
        // there even when the kind is wrong. An exception of another type is not caught here and
        // fails the calling test by escaping from it.
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        return error.what();
    }
    return {};
}

// One named model output with its fixed contents. The values are doubles whatever the element
// type, and their number has to equal the product of the shape: {1, 3} takes three.
struct ConstantOutput {
    std::string name;
    OnnxElementType type;
    std::vector<std::int64_t> shape;
    std::vector<double> values;
};

/// A joint whose outputs are constants.
std::shared_ptr<platform::MLModel> constantJoint(const std::filesystem::path& folder,
                                                 const std::vector<ConstantOutput>& outputs) {
    OnnxModelBuilder builder;
    // No node reads these two inputs. They are declared so that the model accepts the step arrays
    // under the names the input provider hands out.
    builder.addInput("encoder_step", OnnxElementType::float32, {1, 4, 1})
        .addInput("decoder_step", OnnxElementType::float32, {1, 640, 1});
    for (const auto& output : outputs) {
        std::vector<testsupport::OnnxDimension> dimensions(output.shape.begin(), output.shape.end());
        // Value names in an ONNX graph must be unique, so the constant gets a suffix and an
        // Identity node passes it on under the output's own name: "token_id_value" becomes
        // "token_id".
        builder.addInitializer(output.name + "_value", output.type, output.shape, output.values)
            .addNode("Identity", {output.name + "_value"}, {output.name})
            .addOutput(output.name, output.type, dimensions);
    }
    return platform::MLModel::load(builder.writeFile(folder / "constant-joint.onnx"));
}

class JointDecisionTest : public testing::Test {
protected:
    // Loads a joint with the given outputs and evaluates it on frame 2. The default
    // probabilityShape fits the usual single probability; a test whose model returns another shape
    // passes that shape too, so that the array handed in agrees with the model's output.
    halvenmoor::TdtJointDecision run(const std::vector<ConstantOutput>& outputs, bool includeTopK,
                                     std::vector<std::int64_t> probabilityShape = {1, 1, 1}) {
        const auto joint = constantJoint(folder.path(), outputs);
        return inference.runJointDecision(frames, 2, *joint, *encoderStep, 1, inputs, array({1, 1, 1}, MLMultiArrayDataType::int32),
                                          array(std::move(probabilityShape)), array({1, 1, 1}, MLMultiArrayDataType::int32),
                                          includeTopK);
    }

    testsupport::TemporaryDirectory folder;
    // Five frames of four hidden values, and the 5 and 4 must agree with the array. Frame 2 holds
    // 2 at element 0 and 2.5 at the other three.
    EncoderFrameView frames{tdttest::encoderFrames(5), 5, 4};
    std::shared_ptr<MLMultiArray> encoderStep = array({1, 4, 1});
    // Built from encoderStep, so it must stay declared after it: members are initialised in
    // declaration order. Sharing that one array lets the frame copied into it reach the model
    // through the provider.
    ReusableJointInputProvider inputs{encoderStep, array({1, 640, 1})};
    TdtModelInference inference;
    const ConstantOutput token{"token_id", OnnxElementType::int32, {1, 1, 1}, {3}};
    const ConstantOutput probability{"token_prob", OnnxElementType::float32, {1, 1, 1}, {0.25}};
    const ConstantOutput duration{"duration", OnnxElementType::int32, {1, 1, 1}, {2}};
};

TEST_F(JointDecisionTest, ReadsTheDecisionAndTheOptionalTopKPair) {
    const ConstantOutput ids{"top_k_ids", OnnxElementType::int32, {1, 3}, {3, 1, 2}};
    const ConstantOutput logits{"top_k_logits", OnnxElementType::float32, {1, 3}, {2, 1.5, -1}};

    const auto decision = run({token, probability, duration, ids, logits}, true);
    EXPECT_EQ(decision.tokenId, 3);
    EXPECT_FLOAT_EQ(decision.probability, 0.25f);
    EXPECT_EQ(decision.durationBin, 2);
    // The ids come back in the model's order, 3, 1, 2, without sorting.
    EXPECT_THAT(*decision.topKIds, ElementsAre(3, 1, 2));
    EXPECT_THAT(*decision.topKLogits, ElementsAre(2.0f, 1.5f, -1.0f));
    EXPECT_THAT(std::vector<float>(encoderStep->data<float>(), encoderStep->data<float>() + 4),
                ElementsAre(2.0f, 2.5f, 2.5f, 2.5f))
        << "frame 2 was copied into the encoder step";

    // The model still produces both top-K outputs here; the false flag alone leaves the two
    // optionals empty.
    const auto withoutTopK = run({token, probability, duration, ids, logits}, false);
    EXPECT_FALSE(withoutTopK.topKIds.has_value());
    EXPECT_FALSE(withoutTopK.topKLogits.has_value());
}

TEST_F(JointDecisionTest, MalformedOutputsAreNamed) {
    const ConstantOutput ids{"top_k_ids", OnnxElementType::int32, {5}, {1, 2, 3, 4, 5}};
    const ConstantOutput fourLogits{"top_k_logits", OnnxElementType::float32, {4}, {1, 2, 3, 4}};
    // Two float ids go with two logits, so the lengths agree and the element type is the one thing
    // left to refuse.
    const ConstantOutput floatIds{"top_k_ids", OnnxElementType::float32, {2}, {1, 2}};
    const ConstantOutput twoLogits{"top_k_logits", OnnxElementType::float32, {2}, {1, 2}};
    const ConstantOutput twoProbabilities{"token_prob", OnnxElementType::float32, {2}, {0.5, 0.5}};

    EXPECT_EQ(failureOf([&] { run({probability, duration}, false); }),
              "ASR processing failed: Joint decision output missing token_id");
    EXPECT_EQ(failureOf([&] { run({token, duration}, false); }),
              "ASR processing failed: Joint decision output missing token_prob");
    EXPECT_EQ(failureOf([&] { run({token, probability}, false); }),
              "ASR processing failed: Joint decision output missing duration");
    // The array handed in has shape {2} like the model's output, so the two agree with each other,
    // and a probability of two elements is refused all the same.
    EXPECT_EQ(failureOf([&] { run({token, twoProbabilities, duration}, false, {2}); }),
              "ASR processing failed: Joint decision returned unexpected tensor shapes");
    // With top-K asked for, having one of the two outputs is an error, whereas the next check
    // leaves the same lone output unread.
    EXPECT_EQ(failureOf([&] { run({token, probability, duration, ids}, true); }),
              "ASR processing failed: Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
    EXPECT_EQ(failureOf([&] { run({token, probability, duration, ids}, false); }), "")
        << "top-K outputs are not read unless asked for";
    EXPECT_EQ(failureOf([&] { run({token, probability, duration, ids, fourLogits}, true); }),
              "ASR processing failed: Joint decision top-K length mismatch: 5 vs 4");
    EXPECT_EQ(failureOf([&] { run({token, probability, duration, floatIds, twoLogits}, true); }),
              "ASR processing failed: Expected Int32 for top_k_ids, got 65568");
}

TEST(JointInputProvider, HandsOutItsTwoStepArraysOnly) {
    const auto encoderStep = array({1, 4, 1});
    const auto decoderStep = array({1, 640, 1});
    const ReusableJointInputProvider provider(encoderStep, decoderStep);

    EXPECT_EQ(provider.featureNames(), (std::set<std::string>{"encoder_step", "decoder_step"}));
    // Shared pointers are compared, so this demands the very same array and not an equal copy. A
    // caller can then overwrite the step arrays and use the provider again.
    EXPECT_EQ(provider.featureValue("encoder_step")->multiArrayValue(), encoderStep);
    EXPECT_EQ(provider.featureValue("decoder_step")->multiArrayValue(), decoderStep);
    EXPECT_FALSE(provider.featureValue("encoder").has_value());
}

TEST(DecoderStep, BothOutputLayoutsFillTheSameStep) {
    // The 640 hidden values lie along the last axis in one array and along the middle axis in the
    // other. Both time axes have length 1, so flat index i means the same hidden element in each.
    auto hiddenLast = array({1, 1, 640});
    auto hiddenMiddle = array({1, 640, 1});
    for (int i = 0; i < 640; ++i) {
        hiddenLast->setValue(i, i * 0.5);
        hiddenMiddle->setValue(i, i * 0.5);
    }
    const auto fromLast = TdtModelInference::prepareDecoderStep(*hiddenLast, array({1, 640, 1}));
    // A null destination makes the function allocate the step itself, while the call above fills
    // the array it is given.
    const auto fromMiddle = TdtModelInference::prepareDecoderStep(*hiddenMiddle, nullptr);
    // Neighbouring hidden elements lie 16 floats apart, so element 3 sits at offset 48. The loop
    // below therefore reads through value(), which takes the element index, and not through the
    // raw data pointer.
    EXPECT_EQ(fromMiddle->strides()[1], 16) << "a new step has the aligned layout";
    for (int i = 0; i < 640; ++i) {
        // Multiples of 0.5 this small are exact in float, so plain equality is enough.
        ASSERT_EQ(fromLast->value<float>(i), i * 0.5f);
        ASSERT_EQ(fromMiddle->value<float>(i), i * 0.5f);
    }
}

TEST(DecoderStep, RefusesOutputsAndDestinationsOfAnotherShapeOrType) {
    struct Case {
        std::vector<std::int64_t> output;
        MLMultiArrayDataType type;
        std::vector<std::int64_t> destination;
        std::string message;
    };
    const auto f32 = MLMultiArrayDataType::float32;
    // Each row breaks one rule and keeps the rest. {1, 320, 2} also has 640 elements in total but
    // no axis of 640, so the element count alone is not accepted; {1, 2, 640} has the hidden axis
    // but two time steps. The last row has a good output and a wrong destination.
    const Case cases[] = {
        {{1, 640}, f32, {1, 640, 1}, "Invalid decoder projection rank: [1, 640]"},
        {{2, 640, 1}, f32, {1, 640, 1}, "Unsupported decoder batch dimension: 2"},
        {{1, 640, 1}, MLMultiArrayDataType::float16, {1, 640, 1}, "Unsupported decoder projection type: float16"},
        {{1, 320, 2}, f32, {1, 640, 1}, "Decoder projection hidden size mismatch: [1, 320, 2]"},
        {{1, 2, 640}, f32, {1, 640, 1}, "Decoder projection time axis must be 1: [1, 2, 640]"},
        {{1, 640, 1}, f32, {1, 640, 2}, "Prepared decoder step shape mismatch: 1x640x2"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(failureOf([&] { TdtModelInference::prepareDecoderStep(*array(item.output, item.type), array(item.destination)); }),
                  "ASR processing failed: " + item.message);
    }
}

TEST(OptionalOutputs, AreReadWhenPresentAsMultiArraysOfTheirType) {
    // Element 1 is left unset and is expected to read as 0 below.
    auto ids = array({3}, MLMultiArrayDataType::int32);
    ids->setValue(0, 4);
    ids->setValue(2, -1);
    platform::MLDictionaryFeatureProvider result;
    result.set("ids", MLFeatureValue(ids));
    result.set("number", MLFeatureValue::featureValueWithInt64(3));

    EXPECT_THAT(*halvenmoor::readInt32Output(result, "ids"), ElementsAre(4, 0, -1));
    EXPECT_FALSE(halvenmoor::readInt32Output(result, "absent").has_value());
    // A feature that exists but is not a multi-array counts as absent and gives an empty optional,
    // while a multi-array of the wrong element type throws, as the next check shows.
    EXPECT_FALSE(halvenmoor::readFloat32Output(result, "number").has_value());
    EXPECT_EQ(failureOf([&] { halvenmoor::readFloat32Output(result, "ids"); }),
              "ASR processing failed: Expected Float32 for ids, got 131104");
    // The result holds no "decoder" entry, and the caller's text becomes the whole message after
    // the prefix.
    EXPECT_EQ(failureOf([&] { halvenmoor::requiredMultiArrayOutput(result, "decoder", "Invalid decoder output"); }),
              "ASR processing failed: Invalid decoder output");
}

TEST(TdtDecoderState, StartsZeroedAndTakesOnlyTheStateOutputsItIsGiven) {
    auto state = TdtDecoderState::make(2);
    EXPECT_EQ(state.hiddenState->shape(), (std::vector<std::int64_t>{2, 1, 640}));
    EXPECT_EQ(state.cellState->shape(), (std::vector<std::int64_t>{2, 1, 640}));
    for (std::size_t i = 0; i < state.hiddenState->count(); ++i) {
        ASSERT_EQ(state.hiddenState->value<float>(i), 0);
        ASSERT_EQ(state.cellState->value<float>(i), 0);
    }
    EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);

    // Keeps the pointer from before the update, so the last check can tell that the same array is
    // still in place.
    const auto cell = state.cellState;
    const auto newHidden = array({2, 1, 640});
    platform::MLDictionaryFeatureProvider result;
    result.set("h_out", MLFeatureValue(newHidden));
    state.update(result);
    // The state adopts the output array itself, without copying its values.
    EXPECT_EQ(state.hiddenState, newHidden);
    EXPECT_EQ(state.cellState, cell) << "no c_out: the cell state stays";
}

TEST(TdtDecoderState, AllocationFailureIsThrownOrStopsTheProcess) {
    // A layer count of -1 cannot form a valid shape. The constructor reports that as an exception,
    // but make() ends the process, so the second check runs in a child process and matches the
    // start of its error output.
    EXPECT_THROW(TdtDecoderState(-1), std::exception);
    EXPECT_DEATH(TdtDecoderState::make(-1), "Failed to allocate decoder state: ");
}

TEST(TdtConfig, DefaultsAreTheParakeetSettings) {
    const TdtConfig& config = TdtConfig::defaultConfig();
    // The expected values are given by position, so they depend on the field order of TdtConfig as
    // well as on its defaults.
    EXPECT_EQ(config, (TdtConfig{true, 10, {0, 1, 2, 3, 4}, 8192, 20, 150, 5}));
}

} // namespace
