// Aligned arrays, views, stride-aware copies and 16-bit conversion, the pooled buffers of one
// owner, and the zero-copy feature providers.

#include "Halvenmoor/Diarizer/DiarizerError.hpp"
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/ML/ANEMemoryUtils.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ML/ZeroCopyFeatureProvider.hpp"
#include "Platform/DSP/Vector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

using halvenmoor::ANEMemoryOptimizer;
using halvenmoor::ANEMemoryUtils;
using halvenmoor::DiarizerError;
using halvenmoor::ZeroCopyDiarizerFeatureProvider;
using halvenmoor::ZeroCopyFeatureProvider;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

using AneError = ANEMemoryUtils::ANEMemoryError;

// Reads by logical index, in row-major order over the shape, so row padding never appears in the
// result. Arrays with different strides therefore compare equal when their elements do.
std::vector<float> valuesOf(const MLMultiArray& array) {
    std::vector<float> values;
    for (std::size_t i = 0; i < array.count(); ++i) {
        values.push_back(array.value<float>(i));
    }
    return values;
}

// Gives each element its own logical index as value, so an element that a copy or view misplaces
// shows up as a wrong number. The array is an aligned one: with a last dimension that is not a
// multiple of 16, its rows carry padding.
std::shared_ptr<MLMultiArray> counting(const std::vector<std::int64_t>& shape) {
    auto array = ANEMemoryUtils::createAlignedArray(shape, MLMultiArrayDataType::float32, true);
    for (std::size_t i = 0; i < array->count(); ++i) {
        array->setValue(i, static_cast<double>(i));
    }
    return array;
}

// Turns a throw into a value to compare: the kind of the E that the action threw, or nullopt when
// it threw nothing. An exception of another type is not caught here and fails the test. E needs a
// nested Kind and a kind() method.
template <typename E, typename F> std::optional<typename E::Kind> kindOf(F&& action) {
    try {
        action();
    } catch (const E& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(AlignedArray, InnermostRowsArePaddedToSixteenAndStorageToSixtyFourBytes) {
    struct Case {
        std::vector<std::int64_t> shape;
        MLMultiArrayDataType type;
        std::vector<std::int64_t> strides;
        std::size_t bytes;
    };
    // For {2, 3, 20} the row of 20 rounds up to 32, three rows make an outer stride of 96, and 2 x
    // 96 floats of 4 bytes take 768 bytes. For {3, 17} as float16, 3 x 32 x 2 gives 192 bytes,
    // already a multiple of 64. A single float, and even an empty shape, still takes one 64-byte
    // block.
    const Case cases[] = {
        {{2, 3, 20}, MLMultiArrayDataType::float32, {96, 32, 1}, 768},
        {{3, 16}, MLMultiArrayDataType::float32, {16, 1}, 192},
        {{3, 17}, MLMultiArrayDataType::float32, {32, 1}, 384},
        {{1}, MLMultiArrayDataType::float32, {1}, 64},
        {{3, 17}, MLMultiArrayDataType::float16, {32, 1}, 192},
        {{3, 17}, MLMultiArrayDataType::float64, {32, 1}, 768},
        {{5}, MLMultiArrayDataType::int32, {1}, 64},
        {{}, MLMultiArrayDataType::float32, {}, 64},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(MLMultiArray::shapeDescription(item.shape));
        EXPECT_EQ(ANEMemoryUtils::calculateOptimalStrides(item.shape), item.strides);
        EXPECT_EQ(ANEMemoryUtils::alignedByteCount(item.shape, item.type), item.bytes);
        const auto array = ANEMemoryUtils::createAlignedArray(item.shape, item.type, true);
        EXPECT_EQ(array->strides(), item.strides);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->dataPointer()) % 64, 0u);
        const auto* bytes = static_cast<const unsigned char*>(array->dataPointer());
        // Checks the whole padded storage and not only the logical elements, since stale bytes in
        // the padding would be missed by reading through the shape.
        EXPECT_TRUE(std::all_of(bytes, bytes + item.bytes, [](unsigned char b) { return b == 0; }));
    }
    EXPECT_EQ(ANEMemoryUtils::getElementSize(MLMultiArrayDataType::float16), 2u);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(MLMultiArrayDataType::float64), 8u);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(MLMultiArrayDataType::int32), 4u);
}

TEST(AlignedArray, ViewsShareMemoryAndStayInsideTheSource) {
    // Declared outside the block so that it outlives the source handle.
    std::shared_ptr<MLMultiArray> view;
    {
        const auto source = counting({4, 16}); // extent 64 elements
        // 48 + 16 = 64, so this view ends exactly at the end of the source, the last offset that
        // fits.
        view = ANEMemoryUtils::createZeroCopyView(source, 48, {16});
        // Written after the view was made: source element 50 is view element 2, which must show
        // the new value below.
        source->setValue(50, 500.0);
        // One element further, 49 + 16 = 65 passes the extent of 64.
        EXPECT_EQ(kindOf<AneError>([&] { ANEMemoryUtils::createZeroCopyView(source, 49, {16}); }),
                  AneError::Kind::invalidShape);
        // The furthest element lies at 1 + 40 = 41, inside the 64. With stride 70 it would lie at
        // 71. The larger stride belongs to the last dimension, so a bound taken from the first
        // dimension alone would accept both.
        EXPECT_EQ(kindOf<AneError>([&] { ANEMemoryUtils::createZeroCopyView(source, 0, {2, 2}, std::vector<std::int64_t>{1, 40}); }),
                  std::nullopt);
        EXPECT_EQ(kindOf<AneError>([&] { ANEMemoryUtils::createZeroCopyView(source, 0, {2, 2}, std::vector<std::int64_t>{1, 70}); }),
                  AneError::Kind::invalidShape)
            << "an outer stride that reaches past the source";

        const ANEMemoryOptimizer optimizer;
        // The optimizer applies the same limit but reports it as a DiarizerError: 33 + 32 = 65 is
        // refused, while 32 + 32 = 64 fits.
        EXPECT_EQ(kindOf<DiarizerError>([&] { optimizer.createZeroCopyView(source, {2, 16}, 33); }),
                  DiarizerError::Kind::invalidArrayBounds);
        EXPECT_EQ(optimizer.createZeroCopyView(source, {2, 16}, 32)->value<float>(0), 32.0f);
    }
    // The view keeps its source alive.
    EXPECT_EQ(view->value<float>(0), 48.0f);
    EXPECT_EQ(view->value<float>(2), 500.0f);
    EXPECT_EQ(view->value<float>(15), 63.0f);
}

TEST(AlignedArray, StrideAwareCopyFollowsBothLayouts) {
    const auto padded = counting({2, 3, 5}); // strides [48, 16, 1]
    // Made without strides, so its rows follow each other every 5 elements while the source rows
    // start every 16. A plain block copy would carry padding into the second row.
    auto contiguous = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 3, 5}, MLMultiArrayDataType::float32);
    ANEMemoryUtils::strideAwareCopy(*padded, *contiguous);
    EXPECT_EQ(valuesOf(*contiguous), valuesOf(*padded));

    // Here both sides have the same padded layout.
    auto back = ANEMemoryUtils::createAlignedArray({2, 3, 5}, MLMultiArrayDataType::float32, true);
    ANEMemoryUtils::strideAwareCopy(*padded, *back);
    EXPECT_EQ(valuesOf(*back), valuesOf(*padded));

    auto line = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{7}, MLMultiArrayDataType::float32);
    ANEMemoryUtils::strideAwareCopy(*counting({7}), *line);
    EXPECT_THAT(valuesOf(*line), ElementsAre(0, 1, 2, 3, 4, 5, 6));

    // 2 x 15 holds the same 30 elements as 2 x 3 x 5, so the shapes themselves must match, not
    // just the counts.
    auto otherShape = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 15}, MLMultiArrayDataType::float32);
    // int32 is as wide as float32, so matching element sizes are not enough either.
    auto otherType = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 3, 5}, MLMultiArrayDataType::int32);
    EXPECT_EQ(kindOf<AneError>([&] { ANEMemoryUtils::strideAwareCopy(*padded, *otherShape); }), AneError::Kind::invalidShape);
    EXPECT_EQ(kindOf<AneError>([&] { ANEMemoryUtils::strideAwareCopy(*padded, *otherType); }),
              AneError::Kind::unsupportedDataType);
}

TEST(AlignedArray, Float16ConversionKeepsEveryValueInPlace) {
    // Rows of 16 need no padding, while rows of 5 are padded to 16, so both layouts are covered.
    // The values are whole numbers up to 31, which a 16-bit float holds exactly, so the comparison
    // needs no tolerance.
    for (const auto& shape : {std::vector<std::int64_t>{2, 16}, std::vector<std::int64_t>{2, 3, 5}}) {
        const auto source = counting(shape);
        const auto half = ANEMemoryUtils::convertToFloat16(*source);
        EXPECT_EQ(half->dataType(), MLMultiArrayDataType::float16);
        EXPECT_EQ(half->shape(), shape);
        EXPECT_EQ(valuesOf(*half), valuesOf(*source));
    }
    // A contiguous source into the padded destination.
    auto contiguous = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{2, 5}, MLMultiArrayDataType::float32);
    for (std::size_t i = 0; i < 10; ++i) contiguous->setValue(i, 0.5 * static_cast<double>(i));
    EXPECT_EQ(valuesOf(*ANEMemoryUtils::convertToFloat16(*contiguous)), valuesOf(*contiguous));

    const auto ints = ANEMemoryUtils::createAlignedArray({4}, MLMultiArrayDataType::int32, true);
    EXPECT_EQ(kindOf<AneError>([&] { ANEMemoryUtils::convertToFloat16(*ints); }), AneError::Kind::unsupportedDataType);
}

TEST(MemoryOptimizer, PooledBuffersAreReusedWhileShapeAndTypeStay) {
    ANEMemoryOptimizer optimizer;
    const auto first = optimizer.getPooledBuffer("mask", {1, 20}, MLMultiArrayDataType::float32);
    // Leaves a mark in the buffer, so that a zero after the reshape shows that old contents were
    // not carried over.
    first->setValue(0, 7.0);
    EXPECT_EQ(optimizer.getPooledBuffer("mask", {1, 20}, MLMultiArrayDataType::float32), first);

    // Rows of 20 and 21 would both pad to 32 elements, yet the buffer is replaced: reuse depends
    // on the exact shape, not on whether the storage would be large enough.
    const auto reshaped = optimizer.getPooledBuffer("mask", {1, 21}, MLMultiArrayDataType::float32);
    EXPECT_NE(reshaped, first);
    EXPECT_EQ(reshaped->value<float>(0), 0.0f);
    EXPECT_EQ(optimizer.getPooledBuffer("mask", {1, 21}, MLMultiArrayDataType::float32), reshaped);
    // The same key and shape with another element type also gets a new buffer.
    EXPECT_NE(optimizer.getPooledBuffer("mask", {1, 21}, MLMultiArrayDataType::float16), reshaped);

    optimizer.initializePooledBuffer("waveform", {3}, MLMultiArrayDataType::float32);
    const auto waveform = optimizer.getPooledBuffer("waveform", {3}, MLMultiArrayDataType::float32);
    optimizer.clearBufferPool();
    // The handle still held here keeps the old buffer alive, so the new one cannot happen to reuse
    // its address and the pointer comparison is meaningful.
    EXPECT_NE(optimizer.getPooledBuffer("waveform", {3}, MLMultiArrayDataType::float32), waveform);
}

TEST(MemoryOptimizer, OptimizedCopyFillsFromTheOffsetAndPadsOnRequest) {
    const ANEMemoryOptimizer optimizer;
    const std::vector<float> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        std::size_t count;
        std::size_t offset;
        bool pad;
        std::vector<float> expected;
    };
    // The destination has 8 slots, so offset 3 leaves room for 5: ten values are cut to the first
    // five, and two values leave three slots, zeroed only when padding is requested. The -1 filled
    // in beforehand marks slots that the copy did not touch; those before the offset keep it in
    // each case.
    const Case cases[] = {
        {10, 3, false, {-1, -1, -1, 1, 2, 3, 4, 5}},
        {10, 3, true, {-1, -1, -1, 1, 2, 3, 4, 5}},
        {2, 3, true, {-1, -1, -1, 1, 2, 0, 0, 0}},
        {2, 3, false, {-1, -1, -1, 1, 2, -1, -1, -1}},
        {2, 9, true, {-1, -1, -1, -1, -1, -1, -1, -1}}, // an offset past the end copies nothing
    };
    for (const Case& item : cases) {
        auto destination = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{8}, MLMultiArrayDataType::float32);
        halvenmoor::fill(*destination, -1);
        optimizer.optimizedCopy(std::span(ten).first(item.count), *destination, item.offset, item.pad);
        EXPECT_THAT(valuesOf(*destination), ElementsAreArray(item.expected));
    }
    // An int32 destination receives none of the float values, and the call raises no error.
    auto integers = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{8}, MLMultiArrayDataType::int32);
    optimizer.optimizedCopy(ten, *integers, 0, true);
    EXPECT_THAT(valuesOf(*integers), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(FeatureProviders, HandOnTheSameValuesWithoutCopying) {
    const auto embedding = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{4}, MLMultiArrayDataType::float32);
    const auto mask = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{4}, MLMultiArrayDataType::float32);
    const ZeroCopyFeatureProvider output({{"embedding", MLFeatureValue(embedding)}});

    const auto chained = ZeroCopyFeatureProvider::chain(output, "embedding", "input");
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->featureNames(), std::set<std::string>{"input"});
    // Compares pointers, so an equal copy of the array would fail.
    EXPECT_EQ(chained->featureValue("input")->multiArrayValue(), embedding);
    // A name that the output lacks yields an empty result instead of an exception.
    EXPECT_FALSE(ZeroCopyFeatureProvider::chain(output, "missing", "input"));

    const auto withExtras = ZeroCopyDiarizerFeatureProvider::chain(
        output, "embedding", "mask", {{"mask", MLFeatureValue(mask)}, {"steps", MLFeatureValue::featureValueWithInt64(3)}});
    ASSERT_TRUE(withExtras);
    EXPECT_EQ(withExtras->featureNames(), (std::set<std::string>{"mask", "steps"}));
    EXPECT_EQ(withExtras->featureValue("mask")->multiArrayValue(), embedding) << "the chained value replaces the extra";
    // The value travels only under its new name; the name it had in the output is not kept.
    EXPECT_FALSE(withExtras->featureValue("embedding").has_value());
    EXPECT_FALSE(ZeroCopyDiarizerFeatureProvider::chain(output, "missing", "mask"));

    // Three waveforms against two masks give two providers, since pairs are formed by index and
    // the unpaired waveform is dropped. The second pair swaps the roles of the two arrays, so
    // mixed-up lists or indices would show.
    const std::vector<std::shared_ptr<MLMultiArray>> waveforms{embedding, mask, embedding};
    const std::vector<std::shared_ptr<MLMultiArray>> masks{mask, embedding};
    const auto batch = ZeroCopyDiarizerFeatureProvider::batchProvider(waveforms, masks);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1]->featureValue("waveform")->multiArrayValue(), mask);
    EXPECT_EQ(batch[1]->featureValue("mask")->multiArrayValue(), embedding);
}

} // namespace

namespace {

TEST(DenseFloatValues, ReadsEveryLayoutInRowMajorOrder) {
    // Values 0, 1, 2 … in row-major order over the shape, stored with the given strides.
    const auto stored = [](std::vector<std::int64_t> shape, std::vector<std::int64_t> strides, MLMultiArrayDataType type) {
        // The strides are passed explicitly so that layouts the aligned allocator would not
        // produce, such as column-major, can be tested too.
        auto array = std::make_shared<MLMultiArray>(shape, type, strides);
        array->fill(-7); // padding must never show
        for (std::size_t i = 0; i < array->count(); ++i) array->setValue(i, static_cast<double>(i));
        return array;
    };
    struct Case {
        const char* name;
        std::shared_ptr<MLMultiArray> array;
    };
    // With strides {1, 3} over {3, 4}, element (r, c) sits at r + 3c, so memory starts 0, 4, 8 and
    // a straight copy would give the wrong order. With {64, 16, 1} over {2, 3, 2} there are gaps
    // after each row and also between the outer blocks, since three rows of 16 fill only 48 of 64.
    const Case cases[] = {
        {"dense float32", stored({1, 3, 4}, {12, 4, 1}, MLMultiArrayDataType::float32)},
        {"padded rows", stored({1, 3, 4}, {48, 16, 1}, MLMultiArrayDataType::float32)},
        {"padded float16 rows", stored({1, 1, 3, 4}, {64, 64, 16, 1}, MLMultiArrayDataType::float16)},
        {"dense float16", stored({2, 3, 2}, {6, 2, 1}, MLMultiArrayDataType::float16)},
        {"padded, leading dimension above 1", stored({2, 3, 2}, {64, 16, 1}, MLMultiArrayDataType::float32)},
        {"column-major", stored({3, 4}, {1, 3}, MLMultiArrayDataType::float32)},
        {"float64", stored({12}, {1}, MLMultiArrayDataType::float64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> expected(c.array->count());
        // The expected list is simply the logical index, whatever the strides and element type,
        // because the values were stored by logical index.
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<float>(i);
        EXPECT_EQ(halvenmoor::denseFloatValues(*c.array), expected);
    }
}

} // namespace
