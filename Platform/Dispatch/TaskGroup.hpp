#pragma once
// A group of child tasks on a worker pool. Children take the group's cancellation token (or
// no argument); the group's token is cancelled by `cancelAll()`, by its parent token, and
// by the first child that throws. `wait()` waits for every child and rethrows that first
// error; `next()` hands out results as children finish.
//
// A thread of the group's own pool that waits on the group runs the group's children that
// have not started yet itself, so groups nested inside children of another group on the same
// pool cannot run out of threads. (Such a child must then not wait for its waiter.)
//
// A group belongs to the thread that made it: `add`, `next` and `wait` are called from
// there. Destroying a group waits for its children; while an exception unwinds through it,
// it cancels them first.

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/WorkerPool.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

namespace dispatch_internal {
class TaskGroupCore;
}

class TaskGroupBase {
public:
    TaskGroupBase(const TaskGroupBase&) = delete;
    TaskGroupBase& operator=(const TaskGroupBase&) = delete;

    /// Cancels the group's token; children already finished keep their results.
    void cancelAll();
    bool isCancelled() const;
    CancellationToken token() const;
    /// Children added so far.
    size_t size() const;

    /// Children run on `pool`; the group is cancelled when `parent` is.
    explicit TaskGroupBase(WorkerPool& pool = WorkerPool::shared(), const CancellationToken& parent = {});
    explicit TaskGroupBase(const CancellationToken& parent) : TaskGroupBase(WorkerPool::shared(), parent) {}

protected:
    ~TaskGroupBase();

    size_t addChild(std::function<void(const CancellationToken&)> body);
    /// The index of the next child to finish that `next()` has not returned yet, or none when
    /// every child has been returned. Rethrows that child's error.
    std::optional<size_t> nextFinished();
    /// Waits for every child; rethrows the first error.
    void waitForAll();

    template <class F>
    static decltype(auto) invokeChild(F& child, const CancellationToken& token) {
        if constexpr (std::is_invocable_v<F&, const CancellationToken&>) {
            return child(token);
        } else {
            return child();
        }
    }

private:
    std::shared_ptr<dispatch_internal::TaskGroupCore> core_;
    int uncaughtAtCreation_;
};

template <class T>
class TaskGroup : public TaskGroupBase {
public:
    using TaskGroupBase::TaskGroupBase;

    /// Starts a child; returns its index (0 for the first child added, then 1, 2, …).
    template <class F>
    size_t add(F&& child) {
        auto slot = std::make_shared<std::optional<T>>();
        results_.push_back(slot);
        taken_.push_back(false);
        return addChild([slot, child = std::forward<F>(child)](const CancellationToken& token) mutable {
            slot->emplace(invokeChild(child, token));
        });
    }

    /// The next child to finish, with its index; none once every child has been returned.
    std::optional<std::pair<size_t, T>> next() {
        auto index = nextFinished();
        if (!index) {
            return std::nullopt;
        }
        taken_[*index] = true;
        return std::make_pair(*index, std::move(**results_[*index]));
    }

    /// Waits for every child; the results of those `next()` has not returned, in the order
    /// they were added.
    std::vector<T> wait() {
        waitForAll();
        std::vector<T> results;
        for (size_t index = 0; index < results_.size(); ++index) {
            if (!taken_[index]) {
                taken_[index] = true;
                results.push_back(std::move(**results_[index]));
            }
        }
        return results;
    }

private:
    std::vector<std::shared_ptr<std::optional<T>>> results_;
    std::vector<bool> taken_;
};

template <>
class TaskGroup<void> : public TaskGroupBase {
public:
    using TaskGroupBase::TaskGroupBase;

    template <class F>
    size_t add(F&& child) {
        return addChild([child = std::forward<F>(child)](const CancellationToken& token) mutable {
            invokeChild(child, token);
        });
    }

    /// The index of the next child to finish; none once every child has been returned.
    std::optional<size_t> next() { return nextFinished(); }
    void wait() { waitForAll(); }
};

} // namespace platform
