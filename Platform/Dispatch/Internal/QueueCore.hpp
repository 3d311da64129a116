#pragma once
// The scheduler shared by serial and concurrent queues. Items start in submission order;
// a shared item may run beside other shared items (up to the queue's width), an exclusive
// item runs alone once everything before it has finished. A serial queue is a queue whose
// items are all exclusive.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::dispatch_internal {

class QueueCore : public std::enable_shared_from_this<QueueCore> {
public:
    QueueCore(std::string label, size_t width);

    const std::string& label() const { return label_; }
    size_t width() const { return width_; }

    void submit(std::function<void()> task, bool exclusive);
    void submitAfter(std::chrono::nanoseconds delay, std::function<void()> task, bool exclusive);

    /// Runs `body` on the calling thread once its turn on the queue has come. Called from a
    /// task of this queue it runs at once when that is safe (see the public headers).
    void runSync(const std::function<void()>& body, bool exclusive);

    /// True while the calling thread runs an item of this queue (or a synchronous step on it).
    bool isCurrent() const;

private:
    struct SyncTurn {
        bool granted = false;
        std::condition_variable grantedChanged;
    };
    struct Item {
        std::function<void()> task; // empty for a synchronous step
        SyncTurn* turn = nullptr;
        bool exclusive = false;
    };

    void startReadyItems(std::unique_lock<std::mutex>& lock);
    void finish(bool exclusive);
    void run(Item item);

    const std::string label_;
    const size_t width_;
    std::mutex mutex_;
    std::deque<Item> pending_;
    size_t runningShared_ = 0;
    bool runningExclusive_ = false;
};

} // namespace platform::dispatch_internal
