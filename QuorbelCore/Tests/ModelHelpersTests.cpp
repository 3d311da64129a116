// Array and tensor helpers, model states, and finding models and reading their shapes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "Platform/ML/MLModelError.hpp"
#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include "QuorbelCore/Models/ModelState.hpp"
#include "QuorbelCore/Models/ModelUtilities.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using platform::MLComputeUnits;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLTensor;
using platform::MLTensorScalarType;
using Shape = std::vector<std::int64_t>;

// Reads through value<double>, which takes a logical index, so arrays of different element types
// and strides can be compared with one plain list of doubles in row order.
std::vector<double> elementsOf(const MLMultiArray& array) {
    std::vector<double> values;
    for (std::size_t i = 0; i < array.count(); ++i) values.push_back(array.value<double>(i));
    return values;
}

TEST(ModelHelpers, ComputeUnitNamesAndModelStates) {
    // The rows hold the value, its description and its display name. The cast of 42 makes a value
    // outside the named ones, which must fall back to "unknown" and "Unknown" instead of failing.
    const std::vector<std::tuple<MLComputeUnits, std::string, std::string>> units{
        {MLComputeUnits::cpuOnly, "cpuOnly", "CPU"},
        {MLComputeUnits::cpuAndGPU, "cpuAndGPU", "GPU"},
        {MLComputeUnits::all, "all", "All"},
        {MLComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine", "Neural Engine"},
        {static_cast<MLComputeUnits>(42), "unknown", "Unknown"},
    };
    for (const auto& [value, text, display] : units) {
        EXPECT_EQ(description(value), text);
        EXPECT_EQ(displayName(value), display);
    }

    // Row order matters here: the loop below expects the hash of a state to equal the hash of its
    // row index, so unloading has to be row 0 and downloaded row 7. The flag is true for the four
    // states in which work is still running.
    const std::vector<std::tuple<ModelState, std::string, bool>> states{
        {ModelState::unloading, "Unloading", true},     {ModelState::unloaded, "Unloaded", false},
        {ModelState::loading, "Loading", true},         {ModelState::loaded, "Loaded", false},
        {ModelState::prewarming, "Specializing", true}, {ModelState::prewarmed, "Specialized", false},
        {ModelState::downloading, "Downloading", true}, {ModelState::downloaded, "Downloaded", false},
    };
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto& [state, text, busy] = states[i];
        EXPECT_EQ(description(state), text);
        EXPECT_EQ(isBusy(state), busy) << text;
        EXPECT_EQ(std::hash<ModelState>{}(state), std::hash<std::size_t>{}(i));
    }
}

TEST(ModelHelpers, FilledArraysTakeOnlyAStartValueOfTheirOwnType) {
    // float16: every element holds the value; the array is dense, so its plane is width × height.
    auto halves = makeMultiArray(Shape{1, 3, 5}, MLMultiArrayDataType::float16, Float16::fromFloat(-10000.0f));
    EXPECT_TRUE(halves->isContiguous());
    // The raw bits are compared, so the conversion is checked along with the fill. 10000 is
    // 1.220703125 × 2^13, which gives the exponent field 13 + 15 = 28 and the fraction 0.220703125
    // × 1024 = 226. With the sign bit set, that is 0xF0E2 exactly.
    for (std::size_t i = 0; i < halves->count(); ++i) ASSERT_EQ(halves->data<std::uint16_t>()[i], 0xF0E2);
    // The last dimension becomes the width and the product of the others the height, so {1, 3, 5}
    // gives 5 by 1 × 3. With a single dimension, as in {7}, the height is 1.
    EXPECT_EQ(pixelBuffer({1, 3, 5}), (PixelBufferSize{5, 3}));
    EXPECT_EQ(pixelBuffer({7}), (PixelBufferSize{7, 1}));
    EXPECT_FALSE(pixelBuffer({}).has_value());
    // The height would be 2^30 × 2^30 × 2^30 = 2^90, which overflows 64 bits. The result has to be
    // empty and not a wrapped number.
    EXPECT_FALSE(pixelBuffer({1 << 30, 1 << 30, 1 << 30, 4}).has_value());

    // An empty shape, or a plane too large to address, has no storage: the platform's error text.
    for (const Shape& shape : {Shape{}, Shape{1LL << 40, 1LL << 40}}) {
        // The second shape asks for 2^80 elements, so the size calculation must notice the
        // overflow before anything is allocated. Reaching ADD_FAILURE means that no exception was
        // thrown.
        try {
            makeMultiArray(shape, MLMultiArrayDataType::float16, Float16{});
            ADD_FAILURE() << MLMultiArray::shapeDescription(shape);
        } catch (const MLMultiArrayCreationError& error) {
            EXPECT_STREQ(error.what(), "Failed to create IOSurface-backed pixel buffer for MLMultiArray");
        }
    }

    // The C++ type of the start value has to pair with the array's data type: float with float32,
    // double with float64, std::int32_t with int32 and std::int8_t with int8.
    EXPECT_EQ(elementsOf(*makeMultiArray(Shape{2}, MLMultiArrayDataType::float32, 1.5f)), (std::vector<double>{1.5, 1.5}));
    EXPECT_EQ(elementsOf(*makeMultiArray(Shape{2}, MLMultiArrayDataType::float64, 2.25)), (std::vector<double>{2.25, 2.25}));
    EXPECT_EQ(elementsOf(*makeMultiArray(Shape{2}, MLMultiArrayDataType::int32, std::int32_t{-7})),
              (std::vector<double>{-7, -7}));
    EXPECT_EQ(elementsOf(*makeMultiArray(Shape{3}, MLMultiArrayDataType::int8, std::int8_t{5})),
              (std::vector<double>{5, 5, 5}));
    // Mismatched pairings leave the array zeroed and are no error.
    EXPECT_EQ(elementsOf(*makeMultiArray(Shape{2}, MLMultiArrayDataType::float32, 2.0)), (std::vector<double>{0, 0}));
    // The static type decides, not whether the number would fit: 3 fits in an int32, but as a
    // std::int64_t it is not written.
    EXPECT_EQ(elementsOf(*makeMultiArray(Shape{2}, MLMultiArrayDataType::int32, std::int64_t{3})), (std::vector<double>{0, 0}));
    // A plain float does not fill a float16 array; the value has to be wrapped as Float16, as in
    // the first case of this test.
    EXPECT_EQ(elementsOf(*makeMultiArray(Shape{2}, MLMultiArrayDataType::float16, 1.0f)), (std::vector<double>{0, 0}));
    // Unlike a mismatched start value, a negative dimension is an error.
    EXPECT_THROW(makeMultiArray(Shape{-1}, MLMultiArrayDataType::float32, 1.0f), platform::MLModelError);
}

TEST(ModelHelpers, IntegerListsAndOffsets) {
    // The second argument is the number of dimensions. The values go in the last one and the
    // leading ones are 1, so three values with rank 3 give {1, 1, 3}.
    const auto ids = multiArrayFrom({4, 5, 6}, 3);
    EXPECT_EQ(ids->shape(), (Shape{1, 1, 3}));
    EXPECT_EQ(ids->dataType(), MLMultiArrayDataType::int32);
    EXPECT_EQ(elementsOf(*ids), (std::vector<double>{4, 5, 6}));
    // An empty list is accepted and gives a dimension of 0, whereas makeMultiArray refuses an
    // empty shape.
    EXPECT_EQ(multiArrayFrom({}, 1)->shape(), (Shape{0}));
    // Rank 0 leaves no dimension to hold the values, so it is refused.
    EXPECT_THROW(multiArrayFrom({1}, 0), platform::MLModelError);
    // The elements are stored as int32. 2^40 does not fit, and it must throw and not be cut to its
    // low bits.
    EXPECT_THROW(multiArrayFrom({1LL << 40}, 1), platform::MLModelError);

    const MLMultiArray array({2, 3}, MLMultiArrayDataType::float32);
    // The offset is the sum of index times stride: 1 × 3 + 2 × 1 = 5.
    EXPECT_EQ(linearOffset(array, std::vector<std::int64_t>{1, 2}, Shape{3, 1}), 5);
    // The third index has no stride to pair with and is ignored, so the offset stays 5.
    EXPECT_EQ(linearOffset(array, std::vector<std::int64_t>{1, 2, 9}, Shape{3, 1}), 5);
    // Without explicit strides the array's own are used, which are {3, 1} for a dense 2 × 3 array.
    EXPECT_EQ(linearOffset(array, std::vector<int>{1, 2}), 5);
    // Strides passed in replace the array's own, so the result is 1 × 10 and not 1 × 3. The offset
    // 10 lies beyond the six elements: this function does no bounds check, and a caller that
    // writes must check the index itself.
    EXPECT_EQ(linearOffset(array, std::vector<int>{1}, Shape{10, 1}), 10);
}

TEST(ModelHelpers, FillsWriteOnlyValidIndexesThroughTheStrides) {
    MLMultiArray grid({2, 3}, MLMultiArrayDataType::float32);
    // Just {1, 2} is valid, at offset 1 × 3 + 2 = 5. The others have a row too large, too few
    // indexes, a negative row and a column too large. {0, 3} shows why each dimension is checked
    // by itself: its offset 3 is inside the storage but belongs to row 1.
    fill(grid, std::vector<std::vector<std::int64_t>>{{1, 2}, {2, 0}, {0}, {-1, 0}, {0, 3}}, 9.0);
    EXPECT_EQ(elementsOf(grid), (std::vector<double>{0, 0, 0, 0, 0, 9}));
    fill(grid, std::vector<std::vector<int>>{{0, 1}}, 4.0);
    EXPECT_EQ(grid.value<double>(1), 4.0);

    // A padded array: the write lands at the strided place, and nothing past the array is touched.
    MLMultiArray padded({2, 2}, MLMultiArrayDataType::float16, {8, 1});
    fill(padded, std::vector<std::vector<std::int64_t>>{{1, 1}}, Float16::fromFloat(2.0f));
    // data() gives the raw storage, where {1, 1} lies at 1 × 8 + 1 × 1 = 9.
    EXPECT_EQ(padded.data<std::uint16_t>()[9], Float16::fromFloat(2.0f).bits);
    // value() takes the logical index, 1 × 2 + 1 = 3, and applies the strides itself, so it finds
    // the same element.
    EXPECT_EQ(padded.value<float>(3), 2.0f);

    // Last-dimension fills: [1, 1, n] float16 only, the range cut to the dimension.
    const Float16 minusInfinity = Float16::fromFloat(-std::numeric_limits<float>::infinity());
    auto logits = makeMultiArray(Shape{1, 1, 6}, MLMultiArrayDataType::float16, Float16::fromFloat(1.0f));
    // The end of the range is exclusive, so 2 to 2 is empty and changes nothing.
    fillLastDimension(*logits, 2, 2, minusInfinity);
    EXPECT_EQ(elementsOf(*logits), (std::vector<double>(6, 1.0)));
    // The end 100 is cut to 6, so elements 4 and 5 are written.
    fillLastDimension(*logits, 4, 100, minusInfinity);
    // The start -3 is cut to 0, so element 0 alone is written.
    fillLastDimension(*logits, -3, 1, minusInfinity);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(elementsOf(*logits), (std::vector<double>{-inf, 1, 1, 1, -inf, -inf}));
    // Neither a first dimension other than 1 nor a missing dimension is an error; the array is
    // simply left as it was.
    for (const Shape& shape : {Shape{2, 1, 6}, Shape{1, 6}}) {
        auto other = makeMultiArray(shape, MLMultiArrayDataType::float16, Float16::fromFloat(1.0f));
        fillLastDimension(*other, 0, 6, minusInfinity);
        EXPECT_EQ(elementsOf(*other), (std::vector<double>(other->count(), 1.0)));
    }
    // The shape is right but the type is not float16, so the array keeps its initial zeros.
    MLMultiArray floats({1, 1, 2}, MLMultiArrayDataType::float32);
    fillLastDimension(floats, 0, 2, minusInfinity);
    EXPECT_EQ(elementsOf(floats), (std::vector<double>{0, 0}));
}

TEST(ModelHelpers, TensorsConvertOnlyTheirReadableTypes) {
    // This tensor is built from raw memory plus a stated scalar type, so the array holds bit
    // patterns and not numbers.
    const std::uint16_t halves[] = {Float16::fromFloat(0.5f).bits, Float16::fromFloat(2.0f).bits};
    const MLTensor half({2}, MLTensorScalarType::float16, halves);
    EXPECT_EQ(toFloatArray(half), (std::vector<float>{0.5f, 2.0f}));
    EXPECT_EQ(toFloatArray(MLTensor({1, 2}, std::vector<float>{1.25f, -3})), (std::vector<float>{1.25f, -3}));
    const MLTensor ints({3}, std::vector<std::int32_t>{-1, 0, 2147483647});
    EXPECT_EQ(toIntArray(ints), (std::vector<std::int64_t>{-1, 0, 2147483647}));
    // A float cannot hold 2147483647 exactly and rounds it to 2147483648. The expected literal
    // rounds the same way, so the comparison holds.
    EXPECT_EQ(toFloatArray(ints), (std::vector<float>{-1, 0, 2147483647.0f}));

    // The conversion keeps both shape and element type; the float16 tensor below likewise stays
    // float16 and is not widened.
    const auto array = toMLMultiArray(MLTensor({1, 3}, std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_EQ(array->shape(), (Shape{1, 3}));
    EXPECT_EQ(array->dataType(), MLMultiArrayDataType::int32);
    EXPECT_EQ(elementsOf(*array), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(toMLMultiArray(half)->dataType(), MLMultiArrayDataType::float16);

    const std::int64_t longs[] = {1, 2};
    const MLTensor int64Tensor({2}, MLTensorScalarType::int64, longs);
    const std::int8_t bytes[] = {1};
    const MLTensor int8Tensor({1}, MLTensorScalarType::int8, bytes);
    // Conversion to integers does not accept floats, although integers convert to floats above.
    // Int64 is refused even where the result would be 64-bit integers. The lambdas capture the
    // local tensors by reference, so they have to run inside this test.
    const std::vector<std::tuple<std::string, std::function<void()>>> refusals{
        {"Unsupported scalar type: Int64", [&] { toIntArray(int64Tensor); }},
        {"Unsupported scalar type: Float", [&] { toIntArray(MLTensor({1}, std::vector<float>{1})); }},
        {"Unsupported scalar type: Int8", [&] { toFloatArray(int8Tensor); }},
        {"Unsupported scalar type: Int64", [&] { toMLMultiArray(int64Tensor); }},
    };
    for (const auto& [message, convert] : refusals) {
        try {
            convert();
            ADD_FAILURE() << message;
        } catch (const MLTensorConversionError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(ModelUtilities, DetectsCompiledFoldersAndPackageModelFiles) {
    testsupport::TemporaryDirectory folder;
    const auto& root = folder.path();
    // Both forms: the compiled folder wins.
    fs::create_directories(root / "both/Encoder.mlmodelc");
    // The content "x" is not a model: detection goes by the file's presence and does not open it.
    folder.write("both/Encoder.mlpackage/model.onnx", "x");
    // Only the package with its model file: that file.
    folder.write("package/Encoder.mlpackage/model.onnx", "x");
    // A package without its model file: the (missing) compiled location.
    fs::create_directories(root / "hollow/Encoder.mlpackage");
    // Nested two levels down.
    fs::create_directories(root / "nested/a/b/Encoder.mlmodelc");
    folder.write("nestedPackage/a/Encoder.mlpackage/model.onnx", "x");

    // The rows hold the subfolder, the recursive flag and the expected path. Without the flag, a
    // direct child is considered. With it, compiled folders are found at depth, but packages are
    // passed over, even the one directly inside "package". When nothing is found, the compiled
    // location is returned anyway, so a caller must not take the returned path as proof that the
    // model exists.
    const std::vector<std::tuple<std::string, bool, fs::path>> cases{
        {"both", false, root / "both/Encoder.mlmodelc"},
        {"package", false, root / "package/Encoder.mlpackage/model.onnx"},
        {"hollow", false, root / "hollow/Encoder.mlmodelc"},
        {"missing", false, root / "missing/Encoder.mlmodelc"},
        {"nested", false, root / "nested/Encoder.mlmodelc"},
        {"nested", true, root / "nested/a/b/Encoder.mlmodelc"},
        {"both", true, root / "both/Encoder.mlmodelc"},
        {"nestedPackage", true, root / "nestedPackage/Encoder.mlmodelc"},
        {"package", true, root / "package/Encoder.mlmodelc"},
        {"missing", true, root / "missing/Encoder.mlmodelc"},
    };
    for (const auto& [sub, recursive, expected] : cases) {
        EXPECT_EQ(ModelUtilities::detectModelURL(root / sub, "Encoder", recursive), expected) << sub << recursive;
    }
    EXPECT_EQ(ModelUtilities::detectModelURL(root / "both", "Encoder"), root / "both/Encoder.mlmodelc");

    // The first compiled entry wins over any package; then a package's model file; else nothing.
    fs::create_directories(root / "any/A.mlpackage");
    // Z sorts after A, so picking the first entry by name would not give the expected result.
    fs::create_directories(root / "any/Z.mlmodelc");
    folder.write("any/notes.txt", "x");
    EXPECT_EQ(ModelUtilities::detectModelURL(root / "any"), root / "any/Z.mlmodelc");
    EXPECT_EQ(ModelUtilities::detectModelURL(root / "package"), root / "package/Encoder.mlpackage/model.onnx");
    fs::create_directories(root / "empty");
    // Without a model name there is no default location to build, so this form returns an optional
    // and leaves it empty. A folder that does not exist gives the same result and no exception.
    EXPECT_EQ(ModelUtilities::detectModelURL(root / "empty"), std::nullopt);
    EXPECT_EQ(ModelUtilities::detectModelURL(root / "missing"), std::nullopt);
}

TEST(ModelUtilities, ReadsShapesAndDimensionsOfTensorFeatures) {
    using testsupport::OnnxElementType;
    testsupport::TemporaryDirectory folder;
    // A decoder-like model: a fixed cache input, an output with an open batch dimension, a scalar
    // output, and a boolean feature (not one this layer exchanges as an array).
    const auto bundle = testsupport::OnnxModelBuilder()
                            .addInput("key_cache", OnnxElementType::float16, {1, 8, 1, 4})
                            .addInput("input_ids", OnnxElementType::int32, {"batch", 1})
                            .addNode("Cast", {"input_ids"}, {"ids_float"}, {{"to", std::int64_t{1}}})
                            .addNode("Identity", {"ids_float"}, {"logits"})
                            .addNode("ReduceSum", {"ids_float"}, {"total"}, {{"keepdims", std::int64_t{0}}})
                            .addInput("mask", OnnxElementType::boolean, {1, 2})
                            .addNode("Identity", {"mask"}, {"pieces"})
                            .addOutput("logits", OnnxElementType::float32, {"batch", 1})
                            .addOutput("total", OnnxElementType::float32, {})
                            .addOutput("pieces", OnnxElementType::boolean, {1, 2})
                            .addNode("Identity", {"key_cache"}, {"key_cache_updates"})
                            .addOutput("key_cache_updates", OnnxElementType::float16, {1, 8, 1, 4})
                            .writeBundle(folder / "TextDecoder.mlmodelc");
    const auto model = platform::MLModel::load(bundle);
    // The helpers take a raw pointer, which may be null, while model keeps the ownership and has
    // to outlive the calls.
    const platform::MLModel* m = model.get();

    EXPECT_EQ(ModelUtilities::getModelInputShape(m, "key_cache"), (Shape{1, 8, 1, 4}));
    EXPECT_EQ(ModelUtilities::getModelInputDimension(m, "key_cache", 1), 8);
    EXPECT_EQ(ModelUtilities::getModelInputDimension(m, "key_cache", 3), 4);
    // The open batch dimension appears as -1 in the shape, while the dimension lookup below turns
    // it into an empty result, so callers of the lookup do not meet the -1.
    EXPECT_EQ(ModelUtilities::getModelOutputShape(m, "logits"), (Shape{-1, 1}));
    EXPECT_EQ(ModelUtilities::getModelOutputDimension(m, "logits", 0), std::nullopt);  // open
    EXPECT_EQ(ModelUtilities::getModelOutputDimension(m, "logits", 1), 1);
    // A scalar has a shape that is present but empty. That differs from nullopt, which stands for
    // a feature with no readable shape.
    EXPECT_EQ(ModelUtilities::getModelOutputShape(m, "total"), Shape{});
    for (std::int64_t position : {-1, 0, 1}) EXPECT_EQ(ModelUtilities::getModelOutputDimension(m, "total", position), std::nullopt);
    EXPECT_EQ(ModelUtilities::getModelInputDimension(m, "key_cache", 4), std::nullopt);
    // A negative position does not count from the end; it is out of range, just as 4 is for four
    // dimensions.
    EXPECT_EQ(ModelUtilities::getModelInputDimension(m, "key_cache", -1), std::nullopt);
    // The feature exists, but it is boolean and not an array, so it is treated like an unknown
    // name.
    EXPECT_EQ(ModelUtilities::getModelOutputShape(m, "pieces"), std::nullopt);
    EXPECT_EQ(ModelUtilities::getModelInputDimension(m, "mask", 0), std::nullopt);
    EXPECT_EQ(ModelUtilities::getModelOutputShape(m, "key_cache"), std::nullopt);  // an input, not an output
    EXPECT_EQ(ModelUtilities::getModelInputShape(m, "nothing"), std::nullopt);
    // The name is one that the model does have, so the empty result comes from the null model.
    EXPECT_EQ(ModelUtilities::getModelInputShape(nullptr, "key_cache"), std::nullopt);
    EXPECT_EQ(ModelUtilities::getModelOutputDimension(nullptr, "logits", 1), std::nullopt);
}

} // namespace
} // namespace quorbel
