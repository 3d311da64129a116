/*
 * Checks two independent helpers: the stream that passes segmentation chunks from a producer
 * thread to a consumer, and the plan that resamples a row of values linearly. The stream tests
 * drive both ends by hand: chunks go in through yield, an ending comes from finish, terminate or a
 * cancelled token, and next shows what the consumer sees. The interpolation test compares plans
 * and their results with values worked out on paper.
 */
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/SegmentationChunkStream.hpp"
#include "Halvenmoor/Shared/LinearInterpolation.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace halvenmoor {
namespace {

SegmentationChunk chunk(std::int64_t index) {
    SegmentationChunk value;
    value.chunkIndex = index;
    return value;
}

TEST(SegmentationChunkStream, WindowsComeInOrderThenTheEndOrTheError) {
    SegmentationChunkStream stream;
    using Result = SegmentationChunkStream::YieldResult;
    EXPECT_EQ(stream.yield(chunk(0)), Result::enqueued);
    EXPECT_EQ(stream.yield(chunk(1)), Result::enqueued);
    stream.finish(std::make_exception_ptr(OfflineDiarizationError::processingFailed("boom")));
    EXPECT_EQ(stream.yield(chunk(2)), Result::dropped);
    stream.finish(); // the first ending stays
    // The peak counts what was waiting at once, chunks 0 and 1; the dropped chunk 2 never entered
    // the buffer. The error comes out only after both are read, and once: the following next
    // reports a plain end.
    EXPECT_EQ(stream.peakBufferedCount(), 2u);
    EXPECT_EQ(stream.next()->chunkIndex, 0);
    EXPECT_EQ(stream.next()->chunkIndex, 1);
    EXPECT_THROW(stream.next(), OfflineDiarizationError);
    EXPECT_FALSE(stream.next());

    SegmentationChunkStream finished;
    finished.yield(chunk(7));
    finished.finish();
    EXPECT_EQ(finished.next()->chunkIndex, 7);
    EXPECT_FALSE(finished.next());
}

TEST(SegmentationChunkStream, AWaitingConsumerIsWokenByTheProducerOrByCancellation) {
    SegmentationChunkStream stream;
    auto reader = std::async(std::launch::async, [&] { return stream.next(); });
    stream.yield(chunk(3));
    EXPECT_EQ(reader.get()->chunkIndex, 3);

    platform::CancellationSource source;
    auto waiting = std::async(std::launch::async, [&] { return stream.next(source.token()); });
    // The cancel may land before or after the reader starts to wait; both orders must end in
    // CancellationError.
    source.cancel();
    EXPECT_THROW(waiting.get(), platform::CancellationError);

    // Terminated by its consumer: the producer is told, and nothing is kept.
    stream.yield(chunk(4));
    stream.terminate();
    EXPECT_EQ(stream.bufferedCount(), 0u);
    EXPECT_EQ(stream.yield(chunk(5)), SegmentationChunkStream::YieldResult::terminated);
    EXPECT_FALSE(stream.next());
}

TEST(LinearInterpolation, HalfSampleCentresBetweenNeighbours) {
    // Output i reads position (i + 0.5) × 2 / 4 − 0.5, that is −0.25, 0.25, 0.75 and 1.25, clamped
    // to 0 and 1 at the ends. Position 0.25 between 1 and 3 gives 1.5.
    const auto up = makeLinearInterpolationPlan(2, 4);
    EXPECT_EQ(up.lo, (std::vector<std::int64_t>{0, 0, 0, 1}));
    EXPECT_EQ(up.hi, (std::vector<std::int64_t>{1, 1, 1, 1}));
    EXPECT_EQ(up.wHi, (std::vector<float>{0.0f, 0.25f, 0.75f, 0.0f}));
    EXPECT_EQ(up.maxIndex, 1);
    EXPECT_EQ(applyLinearInterpolationPlan(up, std::vector<float>{1, 3}), (std::vector<float>{1, 1.5f, 2.5f, 3}));

    const auto down = makeLinearInterpolationPlan(4, 2);
    EXPECT_EQ(applyLinearInterpolationPlan(down, std::vector<float>{0, 1, 2, 3}), (std::vector<float>{0.5f, 2.5f}));
    EXPECT_TRUE(applyLinearInterpolationPlan(down, std::vector<float>{}).empty());

    for (const auto& [source, target] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 3}})
        EXPECT_THROW(makeLinearInterpolationPlan(source, target), ASRError) << source << " → " << target;
    EXPECT_THROW(applyLinearInterpolationPlan(down, std::vector<float>{1, 2, 3}), ASRError);
}

} // namespace
} // namespace halvenmoor
