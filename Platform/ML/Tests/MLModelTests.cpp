/*
 * Builds tiny ONNX graphs in code, writes them to a temporary directory, loads them with
 * MLModel::load and compares predictions with values worked out by hand. Data goes in as named
 * arrays or numbers and comes back as named arrays, which are read as doubles so that one
 * comparison serves every element type. Failures are caught with errorOf and checked by kind first
 * and then by the words a user would need, such as a path or a feature name. The tests share the
 * runtime, which is loaded once per process, so the cases about a missing or old runtime run in
 * child processes.
 */
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/MLRuntime.hpp"
#include "Platform/ML/Tests/Support/TestHelpers.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureType;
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
using ::testing::HasSubstr;

namespace {

using mltest::arrayOf;
using mltest::errorOf;
using mltest::features;
using mltest::valuesOf;

/// y = x + bias, with x of shape [batch, 3].
OnnxModelBuilder addBiasModel(OnnxElementType type, std::vector<double> bias = {1, 2, 3}) {
    OnnxModelBuilder builder;
    // The bias has shape [3] and is broadcast over the rows, so the row {10, 20, 30} with the
    // default bias gives {11, 22, 33}. The first dimension is a name, not a number, which lets the
    // tests feed one row or two to the same graph.
    builder.addInput("x", type, {"batch", 3})
        .addInitializer("bias", type, {3}, bias)
        .addNode("Add", {"x", "bias"}, {"y"})
        .addOutput("y", type, {"batch", 3});
    return builder;
}

} // namespace

TEST(MLModel, RunsTinyModelsOfEveryElementType) {
    TemporaryDirectory folder;
    struct Case {
        OnnxElementType onnx;
        MLMultiArrayDataType type;
        std::vector<double> input;
        std::vector<double> expected;
    };
    // The values sit where a detour through a narrower type would show. 2147483644 + 3 lands
    // exactly on the largest int32, 1e15 + 3 fits neither int32 nor the precision of float32, and
    // 1 + 1e-10 would collapse to 1 in float32. The float16 sums are exactly representable, so
    // exact comparison works for every row.
    const Case cases[] = {
        {OnnxElementType::float32, MLMultiArrayDataType::float32, {0.5, -1, 2.25, 10, 20, 30}, {1.5, 1, 5.25, 11, 22, 33}},
        {OnnxElementType::float64, MLMultiArrayDataType::float64, {1e-10, 0, 0, 0, 0, 1e10}, {1 + 1e-10, 2, 3, 1, 2, 1e10 + 3}},
        {OnnxElementType::float16, MLMultiArrayDataType::float16, {0.5, 0.25, -3, 100, 0, 0}, {1.5, 2.25, 0, 101, 2, 3}},
        {OnnxElementType::int32, MLMultiArrayDataType::int32, {-5, 7, 2147483644, 0, 0, 0}, {-4, 9, 2147483647, 1, 2, 3}},
        {OnnxElementType::int64, MLMultiArrayDataType::int64, {-5, 7, 1e15, 0, 0, 0}, {-4, 9, 1e15 + 3, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::description(c.type));
        // The type's name goes into the file name, so each case has its own model file in the
        // shared folder.
        const auto path = addBiasModel(c.onnx).writeFile(folder / (platform::description(c.type) + ".onnx"));
        const auto model = MLModel::load(path);
        const auto& input = model->modelDescription().inputs.at(0);
        // This has to stop the test on failure, because the next line dereferences the constraint
        // that goes with a multi-array input.
        ASSERT_EQ(input.type, MLFeatureType::multiArray);
        EXPECT_EQ(input.multiArrayConstraint->dataType, c.type);

        const auto output = model->prediction(features({{"x", arrayOf({2, 3}, c.type, c.input)}}));
        const auto y = output.multiArray("y");
        ASSERT_TRUE(y);
        EXPECT_EQ(y->dataType(), c.type);
        // The named batch dimension takes its size from the input, so two rows in give two rows
        // out.
        EXPECT_EQ(y->shape(), (std::vector<std::int64_t>{2, 3}));
        EXPECT_EQ(valuesOf(*y), c.expected);
    }
}

TEST(MLModel, ConvertsInputsOfAnotherTypeOrLayoutAndTakesPlainNumbers) {
    TemporaryDirectory folder;
    const auto model = MLModel::load(addBiasModel(OnnxElementType::float32).writeFile(folder / "add.onnx"));

    // float64 values in rows padded to 16 elements.
    auto padded = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 3}, MLMultiArrayDataType::float64,
                                                 std::vector<std::int64_t>{16, 1});
    // setValue counts logical elements, not storage slots: i = 3 is the start of the second row
    // and lands at offset 16. A conversion that ignored the strides would read zero padding for
    // that row and give {1, 2, 3} instead of {4, 6, 8}.
    for (std::size_t i = 0; i < 6; ++i) {
        padded->setValue(i, static_cast<double>(i));
    }
    const auto output = model->prediction(features({{"x", padded}}));
    EXPECT_EQ(valuesOf(*output.multiArray("y")), (std::vector<double>{1, 3, 5, 4, 6, 8}));

    // A scalar input given as a number, like Silero's sample rate.
    OnnxModelBuilder scale;
    // The factor has an empty shape, which makes it a scalar. ONNX Mul wants both operands of one
    // type, so the int64 factor goes through Cast before it meets the float32 x.
    scale.addInput("x", OnnxElementType::float32, {4})
        .addInput("factor", OnnxElementType::int64, {})
        .addNode("Cast", {"factor"}, {"f"}, {{"to", std::int64_t{1}}})
        .addNode("Mul", {"x", "f"}, {"y"})
        .addOutput("y", OnnxElementType::float32, {4});
    const auto scaler = MLModel::load(scale.writeFile(folder / "scale.onnx"));
    auto input = features({{"x", arrayOf({4}, MLMultiArrayDataType::float32, {1, 2, 3, 4})}});
    // A bare number carries no shape. It is accepted here because the input is a scalar;
    // BadInputsGiveClearErrors shows the same kind of value refused for an input of rank 2.
    input.set("factor", MLFeatureValue::featureValueWithInt64(3));
    EXPECT_EQ(valuesOf(*scaler->prediction(input).multiArray("y")), (std::vector<double>{3, 6, 9, 12}));
}

TEST(MLModel, OutputsOutliveTheirModel) {
    TemporaryDirectory folder;
    // Declared outside the inner scope so that the model, the input and the output provider are
    // all gone when the values are read. The array alone must then keep its memory alive.
    std::shared_ptr<MLMultiArray> y;
    {
        const auto model = MLModel::load(addBiasModel(OnnxElementType::float32).writeFile(folder / "add.onnx"));
        y = model->prediction(features({{"x", arrayOf({1, 3}, MLMultiArrayDataType::float32, {1, 1, 1})}}))
                .multiArray("y");
    }
    EXPECT_EQ(valuesOf(*y), (std::vector<double>{2, 3, 4}));
    // Writing after the model is gone shows that the memory is still usable for more than reading.
    // The double 7.0 is stored as float32 and read back as an int, so both conversions run too.
    y->setValue(0, 7.0);
    EXPECT_EQ(y->value<int>(0), 7);
}

TEST(MLModel, DescribesNamesTypesShapesAndMetadata) {
    TemporaryDirectory folder;
    OnnxModelBuilder builder;
    // The graph covers two cases at once: an int64 input that becomes float16 logits, and a
    // boolean that passes straight through. The second dimension of mask_out is a fixed 7 while
    // that of mask is named, so the two declared shapes differ.
    builder.addInput("input_ids", OnnxElementType::int64, {"batch", "sequence"})
        .addInput("mask", OnnxElementType::boolean, {"batch", "sequence"})
        .addInitializer("one", OnnxElementType::float16, {1}, {1})
        .addNode("Cast", {"input_ids"}, {"ids16"}, {{"to", std::int64_t{10}}})
        .addNode("Add", {"ids16", "one"}, {"logits"})
        .addNode("Identity", {"mask"}, {"mask_out"})
        .addOutput("logits", OnnxElementType::float16, {"batch", "sequence"})
        .addOutput("mask_out", OnnxElementType::boolean, {"batch", 7})
        .setMetadata("com.vellacord.labels", "O,B-PER,I-PER")
        .setMetadata("version", "3");
    const auto model = MLModel::load(builder.writeBundle(folder / "Detector.mlmodelc"));
    const auto& description = model->modelDescription();

    // Stops the test before the indexing below could run past the end of the list.
    ASSERT_EQ(description.inputs.size(), 2u);
    EXPECT_EQ(description.inputs[0].name, "input_ids");
    // The raw ONNX type code is reported next to the platform's own type. For the boolean output
    // further down it is still 9, so a caller can tell what an input or output was even where this
    // layer has no matching type.
    EXPECT_EQ(description.inputs[0].onnxElementType, 7);
    // A named dimension is reported as -1 in the shape, with its name kept at the same position in
    // the parallel list: {-1, -1} goes with {"batch", "sequence"}.
    EXPECT_EQ(description.inputs[0].multiArrayConstraint,
              (platform::MLMultiArrayConstraint{{-1, -1}, {"batch", "sequence"}, MLMultiArrayDataType::int64}));
    EXPECT_EQ(description.inputs[1].type, MLFeatureType::invalid); // booleans are not exchanged
    const auto outputs = description.outputDescriptionsByName();
    EXPECT_EQ(outputs.at("logits").multiArrayConstraint->dataType, MLMultiArrayDataType::float16);
    EXPECT_EQ(outputs.at("mask_out").onnxElementType, 9);
    EXPECT_EQ(description.metadata,
              (std::map<std::string, std::string>{{"com.vellacord.labels", "O,B-PER,I-PER"}, {"version", "3"}}));
    // The names mask and mask_out follow the same pattern as total and total_out, which the
    // prediction tests expect to be a state. The name alone is not enough: with a boolean element
    // type the pair must stay out of the state names.
    EXPECT_EQ(description.stateNames, std::vector<std::string>{}) << "mask is not a tensor this layer can keep";
    EXPECT_EQ(model->modelFile(), folder / "Detector.mlmodelc" / "model.onnx");
}

TEST(MLModel, LoadsBundlesPlainFilesAndFunctionsOfMultifunctionBundles) {
    TemporaryDirectory folder;
    // Both functions go into one bundle directory, the first without a name as the default. Their
    // biases differ and the input is zero, so the output itself tells which one ran: all 1 for the
    // default, all 5 for prefill.
    addBiasModel(OnnxElementType::float32, {1, 1, 1}).writeBundle(folder / "Multi.mlpackage");
    addBiasModel(OnnxElementType::float32, {5, 5, 5}).writeBundle(folder / "Multi.mlpackage", "prefill");
    const auto input = features({{"x", arrayOf({1, 3}, MLMultiArrayDataType::float32, {0, 0, 0})}});

    MLModelConfiguration prefill;
    prefill.functionName = "prefill";
    // Compute units and thread count are set to values that must not change the result, and the
    // whole configuration has to come back equal from the loaded model.
    prefill.computeUnits = platform::MLComputeUnits::cpuAndNeuralEngine;
    prefill.intraOpThreads = 2;
    EXPECT_EQ(valuesOf(*MLModel::load(folder / "Multi.mlpackage")->prediction(input).multiArray("y")),
              (std::vector<double>{1, 1, 1}));
    const auto function = MLModel::load(folder / "Multi.mlpackage", prefill);
    EXPECT_EQ(valuesOf(*function->prediction(input).multiArray("y")), (std::vector<double>{5, 5, 5}));
    EXPECT_EQ(function->configuration(), prefill);

    MLModelConfiguration missingFunction;
    missingFunction.functionName = "decode";
    // A function name is looked up as a file of that name with .onnx added, inside the bundle. The
    // error has to give that full path, so the user sees which file was expected, not just that
    // the bundle failed.
    const auto error = errorOf([&] { MLModel::load(folder / "Multi.mlpackage", missingFunction); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MLModelError::Kind::modelNotFound);
    EXPECT_THAT(error->what(), HasSubstr((folder / "Multi.mlpackage" / "decode.onnx").string()));

    EXPECT_EQ(platform::computeUnitsFromRawValue("cpuAndGPU"), platform::MLComputeUnits::cpuAndGPU);
    // An unknown name gives an empty optional instead of falling back to some default, so a
    // misspelt setting can be noticed by the caller.
    EXPECT_EQ(platform::computeUnitsFromRawValue("gpu"), std::nullopt);
}

TEST(MLModel, MissingOrCorruptModelsGiveClearErrors) {
    TemporaryDirectory folder;
    // The length is given explicitly: 2 escaped bytes, 7 letters and 2 more escaped bytes make 11.
    // The \x07 escape ends where it does because g is not a hexadecimal digit; text starting with
    // a letter from a to f would be swallowed into it.
    const auto corrupt = folder.write("Broken.mlmodelc/model.onnx", std::string("\x08\x07garbage\xff\xff", 11));
    std::filesystem::create_directories(folder / "Empty.mlmodelc");
    struct Case {
        std::filesystem::path path;
        MLModelError::Kind kind;
        std::string mentions;
    };
    // A bundle directory without its model file counts as not found, just like an absent path, and
    // the message names the inner model.onnx. A file that is there but cannot be parsed is a
    // different kind, invalidModel.
    const Case cases[] = {
        {folder / "absent.onnx", MLModelError::Kind::modelNotFound, (folder / "absent.onnx").string()},
        {folder / "Empty.mlmodelc", MLModelError::Kind::modelNotFound, (folder / "Empty.mlmodelc/model.onnx").string()},
        {folder / "Broken.mlmodelc", MLModelError::Kind::invalidModel, corrupt.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto error = errorOf([&] { MLModel::load(c.path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_THAT(error->what(), HasSubstr(c.mentions));
    }
    // The same load as the last case, repeated to look at the runtime's message. The loop has
    // already asserted that it fails, so the result is dereferenced directly.
    const auto broken = errorOf([&] { MLModel::load(folder / "Broken.mlmodelc"); });
    EXPECT_FALSE(broken->runtimeMessage().empty());
    EXPECT_THAT(broken->what(), HasSubstr(broken->runtimeMessage())) << "onnxruntime's own words are kept";
}

TEST(MLModel, BadInputsGiveClearErrors) {
    TemporaryDirectory folder;
    const auto path = addBiasModel(OnnxElementType::float32).writeFile(folder / "add.onnx");
    const auto model = MLModel::load(path);

    // The provider offers only a name the model does not have. The message must be about the
    // absent x, and it must carry the model's path so that the error can be traced to one of
    // several models.
    const auto missing = errorOf([&] { model->prediction(features({{"z", arrayOf({1, 3}, MLMultiArrayDataType::float32, {})}})); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), MLModelError::Kind::invalidInput);
    EXPECT_THAT(missing->what(), HasSubstr("\"x\" is missing"));
    EXPECT_THAT(missing->what(), HasSubstr(path.string()));

    // The element type is right and only the rank is wrong, 1 instead of 2. This is refused by
    // onnxruntime, not by the layer's own input check, which is why the kind is predictionFailed
    // and there is a runtime message to look into.
    const auto wrongRank = errorOf([&] { model->prediction(features({{"x", arrayOf({3}, MLMultiArrayDataType::float32, {})}})); });
    ASSERT_TRUE(wrongRank);
    EXPECT_EQ(wrongRank->kind(), MLModelError::Kind::predictionFailed);
    EXPECT_THAT(wrongRank->what(), HasSubstr(path.string()));
    EXPECT_THAT(wrongRank->runtimeMessage(), HasSubstr("rank"));

    const auto number = errorOf([&] {
        MLDictionaryFeatureProvider input;
        input.set("x", MLFeatureValue::featureValueWithDouble(1));
        model->prediction(input);
    });
    ASSERT_TRUE(number);
    EXPECT_EQ(number->kind(), MLModelError::Kind::invalidInput);
}

TEST(MLModel, WritesIntoCallerOwnedOutputs) {
    TemporaryDirectory folder;
    // y = x with each row reversed: a node that reads x while it writes y, so an output written
    // over its own input would come out scrambled.
    OnnxModelBuilder reverse;
    // Slicing axis 1 from -1 with step -1 walks from the last column to the first, turning {1, 2,
    // 3} into {3, 2, 1}. The end lies far before the first column and is clamped there; an end of
    // -1 would mean the last column and give an empty slice.
    reverse.addInput("x", OnnxElementType::float32, {2, 3})
        .addInitializer("starts", OnnxElementType::int64, {1}, {-1})
        .addInitializer("ends", OnnxElementType::int64, {1}, {-1000})
        .addInitializer("axes", OnnxElementType::int64, {1}, {1})
        .addInitializer("steps", OnnxElementType::int64, {1}, {-1})
        .addNode("Slice", {"x", "starts", "ends", "axes", "steps"}, {"y"})
        .addOutput("y", OnnxElementType::float32, {2, 3});
    const auto model = MLModel::load(reverse.writeFile(folder / "reverse.onnx"));
    const auto x = arrayOf({2, 3}, MLMultiArrayDataType::float32, {1, 2, 3, 4, 5, 6});
    const std::vector<double> expected{3, 2, 1, 6, 5, 4};

    struct Case {
        std::string name;
        std::shared_ptr<MLMultiArray> backing;
    };
    // The three backings ask for increasing care: one matches the output exactly, one needs its
    // rows spread out over the padding, and one is the very array being read as input.
    const Case cases[] = {
        {"same type and layout", std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 3}, MLMultiArrayDataType::float32)},
        {"padded rows", std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 3}, MLMultiArrayDataType::float32,
                                                       std::vector<std::int64_t>{16, 1})},
        {"the input itself", x},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MLPredictionOptions options;
        options.outputBackings["y"] = c.backing;
        // Noted before the prediction, so the check below can tell writing into the caller's
        // memory from swapping in a new buffer behind the same array object.
        const void* storage = c.backing->dataPointer();
        const auto output = model->prediction(features({{"x", x}}), options);
        // This compares the shared pointers, not the values: the output must hold the same array
        // object that was passed in.
        EXPECT_EQ(output.multiArray("y"), c.backing) << "the result holds the caller's array";
        EXPECT_EQ(c.backing->dataPointer(), storage);
        EXPECT_EQ(valuesOf(*c.backing), expected);
        // Puts {1, ..., 6} back into x. In the last case x is also the backing, so after that
        // prediction it holds the reversed rows, and the refused cases below use x again.
        x->fill(0);
        for (std::size_t i = 0; i < 6; ++i) {
            x->setValue(i, static_cast<double>(i + 1));
        }
    }

    // A backing of another shape or element type fails the prediction, so a caller can retry
    // without it; nothing is written into it.
    const std::pair<std::string, std::shared_ptr<MLMultiArray>> refused[] = {
        {"another shape", std::make_shared<MLMultiArray>(std::vector<std::int64_t>{3, 2}, MLMultiArrayDataType::float32)},
        {"another type", std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 3}, MLMultiArrayDataType::float64)},
        {"float16", std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 3}, MLMultiArrayDataType::float16)},
    };
    // Inputs of another type are converted, but backings of another type are not. Even float16 and
    // float64 for a float32 output are refused.
    for (const auto& [name, backing] : refused) {
        SCOPED_TRACE(name);
        MLPredictionOptions options;
        options.outputBackings["y"] = backing;
        const auto error = errorOf([&] { model->prediction(features({{"x", x}}), options); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), MLModelError::Kind::invalidInput);
        EXPECT_THAT(error->what(), HasSubstr("\"y\""));
        // New arrays start out zeroed and the correct output contains no zero, so even a partial
        // write before the refusal would show here.
        EXPECT_EQ(valuesOf(*backing), std::vector<double>(6, 0.0));
    }

    // The array itself would fit the output y, so the unknown name is the only thing wrong, and
    // the message must quote that name.
    MLPredictionOptions unknown;
    unknown.outputBackings["logits"] = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 3}, MLMultiArrayDataType::float32);
    const auto unknownError = errorOf([&] { model->prediction(features({{"x", x}}), unknown); });
    ASSERT_TRUE(unknownError);
    EXPECT_THAT(unknownError->what(), HasSubstr("\"logits\""));
}

TEST(MLModel, IdentifierDetectorShapedModelWithTwoThreads) {
    // The shape of the identifier detector: three int64 inputs, float logits per token and label.
    TemporaryDirectory folder;
    OnnxModelBuilder builder;
    // Each logit is (input_ids * attention_mask + token_type_ids) * label. Unsqueeze turns [1, 4]
    // into [1, 4, 1], which broadcasts against the 3 labels to [1, 4, 3]. The third token gives
    // 2088 * 1 + 1 = 2089, hence 2089, 20890, 208900; the masked last one gives 102 * 0 + 1 = 1,
    // hence 1, 10, 100. Every input therefore leaves its mark on the result.
    builder.addInput("input_ids", OnnxElementType::int64, {"batch", "sequence"})
        .addInput("attention_mask", OnnxElementType::int64, {"batch", "sequence"})
        .addInput("token_type_ids", OnnxElementType::int64, {"batch", "sequence"})
        .addInitializer("axes", OnnxElementType::int64, {1}, {-1})
        .addInitializer("labels", OnnxElementType::float32, {3}, {1, 10, 100})
        .addNode("Mul", {"input_ids", "attention_mask"}, {"masked"})
        .addNode("Add", {"masked", "token_type_ids"}, {"summed"})
        .addNode("Cast", {"summed"}, {"asFloat"}, {{"to", std::int64_t{1}}})
        .addNode("Unsqueeze", {"asFloat", "axes"}, {"column"})
        .addNode("Mul", {"column", "labels"}, {"logits"})
        .addOutput("logits", OnnxElementType::float32, {"batch", "sequence", 3});
    MLModelConfiguration configuration;
    configuration.intraOpThreads = 2;
    const auto model = MLModel::load(builder.writeFile(folder / "pii.onnx"), configuration);

    const auto output = model->prediction(features({
        {"input_ids", arrayOf({1, 4}, MLMultiArrayDataType::int64, {101, 7592, 2088, 102})},
        {"attention_mask", arrayOf({1, 4}, MLMultiArrayDataType::int64, {1, 1, 1, 0})},
        {"token_type_ids", arrayOf({1, 4}, MLMultiArrayDataType::int64, {0, 0, 1, 1})},
    }));
    const auto logits = output.multiArray("logits");
    ASSERT_TRUE(logits);
    EXPECT_EQ(logits->shape(), (std::vector<std::int64_t>{1, 4, 3}));
    EXPECT_EQ(valuesOf(*logits), (std::vector<double>{101, 1010, 10100, 7592, 75920, 759200, 2089, 20890, 208900,
                                                      1, 10, 100}));
}

TEST(MLModel, ManyThreadsPredictOnOneModelAtOnce) {
    TemporaryDirectory folder;
    OnnxModelBuilder builder;
    // With no axes given, ReduceSum adds up everything, and keepdims 0 makes the result a scalar.
    // The named length n lets each call bring an input of another size.
    builder.addInput("x", OnnxElementType::float32, {"n"})
        .addNode("Mul", {"x", "x"}, {"square"})
        .addNode("ReduceSum", {"square"}, {"y"}, {{"keepdims", std::int64_t{0}}})
        .addOutput("y", OnnxElementType::float32, {});
    MLModelConfiguration configuration;
    // With one thread inside each run, the concurrency comes from the eight callers sharing the
    // model.
    configuration.intraOpThreads = 1;
    const auto model = MLModel::load(builder.writeFile(folder / "sum.onnx"), configuration);

    constexpr int threads = 8;
    constexpr int rounds = 100;
    // The workers only count, and the checks run once after the join. The counters are atomic
    // because several workers may raise them at the same moment.
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the worker runs. The
        // rest is captured by reference, which holds because all workers are joined before those
        // variables go out of scope.
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                // n stays between 1 and 50 and varies across threads and rounds: t = 3 and round =
                // 40 give 1 + 61 % 50 = 12, whose squares add up to 650. Data mixed up between two
                // calls would therefore tend to show as a wrong sum. The largest sum, 42925, is
                // still exact in float32.
                const int n = 1 + (t * 7 + round) % 50; // 1² + … + n² = n(n+1)(2n+1)/6
                std::vector<double> values(n);
                for (int i = 0; i < n; ++i) {
                    values[i] = i + 1;
                }
                // An exception leaving a thread's function would end the whole process, so a
                // failed prediction is counted here and reported after the join.
                try {
                    const auto output = model->prediction(features({{"x", arrayOf({n}, MLMultiArrayDataType::float32, values)}}));
                    if (output.multiArray("y")->value<double>(0) != n * (n + 1) * (2 * n + 1) / 6.0) {
                        ++wrong;
                    }
                } catch (const MLModelError&) {
                    ++failed;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

// Without a usable runtime, a model feature fails with one sentence. The runtime is loaded once
// per process, so each case runs in a fresh child process.
TEST(MLModelRuntimeDeathTest, MissingOrOldRuntimeIsExplainedInOneSentence) {
    // In this style the child starts the test binary anew instead of carrying on from a fork, so
    // it does not inherit a runtime that the parent has already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto attempt = [](const std::string& library) {
        testsupport::ScopedEnvironment environment;
        environment.set("VELLACORD_ORT_LIBRARY", library).set("VELLACORD_DEPS_DIR", "/nonexistent/deps");
        std::fprintf(stderr, "available=%d\n", platform::MLRuntime::isAvailable() ? 1 : 0);
        try {
            // This model does not exist either, yet the expected error is about the runtime. The
            // runtime must be looked for before the model path is.
            MLModel::load("/nonexistent/model.onnx");
        } catch (const MLModelError& error) {
            std::fprintf(stderr, "caught %d: %s\n", static_cast<int>(error.kind()), error.what());
            // The exit code tells the outcomes apart: 0 for the expected kind, 1 for another
            // MLModelError, and 2 below when nothing was thrown.
            std::exit(error.kind() == MLModelError::Kind::runtimeNotInstalled ? 0 : 1);
        }
        std::exit(2);
    };
    // The text is a regular expression matched against the child's stderr, hence the escaped
    // parentheses. "caught 0" also ties the test to the numeric value of runtimeNotInstalled, so
    // reordering the enum breaks it.
    EXPECT_EXIT(attempt("/nonexistent/libonnxruntime.so.1"), ::testing::ExitedWithCode(0),
                "available=0\ncaught 0: The model runtime is not installed: libonnxruntime.so.1 \\(onnxruntime 1.30 "
                "or later\\) was not found; run scripts/setup to fetch onnxruntime 1.30, or set "
                "VELLACORD_ORT_LIBRARY to the path of a libonnxruntime.so.1 of version 1.30 or later.\n");
    // Without this check, an absent fixture would show up as a confusing mismatch in the message
    // instead of as a missing file.
    ASSERT_TRUE(std::filesystem::exists(VELLACORD_OLD_RUNTIME_FIXTURE));
    EXPECT_EXIT(attempt(VELLACORD_OLD_RUNTIME_FIXTURE), ::testing::ExitedWithCode(0),
                "caught 0: The model runtime is not installed: [^\n]*libonnxruntime.so.1 is onnxruntime 1.14.0, "
                "older than 1.30; run scripts/setup");
}

TEST(MLModelRuntime, ReportsTheLoadedLibrary) {
    ASSERT_TRUE(platform::MLRuntime::isAvailable());
    int major = 0;
    int minor = 0;
    ASSERT_EQ(std::sscanf(platform::MLRuntime::version().c_str(), "%d.%d", &major, &minor), 2);
    // The parts are compared as numbers, major first: 1.30 and 2.0 pass, 1.14 does not. Compared
    // as text, 1.4 would wrongly rank above 1.30.
    EXPECT_TRUE(major > 1 || (major == 1 && minor >= 30)) << platform::MLRuntime::version();
    EXPECT_THAT(platform::MLRuntime::libraryPath(), HasSubstr("libonnxruntime.so.1"));
}
