// Stateful models, custom feature providers, cancellation, and the real Silero VAD model.

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/Tests/Support/TestHelpers.hpp"
#include "Platform/ML/Tests/Support/VadFixture.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureValue;
using platform::MLModel;
using platform::MLModelConfiguration;
using platform::MLModelError;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLPredictionOptions;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;
using testsupport::TemporaryDirectory;

namespace {

using mltest::errorOf;
using mltest::floats;
using mltest::valuesOf;

/// Hands the same two arrays to every prediction, whose contents the caller rewrites in place.
class StepProvider : public platform::MLFeatureProvider {
public:
    // Takes shared ownership and copies no elements, so what the caller writes into the arrays
    // later is visible through this provider.
    StepProvider(std::shared_ptr<MLMultiArray> encoder, std::shared_ptr<MLMultiArray> decoder)
        : encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}
    std::set<std::string> featureNames() const override { return {"encoder_step", "decoder_step"}; }
    // Each call wraps the current array again, and an unknown name gives an empty optional instead
    // of an error.
    std::optional<MLFeatureValue> featureValue(const std::string& name) const override {
        if (name == "encoder_step") return MLFeatureValue(encoder_);
        if (name == "decoder_step") return MLFeatureValue(decoder_);
        return std::nullopt;
    }

private:
    std::shared_ptr<MLMultiArray> encoder_;
    std::shared_ptr<MLMultiArray> decoder_;
};

} // namespace

TEST(MLPrediction, CustomProvidersAreReadAfreshOnEveryPrediction) {
    TemporaryDirectory folder;
    OnnxModelBuilder builder;
    // ArgMax runs over the 4 values on axis 1 and drops that axis, so [1, 4, 1] becomes a token
    // index of shape [1, 1].
    builder.addInput("encoder_step", OnnxElementType::float32, {1, 4, 1})
        .addInput("decoder_step", OnnxElementType::float32, {1, 4, 1})
        .addNode("Add", {"encoder_step", "decoder_step"}, {"sum"})
        .addNode("ArgMax", {"sum"}, {"token_id"}, {{"axis", std::int64_t{1}}, {"keepdims", std::int64_t{0}}})
        .addOutput("token_id", OnnxElementType::int64, {1, 1});
    const auto joint = MLModel::load(builder.writeFile(folder / "joint.onnx"));

    const auto encoder = floats({1, 4, 1}, {0, 0, 0, 0});
    const auto decoder = floats({1, 4, 1}, {0, 1, 0, 0});
    const StepProvider provider(encoder, decoder);
    // The sum is {0, 1, 0, 0}, so the largest value is at index 1.
    EXPECT_EQ(joint->prediction(provider).multiArray("token_id")->value<int>(0), 1);
    // Changes the array in place without telling the provider or the model. The sum becomes {0, 1,
    // 0, 5} and the answer moves to 3; an input remembered from the first call would give 1 again.
    encoder->setValue(3, 5.0f);
    EXPECT_EQ(joint->prediction(provider).multiArray("token_id")->value<int>(0), 3);
}

TEST(MLPrediction, StateIsCarriedFromPredictionToPrediction) {
    TemporaryDirectory folder;
    // A running sum: total_out = total + x, and y = total + x as an ordinary output.
    OnnxModelBuilder builder;
    // The input total and the output total_out form a pair that is recognised as a state by name,
    // while x and y stay ordinary features. Identity copies the sum to y, so the result can also
    // be seen outside the state.
    builder.addInput("x", OnnxElementType::float32, {1, 2})
        .addInput("total", OnnxElementType::float32, {"batch", 2})
        .addNode("Add", {"total", "x"}, {"total_out"})
        .addNode("Identity", {"total_out"}, {"y"})
        .addOutput("total_out", OnnxElementType::float32, {"batch", 2})
        .addOutput("y", OnnxElementType::float32, {1, 2});
    const auto model = MLModel::load(builder.writeBundle(folder / "Accumulator.mlmodelc"));
    EXPECT_EQ(model->modelDescription().stateNames, std::vector<std::string>{"total"});

    const auto state = model->makeState();
    ASSERT_EQ(state->names(), std::vector<std::string>{"total"});
    // The state needs a concrete shape, so the free batch dimension becomes 1.
    EXPECT_EQ(state->multiArray("total")->shape(), (std::vector<std::int64_t>{1, 2}));
    // Only x is passed in each step; total comes from the state, and the new total goes back into
    // it.
    const auto step = [&](float a, float b) {
        MLDictionaryFeatureProvider input;
        input.set("x", MLFeatureValue(floats({1, 2}, {a, b})));
        return model->prediction(input, *state);
    };
    const auto first = step(1, 10);
    EXPECT_EQ(valuesOf(*first.multiArray("y")), (std::vector<double>{1, 10}));
    EXPECT_FALSE(first.featureValue("total_out")) << "state outputs stay in the state";
    // Keeps hold of the array that the first step produced. Because it stays alive, the later
    // pointer comparison cannot be fooled by freed memory being handed out again at the same
    // address.
    const auto before = state->multiArray("total");
    EXPECT_EQ(valuesOf(*before), (std::vector<double>{1, 10}));

    const auto second = step(2, 20);
    EXPECT_EQ(valuesOf(*second.multiArray("y")), (std::vector<double>{3, 30}));
    EXPECT_EQ(valuesOf(*state->multiArray("total")), (std::vector<double>{3, 30}));
    EXPECT_NE(state->multiArray("total")->dataPointer(), before->dataPointer()) << "read and written buffers differ";

    state->multiArray("total")->setValue(0, 100.0f); // the state can be set between predictions
    // The state held {3, 30} and its first value was set to 100, so adding {1, 1} gives {101, 31}.
    // A write into the state's array therefore reaches the next prediction.
    EXPECT_EQ(valuesOf(*step(1, 1).multiArray("y")), (std::vector<double>{101, 31}));
    // Resetting puts the state back to zeros, which adding {0, 0} makes visible.
    state->reset();
    EXPECT_EQ(valuesOf(*step(0, 0).multiArray("y")), (std::vector<double>{0, 0}));

    // A second state is independent of the first.
    const auto other = model->makeState();
    MLDictionaryFeatureProvider input;
    input.set("x", MLFeatureValue(floats({1, 2}, {7, 7})));
    EXPECT_EQ(valuesOf(*model->prediction(input, *other).multiArray("y")), (std::vector<double>{7, 7}));

    // States belong to their model; stateless models make none.
    OnnxModelBuilder plain;
    plain.addInput("x", OnnxElementType::float32, {1, 2}).addNode("Identity", {"x"}, {"y"}).addOutput("y", OnnxElementType::float32, {1, 2});
    const auto stateless = MLModel::load(plain.writeFile(folder / "plain.onnx"));
    EXPECT_EQ(errorOf([&] { stateless->makeState(); })->kind(), MLModelError::Kind::invalidArgument);
    // The input fits the stateless model, so it is the foreign state that gets refused.
    EXPECT_EQ(errorOf([&] { stateless->prediction(input, *other); })->kind(), MLModelError::Kind::invalidArgument);
}

TEST(MLPrediction, FunctionsOfOneBundleShareAState) {
    TemporaryDirectory folder;
    const auto bundle = folder / "Pair.mlmodelc";
    // "prefill" adds x to the state; "generate" doubles it and reports it; "wide" keeps a state
    // of another shape under the same name.
    OnnxModelBuilder prefill;
    // This function's only output is the state, so its prediction is made purely for its effect on
    // the state.
    prefill.addInput("x", OnnxElementType::float32, {1, 2})
        .addInput("total", OnnxElementType::float32, {1, 2})
        .addNode("Add", {"total", "x"}, {"total_out"})
        .addOutput("total_out", OnnxElementType::float32, {1, 2});
    prefill.writeBundle(bundle, "prefill");
    OnnxModelBuilder generate;
    // This function's only input is the state, which is why it is later called with an empty
    // provider.
    generate.addInput("total", OnnxElementType::float32, {1, 2})
        .addNode("Add", {"total", "total"}, {"total_out"})
        .addNode("Identity", {"total_out"}, {"y"})
        .addOutput("total_out", OnnxElementType::float32, {1, 2})
        .addOutput("y", OnnxElementType::float32, {1, 2});
    generate.writeBundle(bundle, "generate");
    OnnxModelBuilder wide;
    wide.addInput("total", OnnxElementType::float32, {1, 3})
        .addNode("Identity", {"total"}, {"total_out"})
        .addOutput("total_out", OnnxElementType::float32, {1, 3});
    wide.writeBundle(bundle, "wide");
    const auto load = [&](const std::string& function) {
        MLModelConfiguration configuration;
        configuration.functionName = function;
        return MLModel::load(bundle, configuration);
    };
    const auto prefillModel = load("prefill");
    const auto generateModel = load("generate");
    // The state is made by one function and then used by the other. That works because both come
    // from the same bundle and declare total with the same shape.
    const auto state = generateModel->makeState();
    MLDictionaryFeatureProvider input;
    input.set("x", MLFeatureValue(floats({1, 2}, {1, 5})));
    prefillModel->prediction(input, *state);
    // From zero, prefill gives {1, 5}. The generate call below doubles that to {2, 10} and stores
    // it, and the second prefill adds {1, 5} again for {3, 15}. Each number depends on the
    // previous function having written to the shared state.
    EXPECT_EQ(valuesOf(*state->multiArray("total")), (std::vector<double>{1, 5}));
    EXPECT_EQ(valuesOf(*generateModel->prediction(MLDictionaryFeatureProvider(), *state).multiArray("y")),
              (std::vector<double>{2, 10}));
    prefillModel->prediction(input, *state);
    EXPECT_EQ(valuesOf(*state->multiArray("total")), (std::vector<double>{3, 15}));

    // Another shape under the same name, or a state of another bundle, is refused.
    EXPECT_EQ(errorOf([&] { load("wide")->prediction(MLDictionaryFeatureProvider(), *state); })->kind(),
              MLModelError::Kind::invalidArgument);
    // The same graph is written to a second bundle, so names and shapes match exactly. The refusal
    // shows that the bundle a state comes from counts, not only whether it would fit.
    const auto elsewhere = folder / "Copy.mlmodelc";
    generate.writeBundle(elsewhere, "generate");
    MLModelConfiguration configuration;
    configuration.functionName = "generate";
    const auto stranger = MLModel::load(elsewhere, configuration);
    EXPECT_EQ(errorOf([&] { stranger->prediction(MLDictionaryFeatureProvider(), *state); })->kind(),
              MLModelError::Kind::invalidArgument);
}

TEST(MLPrediction, CancellationStopsARunningPrediction) {
    TemporaryDirectory folder;
    // Thousands of chained 256×256 matrix products: seconds of work, checked between nodes.
    constexpr int size = 256;
    constexpr int links = 4000;
    // Multiplying by the identity leaves the values as they are, so a chain of any length cannot
    // overflow, while each product still costs the full work.
    std::vector<double> identity(size * size, 0.0);
    for (int i = 0; i < size; ++i) {
        identity[i * size + i] = 1.0;
    }
    OnnxModelBuilder builder;
    builder.addInput("x", OnnxElementType::float32, {size, size})
        .addInitializer("w", OnnxElementType::float32, {size, size}, identity);
    std::string previous = "x";
    for (int link = 0; link < links; ++link) {
        // Every product feeds the next through its name: h0, h1 and so on up to h3998, and the
        // last of the 4000 links is named y to match the declared output.
        const std::string next = link + 1 == links ? "y" : "h" + std::to_string(link);
        builder.addNode("MatMul", {previous, "w"}, {next});
        previous = next;
    }
    builder.addOutput("y", OnnxElementType::float32, {size, size});
    MLModelConfiguration configuration;
    // One thread keeps the run slow, which leaves room for the stop to arrive in the middle of it.
    configuration.intraOpThreads = 1;
    const auto model = MLModel::load(builder.writeFile(folder / "slow.onnx"), configuration);
    MLDictionaryFeatureProvider input;
    input.set("x", MLFeatureValue(std::make_shared<MLMultiArray>(std::vector<std::int64_t>{size, size},
                                                                 MLMultiArrayDataType::float32)));

    // Stopped before it starts: nothing runs.
    std::stop_source stopped;
    // The stop is requested before the token reaches the model, so the prediction must notice it
    // on entry and report the same kind as a stop in mid-run.
    stopped.request_stop();
    MLPredictionOptions early;
    early.cancellation = stopped.get_token();
    const auto before = errorOf([&] { model->prediction(input, early); });
    ASSERT_TRUE(before);
    EXPECT_EQ(before->kind(), MLModelError::Kind::cancelled);

    // Stopped while running.
    std::stop_source source;
    MLPredictionOptions options;
    options.cancellation = source.get_token();
    // The async policy forces a separate thread; a deferred call would begin only at get(), after
    // the stop. errorOf sits inside the task so that the exception comes back as a value.
    auto running = std::async(std::launch::async, [&] { return errorOf([&] { model->prediction(input, options); }); });
    // Gives the prediction time to get going, which is little compared with the seconds the whole
    // chain takes. If the thread started late, the call would still end as cancelled, only without
    // testing the stop in mid-run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    source.request_stop();
    const auto during = running.get();
    // An empty result means that no error was thrown, so the stop came too late or was ignored.
    ASSERT_TRUE(during) << "the prediction ran to its end";
    EXPECT_EQ(during->kind(), MLModelError::Kind::cancelled);
    EXPECT_THAT(during->what(), ::testing::HasSubstr("was cancelled"));

    // The model still predicts afterwards (a small model sharing nothing with the stopped run).
    OnnxModelBuilder small;
    small.addInput("x", OnnxElementType::float32, {2}).addNode("Neg", {"x"}, {"y"}).addOutput("y", OnnxElementType::float32, {2});
    const auto negate = MLModel::load(small.writeFile(folder / "neg.onnx"));
    MLDictionaryFeatureProvider pair;
    pair.set("x", MLFeatureValue(floats({2}, {1, -2})));
    MLPredictionOptions unstopped;
    // The source is a temporary and is gone after this line, so no stop can ever be requested
    // through the token. A prediction given such a token must run to its end as usual.
    unstopped.cancellation = std::stop_source().get_token();
    EXPECT_EQ(valuesOf(*negate->prediction(pair, unstopped).multiArray("y")), (std::vector<double>{-1, 2}));
}

TEST(MLPrediction, SileroVadTellsSpeechFromSilence) {
    const auto path = mltest::sileroModelPath();
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: run scripts/setup";
    MLModelConfiguration configuration;
    configuration.computeUnits = platform::MLComputeUnits::cpuOnly;
    configuration.intraOpThreads = 1;
    const auto model = MLModel::load(path, configuration);

    const auto& description = model->modelDescription();
    const auto inputs = description.inputDescriptionsByName();
    ASSERT_TRUE(inputs.contains("input") && inputs.contains("state") && inputs.contains("sr"));
    // The sample rate has an empty shape, so it is a scalar and can be passed as a plain number.
    EXPECT_EQ(inputs.at("sr").multiArrayConstraint->shape, std::vector<std::int64_t>{});
    // The middle dimension is left open by the model and shows up as -1; the other two are fixed.
    EXPECT_EQ(inputs.at("state").multiArrayConstraint->shape, (std::vector<std::int64_t>{2, -1, 128}));
    EXPECT_TRUE(description.outputDescriptionsByName().contains("stateN"));

    const auto silence = mltest::sileroProbabilities(*model, std::vector<float>(16000, 0.0f));
    TemporaryDirectory folder;
    const auto speech = mltest::sileroProbabilities(
        *model, testsupport::spokenSamples(folder.path(), "The interview started at nine in the morning, and we talked "
                                                     "about the research project."));
    // Besides checking the number of windows, these two assertions guard the code below:
    // max_element on an empty list would return its end, which must not be dereferenced.
    ASSERT_EQ(silence.size(), 31u);
    ASSERT_GT(speech.size(), 60u);

    const float loudestSilence = *std::max_element(silence.begin(), silence.end());
    const float loudestSpeech = *std::max_element(speech.begin(), speech.end());
    // 0.5 is the line between speech and silence for a single window. The wide limits of 0.1 and
    // 0.9 further down apply to the loudest window of each recording.
    const auto speaking = std::count_if(speech.begin(), speech.end(), [](float p) { return p > 0.5f; });
    EXPECT_LT(loudestSilence, 0.1f);
    EXPECT_GT(loudestSpeech, 0.9f);
    // More than a third of the windows must count as speech, which leaves room for pauses. The
    // cast matches the signed type that count_if returns, avoiding a comparison of signed with
    // unsigned.
    EXPECT_GT(speaking, static_cast<std::ptrdiff_t>(speech.size() / 3)) << "most of the sentence is speech";
}
