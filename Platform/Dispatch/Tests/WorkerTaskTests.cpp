/*
 * Checks how a stream ends when an error or a late hook is involved, and how a worker thread is
 * stopped. The stream tests follow one core through its end: the first end fixes the error and
 * takes the hook, and later ends find nothing to do. The worker test cancels a body blocked in a
 * stream read, then lets a task be destroyed from its own thread.
 */
#include "Platform/Dispatch/UpdateStream.hpp"
#include "Platform/Dispatch/WorkerTask.hpp"

#include "Platform/Dispatch/Tests/Signals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace worker_task_tests {

using dispatch_tests::kHangGuard;

TEST(UpdateStreamFailure, ErrorArrivesAfterTheBufferedUpdates) {
    auto [stream, continuation] = platform::makeUpdateStream<int>();
    // Two producers share the stream.
    const auto second = continuation;
    // Values from 1000 up mark this producer, so the reader can split the mixed stream again: 1049
    // goes to `theirs`, 49 to `mine`.
    std::thread producer([second] {
        for (int i = 0; i < 50; ++i) second.yield(1000 + i);
    });
    for (int i = 0; i < 50; ++i) continuation.yield(i);
    // Joined before the finish, as a yield that came after it would be refused and the count would
    // fall short of 50.
    producer.join();
    continuation.finish(std::make_exception_ptr(std::runtime_error("capacity exceeded")));
    continuation.finish(std::make_exception_ptr(std::runtime_error("a later end changes nothing")));
    EXPECT_FALSE(continuation.yield(7)) << "refused after the end";

    std::vector<int> mine;
    std::vector<int> theirs;
    try {
        while (const auto value = stream.nextOrThrow(kHangGuard)) (*value < 1000 ? mine : theirs).push_back(*value);
        ADD_FAILURE() << "the stream ended without its error";
    } catch (const std::runtime_error& error) {
        // The error is thrown only once the queue is drained, so all 100 updates have been read by
        // then. The second finish found `ended` set and did not replace the error.
        EXPECT_STREQ(error.what(), "capacity exceeded");
    }
    EXPECT_EQ(mine.size(), 50U);
    EXPECT_EQ(theirs.size(), 50U);
    for (std::size_t i = 1; i < theirs.size(); ++i) EXPECT_LT(theirs[i - 1], theirs[i]) << "each producer's order kept";

    // A normal end and a cancelled stream carry no error.
    auto [normal, normalEnd] = platform::makeUpdateStream<int>();
    normalEnd.finish();
    EXPECT_EQ(normal.nextOrThrow(), std::nullopt);
    auto [dropped, droppedEnd] = platform::makeUpdateStream<int>();
    dropped.cancel();
    // The cancel has already ended the stream, so the core does not store this error.
    droppedEnd.finish(std::make_exception_ptr(std::runtime_error("too late")));
    EXPECT_EQ(dropped.failure(), nullptr);
}

TEST(UpdateStreamFailure, TerminationHookSetLaterRunsOnceWhenTheConsumerLeaves) {
    std::atomic<int> creationHook{0};
    std::atomic<int> laterHook{0};
    auto [stream, continuation] = platform::makeUpdateStream<int>([&] { ++creationHook; });
    // Takes the place of the creation hook in the core, which holds just one hook at a time.
    continuation.onTermination([&] { ++laterHook; });
    { auto leaving = std::move(stream); }
    EXPECT_EQ(creationHook.load(), 0) << "replaced";
    EXPECT_EQ(laterHook.load(), 1);
    // Finds the stream already ended and returns before it looks for a hook.
    continuation.finish();
    EXPECT_EQ(laterHook.load(), 1) << "runs once";
    std::atomic<int> afterEnd{0};
    continuation.onTermination([&] { ++afterEnd; });
    EXPECT_EQ(afterEnd.load(), 1) << "a hook set after the end runs at once";
}

TEST(WorkerTask, CancelStopsTheBodyAndJoinWaitsForIt) {
    dispatch_tests::Signal started;
    std::atomic<bool> returned{false};
    platform::WorkerTask worker([&](const platform::CancellationToken& token) {
        started.notify();
        auto [stream, continuation] = platform::makeUpdateStream<int>();
        // Waits for an update that never comes, until cancelled.
        EXPECT_EQ(stream.next(token), std::nullopt);
        EXPECT_TRUE(token.isCancelled());
        returned = true;
    });
    // Makes sure the body is running before the cancel, so the test does not cancel a task that
    // has yet to begin.
    ASSERT_TRUE(started.wait());
    EXPECT_FALSE(worker.isCancelled());
    worker.cancel();
    worker.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(worker.joinable());
    worker.join();

    // A task whose last owner goes away on its own thread does not wait for itself.
    auto holder = std::make_shared<std::unique_ptr<platform::WorkerTask>>();
    // The signals are shared because the task's thread does not wait for itself and may still be
    // using them when the test returns.
    const auto released = std::make_shared<dispatch_tests::Signal>();
    const auto ready = std::make_shared<dispatch_tests::Signal>();
    *holder = std::make_unique<platform::WorkerTask>([holder, released, ready](const platform::CancellationToken&) {
        // Holds the body until the assignment to `*holder` is complete; otherwise `reset()` could
        // run before the task is stored there.
        ready->wait();
        holder->reset();
        released->notify();
    });
    ready->notify();
    // The signal comes after `reset()` in the body, so a task that waited for its own thread would
    // never send it.
    EXPECT_TRUE(released->wait());
}

} // namespace worker_task_tests
