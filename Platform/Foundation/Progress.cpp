/*
 * Keeps unit counts under a mutex per object and passes the news of finishing up the chain of
 * parents. A change to either count is made under the lock, which is released before
 * reportFinishedToParent runs; that calls childFinished on the parent, which may finish in turn
 * and report further up. No method holds two of these mutexes at once, so parent and child threads
 * cannot block each other.
 */
#include "Platform/Foundation/Progress.hpp"

#include <algorithm>

namespace platform {

std::shared_ptr<Progress> Progress::make(std::int64_t totalUnitCount) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required
    // because addChild uses weak_from_this.
    return std::shared_ptr<Progress>(new Progress(totalUnitCount));
}

std::int64_t Progress::totalUnitCount() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void Progress::setTotalUnitCount(std::int64_t units) {
    {
        std::lock_guard lock(mutex_);
        total_ = units;
    }
    // Lowering the total can finish the work too: 3 units done of 5 is finished once the total
    // becomes 3.
    reportFinishedToParent();
}

std::int64_t Progress::completedUnitCount() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

void Progress::setCompletedUnitCount(std::int64_t units) {
    {
        std::lock_guard lock(mutex_);
        completed_ = units;
    }
    reportFinishedToParent();
}

bool Progress::isFinished() const {
    std::lock_guard lock(mutex_);
    return total_ > 0 && completed_ >= total_;
}

void Progress::addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount) {
    if (!child || child.get() == this) return;
    {
        std::lock_guard lock(child->mutex_);
        child->parent_ = weak_from_this();
    }
    {
        std::lock_guard lock(mutex_);
        children_.push_back({child, pendingUnitCount});
    }
    // Covers a child that was finished before it had a parent to tell.
    child->reportFinishedToParent();
}

void Progress::reportFinishedToParent() {
    std::shared_ptr<Progress> parent;
    {
        std::lock_guard lock(mutex_);
        if (!(total_ > 0 && completed_ >= total_)) return;
        // Taking and clearing the link under one lock lets a single caller report, so later setter
        // calls on a finished child do not add its units again. If the parent is gone, lock()
        // gives null and nothing happens.
        parent = parent_.lock();
        parent_.reset();
    }
    if (parent) parent->childFinished(this);
}

void Progress::childFinished(const Progress* child) {
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(children_.begin(), children_.end(),
                                        [child](const Child& entry) { return entry.progress.get() == child; });
        if (found == children_.end()) return;
        // With 6 of 10 units done, a finished child worth 4 brings this object to 10, so it must
        // report as well.
        completed_ += found->pendingUnitCount;
        children_.erase(found);
    }
    reportFinishedToParent();
}

double Progress::fractionCompleted() const {
    std::int64_t total = 0;
    double done = 0;
    std::vector<Child> children;
    {
        std::lock_guard lock(mutex_);
        total = total_;
        done = static_cast<double>(completed_);
        // The count and the children are copied together, so a child that finishes during the
        // calculation is not counted twice. With 2 of 10 done and a half-finished child worth 4,
        // the result is (2 + 0.5 × 4) / 10 = 0.4.
        children = children_;
    }
    if (total <= 0) return 0;
    for (const auto& child : children) done += child.progress->fractionCompleted() * static_cast<double>(child.pendingUnitCount);
    return std::clamp(done / static_cast<double>(total), 0.0, 1.0);
}

std::optional<double> Progress::throughput() const {
    std::lock_guard lock(mutex_);
    return throughput_;
}

void Progress::setThroughput(std::optional<double> bytesPerSecond) {
    std::lock_guard lock(mutex_);
    throughput_ = bytesPerSecond;
}

} // namespace platform
