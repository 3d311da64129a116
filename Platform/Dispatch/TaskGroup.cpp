/*
 * Runs a group of child tasks on a worker pool and hands back their indexes in the order they
 * finish. Adding a child records it and posts a pool job that runs the oldest child not yet
 * started. Finished children go into finishedOrder_, which next empties, while the waiting methods
 * watch finishedCount_. The first failure cancels the group's token, but every child is still run
 * and counted. The group object is a thin front whose destructor waits for all children.
 */
#include "Platform/Dispatch/TaskGroup.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {
namespace dispatch_internal {

class TaskGroupCore : public std::enable_shared_from_this<TaskGroupCore> {
public:
    TaskGroupCore(WorkerPool& pool, const CancellationToken& parent) : pool_(pool), source_(parent) {}

    void cancel() { source_.cancel(); }
    bool isCancelled() const { return source_.isCancelled(); }
    CancellationToken token() const { return source_.token(); }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return children_.size();
    }

    size_t add(std::function<void(const CancellationToken&)> body) {
        size_t index;
        {
            std::lock_guard lock(mutex_);
            index = children_.size();
            children_.push_back(Child{std::move(body), nullptr});
            notStarted_.push_back(index);
        }
        // The job is not tied to this child: it takes whichever is first in line, or nothing if a
        // waiting thread has already run them all. It shares ownership of the core because such a
        // leftover job may start after the group is gone.
        pool_.post([self = shared_from_this()] { self->runOneNotStarted(); });
        return index;
    }

    std::optional<size_t> next() {
        for (;;) {
            std::unique_lock lock(mutex_);
            if (!finishedOrder_.empty()) {
                size_t index = finishedOrder_.front();
                finishedOrder_.pop_front();
                // Counted before the rethrow, so a failed child is reported once and the following
                // call moves on to the next one.
                ++returned_;
                if (children_[index].error) {
                    std::rethrow_exception(children_[index].error);
                }
                return index;
            }
            if (returned_ == children_.size()) {
                return std::nullopt;
            }
            // A pool thread runs a child itself instead of blocking. If every pool thread sat
            // waiting for children, none would be left to run them.
            if (!notStarted_.empty() && pool_.isCurrentThreadInPool()) {
                lock.unlock();
                runOneNotStarted();
                continue;
            }
            childFinished_.wait(lock, [this] { return !finishedOrder_.empty(); });
        }
    }

    void waitForAll() {
        waitForAllQuietly();
        std::lock_guard lock(mutex_);
        // This is the first error by time of failure, not by index, and it is thrown even if next
        // has already reported it.
        if (firstError_) {
            std::rethrow_exception(firstError_);
        }
    }

    void waitForAllQuietly() {
        if (pool_.isCurrentThreadInPool()) {
            while (runOneNotStarted()) {
            }
        }
        // Helping ends when no child is left to start, but some may still be running on other
        // threads.
        std::unique_lock lock(mutex_);
        childFinished_.wait(lock, [this] { return finishedCount_ == children_.size(); });
    }

private:
    struct Child {
        std::function<void(const CancellationToken&)> body;
        std::exception_ptr error;
    };

    /// Runs one child that has not started yet, on this thread; false when there is none.
    bool runOneNotStarted() {
        std::function<void(const CancellationToken&)> body;
        size_t index;
        {
            std::lock_guard lock(mutex_);
            if (notStarted_.empty()) {
                return false;
            }
            index = notStarted_.front();
            notStarted_.pop_front();
            // Moved out under the lock, because a child added meanwhile may reallocate children_
            // while the body runs.
            body = std::move(children_[index].body);
        }
        std::exception_ptr error;
        try {
            body(source_.token());
        } catch (...) {
            error = std::current_exception();
        }
        // Captured state is released before the child counts as finished, so a waiter that returns
        // finds it gone.
        body = nullptr;
        bool firstFailure = false;
        {
            std::lock_guard lock(mutex_);
            if (error) {
                children_[index].error = error;
                if (!firstError_) {
                    firstError_ = error;
                    firstFailure = true;
                }
            }
            ++finishedCount_;
            finishedOrder_.push_back(index);
            childFinished_.notify_all();
        }
        // Cancels after mutex_ is released, so code set off by the cancellation can call into the
        // group. Children not yet started still run, with a token that is already cancelled.
        if (firstFailure) {
            source_.cancel();
        }
        return true;
    }

    WorkerPool& pool_;
    CancellationSource source_;
    mutable std::mutex mutex_;
    std::condition_variable childFinished_;
    std::vector<Child> children_;
    std::deque<size_t> notStarted_;
    std::deque<size_t> finishedOrder_;
    size_t finishedCount_ = 0;
    size_t returned_ = 0;
    std::exception_ptr firstError_;
};

} // namespace dispatch_internal

TaskGroupBase::TaskGroupBase(WorkerPool& pool, const CancellationToken& parent)
    : core_(std::make_shared<dispatch_internal::TaskGroupCore>(pool, parent)),
      uncaughtAtCreation_(std::uncaught_exceptions()) {}

TaskGroupBase::~TaskGroupBase() {
    // A higher count means an exception thrown since the group was created is unwinding this
    // scope, so the children's results are no longer wanted. Comparing with the stored count
    // rather than zero keeps a group created during an earlier unwinding from being cancelled on a
    // normal exit.
    if (std::uncaught_exceptions() > uncaughtAtCreation_) {
        core_->cancel();
    }
    core_->waitForAllQuietly();
}

void TaskGroupBase::cancelAll() { core_->cancel(); }

bool TaskGroupBase::isCancelled() const { return core_->isCancelled(); }

CancellationToken TaskGroupBase::token() const { return core_->token(); }

size_t TaskGroupBase::size() const { return core_->size(); }

size_t TaskGroupBase::addChild(std::function<void(const CancellationToken&)> body) {
    return core_->add(std::move(body));
}

std::optional<size_t> TaskGroupBase::nextFinished() { return core_->next(); }

void TaskGroupBase::waitForAll() { core_->waitForAll(); }

} // namespace platform
