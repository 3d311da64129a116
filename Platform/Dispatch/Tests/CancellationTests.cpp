/*
 * Exercises how a cancel travels from a CancellationSource to its tokens, to the handlers
 * registered on them, to linked child sources and into a sleeping thread. A cancel is requested on
 * a source; tokens report it through isCancelled() or by throwing from checkCancellation(). A
 * handler stays active while its registration object is held. Where a second thread takes part,
 * the test joins it or waits on a signal or future before it reads the outcome.
 */
#include "Platform/Dispatch/Cancellation.hpp"

#include "Platform/Dispatch/Tests/Signals.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using platform::CancellationError;
using platform::CancellationSource;
using platform::CancellationToken;

TEST(Cancellation, TokenFollowsItsSourceAndThrowsOnceCancelled) {
    CancellationSource source;
    CancellationToken token = source.token();
    EXPECT_TRUE(token.canBeCancelled());
    EXPECT_FALSE(token.isCancelled());
    EXPECT_NO_THROW(token.checkCancellation());

    source.cancel();
    // The repeated cancel must change nothing: the state stays cancelled and no error is raised.
    source.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(source.token().isCancelled());
    try {
        token.checkCancellation();
        FAIL() << "a cancelled token must throw";
    } catch (const CancellationError& error) {
        EXPECT_STREQ(error.what(), "The operation was cancelled.");
    }
}

TEST(Cancellation, NeverCancelledTokens) {
    // A default-constructed token and none() are held to the same rules, including that
    // registering a handler on them neither fails nor runs it.
    for (const CancellationToken& token : {CancellationToken(), CancellationToken::none()}) {
        EXPECT_FALSE(token.canBeCancelled());
        EXPECT_FALSE(token.isCancelled());
        EXPECT_NO_THROW(token.checkCancellation());
        bool ran = false;
        auto registration = token.onCancel([&] { ran = true; });
        EXPECT_FALSE(ran);
    }
}

TEST(Cancellation, HandlersRunOnceAndOnlyWhileRegistered) {
    CancellationSource source;
    int early = 0;
    int dropped = 0;
    auto earlyRegistration = source.token().onCancel([&] { ++early; });
    auto droppedRegistration = source.token().onCancel([&] { ++dropped; });
    // Dropping the registration before the cancel is what keeps this handler from running, so the
    // registrations must stay in named variables.
    droppedRegistration.reset();

    source.cancel();
    source.cancel();
    EXPECT_EQ(early, 1);
    EXPECT_EQ(dropped, 0);

    // Registered after the fact: runs at once, on this thread.
    std::thread::id ranOn;
    auto late = source.token().onCancel([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Cancellation, HandlerRunsOnTheCancellingThread) {
    CancellationSource source;
    std::thread::id ranOn;
    auto registration = source.token().onCancel([&] { ranOn = std::this_thread::get_id(); });
    std::thread::id canceller;
    // The join comes before both ids are read, so plain variables are enough here.
    std::thread([&] {
        canceller = std::this_thread::get_id();
        source.cancel();
    }).join();
    EXPECT_EQ(ranOn, canceller);
}

TEST(Cancellation, LinkedSourceFollowsItsParentButNotTheOtherWay) {
    CancellationSource parent;
    CancellationSource child(parent.token());
    CancellationSource sibling(parent.token());
    child.cancel();
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(sibling.isCancelled());

    // Moving the linked source keeps the link.
    CancellationSource moved = std::move(sibling);
    parent.cancel();
    EXPECT_TRUE(moved.isCancelled());
    EXPECT_TRUE(moved.token().isCancelled());

    // Linking to a parent that is already cancelled gives a source that starts out cancelled,
    // without any further cancel() call.
    CancellationSource ofCancelled(parent.token());
    EXPECT_TRUE(ofCancelled.isCancelled());
}

TEST(Cancellation, SleepEndsEarlyWithCancellationError) {
    CancellationSource source;
    // The signal fires just before the sleep begins, so the cancel may land before or during
    // sleepFor(); both must end in CancellationError.
    dispatch_tests::Signal sleeping;
    auto sleeper = std::async(std::launch::async, [&] {
        sleeping.notify();
        platform::sleepFor(std::chrono::hours(1), source.token());
    });
    ASSERT_TRUE(sleeping.wait());
    source.cancel();
    ASSERT_EQ(sleeper.wait_for(dispatch_tests::kHangGuard), std::future_status::ready);
    EXPECT_THROW(sleeper.get(), CancellationError);
}

TEST(Cancellation, SleepWithoutCancellationReturnsNormally) {
    EXPECT_NO_THROW(platform::sleepFor(std::chrono::milliseconds(1), CancellationToken()));
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(platform::sleepFor(std::chrono::hours(1), cancelled.token()), CancellationError);
}

} // namespace
