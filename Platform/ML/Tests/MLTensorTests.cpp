// 8-bit integer arrays through a real model, and tensors copied out of arrays.

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/MLTensor.hpp"
#include "Platform/ML/Tests/Support/TestHelpers.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLTensor;
using platform::MLTensorScalarType;

// Values outside the int8 range are clamped and fractions are cut toward zero as they are written.
// An Identity node then hands them back, so the final comparison covers both the conversion and an
// int8 round trip through a loaded model.
TEST(MLTensor, Int8ArraysSaturateAndRunThroughAModel) {
    auto input = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, 4}, MLMultiArrayDataType::int8);
    input->setValue(0, 300);
    input->setValue(1, -300.0);
    input->setValue(2, 7);
    input->setValue(3, -1.9);
    EXPECT_EQ(platform::elementSize(MLMultiArrayDataType::int8), 1u);
    EXPECT_EQ(platform::description(MLMultiArrayDataType::int8), "int8");

    testsupport::TemporaryDirectory folder;
    const auto bundle = testsupport::OnnxModelBuilder()
                            .addInput("x", testsupport::OnnxElementType::int8, {1, 4})
                            .addNode("Identity", {"x"}, {"y"})
                            .addOutput("y", testsupport::OnnxElementType::int8, {1, 4})
                            .writeBundle(folder / "Bytes.mlmodelc");
    auto model = platform::MLModel::load(bundle);
    // The declared input type is a fatal check, because the values compared below would say little
    // about int8 if the model had been read with another type.
    ASSERT_EQ(model->modelDescription().inputs.at(0).multiArrayConstraint->dataType, MLMultiArrayDataType::int8);
    platform::MLDictionaryFeatureProvider features;
    features.set("x", platform::MLFeatureValue(input));
    const auto output = model->prediction(features).multiArray("y");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->dataType(), MLMultiArrayDataType::int8);
    // 300 is clamped to 127 and -300.0 to -128, 7 is kept, and -1.9 becomes -1, where rounding
    // would have given -2.
    const std::vector<int> expected{127, -128, 7, -1};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(output->value<int>(i), expected[i]) << i;
}

TEST(MLTensor, CopiesArraysInRowMajorOrderAndChecksItsScalars) {
    // A [2, 2] float32 array with a padded row: the tensor holds the four values densely.
    MLMultiArray padded({2, 2}, MLMultiArrayDataType::float32, {4, 1});
    // The index counts logical elements, not storage slots. With strides {4, 1} row 0 lies at
    // slots 0 and 1 and row 1 at slots 4 and 5, so index 3 means element [1, 1] at slot 5.
    for (std::size_t i = 0; i < 4; ++i) padded.setValue(i, static_cast<float>(i) + 0.5f);
    const MLTensor tensor(padded);
    EXPECT_EQ(tensor.shape(), (std::vector<std::int64_t>{2, 2}));
    EXPECT_EQ(tensor.scalarType(), MLTensorScalarType::float32);
    float values[4];
    // Reading the raw bytes shows the padding is gone, since element [1, 1] must now sit at 1 * 2
    // + 1 = 3.
    std::memcpy(values, tensor.bytes(), sizeof values);
    EXPECT_EQ(values[3], 3.5f);
    EXPECT_EQ(tensor, MLTensor({2, 2}, std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));

    // Three scalars cannot fill 2 * 2 = 4 places, and a negative dimension is refused even with an
    // empty scalar list.
    EXPECT_THROW(MLTensor({2, 2}, std::vector<float>{1, 2, 3}), platform::MLModelError);
    EXPECT_THROW(MLTensor({-1}, std::vector<std::int32_t>{}), platform::MLModelError);
    EXPECT_EQ(platform::description(MLTensorScalarType::int64), "Int64");
    EXPECT_EQ(platform::description(MLTensorScalarType::float32), "Float");
}
