/*
 * Checks how progress objects combine into a tree. A parent's fraction is its completed units plus
 * each unfinished child's fraction times the units it stands for, divided by the total. When a
 * child finishes, its units move into the parent's completed count, which must happen exactly once
 * even when threads race.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/Foundation/Progress.hpp"

namespace {

using platform::Progress;

TEST(Progress, ParentFractionIsTheAverageOfItsChildrenEachPendingOneUnit) {
    auto overall = Progress::make(3);
    auto first = Progress::make(100);
    auto second = Progress::make(100);
    overall->addChild(first, 1);
    overall->addChild(second, 1);
    EXPECT_DOUBLE_EQ(overall->fractionCompleted(), 0.0);

    first->setCompletedUnitCount(50);
    EXPECT_DOUBLE_EQ(first->fractionCompleted(), 0.5);
    // Half of one unit out of three; completedUnitCount() stays at 0 until the child is done.
    EXPECT_DOUBLE_EQ(overall->fractionCompleted(), 0.5 / 3);

    first->setCompletedUnitCount(100);  // finished: its unit joins the parent's completed units
    EXPECT_EQ(overall->completedUnitCount(), 1);
    second->setCompletedUnitCount(25);
    // One finished unit plus a quarter of the next, over three.
    EXPECT_DOUBLE_EQ(overall->fractionCompleted(), 1.25 / 3);
    second->setCompletedUnitCount(100);
    auto third = Progress::make(100);
    third->setCompletedUnitCount(100);
    overall->addChild(third, 1);  // finished when attached
    EXPECT_EQ(overall->completedUnitCount(), 3);
    EXPECT_TRUE(overall->isFinished());
    EXPECT_DOUBLE_EQ(overall->fractionCompleted(), 1.0);
}

TEST(Progress, EdgeCasesOfUnitsAndTheThroughputEntry) {
    auto empty = Progress::make(0);
    // A total of zero reads as not started instead of dividing by zero.
    EXPECT_DOUBLE_EQ(empty->fractionCompleted(), 0.0);
    EXPECT_FALSE(empty->isFinished());

    auto over = Progress::make(10);
    over->setCompletedUnitCount(15);
    // 15 of 10 units is capped at 1.
    EXPECT_DOUBLE_EQ(over->fractionCompleted(), 1.0);

    // A child standing for several of the parent's units.
    auto parent = Progress::make(10);
    auto child = Progress::make(4);
    parent->addChild(child, 6);
    child->setCompletedUnitCount(2);
    // The child is half done and stands for 6 units, so 3 of 10 are complete.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.3);

    EXPECT_FALSE(parent->throughput());
    parent->setThroughput(1.5e6);
    EXPECT_EQ(parent->throughput(), 1.5e6);
    parent->setThroughput(std::nullopt);
    EXPECT_FALSE(parent->throughput());
}

TEST(Progress, ChildrenAdvancedFromManyThreadsAddUpOnce) {
    auto overall = Progress::make(8);
    // Each worker also reads the shared parent, so updates and reads overlap on purpose.
    std::vector<std::shared_ptr<Progress>> children;
    for (int index = 0; index < 8; ++index) {
        children.push_back(Progress::make(100));
        overall->addChild(children.back(), 1);
    }
    std::vector<std::thread> workers;
    for (auto& child : children)
        workers.emplace_back([child, overall] {
            for (int units = 1; units <= 100; ++units) {
                child->setCompletedUnitCount(units);
                (void)overall->fractionCompleted();
            }
            child->setCompletedUnitCount(100);  // a repeated finish counts once
        });
    for (auto& worker : workers) worker.join();
    // Counting the repeated finish would push this above 8.
    EXPECT_EQ(overall->completedUnitCount(), 8);
    EXPECT_DOUBLE_EQ(overall->fractionCompleted(), 1.0);
}

} // namespace
