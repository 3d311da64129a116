/*
 * Checks how updates travel from producers to one consumer: first through a bare
 * `FinishableQueue`, then through the stream built on it, then through a publisher whose receiver
 * can be replaced. Where one thread does everything, the order of calls fixes the outcome. Where a
 * second thread reads or pushes, the expected values hold however the threads interleave, so no
 * test sleeps to line them up. `kHangGuard` bounds the waits on futures.
 */
#include "Platform/Dispatch/FinishableQueue.hpp"
#include "Platform/Dispatch/UpdateStream.hpp"

#include "Platform/Dispatch/Tests/Signals.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using dispatch_tests::kHangGuard;
using platform::CancellationSource;
using platform::FinishableQueue;
using platform::UpdatePublisher;
using platform::UpdateStream;
using std::chrono::milliseconds;

TEST(FinishableQueue, HandsOutInOrderAndKeepsWhatWasQueuedBeforeFinish) {
    FinishableQueue<std::string> queue;
    EXPECT_TRUE(queue.push("a"));
    EXPECT_TRUE(queue.push("b"));
    EXPECT_TRUE(queue.finish());
    EXPECT_FALSE(queue.finish()) << "finishing twice reports it";
    EXPECT_FALSE(queue.push("late")) << "refused after finish";
    EXPECT_TRUE(queue.isFinished());
    // Finished and drained are separate states: the queue takes nothing more here but still holds
    // "a" and "b", and is drained only after both are read.
    EXPECT_FALSE(queue.isDrained());
    EXPECT_EQ(queue.next(), "a");
    EXPECT_EQ(queue.tryNext(), "b");
    EXPECT_TRUE(queue.isDrained());
    EXPECT_EQ(queue.next(), std::nullopt) << "finished and empty: the end, without waiting";
    EXPECT_EQ(queue.count(), 0u);

    FinishableQueue<int> discarded;
    discarded.push(1);
    discarded.push(2);
    // The result counts what was dropped: 1 and 2 were queued, so 2. Unlike after `finish()`
    // above, nothing is left to read.
    EXPECT_EQ(discarded.finishAndDiscard(), 2u);
    EXPECT_EQ(discarded.next(), std::nullopt);
    EXPECT_FALSE(discarded.push(3));
}

TEST(FinishableQueue, AWaitingConsumerWakesForAnElementTheEndOrCancellation) {
    FinishableQueue<int> queue;
    // The consumer may reach `next()` before or after the push below; 7 comes out either way.
    auto first = std::async(std::launch::async, [&] { return queue.next(); });
    queue.push(7);
    ASSERT_EQ(first.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(first.get(), 7);

    CancellationSource cancel;
    auto cancelled = std::async(std::launch::async, [&] { return queue.next(cancel.token()); });
    // The queue is empty and unfinished at this point, so the empty result can come only from the
    // token.
    cancel.cancel();
    ASSERT_EQ(cancelled.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(cancelled.get(), std::nullopt);
    EXPECT_FALSE(queue.isFinished()) << "cancelling the wait does not finish the queue";
    EXPECT_EQ(queue.next(cancel.token()), std::nullopt) << "an already cancelled token never waits";

    auto ended = std::async(std::launch::async, [&] { return queue.next(); });
    queue.finish();
    ASSERT_EQ(ended.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(ended.get(), std::nullopt);

    FinishableQueue<int> idle;
    EXPECT_EQ(idle.next(milliseconds(1)), std::nullopt) << "a timed wait gives up";
    EXPECT_EQ(idle.tryNext(), std::nullopt);
}

TEST(FinishableQueue, ManyProducersLoseNothingAndKeepEachOnesOrder) {
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    FinishableQueue<std::pair<int, int>> queue;
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer)
        threads.emplace_back([&, producer] {
            for (int index = 0; index < perProducer; ++index) queue.push({producer, index});
        });
    // One counter per producer, because elements of different producers may mix freely. After {2,
    // 0} the next element from producer 2 must be {2, 1}, whatever arrives in between; a lost,
    // repeated or swapped element breaks the match.
    std::vector<int> nextExpected(producers, 0);
    int received = 0;
    while (received < producers * perProducer) {
        // The timeout turns a lost element into a failed assertion; an untimed wait for the last
        // of the 8000 would never return.
        const auto element = queue.next(kHangGuard);
        ASSERT_TRUE(element.has_value()) << "after " << received;
        EXPECT_EQ(element->second, nextExpected[element->first]++);
        ++received;
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(queue.tryNext(), std::nullopt);
}

TEST(UpdateStream, FinishDeliversTheBufferThenTheEndAndCancelDropsIt) {
    int ends = 0;
    auto [stream, continuation] = platform::makeUpdateStream<int>([&] { ++ends; });
    EXPECT_TRUE(continuation.yield(1));
    EXPECT_TRUE(continuation.yield(2));
    continuation.finish();
    // The second finish stops in the core at `ended.exchange(true)`, before the hook is taken, so
    // `ends` stays 1.
    continuation.finish();
    EXPECT_EQ(ends, 1) << "the end hook runs once";
    EXPECT_TRUE(stream.hasEnded());
    EXPECT_FALSE(continuation.yield(3));
    EXPECT_EQ(stream.next(), 1);
    EXPECT_EQ(stream.next(), 2);
    EXPECT_EQ(stream.next(), std::nullopt);

    int cancelledEnds = 0;
    auto [cancelled, producer] = platform::makeUpdateStream<int>([&] { ++cancelledEnds; });
    producer.yield(1);
    cancelled.cancel();
    EXPECT_EQ(cancelledEnds, 1);
    // Both ends share one core, so the producer sees the consumer's cancel through the same
    // `ended` flag.
    EXPECT_TRUE(producer.hasEnded());
    EXPECT_FALSE(producer.yield(2)) << "a consumer that stopped takes nothing more";
    EXPECT_EQ(cancelled.next(), std::nullopt) << "the buffer went with the cancel";

    int droppedEnds = 0;
    {
        auto ends2 = platform::makeUpdateStream<int>([&] { ++droppedEnds; });
        // The move leaves `ends2.first` without a core, so its destructor has nothing to cancel.
        // Only the destruction of `moved` at the end of the block ends the stream and runs the
        // hook.
        auto moved = std::move(ends2.first);
        EXPECT_EQ(droppedEnds, 0) << "moving the stream does not end it";
    }
    EXPECT_EQ(droppedEnds, 1) << "dropping the stream ends it";
}

TEST(UpdatePublisher, TheLatestStreamReceivesAndAReplacedOneGetsNothingMore) {
    UpdatePublisher<int> publisher;
    EXPECT_FALSE(publisher.publish(0)) << "no receiver: dropped";
    EXPECT_FALSE(publisher.hasReceiver());

    auto first = publisher.makeStream();
    EXPECT_TRUE(publisher.publish(1));
    // The streams get ids 1 and 2, and the publisher now holds only the second one's continuation.
    // Update 1 stays in the first stream's buffer, as replacement neither finishes nor clears it.
    auto second = publisher.makeStream();
    EXPECT_TRUE(publisher.publish(2));
    EXPECT_EQ(first.tryNext(), 1);
    EXPECT_EQ(first.tryNext(), std::nullopt) << "nothing after the replacement";
    EXPECT_FALSE(first.hasEnded()) << "a replaced stream is not finished";
    EXPECT_EQ(second.tryNext(), 2);

    // This runs the first stream's end hook with id 1. The publisher's `receiverId` is 2, so the
    // hook leaves the receiver in place.
    first.cancel();
    EXPECT_TRUE(publisher.hasReceiver()) << "the replaced stream's end leaves its successor alone";
    EXPECT_TRUE(publisher.publish(3));
    EXPECT_EQ(second.tryNext(), 3);

    second.cancel();
    EXPECT_FALSE(publisher.hasReceiver()) << "a consumer that stops reading is forgotten";
    EXPECT_FALSE(publisher.publish(4));
}

TEST(UpdatePublisher, FinishEndsTheConsumersLoop) {
    UpdatePublisher<int> publisher;
    auto stream = publisher.makeStream();
    auto consumer = std::async(std::launch::async, [&stream] {
        std::vector<int> seen;
        while (const auto update = stream.next()) seen.push_back(*update);
        return seen;
    });
    publisher.publish(1);
    publisher.publish(2);
    // The publisher moves the receiver out under its lock and finishes it after unlocking, because
    // the stream's end hook locks the same mutex.
    publisher.finish();
    ASSERT_EQ(consumer.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(consumer.get(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(publisher.hasReceiver());
    EXPECT_FALSE(publisher.publish(3));
    publisher.finish(); // nothing to finish: no effect

    // Held by pointer so that the publisher can go before its stream. Dropping the publisher's
    // continuation does not end the stream; the `cancel()` below does.
    auto orphan = std::make_unique<UpdatePublisher<int>>();
    auto outliving = orphan->makeStream();
    orphan.reset();
    outliving.cancel(); // its end hook finds the publisher gone and does nothing
    EXPECT_TRUE(outliving.hasEnded());
}

} // namespace
