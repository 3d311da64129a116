// The shared array pool, filling and copying arrays, the streaming encoder's caches and the
// encoder frame view.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ML/ANEMemoryUtils.hpp"
#include "Halvenmoor/ML/EncoderCacheManager.hpp"
#include "Halvenmoor/ML/EncoderFrameView.hpp"
#include "Halvenmoor/ML/MLArrayCache.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

using halvenmoor::ASRError;
using halvenmoor::EncoderCacheManager;
using halvenmoor::EncoderFrameView;
using halvenmoor::MLArrayCache;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using testing::ElementsAre;
using testing::Each;

namespace {

using Shape = std::vector<std::int64_t>;
// Element type shared by the tests below. Where a case is about another type, that type is named
// in place.
constexpr auto f32 = MLMultiArrayDataType::float32;

// Reads through the logical index, so the result has count() entries in element order and leaves
// out any gap between rows. A padded {2, 3} array therefore gives six values, just as a compact
// one does, and the two can be compared directly.
std::vector<double> pooledValues(const MLMultiArray& array) {
    std::vector<double> values;
    for (std::size_t i = 0; i < array.count(); ++i) values.push_back(array.value<double>(i));
    return values;
}

// Reuse hands back the same object with its contents intact, so a caller that needs zeros has to
// clear a reused array itself. Only a newly made array is expected to start at zero.
TEST(ArrayPool, HandsOutReturnedArraysUnchangedAndNewOnesZeroed) {
    MLArrayCache pool;
    const auto first = pool.getArray({1, 8}, f32);
    const auto second = pool.getArray({1, 8}, f32);
    EXPECT_NE(first, second);
    EXPECT_THAT(pooledValues(*second), Each(0.0));
    // Strides count elements. Eight floats take 32 bytes, yet the row is widened to 16 elements,
    // or 64 bytes, so code that steps over raw memory must use the stride and not the shape.
    EXPECT_EQ(first->strides(), (Shape{16, 1})) << "aligned layout";

    // This value is the marker: if it is still there after the round trip, the pool did not reset
    // the array.
    first->setValue(3, 2.5);
    pool.returnArray(first);
    const auto again = pool.getArray({1, 8}, f32);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->value<double>(3), 2.5);
    EXPECT_NE(pool.getArray({1, 8}, MLMultiArrayDataType::int32), first) << "the data type is part of the key";

    // The array goes back first so that clear() has something to drop. The test still holds it
    // through `first`, so its address cannot be given to a new array, and the pointer comparison
    // stays meaningful.
    pool.returnArray(again);
    pool.clear();
    EXPECT_NE(pool.getArray({1, 8}, f32), first);
}

// The limit for one key is the budget of 100 divided by the number of keys known at that moment,
// so it shrinks as new shapes arrive. It is applied when an array is returned, and lists that are
// already longer are not trimmed.
TEST(ArrayPool, EachKeyHoldsItsShareOfTheBudget) {
    MLArrayCache pool;
    const auto give = [&pool](const Shape& shape) { pool.returnArray(std::make_shared<MLMultiArray>(shape, f32)); };
    for (int i = 0; i < 60; ++i) give({1}); // alone: up to 100
    EXPECT_EQ(pool.pooledCount({1}, f32), 60u);
    // One array each is enough to register these keys, which raises the divisor for the key that
    // follows.
    for (const Shape& shape : {Shape{2}, Shape{3}}) give(shape);
    // With {1}, {2}, {3} and {4} known, the share is 100 / 4 = 25, so five of these 30 arrays are
    // turned away.
    for (int i = 0; i < 30; ++i) give({4}); // four keys: 25 each
    EXPECT_EQ(pool.pooledCount({4}, f32), 25u);
    EXPECT_EQ(pool.pooledCount({1}, f32), 60u) << "a longer list keeps its arrays";
    // The key already holds 60 against a share of 25, so this array is dropped and the count does
    // not move.
    give({1});
    EXPECT_EQ(pool.pooledCount({1}, f32), 60u);
}

// The count per shape is the budget of 100 divided by the number of pairs, rounded down and capped
// at five: 100 / 3 = 33 becomes 5, 100 / 30 gives 3, and 100 / 150 gives 0.
TEST(ArrayPool, PrewarmSharesFiveOrFewerArraysPerShape) {
    struct Case {
        std::size_t pairs;
        std::size_t perShape;
    };
    for (const Case item : {Case{3, 5}, Case{30, 3}, Case{150, 0}}) {
        MLArrayCache pool;
        std::vector<std::pair<Shape, MLMultiArrayDataType>> shapes;
        // Shapes run from {1} to {pairs}, all different, so the number of pairs is also the number
        // of keys. The checks below look at the first and the last of them.
        for (std::size_t i = 0; i < item.pairs; ++i) shapes.push_back({Shape{static_cast<std::int64_t>(i + 1)}, f32});
        // Placed under a key that prewarming also covers. Holding on to it here keeps its address
        // from being reused, so the later pointer check can tell old from new.
        const auto stale = std::make_shared<MLMultiArray>(Shape{1}, f32);
        pool.returnArray(stale);
        pool.prewarm(shapes);

        EXPECT_EQ(pool.pooledCount({1}, f32), item.perShape) << "prewarming replaces what the key held";
        EXPECT_EQ(pool.pooledCount({static_cast<std::int64_t>(item.pairs)}, f32), item.perShape);
        // With a share of zero the pool is empty for this key and would make a new array anyway,
        // so the comparison would show nothing.
        if (item.perShape > 0) {
            EXPECT_NE(pool.getArray({1}, f32), stale);
        }
    }
}

TEST(ArrayHelpers, FillSetsEveryElementWhateverTheLayout) {
    struct Case {
        MLMultiArrayDataType type;
        bool padded;
        double value;
    };
    // The values are exact in their element types, so reading them back as double allows strict
    // equality.
    const Case cases[] = {
        {f32, false, 0.5}, {f32, true, 0.5}, {MLMultiArrayDataType::float16, false, 1},
        {MLMultiArrayDataType::float64, false, -2.25}, {MLMultiArrayDataType::int32, false, 7},
        {MLMultiArrayDataType::int32, true, 0},
    };
    for (const Case& item : cases) {
        auto array = item.padded ? halvenmoor::ANEMemoryUtils::createAlignedArray({2, 3}, item.type, true)
                                 : std::make_shared<MLMultiArray>(Shape{2, 3}, item.type);
        // A first fill with another value forces the second one to write. Without it, the int32
        // case with value 0 could pass on an array that simply started out zeroed.
        halvenmoor::fill(*array, 3);
        halvenmoor::fill(*array, item.value);
        EXPECT_THAT(pooledValues(*array), Each(item.value));
    }
}

TEST(ArrayHelpers, CopyValuesConvertsAcrossLayoutsAndTypes) {
    auto source = std::make_shared<MLMultiArray>(Shape{2, 3}, MLMultiArrayDataType::float16);
    // Halves up to 2.5 are exact in float16, so the conversion to float32 loses nothing.
    for (std::size_t i = 0; i < 6; ++i) source->setValue(i, 0.5 * static_cast<double>(i));
    auto destination = std::make_shared<MLMultiArray>(Shape{2, 3}, f32);
    halvenmoor::copyValues(*destination, *source);
    EXPECT_THAT(pooledValues(*destination), ElementsAre(0, 0.5, 1, 1.5, 2, 2.5));

    auto same = std::make_shared<MLMultiArray>(Shape{2, 3}, f32);
    halvenmoor::copyValues(*same, *destination);
    EXPECT_EQ(pooledValues(*same), pooledValues(*destination));

    // Here only the destination is padded. Where rows are spaced apart, a flat copy of six floats
    // would put the fourth value behind the first row instead of at the start of the second.
    auto padded = halvenmoor::ANEMemoryUtils::createAlignedArray({2, 3}, f32, true);
    halvenmoor::copyValues(*padded, *destination);
    EXPECT_EQ(pooledValues(*padded), pooledValues(*destination));

    auto longer = std::make_shared<MLMultiArray>(Shape{8}, f32);
    // The -1 marks elements that the copy must not touch: six of the eight are overwritten and the
    // last two keep it.
    halvenmoor::fill(*longer, -1);
    halvenmoor::copyValues(*longer, *destination);
    EXPECT_THAT(pooledValues(*longer), ElementsAre(0, 0.5, 1, 1.5, 2, 2.5, -1, -1)) << "a shorter source fills what it has";
}

TEST(ArrayHelpers, PrefetchTouchesBothEndsAndLeavesAnEmptyArrayAlone) {
    // A zero dimension makes count() zero, so there is no first or last element that could be
    // read.
    const auto empty = std::make_shared<MLMultiArray>(Shape{0, 4}, f32);
    EXPECT_NO_THROW(halvenmoor::prefetchToNeuralEngine(*empty));
    const auto padded = halvenmoor::ANEMemoryUtils::createAlignedArray({3, 5}, f32, true);
    EXPECT_NO_THROW(halvenmoor::prefetchToNeuralEngine(*padded));
    EXPECT_EQ(&MLArrayCache::shared(), &MLArrayCache::shared());
}

TEST(EncoderCaches, StartZeroedAndAreTakenFromTheOutputByName) {
    const auto caches = EncoderCacheManager::createInitialCaches({{2, 3}, {3, 4}, {1}});
    EXPECT_EQ(caches.channel->shape(), (Shape{2, 3}));
    EXPECT_EQ(caches.time->shape(), (Shape{3, 4}));
    EXPECT_EQ(caches.len->shape(), (Shape{1}));
    EXPECT_EQ(caches.channel->dataType(), f32);
    EXPECT_EQ(caches.time->dataType(), f32);
    EXPECT_EQ(caches.len->dataType(), MLMultiArrayDataType::int32);
    EXPECT_THAT(pooledValues(*caches.time), Each(0.0));

    platform::MLDictionaryFeatureProvider output;
    output.set("cache_channel_out", MLFeatureValue(caches.channel));
    // Set as a plain integer feature on purpose, to show that one cache of the wrong kind comes
    // back null while the other two are still taken.
    output.set("cache_len_out", MLFeatureValue::featureValueWithInt64(4));
    output.set("cache_time_out", MLFeatureValue(caches.time));
    const auto taken = EncoderCacheManager::extractCachesFromOutput(output, "cache_channel_out", "cache_time_out", "cache_len_out");
    // Equal pointers mean the caches are handed on, not copied, so a write through one handle
    // shows in the other.
    EXPECT_EQ(taken.channel, caches.channel);
    EXPECT_EQ(taken.time, caches.time);
    EXPECT_FALSE(taken.len) << "not a multi-array";
    // Unknown names give null handles and no exception, so the caller has to check them.
    EXPECT_FALSE(EncoderCacheManager::extractCachesFromOutput(output, "x", "y", "z").channel);
}

// Each element holds its flat index modulo 1000, so element 1501 holds 501. Neighbours differ, and
// a read with the wrong stride shows up as a wrong value.
std::shared_ptr<MLMultiArray> encoderOutput(const Shape& shape, MLMultiArrayDataType type = f32) {
    auto array = std::make_shared<MLMultiArray>(shape, type);
    for (std::size_t i = 0; i < array->count(); ++i) array->setValue(i, static_cast<double>(i % 1000));
    return array;
}

TEST(EncoderFrameView, ReadsFramesOfEitherLayout) {
    const auto hiddenMajor = encoderOutput({1, 1024, 188});
    // The array has 188 time steps, but the valid length of 150 limits count(). The axis of size
    // 1024 is taken as the hidden one, which leaves axis 2 for time.
    const EncoderFrameView view(hiddenMajor, 150, 1024);
    EXPECT_EQ(view.timeAxis(), 2);
    EXPECT_EQ(view.hiddenAxis(), 1);
    EXPECT_EQ(view.count(), 150);
    std::vector<float> frame(2 * 1024, -1);
    view.copyFrame(149, frame.data(), 2);
    for (std::int64_t h = 0; h < 1024; ++h) {
        // In this layout hidden unit h of frame t lies at h * 188 + t, so unit 2 of frame 149 is
        // element 525.
        ASSERT_EQ(frame[static_cast<std::size_t>(2 * h)], hiddenMajor->value<float>(static_cast<std::size_t>(h * 188 + 149)));
        ASSERT_EQ(frame[static_cast<std::size_t>(2 * h + 1)], -1) << "the destination stride is kept";
    }

    const auto timeMajor = encoderOutput({1, 188, 1024});
    // A valid length of 500 exceeds the 188 steps that exist, so the count is clamped to the
    // array.
    const EncoderFrameView rows(timeMajor, 500, 1024);
    EXPECT_EQ(rows.timeAxis(), 1);
    EXPECT_EQ(rows.count(), 188);
    std::vector<float> row(1024);
    rows.copyFrame(3, row.data(), 1);
    EXPECT_EQ(row[0], timeMajor->value<float>(3 * 1024));
    EXPECT_EQ(row[1023], timeMajor->value<float>(3 * 1024 + 1023));
}

TEST(EncoderFrameView, RefusesWhatItCannotRead) {
    struct Case {
        Shape shape;
        MLMultiArrayDataType type;
        std::int64_t validLength;
        std::string message;
    };
    const Case cases[] = {
        {{1, 1024}, f32, 10, "Invalid encoder output shape: [1, 1024]"},
        {{2, 1024, 10}, f32, 10, "Unsupported batch dimension: 2"},
        {{1, 512, 10}, f32, 10, "Encoder hidden size mismatch: [1, 512, 10], expected 1024"},
        {{1, 1024, 10}, f32, 0, "Encoder output has no frames"},
        {{1, 1024, 10}, MLMultiArrayDataType::float16, 10, "Unsupported encoder output type: float16"},
    };
    for (const Case& item : cases) {
        try {
            // The checks run in the constructor, so a view that exists has passed them. Each case
            // breaks one rule and leaves the others satisfied.
            EncoderFrameView(encoderOutput(item.shape, item.type), item.validLength, 1024);
            ADD_FAILURE() << item.message;
        } catch (const ASRError& error) {
            EXPECT_EQ(std::string(error.what()), "ASR processing failed: " + item.message);
        }
    }

    // Frame indices are checked against the valid length and not the time axis: 150 is refused
    // although the array stores 188 frames.
    const EncoderFrameView view(encoderOutput({1, 1024, 188}), 150, 1024);
    std::vector<float> frame(1024, -1);
    for (const std::int64_t index : {std::int64_t{150}, std::int64_t{-1}}) {
        try {
            view.copyFrame(index, frame.data(), 1);
            ADD_FAILURE() << index;
        } catch (const ASRError& error) {
            EXPECT_EQ(std::string(error.what()), "ASR processing failed: Encoder frame index out of range: " + std::to_string(index));
        }
    }
    EXPECT_THAT(frame, Each(-1.0f)) << "a refused copy writes nothing";
}

} // namespace
