/*
 * Runs each body on a thread of its own and keeps the handles under one mutex, first in a map of
 * running threads, then in a list of finished ones. A thread moves its own handle across as its
 * last step, and a later start or joinAll joins it from there.
 */
#include "Platform/Lifetime/ThreadSet.hpp"

namespace platform {

bool ThreadSet::start(std::function<void()> body) {
    std::unique_lock lock(mutex_);
    joinEnded(lock);
    // Checked after joinEnded, which drops the lock while it joins: close() may have come in
    // between.
    if (closed_) return false;
    const std::uint64_t key = nextKey_++;
    // The new thread's last step takes the lock, so its handle is in place before it moves it.
    running_.emplace(key, std::thread([this, key, body = std::move(body)]() mutable {
        body();
        // Destroys what the body captured before the thread counts as ended, and outside the lock.
        body = nullptr;
        std::lock_guard ending(mutex_);
        auto found = running_.find(key);
        finished_.push_back(std::move(found->second));
        running_.erase(found);
        ended_.notify_all();
    }));
    return true;
}

void ThreadSet::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool ThreadSet::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t ThreadSet::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

void ThreadSet::joinEnded(std::unique_lock<std::mutex>& lock) {
    while (!finished_.empty()) {
        std::vector<std::thread> ended;
        ended.swap(finished_);
        // Joins without the lock, so other callers can go on; threads that end meanwhile are
        // picked up by the loop.
        lock.unlock();
        for (auto& thread : ended) thread.join();
        lock.lock();
    }
}

void ThreadSet::joinAll() {
    std::unique_lock lock(mutex_);
    for (;;) {
        joinEnded(lock);
        if (running_.empty()) return;
        ended_.wait(lock, [this] { return !finished_.empty() || running_.empty(); });
    }
}

} // namespace platform
