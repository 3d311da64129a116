/*
 * Forwards each queue call to a shared QueueCore, so copies of a queue object work on one core.
 * The two classes differ in what they pass: the serial queue a width of 1 and the exclusive flag
 * on every task, the concurrent queue its own width and the flag only for barriers.
 */
#include "Platform/Dispatch/DispatchQueue.hpp"

#include "Platform/Dispatch/Internal/QueueCore.hpp"

#include <algorithm>
#include <thread>

namespace platform {

namespace dispatch_internal {
// Lets the header's templates reach the core while they know QueueCore only as a declared name.
void runSync(QueueCore& core, const std::function<void()>& body, bool exclusive) {
    core.runSync(body, exclusive);
}
} // namespace dispatch_internal

SerialQueue::SerialQueue(std::string label)
    : core_(std::make_shared<dispatch_internal::QueueCore>(std::move(label), 1)) {}

const std::string& SerialQueue::label() const { return core_->label(); }

void SerialQueue::async(std::function<void()> task) { core_->submit(std::move(task), true); }

void SerialQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    core_->submitAfter(delay, std::move(task), true);
}

bool SerialQueue::isCurrent() const { return core_->isCurrent(); }

// hardware_concurrency() may return 0 when the number is unknown; the maximum keeps the width at 1
// or more.
ConcurrentQueue::ConcurrentQueue(std::string label, size_t width)
    : core_(std::make_shared<dispatch_internal::QueueCore>(
          std::move(label), width > 0 ? width : std::max(1u, std::thread::hardware_concurrency()))) {}

const std::string& ConcurrentQueue::label() const { return core_->label(); }

size_t ConcurrentQueue::width() const { return core_->width(); }

void ConcurrentQueue::async(std::function<void()> task) { core_->submit(std::move(task), false); }

void ConcurrentQueue::barrierAsync(std::function<void()> task) { core_->submit(std::move(task), true); }

bool ConcurrentQueue::isCurrent() const { return core_->isCurrent(); }

} // namespace platform
