/*
 * Checks the array type on its own, without loading a model. Values are written through logical
 * indexes or copied whole, then the raw storage is inspected, so that bit patterns, strides and
 * padding are tested and not just a round trip through the same conversion code. The remaining
 * tests cover who owns borrowed memory and which layouts are refused.
 */
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "Platform/ML/Tests/Support/TestHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <limits>
#include <vector>

using platform::MLModelError;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

TEST(MLMultiArray, Float16ElementsConvertBothWays) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    // A half has 1 sign bit, 5 exponent bits with a bias of 15 and 10 fraction bits. For -2 that
    // is the sign 0x8000 plus the exponent 16 shifted left by 10, 0x4000, together 0xC000. 65504
    // is the largest finite value.
    const Case cases[] = {
        {0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF},
        {6.103515625e-05f, 0x0400},                        // smallest normal
        {5.960464477539063e-08f, 0x0001},                  // smallest subnormal
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    MLMultiArray halves({std::size(cases)}, MLMultiArrayDataType::float16);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        halves.setValue(i, cases[i].value);
        // The bits are checked as well as the value because -0.0f equals 0.0f in a comparison; a
        // lost sign would otherwise go unnoticed.
        EXPECT_EQ(halves.data<std::uint16_t>()[i], cases[i].bits) << cases[i].value;
        EXPECT_EQ(halves.value<float>(i), cases[i].value);
    }
    // Ties round to even; too large gives infinity.
    halves.setValue(0, 1.0f + std::ldexp(1.0f, -11));
    halves.setValue(1, 1.0f + 3 * std::ldexp(1.0f, -11));
    halves.setValue(2, 65520.0f);
    EXPECT_EQ(halves.data<std::uint16_t>()[0], 0x3C00);
    EXPECT_EQ(halves.data<std::uint16_t>()[1], 0x3C02);
    EXPECT_EQ(halves.data<std::uint16_t>()[2], 0x7C00);
}

TEST(MLMultiArray, WholeBuffersConvertBetweenFloat16AndFloat32) {
    std::vector<std::uint16_t> finite;
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        // Skips the patterns whose exponent bits are all set, the infinities and NaNs. A NaN need
        // not keep its exact bits through a conversion, so comparing it bit by bit would prove
        // nothing.
        if ((bits & 0x7C00) != 0x7C00) {
            finite.push_back(static_cast<std::uint16_t>(bits));
        }
    }
    const auto count = static_cast<std::int64_t>(finite.size());
    // This array borrows the vector's memory and has no deallocator, so the vector must outlive
    // it.
    MLMultiArray halves(finite.data(), {count}, MLMultiArrayDataType::float16, {1}, {});
    MLMultiArray singles({count}, MLMultiArrayDataType::float32);
    MLMultiArray back({count}, MLMultiArrayDataType::float16);
    singles.copyValues(halves);
    back.copyValues(singles);
    // Nothing below 0x7C00 was skipped, so up to there a pattern's index equals its bits, and
    // index 0x3C00 holds 1.0.
    EXPECT_EQ(singles.value<float>(0x3C00), 1.0f);
    EXPECT_TRUE(std::equal(finite.begin(), finite.end(), back.data<std::uint16_t>()));

    // Strided arrays take the element-by-element road to the same values.
    MLMultiArray padded({2, 3}, MLMultiArrayDataType::float16, {16, 1});
    MLMultiArray dense({2, 3}, MLMultiArrayDataType::float32);
    for (std::size_t i = 0; i < 6; ++i) {
        dense.setValue(i, 0.5 * static_cast<double>(i));
    }
    padded.copyValues(dense);
    // Element 5 is row 1, column 2, stored at 16 + 2 with the value 0.5 * 5 = 2.5.
    EXPECT_EQ(padded.data<std::uint16_t>()[16 + 2], 0x4100); // 2.5
}

TEST(MLMultiArray, AllocatesAlignedZeroedRowMajorStorage) {
    for (auto type : {MLMultiArrayDataType::float16, MLMultiArrayDataType::float32, MLMultiArrayDataType::float64,
                      MLMultiArrayDataType::int32, MLMultiArrayDataType::int64}) {
        MLMultiArray array({2, 3, 4}, type);
        EXPECT_EQ(array.count(), 24u);
        // Strides count elements, not bytes, so they are the same for all five types: one step in
        // the first dimension skips 3 * 4 = 12 elements.
        EXPECT_EQ(array.strides(), (std::vector<std::int64_t>{12, 4, 1}));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.dataPointer()) % 64, 0u);
        EXPECT_EQ(array.byteCount(), 24 * platform::elementSize(type));
        EXPECT_TRUE(array.isContiguous());
        for (std::size_t i = 0; i < array.count(); ++i) {
            ASSERT_EQ(array.value<double>(i), 0.0);
        }
    }
    EXPECT_EQ(platform::rawValue(MLMultiArrayDataType::float32), 65568);
    EXPECT_EQ(platform::description(MLMultiArrayDataType::int64), "int64");
    // An empty shape means a scalar, which holds one element, not none.
    MLMultiArray scalar({}, MLMultiArrayDataType::int64);
    EXPECT_EQ(scalar.count(), 1u);
}

TEST(MLMultiArray, LinearIndexFollowsCustomStrides) {
    // Rows of 3 padded to 16, as buffers made for the Neural Engine are.
    MLMultiArray array({2, 3}, MLMultiArrayDataType::float32, {16, 1});
    EXPECT_FALSE(array.isContiguous());
    // The size reaches from the first element to the last one, so the last row needs no padding:
    // 16 + 3 = 19 floats, not 32.
    EXPECT_EQ(array.byteCount(), (16 + 3) * sizeof(float));
    for (std::size_t i = 0; i < 6; ++i) {
        array.setValue(i, static_cast<float>(i + 1));
    }
    const float* raw = array.data<float>();
    EXPECT_EQ(raw[0], 1.0f);
    EXPECT_EQ(raw[2], 3.0f);
    EXPECT_EQ(raw[3], 0.0f); // padding untouched
    EXPECT_EQ(raw[16], 4.0f);
    EXPECT_EQ(raw[18], 6.0f);
    // Logical index 4 is row 1, column 1, hence 1 * 16 + 1 = 17.
    EXPECT_EQ(array.storageOffset(4), 17u);

    MLMultiArray dense({2, 3}, MLMultiArrayDataType::float64);
    dense.copyValues(array);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(dense.value<double>(i), static_cast<double>(i + 1));
    }
}

TEST(MLMultiArray, ConvertsNumbersOnReadAndWrite) {
    MLMultiArray ints({3}, MLMultiArrayDataType::int32);
    // Fractions are cut off towards zero, values out of range stop at the nearest limit, and NaN
    // becomes 0. A plain C++ cast would be undefined for the last two.
    ints.setValue(0, 2.9);
    ints.setValue(1, -1e12);
    ints.setValue(2, std::nan(""));
    EXPECT_EQ(ints.value<int>(0), 2);
    EXPECT_EQ(ints.value<std::int64_t>(1), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ints.value<int>(2), 0);

    MLMultiArray longs({1}, MLMultiArrayDataType::int64);
    // A double cannot hold this number, so the test fails if integers are passed through one on
    // the way in or out.
    longs.setValue(0, std::int64_t{9007199254740993}); // 2^53 + 1: kept exactly
    EXPECT_EQ(longs.value<std::int64_t>(0), 9007199254740993);

    MLMultiArray halves({2}, MLMultiArrayDataType::float16);
    halves.setValue(0, 0.1f);
    halves.setValue(1, 3);
    EXPECT_EQ(halves.data<std::uint16_t>()[0], 0x2E66);
    EXPECT_NEAR(halves.value<float>(0), 0.1f, 1e-4);
    EXPECT_EQ(halves.value<int>(1), 3);

    // The valid indexes are 0 and 1; an index equal to the count already throws.
    EXPECT_THROW(halves.value<float>(2), MLModelError);
}

TEST(MLMultiArray, BorrowedMemoryIsHandedBackToItsDeallocator) {
    std::vector<float> storage{1, 2, 3, 4, 5, 6};
    void* released = nullptr;
    {
        // The view starts at the second float and its rows are 3 apart, so it covers storage slots
        // 1, 2, 4 and 5. The fill must leave slots 0 and 3, which hold 1 and 4, alone.
        MLMultiArray view(storage.data() + 1, {2, 2}, MLMultiArrayDataType::float32, {3, 1},
                          [&](void* bytes) { released = bytes; });
        EXPECT_EQ(view.value<float>(0), 2.0f);
        EXPECT_EQ(view.value<float>(2), 5.0f);
        view.fill(0.5);
        EXPECT_EQ(storage, (std::vector<float>{1, 0.5f, 0.5f, 4, 0.5f, 0.5f}));
    }
    // The deallocator runs when the view is destroyed and gets the pointer that was passed in, not
    // the start of the vector.
    EXPECT_EQ(released, storage.data() + 1);
}

TEST(MLMultiArray, RefusesImpossibleLayouts) {
    bool deallocated = false;
    float value = 0;
    // In order: a negative dimension, one stride for two dimensions, a negative stride, and a copy
    // between arrays of different sizes.
    const std::optional<MLModelError> errors[] = {
        mltest::errorOf([] { MLMultiArray({2, -1}, MLMultiArrayDataType::float32); }),
        mltest::errorOf([&] {
            MLMultiArray(&value, {2, 2}, MLMultiArrayDataType::float32, {2}, [&](void*) { deallocated = true; });
        }),
        mltest::errorOf([] { MLMultiArray({2}, MLMultiArrayDataType::float32, {-1}); }),
        mltest::errorOf([] {
            MLMultiArray a({2}, MLMultiArrayDataType::float32);
            MLMultiArray b({3}, MLMultiArrayDataType::float32);
            a.copyValues(b);
        }),
    };
    for (const auto& error : errors) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), MLModelError::Kind::invalidArgument);
    }
    EXPECT_FALSE(deallocated) << "memory of a refused array stays the caller's";
}
