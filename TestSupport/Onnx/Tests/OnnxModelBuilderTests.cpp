// The maker's models, run by onnxruntime through the model layer: every kind of attribute and
// initializer comes out as the operators expect.

#include "Platform/ML/MLModel.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureValue;
using platform::MLModel;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

namespace {

// Saves the model, loads it and returns the elements of "y" in flat order, widened to double. The
// model must call its output "y" and, if it takes an input, call that "x" with float32 elements.
std::vector<double> run(const OnnxModelBuilder& builder, const std::vector<double>& x, std::vector<std::int64_t> shape) {
    // Declared before the model, so it is destroyed after it and the file exists for as long as
    // the model does.
    testsupport::TemporaryDirectory folder;
    const auto model = MLModel::load(builder.writeFile(folder / "model.onnx"));
    MLDictionaryFeatureProvider input;
    // Empty data together with an empty shape means the model takes no input, and the provider
    // stays empty.
    if (!shape.empty() || !x.empty()) {
        auto array = std::make_shared<MLMultiArray>(std::move(shape), MLMultiArrayDataType::float32);
        for (std::size_t i = 0; i < x.size(); ++i) {
            array->setValue(i, x[i]);
        }
        input.set("x", MLFeatureValue(array));
    }
    const auto y = model->prediction(input).multiArray("y");
    std::vector<double> values;
    for (std::size_t i = 0; i < y->count(); ++i) {
        values.push_back(y->value<double>(i));
    }
    return values;
}

} // namespace

TEST(OnnxModelBuilder, AttributesOfEveryKindReachTheOperators) {
    OnnxModelBuilder leaky; // float
    // LeakyRelu scales only negative values by alpha: -2 * 0.5 = -1, while 3 passes through.
    leaky.addInput("x", OnnxElementType::float32, {2})
        .addNode("LeakyRelu", {"x"}, {"y"}, {{"alpha", 0.5f}})
        .addOutput("y", OnnxElementType::float32, {2});
    EXPECT_EQ(run(leaky, {-2, 3}, {2}), (std::vector<double>{-1, 3}));

    OnnxModelBuilder transpose; // integer list
    // Swapping the axes reads the rows {1, 2, 3} and {4, 5, 6} by column: 1 4, 2 5, 3 6.
    transpose.addInput("x", OnnxElementType::float32, {2, 3})
        .addNode("Transpose", {"x"}, {"y"}, {{"perm", std::vector<std::int64_t>{1, 0}}})
        .addOutput("y", OnnxElementType::float32, {3, 2});
    EXPECT_EQ(run(transpose, {1, 2, 3, 4, 5, 6}, {2, 3}), (std::vector<double>{1, 4, 2, 5, 3, 6}));

    OnnxModelBuilder pad; // text and integer
    // The pads ask for one element before and two after, and edge mode repeats the end values: 1,
    // then 1 2 3, then 3 3, which makes 1 + 3 + 2 = 6.
    pad.addInput("x", OnnxElementType::float32, {3})
        .addInitializer("pads", OnnxElementType::int64, {2}, {1, 2})
        .addNode("Pad", {"x", "pads"}, {"y"}, {{"mode", std::string("edge")}})
        .addOutput("y", OnnxElementType::float32, {6});
    EXPECT_EQ(run(pad, {1, 2, 3}, {3}), (std::vector<double>{1, 1, 2, 3, 3, 3}));

    OnnxModelBuilder constant; // float list, no inputs at all
    // Both numbers are exact in binary floating point, so comparing them as doubles is exact too.
    constant.addNode("Constant", {}, {"y"}, {{"value_floats", std::vector<float>{0.25f, -4.0f}}})
        .addOutput("y", OnnxElementType::float32, {2});
    EXPECT_EQ(run(constant, {}, {}), (std::vector<double>{0.25, -4}));
}

TEST(OnnxModelBuilder, InitializersOfSmallTypesHoldTheirValues) {
    struct Case {
        OnnxElementType type;
        std::vector<double> values;
        std::vector<double> expected;
    };
    // The values sit at type limits or are exactly representable, so equality is a fair test. In
    // the float64 row, 1e-3 would come back altered if it passed through a float on the way.
    const Case cases[] = {
        {OnnxElementType::uint8, {200, 0, 7}, {200, 0, 7}},
        {OnnxElementType::int8, {-5, 127, -128}, {-5, 127, -128}},
        {OnnxElementType::boolean, {1, 0, 3}, {1, 0, 1}},
        {OnnxElementType::float16, {0.5, -1.5, 1024}, {0.5, -1.5, 1024}},
        {OnnxElementType::float64, {1e-3, 2, 3}, {1e-3, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        OnnxModelBuilder builder;
        // The target 11 is float64 in OnnxElementType; it holds every value of the tested types,
        // so the cast hides no storage error.
        builder.addInitializer("c", c.type, {3}, c.values)
            .addNode("Cast", {"c"}, {"y"}, {{"to", std::int64_t{11}}})
            .addOutput("y", OnnxElementType::float64, {3});
        EXPECT_EQ(run(builder, {}, {}), c.expected);
    }
    // Four elements are declared but three values given.
    OnnxModelBuilder wrong;
    EXPECT_THROW(wrong.addInitializer("c", OnnxElementType::float32, {2, 2}, {1, 2, 3}), std::invalid_argument);
}

TEST(OnnxModelBuilder, MetadataKeepsTheLastValueOfAKey) {
    testsupport::TemporaryDirectory folder;
    OnnxModelBuilder builder;
    builder.addInput("x", OnnxElementType::float32, {1})
        .addNode("Identity", {"x"}, {"y"})
        .addOutput("y", OnnxElementType::float32, {1})
        .setMetadata("revision", "1")
        .setMetadata("labels", "O,B-PER")
        .setMetadata("revision", "2");
    // The function name has to match the one given to writeBundle(), which wrote tag.onnx into the
    // folder.
    const auto model = MLModel::load(builder.writeBundle(folder / "Tagger.mlmodelc", "tag"), [] {
        platform::MLModelConfiguration configuration;
        configuration.functionName = "tag";
        return configuration;
    }());
    // Comparing the whole map also shows that nothing else, such as the producer name, turns up
    // among the metadata.
    EXPECT_EQ(model->modelDescription().metadata,
              (std::map<std::string, std::string>{{"labels", "O,B-PER"}, {"revision", "2"}}));
}
